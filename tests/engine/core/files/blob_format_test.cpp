/*
 * Packs small archives in memory and checks that the directory at their front can be validated,
 * searched and listed. The directory is a trie of nodes joined by zero-ended labels, and the file
 * contents follow it at offsets counted from its end. The lookup and listing tests share kFiles
 * through pack. BlobChildTable is held to the same answers as the plain walk, and the last test
 * damages a good archive in one way at a time to check what validate reports.
 */
#include "engine/core/files/blob_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/os/byte_reader.h"
#include "tools/writers/blob_writer.h"
#include "tests/support/archive_fixtures.h"

using namespace Ozra;
using ozra_test::Bytes;

namespace {

// The directory part of a packed archive, and the size of its data.
struct Packed {
    Bytes bytes;
    // The archive's first word is the size of the root node, which spans its children too, so it
    // is also the size of the directory: 24 for an empty archive, 60 for the one-file archive of
    // the last test.
    uint32_t directorySize() const { return plat::os::ByteReader(bytes).u32At(0); }
    // The span points into bytes, so it is good only while this Packed exists and bytes keeps its
    // storage. Keep the result of pack in a named local before taking it.
    std::span<const uint8_t> directory() const { return std::span(bytes).first(directorySize()); }
    uint64_t dataSize() const { return bytes.size() - directorySize(); }
};

Packed pack(const ozra_test::ArchiveFiles& files) { return {ozra_test::packArchive(files)}; }

std::string contentsOf(const Packed& p, const BlobEntry& e)
{
    // Entry offsets count from the end of the directory, not from the start of the archive, so the
    // directory size has to be added before indexing.
    const size_t at = p.directorySize() + e.offset;
    return std::string(p.bytes.begin() + at, p.bytes.begin() + at + e.size);
}

// The contents differ in length for every path, so a lookup that lands on the wrong file shows at
// once. data/a is a file and also a prefix of two others, and the two config paths part in the
// middle.
const ozra_test::ArchiveFiles kFiles = {
    {"data/a", "1"},          {"data/a.lua", "22"},          {"data/ab.lua", "333"},
    {"data/levels/x/config", "4444"}, {"data/levels/y/config", "55555"}, {"Data/Upper\\Case.TXT", "666666"},
    {"data/empty.txt", ""},
};

}  // namespace

TEST(BlobDirectory, FindsEveryFileByItsStoredPath)
{
    const Packed p = pack(kFiles);
    const BlobDirectory dir(p.directory());
    ASSERT_TRUE(dir.validate(p.dataSize(), nullptr, nullptr));
    const std::pair<const char*, const char*> cases[] = {
        {"data/a", "1"},
        {"data/a.lua", "22"},
        {"data/ab.lua", "333"},
        {"data/levels/x/config", "4444"},
        {"data/levels/y/config", "55555"},
        {"data/upper/case.txt", "666666"},  // stored lower case with '/'
    };
    for (const auto& [path, contents] : cases) {
        BlobEntry e;
        ASSERT_TRUE(dir.find(path, &e)) << path;
        EXPECT_EQ(contentsOf(p, e), contents) << path;
    }
}

TEST(BlobDirectory, MissesPrefixesEmptyFilesAndUnnormalisedPaths)
{
    const Packed p = pack(kFiles);
    const BlobDirectory dir(p.directory());
    // A path must match a file in full: data/a.lu stops short of one and data/a.luax runs past it.
    // find does not change case or separators, so its caller has to pass the stored form. The
    // empty file counts as missing although it was packed.
    for (const char* path : {"", "data", "data/", "data/levels/", "data/a.lu", "data/a.luax", "data/empty.txt",
                             "Data/Upper/Case.TXT", "data/upper\\case.txt", "zzz"}) {
        EXPECT_FALSE(dir.find(path, nullptr)) << path;
    }
}

TEST(BlobChildTable, FindsExactlyWhatTheTrieWalkFinds)
{
    // A packed archive, and a hand-made root whose children are an empty label, "x" and "xy":
    // the walk skips the empty label and takes "x" for every path starting with 'x'.
    const Packed packed = pack(kFiles);
    // A 24-byte root header and three children of 28 bytes, each a 4-byte label and a 24-byte
    // node, make 24 + 3 * 28 = 108. The bytes left at zero end the labels.
    Bytes odd(108, 0);
    ozra_test::putWord(odd, 0, 108);
    ozra_test::putWord(odd, 20, 3);
    const char* labels[] = {"", "x", "xy"};
    for (uint32_t i = 0; i < 3; ++i) {
        // For i = 1 the label x is at 52 and its node at 56, with node size 24, file size 1 and
        // offset 1. The other two children get offset 0, so comparing offsets tells x from xy.
        const size_t at = 24 + i * 28;
        std::copy(labels[i], labels[i] + std::strlen(labels[i]), odd.begin() + long(at));
        ozra_test::putWord(odd, at + 4, 24);
        ozra_test::putWord(odd, at + 8, 1);
        ozra_test::putWord(odd, at + 12, i % 2);
    }
    const std::pair<std::span<const uint8_t>, uint64_t> directories[] = {{packed.directory(), packed.dataSize()},
                                                                          {odd, 2}};
    for (const auto& [bytes, dataSize] : directories) {
        const BlobDirectory dir(bytes);
        ASSERT_TRUE(dir.validate(dataSize, nullptr, nullptr));
        BlobChildTable table;
        table.build(dir);
        for (const char* path : {"", "x", "xy", "y", "data", "data/", "data/a", "data/a.lua", "data/ab.lua",
                                 "data/a.lu", "data/a.luax", "data/levels/x/config", "data/levels/y/config",
                                 "data/levels/", "data/upper/case.txt", "data/empty.txt", "zzz"}) {
            // Both entries start with the same odd values, so after a miss they agree only if the
            // two lookups treat the output alike.
            BlobEntry fromDir{7, 7}, fromTable{7, 7};
            const bool found = dir.find(path, &fromDir);
            EXPECT_EQ(table.find(path, &fromTable), found) << path;
            EXPECT_EQ(fromTable.size, fromDir.size) << path;
            EXPECT_EQ(fromTable.offset, fromDir.offset) << path;
        }
    }
    EXPECT_TRUE(BlobDirectory(odd).find("x", nullptr));
    EXPECT_FALSE(BlobDirectory(odd).find("xy", nullptr));
}

TEST(BlobDirectory, ListsFilesUnderAPrefixInTrieOrder)
{
    const Packed p = pack(kFiles);
    const BlobDirectory dir(p.directory());
    struct Case {
        const char* prefix;
        std::vector<std::string> expected;
    };
    // The prefix is matched by characters, not by folders, so data/a also brings data/ab.lua.
    // Order counts in the comparison: a node's own file comes before those below it. The empty
    // file is absent from the full list.
    const Case cases[] = {
        {"", {"data/a", "data/a.lua", "data/ab.lua", "data/levels/x/config", "data/levels/y/config", "data/upper/case.txt"}},
        {"data/a", {"data/a", "data/a.lua", "data/ab.lua"}},
        {"data/a.", {"data/a.lua"}},
        {"data/lev", {"data/levels/x/config", "data/levels/y/config"}},  // prefix ends inside a label
        {"data/levels/y/", {"data/levels/y/config"}},
        {"data/levels/z", {}},
        {"datb", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        dir.listFiles(c.prefix, got);
        EXPECT_EQ(got, c.expected) << c.prefix;
    }
}

TEST(BlobWriter, RefusesEmptyAndRepeatedPaths)
{
    BlobWriter w;
    EXPECT_TRUE(w.add("data/x.lua", {}));
    // Lower-cased and with forward slashes this is data/x.lua again, so repeats are judged on the
    // stored form.
    EXPECT_FALSE(w.add("DATA\\X.LUA", {}));
    EXPECT_FALSE(w.add("", {}));
    // The explicit length 3 keeps the zero byte in the string. Labels end at a zero byte, so such
    // a path could not be stored whole.
    EXPECT_FALSE(w.add(std::string("a\0b", 3), {}));
    EXPECT_EQ(w.fileCount(), 1u);
}

TEST(BlobWriter, EmptyArchiveIsOneRootNode)
{
    const Bytes bytes = BlobWriter().build();
    ASSERT_EQ(bytes.size(), kBlobNodeHeaderSize);
    EXPECT_EQ(plat::os::ByteReader(bytes).u32At(0), kBlobNodeHeaderSize);
    EXPECT_TRUE(BlobDirectory(bytes).validate(0, nullptr, nullptr));
}

// One file "data/a.txt" holding "hello": root node at 0 (size 60, one child),
// label "data/a.txt" at 24 (12 bytes with its NUL and filler), child node at 36.
TEST(BlobDirectory, ValidationNamesTheBadNode)
{
    const Packed good = pack({{"data/a.txt", "hello"}});
    ASSERT_EQ(good.directorySize(), 60u);
    ASSERT_EQ(plat::os::ByteReader(good.bytes).u32At(36 + 4), 5u);
    struct Case {
        const char* name;
        void (*damage)(Bytes&);
        size_t directorySize;
        uint32_t node;
        const char* problem;
    };
    // A child of 28 bytes would end at 36 + 28 = 64, past 60, and offset 1 plus size 5 is 6, past
    // the 5 data bytes passed to validate. An unended label or a wrong child count is reported
    // against the parent, node 0.
    const Case cases[] = {
        {"root size differs", [](Bytes& b) { ozra_test::putWord(b, 0, 64); }, 60, 0,
         "directory size does not match the root node"},
        {"node size 0", [](Bytes& b) { ozra_test::putWord(b, 36, 0); }, 60, 36, "bad node size"},
        {"node past its parent", [](Bytes& b) { ozra_test::putWord(b, 36, 28); }, 60, 36, "bad node size"},
        {"label without its zero byte", [](Bytes& b) { std::fill(b.begin() + 24, b.begin() + 60, 'x'); }, 60, 0,
         "label without its end"},
        {"child count too large", [](Bytes& b) { ozra_test::putWord(b, 20, 2); }, 60, 0, "child count too large"},
        {"huge child count", [](Bytes& b) { ozra_test::putWord(b, 20, 0xFFFFFFFF); }, 60, 0, "child count too large"},
        {"offset plus size past the end", [](Bytes& b) { ozra_test::putWord(b, 36 + 8, 1); }, 60, 36,
         "file data past the end of the archive"},
        {"size past the end", [](Bytes& b) { ozra_test::putWord(b, 36 + 4, 0xFFFFFFFF); }, 60, 36,
         "file data past the end of the archive"},
        {"directory shorter than a node", [](Bytes&) {}, 20, 0, "directory smaller than a node"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good.bytes;
        c.damage(bytes);
        // No node starts at 99, so the cases that expect node 0 pass only if validate writes it.
        uint32_t node = 99;
        std::string problem;
        const BlobDirectory dir(std::span<const uint8_t>(bytes).first(c.directorySize));
        EXPECT_FALSE(dir.validate(5, &node, &problem)) << c.name;
        EXPECT_EQ(node, c.node) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
}
