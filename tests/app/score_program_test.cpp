// Score, health and the HUD in the program, on the bundled level with a recorded input: four clicks
// fell the first enemy, whose kill scores 100 times the multiplier on the "hud"; the attacker beside
// it and, after the checkpoint, the second wave's attacker strike every two seconds, each strike
// lowering the health on the "hud" with a blink and a damage-direction indicator, until the players
// die. The death popup chooses the checkpoint, the level goes back to it with half the health and a
// click hits the attacker again, whose HP bar moves. The exit report says the score, the health with
// the defeat and the popup's choice, and the HUD's state; the last frame's health bar ends where the
// final health puts it.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/menu_calls_log.h"
#include "tests/app/enemy_aim_input.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using demo_picture::Picture;

using menu_calls::screenCalls;

// The calls among them that start with the name given (and a space or the end), with their places.
std::vector<std::pair<size_t, std::string>> named(const std::vector<std::string>& calls, const std::string& name)
{
    std::vector<std::pair<size_t, std::string>> found;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == name || calls[i].rfind(name + " ", 0) == 0) found.emplace_back(i, calls[i]);
    return found;
}

// Near the health bar's colour, as the menu draws it over the level.
bool healthColour(uint32_t c)
{
    const uint32_t want = HudScreenLayout::kHpColour;
    for (int shift : {0, 8, 16})
        if (std::abs(int((c >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 40) return false;
    return true;
}

TEST(ScoreProgram, KillsScoreStrikesKillThePlayersAndTheCheckpointGivesHalfTheHealthBack)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // The mirror leaves the data folder's own Lua files out: the skills (which name the hit look)
    // and the achievements come from the game folder.
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    // The four clicks that fell the first enemy, then the return to the checkpoint and the click.
    const std::string input =
        enemy_aim::recordedInput() + ozra_test::readText(std::string(OZRA_TESTS_DIR) + "/app/data/score_return.input");
    std::ofstream(folder.file("input.txt")) << input;
    const std::string png = folder.file("screenshot.png");
    std::string output;
    const int status = demo_picture::runProgram(folder.path(),
                                                "steps = " + std::to_string(ozra_test::inputLineCount(input)) +
                                                    ", input = '" + folder.file("input.txt") +
                                                    "', screenshot = '" + png + "'",
                                                output, "data/levels/level01", "'menu_calls'");
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;
    EXPECT_EQ(output.find("not loaded"), std::string::npos) << output;

    // The kill: 100 points times the multiplier then, the score's text changing with it, and the
    // multiplier raised by half.
    const std::vector<std::string> hud = screenCalls(output, "hud");
    const auto scores = named(hud, "SetScore");
    const auto multipliers = named(hud, "SetScoreMultiplier");
    ASSERT_FALSE(scores.empty()) << output;
    EXPECT_EQ(scores.front().second, "SetScore 0 0");
    size_t kill = 0;
    for (const auto& [at, call] : scores)
        if (call != "SetScore 0 0") {
            kill = at;
            break;
        }
    ASSERT_GT(kill, 0u) << output;
    double multiplier = 1.0;
    for (const auto& [at, call] : multipliers)
        if (at < kill) multiplier = std::stod(call.substr(call.find(' ', call.find(' ') + 1)));
    EXPECT_EQ(hud[kill], "SetScore 0 " + std::to_string(int(100 * multiplier))) << output;
    ASSERT_LT(kill + 1, hud.size());
    char raised[32];
    std::snprintf(raised, sizeof raised, "%g", multiplier + 0.5);
    EXPECT_EQ(hud[kill + 1], "SetScoreMultiplier 0 " + std::string(raised) + " true");
    EXPECT_NE(output.find("\nhud: score text " + std::to_string(int(100 * multiplier)) + "\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("enemy: falls\n"), std::string::npos) << output;

    // Every strike takes 30 of the 100, blinks the bar and points at its attacker, down to the
    // players' death; the checkpoint's return raises the health to half.
    const auto health = named(hud, "SetHp");
    std::vector<std::string> values;
    for (const auto& [at, call] : health) {
        values.push_back(call);
        if (call == "SetHp 1" || call == "SetHp 0.5") continue;
        ASSERT_LT(at + 1, hud.size());
        EXPECT_EQ(hud[at + 1], "HpBlink") << call;
    }
    EXPECT_EQ(values, (std::vector<std::string>{"SetHp 1", "SetHp 0.7", "SetHp 0.4", "SetHp 0.1", "SetHp 0",
                                                 "SetHp 0.5"}))
        << output;
    const std::vector<std::string> indicators = screenCalls(output, "hud/ind");
    EXPECT_EQ(named(indicators, "AddIndicator").size(), 4u) << output;
    EXPECT_FALSE(named(indicators, "UpdatePosition").empty());
    EXPECT_FALSE(named(indicators, "RemoveIndicator").empty());
    // The popup gets the reason, shows, and hides once its "Checkpoint" is chosen.
    const std::vector<std::string> popup = screenCalls(output, "death_popup");
    const auto reason = std::find(popup.begin(), popup.end(), "SetDeathReason \"tharrow_dead\"");
    ASSERT_NE(reason, popup.end()) << output;
    EXPECT_NE(std::find(reason, popup.end(), "Start"), popup.end()) << output;
    EXPECT_EQ(popup.back(), "OnShow false") << output;
    EXPECT_NE(output.find("death_popup: chose CHECKPOINT\n"), std::string::npos) << output;

    // After the return the click hits the attacker: its HP bar moves to three quarters.
    const size_t back = output.find("menu call: hud SetHp 0.5\n");
    ASSERT_NE(back, std::string::npos) << output;
    const std::string after = output.substr(back);
    EXPECT_NE(after.find("enemy: hit 1: damage 25.0, shooter 0, accuracy id 4\n"), std::string::npos) << output;
    EXPECT_NE(after.find("menu call: enemy_hp SetValue 0.75 0.4\n"), std::string::npos) << output;

    EXPECT_NE(output.find("\ntharrow: score: player 0 score 100, experience 100, multiplier 1.00\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("\ntharrow: health: 50.0 of 100.0, defeats 1, popup results CHECKPOINT\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("\ntharrow: hud: hints none, hp bars 1, indicators 0, rain drops 0\n"), std::string::npos)
        << output;

    // The health bar's row: its colour from the bar's left edge to where half the health ends it.
    const Picture picture = demo_picture::loadPicture(png);
    ASSERT_EQ(picture.width, 320) << output;
    const ozra_test::MenuRect hp = ozra_test::menuLayerRect("hud", "hp");
    const float scale = float(picture.width) / 1280.0f;
    const int row = int((hp.y + hp.height / 2) * scale);
    int first = -1, last = -1;
    for (int x = 0; x < picture.width; ++x)
        if (healthColour(picture.pixels[size_t(row) * size_t(picture.width) + size_t(x)])) {
            if (first < 0) first = x;
            last = x;
        }
    ASSERT_GE(first, 0) << "no health bar in row " << row;
    EXPECT_NEAR(first, hp.x * scale, 2.0);
    EXPECT_NEAR(last + 1, (hp.x + hp.width * 0.5f) * scale, 2.0);
}

}  // namespace
