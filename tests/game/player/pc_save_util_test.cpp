#include "game/player/save_util.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "tests/support/file_fixtures.h"

namespace {

namespace fs = std::filesystem;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A save utility on a folder (with a missing parent) in a fresh temporary folder.
struct SaveFolder : testing::Test {
    ozra_test::TempFolder temp;
    std::string folder = temp.file("share/game");
    PCSaveUtil util{folder};
    std::string save = folder + "/0";

    ~SaveFolder() override { PCSaveUtil::failStepForTests = nullptr; }

    // Writes text and returns what the write printed.
    std::string writeSaying(const std::string& text, int expected)
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(util.write(text.data(), text.size(), true), expected);
        return testing::internal::GetCapturedStdout();
    }
    // Reads the save, expecting status, and returns the bytes.
    std::vector<uint8_t> readExpecting(int expected)
    {
        std::vector<uint8_t> bytes = {'x'};
        EXPECT_EQ(util.read(bytes, false), expected);
        return bytes;
    }
};

// A save whose bytes read well but whose text is then found damaged and kept aside was not
// loaded: the run's end does not say so.
TEST_F(SaveFolder, SaveKeptAsideAfterAGoodReadIsNotLoaded)
{
    fs::create_directories(folder);
    writeText(save, "RANK = (\n");
    readExpecting(0);
    EXPECT_EQ(util.outcome(), "loaded");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(util.keepDamagedAside("save:1: unexpected symbol"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("profile: " + save + ": damaged: save:1: unexpected symbol; kept as " + save + ".damaged-", 0),
              0u)
        << said;
    EXPECT_EQ(util.outcome(), "not saved: not loaded");
}

TEST_F(SaveFolder, WriteMakesThePrivateFolderAndReadsBackWithAZeroByte)
{
    EXPECT_EQ(writeSaying("RANK = 3\n", 0), "");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(temp.file("share")).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(save).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(save + ".tmp"));
    EXPECT_EQ(readText(save), "RANK = 3\n");

    const std::vector<uint8_t> bytes = readExpecting(0);
    EXPECT_EQ(asText(bytes), std::string("RANK = 3\n") + '\0');
    EXPECT_EQ(util.lastReadFailure(), ISaveUtil::ReadFailure::None);
    EXPECT_EQ(util.path(), save);
    EXPECT_EQ(util.backupPath(), save + ".bak");
}

// Each result is there once, at the next poll, and idle after.
TEST_F(SaveFolder, StatusIsReportedOnceThenIdle)
{
    EXPECT_EQ(util.status(0), 4);
    EXPECT_EQ(util.status(1), 4);
    writeSaying("A = 1", 0);
    EXPECT_EQ(util.status(1), 4);
    EXPECT_EQ(util.status(0), 0);
    EXPECT_EQ(util.status(0), 4);
    readExpecting(0);
    EXPECT_EQ(util.status(7), 0);
    EXPECT_EQ(util.status(1), 4);
    fs::remove(save);
    readExpecting(2);
    EXPECT_EQ(util.status(1), 2);
    EXPECT_EQ(util.status(1), 4);
    EXPECT_EQ(util.status(0), 4);
}

// The backup is the save as it last read well (or as this utility wrote it); a save it never
// read, or one that was damaged, is never taken for a good one.
TEST_F(SaveFolder, BackupKeepsOnlyASaveThatLastReadWell)
{
    fs::create_directories(folder);
    writeText(save, "THEIRS = 1");
    writeSaying("first", 0);
    EXPECT_FALSE(fs::exists(save + ".bak"));  // never read: replaced without a backup
    EXPECT_EQ(readText(save), "first");

    readExpecting(0);
    writeSaying("second", 0);
    EXPECT_EQ(readText(save + ".bak"), "first");
    writeSaying("third", 0);
    EXPECT_EQ(readText(save + ".bak"), "second");
    EXPECT_FALSE(fs::exists(save + ".bak.tmp"));

    // A damaged save kept aside leaves the backup as it was.
    writeText(save, "");
    readExpecting(2);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(util.keepDamagedAside("empty"));
    testing::internal::GetCapturedStderr();
    writeSaying("fourth", 0);
    EXPECT_EQ(readText(save + ".bak"), "second");
    EXPECT_EQ(readText(save), "fourth");

    // Missing, the read leaves nothing to back up.
    fs::remove(save);
    readExpecting(2);
    writeSaying("fifth", 0);
    EXPECT_EQ(readText(save + ".bak"), "second");
}

TEST_F(SaveFolder, ReadTellsMissingFromDamagedAndRefusesWhatItCannotTake)
{
    const size_t limit = PCSaveUtil::kMaxSaveBytes;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        int status;
        ISaveUtil::ReadFailure failure;
        std::string reason;
        size_t bytes;  // read, with the zero byte
    } cases[] = {
        {"nothing there", [](const std::string&) {}, 2, ISaveUtil::ReadFailure::Missing, "", 0},
        {"a file where the folder goes",
         [&](const std::string&) {
             fs::remove_all(folder);
             writeText(folder, "x");
         },
         2, ISaveUtil::ReadFailure::Missing, "", 0},
        {"empty", [](const std::string& p) { writeText(p, ""); }, 2, ISaveUtil::ReadFailure::Damaged, "empty", 0},
        {"a folder", [](const std::string& p) { fs::create_directories(p); }, 2, ISaveUtil::ReadFailure::Damaged,
         "unreadable: Is a directory", 0},
        {"exactly the limit", [&](const std::string& p) { writeText(p, std::string(limit, 'a')); }, 0,
         ISaveUtil::ReadFailure::None, "", limit + 1},
        {"one byte past the limit", [&](const std::string& p) { writeText(p, std::string(limit + 1, 'a')); }, 2,
         ISaveUtil::ReadFailure::Damaged, "larger than 1 MiB", 0},
        // Sparse: refused on its size, never read into memory.
        {"50 MB",
         [](const std::string& p) {
             writeText(p, "A = 1");
             fs::resize_file(p, 50u << 20);
         },
         2,
         ISaveUtil::ReadFailure::Damaged, "larger than 1 MiB", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make(save);
        const std::vector<uint8_t> bytes = readExpecting(c.status);
        EXPECT_EQ(util.lastReadFailure(), c.failure);
        EXPECT_EQ(util.lastReadReason(), c.reason);
        EXPECT_EQ(bytes.size(), c.bytes);
        if (!bytes.empty()) {
            EXPECT_EQ(bytes.back(), 0);
        }
        EXPECT_EQ(util.status(1), c.status);
        if (c.failure != ISaveUtil::ReadFailure::Damaged) continue;
        // Whatever was refused stays: a damaged save is only ever moved aside.
        EXPECT_TRUE(fs::exists(save));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(util.keepDamagedAside(c.reason));
        testing::internal::GetCapturedStderr();
    }
}

// Every step that fails leaves "0" (and its backup) as it was, takes "0.tmp" away and says the
// path and the step; once the folder's entry is renamed, only the sync of the folder is left.
TEST_F(SaveFolder, WriteFailingAtEachStepLeavesTheSaveAsItWas)
{
    struct Case {
        const char* step;
        const char* path;  // under the folder, "" for the folder itself
        bool replaced;
        bool backedUp;
    } cases[] = {
        {"make folder", "", false, false}, {"create", "/0.tmp", false, false}, {"write", "/0.tmp", false, false},
        {"sync", "/0.tmp", false, false},  {"close", "/0.tmp", false, false},  {"backup", "/0.bak", false, false},
        {"rename", "/0.tmp", false, true}, {"sync folder", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        PCSaveUtil::failStepForTests = nullptr;
        writeSaying("older", 0);
        readExpecting(0);
        writeSaying("old", 0);
        ASSERT_EQ(readText(save + ".bak"), "older");
        util.status(0);

        std::vector<std::string> asked;
        PCSaveUtil::failStepForTests = [&](const char* step) {
            asked.push_back(step);
            return std::strcmp(step, c.step) == 0 ? EIO : 0;
        };
        EXPECT_EQ(writeSaying("new", 2),
                  "profile: " + folder + c.path + ": not saved: " + c.step + " failed: Input/output error\n");
        EXPECT_EQ(asked.back(), c.step);  // nothing runs after the failed step
        EXPECT_EQ(util.status(0), 2);
        EXPECT_EQ(util.status(0), 4);
        EXPECT_EQ(readText(save), c.replaced ? "new" : "old");
        EXPECT_EQ(readText(save + ".bak"), c.backedUp ? "old" : "older");
        EXPECT_FALSE(fs::exists(save + ".tmp"));
        EXPECT_FALSE(fs::exists(save + ".bak.tmp"));

        PCSaveUtil::failStepForTests = nullptr;
        writeSaying("again", 0);
        EXPECT_EQ(readText(save), "again");
    }
}

// A real failure: a folder stands where "0.tmp" goes.
TEST_F(SaveFolder, FolderWhereTheTemporaryGoesFailsTheCreateStep)
{
    writeSaying("kept", 0);
    fs::create_directories(save + ".tmp/inside");
    EXPECT_EQ(writeSaying("lost", 2), "profile: " + save + ".tmp: not saved: create failed: Is a directory\n");
    EXPECT_EQ(readText(save), "kept");
    EXPECT_TRUE(fs::is_directory(save + ".tmp/inside"));  // not ours to remove
    EXPECT_EQ(util.status(0), 2);
}

// What the run did with the save, as the program's last line says it: the last write decides,
// else a read that went well; a damaged save that could not be moved blocks every write.
TEST_F(SaveFolder, OutcomeSaysTheLastWriteElseTheRead)
{
    EXPECT_EQ(util.outcome(), "not saved: not loaded");
    readExpecting(2);
    EXPECT_EQ(util.outcome(), "not saved: not loaded");
    writeSaying("first", 0);
    EXPECT_EQ(util.outcome(), "saved");

    PCSaveUtil again(folder);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(again.read(bytes, false), 0);
    EXPECT_EQ(again.outcome(), "loaded");
    fs::create_directories(save + ".tmp");
    testing::internal::CaptureStdout();
    again.write("lost", 4, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(again.outcome(), "not saved: create failed: Is a directory");
    fs::remove(save + ".tmp");
    again.write("kept", 4, true);
    EXPECT_EQ(again.outcome(), "saved");

    writeText(save, "");
    PCSaveUtil damaged(folder);
    EXPECT_EQ(damaged.read(bytes, false), 2);
    PCSaveUtil::failStepForTests = [](const char* step) { return std::strcmp(step, "keep aside") == 0 ? EACCES : 0; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(damaged.keepDamagedAside("empty"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(damaged.outcome(), "not saved: a damaged save is in its place");
}

// The UTC stamp of a moment, as the damaged names carry it.
std::string stampAt(std::time_t t)
{
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A damaged save is never written over: writes fail until it is kept aside under a name of its
// own, with a number added when that name is taken.
TEST_F(SaveFolder, DamagedSaveIsKeptAsideUnderAFreeNameBeforeAnyWrite)
{
    fs::create_directories(folder);
    writeText(save, "");
    readExpecting(2);
    EXPECT_EQ(util.lastReadFailure(), ISaveUtil::ReadFailure::Damaged);
    EXPECT_EQ(writeSaying("defaults", 2), "profile: " + save + ": not saved: a damaged save is in its place\n");
    EXPECT_EQ(fs::file_size(save), 0u);

    // The names of this second and the next are taken twice over.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now + 1}) {
        writeText(save + ".damaged-" + stampAt(t), "earlier");
        writeText(save + ".damaged-" + stampAt(t) + "-2", "earlier");
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(util.keepDamagedAside("empty"));
    const std::string line = testing::internal::GetCapturedStderr();
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(line, kept, std::regex("profile: (.*): damaged: empty; kept as (.*)\n"))) << line;
    EXPECT_EQ(kept[1], save);
    EXPECT_TRUE(kept[2] == save + ".damaged-" + stampAt(now) + "-3" || kept[2] == save + ".damaged-" + stampAt(now + 1) + "-3")
        << kept[2];
    EXPECT_EQ(fs::file_size(std::string(kept[2])), 0u);
    EXPECT_FALSE(fs::exists(save));

    EXPECT_EQ(writeSaying("defaults", 0), "");
    EXPECT_EQ(readText(save), "defaults");
}

// When it cannot be moved it says so, stays where it is and is still not written over, until a
// later move succeeds.
TEST_F(SaveFolder, DamagedSaveThatCannotBeMovedBlocksEveryWrite)
{
    fs::create_directories(folder);
    writeText(save, std::string(PCSaveUtil::kMaxSaveBytes + 10, ' '));
    readExpecting(2);
    PCSaveUtil::failStepForTests = [](const char* step) { return std::strcmp(step, "keep aside") == 0 ? EACCES : 0; };
    testing::internal::CaptureStderr();
    EXPECT_FALSE(util.keepDamagedAside("larger than 1 MiB"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "profile: " + save + ": damaged: larger than 1 MiB; not kept aside: Permission denied; it is not overwritten\n");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(writeSaying("defaults", 2), "profile: " + save + ": not saved: a damaged save is in its place\n");
    EXPECT_EQ(fs::file_size(save), PCSaveUtil::kMaxSaveBytes + 10);

    PCSaveUtil::failStepForTests = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(util.keepDamagedAside("larger than 1 MiB"));
    testing::internal::GetCapturedStderr();
    writeSaying("defaults", 0);
    EXPECT_EQ(readText(save), "defaults");
}

TEST_F(SaveFolder, BackupReadsUnderTheSameLimitsWithoutAStatus)
{
    std::vector<uint8_t> bytes;
    EXPECT_EQ(util.readBackup(bytes), 2);
    fs::create_directories(folder);
    struct Case {
        std::string text;
        int result;
    } cases[] = {{"", 2}, {"RANK = 4", 0}, {std::string(PCSaveUtil::kMaxSaveBytes + 1, 'a'), 2}};
    for (const Case& c : cases) {
        writeText(save + ".bak", c.text);
        EXPECT_EQ(util.readBackup(bytes), c.result) << c.text.size();
        EXPECT_EQ(asText(bytes), c.result == 0 ? c.text + '\0' : "");
    }
    EXPECT_EQ(util.status(1), 4);
    EXPECT_EQ(util.lastReadFailure(), ISaveUtil::ReadFailure::None);
}

// A save text that names itself: its number, its length and filler that varies with both, so a
// cut or mixed file never equals any of them.
std::string killTestText(long n)
{
    std::string body;
    const long lines = 40 + (n * 37) % 160;
    for (long i = 0; i < lines; ++i) body += "-- " + std::to_string(n) + " line " + std::to_string(i) + " ..........\n";
    return "RANK = " + std::to_string(n) + "\nLINES = " + std::to_string(lines) + "\n" + body + "EXP = " +
           std::to_string(n * 7) + "\n";
}

// The text a file holds must be one of those written: read its number and compare whole.
void expectOneOfTheTexts(const std::string& path)
{
    const std::string text = readText(path);
    ASSERT_FALSE(text.empty()) << path;
    long n = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "RANK = %ld", &n), 1) << path << ": " << text.substr(0, 40);
    EXPECT_EQ(text, killTestText(n)) << path;
}

// A process killed at any moment while it saves leaves a "0" (and a "0.bak") that is one of the
// texts it wrote, whole, and never no "0" once there was one. Each round's child starts where the
// killed one left its files, leftovers of a cut write included.
TEST(PCSaveUtilKill, SaveKilledMidWriteIsAlwaysAWholeText)
{
    ozra_test::TempFolder temp;
    const std::string folder = temp.file("saves");
    const std::string save = folder + "/0";
    std::mt19937 random(std::random_device{}());
    std::fflush(nullptr);
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Reading first makes every write keep the previous save as the backup.
            PCSaveUtil util(folder);
            std::vector<uint8_t> bytes;
            if (util.read(bytes, false) == 2 && util.lastReadFailure() == ISaveUtil::ReadFailure::Damaged) _exit(3);
            for (long n = round * 1000000L; n < round * 1000000L + 100000; ++n) {
                const std::string text = killTestText(n);
                if (util.write(text.data(), text.size(), false) != 0) _exit(4);
            }
            std::fflush(nullptr);
            _exit(0);
        }
        if (round == 0) {
            for (int i = 0; i < 2000 && !fs::exists(save); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 25000)(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself: " << WEXITSTATUS(status);

        // The first round waited for a save, so from there on there is always one.
        SCOPED_TRACE(round);
        ASSERT_TRUE(fs::exists(save));
        expectOneOfTheTexts(save);
        if (fs::exists(save + ".bak")) expectOneOfTheTexts(save + ".bak");
    }
}

// An exit asked for on another thread (a window closed) while a save is written waits for the
// write: the process ends with "0" the new text whole, the old one kept as the backup and no
// temporary left, wherever in the write the exit came.
TEST(PCSaveUtilExit, ExitDuringAWriteWaitsForIt)
{
#if defined(__SANITIZE_THREAD__)
    // The child starts the thread that asks for the exit, and ThreadSanitizer does not start
    // threads in the child of a process that has some.
    GTEST_SKIP() << "no new threads after a fork under ThreadSanitizer";
#endif
    for (const char* step : {"write", "backup", "rename"}) {
        SCOPED_TRACE(step);
        ozra_test::TempFolder temp;
        const std::string folder = temp.file("saves");
        fs::create_directories(folder);
        writeText(folder + "/0", "old");
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PCSaveUtil util(folder);
            std::vector<uint8_t> bytes;
            if (util.read(bytes, false) != 0) _exit(3);
            int reached[2];
            if (pipe(reached) != 0) _exit(4);
            PCSaveUtil::failStepForTests = [&](const char* at) {
                if (std::strcmp(at, step) == 0) {
                    (void)!::write(reached[1], "x", 1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                return 0;
            };
            std::thread writer([&] { util.write("new", 3, true); });
            char x = 0;
            if (::read(reached[0], &x, 1) != 1) _exit(5);
            plat::os::exitProcess(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 7);
        EXPECT_EQ(readText(folder + "/0"), "new");
        EXPECT_EQ(readText(folder + "/0.bak"), "old");
        EXPECT_FALSE(fs::exists(folder + "/0.tmp"));
    }
}

}  // namespace
