// The players' avatar in the program: the bundled level with the pistol alone in its weapon list gives
// player 0 the pistol, the weapons go
// down at the level's start and up once the rail moves, and a recorded file
// (tests/app/data/avatar_keys.input) presses the weapon keys 1, 2 and 3, the next-weapon key Q and
// the grenade key G, one step each. With one weapon and
// no grenade weapon nothing switches or throws. At exit the program says the weapon types, the
// player's weapons and grenades and what the avatar saved at the level's CHECKPOINT; the "hud"
// screen says the calls it got.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tools/writers/weapon_content_writer.h"

namespace {

// The recorded keys (tests/app/data/avatar_keys.input): 1, 2, 3, Q and G at steps spread over the
// first seconds after the weapons came up at 1 s, its lines running past the level's CHECKPOINT
// at 8 s on its clock, near step 305.
const std::string kInput = std::string(OZRA_TESTS_DIR) + "/app/data/avatar_keys.input";

// The calls the "hud" screen said, in order, without the screen's name.
std::vector<std::string> hudCalls(const std::string& output)
{
    std::vector<std::string> calls;
    const std::regex line("menu call: hud ([^\n]*)\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        calls.push_back((*it)[1].str());
    return calls;
}

bool has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(AvatarProgram, GivesThePistolIgnoresSwitchesWithoutWeaponsAndReportsTheCheckpoint)
{
    ozra_test::TempFolder folder;
    // The level with the pistol alone: the bundled config, its weapon list set again after it.
    std::filesystem::create_directories(folder.file("data/levels/level01"));
    std::ofstream(folder.file("data/levels/level01/config"))
        << ozra_test::demoLevelFile("config") + "\nLEVEL_SETTINGS.std_weapon_set = { \"pistol\" }\n";
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // A returning player: no saving notice over the run.
    const std::string saves = folder.file("user-data/Morvane/Tharrow The Video Game");
    std::filesystem::create_directories(saves);
    std::ofstream(saves + "/0") << "RANK = 3\n";
    const int steps = ozra_test::inputLineCount(ozra_test::readText(kInput));
    ASSERT_GT(steps, 0) << kInput;
    std::string output;
    const int status = demo_picture::runProgram(folder.path(),
                                  "steps = " + std::to_string(steps) + ", input = '" + kInput + "'",
                                  output, "data/levels/level01", "'menu_calls'");
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\ntharrow: level module: level data/levels/level01, " + std::to_string(steps) +
                          " steps, result exit\n"),
              std::string::npos)
        << output;

    // The one weapon type, with the model and draw time its file gives.
    using P = ozra_writers::PistolLayout;
    EXPECT_NE(output.find(std::string("\ntharrow: weapon type pistol: object ") + P::kObjectPath +
                          ", draw time 0.40 s, mechanics "),
              std::string::npos)
        << output;
    // The player holds the pistol from the main list; the keys changed nothing.
    std::smatch player;
    ASSERT_TRUE(std::regex_search(output, player,
                                  std::regex(R"(\ntharrow: player 0 weapons: main \[pistol\] at 0, temporary \[\] at -1, )"
                                             R"(pending \[\], main active true; in hand pistol, hide state [012]; )"
                                             R"(grenades (\d+) of (\d+)\n)")))
        << output;
    const std::string grenades = player[1].str();
    EXPECT_LE(std::stoi(grenades), std::stoi(player[2].str()));
    EXPECT_EQ(output.find("\ntharrow: player 1 weapons:"), std::string::npos) << output;

    // At 8 s the avatar saved its entry (no snap node, the weapons folder's seven types with the
    // tank and the bow, enabled, the weapons up since 1 s) and player 0's slot with its main list.
    // (The switch state is the draw's: a weapon without a move mechanic is always under way.)
    EXPECT_TRUE(std::regex_search(
        output, std::regex("\ntharrow: avatar checkpoint: snap nodes 0, weapon types 7, enabled true, weapons down "
                           "false; player 0: switch state [02], main current 0, main active true, shooting enabled "
                           "true, shown true, grenades " +
                           grenades + ", weapons down false, main \\[pistol\\]\n")))
        << output;

    // The level's start told the HUD the weapons and grenades; no press switched a weapon.
    const std::vector<std::string> hud = hudCalls(output);
    EXPECT_TRUE(has(hud, "SetWeapons 0 true 0")) << output;
    EXPECT_TRUE(has(hud, "SetGrenadesNum 0 " + grenades)) << output;
    EXPECT_TRUE(has(hud, "BlinkReload 0 false")) << output;
    for (const std::string& call : hud) EXPECT_EQ(call.find("WeaponChange"), std::string::npos) << call;
    // G asked for a throw: refused without a grenade weapon, it says the unchanged count once more
    // after the two of the level's start.
    EXPECT_EQ(std::count(hud.begin(), hud.end(), "SetGrenadesNum 0 " + grenades), 3) << output;
}

}  // namespace
