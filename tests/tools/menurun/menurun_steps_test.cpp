// menurun steps the demo menu with its scripts and scripted input: what the scripts did
// per step, the focus, and the last frame.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>

#include "tests/support/file_fixtures.h"

namespace {

struct ToolRun {
    int code;
    std::string output;
};

// The demo menu opens on the splash: an Enter leaves it for the main screen, which takes input from
// the update after the one that shows it.
const std::string kPastSplash = "enter\n-\n";
constexpr int kSplashSteps = 2;

// Runs the input after the steps that leave the splash.
ToolRun menurun(const std::string& afterSplash, const std::string& extra = "")
{
    ozra_test::TempFolder folder;
    const std::string in = folder.file("input.txt"), out = folder.file("out.txt");
    const std::string input = kPastSplash + afterSplash;
    std::ofstream(in) << input;
    const int steps = int(std::count(input.begin(), input.end(), '\n'));
    const std::string command = "cd '" + std::string(OZRA_GAME_DIR) + "' && '" + std::string(OZRA_BUILD_DIR) +
                                "/tools/menurun/menurun' data/t_menu --steps " + std::to_string(steps) + " --input '" +
                                in + "' " + extra + " > '" + out + "' 2> /dev/null";
    const int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// The lines of one step's report ("step N" up to the next step or the tree); steps counted after
// the splash's unless raw. The focus lines are the main screen's: the popups and the summary keep
// a focused button while hidden.
std::string stepReport(const std::string& output, int step, bool raw = false)
{
    if (!raw) step += kSplashSteps;
    const std::string head = "step " + std::to_string(step) + "\n";
    const std::size_t from = output.find(head);
    if (from == std::string::npos) return "?";
    std::size_t to = output.find("step " + std::to_string(step + 1) + "\n", from);
    if (to == std::string::npos) to = output.find("tree\n", from);
    std::stringstream lines(output.substr(from + head.size(), to - from - head.size()));
    std::string report;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  focus ", 0) != 0 || line.rfind("  focus main/", 0) == 0) report += line + "\n";
    return report;
}

TEST(MenuRunSteps, KeysAndThePointerMoveTheFocusAndEnterChoosesOnce)
{
    // 1 nothing, 2 Down, 3 Up, 4 pointer over quit, 5 nothing, 6 Enter, 7 pointer into empty
    // space. (Accept is not taken in the update after the pointer focused a button.)
    const ToolRun r = menurun("-\ndown\nup\nmove 640 460\n-\nenter\nmove 100 100\n");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(stepReport(r.output, 1), "  focus main/T_BUTTON play\n");
    EXPECT_EQ(stepReport(r.output, 2),
              "  button__7 OnFocusDown off\n  button__8 OnFocusDown on\n  focus main/T_BUTTON quit\n");
    EXPECT_EQ(stepReport(r.output, 3),
              "  button__8 OnFocusUp off\n  button__7 OnFocusUp on\n  focus main/T_BUTTON play\n");
    const std::string over = stepReport(r.output, 4);
    EXPECT_NE(over.find("  button__8 OnMouseIn\n"), std::string::npos) << over;
    EXPECT_NE(over.find("  button__8 OnSetFocus on\n"), std::string::npos) << over;
    EXPECT_NE(over.find("focus main/T_BUTTON quit\n"), std::string::npos) << over;
    const std::string enter = stepReport(r.output, 6);
    EXPECT_NE(enter.find("  button__8 signal clicked\nmain: quit chosen\n"), std::string::npos) << enter;
    EXPECT_EQ(r.output.find("chosen"), r.output.rfind("chosen"));
    EXPECT_EQ(stepReport(r.output, 7), "  focus main/T_BUTTON quit\n");
    // Past the splash: the main screen over the background, the splash gone.
    const std::string tree = r.output.substr(r.output.find("tree\n"));
    EXPECT_EQ(tree.find("tree\n0 component \"background\""), 0u) << tree;
    EXPECT_NE(tree.find("\n0 component \"main\""), std::string::npos) << tree;
    EXPECT_EQ(tree.find("splash"), std::string::npos) << tree;
}

// The splash takes the Enter (menurun has told it the game is loaded); the main screen shows at the
// next update, when the splash hides.
TEST(MenuRunSteps, EnterOnTheSplashShowsTheMainScreen)
{
    const ToolRun r = menurun("");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(stepReport(r.output, 1, true), "  splash__0 OnAccept\n  focus main/T_BUTTON play\n");
    EXPECT_EQ(stepReport(r.output, 2, true), "  main__0 OnShow\n  splash__0 OnShow\n  focus main/T_BUTTON play\n");
}

// The pointer rests over quit while a key takes the focus to play; a press of the button
// (through the window's events and the input pump) clicks quit, as Enter on it would, and
// gives the pointer the focus back.
TEST(MenuRunSteps, APressGivesThePointerTheFocusBack)
{
    const ToolRun r = menurun("move 640 460\nup\npress\nrelease\n");
    ASSERT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(stepReport(r.output, 2),
              "  button__8 OnFocusUp off\n  button__7 OnFocusUp on\n  focus main/T_BUTTON play\n");
    EXPECT_EQ(stepReport(r.output, 3),
              "  button__8 OnPressedDown\n  button__8 signal clicked\nmain: quit chosen\n"
              "  button__7 OnSetFocus off\n  button__8 OnSetFocus off\n  button__8 OnSetFocus on\n"
              "  focus main/T_BUTTON quit\n");
    EXPECT_EQ(r.output.find("chosen"), r.output.rfind("chosen"));
    EXPECT_EQ(stepReport(r.output, 4), "  focus main/T_BUTTON quit\n");
}

TEST(MenuRunSteps, AfterADownQuitIsDrawnOpaqueAndPlayFaded)
{
    ozra_test::TempFolder folder;
    const std::string png = folder.file("down.png");
    // The plates pop in over 0.4 s once the main screen shows: the picture is taken after it.
    std::string afterDown = "down\n";
    for (int i = 0; i < 15; ++i) afterDown += "-\n";
    ASSERT_EQ(menurun(afterDown, "--png '" + png + "' 320 180").code, 0);
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(png.c_str(), &w, &h, &channels, 4);
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(w, 320);
    auto at = [&](int x, int y) {
        const stbi_uc* p = rgba + (std::size_t(y) * 320 + std::size_t(x)) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int s = 0; s < 24; s += 8)
            if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
        return true;
    };
    // Play's upper half at 0.6 over the background's upper half; quit's at full alpha.
    EXPECT_TRUE(near(at(128, 80), 0x316747)) << std::hex << at(128, 80);
    EXPECT_TRUE(near(at(128, 109), 0x8F3F3F)) << std::hex << at(128, 109);
    stbi_image_free(rgba);
}

// The engine's log shows on standard error for the reasons of refused files; a run of the demo
// menu with focus, pointer and window changes refuses nothing, so it says nothing there.
TEST(MenuRunSteps, CleanRunSaysNothingOnStandardError)
{
    ozra_test::TempFolder folder;
    const std::string in = folder.file("input.txt"), err = folder.file("errors.txt");
    std::ofstream(in) << kPastSplash << "-\ndown\nup\nmove 640 460\npress\nrelease\nenter\n";
    const std::string command = "cd '" + std::string(OZRA_GAME_DIR) + "' && '" + std::string(OZRA_BUILD_DIR) +
                                "/tools/menurun/menurun' data/t_menu --steps 9 --input '" + in + "' > /dev/null 2> '" +
                                err + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::stringstream errors;
    errors << std::ifstream(err).rdbuf();
    EXPECT_EQ(errors.str(), "");
}

// An unknown word of the input file is said once on standard error with the file and its first
// line; the rest of its line is played (Down still moves the focus).
TEST(MenuRunSteps, UnknownWordsAreSaidOnceAndTheRestPlayed)
{
    ozra_test::TempFolder folder;
    const std::string in = folder.file("input.txt"), out = folder.file("out.txt"), err = folder.file("errors.txt");
    std::ofstream(in) << kPastSplash << "-\njump down\njump\n";
    const std::string command = "cd '" + std::string(OZRA_GAME_DIR) + "' && '" + std::string(OZRA_BUILD_DIR) +
                                "/tools/menurun/menurun' data/t_menu --steps 5 --input '" + in + "' > '" + out +
                                "' 2> '" + err + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::stringstream output, errors;
    output << std::ifstream(out).rdbuf();
    errors << std::ifstream(err).rdbuf();
    EXPECT_EQ(errors.str(), in + ":4: unknown word \"jump\" left out\n");
    EXPECT_NE(stepReport(output.str(), 2).find("focus main/T_BUTTON quit\n"), std::string::npos) << output.str();
}

// The hall of fame asks for the scores when shown; the highscore sub-module, stepped as the program
// steps it, hands it the stand-in service's answer once: a failed load and no rows.
TEST(MenuRunSteps, HallOfFameShownLoadsOnceAndHearsTheFailure)
{
    ozra_test::TempFolder folder;
    const std::string in = folder.file("input.txt"), out = folder.file("out.txt");
    std::string input;
    for (int i = 0; i < 60; ++i) input += "-\n";
    std::ofstream(in) << input;
    const std::string command = "cd '" + std::string(OZRA_GAME_DIR) + "' && '" + std::string(OZRA_BUILD_DIR) +
                                "/tools/menurun/menurun' data/t_menu hall_of_fame --steps 60 --input '" + in +
                                "' --tag menu_calls > '" + out + "' 2> /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::stringstream text;
    text << std::ifstream(out).rdbuf();
    const std::string output = text.str();
    const auto count = [&output](const std::string& line) {
        size_t n = 0;
        for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("menu call: hall_of_fame LoadFinished"), 1u) << output;
    EXPECT_EQ(count("menu call: hall_of_fame LoadFinished -1\n"), 1u) << output;
    EXPECT_EQ(count("hall_of_fame: loaded -1, rows 0\n"), 1u) << output;
}

}  // namespace
