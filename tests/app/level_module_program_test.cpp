// The level path in the program: the level module plays the bundled level over the front end's menu.
// A recorded input file (tests/app/data/level_module.input) moves the mouse, presses Esc (no pause
// menu without a front end: the press is ignored) and takes the focus away and back (the level
// waits for the window meanwhile). At exit
// the program says the level, the steps and the result, the player with its cursor, the game
// system's mechanics and mini-games in their order, the window waits and the ignored pause
// presses; the level's "hud" screen says the calls it got (print tag "menu_calls"); the last frame
// shows the level. Where the rig's first ride ends the level saves a checkpoint and the "system"
// screen shows its notice on the plate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/app/menu_calls_log.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using namespace demo_picture;

// The recorded input (tests/app/data/level_module.input), line n main-loop step n's input: the
// pointer to three quarters across and a quarter down at 10, Esc at 20, the focus lost at 30 and
// back at 35.
const std::string kInput = std::string(OZRA_TESTS_DIR) + "/app/data/level_module.input";

using menu_calls::screenCalls;

// Pixels of the crates' orange, lit or not: red well above green, green well above blue.
int orangePixels(const Picture& picture)
{
    int count = 0;
    for (uint32_t p : picture.pixels) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        count += r > 0x40 && g * 10 > r * 3 && g * 10 < r * 7 && b * 4 < r;
    }
    return count;
}

// The program on the bundled level over the front end's menu for the steps given, with the recorded
// input and the print tag "menu_calls": its status, what it printed and its last frame.
ProgramRun runWithRecordedInput(int steps, bool firstRun = true)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // Without a save the run is the player's first: the profile writes its defaults and the
    // "system" screen shows the saving notice.
    if (!firstRun) {
        const std::string saves = folder.file("user-data/Morvane/Tharrow The Video Game");
        std::filesystem::create_directories(saves);
        std::ofstream(saves + "/0") << "RANK = 3\n";
    }
    const std::string png = folder.file("level.png");
    ProgramRun run;
    run.status = runProgram(folder.path(),
                            "steps = " + std::to_string(steps) + ", input = '" + kInput + "', screenshot = '" + png + "'",
                            run.output, "data/levels/level01", "'menu_calls'");
    run.picture = loadPicture(png);
    return run;
}

TEST(LevelModuleProgram, PlaysTheLevelWaitsForTheWindowIgnoresPauseAndReportsAtExit)
{
    // The run as long as the input.
    const int steps = ozra_test::inputLineCount(ozra_test::readText(kInput));
    ASSERT_GT(steps, 0) << kInput;
    const ProgramRun run = runWithRecordedInput(steps);
    const std::string& output = run.output;
    ASSERT_EQ(run.status, 0) << output;

    EXPECT_NE(output.find("\ntharrow: level module: level data/levels/level01, " + std::to_string(steps) +
                          " steps, result exit\n"),
              std::string::npos)
        << output;
    // The keyboard and mouse in slot 0 plays; in a window its cursor is the pointer: x from -16/9
    // to 16/9, y from -1 at the top.
    EXPECT_NE(output.find("\ntharrow: players: slot 0 KM cursor 0.889 -0.500\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\ntharrow: mechanics: DecalsManager, MicroMoveManager, InputListener, UNKNOWN NAME, "
                          "AVATAR_MECHANIC, UNKNOWN NAME, CoverManager, BasicMech, MUSIC_PLAYER, WarningsMech, "
                          "Demolition, RAGE_MECHANIC, HudDisplay, SneakBreaker, UNKNOWN NAME, UNKNOWN NAME, "
                          "UNKNOWN NAME, OBJECT_ROTATION_MECHANIC\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\ntharrow: mini-games: GestureBlocker, Stage, PathChooser, WaitForAccept, MoviePlayer\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\ntharrow: window waits: 1, ignored pause presses: 1\n"), std::string::npos) << output;
    // The bring-up's probes followed every level step; the game system is gone at the end.
    EXPECT_NE(output.find("\ntharrow: level frame: " + std::to_string(steps) + " frames, "), std::string::npos) << output;
    const size_t destroyed = output.find("\ntharrow: runtime destroyed\n");
    EXPECT_GT(destroyed, output.find("\ntharrow: window waits: ")) << output;

    // The menu's start, the load's player count (one player when none is assigned), the run's
    // reset and screens shown, the start's full restart and the player count again (its lower-case
    // "setPlayerNum" reaches the same function; a run without assigned players plays with one),
    // and at the end the HUD hidden: no pause menu came between,
    // and a run ending with "exit" shows no cursor. At the level's start the avatar's player slot
    // takes its default state (no blockade mark, its grenades), player 0 gets the pistol and the
    // harpoon, the minigun, the shotgun and the bow (each shooting, projectile shooting or bow
    // mechanic's reset takes the blockade mark away once more: pistol, harpoon, shotgun, bow; the
    // pistol in hand installs its cursor and its clip is shown full),
    // the reload stops blinking and the grenades are said again; the weapons put down at 0 s show
    // the blockade mark from the first step and the weapons drawn at 1 s take it away (the clip's
    // blink is said off as they go down). The score and health mechanic's start says the score,
    // the multiplier and the full health, and the score again; rage's start its empty meter; the
    // HUD display's start shows the HUD, which the screen does at the next step, once for each
    // "ShowHud".
    const std::vector<std::string> hud = screenCalls(output, "hud");
    const std::vector<std::string> expected = {"Reset",
                                               "OnShow false",
                                               "SetPlayerNum 1",
                                               "Reset",
                                               "ShowHud true",
                                               "InstantReset false",
                                               "SetBlockadeOnCursor 0 false",
                                               "SetGrenadesNum 0 0",
                                               "SetWeapons 0 true 0",
                                               "SetBlockadeOnCursor 0 false",
                                               "SetBlockadeOnCursor 0 false",
                                               "SetBlockadeOnCursor 0 false",
                                               "SetBlockadeOnCursor 0 false",
                                               "ChangeCursor 0 \"pistol\"",
                                               "SetAmmo 0 30 30",
                                               "ShowAmmo 0 true",
                                               "BlinkReload 0 false",
                                               "SetGrenadesNum 0 0",
                                               "SetScore 0 0",
                                               "SetScoreMultiplier 0 1",
                                               "SetHp 1",
                                               "SetScore 0 0",
                                               "SetRage 0",
                                               "SetNumberOfBars 0",
                                               "ShowHud true",
                                               "SetPlayerNum 1",
                                               "OnShow true",
                                               "OnShow true",
                                               "BlinkReload 0 false",
                                               "SetBlockadeOnCursor 0 true",
                                               "SetBlockadeOnCursor 0 false",
                                               "ShowHud false"};
    EXPECT_EQ(hud, expected) << output;
    // Start-up shows the screen once the front end is built. A first run writes the defaults at
    // the load and again at the first step, but a level plays without the saving notices.
    EXPECT_EQ(screenCalls(output, "system"), (std::vector<std::string>{"Reset", "OnShow false", "OnShow true"}))
        << output;

    const Picture& picture = run.picture;
    ASSERT_EQ(picture.width, 320) << output;
    ASSERT_EQ(picture.height, 180);
    EXPECT_GT(orangePixels(picture), 150);
}

// The level's CHECKPOINT at 8 s on its clock runs near step 305 (the fork's half second back, the
// slow motion from 5 s to 6.5 s and the window's wait come first); 30 steps later its two-second
// notice is still up.
constexpr int kNoticeSteps = 335;

// Pixels of the notices plate's teal (the label's letters and the edges aside).
int platePixels(const Picture& picture, bool inside)
{
    using L = SystemScreenLayout;
    const ozra_test::MenuRect plate = ozra_test::menuLayerRect("system", "info");
    const float scale = float(picture.width) / 1280.0f;
    const int x0 = int(float(plate.x) * scale), y0 = int(float(plate.y) * scale);
    const int x1 = int(float(plate.x + plate.width) * scale), y1 = int(float(plate.y + plate.height) * scale);
    const int pr = int(L::kPlateColour >> 16), pg = int((L::kPlateColour >> 8) & 0xFF), pb = int(L::kPlateColour & 0xFF);
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if ((x >= x0 && x < x1 && y >= y0 && y < y1) != inside) continue;
            const uint32_t p = picture.pixels[size_t(y) * size_t(picture.width) + size_t(x)];
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            count += std::abs(r - pr) < 24 && std::abs(g - pg) < 24 && std::abs(b - pb) < 24;
        }
    return count;
}

TEST(LevelModuleProgram, CheckpointShowsItsNoticeOnTheSystemScreen)
{
    const ProgramRun run = runWithRecordedInput(kNoticeSteps, false);
    const std::string& output = run.output;
    ASSERT_EQ(run.status, 0) << output;

    // Shown by start-up; the notice once, the screen shown with it and not hidden yet.
    EXPECT_EQ(screenCalls(output, "system"),
              (std::vector<std::string>{"Reset", "OnShow false", "OnShow true",
                                        "ShowInfo \"CHECKPOINT\" \"ico2\" true 2", "OnShow true"}))
        << output;

    const Picture& picture = run.picture;
    ASSERT_EQ(picture.width, 320) << output;
    ASSERT_EQ(picture.height, 180);
    // The plate's area at the picture's scale.
    const ozra_test::MenuRect plate = ozra_test::menuLayerRect("system", "info");
    const int area = plate.width * picture.width / 1280 * (plate.height * picture.width / 1280);
    EXPECT_GT(platePixels(picture, true), area * 6 / 10) << platePixels(picture, false);
    EXPECT_LT(platePixels(picture, false), 20);
}

}  // namespace
