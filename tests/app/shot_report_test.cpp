// The exit report's shot lines: the counts, each logged shot with its camera, origin and ray, the
// "OnHit" messages by target type, and the camera moves' line with and without a manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bringup/shot_report.h"
#include "game/onr/onr_system.h"

namespace {

using namespace Tharrow;

TEST(ShotReport, SaysTheCountsEachLoggedShotAndTheTargets)
{
    OnRSystem system;
    EXPECT_EQ(shotReportLines(system),
              (std::vector<std::string>{"tharrow: shots: fired 0 and 0, hit calls 0, logged 0",
                                        "tharrow: hits by target: none"}));

    system.shotsFired[0] = 2;
    system.hitCalls = 2;
    system.shotLog.push_back({{1, 2, 3}, {1, 2, 3}, {0, 200, -0.5f}, 25, 0, 1});
    system.shotLog.push_back({{1, 2.5f, 3}, {1, 2.5f, 3}, {10, 0, 0}, 12.5f, 1, -1});
    system.onHitByTarget = {{"enemy", 1}, {"crate", 3}};
    EXPECT_EQ(shotReportLines(system),
              (std::vector<std::string>{
                  "tharrow: shots: fired 2 and 0, hit calls 2, logged 2",
                  "tharrow: shot 1: camera (1.00, 2.00, 3.00), origin (1.00, 2.00, 3.00), ray (0.00, 200.00, -0.50), "
                  "damage 25.00, shooter 0, accuracy id 1",
                  "tharrow: shot 2: camera (1.00, 2.50, 3.00), origin (1.00, 2.50, 3.00), ray (10.00, 0.00, 0.00), "
                  "damage 12.50, shooter 1, accuracy id -1",
                  "tharrow: hits by target: crate 3, enemy 1"}));
}

TEST(ShotReport, TheCameraMovesLineWithoutAManager)
{
    EXPECT_EQ(cameraMovesReportLine(nullptr), "tharrow: camera moves: none");
}

}  // namespace
