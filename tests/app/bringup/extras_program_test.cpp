// The demo level's extras on the level-only path with its recorded input
// (extras.input): the quick-time route's right path leads to the crates' demolition, whose
// timer halts the timeline; the cover's tutorial hint still shows there, T opens the tutorial
// screen over the halted level and Enter closes it; the scripted crate's hits, before and after
// the second throws it back, reach the objective's 100 in time, the HUD says its success and the
// bonus is set, and only then the timeline goes on; the view passing the lamp trips its alarm once.
// The exit report's lines on the objectives, tutorials, alarms, marks and leaderboards, and the
// picture taken while the tutorial screen shows, whose panel is where the screen places it.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/front_end_pictures_writer.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using demo_picture::Picture;

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(ExtrasProgram, TheDemolitionTheTutorialAndTheLampsAlarmPlayAndTheReportSaysThem)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    const std::string png = folder.file("tutorial.png"), input = folder.file("extras.input");
    // The bundled input with the picture ten lines after the tutorial screen shows, before Enter.
    std::ofstream(input) << ozra_test::withInputWord(ozra_test::demoLevelFile("extras.input"), "wait shown t_tutorials",
                                                     10, "shot " + png);
    std::string output;
    ASSERT_EQ(demo_picture::runProgram(folder.path(), "input = '" + input + "'", output, "data/levels/level01",
                                       "'menu_calls', 'default'"),
              0)
        << output;
    EXPECT_EQ(output.find("Blad w skrypcie"), std::string::npos) << output;

    // In turn: the hint, the objective's start, the tutorial opened over it and closed, the four
    // hits, the success, and only then the timeline's line after the objective.
    // The line the script prints once the demolition is over.
    const std::vector<ozra_test::TimelineLine> script = ozra_test::timelineLines(ozra_test::demoLevelFile("level01.ls"));
    const size_t over = ozra_test::findTimelineLine(script, "PRINT(", ozra_test::findTimelineLine(script, "DEMOLITION("));
    ASSERT_LT(over, script.size());
    const std::string overLine = script[over].command.substr(6, script[over].command.size() - 7);
    size_t from = 0;
    const std::vector<std::string> inTurn = {
        "menu call: subtitles ShowHint \"tutorial_hint\" \"<key=TUT_HINT>\" true\n",
        "\nright_route\n",
        "menu call: hud ActivateDemolition 20\n",
        "t_tutorials: shows cover\n",
        "t_tutorials: chose OK\n",
        "menu call: hud RestoreHudAfterHide\n",
        "menu call: hud SetDemolitionValue 0.25\n",
        "menu call: hud SetDemolitionValue 0.5\n",
        "menu call: hud SetDemolitionValue 0.75\n",
        "menu call: hud SetDemolitionValue 1\n",
        "menu call: hud FinishDemolition true true 1\n",
        "hud: demolition success final\n",
        "\n" + overLine + "\n"};
    for (const std::string& line : inTurn) {
        const size_t at = output.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << " after " << from << "\n" << output;
        if (at != std::string::npos) from = at;
    }
    EXPECT_EQ(count(output, "FinishDemolition"), 1u) << output;
    // In time: the countdown never reached its end.
    EXPECT_EQ(output.find("menu call: hud SetDemolitionTime 0\n"), std::string::npos) << output;
    const std::regex hit(R"(\ncrate \w+ OnHit: damage 25\.0\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(output.begin(), output.end(), hit), std::sregex_iterator()), 4) << output;
    // The lamp's alarm tripped once and went.
    EXPECT_TRUE(std::regex_search(output, std::regex(R"(\nlamp \w+ SneakFail: bulb\n)"))) << output;
    EXPECT_EQ(count(output, " SneakFail: "), 1u) << output;

    for (const char* line : {"\ntharrow: objectives: objective 1 success\n", "\ntharrow: objectives: bonus yes\n",
                             "\ntharrow: tutorials: offered (cover), opened (cover)\n", "\ntharrow: sneak: fails 1, ",
                             "\ntharrow: leaderboards: none\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;

    // The tutorial's panel, below its button, in the tutorials' colour over the halted level.
    const Picture picture = demo_picture::loadPicture(png);
    ASSERT_FALSE(picture.pixels.empty());
    const ozra_test::MenuRect panel = ozra_test::menuLayerRect("t_tutorials", "panel");
    const int x = (panel.x + 20) * picture.width / 1280;
    const int y = (panel.y + panel.height - 20) * picture.height / 720;
    const uint32_t pixel = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
    EXPECT_TRUE(demo_picture::near(pixel, TutorialScreenLayout::kPanelColour, 30)) << std::hex << pixel;
}

}  // namespace
