// The kill cam's level in the program: the timeline hands the player the bow and brings the archer
// out at e1; the player draws the bow at the archer's chest, holds past the spread time and lets
// go. The arrow leaves the bow and the level runs on to the end of the recorded input.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

// The bow is in hand by step 60; the draw is held 70 steps (past its draw and spread times) with
// the pointer on the archer's chest (layout pixels of 1280 x 720).
constexpr int kPressStep = 60, kReleaseStep = 130;
constexpr int kAimX = 562, kAimY = 450;
constexpr int kSteps = 400;

std::string play()
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    std::vector<std::pair<int, std::string>> lines;
    for (int s = kPressStep - 6; s <= kReleaseStep; ++s)
        lines.push_back({s, "move " + std::to_string(kAimX) + " " + std::to_string(kAimY) +
                                (s == kPressStep ? " press" : s == kReleaseStep ? " release" : "")});
    std::ofstream(folder.file("level.input")) << demo_picture::recordedLines(kSteps, lines);
    std::string output;
    const int status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("level.input") + "'", output,
                                                "data/levels/level05", "'kill_cam'");
    EXPECT_EQ(status, 0) << output;
    return output;
}

TEST(KillCamLevelProgram, TheTimelineHandsOverTheBowAndTheArrowLeavesAtTheArcher)
{
    const std::string out = play();
    const std::string levelLine = "\ntharrow: level module: level data/levels/level05, 399 steps, result exit\n";
    EXPECT_NE(out.find(levelLine), std::string::npos) << out;
    // The level's own timeline ran and its spawn point e1 brought the archer.
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(\ntharrow: spawn points: \d+ \([^\n]*\), 1 spawns,)"))) << out;
    const std::regex bowInHand(R"(\ntharrow: player 0 weapons: main \[pistol\] at 0, temporary \[bow\] )"
                               R"(at 0, pending \[\], main active false; in hand bow,)");
    EXPECT_TRUE(std::regex_search(out, bowInHand)) << out;
    EXPECT_NE(out.find("\ntharrow: weapon bow: arrows arrow 1, arrows arrow_explosive 0\n"), std::string::npos) << out;
    // The hero model loads in this level.
    EXPECT_EQ(out.find("Kill cam: the hero model"), std::string::npos) << out;
}

}  // namespace
