/*
 * Checks that a FileRegion presents a byte range of a larger file as a file of its own, with
 * positions counted from the start of the range. Regions over one archive share its MemoryFile and
 * a RegionLock, yet each keeps its own position.
 */
#include "engine/core/files/file_region.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/archive_fixtures.h"

using namespace Ozra;
using ozra_test::MemoryFile;

namespace {

std::string readText(IFile& f, uint32_t count)
{
    std::string out(count, '\0');
    // Cutting the string to the returned count lets a short read show up in the comparisons.
    out.resize(f.read(out.data(), count));
    return out;
}

}  // namespace

TEST(FileRegion, ReadsStopAtTheEndOfTheRegion)
{
    MemoryFile archive(ozra_test::bytesOf("xxHELLOworldyy"));
    RegionLock lock;
    // Offset 2 and length 5 cover "HELLO"; false leaves the archive, a local here, to the test.
    FileRegion hello(&lock, &archive, 2, 5, false);
    EXPECT_EQ(readText(hello, 3), "HEL");
    EXPECT_EQ(readText(hello, 100), "LO");
    EXPECT_EQ(hello.tell(), 5u);
    EXPECT_EQ(readText(hello, 1), "");
    hello.seek(99);  // clamped to the region
    EXPECT_EQ(hello.tell(), 5u);
    hello.seek(1);
    EXPECT_EQ(readText(hello, 2), "EL");
}

TEST(FileRegion, TwoRegionsReadAlternatelyGetTheirOwnBytes)
{
    MemoryFile archive(ozra_test::bytesOf("AAAAABBBBB"));
    RegionLock lock;
    FileRegion a(&lock, &archive, 0, 5, false);
    FileRegion b(&lock, &archive, 5, 5, false);
    std::string fromA, fromB;
    for (int i = 0; i < 5; ++i) {
        // Alternating single bytes would mix up the strings if a region relied on where the other
        // left the archive.
        fromA += readText(a, 1);
        fromB += readText(b, 1);
    }
    EXPECT_EQ(fromA, "AAAAA");
    EXPECT_EQ(fromB, "BBBBB");
}

TEST(FileRegion, ShortReadAdvancesByWhatArrived)
{
    MemoryFile archive(ozra_test::bytesOf("0123456789"));
    archive.readLimit = 3;
    RegionLock lock;
    FileRegion r(&lock, &archive, 1, 8, false);
    EXPECT_EQ(readText(r, 6), "123");
    EXPECT_EQ(r.tell(), 3u);
    // Three of six bytes arrived, so this read starts at archive byte 1 + 3 = 4.
    EXPECT_EQ(readText(r, 6), "456");
    EXPECT_EQ(r.tell(), 6u);
}

TEST(FileRegion, RefusesWritesAndNamesItselfByItsPlace)
{
    bool deleted = false;
    auto* archive = new MemoryFile(ozra_test::bytesOf("abc"), kFileRead | kFileSeekable, "arch");
    archive->deletedFlag = &deleted;
    {
        FileRegion r(nullptr, archive, 3072, 10, true);
        EXPECT_EQ(r.write("x", 1), 0u);
        EXPECT_EQ(r.name(), "arch@3072+10");
        // 3072 / 1024 = 3.
        EXPECT_EQ(r.archiveOffsetKB(), 3u);
        EXPECT_EQ(r.modeFlags(), kFileRead | kFileSeekable);
        std::unique_ptr<IFile> again(r.reopen());
        EXPECT_EQ(again->name(), "arch@3072+10");
        EXPECT_EQ(again->tell(), 0u);
        // Destroyed while r still lives, so a deletion seen here could only come from the reopened
        // region.
        again.reset();
        EXPECT_FALSE(deleted);  // reopened regions never own the archive file
    }
    EXPECT_TRUE(deleted);
}
