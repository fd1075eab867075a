/*
 * Covers what start-up asks of the system: the language bit, the saves folder, the user data
 * folder and whether a file exists. These answers depend on process-wide state, namely environment
 * variables, the working folder and a registered probe, so the tests that change it also put it
 * back. The saves functions take no path and act on the name Saves in the working folder, which is
 * why their cases run in a fixture that moves into a folder of its own.
 */
#include "engine/core/files/system_info.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(UiLanguageBit, MapsLanguageIdentifiersToBits)
{
    // Identifiers are compared whole: 3082 has the same low ten bits as 10, yet gives 0 where 10
    // gives 32. Both 1028 and 2052 give 64, and an unlisted identifier gives 0.
    struct Case {
        uint32_t id, bit;
    } cases[] = {
        {1041, 1}, {1033, 2},  {1036, 4},  {1031, 8},   {1040, 16},  {10, 32}, {1028, 64},
        {2052, 64}, {1043, 128}, {1045, 256}, {3082, 0}, {0, 0}, {1049, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Ozra::uiLanguageBitForId(c.id), c.bit) << c.id;
}

// The locale of the environment decides the bit; every Spanish locale gets its bit.
TEST(UiLanguageBit, ComesFromTheLocaleOfTheEnvironment)
{
    struct Case {
        const char* lang;
        uint32_t bit;
    } cases[] = {{"es_AR.UTF-8", 32}, {"es_ES", 32}, {"ja_JP.UTF-8", 1}, {"zh_CN.UTF-8", 64}, {"pt_PT", 0}};
    // The value is copied because setenv may invalidate the pointer getenv returned. An unset and
    // an empty variable both end up as "" here, and both are restored as unset.
    std::string savedAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
    for (const Case& c : cases) {
        // LC_ALL is set because it takes precedence over the other locale variables.
        setenv("LC_ALL", c.lang, 1);
        EXPECT_EQ(Ozra::uiLanguageBit(), c.bit) << c.lang;
    }
    if (savedAll.empty()) {
        unsetenv("LC_ALL");
    } else {
        setenv("LC_ALL", savedAll.c_str(), 1);
    }
}

// Runs each case in a fresh working folder.
class SavesFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = fs::current_path();
        // The test name in the path keeps the cases apart.
        dir_ = fs::temp_directory_path() / ("ozra_saves_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers of an earlier run that ended before TearDown, since the same seed and
        // test name give the same path.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // Leaves the folder before deleting it, so the process is not left in a working folder
        // that no longer exists.
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    fs::path saved_, dir_;
};

TEST_F(SavesFolder, MissingFolderIsReportedAndCreated)
{
    // The probe gives 1 when Saves cannot be opened and 0 when it can; creating gives 0 once a
    // folder is there and 2 when there can be none.
    EXPECT_EQ(Ozra::probeSavesFolder(), 1);
    EXPECT_EQ(Ozra::createSavesFolder(), 0);
    EXPECT_TRUE(fs::is_directory("Saves"));
    EXPECT_EQ(Ozra::probeSavesFolder(), 0);
    // A folder that is already there is not an error, and its content stays.
    std::ofstream("Saves/0") << "save";
    EXPECT_EQ(Ozra::createSavesFolder(), 0);
    EXPECT_TRUE(fs::exists("Saves/0"));
}

// Whatever the user keeps under that name stays as it is: a plain file, or a link to one.
TEST_F(SavesFolder, FileNamedSavesIsNeverDeleted)
{
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "plain file");
        // On the second pass this removes the plain file the first pass left, so the link can take
        // its name.
        fs::remove_all("Saves");
        std::ofstream("notes") << "the user's";
        // The link target is relative and resolves from the folder holding the link, which is the
        // working folder.
        if (link) fs::create_symlink("notes", "Saves");
        else fs::rename("notes", "Saves");
        EXPECT_EQ(Ozra::probeSavesFolder(), 0);  // it opens, so start-up leaves it
        // A name that opens is not enough here: the probe accepts the file, but creation reports 2
        // because no folder can take its place.
        EXPECT_EQ(Ozra::createSavesFolder(), 2);
        EXPECT_FALSE(fs::is_directory("Saves"));
        // Opening Saves follows the link, so one check covers the text in both passes.
        std::ifstream in("Saves");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "the user's");
    }
    // A link to a folder is a folder.
    fs::remove_all("Saves");
    fs::create_directories("elsewhere");
    fs::create_directory_symlink("elsewhere", "Saves");
    EXPECT_EQ(Ozra::createSavesFolder(), 0);
}

TEST(UserDataFolder, LiesUnderTheDataHomeElseInTheWorkingFolder)
{
    // XDG_DATA_HOME counts only when it is an absolute path, and a trailing slash is not doubled.
    // Otherwise the folder goes under .local/share in HOME, and with no HOME either the result is
    // the relative "Saves".
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/data/share", "/home/player", "/data/share/Morvane/Tharrow The Video Game"},
        {"/data/share/", "/home/player", "/data/share/Morvane/Tharrow The Video Game"},
        {"", "/home/player", "/home/player/.local/share/Morvane/Tharrow The Video Game"},
        {"data/share", "/home/player", "/home/player/.local/share/Morvane/Tharrow The Video Game"},
        {nullptr, nullptr, "Saves"},
        {"data/share", nullptr, "Saves"},
    };
    for (const Case& c : cases) {
        test_support::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        test_support::ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Ozra::userDataFolder(), c.folder) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(SavesFolder, WorkingFolderGoneGivesTwoWhenCreating)
{
    fs::path gone = dir_ / "gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    // POSIX systems let a process remove its own working folder; relative names then no longer
    // resolve, so the probe gives 1 and creation fails with 2.
    fs::remove(gone);
    EXPECT_EQ(Ozra::probeSavesFolder(), 1);
    EXPECT_EQ(Ozra::createSavesFolder(), 2);
    fs::current_path(dir_);
}

// The probe lambda captures nothing, so it records its calls in this function's static vector.
// That vector outlives a test, hence the clear() before use.
std::vector<std::pair<std::string, uint32_t>>& probes()
{
    static std::vector<std::pair<std::string, uint32_t>> p;
    return p;
}

TEST(FileExists, OpensThroughTheEngineFileSystemByDefault)
{
    ozra_test::TempFolder folder;
    std::string path = folder.file("present.lua");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(Ozra::fileExists(path.c_str()));
    EXPECT_TRUE(Ozra::fileExists(folder.file("PRESENT.LUA").c_str()));  // case-blind, as the data expects
    EXPECT_FALSE(Ozra::fileExists(folder.file("missing.lua").c_str()));
    // The file object is deleted, the file is not.
    EXPECT_TRUE(Ozra::fileExists(path.c_str()));
}

TEST(FileExists, AsksTheRegisteredProbeToOpenForReading)
{
    probes().clear();
    Ozra::setFileOpenProbe([](const char* path, uint32_t flags) {
        probes().emplace_back(path, flags);
        return std::string(path) == "data/config.lua";
    });
    EXPECT_TRUE(Ozra::fileExists("data/config.lua"));
    EXPECT_FALSE(Ozra::fileExists("data/missing.lua"));
    // The probe is removed before the ASSERT, which returns from the test on failure and would
    // otherwise leave it registered for later tests.
    Ozra::setFileOpenProbe(nullptr);
    ASSERT_EQ(probes().size(), 2u);
    EXPECT_EQ(probes()[0], std::make_pair(std::string("data/config.lua"), uint32_t{2}));
}

}  // namespace
