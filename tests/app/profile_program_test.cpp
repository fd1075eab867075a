// The player's profile in the program: the level-only path loads it from the user's data folder
// before the level. A first run writes the defaults, a second reads them back; a damaged save is
// kept aside and the backup read instead; a save that cannot be written says the failed step and
// leaves the folder as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

namespace fs = std::filesystem;
using demo_picture::runProgram;

constexpr const char* kBringUp = "steps = 20";

std::string readFile(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

struct ProfileFolder {
    ProfileFolder() { ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path()); }
    // Where runProgram's environment puts the user's data.
    std::string saves() const { return folder.path() + "/user-data/Morvane/Tharrow The Video Game"; }
    std::string run(int* status = nullptr)
    {
        std::string output;
        const int s = runProgram(folder.path(), kBringUp, output);
        if (status) *status = s;
        return output;
    }
    ozra_test::TempFolder folder;
};

bool hasLine(const std::string& output, const std::string& line)
{
    return output.find("\n" + line + "\n") != std::string::npos || output.rfind(line + "\n", 0) == 0;
}

TEST(ProfileProgram, FirstRunWritesTheDefaultsAndTheSecondReadsThem)
{
    ProfileFolder p;
    int status = -1;
    const std::string first = p.run(&status);
    ASSERT_EQ(status, 0) << first;
    const std::string save = p.saves() + "/0";
    EXPECT_TRUE(hasLine(first, "profile: " + save + ": no save, defaults written")) << first;
    const std::string text = readFile(save);
    EXPECT_EQ(text.rfind("FREE_SKILL_POINTS = ", 0), 0u) << text;
    EXPECT_EQ(fs::status(p.saves()).permissions() & fs::perms::all, fs::perms::owner_all);

    const std::string second = p.run(&status);
    ASSERT_EQ(status, 0) << second;
    EXPECT_TRUE(hasLine(second, "profile: loaded " + save)) << second;
    EXPECT_EQ(second.find("defaults written"), std::string::npos) << second;
}

TEST(ProfileProgram, DamagedSaveIsKeptAsideAndTheBackupRead)
{
    ProfileFolder p;
    fs::create_directories(p.saves());
    const std::string save = p.saves() + "/0";
    std::ofstream(save) << "RANK = 7\nEXP = (\n";
    std::ofstream(save + ".bak") << "RANK = 5\nEXP = 1200\n";
    int status = -1;
    const std::string output = p.run(&status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("profile: " + save + ": damaged: "), std::string::npos) << output;
    EXPECT_TRUE(hasLine(output, "profile: loaded backup " + save + ".bak")) << output;
    int damaged = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(p.saves())) {
        if (e.path().filename().string().rfind("0.damaged-", 0) != 0) continue;
        ++damaged;
        EXPECT_EQ(readFile(e.path().string()), "RANK = 7\nEXP = (\n");
    }
    EXPECT_EQ(damaged, 1);
    // The profile read from the backup is the new save.
    const std::string text = readFile(save);
    EXPECT_NE(text.find("\nRANK = 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEXP = 1200\n"), std::string::npos) << text;
}

TEST(ProfileProgram, SaveThatCannotBeWrittenSaysTheStepAndLeavesNoSave)
{
    ProfileFolder p;
    fs::create_directories(p.saves() + "/0.tmp");
    int status = -1;
    const std::string output = p.run(&status);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("profile: " + p.saves() + "/0.tmp: not saved: create failed: "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("defaults written"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(p.saves() + "/0"));
    EXPECT_TRUE(fs::is_directory(p.saves() + "/0.tmp"));
}

}  // namespace
