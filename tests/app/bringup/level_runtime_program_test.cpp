// The level built as the level module will build it (the level path): the runtime loads the level
// from its config, plays its script (the map message "Night" to the paths, "Glow" to the map's
// scripted crate, the sign board's layer off at 5 s and on again at 6 s) and says at exit what the
// level held and that it is gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/ls_script_writer.h"

namespace {

using namespace demo_picture;

// The program on the bundled level with the level files given (name, text) written over the
// bundled ones.
ProgramRun runLevel(int steps, const std::vector<std::pair<std::string, std::string>>& files = {})
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    for (const auto& [name, text] : files) std::ofstream(level + "/" + name) << text;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("screenshot.png");
    ProgramRun run;
    run.status = runProgram(folder.path(),
                            "steps = " + std::to_string(steps) + ", map = true, screenshot = '" + png + "'",
                            run.output);
    run.picture = loadPicture(png);
    return run;
}

// Pixels of the sign's yellow face under the dusk look's warm grade: green well above the crates'
// orange, blue far below the ground's (a few other warm pixels count too).
int signPixels(const Picture& picture)
{
    int count = 0;
    for (uint32_t p : picture.pixels) {
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        count += r > 0x60 && g * 10 > r * 6 && g * 10 < r * 9 && b * 10 < r * 3;
    }
    return count;
}

std::string withoutLine(std::string script, const std::string& command)
{
    const size_t at = script.find(command);
    if (at == std::string::npos) return script;
    const size_t start = script.rfind('\n', at) + 1;
    return script.erase(start, script.find('\n', at) + 1 - start);
}

// 235 steps: the LS clock (half a second back at the fork, back to its step-45 value at the
// checkpoint's restore at step 120, at half speed from 5 s) at 5.2 s, past LAYER_OFF(signs) at 5 s;
// 300 steps: at 6.3 s, past LAYER_ON(signs) at 6 s.
constexpr int kSignOff = 235, kSignOn = 300;

TEST(LevelRuntimeProgram, TheLevelLoadsFromItsConfigPlaysItsScriptAndIsDestroyed)
{
    // The attacker that stands beside the first enemy until the checkpoint strikes at 3, 5 and 7 s,
    // and each strike's hit look grades the frame over the sign's colours: these runs leave it out.
    const std::string script = withoutLine(ozra_writers::levelScript(), "SPAWN(e2,");
    auto off = std::async(std::launch::async, [&] { return runLevel(kSignOff, {{"level01.ls", script}}); });
    auto kept = std::async(std::launch::async,
                           [&] { return runLevel(kSignOff, {{"level01.ls", withoutLine(script, "LAYER_OFF(")}}); });
    auto on = std::async(std::launch::async, [&] { return runLevel(kSignOn, {{"level01.ls", script}}); });
    const ProgramRun a = off.get(), b = kept.get(), c = on.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    ASSERT_EQ(c.status, 0) << c.output;

    // The map message reaches the level model with an AI (the paths), the LOD message the map's
    // scripted crate half a second after its line.
    EXPECT_NE(a.output.find("\npaths got Night\n"), std::string::npos) << a.output;
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\ncrate \w+ got Glow\n)"))) << a.output;
    // At exit: the level's three models and the map's types, its three model objects, the eight
    // spawn points of the paths, Thud.wav and boom.wav of the preload folder (not Shot.WAV); then the
    // runtime goes, last.
    const std::regex level(R"(\ntharrow: level: (\d+) types, 3 objects, 8 spawn points, 2 preloaded sounds, (\d+) particle configurations\n)");
    std::smatch report;
    ASSERT_TRUE(std::regex_search(a.output, report, level)) << a.output;
    EXPECT_GE(std::stoi(report[1].str()), 3);
    const size_t destroyed = a.output.find("\ntharrow: runtime destroyed\n");
    EXPECT_GT(destroyed, size_t(report.position(0))) << a.output;
    EXPECT_EQ(destroyed, a.output.rfind("\ntharrow: runtime destroyed\n")) << a.output;
    EXPECT_EQ(a.output.find("Blad w skrypcie"), std::string::npos) << a.output;

    // The sign: gone at 5.3 s where the script hides it, shown where its LAYER_OFF line is left
    // out, and back at 6.3 s.
    ASSERT_FALSE(a.picture.pixels.empty());
    ASSERT_FALSE(b.picture.pixels.empty());
    ASSERT_FALSE(c.picture.pixels.empty());
    const int hidden = signPixels(a.picture), shown = signPixels(b.picture), back = signPixels(c.picture);
    EXPECT_GT(shown, hidden + 40) << "sign pixels: " << hidden << " hidden, " << shown << " shown";
    EXPECT_GT(back, hidden + 40) << "sign pixels: " << hidden << " hidden, " << back << " back";
}

}  // namespace
