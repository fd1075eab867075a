// The runtime's checkpoint and the kill-cam check in the program (BRINGUP.map on the runtime
// path): the runtime saves at step 45 and goes back there at step 120, so the LS clock after the
// restore is its step-45 value; at 7.5 s of the LS clock a bow shot from the camera at sp1's
// walker, about 4.5 m from the view then on the bundled level, passes the check: the walker says
// "OnKillCam" and the LS clock stands for the kill cam's 60 steps. Without spawns the shot goes to
// the map's scripted crate, which is no kill-cam candidate: refused, and said under "kill_cam".
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tools/writers/ls_script_writer.h"

namespace {

using namespace demo_picture;

// Past the check (about step 330: the fork takes the clock back half a second, the restore at step
// 120 to its step-45 value, the slow motion from 5 s to 6.5 s costs 45 steps) and the kill cam's
// 60 steps after it.
constexpr int kSteps = 440;

// The LS clock at exit, in seconds.
double exitClock(const std::string& output)
{
    std::smatch m;
    if (!std::regex_search(output, m, std::regex(R"(\ntharrow: timeline: \d+ entries run, clock ([0-9.]+) s)"))) return -1;
    return std::stod(m[1].str());
}

ProgramRun runLevel(const std::string& script, const std::string& printTags)
{
    return runOnScript(script, "steps = " + std::to_string(kSteps) + ", map = true", printTags);
}

struct KillCamLines {
    long values = -1;
    double clock = -1;
    int checks = -1, passed = -1;
};

KillCamLines exitLines(const std::string& output)
{
    KillCamLines lines;
    std::smatch m;
    if (std::regex_search(output, m,
                          std::regex(R"(\ntharrow: checkpoint: (\d+) values saved at step 45, restored at step 120, )"
                                     R"(clock ([0-9.]+) s\n)"))) {
        lines.values = std::stol(m[1].str());
        lines.clock = std::stod(m[2].str());
    }
    if (std::regex_search(output, m, std::regex(R"(\ntharrow: kill cam: (\d+) checks, (\d+) passed\n)"))) {
        lines.checks = std::stoi(m[1].str());
        lines.passed = std::stoi(m[2].str());
    }
    return lines;
}

TEST(KillCamProgram, TheRestoreGoesBackToStep45AndTheShotAtTheWalkerPasses)
{
    // The bundled script, sp1's walker spawned at 1 s.
    const std::string script = ozra_writers::levelScript();
    ASSERT_NE(script.find("00.01.00 SPAWN(sp1,12)\n"), std::string::npos);
    auto walking = std::async(std::launch::async, [&] { return runLevel(script, ""); });
    auto empty = std::async(std::launch::async, [&] { return runLevel(withoutLines(script, "SPAWN("), "'kill_cam'"); });
    const ProgramRun a = walking.get(), b = empty.get();
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;

    // 45 steps of 1/30 s before the fork and the slow motion: the clock stood at 1.5 s.
    const KillCamLines walker = exitLines(a.output);
    EXPECT_GT(walker.values, 0) << a.output;
    EXPECT_NEAR(walker.clock, 1.5, 0.05) << a.output;
    EXPECT_EQ(walker.checks, 1) << a.output;
    EXPECT_EQ(walker.passed, 1) << a.output;
    EXPECT_TRUE(std::regex_search(a.output, std::regex(R"(\nwalker \w+ OnKillCam\n)"))) << a.output;
    // Said only under "kill_cam".
    EXPECT_EQ(a.output.find("Kolo w ktorego celujemy"), std::string::npos) << a.output;

    const KillCamLines crate = exitLines(b.output);
    EXPECT_EQ(crate.checks, 1) << b.output;
    EXPECT_EQ(crate.passed, 0) << b.output;
    // The clock stood for the kill cam's 2 s: behind the other run's at exit, by a little less as
    // that run goes through the script's slow motion at 9 s meanwhile.
    const double behind = exitClock(b.output) - exitClock(a.output);
    EXPECT_GT(behind, 1.5) << a.output << b.output;
    EXPECT_LT(behind, 2.05) << a.output << b.output;
    EXPECT_NE(b.output.find("\nKolo w ktorego celujemy nie jest ostatni na stagu ani nie ma flagi kill_cam!\n"),
              std::string::npos)
        << b.output;
    EXPECT_EQ(b.output.find("OnKillCam"), std::string::npos) << b.output;
}

}  // namespace
