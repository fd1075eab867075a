// The exit report's combat and results lines and the start-up profile line: "none" without the
// mechanics or results, each finished player's stats, and the profile's entry of the level.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/bringup/combat_report.h"
#include "game/player/leaderboard_util.h"
#include "game/player/players_data.h"
#include "game/player/save_util.h"

namespace {

using namespace Tharrow;

// Passes null for each mechanic and an empty list for the results. The functions that return
// several lines must still give exactly one, so a report is never silently left out.
TEST(CombatReport, SaysNoneWithoutTheMechanicsOrResults)
{
    EXPECT_EQ(reloadReportLines(nullptr), std::vector<std::string>{"tharrow: reload: none"});
    EXPECT_EQ(coverReportLine(nullptr), "tharrow: cover: none");
    EXPECT_EQ(rageReportLine(nullptr), "tharrow: rage: none");
    EXPECT_EQ(objectivesReportLines(nullptr, true), std::vector<std::string>{"tharrow: objectives: none"});
    EXPECT_EQ(tutorialsReportLine(nullptr), "tharrow: tutorials: none");
    EXPECT_EQ(sneakReportLine(nullptr, nullptr), "tharrow: sneak: fails none, marks left none");
    EXPECT_EQ(resultsReportLines({}), std::vector<std::string>{"tharrow: results: none"});
}

// A save and a load on the stand-in service: both delivered, in queue order, with its failure.
TEST(CombatReport, LeaderboardLineSaysEachDeliveredOperationInOrder)
{
    // The mute is set by a free function and not on util, so it outlives this test unless it is
    // turned back off at the end.
    setLeaderboardLogMuted(true);
    PCLeaderboarsUtil util;
    EXPECT_EQ(leaderboardsReportLine(util), "tharrow: leaderboards: none");
    util.queueSave({});
    LeaderboardOperation load;
    load.kind = LeaderboardOperation::kLoad;
    util.queueOperation(load);
    // Polls until both operations are delivered, with a sleep of 1 ms between tries. The cap of
    // 10000 tries makes a lost delivery fail the comparison below instead of hanging the test.
    for (int i = 0; i < 10000 && util.delivered().size() < 2; ++i) {
        util.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(leaderboardsReportLine(util), "tharrow: leaderboards: save -1, load -1");
    // Joined before the log is unmuted, so the worker is finished by the time messages can show
    // again.
    util.joinWorker();
    setLeaderboardLogMuted(false);
}

TEST(CombatReport, SaysEachFinishedPlayersStatsNumberedFromOne)
{
    LevelStats first;
    first.score = 20250, first.time = 120, first.deaths = 2, first.kills = 30, first.headshots = 4;
    // More hits than shots on purpose: the line must print 25 of 20 as it stands, neither clamped
    // nor turned into a ratio.
    first.accuracyHits = 25, first.accuracyShots = 20;
    LevelStats second;
    // Only the score is set, so the second line also pins the zero defaults of the other fields,
    // and a negative score is printed unchanged.
    second.score = -1;
    EXPECT_EQ(resultsReportLines({first, second}),
              (std::vector<std::string>{
                  "tharrow: results: player 1 score 20250, deaths 2, kills 30, headshots 4, accuracy 25 of 20, time 120",
                  "tharrow: results: player 2 score -1, deaths 0, kills 0, headshots 0, accuracy 0 of 0, time 0"}));
}

TEST(CombatReport, ProfileLineSaysTheLevelsEntry)
{
    // Declared before the profile built from it, so it is destroyed after it.
    NullSaveUtil save;
    PlayersData profile(save);
    LevelProgressEntry done;
    done.name = "data/levels/level01";
    done.done = true;
    // The two scores differ so that the line shows which one it takes: 1234 is expected, and 99
    // must not appear.
    done.onePlayerScore = 1234;
    done.twoPlayersScore = 99;
    LevelProgressEntry open;
    open.name = "data/levels/level02";
    profile.levels = {done, open};
    const struct {
        bool loaded;
        const char* level;
        const char* line;
    } cases[] = {
        {true, "data/levels/level01", "tharrow: profile: loaded, level data/levels/level01 done, best score 1234"},
        {false, "data/levels/level02", "tharrow: profile: defaults, level data/levels/level02 not done, best score 0"},
        // A level the list does not hold.
        {true, "data/levels/nowhere", "tharrow: profile: loaded, level data/levels/nowhere not done, best score 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(profileReportLine(c.loaded, profile, c.level), c.line) << c.level;
}

}  // namespace
