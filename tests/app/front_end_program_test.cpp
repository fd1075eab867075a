// The front end walked on the menu path at 320 x 180 with its recorded input, data/front_end.input
// (front_end_input.h): the splash's intro, the main screen's plates,
// the loading screen's dots, the level with its HUD, the in-game menu over the level, the main
// screen again and the level played again without the menu's pointer, each written as a shot by
// the input's "shot" lines, and "Quit" ending the program with status 0. A wait that is never met ends the run with status 1 and one message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/front_end_input.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/front_end_pictures_writer.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

namespace fe = front_end_input;
using demo_picture::at;
using demo_picture::countIn;
using demo_picture::Picture;

int red(uint32_t c) { return int((c >> 16) & 0xFF); }
int green(uint32_t c) { return int((c >> 8) & 0xFF); }
int blue(uint32_t c) { return int(c & 0xFF); }


// The main screen: "Play" green and "Quit" red on their plates, the two-tone background beside them.
void expectPlates(const Picture& p)
{
    ASSERT_EQ(p.width, 320);
    const uint32_t play = at(p, 520, 320), quit = at(p, 520, 440);
    EXPECT_GT(green(play), red(play) + 20) << std::hex << play;
    EXPECT_GT(red(quit), green(quit) + 20) << std::hex << quit;
    EXPECT_TRUE(demo_picture::near(at(p, 8, 8), 0xFF1C2A3A)) << std::hex << at(p, 8, 8);
}

TEST(FrontEndProgram, TheFrontEndLeadsIntoTheLevelAndBackAndEndsAtQuit)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // The mirror leaves the data folder's own Lua files out: the screens a level keeps loaded come
    // from the game folder.
    std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/essential_screens.lua",
                                    folder.file("data/essential_screens.lua"));
    // The bundled walk takes the shots the test knows, in their order.
    std::ifstream bundled(folder.file("data/front_end.input"));
    std::vector<std::string> shotFiles;
    for (std::string line; std::getline(bundled, line);)
        if (line.rfind("shot ", 0) == 0) shotFiles.push_back(line.substr(5));
    ASSERT_EQ(shotFiles.size(), std::size(fe::kShots));
    for (size_t i = 0; i < shotFiles.size(); ++i) ASSERT_EQ(shotFiles[i], fe::kShots[i].file);

    std::string output;
    const int status = demo_picture::runProgram(folder.path(), "input = 'data/front_end.input'", output,
                                                "data/levels/level01", "'default', 'front_end', 'menu_calls'", true);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("waited"), std::string::npos) << output;
    EXPECT_NE(output.find("main: play chosen\n"), std::string::npos) << output;
    EXPECT_NE(output.find("in_game_menu: chose RESUME\n"), std::string::npos) << output;
    EXPECT_NE(output.find("in_game_menu: chose MENU\n"), std::string::npos) << output;
    EXPECT_NE(output.find("main: quit chosen\n"), std::string::npos) << output;
    EXPECT_NE(output.find("front_end: reported LEVEL\n"), std::string::npos) << output;
    EXPECT_NE(output.find("front_end: reported menu_load\n"), std::string::npos) << output;
    // The level left for the menu showed the pointer; the second level's start hides it again
    // before its pause shows it.
    EXPECT_EQ(ozra_test::missingInOrder(output, {"main: play chosen\n", "in_game_menu: chose MENU\n",
                                                 "menu call: system ShowCursor true\n", "main: play chosen\n",
                                                 "menu call: system ShowCursor false\n",
                                                 "menu call: system ShowCursor true\n", "in_game_menu: chose MENU\n",
                                                 "main: quit chosen\n"}),
              "");

    Picture shots[std::size(fe::kShots)];
    for (size_t i = 0; i < std::size(fe::kShots); ++i) {
        SCOPED_TRACE(fe::kShots[i].stage);
        shots[i] = demo_picture::loadPicture(folder.file(fe::kShots[i].file));
        ASSERT_EQ(shots[i].width, 320);
        ASSERT_EQ(shots[i].height, 180);
    }
    using L = FrontEndLayout;
    const ozra_test::MenuRect hpBar = ozra_test::menuLayerRect("hud", "hp");
    const ozra_test::MenuRect resumeButton = ozra_test::menuLayerRect("in_game_menu", "T_BUTTON resume");
    {
        SCOPED_TRACE(fe::kShots[0].stage);
        // The movie's picture is warm (its chroma leans to red) where the backdrop is blue-grey:
        // most of the band between the title and the prompt.
        const int warm = countIn(shots[0], 0, 200, 1280, 280, [](uint32_t c) { return red(c) > blue(c) + 30; });
        EXPECT_GT(warm, 320 * 70 / 2) << warm;
    }
    {
        SCOPED_TRACE(fe::kShots[1].stage);
        expectPlates(shots[1]);
    }
    {
        SCOPED_TRACE(fe::kShots[2].stage);
        // The lit dots: the pad's green A button inline, in the row the loading screen's layer
        // tree lays out from its first dot to its last.
        const ozra_test::MenuRect first = ozra_test::menuLayerRect("loading_screen", "dot1");
        const ozra_test::MenuRect last = ozra_test::menuLayerRect("loading_screen", "dot3");
        const int dots = countIn(shots[2], first.x, first.y, last.x + last.width - first.x, first.height,
                                 [](uint32_t c) { return green(c) > red(c) + 60 && green(c) > blue(c) + 40; });
        EXPECT_GT(dots, 4) << dots;
    }
    {
        SCOPED_TRACE(fe::kShots[3].stage);
        // The HUD's health bar at full health over the level.
        const uint32_t hp = at(shots[3], hpBar.x + 40, hpBar.y + 16);
        EXPECT_TRUE(demo_picture::near(hp, 0xFF000000 | HudScreenLayout::kHpColour, 8)) << std::hex << hp;
    }
    {
        SCOPED_TRACE(fe::kShots[4].stage);
        // The in-game menu's focused "Resume" plate and its panel over the level, which shows beside
        // them; the HUD is hidden.
        const uint32_t resume = at(shots[4], resumeButton.x + 20, resumeButton.y + 10);
        EXPECT_TRUE(demo_picture::near(resume, 0xFF000000 | L::kButtonTop, 8)) << std::hex << resume;
        const uint32_t beside = at(shots[4], 160, 360), level = at(shots[3], 160, 360);
        EXPECT_TRUE(demo_picture::near(beside, level, 24)) << std::hex << beside << " " << level;
        const uint32_t hp = at(shots[4], hpBar.x + 40, hpBar.y + 16);
        EXPECT_FALSE(demo_picture::near(hp, 0xFF000000 | HudScreenLayout::kHpColour, 8)) << std::hex << hp;
    }
    {
        SCOPED_TRACE(fe::kShots[5].stage);
        expectPlates(shots[5]);
    }
}

// A wait for a screen the menu does not have holds the input for its longest hold, then the run
// ends: one message naming the file and the line, status 1.
TEST(FrontEndProgram, AWaitNeverMetEndsTheRunWithItsMessage)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    std::ofstream(folder.file("wait.input")) << "-\nwait shown nowhere\nenter\n";
    std::string output;
    const int status = demo_picture::runProgram(folder.path(), "input = 'wait.input'", output, "data/levels/level01",
                                                "", true);
    EXPECT_EQ(status, 1) << output;
    const std::string message = "wait.input:2: waited 3000 steps for the menu element nowhere; the playing ends\n";
    const size_t said = output.find(message);
    EXPECT_NE(said, std::string::npos) << output;
    EXPECT_EQ(said, output.rfind(message)) << output;
    EXPECT_EQ(output.find("accept by slot 0"), std::string::npos) << output;
}

}  // namespace
