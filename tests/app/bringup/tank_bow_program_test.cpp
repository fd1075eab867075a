// The demo level's tank-and-bow stretch on the level-only path with its recorded input
// (tank_bow.input): the quick-time route's left route, once its crate is done, hands the
// player the tank; its cursor shows on the HUD and follows the pointer with a lag, three clicks on
// the crate fire three shells, each after the last one's shot and cooldown; then the bow, a plain
// arrow and, after F, an explosive one, the debug free camera's toggle left alone. The exit
// report's weapon lines, the HUD's calls and the picture taken while the turret aims at the crate,
// whose cursor stands on the pointer; the bow's aim mark in two pictures, each where the aim is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/input/recorded_input.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tests/support/menu_layers.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

using demo_picture::Picture;

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

int count(const std::string& output, const std::regex& line)
{
    return int(std::distance(std::sregex_iterator(output.begin(), output.end(), line), std::sregex_iterator()));
}

// The pixels near the colour (0xRRGGBB) inside the square of the side given (layout pixels of
// 1280 x 720) centred on the layout point.
int pixelsNear(const Picture& picture, int x, int y, int side, uint32_t colour)
{
    const float scale = float(picture.width) / 1280.0f;
    const int left = int(float(x - side / 2) * scale), top = int(float(y - side / 2) * scale);
    const int size = int(float(side) * scale);
    int found = 0;
    for (int py = std::max(0, top); py < std::min(picture.height, top + size); ++py)
        for (int px = std::max(0, left); px < std::min(picture.width, left + size); ++px)
            if (demo_picture::near(picture.pixels[size_t(py) * size_t(picture.width) + size_t(px)],
                                   0xFF000000u | colour, 12))
                ++found;
    return found;
}

TEST(TankBowProgram, TheTurretFollowsThePointerFiresAtTheCratesAndTheBowShootsBothArrows)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    // The bundled skills give the explosive arrows.
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    const std::string png = folder.file("tank.png"), bowOnCrate = folder.file("bow_crate.png"),
                      bowAside = folder.file("bow_aside.png");
    // The bundled input, with the picture a few lines before the first click at the crate, the
    // turret's cursor settled there; the pointer's place before it (aside) and at the crate. The
    // bow's draw is the fourth press (after the turret's three shells); after it the pointer goes
    // aside until F, which turns to the explosive arrows: a picture a few lines before each.
    const std::string bundled = ozra_test::demoLevelFile("tank_bow.input");
    Ozra::RecordedInput steps;
    steps.parse(bundled, "tank_bow.input");
    int cursor = -1, firstClick = -1, presses = 0, bowDraw = -1, arrowChange = -1;
    float asideX = -1, asideY = -1, crateX = -1, crateY = -1;
    for (int s = 0; s < steps.stepCount() && arrowChange < 0; ++s) {
        const Ozra::RecordedStep& step = steps.step(s);
        if (step.wait == Ozra::RecordedStep::Wait::kShown && step.waitFor.ends_with("/tank_cursor")) cursor = s;
        if (cursor < 0) continue;
        if (step.move && asideX < 0) asideX = step.x, asideY = step.y;
        if (step.press && ++presses == 1) firstClick = s - cursor, crateX = step.x, crateY = step.y;
        if (step.press && presses == 4) bowDraw = s - cursor;
        if (bowDraw >= 0 && std::find(step.keys.begin(), step.keys.end(), int('F')) != step.keys.end())
            arrowChange = s - cursor;
    }
    ASSERT_GT(firstClick, 5);
    ASSERT_GT(bowDraw, firstClick);
    ASSERT_GT(arrowChange, bowDraw + 5);
    std::string input = ozra_test::withInputWord(bundled, "wait shown hud/", firstClick - 5, "shot " + png);
    input = ozra_test::withInputWord(input, "wait shown hud/", bowDraw - 5, "shot " + bowOnCrate);
    input = ozra_test::withInputWord(input, "wait shown hud/", arrowChange - 5, "shot " + bowAside);
    std::ofstream(folder.file("tank_bow.input")) << input;
    std::string output;
    const int status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("tank_bow.input") + "'", output,
                                                "data/levels/level01", "'menu_calls', 'default'");
    ASSERT_EQ(status, 0) << output;
    EXPECT_FALSE(has(output, "Blad w skrypcie")) << output;

    // The left route's events come first, then the tank's cursor shows and the turret's shots
    // switch it to its busy look and back.
    size_t from = 0;
    for (const char* line : {"\nleft_route\n", "\naccepted\n", "\nhud: tank_cursor shown\n",
                             "\nmenu call: hud/T_PLAYER_HUD 1/tank_cursor ChangeCursorMode false\n",
                             "\nmenu call: hud/T_PLAYER_HUD 1/tank_cursor ChangeCursorMode true\n"}) {
        const size_t at = output.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << " after " << from;
        if (at != std::string::npos) from = at;
    }
    // The turret's cursor moves over several draws toward the pointer (a lag, not a jump): the
    // places it is sent to between the first and the crate's differ.
    std::set<std::string> places;
    const std::regex position("\nmenu call: hud SetPosition \"tank_cursor\" ([-0-9.e]+ [-0-9.e]+) 0\n");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), position); it != std::sregex_iterator(); ++it)
        places.insert((*it)[1]);
    EXPECT_GT(places.size(), 10u);

    // Three shells, each stopped somewhere in the scene, some on the crates.
    EXPECT_TRUE(has(output, "\ntharrow: weapon tank: shots 3\n")) << output;
    EXPECT_GE(count(output, std::regex("\ntank shell \\S+ stopped on ")), 2) << output;
    EXPECT_GE(count(output, std::regex("\ntank shell \\S+ stopped on crate")), 1) << output;
    EXPECT_TRUE(has(output, "\ntharrow: weapon bow: arrows arrow 1, arrows arrow_explosive 1\n")) << output;
    // F turns the bow's arrows and nothing else: the debug free camera's keyboard input never
    // sees a press of its toggle.
    EXPECT_FALSE(has(output, "free camera input: ")) << output;

    // The picture while the turret aims at the crate: its cursor in the ready look centred on the
    // pointer.
    const Picture picture = demo_picture::loadPicture(png);
    ASSERT_FALSE(picture.pixels.empty());
    using H = HudScreenLayout;
    // The cursors' sizes as the hud's layer tree lays them out.
    const int tankCursorSize = ozra_test::menuLayerRect("hud", std::string("T_PLAYER_HUD 1/") + H::kTankCursor).width;
    const int aimMarkSize = ozra_test::menuLayerRect("hud", std::string("T_PLAYER_HUD 1/") + H::kAimMark).width;
    EXPECT_GT(pixelsNear(picture, int(crateX), int(crateY), tankCursorSize, H::kTankCursorColour), 20);
    EXPECT_EQ(pixelsNear(picture, int(asideX), int(asideY), tankCursorSize, H::kTankCursorColour), 0);
    // The other weapons' aim mark is not shown over the turret's cursor.
    EXPECT_EQ(pixelsNear(picture, int(crateX), int(crateY), aimMarkSize, H::kAimMarkColour), 0);

    // The bow's aim mark where the aim is, on the crate and then aside, and nowhere else.
    EXPECT_TRUE(has(output, "\nmenu call: hud ChangeCursor 0 \"pistol\"\n")) << output;
    const struct {
        const std::string& file;
        float x, y, otherX, otherY;
    } aims[] = {{bowOnCrate, crateX, crateY, asideX, asideY}, {bowAside, asideX, asideY, crateX, crateY}};
    for (const auto& aim : aims) {
        const Picture bow = demo_picture::loadPicture(aim.file);
        ASSERT_FALSE(bow.pixels.empty()) << aim.file;
        EXPECT_GT(pixelsNear(bow, int(aim.x), int(aim.y), aimMarkSize, H::kAimMarkColour), 6) << aim.file;
        EXPECT_EQ(pixelsNear(bow, int(aim.otherX), int(aim.otherY), aimMarkSize, H::kAimMarkColour), 0) << aim.file;
    }
}

}  // namespace
