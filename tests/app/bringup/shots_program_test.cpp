// Shots in the program: with BRINGUP.shots the bring-up fires a shot from the camera every 3 s at
// sp1's walker, or at the map's scripted crate while no walker is there. The walker says its hits
// ("OnHit" on its body, "OnNonContactHit" through its head zone), the level script's splash at
// 9 s reaches the scripted crate ("OnSplash"), and at exit the program counts the shots, the
// messages and the marks. A shot on the crate leaves its dark red mark, which a run without
// shots does not show.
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

// Past the script's splash at 9 s of its clock (about step 450: the clock went back half a second
// at the fork, to its step-45 value at the checkpoint's restore at step 120, ran at half from
// 5 s to 6.5 s and stood for the kill cam's 60 steps at 7.5 s) and the crates' landing.
constexpr int kSplashSteps = 480;
// Shots at steps 1 and 91: the picture is taken two steps after the second.
constexpr int kMarkSteps = 93;

// The program on the bundled level with its script as given, for the steps given, with shots on
// or off; its screenshot of the last frame.
ProgramRun runShooting(const std::string& script, int steps, bool shots)
{
    ozra_test::TempFolder folder;
    const std::string level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    std::ofstream(level + "/level01.ls") << script;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("screenshot.png");
    ProgramRun run;
    run.status = runProgram(folder.path(),
                            "steps = " + std::to_string(steps) + ", map = true, shots = " +
                                (shots ? "true" : "false") + ", screenshot = '" + png + "'",
                            run.output);
    run.picture = loadPicture(png);
    return run;
}


struct ShotCounts {
    int fired = -1, onHit = -1, onSplash = -1, onCollision = -1, marksMade = -1, alive = -1;
};

// The exit line's counts; all -1 when the line is not there.
ShotCounts shotCounts(const std::string& output)
{
    std::smatch m;
    ShotCounts c;
    if (!std::regex_search(output, m,
                           std::regex(R"(\ntharrow: shots: (\d+) fired, (\d+) OnHit, (\d+) OnSplash, (\d+) OnCollision, )"
                                      R"((\d+) marks made, (\d+) alive\n)")))
        return c;
    c = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])};
    return c;
}

// The marks' colour as drawn: dark red, lit or not (decals.png is 0x900808), and not the pure
// red of the debug lines.
bool markRed(uint32_t c)
{
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return r >= 30 && r < 250 && g * 3 < r && b * 3 < r;
}

class ShotsProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string script = ozra_writers::levelScript();
        // Without the SPAWN lines no walker comes: every shot goes at the scripted crate.
        const std::string noWalkers = withoutLines(script, "SPAWN(");
        auto whole = std::async(std::launch::async, runShooting, script, kSplashSteps, true);
        auto marked = std::async(std::launch::async, runShooting, noWalkers, kMarkSteps, true);
        auto plain = std::async(std::launch::async, runShooting, noWalkers, kMarkSteps, false);
        whole_ = new ProgramRun(whole.get());
        marked_ = new ProgramRun(marked.get());
        plain_ = new ProgramRun(plain.get());
    }
    static void TearDownTestSuite()
    {
        delete whole_;
        delete marked_;
        delete plain_;
    }
    static ProgramRun* whole_;   // the bundled script past its splash, shots on
    static ProgramRun* marked_;  // no walkers, just after a shot on the crate
    static ProgramRun* plain_;   // the same without shots
};

ProgramRun* ShotsProgram::whole_ = nullptr;
ProgramRun* ShotsProgram::marked_ = nullptr;
ProgramRun* ShotsProgram::plain_ = nullptr;

// Shots at steps 1, 91, 181, 271, 361 and 451 (the first at the crate, the others at sp1's walker
// while it is there): the walker says each hit on its body and the pass through its head zone
// before it; the splash at 9 s reaches the scripted crate a frame later; marks are made and the
// exit line counts it all.
TEST_F(ShotsProgram, ShotsHitTheWalkerTheSplashReachesTheCrateAndTheExitLineCountsThem)
{
    const ProgramRun& r = *whole_;
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Blad w skrypcie"), std::string::npos) << r.output;
    const ShotCounts c = shotCounts(r.output);
    EXPECT_EQ(c.fired, 6) << r.output;
    // The crate's and the walker's.
    EXPECT_GE(c.onHit, 2) << r.output;
    // The scripted crate and the world's crate within the splash's reach, at least.
    EXPECT_GE(c.onSplash, 1) << r.output;
    EXPECT_GE(c.onCollision, 1) << r.output;
    EXPECT_GE(c.marksMade, 1) << r.output;
    EXPECT_GE(c.alive, 0) << r.output;
    EXPECT_LE(c.alive, c.marksMade) << r.output;

    // Each shot at the walker's head crosses its head zone, then stops in its body.
    const auto count = [&](const std::string& pattern) {
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(r.output.begin(), r.output.end(), re), std::sregex_iterator());
    };
    const auto onHit = count(R"(\nwalker \w+ OnHit: )");
    EXPECT_GE(onHit, 1) << r.output;
    EXPECT_EQ(count(R"(\nwalker \w+ OnHit: damage 25\.0, target body\n)"), onHit) << r.output;
    EXPECT_EQ(count(R"(\nwalker \w+ OnNonContactHit: head\n)"), onHit) << r.output;
}

// The scripted crate (its one node "crate") within the reach of the splash of damage 50 says
// it, after the map's checkpoint restore at step 120 brought back its state machine.
TEST_F(ShotsProgram, TheScriptedCrateSaysTheSplash)
{
    const ProgramRun& r = *whole_;
    ASSERT_EQ(r.status, 0) << r.output;
    std::smatch splash;
    ASSERT_TRUE(std::regex_search(r.output, splash, std::regex(R"(\ncrate \w+ OnSplash: crate ([0-9.]+)\n)"))) << r.output;
    EXPECT_GT(std::stod(splash[1].str()), 0.0);
    EXPECT_LE(std::stod(splash[1].str()), 50.0);
}

// Two steps after a shot on the scripted crate its dark red mark shows; a run without shots
// shows none of that colour.
TEST_F(ShotsProgram, AShotOnTheCrateLeavesItsDarkRedMark)
{
    const ProgramRun& a = *marked_;
    const ProgramRun& b = *plain_;
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    const ShotCounts shot = shotCounts(a.output), none = shotCounts(b.output);
    EXPECT_EQ(shot.fired, 2) << a.output;
    EXPECT_GE(shot.marksMade, 1) << a.output;
    EXPECT_GE(shot.alive, 1) << a.output;
    EXPECT_EQ(none.fired, 0) << b.output;
    EXPECT_EQ(none.marksMade, 0) << b.output;
    ASSERT_FALSE(a.picture.pixels.empty()) << a.output;
    ASSERT_EQ(a.picture.pixels.size(), b.picture.pixels.size());

    // The mark is 0.4 m wide on the crate about 10 m from the camera: some 9 pixels across at
    // 320 x 180, less what its turn and the crate's face hide.
    int markedRed = 0, plainRed = 0;
    for (size_t i = 0; i < a.picture.pixels.size(); ++i) {
        markedRed += markRed(a.picture.pixels[i]) && !markRed(b.picture.pixels[i]);
        plainRed += markRed(b.picture.pixels[i]) && !markRed(a.picture.pixels[i]);
    }
    EXPECT_GE(markedRed, 12) << "pixels of the marks' colour only after the shot";
    EXPECT_LE(plainRed, 2) << "pixels of the marks' colour only without shots";
}

}  // namespace
