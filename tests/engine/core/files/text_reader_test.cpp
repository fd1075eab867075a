#include "engine/core/files/text_reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/files/file_system.h"
#include "tests/support/file_fixtures.h"

using namespace Ozra;
using ozra_test::Bytes;
using ozra_test::encodeUtf16;
using ozra_test::encodeUtf32;
using ozra_test::encodeUtf8;
using ozra_test::MemoryFile;

namespace {

// Reads every line of bytes through a reader opened with the expected encoding.
std::vector<std::u16string> lines(const Bytes& bytes, int expected = TextReader::kAnyEncoding, int* encoding = nullptr,
                                  uint32_t readLimit = 0)
{
    auto* file = new MemoryFile(bytes);
    file->readLimit = readLimit;
    TextReader reader;
    EXPECT_TRUE(reader.open(file, true, expected));
    if (encoding) *encoding = reader.encoding();
    std::vector<std::u16string> out;
    std::u16string line;
    while (!reader.atEnd()) out.push_back(reader.readLine(line));
    return out;
}

// The 16-bit form the reader gives: characters above U+FFFF keep their low 16 bits.
std::u16string low16(std::u32string_view text)
{
    std::u16string out;
    for (char32_t c : text) out += static_cast<char16_t>(c & 0xFFFF);
    return out;
}

const std::u32string kSample = U"h\u00e9llo \u20ac\nw\u00f6rld \U0001F600\nlast";

}  // namespace

TEST(TextReader, EveryByteOrderMarkSelectsItsEncoding)
{
    struct Case {
        Bytes bytes;
        int encoding;
    } cases[] = {
        {encodeUtf8(kSample, true), TextReader::kUtf8},
        {encodeUtf8(kSample, false), TextReader::kUtf8},
        {encodeUtf16(kSample, false, true), TextReader::kUtf16LE},
        {encodeUtf16(kSample, true, true), TextReader::kUtf16BE},
        {encodeUtf32(kSample, false, true), TextReader::kUtf32LE},
        {encodeUtf32(kSample, true, true), TextReader::kUtf32BE},
    };
    std::vector<std::u16string> expectUtf32 = {low16(U"h\u00e9llo \u20ac"), low16(U"w\u00f6rld \U0001F600"), u"last"};
    for (const Case& c : cases) {
        int encoding = -1;
        std::vector<std::u16string> got = lines(c.bytes, TextReader::kAnyEncoding, &encoding);
        EXPECT_EQ(encoding, c.encoding);
        if (c.encoding == TextReader::kUtf16LE || c.encoding == TextReader::kUtf16BE) {
            // UTF-16 carries the surrogate pair through unchanged.
            EXPECT_EQ(got[1], u"w\u00f6rld \U0001F600");
            EXPECT_EQ(got[0], expectUtf32[0]);
        } else {
            EXPECT_EQ(got, expectUtf32) << c.encoding;
        }
    }
    // FF FE followed by a character other than 00 00 is UTF-16 LE.
    int encoding = -1;
    EXPECT_EQ(lines({0xFF, 0xFE, 'A', 0, 0, 0}, TextReader::kAnyEncoding, &encoding), std::vector<std::u16string>{u"A"});
    EXPECT_EQ(encoding, TextReader::kUtf16LE);
}

TEST(TextReader, ExpectedEncodingAppliesWithoutMarkAndConflictsFail)
{
    EXPECT_EQ(lines({'a', 0, 'b', 0}, TextReader::kUtf16LE), std::vector<std::u16string>{u"ab"});
    EXPECT_EQ(lines({0, 0, 0, 'z'}, TextReader::kUtf32BE), std::vector<std::u16string>{u"z"});
    EXPECT_EQ(lines(encodeUtf8(U"x", true), TextReader::kUtf8), std::vector<std::u16string>{u"x"});

    bool deleted = false;
    auto* file = new MemoryFile(encodeUtf16(U"x", false, true));
    file->deletedFlag = &deleted;
    TextReader reader;
    EXPECT_FALSE(reader.open(file, true, TextReader::kUtf8));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.encoding(), TextReader::kAnyEncoding);
    EXPECT_FALSE(reader.open(nullptr, false, TextReader::kAnyEncoding));
}

TEST(TextReader, CharactersSplitAcrossChunksAreDecodedWhole)
{
    // A 3-byte character across the first 512 bytes, and across later 1020-byte refills.
    for (size_t splitAt : {size_t(511), size_t(510), size_t(512 + 1020 - 1), size_t(512 + 3 * 1020 - 2)}) {
        std::u32string text(splitAt, U'a');
        text += U'\u20ac';
        text += U"zz";
        Bytes bytes = encodeUtf8(text, false);
        std::vector<std::u16string> got = lines(bytes);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], low16(text)) << splitAt;
    }
    // Short reads from the file split characters anywhere.
    std::u32string long32;
    for (int i = 0; i < 3000; ++i) long32 += (i % 50 == 49) ? U'\n' : char32_t(0x400 + i % 300);
    for (auto encode : {+[](std::u32string_view t) { return encodeUtf8(t, true); },
                        +[](std::u32string_view t) { return encodeUtf16(t, true, true); },
                        +[](std::u32string_view t) { return encodeUtf32(t, false, true); }}) {
        std::vector<std::u16string> got = lines(encode(long32), TextReader::kAnyEncoding, nullptr, 7);
        std::u16string joined;
        for (auto& l : got) joined += l + u"\n";
        EXPECT_EQ(joined, low16(long32));
    }
}

TEST(TextReader, LineEndingsNulAndDelimiters)
{
    EXPECT_EQ(lines(encodeUtf8(U"one\r\ntwo\r\n\r\nthree", false)),
              (std::vector<std::u16string>{u"one", u"two", u"", u"three"}));
    // A character 0 ends the read; the next read continues after it.
    EXPECT_EQ(lines({'a', 'b', 0, 'c', '\n', 'd'}), (std::vector<std::u16string>{u"ab", u"c", u"d"}));

    auto* file = new MemoryFile(encodeUtf8(U"   first\tsecond\n", false));
    TextReader reader;
    ASSERT_TRUE(reader.open(file, true, TextReader::kAnyEncoding));
    std::u16string word;
    EXPECT_EQ(reader.readUntil(word, u" \t", true), u"first");
    EXPECT_EQ(reader.readUntil(word, u" \t", true), u"second\n");
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readLine(word), u"");

    TextReader keep;
    ASSERT_TRUE(keep.open(new MemoryFile(encodeUtf8(U"   first", false)), true, TextReader::kAnyEncoding));
    EXPECT_EQ(keep.readUntil(word, u" \t", false), u"");
}

TEST(TextReader, BrokenInputDecodesWithoutErrors)
{
    // Invalid UTF-8: stray continuation bytes vanish, a cut character is dropped, bytes
    // above F7 are ignored.
    EXPECT_EQ(lines({'a', 0x80, 0xBF, 'b', 0xE2, 0x82, 'c', 0xFF, 'd'}), std::vector<std::u16string>{u"abcd"});
    // A long run of bytes that decode to nothing does not end the text early.
    Bytes noise(3000, 0x80);
    noise.push_back('z');
    EXPECT_EQ(lines(noise), std::vector<std::u16string>{u"z"});
    // UTF-16 with an odd byte count: the last lone byte is dropped.
    EXPECT_EQ(lines({0xFF, 0xFE, 'h', 0, 'i', 0, '!'}), std::vector<std::u16string>{u"hi"});
    // Empty files, and files of only a mark, give no lines.
    EXPECT_TRUE(lines({}).empty());
    EXPECT_TRUE(lines({0xEF, 0xBB, 0xBF}).empty());
}

TEST(TextReader, ReadsWholeFilesIntoNarrowLines)
{
    ozra_test::TempFolder temp;
    ozra_test::writeBytes(temp.file("Table.csv"), encodeUtf16(U"id;name\r\n1;caf\u00e9\r\n", false, true));
    std::vector<std::string> out{"before"};
    EXPECT_TRUE(readTextLines(out, temp.path() + "/table.CSV"));
    EXPECT_EQ(out, (std::vector<std::string>{"before", "id;name", "1;caf\xe9"}));
    EXPECT_FALSE(readTextLines(out, temp.file("missing.csv")));

    ozra_test::writeBytes(temp.file("empty.txt"), {});
    std::vector<std::string> none;
    EXPECT_TRUE(readTextLines(none, temp.file("empty.txt")));
    EXPECT_TRUE(none.empty());

    TextReader reader;
    EXPECT_TRUE(reader.openPath(temp.file("Table.csv"), TextReader::kUtf16LE));
    EXPECT_FALSE(reader.openPath(temp.file("Table.csv"), TextReader::kUtf8));

    // Through another file system (an archive), which hands out the entry.
    std::vector<std::string> fromArchive;
    EXPECT_TRUE(readTextLinesNarrow(fromArchive, globalFileSystem(), temp.file("Table.csv")));
    EXPECT_EQ(fromArchive.size(), 2u);
    EXPECT_FALSE(readTextLinesNarrow(fromArchive, globalFileSystem(), temp.file("nothing")));
}
