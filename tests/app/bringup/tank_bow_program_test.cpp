// The demo level's tank-and-bow stretch on the level-only path with the recorded input levelgen
// writes (tank_demo_input.h): the quick-time route's left route, once its crate is done, hands the
// player the tank; its cursor shows on the HUD and follows the pointer with a lag, three clicks on
// the crate fire three shells, each after the last one's shot and cooldown; then the bow, a plain
// arrow and, after F, an explosive one, the debug free camera's toggle left alone. The exit
// report's weapon lines, the HUD's calls and the picture taken while the turret aims at the crate,
// whose cursor stands on the pointer.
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

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/menu_pictures_writer.h"
#include "tools/writers/tank_demo_input.h"

namespace {

namespace tank = ozra_writers::tank_bow;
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
    const std::string png = folder.file("tank.png");
    std::ofstream(folder.file("tank_bow.input")) << tank::recordedInput(png);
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
    EXPECT_GT(pixelsNear(picture, tank::kCrateX, tank::kCrateY, H::kTankCursorSize, H::kTankCursorColour), 20);
    EXPECT_EQ(pixelsNear(picture, tank::kAsideX, tank::kAsideY, H::kTankCursorSize, H::kTankCursorColour), 0);
}

}  // namespace
