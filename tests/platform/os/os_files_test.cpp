/*
 * Checks the file layer that lets paths with backslashes or the wrong case reach files on a
 * case-sensitive disk. Resolving looks names up in folder listings and keeps both answers and
 * listings, and opening, info and listing calls must agree with it. That kept state outlives a
 * single call, so several tests change a folder behind its back or set its write time an hour back
 * to make it count as old. Each test works in a temporary folder of its own, and the rest covers
 * open modes, times, renames, folders and the data home.
 */
#include "platform/os/os_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

using namespace plat::os;
using ozra_test::Bytes;
using ozra_test::readBytes;
using ozra_test::TempFolder;
using ozra_test::writeBytes;

namespace {

// Makes a single read of at most 64 bytes, enough for the few bytes these tests write. It returns
// readFile's own result and leaves out untouched when that is zero or negative.
int64_t readAll(FileHandle f, std::string& out)
{
    char buffer[64];
    int64_t n = readFile(f, buffer, sizeof buffer);
    if (n > 0) out.assign(buffer, static_cast<size_t>(n));
    return n;
}

}  // namespace

TEST(OsFiles, PathsResolveIgnoringCaseAndBackslashes)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("Data/Levels"));
    writeBytes(temp.file("Data/Levels/Map.TXT"), {'o', 'k'});

    // Wrong case, backslashes and a mix of both, in folder names as well as in the file name. All
    // three have to lead to the one real file.
    for (const char* spelling : {"/data/levels/map.txt", "\\DATA\\LEVELS\\MAP.txt", "/Data/levels\\Map.TXT"}) {
        std::string path = temp.path() + spelling;
        EXPECT_EQ(resolvePath(path.c_str()), temp.file("Data/Levels/Map.TXT")) << spelling;
        FileHandle f = openFile(path.c_str(), false, OpenDisposition::OpenExisting);
        ASSERT_NE(f, kInvalidFile) << spelling;
        std::string text;
        EXPECT_EQ(readAll(f, text), 2);
        EXPECT_EQ(text, "ok");
        closeFile(f);
    }
    // A new file under resolved folders keeps its own spelling.
    EXPECT_EQ(resolvePath((temp.path() + "/data/LEVELS/New.txt").c_str()), temp.file("Data/Levels/New.txt"));
}

// A read opens the file as written when it is there, even beside another spelling of it; a name
// that is there under no spelling fails as not found (the data-file layer tells "missing" by it).
TEST(OsFiles, ReadOpensTheWrittenSpellingFirstAndFailsMissingAsNotFound)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("Data"));
    writeBytes(temp.file("Data/a.txt"), {'l'});
    // Two names that differ only in case must exist side by side here, so the test needs a
    // case-sensitive file system. Their different contents tell which one was opened.
    writeBytes(temp.file("Data/A.txt"), {'U'});
    struct Case {
        const char* spelling;
        const char* text;
    };
    for (const Case c : {Case{"/Data/a.txt", "l"}, Case{"/Data/A.txt", "U"}, Case{"\\Data\\a.txt", "l"}}) {
        const std::string path = temp.path() + c.spelling;
        FileHandle f = openFile(path.c_str(), false, OpenDisposition::OpenExisting);
        ASSERT_NE(f, kInvalidFile) << c.spelling;
        std::string text;
        EXPECT_EQ(readAll(f, text), 1);
        EXPECT_EQ(text, c.text) << c.spelling;
        closeFile(f);
    }
    // In turn: a name that is nowhere, the same with other case, a missing folder, and a path that
    // goes on through a plain file. The last is why ENOTDIR is accepted beside ENOENT.
    for (const char* missing : {"/Data/b.txt", "/data/B.TXT", "/Nothing/a.txt", "/Data/a.txt/x"}) {
        const std::string path = temp.path() + missing;
        // Cleared first, so an error left by an earlier call cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(openFile(path.c_str(), false, OpenDisposition::OpenExisting), kInvalidFile) << missing;
        EXPECT_TRUE(errno == ENOENT || errno == ENOTDIR) << missing << " " << errno;
    }
}

// Inside a folder found under another spelling, a name is looked up as written first, then
// ignoring case, from the folder's listing kept (an old folder) or made afresh (a new one); the
// second lookup of each goes through the answers kept from the first.
TEST(OsFiles, NamesInAFolderOfAnotherSpellingPreferTheWrittenOne)
{
    for (const bool oldFolder : {true, false}) {
        TempFolder temp;
        std::filesystem::create_directories(temp.file("Data"));
        writeBytes(temp.file("Data/a.txt"), {'l'});
        writeBytes(temp.file("Data/A.txt"), {'U'});
        writeBytes(temp.file("Data/b.txt"), {'b'});
        // This has to come after the files are written, because each new entry sets the folder's
        // write time to now.
        if (oldFolder)
            std::filesystem::last_write_time(temp.file("Data"),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        // resolved is relative to the temporary folder and is expected for missing files too,
        // where the folder part is corrected and the rest stays as asked.
        struct Case {
            const char* spelling;
            const char* text;  // null: missing
            const char* resolved;
        };
        // Data is always reached as data or DATA. Inside it a.txt and A.txt each have an exact
        // match, while B.TXT has none and falls back to b.txt. The last path goes on through a
        // plain file.
        const Case cases[] = {
            {"/data/a.txt", "l", "Data/a.txt"}, {"/DATA/A.txt", "U", "Data/A.txt"}, {"/data/B.TXT", "b", "Data/b.txt"},
            {"/data/c.txt", nullptr, "Data/c.txt"}, {"/data/b.txt/x", nullptr, "Data/b.txt/x"},
        };
        for (int round = 0; round < 2; ++round)
            for (const Case& c : cases) {
                const std::string path = temp.path() + c.spelling;
                // Resolving comes before opening, so the open meets an answer that is already
                // kept, and it must still give the same file or the same error.
                EXPECT_EQ(resolvePath(path.c_str()), temp.file(c.resolved)) << c.spelling << " old " << oldFolder;
                errno = 0;
                FileHandle f = openFile(path.c_str(), false, OpenDisposition::OpenExisting);
                if (!c.text) {
                    EXPECT_EQ(f, kInvalidFile) << c.spelling;
                    EXPECT_TRUE(errno == ENOENT || errno == ENOTDIR) << c.spelling << " " << errno;
                    continue;
                }
                ASSERT_NE(f, kInvalidFile) << c.spelling << " old " << oldFolder;
                std::string text;
                EXPECT_EQ(readAll(f, text), 1);
                EXPECT_EQ(text, c.text) << c.spelling << " old " << oldFolder;
                closeFile(f);
            }
        // Drops what was kept for this folder, so the pass with the new folder starts from
        // nothing.
        clearPathCache();
    }
}

TEST(OsFiles, CachedResolutionFollowsRenamedFolders)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("Maps"));
    writeBytes(temp.file("Maps/a.txt"), {'1'});
    // This spelling matches neither Maps nor MAPS, so it has to be found by ignoring case both
    // before and after the rename.
    std::string lower = temp.path() + "/maps/a.txt";
    EXPECT_EQ(resolvePath(lower.c_str()), temp.file("Maps/a.txt"));
    // The cached answer is stale after the rename: it must be found again, not reused.
    std::filesystem::rename(temp.file("Maps"), temp.file("MAPS"));
    EXPECT_EQ(resolvePath(lower.c_str()), temp.file("MAPS/a.txt"));
    // Without a PathInfo to fill in, the call only tells whether the path exists.
    EXPECT_TRUE(pathInfo(lower.c_str(), nullptr));
}

TEST(OsFiles, KeptFolderListingIsDroppedWhenTheFolderChanges)
{
    // An old folder's listing is kept; a file added later changes the folder and is found.
    TempFolder temp;
    writeBytes(temp.file("a.txt"), {});
    // Set after a.txt is written, since that write would make the folder new again.
    std::filesystem::last_write_time(temp.path(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    std::string wrongA = temp.path() + "/A.TXT", wrongB = temp.path() + "/B.TXT";
    EXPECT_EQ(resolvePath(wrongA.c_str()), temp.file("a.txt"));
    // Nothing matches yet, so the path comes back as asked. This also makes the listing without
    // b.txt the one that is kept.
    EXPECT_EQ(resolvePath(wrongB.c_str()), wrongB);
    // Adding the file moves the folder's write time from an hour ago to now, which shows that the
    // kept listing is out of date.
    writeBytes(temp.file("b.txt"), {});
    EXPECT_EQ(resolvePath(wrongB.c_str()), temp.file("b.txt"));
    std::filesystem::remove(temp.file("a.txt"));
    // With the cache cleared, nothing kept can answer for the removed file, and its path comes
    // back unchanged.
    clearPathCache();
    EXPECT_EQ(resolvePath(wrongA.c_str()), wrongA);
}

TEST(OsFiles, FolderIsRefusedAsAFile)
{
    TempFolder temp;
    EXPECT_EQ(openFile(temp.path().c_str(), false, OpenDisposition::OpenExisting), kInvalidFile);
    // OpenAlways may create a file, but a folder already holding the name must make it fail.
    EXPECT_EQ(openFile(temp.path().c_str(), true, OpenDisposition::OpenAlways), kInvalidFile);
    // The folder is empty, so a delete that also handled folders would succeed here and take it
    // away.
    EXPECT_FALSE(deleteFile(temp.path().c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(temp.path()));
}

TEST(OsFiles, DispositionsKeepOrTruncate)
{
    TempFolder temp;
    std::string path = temp.file("f.bin");
    // OpenExisting does not create the file, which is why it can be written afresh on the next
    // line.
    EXPECT_EQ(openFile(path.c_str(), false, OpenDisposition::OpenExisting), kInvalidFile);
    writeBytes(path, {'a', 'b', 'c'});

    // OpenAlways keeps what is there: the size is still 3, and one byte written at offset 1 turns
    // abc into aXc.
    FileHandle f = openFile(path.c_str(), true, OpenDisposition::OpenAlways);
    ASSERT_NE(f, kInvalidFile);
    uint64_t size = 0;
    EXPECT_TRUE(fileSize(f, &size));
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(seekFile(f, 1));
    EXPECT_EQ(writeFile(f, "X", 1), 1);
    closeFile(f);
    EXPECT_EQ(readBytes(path), (Bytes{'a', 'X', 'c'}));

    // CreateAlways on the same file empties it, so the size goes from 3 to 0 before anything is
    // written.
    f = openFile(path.c_str(), true, OpenDisposition::CreateAlways);
    ASSERT_NE(f, kInvalidFile);
    EXPECT_TRUE(fileSize(f, &size));
    EXPECT_EQ(size, 0u);
    closeFile(f);
}

TEST(OsFiles, WriteTimeCountsSecondsSince1601InSixtyFourBits)
{
    TempFolder temp;
    std::string path = temp.file("t");
    writeBytes(path, {'x'});
    FileHandle f = openFile(path.c_str(), false, OpenDisposition::OpenExisting);
    ASSERT_NE(f, kInvalidFile);
    int64_t t = fileWriteTime(f);
    closeFile(f);
    // 1601 to 1970 is 369 years with 89 leap days, 134774 days of 86400 seconds, which makes the
    // 11644473600 added to the Unix time.
    int64_t expected = static_cast<int64_t>(std::time(nullptr)) + 11644473600LL;
    // The value is beyond a signed 32-bit integer, so storing it in one anywhere on the way would
    // break this.
    EXPECT_GT(t, int64_t{INT32_MAX});
    // Allows a minute between the write and the reading of the clock.
    EXPECT_LE(std::llabs(t - expected), 60);
    PathInfo info;
    ASSERT_TRUE(pathInfo(path.c_str(), &info));
    EXPECT_EQ(info.writeTime, t);
    EXPECT_FALSE(info.isFolder);
    EXPECT_EQ(info.size, 1u);
}

TEST(OsFiles, ListingKeepsDotEntriesAndFailsOnMissingFolder)
{
    TempFolder temp;
    writeBytes(temp.file("a.txt"), {});
    std::filesystem::create_directory(temp.file("Sub"));
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(listFolder(temp.path().c_str(), entries));
    // Name and kind must both match, so a folder reported as a file is not found.
    auto has = [&](const char* name, bool folder) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const FolderEntry& e) { return e.name == name && e.isFolder == folder; });
    };
    // The dot entries are counted: ".", "..", a.txt and Sub. Nothing else may appear.
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_TRUE(has(".", true));
    EXPECT_TRUE(has("..", true));
    EXPECT_TRUE(has("a.txt", false));
    EXPECT_TRUE(has("Sub", true));

    std::vector<FolderEntry> none;
    EXPECT_FALSE(listFolder(temp.file("missing").c_str(), none));
    EXPECT_TRUE(none.empty());
}

// A folder listed before and unchanged since is answered from that listing, in any spelling of
// its path; an entry added or removed changes the folder, which is then listed afresh.
TEST(OsFiles, ListingOfAnUnchangedFolderIsKeptUntilTheFolderChanges)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("Data/Sub"));
    writeBytes(temp.file("Data/a.txt"), {'a'});
    writeBytes(temp.file("file"), {'f'});
    // Makes Data look an hour old. Any change to its entries sets the time to now again, so this
    // must be called after the change.
    auto age = [&] {
        std::filesystem::last_write_time(temp.file("Data"),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    };
    // Turns a listing into one text for comparison: names sorted, since a folder gives them in no
    // fixed order, and folders marked with a slash. A failed listing gives "failed", with a suffix
    // if it left entries behind, so the exact match below also proves the list is empty.
    auto names = [](const char* path) {
        std::vector<FolderEntry> entries;
        if (!listFolder(path, entries)) return std::string("failed") + (entries.empty() ? "" : " with entries");
        std::vector<std::string> found;
        for (const FolderEntry& e : entries) found.push_back(e.name + (e.isFolder ? "/" : ""));
        std::sort(found.begin(), found.end());
        std::string out;
        for (const std::string& n : found) out += n + " ";
        return out;
    };
    const std::string written = temp.file("Data"), other = temp.path() + "/DATA";
    age();
    // The first round can fill the kept listing and the second is answered with it in place; both
    // spellings must agree each time.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(names(written.c_str()), "../ ./ Sub/ a.txt ") << round;
        EXPECT_EQ(names(other.c_str()), "../ ./ Sub/ a.txt ") << round;
    }
    writeBytes(temp.file("Data/b.txt"), {'b'});
    EXPECT_EQ(names(other.c_str()), "../ ./ Sub/ a.txt b.txt ");
    // The folder looks old again, but with a time other than the one of the first listing, so
    // b.txt must not be lost to that listing.
    age();
    EXPECT_EQ(names(written.c_str()), "../ ./ Sub/ a.txt b.txt ");
    std::filesystem::remove(temp.file("Data/a.txt"));
    // Without this the new write time alone would give the removal away; here the folder is old
    // again and a.txt must still be gone.
    age();
    EXPECT_EQ(names(other.c_str()), "../ ./ Sub/ b.txt ");
    // A folder that does not exist, a plain file reached by another spelling, and a path that goes
    // on through that file.
    for (const std::string& missing : {temp.path() + "/data/none", temp.path() + "/FILE", temp.path() + "/file/x"})
        EXPECT_EQ(names(missing.c_str()), "failed") << missing;
}

// An open's own check of the file gives its size and write time, as pathInfo does.
TEST(OsFiles, OpenGivesTheSizeAndTimeItsCheckFound)
{
    TempFolder temp;
    std::filesystem::create_directories(temp.file("Data"));
    writeBytes(temp.file("Data/five"), {'1', '2', '3', '4', '5'});
    // OpenAlways must not truncate, even for writing, so both rounds expect five bytes and an
    // unchanged write time.
    for (bool write : {false, true}) {
        const std::string path = temp.path() + "/data/FIVE";
        PathInfo info, opened;
        // Set to the wrong value beforehand, so the false expected later can only come from the
        // open itself.
        opened.isFolder = true;
        ASSERT_TRUE(pathInfo(path.c_str(), &info));
        FileHandle f = openFile(path.c_str(), write, OpenDisposition::OpenAlways, &opened);
        ASSERT_NE(f, kInvalidFile) << write;
        closeFile(f);
        EXPECT_EQ(opened.size, 5u) << write;
        EXPECT_EQ(opened.writeTime, info.writeTime) << write;
        EXPECT_FALSE(opened.isFolder) << write;
    }
    PathInfo untouched;
    // A marker value: an open that fails, here because the path is a folder, must not write to the
    // caller's PathInfo.
    untouched.size = 9;
    EXPECT_EQ(openFile(temp.file("Data").c_str(), false, OpenDisposition::OpenExisting, &untouched), kInvalidFile);
    EXPECT_EQ(untouched.size, 9u);
}

TEST(OsFiles, RenameReplacesTargetOnlyWhenItSucceeds)
{
    TempFolder temp;
    writeBytes(temp.file("new"), {'n'});
    writeBytes(temp.file("old"), {'o'});
    // The target already exists, and the rename replaces it in one call without a delete first.
    EXPECT_TRUE(renameFile(temp.file("new").c_str(), temp.file("old").c_str()));
    EXPECT_EQ(readBytes(temp.file("old")), Bytes{'n'});
    EXPECT_FALSE(std::filesystem::exists(temp.file("new")));
    // A rename that fails leaves the target as it was.
    EXPECT_FALSE(renameFile(temp.file("missing").c_str(), temp.file("old").c_str()));
    EXPECT_EQ(readBytes(temp.file("old")), Bytes{'n'});
}

TEST(OsFiles, FoldersAreMadeWithTheirParents)
{
    TempFolder temp;
    std::string deep = temp.file("a/b/c");
    // makeFolder makes just the last folder of a path, so it fails while a/b is missing;
    // makeFolders creates the parents too.
    EXPECT_FALSE(makeFolder(deep.c_str()));
    EXPECT_TRUE(makeFolders(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(makeFolder(deep.c_str()));  // already there
    writeBytes(temp.file("plain"), {});
    // An existing folder counts as success, but a plain file under that name does not, as no
    // folder could be used there.
    EXPECT_FALSE(makeFolder(temp.file("plain").c_str()));
    EXPECT_TRUE(deleteFile(temp.file("plain").c_str()));
    // The file went with the first delete, and deleting a missing file is reported as a failure.
    EXPECT_FALSE(deleteFile(temp.file("plain").c_str()));
}

TEST(OsFiles, DataHomeFollowsTheEnvironment)
{
    // A null means the variable is unset. An absolute XDG_DATA_HOME wins; otherwise .local/share
    // is added to HOME, without doubling a slash that HOME ends in. With HOME unset or empty as
    // well, the answer is an empty string and not a relative path.
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/data/player/share", "/home/player", "/data/player/share"},
        {"", "/home/player", "/home/player/.local/share"},  // set but empty counts as unset
        {"share", "/home/player", "/home/player/.local/share"},  // a relative one too
        {"./share", nullptr, ""},
        {nullptr, "/home/player/", "/home/player/.local/share"},
        {nullptr, "", ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Both variables are set in every round, so the result does not depend on the environment
        // the tests are run in.
        test_support::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        test_support::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(dataHomeFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}
