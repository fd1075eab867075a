/*
 * Packs small archives into a temporary working folder, mounts them with rebuildIndex and checks
 * what ArchiveManager then finds, lists and reads. The cases cover mount order, digest checks, the
 * number of opens, entries that stay open across an unmount, and rebuilds on a second thread.
 * Archive files written to the folder take effect at the next rebuildIndex, and that call prints a
 * line per mounted archive, so the tests capture stdout around it. The index and the mounted
 * loaders are separate state: a path can still be indexed after its loader is gone.
 */
#include "engine/core/files/archive_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "engine/core/files/data_files.h"
#include "engine/core/files/md5.h"
#include "tests/support/archive_fixtures.h"

using namespace Ozra;
using ozra_test::ArchiveFiles;

namespace {

std::string readEntry(ArchiveManager& m, const std::string& path)
{
    std::unique_ptr<IFile> f(m.openFile(path));
    if (!f) return "<none>";
    std::string out(f->size(), '\0');
    // Trimming to the count actually read makes a short read show up as a shorter string instead
    // of trailing zero bytes.
    out.resize(f->read(out.data(), uint32_t(out.size())));
    return out;
}

// Reads a file whole in uneven pieces from the start.
std::string readInPieces(IFile& f)
{
    // Callers pass files that were already read partly or to the end, so the position is reset
    // first.
    f.seek(0);
    std::string out;
    char piece[333];
    // Stops at the first read that returns 0. With 333-byte pieces a 3000-byte entry takes nine
    // full reads and a last one of 3 bytes, so the partial read at the end is covered too.
    for (uint64_t n; (n = f.read(piece, sizeof piece)) > 0;) out.append(piece, n);
    return out;
}

// Text of count bytes that differs along its length.
std::string patternText(size_t count, uint32_t seed)
{
    const ozra_test::Bytes b = ozra_test::patternBytes(count, seed);
    return std::string(b.begin(), b.end());
}

// A working folder with the given archives under data/, and a manager without expected digests.
struct Fixture {
    // Declared before the manager, so the folder exists first and is destroyed last, after the
    // manager has let go of its archives.
    ozra_test::WorkingFolder folder;
    ArchiveManager manager;
    Fixture()
    {
        // A null digest lets freshly packed archives mount with their contents; a digest that does
        // not match would leave them empty.
        for (const char* name : {"data/persistent.blb", "data/scripts.blb", "data/menu.blb"})
            manager.setExpectedDigest(name, nullptr);
    }
    void archive(const std::string& name, const ArchiveFiles& files) const
    {
        folder.write("data/" + name, ozra_test::packArchive(files));
    }
};

}  // namespace

TEST(ArchiveManager, FindsPathsInAnyCaseAndSeparator)
{
    Fixture f;
    f.archive("scripts.blb", {{"data/levels/one/config", "cfg"}});
    testing::internal::CaptureStdout();
    // The result counts mounted archives. The other archive names have no file here, and they add
    // neither to the count nor to the output.
    EXPECT_EQ(f.manager.rebuildIndex(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loaded BlobFile: data/scripts.blb\n");
    for (const char* path : {"data/levels/one/config", "DATA\\Levels\\ONE\\Config", "Data/levels\\one/CONFIG"}) {
        EXPECT_TRUE(f.manager.exists(path)) << path;
        EXPECT_TRUE(f.manager.findArchive(path)) << path;
        EXPECT_EQ(readEntry(f.manager, path), "cfg") << path;
    }
    // A directory prefix of an entry is not itself an entry.
    EXPECT_FALSE(f.manager.exists("data/levels/one"));
    EXPECT_EQ(f.manager.openFile("data/levels/two/config"), nullptr);
}

TEST(ArchiveManager, LaterArchiveWinsOnSamePath)
{
    Fixture f;
    f.archive("scripts.blb", {{"data/shared.lua", "scripts"}, {"data/only_scripts.lua", "s"}});
    f.archive("menu.blb", {{"data/shared.lua", "menu"}});
    f.archive("assets.blb", {{"data/model.3dn", "disk"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.manager.rebuildIndex(), 3);
    // The two line kinds show the two ways of mounting: scripts.blb and menu.blb are held in
    // memory, while assets.blb is read from its file on disk.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loaded BlobFile: data/scripts.blb\nLoaded BlobFile: data/menu.blb\nLoaded DiskBlobFile: data/assets.blb\n");
    EXPECT_EQ(readEntry(f.manager, "data/shared.lua"), "menu");
    EXPECT_EQ(readEntry(f.manager, "data/only_scripts.lua"), "s");
    EXPECT_EQ(readEntry(f.manager, "data/model.3dn"), "disk");
}

TEST(ArchiveManager, FirstArchiveSurvivesRebuildsWhateverItIs)
{
    Fixture f;
    f.archive("scripts.blb", {{"data/a.lua", "a"}});
    f.archive("sounds.blb", {{"data/sounds/x.ogg", "ogg"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.manager.rebuildIndex(), 2);  // no persistent.blb: scripts.blb is the first loader
    // Kept only to compare addresses later. That is meaningful because the first loader stays
    // mounted through the next rebuild, so a new loader cannot take over its address.
    BlobLoader* first = f.manager.findArchive("data/a.lua");
    // Now persistent.blb appears, but the first loader is kept: it is never mounted.
    f.archive("persistent.blb", {{"data/p.lua", "p"}});
    EXPECT_EQ(f.manager.rebuildIndex(), 3);  // scripts.blb (kept), scripts.blb again, sounds.blb
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(f.manager.exists("data/p.lua"));
    EXPECT_TRUE(f.manager.exists("data/a.lua"));
    EXPECT_NE(f.manager.findArchive("data/a.lua"), first);  // the second copy wins
    EXPECT_TRUE(f.manager.exists("data/sounds/x.ogg"));
}

TEST(ArchiveManager, DigestMismatchMountsTheArchiveEmpty)
{
    Fixture f;
    // The packed bytes are kept so that the hash expected in the mismatch message can be computed
    // from them.
    const ozra_test::Bytes scripts = ozra_test::packArchive({{"data/a.lua", "a"}});
    f.folder.write("data/scripts.blb", scripts);
    f.archive("menu.blb", {{"data/m.lua", "m"}});
    f.manager.setExpectedDigest("data/scripts.blb", "ffffffffffffffffffffffffffffffff");
    // Packs the same entry a second time, which relies on packArchive giving identical bytes for
    // identical input.
    f.manager.setExpectedDigest("data/menu.blb", md5Hex(ozra_test::packArchive({{"data/m.lua", "m"}})).c_str());
    testing::internal::CaptureStdout();
    // A mismatch does not lower the count: scripts.blb still gets a loader and its "Loaded" line,
    // but none of its entries can be found.
    EXPECT_EQ(f.manager.rebuildIndex(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Blob data/scripts.blb MD5 mismatch, current hash: " +
                                                          md5Hex(scripts) +
                                                          "\nLoaded BlobFile: data/scripts.blb\nLoaded BlobFile: data/menu.blb\n");
    EXPECT_FALSE(f.manager.exists("data/a.lua"));
    EXPECT_TRUE(f.manager.exists("data/m.lua"));
}

TEST(ArchiveManager, UnmountedArchivesFindNothing)
{
    Fixture f;
    f.archive("persistent.blb", {{"data/p.lua", "p"}});
    f.archive("scripts.blb", {{"data/s.lua", "s"}});
    testing::internal::CaptureStdout();
    f.manager.rebuildIndex();
    testing::internal::GetCapturedStdout();
    f.manager.unmountAllButFirst();
    // Unmounting keeps the count at 2, so the place of scripts.blb remains although its loader is
    // gone. Code that walks the loaders must expect such gaps.
    EXPECT_EQ(f.manager.loaderCount(), 2u);
    EXPECT_TRUE(f.manager.exists("data/s.lua"));  // the index still names it...
    EXPECT_EQ(f.manager.findArchive("data/s.lua"), nullptr);  // ...but its loader is gone
    EXPECT_EQ(f.manager.openFile("data/s.lua"), nullptr);
    EXPECT_EQ(readEntry(f.manager, "data/p.lua"), "p");
}

TEST(ArchiveManager, ListsDirectChildrenOncePerArchive)
{
    Fixture f;
    // data/uix.lua shares the text "data/ui" without being in that folder, and deep/c.lua lies one
    // level further down. Neither may appear in the listing of data/ui.
    f.archive("scripts.blb", {{"data/ui/a.lua", "1"}, {"data/ui/b.png", "2"}, {"data/ui/deep/c.lua", "3"}, {"data/uix.lua", "4"}});
    // The zero-length empty.lua is packed as well, yet the expected lists below do not contain it.
    f.archive("menu.blb", {{"data/ui/a.lua", "5"}, {"data/ui/empty.lua", ""}});
    testing::internal::CaptureStdout();
    f.manager.rebuildIndex();
    testing::internal::GetCapturedStdout();
    struct Case {
        const char* directory;
        const char* suffix;
        std::vector<std::string> names;
    };
    // a.lua appears twice because both archives hold it: listing does not merge duplicates as
    // opening does. Names follow mount order, scripts.blb before menu.blb. Case, backslashes and a
    // trailing separator in the directory make no difference.
    const Case cases[] = {
        {"data/ui", "", {"a.lua", "b.png", "a.lua"}},
        {"DATA\\UI\\", ".lua", {"a.lua", "a.lua"}},
        {"data/ui/deep", "", {"c.lua"}},
        {"data/none", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(f.manager.listDirectory(c.directory, c.suffix, names), int(c.names.size())) << c.directory;
        EXPECT_EQ(names, c.names) << c.directory;
    }
}

TEST(ArchiveManager, ListDirectoryGivesDiskEntriesThenArchiveFiles)
{
    ozra_test::WorkingFolder folder;
    // The free listDirectory takes no manager, so this test has to use the shared instance. It is
    // emptied before and after, since it outlives the test and its folder.
    ArchiveManager& m = ArchiveManager::instance();
    m.unmountAllForTests();
    m.setExpectedDigest("data/scripts.blb", nullptr);
    folder.write("data/scripts.blb", ozra_test::packArchive({{"data/ui/packed.lua", "x"}}));
    folder.write("data/ui/loose.lua", std::string("y"));
    testing::internal::CaptureStdout();
    m.rebuildIndex();
    testing::internal::GetCapturedStdout();
    std::vector<DirEntry> entries;
    // The result is 1 although entries holds at least loose.lua and packed.lua, so it must not be
    // taken as the number of entries.
    EXPECT_EQ(listDirectory("data/ui", entries), 1);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "packed.lua");
    EXPECT_EQ(entries.back().kind, 0);
    // Searched for rather than compared by position, so the test does not depend on what else the
    // disk part lists.
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) { return e.name == "loose.lua"; }));
    m.unmountAllForTests();
}

TEST(ArchiveManager, MountingOpensEachArchiveOnce)
{
    ozra_test::WorkingFolder folder;
    ozra_test::CountingFileSystem disk;
    ArchiveManager manager(disk);
    manager.setExpectedDigest("data/scripts.blb", nullptr);
    folder.write("data/scripts.blb", ozra_test::packArchive({{"data/a.lua", "a"}}));
    folder.write("data/assets.blb", ozra_test::packArchive({{"data/b.3dn", "b"}}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(manager.rebuildIndex(), 2);
    testing::internal::GetCapturedStdout();
    // Present archives are opened once each; missing ones are tried once.
    const std::map<std::string, int> expected = {{"data/persistent.blb", 1}, {"data/scripts.blb", 1}, {"data/menu.blb", 1},
                                                 {"data/assets.blb", 1},     {"data/sounds.blb", 1}};
    // Checked before any entry is read, so the counts cover mounting alone. Comparing the whole
    // map also catches an open of an unexpected path.
    EXPECT_EQ(disk.opens, expected);
    EXPECT_EQ(readEntry(manager, "data/a.lua"), "a");
    EXPECT_EQ(readEntry(manager, "data/b.3dn"), "b");
}

// Entries opened before an unmount or a rebuild keep their archive's bytes (in memory) or its
// open file (on disk) until they close, and so do reopened copies, as streamed sounds take.
TEST(ArchiveManager, OpenEntriesOutliveTheirArchivesUnmount)
{
    // Different lengths and seeds keep bytes from the wrong archive from comparing equal.
    const std::string scripts = patternText(3000, 1), assets = patternText(5000, 2), sound = patternText(7000, 3);
    enum class Step { UnmountAllButFirst, RebuildIndex };
    for (Step step : {Step::UnmountAllButFirst, Step::RebuildIndex}) {
        const bool rebuild = step == Step::RebuildIndex;
        Fixture f;
        f.archive("persistent.blb", {{"data/p.lua", "p"}});
        f.archive("scripts.blb", {{"data/s.lua", scripts}});
        f.archive("assets.blb", {{"data/a.3dn", assets}});
        f.archive("sounds.blb", {{"data/sounds/x.ogg", sound}});
        testing::internal::CaptureStdout();
        ASSERT_EQ(f.manager.rebuildIndex(), 4);

        std::unique_ptr<IFile> inMemory(f.manager.openFile("data/s.lua"));
        std::unique_ptr<IFile> onDisk(f.manager.openFile("data/a.3dn"));
        std::unique_ptr<IFile> streamed;
        {
            // The sound opens, is looked at, and a reopened copy is kept for the stream.
            std::unique_ptr<IFile> opened(f.manager.openFile("data/sounds/x.ogg"));
            ASSERT_TRUE(opened);
            char head[16];
            ASSERT_EQ(opened->read(head, sizeof head), sizeof head);
            // The file it was reopened from closes at the end of this block, leaving the copy as
            // the only open entry of sounds.blb.
            streamed.reset(opened->reopen());
        }
        ASSERT_TRUE(inMemory && onDisk && streamed);
        std::unique_ptr<IFile> inMemoryCopy(inMemory->reopen());
        ASSERT_TRUE(inMemoryCopy);
        // Half read before, the rest after.
        std::string firstHalf(onDisk->size() / 2, '\0');
        // Leaves the position at byte 2500 of 5000, so the later read shows that the position
        // survives the unmount as well as the bytes.
        ASSERT_EQ(onDisk->read(firstHalf.data(), uint32_t(firstHalf.size())), firstHalf.size());

        // The files are removed before the new ones are written under the same names. Writing in
        // place would change the very bytes that the open on-disk entry still has to read.
        if (rebuild) {
            // The rebuilt archives come from new files; the old on-disk one stays open unlinked.
            for (const char* name : {"scripts.blb", "assets.blb"}) std::filesystem::remove(f.folder.path() + "/data/" + name);
            f.archive("scripts.blb", {{"data/s.lua", "new"}});
            f.archive("assets.blb", {{"data/a.3dn", "new"}});
            // Four again: persistent.blb is kept as the first loader, and scripts.blb, assets.blb
            // and sounds.blb are mounted anew.
            EXPECT_EQ(f.manager.rebuildIndex(), 4);
        } else {
            f.manager.unmountAllButFirst();
        }
        testing::internal::GetCapturedStdout();

        // New opens see the manager's new state...
        EXPECT_EQ(readEntry(f.manager, "data/s.lua"), rebuild ? "new" : "<none>");
        EXPECT_EQ(readEntry(f.manager, "data/a.3dn"), rebuild ? "new" : "<none>");
        EXPECT_EQ(readEntry(f.manager, "data/p.lua"), "p");
        // ...while the entries already open read the old bytes to the end.
        std::string rest(onDisk->size(), '\0');
        // Asks for the full 5000 bytes with 2500 left, so the read comes back short and the buffer
        // is cut to what arrived.
        rest.resize(onDisk->read(rest.data(), uint32_t(rest.size())));
        EXPECT_EQ(firstHalf + rest, assets);
        EXPECT_EQ(readInPieces(*inMemory), scripts);
        // Closing the original first shows that the reopened copy keeps the archive's bytes alive
        // by itself.
        inMemory.reset();
        EXPECT_EQ(readInPieces(*inMemoryCopy), scripts);
        EXPECT_EQ(readInPieces(*onDisk), assets);
        onDisk.reset();
        EXPECT_EQ(readInPieces(*streamed), sound);
        std::unique_ptr<IFile> copyOfCopy(streamed->reopen());
        // The copy of the copy is now the last holder of the old sounds.blb, so reopening has to
        // work from a reopened file too.
        streamed.reset();
        EXPECT_EQ(readInPieces(*copyOfCopy), sound);
    }
}

// The level's unload rebuilds the index on the loader thread while the game thread opens,
// lists and reads files through it: every lookup sees a whole index and reads the right bytes.
TEST(ArchiveManager, OpensWhileAnotherThreadRebuildsReadTheRightBytes)
{
    Fixture f;
    const std::string scripts = patternText(2000, 4), assets = patternText(3000, 5);
    f.archive("persistent.blb", {{"data/p.lua", "p"}});
    f.archive("scripts.blb", {{"data/ui/s.lua", scripts}, {"data/ui/t.lua", "t"}});
    f.archive("menu.blb", {{"data/ui/m.lua", "m"}});
    f.archive("assets.blb", {{"data/a.3dn", assets}});
    DataFiles files(f.manager, globalFileSystem());
    testing::internal::CaptureStdout();
    // The first build runs before the thread starts, so even the earliest lookup has a complete
    // index to work with.
    f.manager.rebuildIndex();

    std::atomic<bool> done{false};
    // A plain int is enough: only the loader thread changes it, and this thread reads it after the
    // join.
    int rebuilds = 0;
    std::thread loader([&] {
        for (; rebuilds < 200; ++rebuilds) f.manager.rebuildIndex();
        done = true;
    });
    int rounds = 0, wrong = 0;
    // At least ten rounds run even if the loader finishes early. Failures are counted instead of
    // asserted, because leaving the test with the thread unjoined would end the process.
    while (!done || rounds < 10) {
        ++rounds;
        // An entry kept open across the rebuilds on the other thread.
        std::unique_ptr<IFile> held(f.manager.openFile("data/a.3dn"));
        if (readEntry(f.manager, "data/ui/s.lua") != scripts) ++wrong;
        if (!f.manager.exists("DATA\\UI\\T.lua") || !f.manager.findArchive("data/p.lua")) ++wrong;
        DataFile viaFiles = files.open("data/ui/m.lua");
        if (viaFiles.source != DataFileSource::Archive || readInPieces(*viaFiles.file) != "m") ++wrong;
        std::vector<std::string> names;
        // Three names are expected: s.lua and t.lua from scripts.blb and m.lua from menu.blb. A
        // listing taken from a half-built index would give fewer.
        if (f.manager.listDirectory("data/ui", ".lua", names) != 3) ++wrong;
        // Read last, so rebuilds have had the whole round in which to replace the archive behind
        // the open entry.
        if (!held || readInPieces(*held) != assets) ++wrong;
    }
    // The join comes before the capture ends, since the loader thread prints mount lines until its
    // last rebuild.
    loader.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rebuilds, 200);
    EXPECT_EQ(wrong, 0) << "in " << rounds << " rounds";
    // After 201 rebuilds there are still just four loaders, so repeated rebuilding does not pile
    // them up.
    EXPECT_EQ(f.manager.loaderCount(), 4u);
}
