/*
 * Writes packed archives to a temporary folder and opens them through both loaders, one keeping
 * the archive in memory and one reading regions of the file on disk. makeLoader lets the shared
 * tests run the same checks on either kind. A loader whose archive is absent, damaged or fails its
 * digest still constructs, but it is empty and opens nothing, so the caller has to ask empty. The
 * other tests cover one kind alone: digests, hash logging and read-only entries for memory, and
 * independent regions, threads and large offsets for disk.
 */
#include "engine/core/files/blob_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "engine/core/files/md5.h"
#include "platform/os/byte_reader.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/log_capture.h"

using namespace Ozra;
using ozra_test::Bytes;

namespace {

const ozra_test::ArchiveFiles kFiles = {{"data/scripts/a.lua", "A = 1"}, {"data/scripts/b.lua", "B = 22"}};

std::string readAllText(IFile& f)
{
    std::string out(f.size(), '\0');
    // Cutting the text to the count actually read makes a short read show as missing text instead
    // of trailing zero bytes.
    out.resize(f.read(out.data(), uint32_t(out.size())));
    return out;
}

std::unique_ptr<BlobLoader> makeLoader(bool inMemory, const std::string& path, const char* digest = nullptr)
{
    // The digest reaches only the in-memory kind; the on-disk loader is built from the path alone.
    if (inMemory) return std::make_unique<BlobLoaderInMem>(path, digest);
    return std::make_unique<BlobLoaderOnDisk>(path);
}

}  // namespace

TEST(BlobLoader, BothKindsOpenEntriesByAnyCaseAndSeparator)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("a.blb");
    ozra_test::writeBytes(path, ozra_test::packArchive(kFiles));
    for (bool inMemory : {true, false}) {
        auto loader = makeLoader(inMemory, path);
        std::unique_ptr<IFile> f(loader->openEntry("DATA\\Scripts\\B.lua"));
        ASSERT_TRUE(f) << inMemory;
        // The opened file keeps the name the caller used, not the lower-case path stored in the
        // archive.
        EXPECT_EQ(f->name(), "DATA\\Scripts\\B.lua");
        EXPECT_EQ(readAllText(*f), "B = 22");
        EXPECT_EQ(f->write("x", 1), 0u);
        EXPECT_EQ(std::unique_ptr<IFile>(loader->open("data/scripts/a.lua", 0))->size(), 5u);
        EXPECT_FALSE(loader->openEntry("data/scripts/c.lua"));
        std::vector<DirEntry> entries;
        // Listing a folder and moving a file are refused by both kinds, even for a folder that the
        // archive has files under.
        EXPECT_FALSE(loader->list("data/scripts", entries));
        EXPECT_FALSE(loader->move("a", "b"));
    }
}

TEST(BlobLoader, MissingFileGivesAnEmptyLoader)
{
    for (bool inMemory : {true, false}) {
        auto loader = makeLoader(inMemory, "/nonexistent/folder/x.blb");
        EXPECT_TRUE(loader->empty());
        EXPECT_FALSE(loader->openEntry("data/scripts/a.lua"));
    }
}

TEST(BlobLoaderInMem, DigestMismatchLeavesTheArchiveEmpty)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("s.blb");
    const Bytes bytes = ozra_test::packArchive(kFiles);
    ozra_test::writeBytes(path, bytes);
    const std::string digest = md5Hex(bytes);

    // The matching loader is built before the capture starts, so whatever it prints stays out of
    // the text compared below.
    BlobLoaderInMem matching(path, digest.c_str());
    EXPECT_FALSE(matching.empty());
    EXPECT_TRUE(std::unique_ptr<IFile>(matching.openEntry("data/scripts/a.lua")));

    testing::internal::CaptureStdout();
    BlobLoaderInMem wrong(path, "00000000000000000000000000000000");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Blob " + path + " MD5 mismatch, current hash: " + digest + "\n");
    EXPECT_TRUE(wrong.empty());
    EXPECT_FALSE(wrong.openEntry("data/scripts/a.lua"));
    std::vector<std::string> files;
    // An empty prefix asks for every file, so an empty result shows that no entry of the rejected
    // archive can be reached by listing either.
    wrong.listFiles("", files);
    EXPECT_TRUE(files.empty());
}

// Without a digest to check, the archive's hash is logged on one line, with no blank line after it.
TEST(BlobLoaderInMem, UncheckedArchiveLogsItsHashOnOneLine)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("s.blb");
    const Bytes bytes = ozra_test::packArchive(kFiles);
    ozra_test::writeBytes(path, bytes);
    // The loader lives only inside the lambda, so the text compared is what its construction and
    // destruction log.
    const std::string out = test_support::logged([&] { BlobLoaderInMem loader(path, nullptr); });
    EXPECT_EQ(out, "Blob " + path + " hash " + md5Hex(bytes) + "\n");
}

TEST(BlobLoaderInMem, EntriesAreReadOnlyMemoryFiles)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("s.blb");
    ozra_test::writeBytes(path, ozra_test::packArchive(kFiles));
    BlobLoaderInMem loader(path, nullptr);
    std::unique_ptr<IFile> f(loader.openEntry("data/scripts/a.lua"));
    EXPECT_EQ(f->modeFlags(), kFileRead);
    EXPECT_EQ(f->write("Z", 1), 0u);
    // Opening the entry a second time gives the original text, which shows that the refused write
    // changed nothing the two files might share.
    std::unique_ptr<IFile> again(loader.openEntry("data/scripts/a.lua"));
    EXPECT_EQ(readAllText(*again), "A = 1");
}

// A damaged archive of either kind is mounted empty, with one message naming it and the bad node.
TEST(BlobLoader, DamagedArchivesMountEmptyWithOneMessage)
{
    const Bytes good = ozra_test::packArchive({{"data/a.txt", "hello"}});  // root 0..60, child node at 36
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;  // after "Blob <path> damaged at node "
    };
    // Each case starts from a fresh copy of the good archive, so the damages do not add up.
    auto damaged = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        ozra_test::putWord(b, offset, value);
        return b;
    };
    // Two bytes cannot hold even the 4-byte directory size, and 40 bytes are fewer than the 60
    // that word claims, so both truncations give the same message. In the last case offset 3 plus
    // size 5 is 8, past the end of the data.
    const Case cases[] = {
        {"truncated to 2 bytes", Bytes(good.begin(), good.begin() + 2), "0: directory size beyond the file"},
        {"truncated inside the directory", Bytes(good.begin(), good.begin() + 40), "0: directory size beyond the file"},
        {"directory size below 24", damaged(0, 8), "0: directory smaller than a node"},
        {"directory size 0", damaged(0, 0), "0: directory smaller than a node"},
        {"directory size beyond the file", damaged(0, 4096), "0: directory size beyond the file"},
        {"node size 0", damaged(36, 0), "36: bad node size"},
        {"child count too large", damaged(20, 7), "0: child count too large"},
        {"offset plus size past the end", damaged(36 + 8, 3), "36: file data past the end of the archive"},
    };
    ozra_test::TempFolder folder;
    const std::string path = folder.file("bad.blb");
    for (const Case& c : cases) {
        ozra_test::writeBytes(path, c.bytes);
        for (bool inMemory : {true, false}) {
            // The message is printed while the loader is being built, so the capture must begin
            // before makeLoader. Comparing the whole output also rules out a second message.
            testing::internal::CaptureStdout();
            auto loader = makeLoader(inMemory, path);
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(out, "Blob " + path + " damaged at node " + c.message + "\n") << c.name << " " << inMemory;
            EXPECT_TRUE(loader->empty()) << c.name;
            EXPECT_FALSE(loader->openEntry("data/a.txt")) << c.name;
        }
    }
}

TEST(BlobLoaderOnDisk, EntriesAreRegionsOfTheArchiveFile)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("assets.blb");
    ozra_test::writeBytes(path, ozra_test::packArchive(kFiles));
    BlobLoaderOnDisk loader(path);
    std::unique_ptr<IFile> a(loader.openEntry("data/scripts/a.lua"));
    std::unique_ptr<IFile> b(loader.openEntry("data/scripts/b.lua"));
    char c = 0;
    std::string fromA, fromB;
    // Reading the two entries by turns shows that each keeps its own position in the shared
    // archive. The loop takes five bytes from each and ends when a reaches the end of its region,
    // though the archive goes on; the last byte of b is read afterwards.
    while (a->read(&c, 1) == 1) {
        fromA += c;
        if (b->read(&c, 1) == 1) fromB += c;
    }
    while (b->read(&c, 1) == 1) fromB += c;
    EXPECT_EQ(fromA, "A = 1");
    EXPECT_EQ(fromB, "B = 22");
    EXPECT_EQ(a->archiveOffsetKB(), 0u);
}

// Regions of one archive read on two threads at once each get their own bytes.
TEST(BlobLoaderOnDisk, RegionsReadOnSeveralThreadsGetTheirOwnBytes)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("assets.blb");
    const std::string a(5000, 'a'), b(7000, 'b');
    ozra_test::writeBytes(path, ozra_test::packArchive({{"data/a.bin", a}, {"data/b.bin", b}}));
    BlobLoaderOnDisk loader(path);
    auto reader = [&](const char* entry, const std::string& expected, bool* ok) {
        for (int round = 0; round < 50; ++round) {
            std::unique_ptr<IFile> f(loader.openEntry(entry));
            std::string got;
            // Pieces of 7 bytes end both ways: 5000 is 714 pieces and 2 bytes over, while 7000 is
            // exactly 1000 pieces, so that file ends on a read that returns 0.
            char piece[7];
            for (uint64_t n; (n = f->read(piece, sizeof piece)) > 0;) got.append(piece, n);
            if (got != expected) *ok = false;
        }
    };
    // Each thread writes its own flag, and the flags are read only after both joins, so they need
    // no lock. The strings and the loader are used by reference and must outlive the threads.
    bool okA = true, okB = true;
    std::thread first(reader, "data/a.bin", std::cref(a), &okA);
    std::thread second(reader, "data/b.bin", std::cref(b), &okB);
    first.join();
    second.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

// Entry offsets are 32-bit and counted after the directory: their sum passes 4 GB.
// The archive is sparse, so it takes no disk space.
TEST(BlobLoaderOnDisk, ReadsEntriesBeyondFourGigabytes)
{
    ozra_test::TempFolder folder;
    const std::string path = folder.file("big.blb");
    Bytes directory = ozra_test::packArchive({{"data/big.bin", "BIG!"}});
    // Only the directory is kept. The packed contents are cut off because the same four bytes are
    // written again far beyond 4 GB.
    directory.resize(plat::os::ByteReader(directory).u32At(0));
    // Root node, label "data/big.bin" (16 bytes with its NUL and filler), then the file's node at 40.
    ASSERT_EQ(plat::os::ByteReader(directory).u32At(40 + 4), 4u);
    const uint32_t offset = 0xFFFFFFF0u;
    ozra_test::putWord(directory, 40 + 8, offset);
    ozra_test::writeBytes(path, directory);
    // The directory is 64 bytes, so the entry starts at 64 + 4294967280 = 4294967344, 48 bytes
    // past 4 GB. Added in 32 bits the sum would wrap to 48, inside the directory.
    const uint64_t start = directory.size() + uint64_t(offset);
    std::filesystem::resize_file(path, start);
    // Appending puts the text exactly at start, because the file was just extended to that length.
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // size is checked.
    std::ofstream(path, std::ios::binary | std::ios::app) << "BIG!";
    ASSERT_EQ(std::filesystem::file_size(path), start + 4);

    BlobLoaderOnDisk loader(path);
    std::unique_ptr<IFile> f(loader.openEntry("data/big.bin"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->archiveOffsetKB(), start / 1024);
    EXPECT_EQ(readAllText(*f), "BIG!");
}
