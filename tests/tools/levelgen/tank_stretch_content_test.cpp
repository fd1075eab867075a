// The tank-and-bow stretch of the demo level as the game folder holds it: only the quick-time
// route's left route, after its crate, leads there; the stretch hands over the tank and then the
// bow and ends the level, last on the timeline; its recorded input reaches it the quick-time
// route's way and clicks and draws in the turret's and the bow's own time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/input/recorded_input.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/bow_content_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/qte_demo_input.h"
#include "tools/writers/tank_content_writer.h"
#include "tools/writers/tank_demo_input.h"

namespace {

namespace fs = std::filesystem;
namespace tank = ozra_writers::tank_bow;
using T = ozra_writers::DemoTankTimes;
using Q = ozra_writers::DemoQteTimes;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";

float seconds(const char* time) { return float(std::stod(std::string(time).substr(3))); }

TEST(TankStretchContent, OnlyTheLeftRouteAfterItsCrateLeadsToTheStretchWhichEndsTheScript)
{
    const std::string script = ozra_test::readText((kLevel / "level01.ls").string());
    // The fork after the crate's message and before the route's END_LEVEL, with the left route's
    // branch alone; no other jump there.
    const std::string fork = std::string(T::kFork) + " FORK{\n" + T::kPath + ":\n" + T::kFork + " GO_TO_FRAME(" +
                             T::kTank + ")\n}\n" + Q::kRouteEnd + " END_LEVEL()\n";
    const size_t at = script.find(fork);
    ASSERT_NE(at, std::string::npos) << script;
    EXPECT_GT(at, script.find(std::string(Q::kCrate) + " LOD_MESSAGE(scripted_crate,QteReady)\n"));
    EXPECT_EQ(script.find(std::string("GO_TO_FRAME(") + T::kTank + ")", at + fork.size()), std::string::npos);
    EXPECT_EQ(script.find(std::string("GO_TO_FRAME(") + T::kTank + ")"), script.find("GO_TO_FRAME(", at));
    // The path chooser's own fork still only prints the route.
    EXPECT_NE(script.find(std::string("left_route:\n") + Q::kPathFork + " PRINT(left_route)\nright_route:\n"),
              std::string::npos);

    const std::string stretch = std::string(T::kTank) + " " + T::kTankLine + "\n" + T::kBow + " " + T::kBowLine +
                                "\n" + T::kTankEnd + " END_LEVEL()\n";
    ASSERT_GE(script.size(), stretch.size());
    EXPECT_EQ(script.substr(script.size() - stretch.size()), stretch) << script;
    // The stretch's lengths in seconds are its lines' times.
    EXPECT_FLOAT_EQ(seconds(T::kBow) - seconds(T::kTank), T::kTankSeconds);
    EXPECT_FLOAT_EQ(seconds(T::kTankEnd) - seconds(T::kBow), T::kBowSeconds);
}

TEST(TankStretchContent, TheInputFollowsTheQuickTimeRouteThenClicksAndDrawsInTheWeaponsTime)
{
    EXPECT_EQ(ozra_test::readText((kLevel / "tank_bow.input").string()), tank::recordedInput());
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(tank::recordedInput("tank.png"), "tank_bow.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Up to the last tap, the quick-time route's own lines.
    const std::string route = ozra_writers::quick_time::recordedInput("", 0);
    EXPECT_EQ(tank::recordedInput().substr(0, route.size()), route);

    // From the wait for the tank's cursor: the clicks, the picture, the draws and F.
    int waited = -1;
    std::vector<int> clicks, draws, releases, changes;
    int picture = -1;
    for (int s = 0; s < input.stepCount(); ++s) {
        const Ozra::RecordedStep& step = input.step(s);
        if (step.wait == Ozra::RecordedStep::Wait::kShown && step.waitFor == tank::kTankCursor) waited = s;
        if (waited < 0) continue;
        const int line = s - waited;
        if (step.press) (line < tank::kTankLines ? clicks : draws).push_back(line);
        if (step.release && line >= tank::kTankLines) releases.push_back(line);
        if (!step.shots.empty()) picture = line;
        if (std::find(step.keys.begin(), step.keys.end(), Ozra::recordedKeyCode("f")) != step.keys.end()) changes.push_back(line);
        // The pointer is on the crate from the clicks on.
        if (line >= tank::kFirstClick && step.move) {
            EXPECT_EQ(step.x, float(tank::kCrateX)) << line;
            EXPECT_EQ(step.y, float(tank::kCrateY)) << line;
        }
    }
    ASSERT_GE(waited, 0);
    using TL = ozra_writers::TankLayout;
    using B = ozra_writers::BowLayout;
    // Three clicks, each once the shot and cooldown before it are over; the picture before the
    // first, once the turret's cursor has had the time to cross the picture from aside.
    ASSERT_EQ(clicks.size(), 3u);
    for (size_t k = 1; k < clicks.size(); ++k)
        EXPECT_GT(clicks[k] - clicks[k - 1], int((TL::kShootingLength + TL::kCooldown) * 30) + 1);
    EXPECT_LT(picture, clicks[0]);
    EXPECT_GT(picture - tank::kOnCrate, int(TL::kSpeed * 30));
    // Two draws once the bow is in hand, each held past its draw and spread; F between them.
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_GT(draws[0], int((T::kTankSeconds + T::kSwitchSeconds) * 30));
    for (size_t k = 0; k < 2; ++k) EXPECT_GT(releases[k] - draws[k], int((B::kDrawTime + B::kSpreadDuration) * 30));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_GT(changes[0], releases[0] + int(B::kBlockNextArrowTime * 30));
    EXPECT_LT(changes[0], draws[1]);
    // The input lasts past the stretch's END_LEVEL.
    EXPECT_GT(input.stepCount() - waited, int((T::kTankSeconds + T::kBowSeconds) * 30));
}

}  // namespace
