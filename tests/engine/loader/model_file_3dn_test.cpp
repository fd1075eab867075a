/*
 * Checks that ModelFile3DN turns the bytes of a 3dn container into records of named fields, and
 * that its typed getters convert field data by fixed rules. The tests build their input with
 * Writer3DN, damage it where needed, read it with readBytes() or read(), and then query by record
 * number and field name. The first test compares the writer with bytes written by hand, which is
 * what lets the others rely on the writer. Two themes run through the rest: what a getter does
 * when a field is missing or has the wrong size, and how reading fails on cut or oversized input,
 * with an error text and no records left behind.
 */
#include "engine/loader/model_file_3dn.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/file_fixtures.h"
#include "tools/writers/model3dn_writer.h"

using ozra_test::Bytes;
using ozra_test::Writer3DN;

namespace {

// The smallest file: one record with the field "Fps" = 30.0, written byte by byte.
Bytes minimalFileBytes()
{
    auto h = Writer3DN::standardHeader();
    Bytes b(h.begin(), h.end());
    // Little-endian throughout: one record, one field, a name length of 4 that counts the zero
    // byte, the name, a data length of 4, and 30.0f, whose bits are 0x41F00000. With the 64-byte
    // header the file has 88 bytes.
    const uint8_t rest[] = {1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 'F', 'p', 's', 0, 4, 0, 0, 0, 0x00, 0x00, 0xF0, 0x41};
    b.insert(b.end(), rest, rest + sizeof rest);
    return b;
}

ModelFile3DN& readInto(ModelFile3DN& c, const Bytes& bytes)
{
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
    // a reference. A failed read is therefore reported and the test carries on.
    EXPECT_TRUE(c.readBytes(bytes, "test.3dn")) << c.error();
    return c;
}

}  // namespace

TEST(ModelFile3DN, MinimalFileReadsAndMatchesTheWriter)
{
    Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    // Ties the writer to the hand-written layout. If the writer and the reader drifted in the same
    // way, the other tests could still pass, but this one would not.
    EXPECT_EQ(w.bytes(), minimalFileBytes());

    ModelFile3DN c;
    readInto(c, minimalFileBytes());
    ASSERT_EQ(c.recordCount(), 1);
    float fps = 0;
    c.readWords(0, "Fps", fps);
    EXPECT_EQ(fps, 30.0f);
    EXPECT_EQ(c.fieldSize(0, "Fps"), 4u);
    EXPECT_EQ(c.findField(0, "fps"), nullptr);  // names are case-sensitive
    c.clear();
    EXPECT_EQ(c.recordCount(), 0);
}

TEST(ModelFile3DN, ReadsFromTheFilesCurrentPositionThroughShortReads)
{
    Bytes bytes = {9, 9, 9};
    Bytes file = minimalFileBytes();
    bytes.insert(bytes.end(), file.begin(), file.end());
    ozra_test::MemoryFile f(bytes);
    f.readLimit = 5;
    // Skips the three bytes in front. Reading from the start of the file instead would take every
    // count three bytes too early.
    f.seek(3);
    ModelFile3DN c;
    ASSERT_TRUE(c.read(f)) << c.error();
    EXPECT_EQ(c.fieldSize(0, "Fps"), 4u);
}

TEST(ModelFile3DN, WrongHeaderTailIsReportedAndIgnored)
{
    Writer3DN w;
    w.header[40] = 'x';
    w.header[53] = 1;
    w.scene().f32("Fps", 30.0f);
    ModelFile3DN c;
    // Capturing must start before the read, since the warning goes to stdout. Two header bytes are
    // wrong but the text is expected once, with no newline at its end, and the read still
    // succeeds.
    testing::internal::CaptureStdout();
    readInto(c, w.bytes());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "You're trying to convert already converted file... get a grip it's not a good thing to do!");
    EXPECT_EQ(c.fieldSize(0, "Fps"), 4u);
}

TEST(ModelFile3DN, EmptyContainersAndRecordsFindNothing)
{
    Writer3DN none;
    Bytes bytes = none.bytes();
    // Changing the low byte is enough, because the count is little-endian and the writer's count
    // here is 1. The 68 bytes kept below are the header and this count.
    bytes[64] = 0;  // R = 0
    bytes.resize(68);
    ModelFile3DN c;
    readInto(c, bytes);
    EXPECT_EQ(c.recordCount(), 0);
    EXPECT_EQ(c.findField(0, "Fps"), nullptr);

    Writer3DN w;
    // The writer always has the scene as record 0, even when nothing was put into it, so the added
    // record is number 1 and the count is 2.
    w.add();
    ModelFile3DN d;
    readInto(d, w.bytes());
    EXPECT_EQ(d.recordCount(), 2);
    EXPECT_EQ(d.fieldCount(1), 0);
    EXPECT_EQ(d.findField(1, ""), nullptr);
    EXPECT_EQ(d.findField(-1, "x"), nullptr);
    EXPECT_EQ(d.findField(2, "x"), nullptr);
    std::vector<int32_t> kept = {7};
    // A missing field leaves the caller's vector as it was, so a caller can set defaults before
    // reading.
    d.readI32Array(1, "x", kept);
    EXPECT_EQ(kept, std::vector<int32_t>{7});
}

TEST(ModelFile3DN, FirstFieldOfANameWins)
{
    Writer3DN w;
    w.scene().i32("a", 1).i32("a", 2);
    ModelFile3DN c;
    readInto(c, w.bytes());
    int32_t v = 0;
    c.readWords(0, "a", v);
    EXPECT_EQ(v, 1);
}

TEST(ModelFile3DN, NamesEndAtTheirZeroByteOrAreCutBeforeTheLastByte)
{
    Writer3DN w;
    w.scene()
        .rawName({'F', 'p', 's'}, {1, 0, 0, 0})        // no zero byte: the last byte counts as zero
        .rawName({'a', 'b', 0, 'c'}, {2, 0, 0, 0})     // ends at the first zero
        .rawName({}, {3, 0, 0, 0});                    // an empty name
    ModelFile3DN c;
    readInto(c, w.bytes());
    EXPECT_EQ(c.findField(0, "Fps"), nullptr);
    EXPECT_EQ(c.fieldSize(0, "Fp"), 4u);
    EXPECT_EQ(c.fieldSize(0, "ab"), 4u);
    // An empty name is a real name and can be found. In the record without fields further up, the
    // same search gives nullptr.
    ASSERT_NE(c.findField(0, ""), nullptr);
    EXPECT_EQ(c.findField(0, "")->data[0], 3);
}

TEST(ModelFile3DN, TextFields)
{
    Writer3DN w;
    // text() stores a closing zero byte, so "abcd" takes 5 bytes and getString() leaves that byte
    // out. The field without data has no last byte to drop and must still give an empty string.
    w.scene().bytes("zero", {}).bytes("one", {0}).text("abcd", "abcd");
    ModelFile3DN c;
    readInto(c, w.bytes());
    EXPECT_EQ(c.getString(0, "zero"), "");
    EXPECT_EQ(c.getString(0, "one"), "");
    EXPECT_EQ(c.fieldSize(0, "abcd"), 5u);
    EXPECT_EQ(c.getString(0, "abcd"), "abcd");
    EXPECT_EQ(c.getString(0, "missing"), "");
}

TEST(ModelFile3DN, StringImagesInBothEncodings)
{
    struct Case {
        const char* name;
        std::string expected;
    };
    Writer3DN w;
    // The numbers after the text are its length and its capacity. A length of 5 with capacity 15
    // gives the first five characters. Capacity 20, a negative length, and a length of 9 above a
    // capacity of 8 each give an empty string, as do the raw fields of 27 and 29 bytes.
    w.scene()
        .stringImage28("cap15", "abcdefghijklmno", 5, 15)
        .stringImage28("cap20", "abcdef", 5, 20)
        .stringImage28("negative", "abc", -1, 15)
        .stringImage28("longerThanCap", "abc", 9, 8)
        .stringImage("long", "a name of more than fifteen characters")
        .bytes("short", Bytes(27, 'x'))
        .bytes("exactly29", Bytes(29, 'y'));
    const Case cases[] = {
        {"cap15", "abcde"}, {"cap20", ""}, {"negative", ""}, {"longerThanCap", ""},
        {"long", "a name of more than fifteen characters"}, {"short", ""}, {"exactly29", ""}, {"missing", ""},
    };
    ModelFile3DN c;
    readInto(c, w.bytes());
    for (const Case& k : cases) {
        // Starts non-empty to show that this getter overwrites its target even when the field is
        // missing or unusable, unlike readWords() and the array getters.
        std::string s = "previous";
        c.readStringImage(0, k.name, s);
        EXPECT_EQ(s, k.expected) << k.name;
    }
}

TEST(ModelFile3DN, ArraysTakeWholeElementsOnly)
{
    Writer3DN w;
    // Each size but the u16 one leaves a remainder that must be dropped: 10 bytes are two floats
    // and 2 spare bytes, and 112 * 2 + 5 = 229 bytes are two blocks and 5 spare bytes.
    w.scene()
        .bytes("float10", Bytes(10, 0))
        .bytes("tri13", Bytes(13, 0))
        .u16Array("u16", {1, 65535, 3})
        .bytes("blocks", Bytes(112 * 2 + 5, 7));
    ModelFile3DN c;
    readInto(c, w.bytes());
    std::vector<float> f;
    c.readFloatArray(0, "float10", f);
    EXPECT_EQ(f.size(), 2u);
    std::vector<ModelFile3DN::Triangle> t;
    c.readTriangles(0, "tri13", t);
    EXPECT_EQ(t.size(), 1u);
    std::vector<uint16_t> u;
    c.readU16Array(0, "u16", u);
    EXPECT_EQ(u, (std::vector<uint16_t>{1, 65535, 3}));
    std::vector<ModelFile3DN::MaxMaterial> m;
    c.readMaxMaterials(0, "blocks", m);
    ASSERT_EQ(m.size(), 2u);
    // The last byte of the second block, so this shows that the whole of it was copied.
    EXPECT_EQ(m[1].bytes[111], 7);
}

TEST(ModelFile3DN, CopyFieldNeedsTheWholeFieldToFit)
{
    Writer3DN w;
    w.scene().bytes("two", {0xFF, 0xFF}).bytes("four", {1, 2, 3, 4});
    ModelFile3DN c;
    readInto(c, w.bytes());
    int16_t v = 0;
    c.copyField(0, "two", &v, 2);
    EXPECT_EQ(v, -1);
    v = 5;
    // Four bytes do not fit into two, so nothing is copied, not even the first half. readWords()
    // differs: it copies as many whole words as fit.
    c.copyField(0, "four", &v, 2);
    EXPECT_EQ(v, 5);
}

TEST(ModelFile3DN, FixedWordsCopyAtMostTheDestination)
{
    Writer3DN w;
    w.scene().i32Array("three", {1, 2, 3}).bytes("six", {9, 0, 0, 0, 1, 1});
    ModelFile3DN c;
    readInto(c, w.bytes());
    // The 42 stands behind the two words asked for and would change if the copy ran past them.
    int32_t two[3] = {0, 0, 42};
    c.readWords(0, "three", two, 2);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(two[2], 42);
    int32_t one[2] = {0, 42};
    c.readWords(0, "six", one, 2);
    EXPECT_EQ(one[0], 9);
    EXPECT_EQ(one[1], 42);  // the 2-byte remainder is not a word
    int32_t kept = 7;
    c.readWords(0, "missing", kept);
    EXPECT_EQ(kept, 7);
}

TEST(ModelFile3DN, MatricesAreTransposedWithTheTranslationInTheFourthColumn)
{
    std::vector<float> m(16, 0);
    for (int i = 0; i < 16; ++i) m[i] = float(i + 1);
    // The file keeps the translation in elements 12 to 14. The target has three rows of four, read
    // as out(r, c) = m[4 * c + r], so element 15 has no place in it.
    m[12] = 10, m[13] = 20, m[14] = 30, m[15] = 1;
    Writer3DN w;
    // Fifteen floats are 60 bytes, one float short of a matrix.
    w.scene().floatArray("m", m).floatArray("short", std::vector<float>(15, 5)).matrixArray(
        "two", {Ozra::float3x4::identity(), Ozra::float3x4::identity()});
    ModelFile3DN c;
    readInto(c, w.bytes());
    Ozra::float3x4 out = Ozra::float3x4::identity();
    c.readMatrix(0, "m", out);
    EXPECT_EQ(out.translation().x, 10);
    EXPECT_EQ(out.translation().y, 20);
    EXPECT_EQ(out.translation().z, 30);
    EXPECT_EQ(out(0, 1), 5);  // m[4*1 + 0]
    EXPECT_EQ(out(2, 0), 3);  // m[4*0 + 2]

    // Absent or shorter than 64 bytes: the destination stays as it was.
    Ozra::float3x4 kept = Ozra::float3x4::identity();
    c.readMatrix(0, "short", kept);
    c.readMatrix(0, "missing", kept);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(kept.m[i], Ozra::float3x4::identity().m[i]);
    std::vector<Ozra::float3x4> two;
    c.readMatrixArray(0, "two", two);
    EXPECT_EQ(two.size(), 2u);
}

TEST(ModelFile3DN, EveryTruncationFailsWithOneMessage)
{
    Writer3DN w;
    w.scene().f32("Fps", 30.0f).text("comments", "x");
    w.add().i32Array("list", {1, 2, 3});
    const Bytes full = w.bytes();
    // Covers every prefix from the empty file to one byte short, so a cut falls inside each count,
    // name and data block at least once.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        ModelFile3DN c;
        Bytes part(full.begin(), full.begin() + std::ptrdiff_t(cut));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(c.readBytes(part, "cut.3dn")) << cut;
        // Ends the capture and drops the text, so that whatever a read prints stays out of the
        // test log.
        testing::internal::GetCapturedStdout();
        // rfind with start 0 can match only at the very beginning, which makes this a test for the
        // prefix.
        EXPECT_EQ(c.error().rfind("3DN: truncated at byte ", 0), 0u) << c.error();
        EXPECT_NE(c.error().find("\"cut.3dn\""), std::string::npos) << c.error();
        // Records read before the cut must not remain, or a caller could go on with half a file.
        EXPECT_EQ(c.recordCount(), 0);
    }
}

TEST(ModelFile3DN, CountsAndSizesBeyondTheFileFailBeforeAllocating)
{
    struct Case {
        const char* what;
        std::size_t offset;  // of the u32 to overwrite
        uint32_t value;
    };
    Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    const Bytes good = w.bytes();
    // Layout: header 64, R at 64, F at 68, N at 72, name at 76, D at 80, data at 84.
    const Case cases[] = {
        {"record count", 64, 0xFFFFFFFFu}, {"record count", 64, 357913942u}, {"field count", 68, 268435456u},
        {"field count", 68, 0xFFFFFFFFu}, {"field name", 72, 0xFFFFFFF0u}, {"field data", 80, 0x7FFFFFFFu},
        {"field data", 80, 5},
    };
    for (const Case& k : cases) {
        Bytes bad = good;
        // Writes the value low byte first, as the file stores it, so 0x7FFFFFFF becomes FF FF FF
        // 7F.
        for (int i = 0; i < 4; ++i) bad[k.offset + i] = uint8_t(k.value >> (8 * i));
        ModelFile3DN c;
        EXPECT_FALSE(c.readBytes(bad, "big.3dn")) << k.what;
        EXPECT_NE(c.error().find(k.what), std::string::npos) << c.error();
    }
}

TEST(ModelFile3DN, TruncatedFileReadThroughAFileNamesIt)
{
    Bytes bytes = Writer3DN().bytes();
    // Leaves two of the four bytes of the record count. The error gives 64, where the count
    // starts, and not 66, where the bytes run out.
    bytes.resize(66);
    ozra_test::MemoryFile f(bytes, Ozra::kFileRead, "models/broken.3dn");
    ModelFile3DN c;
    EXPECT_FALSE(c.read(f));
    EXPECT_EQ(c.error(), "3DN: truncated at byte 64 (record count) in \"models/broken.3dn\"");
}

TEST(ModelFile3DN, ReadU32IsLittleEndian)
{
    ozra_test::MemoryFile f({0x01, 0x02, 0x03, 0x04, 0x05});
    EXPECT_EQ(readU32(f), 0x04030201u);
    // A partial number is not returned: the left-over 0x05 gives 0, not 5.
    EXPECT_EQ(readU32(f), 0u);  // only one byte left
}

TEST(ModelFile3DN, FileSizeIsOnlyAHint)
{
    // A file whose reported size is wrong either way still reads to its real end.
    class LyingFile : public ozra_test::MemoryFile {
    public:
        LyingFile(Bytes b, uint64_t claimed) : MemoryFile(std::move(b)), claimed_(claimed) {}
        uint64_t size() override { return claimed_; }

    private:
        uint64_t claimed_;
    };
    Writer3DN w;
    w.scene().f32("Fps", 30.0f).bytes("big", Bytes(20000, 7));
    // The real file is over 20000 bytes. A claim of 0 or 100 must not end the read early, and a
    // claim of 2^40 must not be used as an amount to allocate.
    for (uint64_t claimed : {uint64_t(0), uint64_t(100), uint64_t(1) << 40}) {
        LyingFile f(w.bytes(), claimed);
        f.readLimit = 3000;
        ModelFile3DN c;
        ASSERT_TRUE(c.read(f)) << claimed << " " << c.error();
        EXPECT_EQ(c.fieldSize(0, "big"), 20000u);
    }
}

TEST(ModelFile3DN, LargeRecordsAreLookedUpThroughAnIndex)
{
    Writer3DN w;
    Writer3DN::Record& r = w.add();
    for (int i = 0; i < 100; ++i) r.i32("f" + std::to_string(i), i);
    r.i32("f5", 500);  // a second field of the same name comes later in the file
    ModelFile3DN c;
    readInto(c, w.bytes());
    // Guards the test itself: if the threshold were raised above the 101 fields here, the lookups
    // below would no longer reach the index.
    ASSERT_GT(uint32_t(c.fieldCount(1)), ModelFile3DN::kIndexedFieldCount);
    for (int i : {0, 5, 42, 99}) {
        int32_t v = -1;
        c.readWords(1, ("f" + std::to_string(i)).c_str(), v);
        // For f5 this expects 5 and not the later 500, so the index must keep the first field of a
        // name, just as the search in small records does.
        EXPECT_EQ(v, i);
    }
    EXPECT_EQ(c.findField(1, "f100"), nullptr);
    EXPECT_EQ(c.findField(1, ""), nullptr);
}
