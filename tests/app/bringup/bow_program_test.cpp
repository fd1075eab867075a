// The bow on the demo level's level-only path: the way to the stage as the stage fight's input
// goes (D in the gesture game, the Asura bar left to run out); there, on the keyboard and mouse,
// 3 and Q twice take the minigun, the shotgun and the bow, the last of the level's weapons. The
// fire button held draws a plain arrow and let go shoots it; F turns to the explosive arrows
// (the skills' three), and a second draw shoots one of those. The HUD is told the arrows left and
// the type shown, the cursor's spread at each draw, and the exit report counts the arrows per type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/level_files.h"
#include "tools/writers/bow_content_writer.h"

namespace {

// Lines after the Asura bar: the weapon keys a second apart once the stage holds the timeline
// (the Asura game's fork has jumped there), then two draws of two seconds (load, tighten and a hold
// past the spread's second), each let go, the second after F.
constexpr int kMinigun = 12, kShotgun = kMinigun + 30, kBow = kShotgun + 30;
constexpr int kFirstDraw = kBow + 40, kFirstRelease = kFirstDraw + 60;
constexpr int kChange = kFirstRelease + 30;
constexpr int kSecondDraw = kChange + 15, kSecondRelease = kSecondDraw + 60;
constexpr int kLines = kSecondRelease + 30;

// The stage fight's input up to the Asura bar's wait, then the lines above.
std::string recordedInput()
{
    const std::string way = ozra_test::inputThrough(ozra_test::demoLevelFile("stage.input"), "wait shown ");
    const int stage = ozra_test::asuraForkLines();
    if (way.empty() || stage == 0) return "";
    std::vector<std::string> lines(size_t(stage + kLines), "-");
    lines[size_t(stage + kMinigun)] = "3";
    lines[size_t(stage + kShotgun)] = "q";
    lines[size_t(stage + kBow)] = "q";
    lines[size_t(stage + kFirstDraw)] = "press";
    lines[size_t(stage + kFirstRelease)] = "release";
    lines[size_t(stage + kChange)] = "f";
    lines[size_t(stage + kSecondDraw)] = "press";
    lines[size_t(stage + kSecondRelease)] = "release";
    std::string text = way;
    for (size_t k = 1; k < lines.size(); ++k) text += lines[k] + "\n";
    return text;
}

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

TEST(BowProgram, ShootsAPlainAndAnExplosiveArrowAndCountsThem)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    for (const char* name : {"skills.lua", "achievements.lua"})
        std::filesystem::create_symlink(std::string(OZRA_GAME_DIR) + "/data/" + name, folder.file("data/") + name);
    const std::string input = recordedInput();
    ASSERT_FALSE(input.empty());
    std::ofstream(folder.file("bow.input")) << input;
    std::string output;
    const int status = demo_picture::runProgram(folder.path(), "input = '" + folder.file("bow.input") + "'", output,
                                                "data/levels/level01", "'menu_calls', 'default'");
    ASSERT_EQ(status, 0) << output;

    using B = ozra_writers::BowLayout;
    // The type change says the explosive arrows' count and shows their type; each draw takes one
    // arrow (the plain ones keep counting down below 0) and narrows the cursor from full spread.
    EXPECT_TRUE(has(output, "menu call: hud SetExplosivesNum 0 3\nmenu call: hud ShowExplosives 0 true \"" +
                                std::string(B::kExplosiveArrow) + "\" true\n"))
        << output;
    EXPECT_TRUE(has(output, "menu call: hud SetExplosivesNum 0 -2\n")) << output;
    EXPECT_TRUE(has(output, "menu call: hud SetExplosivesNum 0 2\n")) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("\nmenu call: hud SetCursorSpread 0 1 true [0-9.]+\n"))) << output;
    EXPECT_TRUE(has(output, "menu call: hud SetCursorSpread 0 0 false\n")) << output;
    EXPECT_TRUE(has(output, "\ntharrow: weapon bow: arrows arrow 1, arrows arrow_explosive 1\n")) << output;
}

}  // namespace
