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
#include "tests/support/data_script_numbers.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/level_files.h"

namespace {

namespace fs = std::filesystem;
using ozra_test::TimelineLine;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";

// The stretch as the script times it: the tank's and the bow's time, and the hand-over's.
struct Stretch {
    float tankSeconds = 0, bowSeconds = 0, switchSeconds = 0;
};
Stretch stretchOf(const std::vector<TimelineLine>& lines)
{
    Stretch stretch;
    const size_t tank = ozra_test::findTimelineLine(lines, "CHANGE_WEAPON(tank,");
    const size_t bow = ozra_test::findTimelineLine(lines, "CHANGE_WEAPON(bow,");
    const size_t end = ozra_test::findTimelineLine(lines, "END_LEVEL()", bow);
    if (end >= lines.size()) return stretch;
    const auto seconds = [&lines](size_t at) { return ozra_test::timelineSeconds(lines[at].time); };
    stretch.tankSeconds = seconds(bow) - seconds(tank);
    stretch.bowSeconds = seconds(end) - seconds(bow);
    const std::string& change = lines[bow].command;
    stretch.switchSeconds = std::stof(change.substr(change.find(',') + 1));
    return stretch;
}

TEST(TankStretchContent, OnlyTheLeftRouteAfterItsCrateLeadsToTheStretchWhichEndsTheScript)
{
    const std::string script = ozra_test::readText((kLevel / "level01.ls").string());
    const std::vector<TimelineLine> lines = ozra_test::timelineLines(script);
    const auto find = [&lines](std::string_view command, size_t from = 0) {
        return ozra_test::findTimelineLine(lines, command, from);
    };
    // The script's last lines: the tank, the bow, each for a while, and the stretch's END_LEVEL.
    ASSERT_GE(lines.size(), 3u);
    const TimelineLine& tank = lines[lines.size() - 3];
    EXPECT_TRUE(tank.command.starts_with("CHANGE_WEAPON(tank,")) << tank.command;
    EXPECT_TRUE(lines[lines.size() - 2].command.starts_with("CHANGE_WEAPON(bow,")) << lines[lines.size() - 2].command;
    EXPECT_EQ(lines.back().command, "END_LEVEL()");
    const Stretch stretch = stretchOf(lines);
    EXPECT_GT(stretch.tankSeconds, stretch.switchSeconds);
    EXPECT_GT(stretch.bowSeconds, stretch.switchSeconds);

    // The fork after the crate's message and right before the route's END_LEVEL, with the left
    // route's branch alone; no other jump there.
    const size_t fork = find("FORK", find("LOD_MESSAGE(scripted_crate,QteReady)"));
    ASSERT_LT(fork + 2, lines.size());
    const std::string branch = lines[fork].time + " FORK{\nleft_route:\n" + lines[fork].time + " GO_TO_FRAME(" +
                               tank.time + ")\n}\n";
    EXPECT_EQ(script.compare(lines[fork].offset, branch.size(), branch), 0) << script.substr(lines[fork].offset);
    EXPECT_EQ(lines[fork + 2].command, "END_LEVEL()");
    EXPECT_EQ(fork + 2, find("END_LEVEL()", find("WAIT_FOR_ACCEPT("))) << "the route's END_LEVEL";
    const std::string jump = "GO_TO_FRAME(" + tank.time + ")";
    EXPECT_EQ(script.find(jump), lines[fork + 1].offset + 9);
    EXPECT_EQ(script.find(jump, lines[fork + 1].offset + 10), std::string::npos);
    // The path chooser's own fork still only prints the route.
    const std::string pathFork = lines[find("FORK", find("PATHCHOOSER("))].time;
    EXPECT_NE(script.find("left_route:\n" + pathFork + " PRINT(left_route)\nright_route:\n"), std::string::npos);
}

TEST(TankStretchContent, TheInputFollowsTheQuickTimeRouteThenClicksAndDrawsInTheWeaponsTime)
{
    const std::string file = ozra_test::readText((kLevel / "tank_bow.input").string());
    const Stretch stretch = stretchOf(ozra_test::timelineLines(ozra_test::readText((kLevel / "level01.ls").string())));
    ASSERT_GT(stretch.tankSeconds, 0.0f);
    Ozra::RecordedInput input;
    testing::internal::CaptureStderr();
    input.parse(file, "tank_bow.input");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Up to the last tap, the quick-time route's own lines.
    const std::string route = ozra_test::readText((kLevel / "quick_time.input").string());
    const size_t lastInput = route.find_last_not_of("-\n") + 2;
    EXPECT_EQ(file.substr(0, lastInput), route.substr(0, lastInput));

    // From the wait for the tank's cursor, the last wait: the clicks, the draws and F.
    int waited = -1;
    for (int s = 0; s < input.stepCount(); ++s)
        if (input.step(s).wait == Ozra::RecordedStep::Wait::kShown) waited = s;
    ASSERT_GE(waited, 0);
    EXPECT_EQ(input.step(waited).waitFor, "hud/T_PLAYER_HUD 1/tank_cursor");
    const int tankLines = int(stretch.tankSeconds * 30);
    std::vector<int> clicks, draws, releases, changes;
    float crateX = -1, crateY = -1;
    int onCrate = -1;
    for (int s = waited; s < input.stepCount(); ++s) {
        const Ozra::RecordedStep& step = input.step(s);
        const int line = s - waited;
        if (step.press && clicks.empty()) crateX = step.x, crateY = step.y;
        if (step.press) (line < tankLines ? clicks : draws).push_back(line);
        if (step.release && line >= tankLines) releases.push_back(line);
        if (std::find(step.keys.begin(), step.keys.end(), Ozra::recordedKeyCode("f")) != step.keys.end()) changes.push_back(line);
    }
    ASSERT_FALSE(clicks.empty());
    for (int s = waited; s < input.stepCount(); ++s) {
        const Ozra::RecordedStep& step = input.step(s);
        const bool there = step.move && step.x == crateX && step.y == crateY;
        if (there && onCrate < 0) onCrate = s - waited;
        // The pointer is on the crate from the clicks on, but for the bow's aim aside between its
        // first arrow and F.
        const int line = s - waited;
        const bool bowAside = !releases.empty() && !changes.empty() && line > releases[0] && line < changes[0];
        if (line >= clicks[0] && step.move && !bowAside) {
            EXPECT_TRUE(there) << s - waited;
        }
    }
    // The weapons' times as their files give them.
    const auto tank = [](const char* key) {
        return ozra_test::dataTableNumber("mechanics/weapons/tank.gun", {"GUN_DATA", "TANK_MOVE_AND_SHOOT_MECHANIC", key});
    };
    const char* const bowFile = "mechanics/weapons/bow.gun";
    const double bowDraw = ozra_test::dataTableNumber(bowFile, {"GUN_DATA", "draw_time"});
    const double spread = ozra_test::dataTableNumber(bowFile, {"GUN_DATA", "STD_BOW_MECHANIC", "spread", "duration"});
    const double block = ozra_test::dataTableNumber(bowFile, {"GUN_DATA", "STD_BOW_MECHANIC", "block_next_arrow_time"});
    // Three clicks, each once the shot and cooldown before it are over; a few lines before the
    // first (where the program's test takes its picture), the turret's cursor has had the time to
    // cross the picture from aside (its speed: the time it takes).
    ASSERT_EQ(clicks.size(), 3u);
    for (size_t k = 1; k < clicks.size(); ++k)
        EXPECT_GT(clicks[k] - clicks[k - 1], int((tank("shooting_length") + tank("cooldown")) * 30) + 1);
    EXPECT_GT(clicks[0] - 5 - onCrate, int(tank("speed") * 30));
    // Two draws once the bow is in hand, each held past its draw and spread; F between them.
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_GT(draws[0], int((stretch.tankSeconds + stretch.switchSeconds) * 30));
    for (size_t k = 0; k < 2; ++k) EXPECT_GT(releases[k] - draws[k], int((bowDraw + spread) * 30));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_GT(changes[0], releases[0] + int(block * 30));
    EXPECT_LT(changes[0], draws[1]);
    // The input lasts past the stretch's END_LEVEL.
    EXPECT_GT(input.stepCount() - waited, int((stretch.tankSeconds + stretch.bowSeconds) * 30));
}

}  // namespace
