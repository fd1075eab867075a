// The level frame in the program: the bundled script slows the level to half from 5 s to 6.5 s,
// so its "after_slow" (7 s) comes about 45 steps later than in a run whose script lacks the
// SLOW_MOTION lines; the red walker's delayed message arrives; at exit the program says the
// frames, the lowest time scale, the messages delivered and the objects deleted.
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

// 420 steps: past 7 s of the LS clock in both runs (the fork goes back half a second, the
// checkpoint's restore at step 120 to the clock of step 45) and past the kill cam's 60 steps at
// 7.5 s, which both runs stand for; before 9 s in the slowed run.
constexpr int kSteps = 420;

ProgramRun runLevel(const std::string& script)
{
    return runOnScript(script, "steps = " + std::to_string(kSteps) + ", map = true");
}


// The LS clock at exit, in seconds.
double exitClock(const std::string& output)
{
    std::smatch m;
    if (!std::regex_search(output, m, std::regex(R"(\ntharrow: timeline: \d+ entries run, clock ([0-9.]+) s)"))) return -1;
    return std::stod(m[1].str());
}

TEST(LevelFrameProgram, SlowMotionDelaysTheScriptAndTheExitLineSaysTheFrame)
{
    const std::string script = ozra_writers::levelScript();
    ASSERT_NE(script.find("SLOW_MOTION(0.5)"), std::string::npos);
    auto slowed = std::async(std::launch::async, [&] { return runLevel(script); });
    auto plain = std::async(std::launch::async, [&] { return runLevel(withoutLines(script, "SLOW_MOTION")); });
    const ProgramRun a = slowed.get(), b = plain.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(a.output.find("Blad w skrypcie"), std::string::npos) << a.output;
    EXPECT_NE(a.output.find("\nafter_slow\n"), std::string::npos) << a.output;
    EXPECT_NE(b.output.find("\nafter_slow\n"), std::string::npos) << b.output;

    // The LS clock runs at half for 1.5 s of its own time: 45 steps behind, a couple fewer for
    // the ramps (a change of 1.0 over half a second each way). "after_slow" is as late.
    const double behind = (exitClock(b.output) - exitClock(a.output)) * 30.0;
    EXPECT_NEAR(behind, 45.0, 4.0) << a.output << b.output;

    // The red walker's message of one game second after its start.
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\nred walker \w+ got its delayed message\n)"))) << a.output;

    const std::regex frameLine(R"(\ntharrow: level frame: (\d+) frames, lowest time scale ([0-9.]+), (\d+) delayed and )"
                               R"((\d+) queued messages delivered, (\d+) objects deleted\n)");
    std::smatch slowLine, plainLine;
    ASSERT_TRUE(std::regex_search(a.output, slowLine, frameLine)) << a.output;
    ASSERT_TRUE(std::regex_search(b.output, plainLine, frameLine)) << b.output;
    EXPECT_EQ(slowLine[1].str(), std::to_string(kSteps));
    EXPECT_EQ(slowLine[2].str(), "0.500");
    EXPECT_EQ(plainLine[2].str(), "1.000");
    // "Glow" to the map's crate, again after the checkpoint's restore took the script back before
    // it, the red walker's own and each strike the attacking enemy planned two seconds ahead.
    int strikes = 0;
    for (size_t at = a.output.find("\nenemy: attack "); at != std::string::npos; at = a.output.find("\nenemy: attack ", at + 1))
        ++strikes;
    EXPECT_GT(strikes, 0) << a.output;
    EXPECT_EQ(slowLine[3].str(), std::to_string(3 + strikes));
    EXPECT_EQ(slowLine[4].str(), "0");
    EXPECT_EQ(slowLine[5].str(), "0");
}

}  // namespace
