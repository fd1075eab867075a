/*
 * Checks a file object laid over a caller's char array. Reads and writes share one position, stop
 * at the size given to the constructor and obey the mode flags.
 */
#include "engine/core/files/mem_file.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Ozra;

TEST(MemFile, ReadsUpToTheEndAndNothingPastIt)
{
    char block[] = "0123456789";
    // Size 10 leaves out the array's terminating zero, so the zero is not part of the file.
    MemFile f(block, 10, kFileRead, "block");
    char out[16] = {};
    EXPECT_EQ(f.read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "0123");
    f.seek(7);
    // From position 7 only 10 - 7 = 3 bytes remain, though 16 are asked for.
    EXPECT_EQ(f.read(out, 16), 3u);
    EXPECT_EQ(std::string(out, 3), "789");
    EXPECT_EQ(f.tell(), 10u);
    // Past the end the position is kept as set, and nothing is copied.
    f.seek(1000);
    EXPECT_EQ(f.tell(), 1000u);
    EXPECT_EQ(f.read(out, 16), 0u);
    EXPECT_EQ(f.tell(), 1000u);
}

TEST(MemFile, WritesOnlyWhenOpenedForWriting)
{
    char block[] = "abcdef";
    MemFile readOnly(block, 6, kFileRead, "ro");
    EXPECT_EQ(readOnly.write("XY", 2), 0u);
    EXPECT_STREQ(block, "abcdef");
    // A refused write must not move the position either.
    EXPECT_EQ(readOnly.tell(), 0u);

    MemFile writable(block, 6, kFileRead | kFileWrite, "rw");
    writable.seek(4);
    EXPECT_EQ(writable.write("XYZ", 3), 2u);  // clamped to the block
    EXPECT_STREQ(block, "abcdXY");
    writable.seek(50);
    EXPECT_EQ(writable.write("Q", 1), 0u);
}

TEST(MemFile, ReopenStartsAtZeroOverTheSameBlock)
{
    char block[] = "hello";
    MemFile f(block, 5, kFileRead, "name");
    f.seek(3);
    // The caller owns the object reopen returns, so the unique_ptr deletes it; f stays at 3 while
    // the new one starts at 0.
    std::unique_ptr<IFile> again(f.reopen());
    EXPECT_EQ(again->tell(), 0u);
    EXPECT_EQ(again->size(), 5u);
    EXPECT_EQ(again->name(), "name");
    EXPECT_EQ(again->modeFlags(), kFileRead);
    EXPECT_EQ(again->fileTime(), 0);
    EXPECT_EQ(again->archiveOffsetKB(), 0u);
}
