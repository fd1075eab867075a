#include "game/player/leaderboard_util.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/loop/module.h"
#include "tests/game/player/menu_calls_fixture.h"
#include "tests/game/player/recording_menu_sink.h"

namespace {

using ozra_test_player::MenuCalls;
using ozra_test_player::RecordingMenuSink;

// A utility whose platform operations the test holds and answers: each call is noted, and while
// held the worker waits inside the operation.
class ScriptedLeaderboard : public ILeaderboardUtil {
public:
    ~ScriptedLeaderboard() override
    {
        release();
        joinWorker();
    }

    int64_t minSaveInterval() override { return 0; }
    int64_t minLoadInterval() override { return loadInterval; }
    int32_t platformSave(const std::array<LeaderboardEntry, 2>& entries) override
    {
        waitWhileHeld("save " + std::to_string(entries[0].playerId));
        return saveResult;
    }
    int32_t platformLoad(int32_t first, int32_t count) override
    {
        waitWhileHeld("load " + std::to_string(first) + " " + std::to_string(count));
        setResults(0, false, rows);
        return loadResult;
    }
    int32_t localPlayerId() override { return 7; }
    bool isServiceAvailable() override { return true; }
    bool isPlayerLogged() override { return true; }
    bool isConnected() override { return connected; }
    void logIn() override {}

    void hold()
    {
        std::lock_guard<std::mutex> lock(gate_);
        held_ = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(gate_);
            held_ = false;
        }
        opened_.notify_all();
    }
    // Waits until the worker has entered count operations.
    bool waitForCalls(size_t count)
    {
        std::unique_lock<std::mutex> lock(gate_);
        return entered_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= count; });
    }
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(gate_);
        return calls_;
    }

    // Set before anything is queued.
    int32_t loadResult = kFailed, saveResult = kFailed;
    int64_t loadInterval = 0;
    bool connected = true;
    std::vector<LeaderboardEntry> rows;

private:
    void waitWhileHeld(const std::string& call)
    {
        std::unique_lock<std::mutex> lock(gate_);
        calls_.push_back(call);
        entered_.notify_all();
        opened_.wait(lock, [&] { return !held_; });
    }

    std::mutex gate_;
    std::condition_variable opened_, entered_;
    bool held_ = false;              // guarded by gate_
    std::vector<std::string> calls_;  // guarded by gate_
};

// Polls until the sink heard count calls (or ten seconds went by), then polls a few times more.
void pollFor(ILeaderboardUtil& util, RecordingMenuSink& sink, size_t count)
{
    for (int i = 0; i < 10000 && sink.calls.size() < count; ++i) {
        util.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5; ++i) util.poll();
}

LeaderboardEntry row(int32_t player, int32_t rank, int64_t score, std::u16string name)
{
    LeaderboardEntry e;
    e.playerId = player;
    e.rank = rank;
    e.score = score;
    e.name = std::move(name);
    return e;
}

class LeaderboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLeaderboardLogMuted(true);
        callbacks.setMenuSink(&sink);
        util.setCallbacks(&callbacks);
        setLeaderboardUtil(&util);
    }
    void TearDown() override
    {
        setLeaderboardUtil(nullptr);
        setLeaderboardLogMuted(false);
    }

    RecordingMenuSink sink;
    LeaderboardCallbacks callbacks;
    ScriptedLeaderboard util;
    MenuCalls lua{leaderboardMenuFunctions()};
};

}  // namespace

// The platform's own utility behind the hall of fame's sub-module: one "LoadFinished"(-1) for a
// query, no rows, no position; the service counts as there and the interval as long enough.
TEST(HallOfFame, AQueryOnThisPlatformEndsWithOneFailedLoadAndNoRows)
{
    setLeaderboardLogMuted(true);
    RecordingMenuSink sink;
    OnlineHighscore& highscore = OnlineHighscore::instance();
    // Stepped here, not by whatever module another test runs.
    Ozra::unregisterSubModule(&highscore);
    highscore.setMenuSink(&sink);
    MenuCalls lua(leaderboardMenuFunctions());
    EXPECT_EQ(lua.run("return OnlineServiceAvailable(), IsPlayerLogged(), EnoughTimeInterval()"),
              "(true, true, true)");
    EXPECT_EQ(lua.run("return StartHighscoreQuery()"), "()");
    for (int i = 0; i < 10000 && sink.calls.empty(); ++i) {
        highscore.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 5; ++i) highscore.update();
    EXPECT_EQ(sink.calls, std::vector<std::string>{"hall_of_fame LoadFinished (-1)"});
    EXPECT_TRUE(PCLeaderboarsUtil::instance().isLoadReady());
    EXPECT_EQ(lua.run("return GetQueryResults(0, false), GetQueryResults(1, true)"), "({}, {})");
    EXPECT_EQ(lua.run("return GetPlayerPosition(0)"), "()");
    EXPECT_EQ(lua.run("return EnoughTimeInterval()"), "(true)");
    PCLeaderboarsUtil::instance().joinWorker();
    highscore.setMenuSink(nullptr);
    setLeaderboardLogMuted(false);
}

// The fault this guards: with a save queued behind a load, the save's result must be delivered
// too. Both run in queue order on the one worker that was running.
TEST_F(LeaderboardTest, ASaveQueuedBehindALoadRunsOnTheSameWorkerAndBothAreDelivered)
{
    util.hold();
    EXPECT_EQ(lua.run("return StartHighscoreQuery()"), "()");
    ASSERT_TRUE(util.waitForCalls(1));
    std::array<LeaderboardEntry, 2> entries;
    entries[0].score = 5;
    util.queueSave(entries);
    EXPECT_FALSE(util.isLoadReady());
    util.poll();
    EXPECT_TRUE(sink.calls.empty());
    util.release();
    pollFor(util, sink, 2);
    EXPECT_EQ(util.calls(), (std::vector<std::string>{"load 1 100", "save 7"}));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hall_of_fame LoadFinished (-1)", "hall_of_fame SaveFinished (-1)"}));
    EXPECT_EQ(util.workersStarted(), 1);
    std::array<LeaderboardEntry, 2> saved;
    ASSERT_TRUE(util.lastSaved(saved));
    EXPECT_EQ(saved[0].playerId, 7);
    EXPECT_EQ(saved[1].playerId, 7);
    EXPECT_EQ(saved[0].score, 5);

    // The worker ended with the queue: the next operation starts (after joining) another.
    util.queueOperation(LeaderboardOperation{});
    pollFor(util, sink, 3);
    EXPECT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(util.workersStarted(), 2);
}

// A load refused as too early reaches the screen as 0; a successful one starts the interval.
TEST_F(LeaderboardTest, ALoadTooSoonAfterASuccessfulOneIsShownAsZero)
{
    util.loadResult = ILeaderboardUtil::kSuccess;
    util.loadInterval = 1000000;
    EXPECT_EQ(lua.run("return EnoughTimeInterval()"), "(true)");
    lua.run("StartHighscoreQuery() StartHighscoreQuery()");
    pollFor(util, sink, 2);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hall_of_fame LoadFinished (0)", "hall_of_fame LoadFinished (0)"}));
    EXPECT_EQ(util.calls().size(), 1u);
    EXPECT_EQ(lua.run("return EnoughTimeInterval()"), "(false)");
}

// Rows of a load: the list with names made printable, the player's position once a load is
// ready, the statistics of a rank that a row has; wrong boards and argument types give nothing.
TEST_F(LeaderboardTest, TheHallOfFameReadsTheRowsOfTheLoadAndNothingForWhatIsNotThere)
{
    util.rows = {row(3, 1, 0x100000005LL, u"Ann"), row(7, 2, 40, u"B\u00e9\u007f~ \u0019z")};
    util.rows[1].headshots = 9;
    util.rows[1].accuracy = 80;
    util.rows[1].killsPerMinute = 2.5f;
    EXPECT_EQ(lua.run("return GetPlayerPosition(0)"), "()");
    lua.run("StartHighscoreQuery()");
    pollFor(util, sink, 1);
    ASSERT_TRUE(util.isLoadReady());
    EXPECT_EQ(lua.run("return GetPlayerPosition(0)"), "(2)");
    EXPECT_EQ(lua.run("return GetPlayerPosition(1)"), "()");
    EXPECT_EQ(lua.run("return GetQueryResults(0, false)"),
              "({1={1=1,2=\"Ann\",3=5},2={1=2,2=\"B**~ *z\",3=40}})");
    EXPECT_EQ(lua.run("return GetHighscoreEntry(0, false, 2)"),
              "({\"accuracy\"=80,\"bullets_per_minute\"=0,\"headshots\"=9,\"killed_enemies\"=0,"
              "\"kills_per_minute\"=2.5,\"longest_kill_chain\"=0,\"player_level\"=0,\"stars_earned\"=0,"
              "\"total_time\"=0})");
    // A missing flag reads false: the first set.
    EXPECT_EQ(lua.run("return GetHighscoreEntry(0, nil, 1)"), lua.run("return GetHighscoreEntry(0, false, 1)"));
    EXPECT_NE(lua.run("return GetHighscoreEntry(0, nil, 1)"), "()");
    EXPECT_EQ(lua.run("return GetQueryResults(0)"), lua.run("return GetQueryResults(0, false)"));
    for (const char* call : {"GetHighscoreEntry(0, false, 3)", "GetHighscoreEntry(0, true, 1)",
                             "GetHighscoreEntry(2, false, 1)",
                             "GetHighscoreEntry('0', false, 1)", "GetHighscoreEntry(0, false)",
                             "GetQueryResults(2, false)", "GetQueryResults(-1, false)",
                             "GetQueryResults(0/0, false)", "GetQueryResults({}, false)", "GetPlayerPosition(2)",
                             "GetPlayerPosition('x')", "GetPlayerPosition()"})
        EXPECT_EQ(lua.run(std::string("return ") + call), "()") << call;
}

TEST(LeaderboardNames, EveryCodeUnitOutsidePrintableAsciiBecomesAStar)
{
    EXPECT_EQ(sanitizeLeaderboardName(u" Az~"), u" Az~");
    EXPECT_EQ(sanitizeLeaderboardName(u"a\u007fb\u00e9c\u001fd\u4e2d\xd83d\xde00"), u"a*b*c*d***");
    EXPECT_EQ(sanitizeLeaderboardName(std::u16string(u"x\0y", 3)), u"x*y");
}

// The sub-module tells the screen once when a connection it had is lost.
TEST_F(LeaderboardTest, ALostConnectionIsToldOnce)
{
    RecordingMenuSink heard;
    OnlineHighscore& highscore = OnlineHighscore::instance();
    Ozra::unregisterSubModule(&highscore);
    highscore.setMenuSink(&heard);
    highscore.update();
    util.connected = false;
    highscore.update();
    highscore.update();
    util.connected = true;
    highscore.update();
    util.connected = false;
    highscore.update();
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"hall_of_fame ConnectionLost ()", "hall_of_fame ConnectionLost ()"}));
    highscore.setMenuSink(nullptr);
}
