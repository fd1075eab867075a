#include "engine/core/files/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/file_fixtures.h"

using namespace Ozra;
using ozra_test::Bytes;
using ozra_test::MemoryFile;
using ozra_test::patternBytes;
using ozra_test::readBytes;
using ozra_test::TempFolder;
using ozra_test::writeBytes;

namespace {

// A RawFile that counts its operating-system reads and can be made to fail its writes.
class CountingRawFile : public RawFile {
public:
    using RawFile::RawFile;
    uint64_t read(void* buffer, uint32_t count) override
    {
        ++reads;
        return RawFile::read(buffer, count);
    }
    uint64_t write(const void* buffer, uint32_t count) override
    {
        if (failWrites) return 0;
        return RawFile::write(buffer, count);
    }
    int reads = 0;
    bool failWrites = false;
};
using SmallBufferedFile = BufferedFile<CountingRawFile, 1>;  // 1 KB buffer

}  // namespace

TEST(ParseOpenMode, RejectsUnknownOrEmptyModesWithoutOpening)
{
    TempFolder temp;
    std::string path = temp.file("x");
    for (const char* mode : {"rb", "", "C", "wb", "r+"}) {
        std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), path, mode));
        EXPECT_EQ(f, nullptr) << mode;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), path, "wC"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->modeFlags(), kFileSeekable | kFileRead | kFileWrite | kFileCompressed);
}

TEST(FileSystem, WriteModeKeepsContentsAndWriteFlagAloneTruncates)
{
    TempFolder temp;
    std::string path = temp.file("keep.txt");
    EXPECT_EQ(std::unique_ptr<IFile>(parseOpenMode(globalFileSystem(), path, "r")), nullptr);
    {
        std::unique_ptr<IFile> created(parseOpenMode(globalFileSystem(), path, "w"));
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->size(), 0u);
    }
    writeBytes(path, {'a', 'b', 'c', 'd'});
    {
        // "w" sets read too: the file is opened, not truncated.
        std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), path, "w"));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), 4u);
        f->seek(1);
        EXPECT_EQ(f->write("X", 1), 1u);
    }
    EXPECT_EQ(readBytes(path), (Bytes{'a', 'X', 'c', 'd'}));
    {
        std::unique_ptr<IFile> f(globalFileSystem().open(path, kFileWrite));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->size(), 0u);
    }
    EXPECT_TRUE(readBytes(path).empty());
}

TEST(FileSystem, OpenPicksBufferedOrCachedFiles)
{
    TempFolder temp;
    writeBytes(temp.file("small"), patternBytes(16384));
    writeBytes(temp.file("large"), patternBytes(16385));
    struct Case {
        const char* file;
        int flags;
        bool cached;
    } cases[] = {
        {"small", 0x003, false}, {"large", 0x003, true},  {"large", 0x007, false}, {"large", 0x002, false},
        {"large", 0x402, false}, {"small", 0x203, true},  {"small", 0x202, true},  {"large", 0x403, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IFile> f(globalFileSystem().open(temp.file(c.file), c.flags));
        ASSERT_NE(f, nullptr) << c.file << " " << c.flags;
        EXPECT_EQ(dynamic_cast<CachedRawFile*>(f.get()) != nullptr, c.cached) << c.file << " " << c.flags;
        EXPECT_EQ(dynamic_cast<BufferedRawFile*>(f.get()) != nullptr, !c.cached) << c.file << " " << c.flags;
        EXPECT_EQ(f->modeFlags() & kFileSeekable, kFileSeekable);
    }
}

TEST(FileSystem, MissingFilesAndFoldersDoNotOpen)
{
    TempFolder temp;
    EXPECT_EQ(std::unique_ptr<IFile>(globalFileSystem().open(temp.file("missing"), kFileRead)), nullptr);
    EXPECT_EQ(std::unique_ptr<IFile>(globalFileSystem().open(temp.path(), kFileRead)), nullptr);
    EXPECT_EQ(std::unique_ptr<IFile>(globalFileSystem().open(temp.path(), kFileRead | kFileWrite)), nullptr);
    EXPECT_EQ(std::unique_ptr<IFile>(globalFileSystem().open(temp.file("x"), kFileSeekable)), nullptr);
}

TEST(FileSystem, ReadingPastTheEndDeliversWhatExists)
{
    TempFolder temp;
    for (size_t size : {size_t(1000), size_t(16385), size_t(600000)}) {
        Bytes data = patternBytes(size, static_cast<uint32_t>(size));
        writeBytes(temp.file("f"), data);
        std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), temp.file("f"), "r"));
        ASSERT_NE(f, nullptr);
        f->seek(size - 5);
        uint8_t buffer[10];
        EXPECT_EQ(f->read(buffer, 10), 5u) << size;
        EXPECT_EQ(std::memcmp(buffer, data.data() + size - 5, 5), 0);
        EXPECT_EQ(f->tell(), size);
        EXPECT_EQ(f->read(buffer, 10), 0u);
        // Whole, odd-sized reads from the start agree with the bytes on disk.
        f->seek(0);
        Bytes back(size);
        uint64_t total = 0;
        while (total < size) {
            uint64_t n = f->read(back.data() + total, static_cast<uint32_t>(std::min<uint64_t>(777, size - total)));
            ASSERT_GT(n, 0u);
            total += n;
        }
        EXPECT_EQ(back, data) << size;
    }
}

// A file opened only for reading has the size its open found, and reads end there, though the file
// grows meanwhile; a file opened for writing asks the system, as another writer may grow it.
TEST(FileSystem, AFileOpenedForReadingKeepsTheSizeOfItsOpen)
{
    TempFolder temp;
    const struct Case {
        size_t size;
        const char* mode;
        bool kept;
    } cases[] = {{1000, "r", true}, {16385, "r", true}, {1000, "w", false}};
    for (const Case& c : cases) {
        const Bytes data = patternBytes(c.size, static_cast<uint32_t>(c.size));
        writeBytes(temp.file("f"), data);
        std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), temp.file("f"), c.mode));
        ASSERT_NE(f, nullptr) << c.size << c.mode;
        std::ofstream(temp.file("f"), std::ios::binary | std::ios::app) << "more";
        EXPECT_EQ(f->size(), c.kept ? c.size : c.size + 4) << c.size << c.mode;
        if (!c.kept) continue;
        Bytes back(c.size + 1000);
        uint64_t total = 0;
        while (uint64_t n = f->read(back.data() + total, 700)) total += n;
        back.resize(total);
        EXPECT_EQ(back, data) << c.size << c.mode;
    }
}

TEST(FileSystem, PathsAreFoundIgnoringCaseAndBackslashes)
{
    TempFolder temp;
    std::filesystem::create_directory(temp.file("Textures"));
    writeBytes(temp.file("Textures/Wall.dds"), {1, 2, 3});
    std::unique_ptr<IFile> f(globalFileSystem().open(temp.path() + "\\textures\\wall.DDS", kFileRead));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 3u);
    EXPECT_GT(f->fileTime(), int64_t{INT32_MAX});
}

TEST(BufferedFile, WrittenBytesReadBackAfterSeek)
{
    TempFolder temp;
    std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), temp.file("w"), "w"));
    ASSERT_NE(f, nullptr);
    Bytes data = patternBytes(100);
    EXPECT_EQ(f->write(data.data(), 100), 100u);
    // Pending bytes count in the size before they reach the disk.
    EXPECT_EQ(f->size(), 100u);
    EXPECT_EQ(f->tell(), 100u);
    f->seek(0);
    Bytes back(100);
    EXPECT_EQ(f->read(back.data(), 100), 100u);
    EXPECT_EQ(back, data);
}

TEST(BufferedFile, SeekInsideReadBufferNeedsNoNewRead)
{
    TempFolder temp;
    Bytes data = patternBytes(4000);
    writeBytes(temp.file("r"), data);
    SmallBufferedFile f(CountingRawFile(temp.file("r"), kFileRead));
    uint8_t a[10], b[10];
    ASSERT_EQ(f.read(a, 10), 10u);
    EXPECT_EQ(f.reads, 1);
    f.seek(0);
    ASSERT_EQ(f.read(b, 10), 10u);
    EXPECT_EQ(f.reads, 1);
    EXPECT_EQ(std::memcmp(a, b, 10), 0);
    // Outside the buffered range a new read is needed.
    f.seek(3000);
    ASSERT_EQ(f.read(a, 10), 10u);
    EXPECT_EQ(f.reads, 2);
    EXPECT_EQ(std::memcmp(a, data.data() + 3000, 10), 0);
}

TEST(BufferedFile, HalfABufferOrMoreBypassesTheEmptyBuffer)
{
    TempFolder temp;
    Bytes data = patternBytes(4000);
    writeBytes(temp.file("r"), data);
    // Below half the 1 KB buffer the buffer is filled: the next byte needs no read.
    // From half on the request goes straight to the caller: the next byte needs one.
    for (uint32_t size : {511u, 512u}) {
        SmallBufferedFile f(CountingRawFile(temp.file("r"), kFileRead));
        Bytes got(size + 1);
        ASSERT_EQ(f.read(got.data(), size), size);
        ASSERT_EQ(f.read(got.data() + size, 1), 1u);
        EXPECT_EQ(f.reads, size < 512 ? 1 : 2) << size;
        EXPECT_EQ(std::memcmp(got.data(), data.data(), size + 1), 0) << size;
    }
}

// A request reaching the end of the file goes straight to the caller in one read, however small
// (nothing past the end would be kept); a request stopping short of the end fills the buffer.
TEST(BufferedFile, RequestsReachingTheEndBypassTheBuffer)
{
    TempFolder temp;
    Bytes data = patternBytes(300);
    writeBytes(temp.file("small"), data);
    struct Case {
        uint32_t from, ask, got;
        int reads;  // after one more byte asked for at the same place
    };
    for (const Case c : {Case{0, 300, 300, 1}, Case{0, 1000, 300, 1}, Case{200, 100, 100, 1}, Case{0, 299, 299, 1}}) {
        SmallBufferedFile f(CountingRawFile(temp.file("small"), kFileRead));
        f.seek(c.from);
        Bytes got(c.ask);
        ASSERT_EQ(f.read(got.data(), c.ask), c.got) << c.from << " " << c.ask;
        EXPECT_EQ(std::memcmp(got.data(), data.data() + c.from, c.got), 0) << c.from << " " << c.ask;
        // At the end nothing more arrives and nothing is read; short of it, the buffer has the rest.
        uint8_t more = 0;
        EXPECT_EQ(f.read(&more, 1), c.from + c.got < 300 ? 1u : 0u);
        if (c.from + c.got < 300) {
            EXPECT_EQ(more, data[c.from + c.got]);
        }
        EXPECT_EQ(f.reads, c.reads) << c.from << " " << c.ask;
        // The bytes read straight are read again after a seek back.
        f.seek(c.from);
        ASSERT_EQ(f.read(got.data(), 10), 10u);
        EXPECT_EQ(std::memcmp(got.data(), data.data() + c.from, 10), 0);
    }
}

TEST(BufferedFile, MixedSmallAndLargeTransfersKeepTheFileExact)
{
    TempFolder temp;
    std::string path = temp.file("mixed");
    Bytes expect = patternBytes(5000, 7);
    writeBytes(path, expect);
    {
        SmallBufferedFile f(CountingRawFile(path, kFileRead | kFileWrite));
        uint8_t small[300];
        ASSERT_EQ(f.read(small, 300), 300u);
        Bytes big = patternBytes(2500, 9);  // above the buffer: written directly
        ASSERT_EQ(f.write(big.data(), 2500), 2500u);
        std::copy(big.begin(), big.end(), expect.begin() + 300);
        Bytes tail = patternBytes(3000, 11);  // runs past the old end
        f.seek(4000);
        for (size_t i = 0; i < tail.size(); i += 700)
            ASSERT_EQ(f.write(tail.data() + i, static_cast<uint32_t>(std::min<size_t>(700, tail.size() - i))),
                      std::min<size_t>(700, tail.size() - i));
        expect.resize(7000);
        std::copy(tail.begin(), tail.end(), expect.begin() + 4000);
        EXPECT_EQ(f.size(), 7000u);
        f.seek(0);
        Bytes back(7000);
        EXPECT_EQ(f.read(back.data(), 7000), 7000u);  // above the buffer: read directly
        EXPECT_EQ(back, expect);
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(readBytes(path), expect);
}

TEST(BufferedFile, FailedDeferredWriteIsStickyAndReported)
{
    TempFolder temp;
    SmallBufferedFile f(CountingRawFile(temp.file("fail"), kFileWrite));
    EXPECT_EQ(f.write("abcd", 4), 4u);  // pending only
    f.failWrites = true;
    EXPECT_FALSE(f.flush());
    EXPECT_EQ(f.write("efgh", 4), 0u);
    f.failWrites = false;
    EXPECT_EQ(f.write("efgh", 4), 0u);  // stays failed
    EXPECT_FALSE(f.close());

    // A flush forced by a full buffer fails the write that forced it.
    SmallBufferedFile g(CountingRawFile(temp.file("fail2"), kFileWrite));
    Bytes kb = patternBytes(1024);
    g.failWrites = true;
    EXPECT_EQ(g.write(kb.data(), 1000), 1000u);
    EXPECT_EQ(g.write(kb.data(), 100), 0u);
    EXPECT_FALSE(g.close());

    SmallBufferedFile ok(CountingRawFile(temp.file("ok"), kFileWrite));
    EXPECT_EQ(ok.write("abcd", 4), 4u);
    EXPECT_TRUE(ok.close());
    EXPECT_EQ(readBytes(temp.file("ok")), (Bytes{'a', 'b', 'c', 'd'}));
}

TEST(BufferedFile, ReopenKeepsPathFlagsAndPosition)
{
    TempFolder temp;
    Bytes data = patternBytes(3000);
    writeBytes(temp.file("r"), data);
    for (int flags : {0x402, 0x203}) {
        std::unique_ptr<IFile> f(globalFileSystem().open(temp.file("r"), flags));
        ASSERT_NE(f, nullptr);
        f->seek(1234);
        std::unique_ptr<IFile> g(f->reopen());
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->tell(), 1234u);
        EXPECT_EQ(g->modeFlags(), f->modeFlags());
        uint8_t b[4];
        ASSERT_EQ(g->read(b, 4), 4u);
        EXPECT_EQ(std::memcmp(b, data.data() + 1234, 4), 0);
        EXPECT_EQ(f->tell(), 1234u);  // independent positions
    }
    EXPECT_NE(std::unique_ptr<IFile>(BufferedRawFile().reopen()), nullptr);
    EXPECT_EQ(BufferedRawFile().modeFlags(), 0);
}

TEST(IndirectFile, RefusesWritesAndSeeksWithoutClamping)
{
    TempFolder temp;
    writeBytes(temp.file("c"), patternBytes(20000));
    std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), temp.file("c"), "r"));
    ASSERT_NE(dynamic_cast<CachedRawFile*>(f.get()), nullptr);
    EXPECT_EQ(f->write("x", 1), 0u);
    f->seek(50000);
    EXPECT_EQ(f->tell(), 50000u);
    uint8_t b[4];
    EXPECT_EQ(f->read(b, 4), 0u);
    EXPECT_EQ(f->size(), 20000u);
}

TEST(FileCache, ReplacesLeastRecentlyUsedBlockLowestIndexFirst)
{
    FileCache cache(32, 16);
    MemoryFile a(patternBytes(16 * 40, 1)), b(patternBytes(16 * 40, 2));
    uint8_t buffer[16];
    // Two files read alternately fill the 32 blocks in order.
    for (int i = 0; i < 32; ++i) {
        MemoryFile& f = (i % 2) ? b : a;
        ASSERT_EQ(cache.read(&f, static_cast<uint64_t>(i) * 16, 16, buffer), 16u);
        EXPECT_EQ(std::memcmp(buffer, f.data().data() + i * 16, 16), 0);
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(cache.blockKey(i), (i % 2) ? &b : &a) << i;
    EXPECT_EQ(cache.bytesFromDisk(), 32u * 16);
    // A hit reads nothing and makes block 0 the most recent; the next miss replaces block 1.
    ASSERT_EQ(cache.read(&a, 3, 4, buffer), 4u);
    EXPECT_EQ(cache.bytesFromDisk(), 32u * 16);
    ASSERT_EQ(cache.read(&a, 16 * 35, 16, buffer), 16u);
    EXPECT_EQ(cache.blockKey(1), &a);
    EXPECT_EQ(cache.blockOffset(1), 16u * 35);
    // Forgotten blocks tie at the lowest use; the lowest index is taken first.
    cache.forget(&b);
    for (int i = 3; i < 32; i += 2) EXPECT_EQ(cache.blockKey(i), nullptr) << i;
    ASSERT_EQ(cache.read(&a, 16 * 37, 16, buffer), 16u);
    EXPECT_EQ(cache.blockKey(3), &a);
    EXPECT_EQ(cache.blockOffset(3), 16u * 37);
}

TEST(FileCache, ReadAcrossBlocksAndTheEndOfFile)
{
    FileCache cache(4, 16);
    MemoryFile a(patternBytes(40));
    uint8_t buffer[64];
    EXPECT_EQ(cache.read(&a, 10, 64, buffer), 30u);
    EXPECT_EQ(std::memcmp(buffer, a.data().data() + 10, 30), 0);
    EXPECT_EQ(cache.read(&a, 40, 8, buffer), 0u);
    EXPECT_EQ(cache.bytesServed(), 30u);
}

TEST(FileCache, RunOfMissingWholeBlocksIsOneReadAndKeepsEveryBlock)
{
    FileCache cache(8, 16);
    MemoryFile a(patternBytes(16 * 6 + 5));
    uint8_t buffer[128];
    ASSERT_EQ(cache.read(&a, 32, 16, buffer), 16u);  // block 2 cached first
    a.readCalls = 0;
    // Blocks 0-1 in one read, block 2 from the cache, blocks 3-5 in one read; the short end
    // (tried as a run, then as a block, then once more past its end) as any miss at the end.
    ASSERT_EQ(cache.read(&a, 0, 128, buffer), 16u * 6 + 5);
    EXPECT_EQ(std::memcmp(buffer, a.data().data(), 16 * 6 + 5), 0);
    EXPECT_EQ(a.readCalls, 5);
    EXPECT_EQ(cache.bytesFromDisk(), 16u * 6 + 10);
    EXPECT_EQ(cache.bytesServed(), 16u * 7 + 5);
    // Every whole block is kept in order of use, so a second pass over them reads nothing.
    const uint64_t offsets[] = {32, 0, 16, 48, 64, 80, 96};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(cache.blockOffset(i), offsets[i]) << i;
    ASSERT_EQ(cache.read(&a, 0, 96, buffer), 96u);
    EXPECT_EQ(a.readCalls, 5);
    EXPECT_EQ(std::memcmp(buffer, a.data().data(), 96), 0);
}

TEST(FileCache, LongRunIsNotCopiedAndItsBlocksAreReadAgainWhenHit)
{
    constexpr uint32_t kBlock = 256 * 1024;
    FileCache cache(8, kBlock);
    MemoryFile a(patternBytes(kBlock * 5 + 7));
    Bytes buffer(kBlock * 6);
    // Five whole blocks in one read, then the short end through a block.
    ASSERT_EQ(cache.read(&a, 0, buffer.size(), buffer.data()), kBlock * 5 + 7u);
    EXPECT_EQ(std::memcmp(buffer.data(), a.data().data(), kBlock * 5 + 7), 0);
    const int readsAfterRun = a.readCalls;
    // The run's blocks are held as if kept: same keys, offsets and replacement order.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cache.blockKey(i), &a) << i;
        EXPECT_EQ(cache.blockOffset(i), uint64_t(kBlock) * uint64_t(i)) << i;
    }
    // A hit on one reads it once, and the next hit is served from the cache.
    const uint64_t fromDisk = cache.bytesFromDisk();
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(cache.read(&a, kBlock * 2 + 10, 100, buffer.data()), 100u);
        EXPECT_EQ(std::memcmp(buffer.data(), a.data().data() + kBlock * 2 + 10, 100), 0);
        EXPECT_EQ(a.readCalls, readsAfterRun + 1);
        EXPECT_EQ(cache.bytesFromDisk(), fromDisk + kBlock);
    }
}

TEST(FileCache, PartOfABlockFromItsStartGoesStraightToTheCallerAndTheRestIsKept)
{
    FileCache cache(4, 16);
    MemoryFile a(patternBytes(40));
    const uint8_t* bytes = a.data().data();
    uint8_t buffer[16];
    // A quarter of a block or more from its start: the block is read once, as a whole block.
    ASSERT_EQ(cache.read(&a, 16, 8, buffer), 8u);
    EXPECT_EQ(std::memcmp(buffer, bytes + 16, 8), 0);
    EXPECT_EQ(cache.blockKey(0), &a);
    EXPECT_EQ(cache.blockOffset(0), 16u);
    EXPECT_EQ(cache.bytesFromDisk(), 16u);
    // The rest of the block is a hit.
    a.readCalls = 0;
    ASSERT_EQ(cache.read(&a, 24, 8, buffer), 8u);
    EXPECT_EQ(std::memcmp(buffer, bytes + 24, 8), 0);
    EXPECT_EQ(a.readCalls, 0);
    // The part that went straight to the caller is read again, with the whole block, once.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(cache.read(&a, 18, 14, buffer), 14u);
        EXPECT_EQ(std::memcmp(buffer, bytes + 18, 14), 0);
        EXPECT_EQ(a.readCalls, 1);
        EXPECT_EQ(cache.bytesFromDisk(), 32u);
    }
    // At the end of the file the read delivers what exists and takes one block only.
    ASSERT_EQ(cache.read(&a, 32, 12, buffer), 8u);
    EXPECT_EQ(std::memcmp(buffer, bytes + 32, 8), 0);
    EXPECT_EQ(cache.blockOffset(1), 32u);
    EXPECT_EQ(cache.blockKey(2), nullptr);
    EXPECT_EQ(cache.bytesFromDisk(), 40u);
    EXPECT_EQ(cache.bytesServed(), 8u + 8 + 28 + 8);
}

TEST(FileSystem, SplitPositionedReadFillsBothBuffersWithoutMoving)
{
    TempFolder temp;
    Bytes data = patternBytes(100);
    writeBytes(temp.file("r"), data);
    // The operating-system file reads in one call; at the end only what exists arrives.
    RawFile raw(temp.file("r"), kFileRead);
    Bytes first(30), second(70);
    EXPECT_EQ(raw.readAtSplit(10, first.data(), 30, second.data(), 70), 90u);
    EXPECT_EQ(std::memcmp(first.data(), data.data() + 10, 30), 0);
    EXPECT_EQ(std::memcmp(second.data(), data.data() + 40, 60), 0);
    EXPECT_EQ(raw.tell(), 0u);
    // A buffered file sees its pending writes.
    std::unique_ptr<IFile> f(parseOpenMode(globalFileSystem(), temp.file("w"), "w"));
    ASSERT_EQ(f->write(data.data(), 100), 100u);
    EXPECT_EQ(f->readAtSplit(0, first.data(), 30, second.data(), 70), 100u);
    EXPECT_EQ(std::memcmp(first.data(), data.data(), 30), 0);
    EXPECT_EQ(std::memcmp(second.data(), data.data() + 30, 70), 0);
}

TEST(FileSystem, ListAppendsEntriesOrFailsWithoutAppending)
{
    TempFolder temp;
    writeBytes(temp.file("one.lua"), {});
    std::filesystem::create_directory(temp.file("dir"));
    std::vector<DirEntry> entries;
    ASSERT_TRUE(globalFileSystem().list(temp.path(), entries));
    ASSERT_EQ(entries.size(), 4u);
    int folders = 0;
    for (const DirEntry& e : entries) {
        folders += e.kind;
        if (e.name == "one.lua") {
            EXPECT_EQ(e.kind, 0);
        }
    }
    EXPECT_EQ(folders, 3);  // ".", ".." and "dir"
    std::vector<DirEntry> none;
    EXPECT_FALSE(globalFileSystem().list(temp.file("nope"), none));
    EXPECT_TRUE(none.empty());
}

TEST(FileSystem, MoveReplacesTargetAndFailedMoveKeepsIt)
{
    TempFolder temp;
    writeBytes(temp.file("save.tmp"), {'n', 'e', 'w'});
    writeBytes(temp.file("save.dat"), {'o', 'l', 'd'});
    EXPECT_FALSE(globalFileSystem().move(temp.file("absent.tmp"), temp.file("save.dat")));
    EXPECT_EQ(readBytes(temp.file("save.dat")), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(globalFileSystem().move(temp.file("save.tmp"), temp.file("save.dat")));
    EXPECT_EQ(readBytes(temp.file("save.dat")), (Bytes{'n', 'e', 'w'}));
    EXPECT_FALSE(globalFileSystem().query("anything"));
}
