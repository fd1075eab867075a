// The timed damage objective: what DEMOLITION and the damage scripts send to the HUD step by
// step, pauses, time-outs with and without overtime, the timeline it pauses, the bonus and the
// checkpoint.
#include "game/mechanics/combat/demolition.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/weapons/challenge_stats.h"
#include "tests/game/mechanics/media/media_fixtures.h"

namespace {

using media_test::MenuCall;
using Calls = std::vector<MenuCall>;

// A runtime with the game's challenge record.
struct RecordRuntime : OnRSystem {
    ChallengeStats stats;
    void* gameRecord() override { return &stats; }
};

MenuCall hud(const char* function, std::vector<MenuSinkValue> values) { return {"hud", function, std::move(values)}; }
MenuCall finish(bool success, bool final, int id) { return hud("FinishDemolition", {success, final, id}); }

class DemolitionTest : public media_test::MediaRuntimeTest {
protected:
    DemolitionTest()
    {
        auto made = std::make_unique<RecordRuntime>();
        record = &made->stats;
        runtime = std::move(made);
        demolition = std::make_unique<Demolition>(runtime.get(), 1);
        demolition->setMenuSink(&sink);
        registerCommands(*demolition, {"DEMOLITION", "DEMOLITION_PAUSE"});
    }

    void steps(int n)
    {
        for (int i = 0; i < n; ++i) demolition->update();
    }
    void lua(const std::string& chunk) { ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << chunk; }
    bool timelinePaused() const { return runtime->timeline.paused(); }

    media_test::CallRecordingSink sink;
    ChallengeStats* record = nullptr;
    std::unique_ptr<Demolition> demolition;
};

}  // namespace

// The argument counts, and the targets and NaNs that could never end sensibly, are dropped.
TEST_F(DemolitionTest, LinesWithWrongCountsBadTargetsOrNaNAreDropped)
{
    const struct {
        const char* line;
        bool kept;
    } cases[] = {
        {"DEMOLITION(100, 30)", false},
        {"DEMOLITION(100, 30, 7)", true},
        {"DEMOLITION(100, 30, 7, true)", true},
        {"DEMOLITION(100, 30, 7, true, 1)", true},
        {"DEMOLITION(100, 30, 7, true, 1, 0)", false},
        {"DEMOLITION(0, 30, 7)", false},
        {"DEMOLITION(-5, 30, 7)", false},
        {"DEMOLITION(nan, 30, 7)", false},
        {"DEMOLITION(inf, 30, 7)", false},
        {"DEMOLITION(100, nan, 7)", false},
        {"DEMOLITION(100, 30, nan)", false},
        {"DEMOLITION(100, inf, 7)", true},
        {"DEMOLITION_PAUSE()", false},
        {"DEMOLITION_PAUSE(true)", true},
        {"DEMOLITION_PAUSE(true, false, true)", true},
        {"DEMOLITION_PAUSE(true, false, true, 1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.line) != nullptr, c.kept) << c.line;
}

// The first step at the normal speed truncates 30 - 1/30 to 29; the damage fraction goes with
// every addition; the target reached in time ends as a success with the bonus.
TEST_F(DemolitionTest, CountsDownAndSucceedsWithTheBonus)
{
    execute("DEMOLITION(100, 30, 7)");
    EXPECT_EQ(sink.take(), (Calls{hud("ActivateDemolition", {30})}));
    EXPECT_EQ(demolition->state(), Demolition::kRunning);
    EXPECT_FALSE(timelinePaused());
    steps(1);
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionTime", {29})}));
    steps(28);
    EXPECT_TRUE(sink.take().empty());
    steps(2);
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionTime", {28})}));

    lua("IncreaseDamageCounter(40)");
    lua("IncreaseDamageCounter(60)");
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionValue", {0.4f}), hud("SetDemolitionValue", {1.0f})}));
    EXPECT_FALSE(record->demolitionBonus);
    steps(1);
    EXPECT_EQ(sink.take(), (Calls{finish(true, true, 7)}));
    EXPECT_TRUE(record->demolitionBonus);
    EXPECT_EQ(demolition->state(), Demolition::kIdle);
    EXPECT_EQ(demolition->results(), (std::vector<DemolitionResult>{{7, true}}));
}

// A paused objective counts neither time nor damage and tells the HUD nothing; pauses nest, each
// resume sends "ShowDemolition"(false), and a show only comes with a pause that asks for it.
TEST_F(DemolitionTest, PausesNestAndStopTimeAndDamage)
{
    execute("DEMOLITION(100, 30, 7)");
    sink.take();
    lua("PauseDemolition(true, true)");
    lua("PauseDemolition(true)");
    EXPECT_EQ(sink.take(), (Calls{hud("ShowDemolition", {true})}));
    steps(60);
    lua("IncreaseDamageCounter(50)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(demolition->counter().timeLeft, 30.0f);
    EXPECT_EQ(demolition->counter().damage, 0.0f);

    lua("PauseDemolition(false)");
    steps(1);
    lua("IncreaseDamageCounter(50)");
    EXPECT_EQ(sink.take(), (Calls{hud("ShowDemolition", {false})}));  // still paused once
    lua("PauseDemolition(false)");
    lua("PauseDemolition(false)");  // nothing left to resume, still sent
    steps(1);
    lua("IncreaseDamageCounter(50)");
    EXPECT_EQ(sink.take(), (Calls{hud("ShowDemolition", {false}), hud("ShowDemolition", {false}),
                                  hud("SetDemolitionTime", {29}), hud("SetDemolitionValue", {0.5f})}));
    EXPECT_EQ(demolition->counter().pauseCount, 0);

    // Wrong arguments do nothing; an amount that is not finite is not counted.
    lua("IncreaseDamageCounter() IncreaseDamageCounter('5') IncreaseDamageCounter(1, 2)"
        " IncreaseDamageCounter(0/0) IncreaseDamageCounter(1/0) IncreaseDamageCounter(1e300)"
        " PauseDemolition() PauseDemolition(1) PauseDemolition(true, true, true)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(demolition->counter().damage, 50.0f);

    // DEMOLITION_PAUSE shows by default and can leave the show out.
    execute("DEMOLITION_PAUSE(true)");
    execute("DEMOLITION_PAUSE(true, false)");
    execute("DEMOLITION_PAUSE(false)");
    EXPECT_EQ(sink.take(), (Calls{hud("ShowDemolition", {true}), hud("ShowDemolition", {false})}));
    EXPECT_EQ(demolition->counter().pauseCount, 1);
}

// A time-out without the continue flag fails for good and resumes the timeline the objective
// paused in the same step; with it the objective runs on until the target and still earns no bonus.
TEST_F(DemolitionTest, TimeOutFailsOrRunsOnWithoutTheBonus)
{
    execute("DEMOLITION(100, 1, 3, true)");
    EXPECT_TRUE(timelinePaused());
    sink.take();
    for (int i = 0; i < 31; ++i) {
        demolition->update();
        EXPECT_EQ(timelinePaused(), demolition->state() != Demolition::kIdle) << i;
    }
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionTime", {0}), finish(false, true, 3)}));
    EXPECT_EQ(demolition->state(), Demolition::kIdle);

    execute("DEMOLITION(100, 1, 4, true, true)");
    steps(31);
    EXPECT_EQ(sink.take(), (Calls{hud("ActivateDemolition", {1}), hud("SetDemolitionTime", {0}),
                                  finish(false, false, 4)}));
    EXPECT_EQ(demolition->state(), Demolition::kOvertime);
    EXPECT_TRUE(timelinePaused());
    lua("IncreaseDamageCounter(100)");
    steps(1);
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionValue", {1.0f}), finish(false, true, 4)}));
    EXPECT_FALSE(timelinePaused());
    EXPECT_FALSE(record->demolitionBonus);
    EXPECT_EQ(demolition->results(), (std::vector<DemolitionResult>{{3, false}, {4, false}}));
}

// Time running out in the step the target is reached: the time-out message, then the success
// with the bonus, and the objective ends idle (also with the continue flag).
TEST_F(DemolitionTest, TimeOutAndTargetInOneStep)
{
    gameFrameTime = 0.25f;  // the fourth step ends the second exactly
    for (const bool carryOn : {false, true}) {
        SCOPED_TRACE(carryOn);
        record->demolitionBonus = false;
        execute(std::string("DEMOLITION(10, 1, 5, false, ") + (carryOn ? "true" : "false") + ")");
        steps(3);
        lua("IncreaseDamageCounter(10)");
        sink.take();
        steps(1);
        EXPECT_EQ(sink.take(), (Calls{finish(false, !carryOn, 5), finish(true, true, 5)}));
        EXPECT_TRUE(record->demolitionBonus);
        EXPECT_EQ(demolition->state(), Demolition::kIdle);
    }
}

// A second DEMOLITION while one runs only changes the continue flag.
TEST_F(DemolitionTest, ASecondStartWhileRunningOnlyTakesTheFlag)
{
    execute("DEMOLITION(100, 30, 7)");
    steps(3);
    lua("IncreaseDamageCounter(20)");
    sink.take();
    const DemolitionCounter before = demolition->counter();
    execute("DEMOLITION(5, 2, 9, true, true)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_TRUE(demolition->continueAfterTimeOut());
    EXPECT_FALSE(timelinePaused());
    EXPECT_EQ(demolition->counter().damage, before.damage);
    EXPECT_EQ(demolition->counter().target, before.target);
    EXPECT_EQ(demolition->counter().timeLeft, before.timeLeft);
    EXPECT_EQ(demolition->counter().objectiveId, 7);
    EXPECT_FALSE(demolition->counter().continueAfterTimeOut);
}

// DEMOLITION_PAUSE's timeline flag pauses the timeline only while an objective runs, and the
// objective's end resumes it.
TEST_F(DemolitionTest, PauseCommandHoldsTheTimelineUntilTheEnd)
{
    execute("DEMOLITION_PAUSE(false, true, true)");
    EXPECT_FALSE(timelinePaused());
    execute("DEMOLITION(10, 30, 1)");
    execute("DEMOLITION_PAUSE(false, true, true)");
    EXPECT_TRUE(timelinePaused());
    lua("IncreaseDamageCounter(10)");
    steps(1);
    EXPECT_FALSE(timelinePaused());
}

// A checkpoint keeps whole seconds (12.7 s comes back as 12); a running objective is announced
// again, an overtime one past its time is told it failed; no store means idle.
TEST_F(DemolitionTest, CheckpointRestoresWholeSeconds)
{
    execute("DEMOLITION(100, 13, 2, false, true)");
    steps(9);  // 13 - 0.3
    lua("IncreaseDamageCounter(25)");
    StateStore store;
    demolition->save(store);
    sink.take();

    Demolition restored(runtime.get(), 1);
    restored.setMenuSink(&sink);
    store.rewind();
    restored.restore(&store);
    EXPECT_EQ(restored.state(), Demolition::kRunning);
    EXPECT_EQ(restored.counter().timeLeft, 12.0f);
    EXPECT_EQ(restored.counter().damage, 25.0f);
    EXPECT_EQ(restored.counter().target, 100.0f);
    EXPECT_EQ(restored.counter().objectiveId, 2);
    EXPECT_TRUE(restored.counter().continueAfterTimeOut);
    EXPECT_EQ(sink.take(), (Calls{hud("ActivateDemolition", {12})}));

    restored.update();
    EXPECT_EQ(sink.take(), (Calls{hud("SetDemolitionTime", {11})}));

    // Overtime past its time.
    demolition->update();
    for (int i = 0; i < 400 && demolition->state() != Demolition::kOvertime; ++i) demolition->update();
    ASSERT_EQ(demolition->state(), Demolition::kOvertime);
    StateStore overtime;
    demolition->save(overtime);
    sink.take();
    overtime.rewind();
    restored.restore(&overtime);
    EXPECT_EQ(restored.state(), Demolition::kOvertime);
    EXPECT_EQ(sink.take(), (Calls{finish(false, true, 2)}));

    restored.restore(nullptr);
    EXPECT_EQ(restored.state(), Demolition::kIdle);
    EXPECT_TRUE(sink.take().empty());
}

// Damage scripts add before any objective started is counted (a start resets it), but no share of
// a target that is not there yet reaches the HUD.
TEST_F(DemolitionTest, DamageBeforeTheFirstObjectiveSendsNoShare)
{
    lua("IncreaseDamageCounter(30)");
    EXPECT_TRUE(sink.take().empty());
    EXPECT_EQ(demolition->counter().damage, 30.0f);
    execute("DEMOLITION(100, 30, 7)");
    lua("IncreaseDamageCounter(10)");
    EXPECT_EQ(sink.take(), (Calls{hud("ActivateDemolition", {30}), hud("SetDemolitionValue", {0.1f})}));
}
