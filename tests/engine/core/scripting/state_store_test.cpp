#include "engine/core/scripting/state_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Two keys that differ only above bit 31, as two object addresses may on a 64-bit system.
constexpr uintptr_t kLow = 0x1'0000'0040u;
constexpr uintptr_t kHigh = 0x2'0000'0040u;

TEST(StateStore, MixedPutAndReadByPositionWithinOneEntry) {
    StateStore store;
    store.putInt(kLow, 7);
    store.putText(kLow, "two words");
    store.putBool(kLow, 1);
    store.putInt(kLow, std::bit_cast<int32_t>(-2.5f));
    store.putText(kLow, "");
    store.putInt(kHigh, 9);
    store.putInt64(kLow, int64_t(kHigh));
    store.putInt64(kLow, -1);

    EXPECT_EQ(store.readInt(kLow, 0), 7);
    // An address keeps its upper half; a 32-bit read of it takes the lower one.
    EXPECT_EQ(store.readInt64(kLow, 5), int64_t(kHigh));
    EXPECT_EQ(store.readInt(kLow, 5), 0x40);
    EXPECT_EQ(store.readInt64(kLow, 6), -1);
    EXPECT_EQ(store.readInt64(kLow, 0), 7);  // a short blob reads zero-filled
    EXPECT_EQ(store.getText(kLow, 1), "two words");
    EXPECT_EQ(store.readBool(kLow, 2), 1);
    EXPECT_EQ(store.readFloat(kLow, 3), -2.5f);
    std::string text = "old";
    EXPECT_EQ(store.readText(text, kLow, 4), "");
    EXPECT_EQ(store.readText(text, kLow, 1), "two words");
    // Keys are full addresses: the second participant has an entry of its own.
    EXPECT_EQ(store.readInt(kHigh, 0), 9);
    EXPECT_TRUE(store.hasEntry(kLow));
    EXPECT_FALSE(store.hasEntry(kLow & 0xFFFFFFFFu));
    // Each entry counts its own values, an empty text among them; no entry counts none.
    EXPECT_EQ(store.valueCount(kLow), 7u);
    EXPECT_EQ(store.valueCount(kHigh), 1u);
    EXPECT_EQ(store.valueCount(kLow & 0xFFFFFFFFu), 0u);
    EXPECT_EQ(store.valueCount(), 8u);
}

TEST(StateStore, UnwrittenPositionsReadAsZeroOrEmpty) {
    StateStore store;
    store.putBool(kLow, 1);
    EXPECT_EQ(store.readInt(kLow, 0), 1);  // a short blob reads zero-filled
    EXPECT_EQ(store.readInt(kLow, 1), 0);
    EXPECT_EQ(store.readInt(kLow, -1), 0);
    EXPECT_EQ(store.readBool(kHigh, 0), 0);
    EXPECT_EQ(store.getText(kHigh, 0), "");
    EXPECT_FALSE(store.hasEntry(kHigh));  // reading does not create an entry
}

TEST(StateStore, SequenceReadsAnEntryInAppendOrder) {
    StateStore store;
    store.putInt(kLow, 7);
    store.putInt(kHigh, 9);  // another entry's value in between
    store.putBool(kLow, 1);
    store.putInt64(kLow, int64_t(kHigh));
    store.putText(kLow, "word");
    store.putInt(kLow, std::bit_cast<int32_t>(0.5f));

    StateStore::Sequence in = store.sequence(kLow);
    EXPECT_EQ(in.left(), 5u);
    EXPECT_EQ(in.readInt(), 7);
    EXPECT_EQ(in.readInt64(), 1);  // a short blob reads zero-filled
    EXPECT_EQ(in.readInt64(), int64_t(kHigh));
    EXPECT_EQ(in.textView(), "word");
    EXPECT_EQ(in.readFloat(), 0.5f);
    // Past the last value: zeros and empty texts, and nothing left.
    EXPECT_EQ(in.left(), 0u);
    EXPECT_EQ(in.readInt(), 0);
    EXPECT_EQ(in.readBool(), 0);
    EXPECT_EQ(in.textView(), "");

    StateStore::Sequence none = store.sequence(kLow & 0xFFFFFFFFu);
    EXPECT_EQ(none.left(), 0u);
    EXPECT_EQ(none.readInt64(), 0);
    EXPECT_FALSE(store.hasEntry(kLow & 0xFFFFFFFFu));  // reading does not create an entry
}

TEST(StateStore, MatrixKeepsSixDecimals) {
    Ozra::float3x4 saved = {{0.0000004f, 1.0f, -2.5f, 100.0f, 0.333333f, 0.1234567f, 0.0f, -0.0000004f,
                             12345.678f, -1.0f, 0.5f, 3.0f}};
    StateStore store;
    store.putMatrix(kLow, saved);
    EXPECT_EQ(store.getText(kLow, 0).substr(0, 36), "0.000000 1.000000 -2.500000 100.0000");
    EXPECT_EQ(store.getText(kLow, 0).back(), ' ');

    Ozra::float3x4 restored = {};
    EXPECT_EQ(&store.readStoredMatrix(restored, kLow, 0), &restored);
    EXPECT_EQ(restored.m[0], 0.0f);  // below the sixth decimal
    EXPECT_EQ(restored.m[7], -0.0f);
    EXPECT_NEAR(restored.m[5], 0.123457f, 1e-7f);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(restored.m[i], saved.m[i], 1e-3f) << i;

    store.putFloat2(kLow, 1.5f, -0.0000004f);
    EXPECT_EQ(store.getText(kLow, 1), "1.500000 -0.000000");
    float a = 0, b = 7;
    store.readFloat2(a, b, kLow, 1);
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 0.0f);
}

TEST(StateStore, MatrixTextIsPrintfsAndReadsBackWhatParses) {
    // Rounding halves, large and tiny values and the non-finite ones print as "%f" does.
    const float values[] = {0.0000005f, 2.5000005f, 1e30f, -3.4e38f, 1e-30f, 0.1f, 16777216.0f, 999999.94f,
                            INFINITY, -INFINITY, NAN, -0.0f};
    Ozra::float3x4 saved = {};
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        saved.m[i] = values[i];
        char text[64];
        std::snprintf(text, sizeof text, "%f ", double(values[i]));
        expected += text;
    }
    StateStore store;
    store.putMatrix(kLow, saved);
    EXPECT_EQ(store.getText(kLow, 0), expected);
    Ozra::float3x4 restored = {};
    store.readStoredMatrix(restored, kLow, 0);
    EXPECT_EQ(restored.m[2], 1e30f);
    EXPECT_EQ(restored.m[8], INFINITY);
    EXPECT_EQ(restored.m[9], -INFINITY);
    EXPECT_TRUE(std::isnan(restored.m[10]));

    // Damaged text: what parses is read, the first value that does not ends the reading.
    store.putText(kHigh, "  1.5\t-2 x 4");
    Ozra::float3x4 partial = {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    store.readStoredMatrix(partial, kHigh, 0);
    EXPECT_EQ(partial.m[0], 1.5f);
    EXPECT_EQ(partial.m[1], -2.0f);
    EXPECT_EQ(partial.m[2], 9.0f);
    EXPECT_EQ(partial.m[3], 9.0f);
    float a = 7, b = 8;
    store.readFloat2(a, b, kHigh, 1);  // no such blob: both kept
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(b, 8.0f);
}

TEST(StateStore, CursorsArePerEntryAndCreateTheEntry) {
    StateStore store;
    EXPECT_EQ(store.getCursor(kLow), 0);
    EXPECT_TRUE(store.hasEntry(kLow));
    store.setCursor(kLow, 3);
    store.setCursor(kHigh, 5);
    EXPECT_EQ(store.getCursor(kLow), 3);
    EXPECT_EQ(store.getCursor(kHigh), 5);
    store.resetCursor(kHigh);
    EXPECT_EQ(store.getCursor(kHigh), 0);
    EXPECT_EQ(store.getCursor(kLow), 3);
}

TEST(StateStore, RewindRestartsObjectsCursorsSnapshotsAndClearsLinks) {
    int first = 0, second = 0;
    StateStore store;
    store.pushObject("Label", kHigh);
    store.pushObject(&first, "Label");
    store.pushObject("Label", &second);
    store.pushObject("Label", kLow);
    store.setCursor(kLow, 2);
    store.setCursor(kHigh, 4);
    store.setLink(kLow, kHigh);
    store.pushSnapshot({1, 2, 3});
    store.pushSnapshot({4});
    EXPECT_EQ(store.nextObject(), kHigh);
    EXPECT_EQ(store.nextSnapshot().size(), 3u);

    store.rewind();
    EXPECT_EQ(store.nextObject(), kHigh);
    EXPECT_EQ(store.nextObject(), reinterpret_cast<uintptr_t>(&first));
    EXPECT_EQ(store.nextObject(), reinterpret_cast<uintptr_t>(&second));
    EXPECT_EQ(store.nextObject(), kLow);
    EXPECT_EQ(store.nextObject(), 0u);  // past the pushed keys
    EXPECT_EQ(store.getCursor(kLow), 0);
    EXPECT_EQ(store.getCursor(kHigh), 0);
    EXPECT_FALSE(store.hasLink(kLow));
    auto snapshot = store.nextSnapshot();
    ASSERT_EQ(snapshot.size(), 3u);
    EXPECT_EQ(snapshot[2], 3);
    EXPECT_EQ(store.nextSnapshot()[0], 4);
    EXPECT_TRUE(store.nextSnapshot().empty());
}

TEST(StateStore, LinksHoldObjectAddresses) {
    StateStore store;
    EXPECT_FALSE(store.hasLink(kLow));
    EXPECT_FALSE(store.hasLink(kLow));  // hasLink does not insert
    EXPECT_FALSE(store.isLinked(kLow));
    EXPECT_TRUE(store.hasLink(kLow));   // isLinked inserted 0
    EXPECT_EQ(store.getLink(kHigh), 0u);
    EXPECT_TRUE(store.hasLink(kHigh));

    // A link value is an object's address and can be used as a pointer again.
    int object = 42;
    store.link(kHigh) = reinterpret_cast<uintptr_t>(&object);
    EXPECT_TRUE(store.isLinked(kHigh));
    EXPECT_EQ(*reinterpret_cast<int*>(store.getLink(kHigh)), 42);

    store.setLink(kLow, 77);
    store.setLink(5, 77);
    EXPECT_EQ(store.findLinkKey(77), 5u);  // the smaller key
    EXPECT_EQ(store.findLinkKey(reinterpret_cast<uintptr_t>(&object)), kHigh);
    EXPECT_EQ(store.findLinkKey(78), 0u);
}

// Many participants appending in turns, a reserve between them, and a text larger than the
// store's blocks: every entry reads its own values back in any order.
TEST(StateStore, ManyInterleavedEntriesReadBackInAnyOrder) {
    constexpr int kKeys = 3000;
    auto key = [](int i) { return uintptr_t(0x7f00'0000'0000u) + uintptr_t(i) * 48u; };
    StateStore store;
    for (int value = 0; value < 3; ++value) {
        if (value == 1) store.reserve(kKeys, 16);
        for (int i = 0; i < kKeys; ++i) store.putInt(key(i), i * 10 + value);
    }
    const std::string large(300 * 1024, 'x');
    store.putText(key(7), large);
    for (int i = 0; i < kKeys; ++i) store.setLink(key(i), key(kKeys - 1 - i));

    for (int i = kKeys - 1; i >= 0; --i) {
        for (int value = 2; value >= 0; --value) ASSERT_EQ(store.readInt(key(i), value), i * 10 + value) << i;
        ASSERT_EQ(store.readInt(key(i), 1), i * 10 + 1);
        ASSERT_EQ(store.readBlob(key(i), 0).size(), sizeof(int32_t));
    }
    EXPECT_EQ(store.getText(key(7), 3), large);
    EXPECT_TRUE(store.readBlob(key(8), 3).empty());
    EXPECT_EQ(store.findLinkKey(key(0)), key(kKeys - 1));
    EXPECT_EQ(store.getLink(key(1234)), key(kKeys - 1 - 1234));
}

TEST(StateStore, ClearReleasesEverything) {
    StateStore store;
    store.putText(kLow, "text");
    store.pushObject("Label", kLow);
    store.setLink(kLow, kHigh);
    store.pushSnapshot(std::vector<uint8_t>(1000, 7));
    store.clear();
    EXPECT_FALSE(store.hasEntry(kLow));
    EXPECT_FALSE(store.hasLink(kLow));
    EXPECT_EQ(store.nextObject(), 0u);
    EXPECT_TRUE(store.nextSnapshot().empty());
}

}  // namespace
