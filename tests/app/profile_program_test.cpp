// The player's profile in the program: the level-only path loads it from the user's data folder
// before the level. A first run writes the defaults, a second reads them back; a damaged save is
// kept aside and the backup read instead; a save that cannot be written says the failed step and
// leaves the folder as it was. The program's last line says where the profile stands.
#include <gtest/gtest.h>

#include <cstdio>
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
    std::string run(int* status = nullptr, const std::string& bringUp = kBringUp)
    {
        std::string output;
        const int s = runProgram(folder.path(), bringUp, output);
        if (status) *status = s;
        return output;
    }
    ozra_test::TempFolder folder;
};

bool hasLine(const std::string& output, const std::string& line)
{
    return output.find("\n" + line + "\n") != std::string::npos || output.rfind(line + "\n", 0) == 0;
}

// The program's last line, "tharrow: <steps> steps, <frames> frames, <n> levels finished, profile
// <path>: <outcome>", checked whole: steps and frames counted, the rest as given.
void expectEndLine(const std::string& output, int levelsFinished, const std::string& path, const std::string& outcome)
{
    ASSERT_FALSE(output.empty());
    const size_t start = output.rfind('\n', output.size() - 2);
    const std::string last = output.substr(start == std::string::npos ? 0 : start + 1);
    long long steps = -1, frames = -1;
    int used = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "tharrow: %lld steps, %lld frames, %n", &steps, &frames, &used), 2) << output;
    EXPECT_GT(steps, 0) << last;
    EXPECT_GT(frames, 0) << last;
    EXPECT_EQ(last.substr(size_t(used)),
              std::to_string(levelsFinished) + " levels finished, profile " + path + ": " + outcome + "\n")
        << output;
}

// A first run makes the private folder and writes the defaults. A second, after the demo level
// was marked done as a finished level leaves it, loads it with the level done and its score.
TEST(ProfileProgram, FirstRunWritesTheDefaultsAndTheSecondReadsThem)
{
    ProfileFolder p;
    int status = -1;
    const std::string first = p.run(&status);
    ASSERT_EQ(status, 0) << first;
    const std::string save = p.saves() + "/0";
    EXPECT_TRUE(hasLine(first, "profile: " + save + ": no save, defaults written")) << first;
    std::string text = readFile(save);
    EXPECT_EQ(text.rfind("FREE_SKILL_POINTS = ", 0), 0u) << text;
    EXPECT_EQ(fs::status(p.saves()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(hasLine(first, "tharrow: profile: defaults, level data/levels/level01 not done, best score 0")) << first;
    expectEndLine(first, 0, save, "saved");

    const std::string entry = "name = \"data/levels/level01\", done = false, accessible = false, one_player_score = 0,";
    const size_t at = text.find(entry);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, entry.size(), "name = \"data/levels/level01\", done = true, accessible = true, one_player_score = 1234,");
    std::ofstream(save, std::ios::trunc) << text;
    const std::string second = p.run(&status, "steps = 90");
    ASSERT_EQ(status, 0) << second;
    EXPECT_TRUE(hasLine(second, "profile: loaded " + save)) << second;
    EXPECT_EQ(second.find("defaults written"), std::string::npos) << second;
    EXPECT_TRUE(hasLine(second, "tharrow: profile: loaded, level data/levels/level01 done, best score 1234")) << second;
    expectEndLine(second, 0, save, "loaded");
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
    expectEndLine(output, 0, p.saves() + "/0", "not saved: create failed: Is a directory");
}

}  // namespace
