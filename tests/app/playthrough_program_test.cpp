// The demo level played from its start to its summary on the level-only path with the recorded
// playthrough levelgen writes (playthrough_input.h): the perfect reload that doubles the clip, the
// left cover taken, rage started on its full bar (slow motion), the players' death and the return
// to the checkpoint, the level's end with its summary and challenge tables, the profile saved
// atomically under the user's data folder and read back by the next run, which also shows rage's
// red look against the plain look of a run without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/menu_calls_log.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/combat_content_writer.h"
#include "tools/writers/playthrough_input.h"
#include "tools/writers/reload_demo_numbers.h"

namespace {

namespace fs = std::filesystem;
namespace play = ozra_writers::playthrough;
using demo_picture::Picture;
using menu_calls::screenCalls;

constexpr const char* kInput = "data/levels/level01/playthrough_level.input";
// A step in rage mode: its slow motion keeps the level's look red from a few steps after E.
constexpr int kRageFrameStep = play::kRageStep + 20;

// A copy of the game folder with the data folder's own Lua files (the skills, the achievements).
struct GameCopy {
    GameCopy()
    {
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        for (const char* name : {"skills.lua", "achievements.lua"})
            fs::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    }
    std::string saves() const { return folder.path() + "/user-data/Morvane/Tharrow The Video Game"; }
    // The program on the level with the input file given for the steps given; its status.
    int run(const std::string& input, int steps, std::string& output, const std::string& screenshot = "")
    {
        std::string bringUp = "steps = " + std::to_string(steps) + ", input = '" + input + "'";
        if (!screenshot.empty()) bringUp += ", screenshot = '" + screenshot + "'";
        return demo_picture::runProgram(folder.path(), bringUp, output, "data/levels/level01", "'menu_calls', 'default'");
    }
    ozra_test::TempFolder folder;
};

bool has(const std::vector<std::string>& calls, const std::string& call)
{
    for (const std::string& c : calls)
        if (c == call) return true;
    return false;
}

// The mean of a channel (0 red, 1 green, 2 blue) over the middle of the picture, inside the
// level's overlay frame and the HUD's bars.
double meanChannel(const Picture& picture, int channel)
{
    double sum = 0;
    int count = 0;
    for (int y = picture.height / 6; y < picture.height * 5 / 6; ++y)
        for (int x = picture.width / 10; x < picture.width * 9 / 10; ++x, ++count)
            sum += double((picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)] >> (16 - 8 * channel)) & 0xFF);
    return count ? sum / count : 0.0;
}

TEST(PlaythroughProgram, TheDemoLevelPlaysFromStartToSummaryAndTheProfileKeepsIt)
{
    GameCopy game;
    std::string output;
    ASSERT_EQ(game.run(game.folder.file(kInput), play::kSteps, output), 0) << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;
    EXPECT_NE(output.find("tharrow: profile: defaults, level data/levels/level01 not done, best score 0\n"),
              std::string::npos)
        << output;

    // The perfect reload: the second R in the perfect zone, twice the clip.
    const std::vector<std::string> hud = screenCalls(output, "hud");
    const std::string clip = std::to_string(ozra_writers::kDemoClip);
    EXPECT_TRUE(has(hud, "ReloadResult 0 \"PERFECT_RELOAD\"")) << output;
    EXPECT_TRUE(has(hud, "SetAmmo 0 " + std::to_string(2 * ozra_writers::kDemoClip) + " " + clip)) << output;
    // The left cover taken, rage started on its bar in slow motion.
    EXPECT_TRUE(has(hud, "ShowCover false \"left\"")) << output;
    EXPECT_TRUE(has(hud, "ActivateCombo \"wrath\"")) << output;
    char slow[64];
    std::snprintf(slow, sizeof slow, "SLOW MOTION SPEED %f", double(ozra_writers::CombatLayout::kRageSlowMotion));
    EXPECT_NE(output.find(slow), std::string::npos) << output;
    // The death, and the popup's way back to the checkpoint with half the health.
    const size_t death = output.find("menu call: death_popup SetDeathReason \"tharrow_dead\"\n");
    ASSERT_NE(death, std::string::npos) << output;
    EXPECT_NE(output.find("menu call: hud SetHp 0.5\n", death), std::string::npos) << output;
    EXPECT_NE(output.find(", defeats 1, popup results CHECKPOINT\n"), std::string::npos) << output;
    // The level's end: its summary and challenge tables, and the run's result.
    EXPECT_TRUE(has(hud, "OnLevelFinished")) << output;
    const std::vector<std::string> summary = screenCalls(output, "summary");
    ASSERT_FALSE(summary.empty()) << output;
    EXPECT_EQ(summary.back().rfind("SetLevelStats {", 0), 0u) << summary.back();
    EXPECT_NE(summary.back().find("level=\"data/levels/level01\""), std::string::npos) << summary.back();
    const std::vector<std::string> gorrick = screenCalls(output, "gorrick");
    ASSERT_FALSE(gorrick.empty()) << output;
    EXPECT_EQ(gorrick.back().rfind("HandleStats {", 0), 0u) << gorrick.back();
    EXPECT_NE(output.find("\ntharrow: level module: level data/levels/level01, "), std::string::npos) << output;
    EXPECT_NE(output.find(" steps, result summary\n"), std::string::npos) << output;
    const size_t results = output.find("\ntharrow: results: player 1 score ");
    ASSERT_NE(results, std::string::npos) << output;
    const std::string resultsLine = output.substr(results + 1, output.find('\n', results + 1) - results - 1);
    EXPECT_NE(resultsLine.find(", kills 1, "), std::string::npos) << resultsLine;
    const int score = std::stoi(resultsLine.substr(std::string("tharrow: results: player 1 score ").size()));
    EXPECT_GT(score, 0) << resultsLine;

    // The profile saved whole: the save and its backup only, no temporary file left.
    ASSERT_TRUE(fs::exists(game.saves() + "/0")) << output;
    for (const fs::directory_entry& e : fs::directory_iterator(game.saves()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    // The program's last line counts the level and says the profile saved.
    EXPECT_NE(output.find(" frames, 1 levels finished, profile " + game.saves() + "/0: saved\n"), std::string::npos)
        << output;

    // The next run reads the level done with its score; stopped in rage mode, its frame is red
    // where a run without rage at the same step shows the plain look.
    GameCopy plain;
    std::string withoutRage = play::recordedInput();
    {
        std::vector<std::string> lines;
        size_t at = 0;
        for (int step = 0; at < withoutRage.size(); ++step) {
            const size_t end = withoutRage.find('\n', at);
            std::string line = withoutRage.substr(at, end - at);
            if (step == play::kRageStep) line = "-";
            lines.push_back(line);
            at = end + 1;
        }
        withoutRage.clear();
        for (const std::string& line : lines) withoutRage += line + "\n";
    }
    std::ofstream(plain.folder.file("plain.input")) << withoutRage;
    const std::string redPng = game.folder.file("rage.png"), plainPng = plain.folder.file("plain.png");
    std::string plainOutput;
    auto plainRun = std::async(std::launch::async, [&] {
        return plain.run(plain.folder.file("plain.input"), kRageFrameStep, plainOutput, plainPng);
    });
    std::string second;
    ASSERT_EQ(game.run(game.folder.file(kInput), kRageFrameStep, second, redPng), 0) << second;
    ASSERT_EQ(plainRun.get(), 0) << plainOutput;
    EXPECT_NE(second.find("tharrow: profile: loaded, level data/levels/level01 done, best score " +
                          std::to_string(score) + "\n"),
              std::string::npos)
        << second;
    EXPECT_NE(second.find(" frames, 0 levels finished, profile " + game.saves() + "/0: loaded\n"), std::string::npos)
        << second;
    EXPECT_NE(second.find("\ntharrow: rage: bars 1, "), std::string::npos) << second;
    EXPECT_NE(second.find(", mode on\n"), std::string::npos) << second;
    EXPECT_NE(plainOutput.find(", mode off\n"), std::string::npos) << plainOutput;

    const Picture red = demo_picture::loadPicture(redPng), look = demo_picture::loadPicture(plainPng);
    ASSERT_EQ(red.width, look.width);
    ASSERT_FALSE(red.pixels.empty());
    // The rage look's dark red haze: far less green and blue, and red well ahead of green (the plain
    // dusk look is warm already: about 1.4 times; in rage about twice).
    ASSERT_EQ(red.height, look.height);
    const double redGreen = meanChannel(red, 0) / std::max(meanChannel(red, 1), 1.0);
    const double lookGreen = meanChannel(look, 0) / std::max(meanChannel(look, 1), 1.0);
    EXPECT_LT(meanChannel(red, 1), meanChannel(look, 1) - 20.0);
    EXPECT_LT(meanChannel(red, 2), meanChannel(look, 2) - 15.0);
    EXPECT_GT(redGreen, lookGreen * 1.3) << redGreen << " against " << lookGreen;
}

}  // namespace
