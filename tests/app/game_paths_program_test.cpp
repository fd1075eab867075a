// The program's two ways on from the front end: the level alone (the bundled configuration's way,
// show_menu false) and the main menu (show_menu true), each ended by the player or by the
// developer's settings; and the front end's damaged input on both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace demo_picture;

struct GameRun {
    int status = -1;
    std::string output, errors;
};

std::string readText(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The program in the folder (a copy of the game folder) at 320 x 180 on the bundled level, its
// standard output through a pipe; show_menu, the BRINGUP table's entries and the print tags given.
GameRun runGame(const ozra_test::TempFolder& folder, bool showMenu, const std::string& bringUp,
            const std::string& printTags = "")
{
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder.file("data/" + name)) << text;
    };
    write("quality_settings.lua", "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
    write("config_exec_time.lua", "EXEC_TIME = { mili_sec = 3 }");
    write("config.lua", std::string("DATA_SCRIPTTESTER = { level_path = 'data/levels/level01', show_menu = ") +
                            (showMenu ? "true" : "false") + ", printf_tags = { " + printTags + " } }\n" +
                            "TEXTURES_PATH = { SETTINGS_HIGH = 'data/' }\nBRINGUP = { " + bringUp + " }");
    const std::string supp = std::string(OZRA_TESTS_DIR) + "/app/program_lsan.supp";
    const std::string out = folder.file("output.txt"), err = folder.file("errors.txt");
    const std::string statusFile = folder.file("status.txt");
    const std::string command = "cd '" + folder.path() + "' && { " + ozra_test::programEnvironment(folder.path()) +
                                " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" + supp +
                                "':print_suppressions=0 timeout " + std::string(ozra_test::kProgramTimeLimit) + " '" + std::string(OZRA_GAME_DIR) + "/tharrow' 2> '" +
                                err + "'; echo $? > '" + statusFile + "'; } | cat > '" + out + "'";
    GameRun run;
    if (std::system(command.c_str()) != 0) return run;
    const std::string status = readText(statusFile);
    if (status.empty()) return run;
    run.status = std::stoi(status);
    run.output = readText(out);
    run.errors = readText(err);
    return run;
}

const std::regex kFrontEndReady("tharrow: front end ready: [1-9]\\d* screens, \\d+ menu images, [1-9]\\d* loading frames\n");

// The level path on the bundled level, as the bundled configuration runs it but for BRINGUP.steps
// and the screenshot: the front end is built, the level plays four steps and the run ends in
// order. The rail starts on the demo model's camera: the picture is the level's.
TEST(GamePathsProgram, TheLevelAloneEndsAtTheStepsWithItsPicture)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("level.png");
    const GameRun r = runGame(folder, false, "steps = 4, map = true, screenshot = '" + png + "'");
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_TRUE(std::regex_search(r.output, kFrontEndReady)) << r.output;
    EXPECT_NE(r.output.find("tharrow: level module: level data/levels/level01, 4 steps, result exit\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("tharrow: runtime destroyed\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tharrow: demo scene:"), std::string::npos) << r.output;

    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 180);
    int dark = 0;
    for (uint32_t p : picture.pixels) dark += brightness(p) < 30;
    EXPECT_LT(dark, int(picture.pixels.size()) / 20) << "dark pixels: " << dark;

    // Under the level's own look (its grade and exposure, not the demo's): the crate's upper cells
    // in their texels' colours, orange at the left and blue at the right, and the ground's cells
    // before it light and dark in turn.
    const Ozra::float3x4 view = cameraView();
    const float fov = ozra_test::DemoSceneLayout::kFov;
    const auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    const uint32_t orange = picture.at(view, fov, {-0.25f, -0.5f, 0.75f});
    const uint32_t blue = picture.at(view, fov, {0.25f, -0.5f, 0.75f});
    EXPECT_GE(channel(orange, 16), channel(orange, 0) + 48) << std::hex << orange;
    EXPECT_GT(channel(orange, 16), channel(orange, 8)) << std::hex << orange;
    EXPECT_GE(channel(blue, 0), channel(blue, 16) + 32) << std::hex << blue;
    for (float x : {-1.5f, 0.5f}) {
        const uint32_t light = picture.at(view, fov, {x, -2.5f, 0}), dark = picture.at(view, fov, {x + 1.0f, -2.5f, 0});
        EXPECT_GT(brightness(light), brightness(dark) + 45) << std::hex << light << " " << dark;
    }
}

// The recorded input of the menu path: line n is step n + 1's, the waits holding the lines after
// them; "-" elsewhere. Enter on the splash once it says "Press Enter" signs in and shows the main
// menu; once its plates have popped in, Down moves its focus from "Play" to "Quit"; Enter chooses
// it, which ends the game. The Up at the end is never played: the game is over by then.
std::string menuToQuit()
{
    return recordedLines(100, {{0, "wait shown splash/T_TEXT press enter"}, {1, "enter"}, {3, "wait shown main"},
                               {40, "down"}, {60, "enter"}, {99, "up"}});
}

// show_menu: the splash, the main menu and its "Quit": the menu's "ExitGame" ends the process with
// status 0, the report whole through the pipe and after it the program's last line (the sign-in
// at the splash wrote the first run's profile), the last frame written: the main menu with "Quit"
// focused at full alpha over "Play" at 0.6, on its two-tone background.
TEST(GamePathsProgram, TheMainMenuEndsAtQuitWithItsReportAndPicture)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    std::ofstream(folder.file("input.txt")) << menuToQuit();
    const std::string png = folder.file("menu.png");
    const GameRun r = runGame(folder, true, "input = '" + folder.file("input.txt") + "', screenshot = '" + png + "'",
                          "'default'");
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_TRUE(std::regex_search(r.output, kFrontEndReady)) << r.output;
    EXPECT_NE(r.output.find("\nmain: quit chosen\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("play chosen"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tharrow: level module"), std::string::npos) << r.output;
    // Enter is the start action too; the steps follow the waits.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\ntharrow: menu actions: accept by slot 0 at step (\\d+), action1 by "
                                                       "slot 0 at step \\1, down by slot 0 at step \\d+, accept by slot 0 "
                                                       "at step (\\d+), action1 by slot 0 at step \\2\n"
                                                       "tharrow: [1-9]\\d* steps, [1-9]\\d* frames, 0 levels finished, "
                                                       "profile [^\n]*/user-data/Morvane/Tharrow The Video Game/0: "
                                                       "saved\n$")))
        << r.output;

    expectMainMenu(loadPicture(png), true);
}

// Without BRINGUP.steps the recorded input's last line is the developer's end, on either path: the
// level returns after its 12 main-loop steps (a step or two of them the level's loading and
// start) and the menu ends with its report; a "down" past the end is never played.
TEST(GamePathsProgram, WithoutStepsTheRecordedInputsEndEndsTheRun)
{
    for (const bool showMenu : {false, true}) {
        SCOPED_TRACE(showMenu ? "main menu" : "level alone");
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        std::ofstream(folder.file("input.txt")) << "-\n-\nenter\n-\n-\n-\n-\n-\n-\n-\n-\n-\n";
        const GameRun r = runGame(folder, showMenu, "input = '" + folder.file("input.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.output << r.errors;
        std::smatch level;
        const bool played = std::regex_search(
            r.output, level, std::regex("tharrow: level module: level data/levels/level01, (\\d+) steps, result exit\n"));
        EXPECT_EQ(played, !showMenu) << r.output;
        if (played) {
            EXPECT_GE(std::stoi(level[1]), 8) << r.output;
            EXPECT_LE(std::stoi(level[1]), 12) << r.output;
        }
        const std::string actions = showMenu ? "tharrow: menu actions: accept by slot 0 at step 3, action1 by slot 0 at step 3\n"
                                             : "tharrow: menu actions: ";
        EXPECT_NE(r.output.find(actions), std::string::npos) << r.output;
    }
}

// Damaged front-end input. The loading dot that does not load: the frames go on without dots,
// said once, and the run ends as it would. A menu folder without screens: the level alone plays
// on, while the main menu cannot run: one line naming the folder, status 1. A recorded input that
// cannot be read: one line naming it, and neither path starts its run: status 1. Every end is
// followed by the program's last line.
TEST(GamePathsProgram, DamagedFrontEndInput)
{
    const struct {
        const char* name;
        std::function<void(const ozra_test::TempFolder&)> damage;
        bool showMenu;
        int status;
        std::string message;  // on standard error, once
        bool levelPlays;
        const char* bringUp = "steps = 4";
    } cases[] = {
        {"loading dot that is no picture",
         [](const ozra_test::TempFolder& f) {
             fs::remove(f.file("data/dot.png"));
             std::ofstream(f.file("data/dot.png")) << "not a picture";
         },
         false, 0, "Loading screen: data/dot.png did not load: the loading frames show no dots\n", true},
        {"menu folder without screens, level alone",
         [](const ozra_test::TempFolder& f) {
             fs::remove(f.file("data/t_menu"));
             fs::create_directories(f.file("data/t_menu"));
         },
         false, 0, "", true},
        {"menu folder without screens, main menu",
         [](const ozra_test::TempFolder& f) {
             fs::remove(f.file("data/t_menu"));
             fs::create_directories(f.file("data/t_menu"));
         },
         true, 1, "tharrow: the menu folder data/t_menu has no screens: the main menu cannot run\n", false},
        {"recorded input that cannot be read, level alone", [](const ozra_test::TempFolder&) {}, false, 1,
         "missing.input: recorded input not played (the file cannot be read)\n", false,
         "steps = 4, input = 'missing.input'"},
        {"recorded input that cannot be read, main menu", [](const ozra_test::TempFolder&) {}, true, 1,
         "missing.input: recorded input not played (the file cannot be read)\n", false,
         "steps = 4, input = 'missing.input'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
        c.damage(folder);
        const GameRun r = runGame(folder, c.showMenu, c.bringUp);
        EXPECT_EQ(r.status, c.status) << r.output << r.errors;
        // The loading frames go on whatever the dot and the menu hold.
        EXPECT_TRUE(std::regex_search(r.output, std::regex("tharrow: front end ready: \\d+ screens, \\d+ menu images, "
                                                           "[1-9]\\d* loading frames\n")))
            << r.output;
        if (!c.message.empty()) {
            const size_t at = r.errors.find(c.message);
            EXPECT_NE(at, std::string::npos) << r.errors;
            EXPECT_EQ(at, r.errors.rfind(c.message)) << r.errors;
            EXPECT_EQ(r.errors.find("data/dot.png"), r.errors.rfind("data/dot.png")) << r.errors;
        }
        const bool played =
            r.output.find("tharrow: level module: level data/levels/level01, 4 steps, result exit\n") != std::string::npos;
        EXPECT_EQ(played, c.levelPlays) << r.output << r.errors;
        if (c.showMenu) {
            EXPECT_EQ(r.output.find("tharrow: menu actions:"), std::string::npos) << r.output;
        }
        EXPECT_TRUE(std::regex_search(r.output, std::regex("\ntharrow: \\d+ steps, [1-9]\\d* frames, 0 levels finished, "
                                                           "profile [^\n]*/0: [^\n]+\n$")))
            << r.output;
    }
}

}  // namespace
