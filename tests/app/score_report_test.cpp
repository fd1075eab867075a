// The exit report's score, health and HUD lines: each player's record, the shared health with the
// defeats and the death popup's choices, the HUD display's hints and counts, and "none" where there
// is no mechanic.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/bringup/score_report.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/onr/onr_system.h"

namespace {

using namespace Tharrow;

TEST(ScoreReport, SaysNoneWithoutTheMechanics)
{
    EXPECT_EQ(scoreReportLines(nullptr), std::vector<std::string>{"tharrow: score: none"});
    EXPECT_EQ(healthReportLine(nullptr, {}), "tharrow: health: none, defeats 0, popup results none");
    EXPECT_EQ(hudReportLine(nullptr), "tharrow: hud: none");
}

TEST(ScoreReport, SaysEachPlayersScoreTheSharedHealthAndTheHud)
{
    OnRSystem runtime;
    BasicMechVisualizer score(&runtime, 2, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(scoreReportLines(&score),
              (std::vector<std::string>{"tharrow: score: player 0 score 0, experience 0, multiplier 1.00",
                                        "tharrow: score: player 1 score 0, experience 0, multiplier 1.00"}));
    EXPECT_EQ(healthReportLine(&score, {"CHECKPOINT", "MENU"}),
              "tharrow: health: 100.0 of 100.0, defeats 0, popup results CHECKPOINT, MENU");

    HudDisplay hud(&runtime, nullptr);
    EXPECT_EQ(hudReportLine(&hud), "tharrow: hud: hints none, hp bars 0, indicators 0, rain drops 0");
    hud.showHint("hint_shoot", 3.0f, "hint1");
    hud.showHint("hint_cover", 2.0f, "hint2");
    EXPECT_EQ(hudReportLine(&hud),
              "tharrow: hud: hints hint1=hint_shoot, hint2=hint_cover, hp bars 0, indicators 0, rain drops 0");
}

}  // namespace
