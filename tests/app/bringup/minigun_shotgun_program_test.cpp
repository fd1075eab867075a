// The minigun and the shotgun on the demo level's level-only path with its recorded input
// (minigun_shotgun.input): on the stage, 3 takes the minigun and the held fire button spins
// it up, fires volleys with the HUD's ring of marks turning and heats it to an overheat; it spins
// down, cools and fires again; Q takes the shotgun, four rounds each throw a shell, R and the
// timing game's answer reload it shell by shell until a click breaks the reload off and the
// shotgun, closed, fires. The exit report's weapon lines count it all, and a picture while the
// minigun fires shows the HUD's heat bar part filled. A run on the bundled configuration, on the
// level alone with 150 steps, the map and the bring-up's shots, starts with the level's six weapons
// and reports them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using demo_picture::Picture;
using ozra_test::missingInOrder;

struct FamilyRun {
    int status = -1;
    std::string output;
    std::vector<Picture> pictures;
};

// A fresh copy of the game folder in which the skills give the players their perks.
void prepare(const ozra_test::TempFolder& folder)
{
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
}

// The program on the level playing the recorded input to its end, with the menu calls said and a
// picture at every fifth line of the minigun's first firing.
FamilyRun play()
{
    ozra_test::TempFolder folder;
    prepare(folder);
    // The bundled input; its first press after the Asura bar's wait (its last) holds the minigun's
    // fire button, and the first volley comes about 30 lines later, once the barrels spin: the
    // pictures from 40 to 90 lines after that volley show the heat bar filling.
    std::string input = ozra_test::demoLevelFile("minigun_shotgun.input");
    Ozra::RecordedInput steps;
    steps.parse(input, "minigun_shotgun.input");
    int bar = -1, press = -1;
    for (int s = 0; s < steps.stepCount() && press < 0; ++s) {
        if (steps.step(s).wait == Ozra::RecordedStep::Wait::kShown) bar = s;
        else if (steps.step(s).press) press = s - bar;
    }
    std::vector<std::pair<std::string, int>> shots;
    if (bar >= 0 && press >= 0)
        for (int line = press + 30 + 40; line <= press + 30 + 90; line += 5) {
            shots.push_back({folder.file("heat" + std::to_string(shots.size()) + ".png"), line});
            input = ozra_test::withInputWord(input, "wait shown ", line, "shot " + shots.back().first);
        }
    std::ofstream(folder.file("weapons.input")) << input;
    FamilyRun run;
    run.status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("weapons.input") + "'", run.output,
                                          "data/levels/level01", "'menu_calls', 'default'");
    for (const auto& [path, line] : shots)
        if (std::filesystem::exists(path)) run.pictures.push_back(demo_picture::loadPicture(path));
    return run;
}

// The program on the bundled configuration: its own data/config.lua, on the level alone for 150
// steps (past the map's checkpoint restore at step 120 and the bring-up's second shot) with the
// map and the bring-up's shots, at the picture size and pacing of the other runs.
FamilyRun playBundled()
{
    ozra_test::TempFolder folder;
    prepare(folder);
    std::filesystem::copy_file(std::string(OZRA_GAME_DIR) + "/data/config.lua", folder.file("data/config.lua"));
    std::ofstream(folder.file("data/config.lua"), std::ios::app)
        << "\nDATA_SCRIPTTESTER.show_menu = false\nBRINGUP = { steps = 150, map = true, shots = true }\n";
    FamilyRun run;
    run.status = demo_picture::runProgram(folder.path(), "", run.output, "", "", false, "dummy", true);
    return run;
}

// The number after "<what> " in the text, or -1.
int counted(const std::string& text, const std::string& what)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("(^|, )" + what + " (\\d+)(,|$)"))) return -1;
    return std::stoi(m[2].str());
}

// What the exit report says the weapon counted ("" when it has no line).
std::string weaponLine(const std::string& output, const std::string& weapon)
{
    std::smatch m;
    if (!std::regex_search(output, m, std::regex("\ntharrow: weapon " + weapon + ": ([^\n]*)\n"))) return "";
    return m[1].str();
}

TEST(MinigunShotgunProgram, TheMinigunOverheatsAndTheShotgunsReloadIsBrokenOff)
{
    auto bundled = std::async(std::launch::async, playBundled);
    const FamilyRun run = play();
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    EXPECT_EQ(out.find("Blad w skrypcie"), std::string::npos) << out;

    // The minigun: every volley minigun.gun's rays, an overheat, a spin-down at least; the shotgun: four
    // rounds and the one after the break-off each threw a shell, some shells went in, one reload
    // broken off.
    const std::string minigun = weaponLine(out, "minigun");
    const int volleys = counted(minigun, "volleys");
    EXPECT_GT(volleys, 0) << minigun;
    const int rays = int(ozra_test::dataTableNumber("mechanics/weapons/minigun.gun",
                                                    {"GUN_DATA", "STD_MINIGUN_SHOOTING_MECHANIC", "shots_in_shot"}));
    EXPECT_EQ(counted(minigun, "rays"), rays * volleys) << minigun;
    EXPECT_GE(counted(minigun, "overheats"), 1) << minigun;
    EXPECT_GE(counted(minigun, "spin-downs"), 1) << minigun;
    const std::string shotgun = weaponLine(out, "shotgun");
    EXPECT_GT(counted(shotgun, "shells inserted"), 0) << shotgun;
    EXPECT_GE(counted(shotgun, "reload break-offs"), 1) << shotgun;
    EXPECT_GE(counted(shotgun, "shells ejected"), 5) << shotgun;

    // The HUD in turn: the heat bar shown and filling to 0.9, the cursor in its firing mode; the
    // shotgun's timing game answered in its normal zone, the insertions' progress bars, and the
    // heat bar hidden once the minigun was put away.
    EXPECT_EQ(missingInOrder(out, {"hud: heat bar shown\n", "hud: cursor mode firing\n", "hud: heat 0.5\n",
                                   "hud: heat 0.9\n", "menu call: hud StartActiveReload 0 ",
                                   "hud: active reload needle ",
                                   "menu call: hud ReloadResult 0 \"NORMAL_RELOAD_SHOTGUN\"\n",
                                   "menu call: hud StartReloadProgressBar 0 "}),
              "")
        << out;
    EXPECT_NE(out.find("hud: heat bar hidden\n"), std::string::npos) << out;
    // The ring turned: its angle took many values.
    std::set<std::string> angles;
    const std::regex turn(R"(\nmenu call: hud SetCursorRotation 0 ([-0-9.e]+) 3\n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), turn); it != std::sregex_iterator(); ++it)
        angles.insert((*it)[1].str());
    EXPECT_GT(angles.size(), 10u);

    // A picture while the minigun fired: the heat bar's fill at a fifth of its width, its dark back
    // at its right end (taken at 320 x 180, a quarter of the layout).
    const ozra_test::MenuRect heat = ozra_test::menuLayerRect("hud", "heat");
    const int y = (heat.y + heat.height / 2) / 4;
    const int filled = (heat.x + heat.width / 5) / 4, empty = (heat.x + heat.width - 8) / 4;
    ASSERT_FALSE(run.pictures.empty()) << out;
    int partFilled = 0;
    std::ostringstream seen;
    for (const Picture& p : run.pictures) {
        ASSERT_EQ(p.width, 320);
        const uint32_t a = p.pixels[size_t(y) * 320 + size_t(filled)], b = p.pixels[size_t(y) * 320 + size_t(empty)];
        seen << std::hex << a << "/" << b << " ";
        const uint32_t heat = 0xFF000000u | HudScreenLayout::kHeatColour;
        if (demo_picture::near(a, heat, 24) && !demo_picture::near(b, heat, 60)) ++partFilled;
    }
    EXPECT_GT(partFilled, 0) << seen.str();

    // The bundled configuration gives every player the level's weapons and reports the families.
    const FamilyRun b = bundled.get();
    ASSERT_EQ(b.status, 0) << b.output;
    const std::regex weapons(R"(\ntharrow: player 0 weapons: main \[pistol, harpoon, [^\]\n]*minigun, shotgun, bow\])");
    EXPECT_TRUE(std::regex_search(b.output, weapons)) << b.output;
    for (const char* weapon : {"minigun", "shotgun"}) EXPECT_NE(weaponLine(b.output, weapon), "") << weapon << b.output;
    // The bow, last of the level's weapons, counts its arrows per type: none left it here.
    EXPECT_EQ(weaponLine(b.output, "bow"), "arrows arrow 0, arrows arrow_explosive 0") << b.output;
}

}  // namespace
