// The main menu (show_menu) driven by a recorded input file through the input sub-module: Enter
// on the splash shows the main menu, whose focus the keyboard's Down, pressed and then held
// (repeating after 0.4 s, then every step), moves from play to quit; pad 1, plugged in at step 15
// as an SDL virtual game controller, is said connected, fills slot 1, moves the focus back up with
// its D-pad and accepts play with A, which asks it to vibrate at 0.6 for 0.25 s. The run ends at
// the recorded input's end; the menu path's report lists the slots, the menu's actions and the pad's rumble;
// a shot before the pad's A (which then loads the level behind the loading screen) shows play
// focused at full alpha over quit at 0.6.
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

using namespace demo_picture;

// Lines 1..75: the window gains the focus at once (the menu reads directions only then); Enter
// once the splash says the menu is loaded (line 2 waits for its prompt, however long the load
// takes on a busy machine); the shot of the main menu with play focused.
std::string recordedInput(const std::string& shot)
{
    std::vector<std::pair<int, std::string>> lines = {
        {0, "focus"}, {1, "wait shown splash/T_TEXT press enter"}, {2, "enter"}, {7, "down"}};
    for (int i = 9; i < 25; ++i) lines.emplace_back(i, "down");
    lines.insert(lines.end(), {{14, "down pad1.plug"}, {59, "pad1.dup"}, {61, "shot " + shot}, {62, "pad1.a"}});
    return recordedLines(75, lines);
}

TEST(MenuPadsProgram, KeyboardAndPadMoveTheMenuFocusAndThePadRumbles)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("menu.png");
    std::ofstream(folder.file("input.txt")) << recordedInput(png);
    std::string output;
    const int status = runProgram(folder.path(), "input = '" + folder.file("input.txt") + "'", output,
                                  "data/levels/level01", "'default'", true);
    ASSERT_EQ(status, 0) << output;

    EXPECT_NE(output.find("X360_PAD CONNECTED\n"), std::string::npos) << output;
    EXPECT_NE(output.find("main: play chosen\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("quit chosen"), std::string::npos) << output;
    EXPECT_NE(output.find("tharrow: slot 0: KM, device slot -1, cursor "), std::string::npos) << output;
    EXPECT_NE(output.find("tharrow: slot 1: X360_PAD, device slot 0, cursor 0.000 0.000\n"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("tharrow: slot 2:"), std::string::npos) << output;
    // Enter on the splash at 3 (accept, which is also the start action) and the lines after it
    // later by the steps the wait for the splash's prompt took; Down pressed at 8 and 10, held from
    // 10: nothing for 0.4 s, then every step until let go after 25; the pad's up and A (accept and
    // start) as listed.
    std::smatch actions;
    ASSERT_TRUE(std::regex_search(output, actions, std::regex("tharrow: menu actions: accept by slot 0 at step (\\d+), ")))
        << output;
    const int waited = std::stoi(actions[1]) - 3;
    ASSERT_GE(waited, 0) << output;
    std::string expected = "tharrow: menu actions:";
    const std::pair<const char*, int> steps[] = {{"accept by slot 0", 3}, {"action1 by slot 0", 3}, {"down by slot 0", 8},
                                                 {"down by slot 0", 10},  {"down by slot 0", 23},   {"down by slot 0", 24},
                                                 {"down by slot 0", 25},  {"up by slot 1", 60},     {"accept by slot 1", 63},
                                                 {"action1 by slot 1", 63}};
    for (const auto& [action, step] : steps)
        expected += std::string(expected.back() == ':' ? " " : ", ") + action + " at step " + std::to_string(step + waited);
    EXPECT_NE(output.find(expected + "\n"), std::string::npos) << expected << "\n" << output;
    // Both motors at 0.6 (of 65535), started once each and stopped (together, or a call apart on a
    // busy machine) after 0.25 s at least.
    std::smatch rumble;
    ASSERT_TRUE(std::regex_search(output, rumble,
                                  std::regex("tharrow: pad 1 rumble: [34] calls, last low 39321 high 39321 for (\\d+) ms\n")))
        << output;
    EXPECT_GE(std::stoi(rumble[1]), 250) << output;
    EXPECT_EQ(output.find("tharrow: pad 2 rumble"), std::string::npos) << output;

    // The buttons' alphas: play focused (full), quit not (0.6 over the background).
    expectMainMenu(loadPicture(png), false);
}

}  // namespace
