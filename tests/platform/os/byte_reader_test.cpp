/*
 * Checks a bounds-checked reader that walks a byte buffer and decodes little-endian values.
 * Sequential reads move a position and report success; the first one that does not fit sets a
 * failed state that refuses all later calls, so the tests start a new reader after a failure.
 * Reads at an offset stand apart from this: they work on a const reader, give zero outside the
 * buffer and change neither position nor state.
 */
#include "platform/os/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>

using plat::os::ByteReader;

TEST(ByteReader, ReadsLittleEndianValuesInOrder)
{
    // 4 + 2 + 4 + 4 + 8 + 1 = 23 bytes, just what the six reads below consume. The float starts at
    // offset 6 and so is not aligned; its bytes 00 00 F0 41 are 0x41F00000, which is 30.
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x00, 0x00, 0xF0, 0x41, 0xFE, 0xFF, 0xFF, 0xFF,
                             0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x9A};
    ByteReader in(bytes, sizeof bytes);
    uint32_t u;
    uint16_t h;
    float f;
    int32_t i;
    uint64_t q;
    uint8_t b;
    ASSERT_TRUE(in.readU32(u));
    ASSERT_TRUE(in.readU16(h));
    ASSERT_TRUE(in.readF32(f));
    ASSERT_TRUE(in.readI32(i));
    ASSERT_TRUE(in.readU64(q));
    ASSERT_TRUE(in.readU8(b));
    EXPECT_EQ(u, 0x12345678u);
    EXPECT_EQ(h, 0xABCD);
    EXPECT_EQ(f, 30.0f);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(q, 0x8807060504030201u);
    EXPECT_EQ(b, 0x9A);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.failed());
}

TEST(ByteReader, ReadPastTheEndFailsAndSticks)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ByteReader in(bytes, sizeof bytes);
    uint32_t u;
    const uint8_t* view;
    ASSERT_TRUE(in.readU32(u));
    // One byte is left and four are needed. The position must stay at 4, not move to the end.
    EXPECT_FALSE(in.readU32(u));
    EXPECT_TRUE(in.failed());
    EXPECT_EQ(in.position(), 4u);
    // Once failed, even a read that would fit is refused.
    uint8_t b;
    EXPECT_FALSE(in.readBytes(&b, 1));
    // Going back to the start does not clear the failure either.
    EXPECT_FALSE(in.seek(0));
    ByteReader huge(bytes, sizeof bytes);
    EXPECT_FALSE(huge.view(SIZE_MAX, view));
    EXPECT_FALSE(huge.skip(6));
    ByteReader empty(nullptr, 0);
    std::string_view text;
    EXPECT_FALSE(empty.readCString(text));
    EXPECT_TRUE(empty.failed());
}

TEST(ByteReader, SeeksViewsAndReadsZeroTerminatedText)
{
    const uint8_t bytes[] = {'a', 'b', 0, 0, 'c', 'd'};
    ByteReader in(bytes, sizeof bytes);
    std::string_view text;
    ASSERT_TRUE(in.readCString(text));
    EXPECT_EQ(text, "ab");
    // The second zero follows at once, giving an empty text that still counts as a success and
    // consumes one byte.
    ASSERT_TRUE(in.readCString(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(in.position(), 4u);
    // Text that runs to the end without its zero byte is refused.
    EXPECT_FALSE(in.readCString(text));
    EXPECT_EQ(in.position(), 4u);

    ByteReader again{std::span<const uint8_t>(bytes)};
    std::span<const uint8_t> span;
    ASSERT_TRUE(again.seek(4));
    ASSERT_TRUE(again.view(2, span));
    // A view points into the caller's bytes and copies nothing, so it is only good while they
    // live.
    EXPECT_EQ(span.data(), bytes + 4);
    EXPECT_EQ(span.size(), 2u);
    EXPECT_TRUE(again.seek(sizeof bytes));  // the end is a position
    EXPECT_FALSE(again.seek(sizeof bytes + 1));
    EXPECT_TRUE(again.failed());
}

TEST(ByteReader, ReadsAtOffsetsWithoutMovingAndGivesZeroOutside)
{
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    const ByteReader in(bytes, sizeof bytes);
    EXPECT_EQ(in.u32At(0), 0x44332211u);
    EXPECT_EQ(in.u32At(2), 0x66554433u);
    EXPECT_EQ(in.u16At(4), 0x6655);
    // Offset 3 would need bytes 3 to 6 and the last one is 5; a value that fits only in part gives
    // zero, not its partial bytes.
    EXPECT_EQ(in.u32At(3), 0u);
    EXPECT_EQ(in.u16At(6), 0u);
    // Adding the 4 bytes of the value to this offset wraps round to 2, which a plain end check
    // would accept.
    EXPECT_EQ(in.u32At(UINT64_MAX - 1), 0u);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_FALSE(in.failed());
}
