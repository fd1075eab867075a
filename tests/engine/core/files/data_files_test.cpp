#include "engine/core/files/data_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/file_system.h"
#include "tests/support/archive_fixtures.h"

using namespace Ozra;

namespace {

const char* sourceName(DataFileSource s)
{
    switch (s) {
    case DataFileSource::Archive: return "archive";
    case DataFileSource::UserCopy: return "user";
    case DataFileSource::Disk: return "disk";
    case DataFileSource::Missing: break;
    }
    return "missing";
}

// The contents of a found file with where it came from, as "source:contents".
std::string described(DataFile found)
{
    if (!found) return sourceName(found.source);
    std::string text(found.file->size(), '\0');
    text.resize(found.file->read(text.data(), uint32_t(text.size())));
    return std::string(sourceName(found.source)) + ":" + text;
}

// Two in-memory archives and one on disk, loose files, and a user's copy, over a counting disk.
struct DataFilesTest : testing::Test {
    ozra_test::WorkingFolder folder;
    ozra_test::CountingFileSystem disk;
    ArchiveManager archives{disk};
    DataFiles files{archives, disk};

    DataFilesTest()
    {
        for (const char* name : {"data/scripts.blb", "data/menu.blb"}) archives.setExpectedDigest(name, nullptr);
        folder.write("data/scripts.blb", ozra_test::packArchive({{"data/shared.lua", "scripts"}, {"data/early.lua", "s"}}));
        folder.write("data/menu.blb", ozra_test::packArchive({{"data/shared.lua", "menu"}}));
        folder.write("data/assets.blb", ozra_test::packArchive({{"data/shared.lua", "assets"}, {"data/ui/packed.png", "p"}}));
        folder.write("data/shared.lua", std::string("loose"));
        folder.write("data/early.lua", std::string("loose"));
        folder.write("data/loose.lua", std::string("loose"));
        folder.write("user/copy.lua", std::string("user"));
        testing::internal::CaptureStdout();
        archives.rebuildIndex();
        testing::internal::GetCapturedStdout();
        disk.opens.clear();
    }
};

}  // namespace

TEST_F(DataFilesTest, ArchivesInMountOrderThenUserCopyThenDisk)
{
    struct Case {
        const char* path;
        const char* userCopy;
        const char* expected;
        std::map<std::string, int> diskOpens;
    };
    const Case cases[] = {
        {"data/shared.lua", "", "archive:assets", {}},           // the archive mounted last wins
        {"DATA\\Early.LUA", "user/copy.lua", "archive:s", {}},  // any archive hides the loose and user's copies
        {"data/loose.lua", "user/copy.lua", "user:user", {{"user/copy.lua", 1}}},
        {"Data/Loose.lua", "user/none.lua", "disk:loose", {{"user/none.lua", 1}, {"Data/Loose.lua", 1}}},
        {"data/none.lua", "", "missing", {{"data/none.lua", 1}}},
    };
    for (const Case& c : cases) {
        disk.opens.clear();
        DataFileOptions options;
        options.diskFlags = kFileSeekable | kFileRead | kFileUncached;
        options.userCopy = c.userCopy;
        EXPECT_EQ(described(files.open(c.path, options)), c.expected) << c.path;
        EXPECT_EQ(disk.opens, c.diskOpens) << c.path;
        if (!c.diskOpens.empty()) {
            EXPECT_EQ(disk.lastFlags, options.diskFlags) << c.path;
        }
    }
}

TEST_F(DataFilesTest, NormalisedPathIsLookedUpAsGiven)
{
    // The archive entry keeps the caller's name; an already normalised path is not normalised again.
    DataFile found = files.open("DATA\\Shared.lua");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.file->name(), "DATA\\Shared.lua");
    EXPECT_EQ(described(files.openNormalised("data/shared.lua")), "archive:assets");
    EXPECT_EQ(described(files.openNormalised("DATA/Shared.lua")), "disk:loose");
    EXPECT_EQ(disk.opens, (std::map<std::string, int>{{"DATA/Shared.lua", 1}}));
}

TEST_F(DataFilesTest, ExistsAndListCoverArchivesAndDisk)
{
    EXPECT_TRUE(files.exists("Data/UI/Packed.png"));
    EXPECT_TRUE(files.exists("data/loose.lua"));
    EXPECT_FALSE(files.exists("data/none.lua"));
    EXPECT_EQ(disk.opens, (std::map<std::string, int>{{"data/loose.lua", 1}, {"data/none.lua", 1}}));

    folder.write("data/ui/loose.png", std::string("l"));
    std::vector<DirEntry> entries;
    EXPECT_EQ(files.list("data/ui", entries), 1);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().name, "packed.png");
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) { return e.name == "loose.png"; }));
}

// A file's size is the size of what open finds: an archive's entry before the loose file, then
// the disk, in any spelling; a folder or a missing file has none. The system's file system is
// asked for the size; another disk (here the counting one) has its file opened for it.
TEST_F(DataFilesTest, FileSizeIsTheSizeOfWhatOpenFinds)
{
    folder.write("data/Sizes/Seven.bin", std::string("1234567"));
    folder.write("data/Sizes/sub/x", std::string("x"));
    DataFiles system{archives, globalFileSystem()};
    const struct Case {
        const char* path;
        bool found;
        uint64_t size;
    } cases[] = {
        {"data/shared.lua", true, 6},        // "assets", the archive mounted last
        {"data/loose.lua", true, 5},         // "loose" on disk
        {"DATA/sizes/SEVEN.BIN", true, 7},   // another spelling
        {"data/Sizes/sub", false, 0},        // a folder
        {"data/none.lua", false, 0},
        {"data/loose.lua/x", false, 0},      // under a file
    };
    for (const DataFiles* over : {&system, &files})
        for (const Case& c : cases) {
            uint64_t size = 99;
            EXPECT_EQ(over->fileSize(c.path, &size), c.found) << c.path;
            EXPECT_EQ(size, c.found ? c.size : 99u) << c.path;
        }
    EXPECT_EQ(disk.opens["data/loose.lua"], 1);
}
