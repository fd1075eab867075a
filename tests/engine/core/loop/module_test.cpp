#include "engine/core/loop/module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/startup/upper_layers.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "platform/os/os.h"

namespace {

using Ozra::Module;

// A clock that moves only when told to: first through a script of readings,
// then by the sleeps of the loop (each 1 ms sleep moves it 1000 us).
struct DrivenClock {
    std::deque<int64_t> script;
    int64_t now = 0;
    std::vector<uint32_t> sleeps;
    std::function<void()> onSleep;

    DrivenClock()
    {
        plat::os::setTimeSourceForTests(
            [this] {
                if (!script.empty()) {
                    now = script.front();
                    script.pop_front();
                }
                return now;
            },
            [this](uint32_t ms) {
                sleeps.push_back(ms);
                now += int64_t{ms} * 1000;
                if (onSleep) onSleep();
            });
        // The first reading becomes the clock's zero.
        Ozra::clockMicroseconds();
    }
    ~DrivenClock() { plat::os::setTimeSourceForTests(nullptr, nullptr); }
};

// Every call the loop makes, in order.
std::vector<std::string>& calls()
{
    static std::vector<std::string> log;
    return log;
}

struct RecordingHooks : Ozra::UpperLayers {
    void pumpInput() override { calls().push_back("pump"); }
    void beginFrame(int view, int flags) override { calls().push_back("begin " + std::to_string(view) + " " + std::to_string(flags)); }
    void endFrame(int flags) override { calls().push_back("end " + std::to_string(flags)); }
};

// Registered once for the whole process, as the program does; records only when asked.
struct RecordingSub : Ozra::SubModule {
    bool recording = false;
    void update() override { record("sub.update"); }
    void draw() override { record("sub.draw"); }
    void preDraw() override { record("sub.preDraw"); }
    void record(const char* what)
    {
        if (recording) calls().push_back(what);
    }
};

RecordingSub& sub()
{
    static RecordingSub* s = [] {
        auto* r = new RecordingSub;
        Ozra::registerSubModule(r);
        return r;
    }();
    return *s;
}

// A module whose behaviour each test plugs in.
class TestModule : public Module {
public:
    explicit TestModule(const char* name) : Module(name) {}
    void load() override {}
    void onStart() override { calls().push_back(name() + ".start"); }
    void update() override
    {
        calls().push_back(name() + ".update");
        lastStepFlags.push_back(Ozra::isLastStep());
        ++updates;
        if (onUpdate) onUpdate(updates);
    }
    void draw() override
    {
        calls().push_back(name() + ".draw");
        ++draws;
        if (onDraw) onDraw(draws);
    }
    void preDraw() override { calls().push_back(name() + ".preDraw"); }

    int updates = 0;
    int draws = 0;
    std::vector<bool> lastStepFlags;
    std::function<void(int)> onUpdate;
    std::function<void(int)> onDraw;
};

class ModuleLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls().clear();
        sub().recording = false;
        Ozra::setUpperLayers(&hooks_);
        Ozra::setMtOpty(false);
        *Ozra::nextStepTime() = 0;
    }
    void TearDown() override
    {
        Ozra::setUpperLayers(nullptr);
        Ozra::setMtOpty(false);
        sub().recording = false;
    }
    int count(const std::string& what) { return static_cast<int>(std::count(calls().begin(), calls().end(), what)); }

    RecordingHooks hooks_;
};

// The readings that make n steps due in one pass: each reading lies just past
// the next step time, so every stepDue call during counting finds one more.
std::deque<int64_t> dueReadings(int64_t next, int n)
{
    std::deque<int64_t> r;
    for (int i = 0; i < n; ++i) r.push_back(next + i * 33333 + 1);
    return r;
}

TEST_F(ModuleLoop, StepLengthIsAThirtiethOfASecond)
{
    EXPECT_FLOAT_EQ(Ozra::stepLength(), 0.033333335f);
}

TEST_F(ModuleLoop, CatchUpLimitAndLastStepFlag)
{
    struct Case {
        int due;
        bool mtOpty;
        int steps;
        bool lastStepSeen;
    } cases[] = {
        {10, false, 8, false},  // more due than the limit: none is the last step
        {10, true, 3, false},
        {8, false, 8, true},
        {3, true, 3, true},
        {1, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.due << " due, mt_opty " << c.mtOpty);
        DrivenClock clock;
        Ozra::setMtOpty(c.mtOpty);
        *Ozra::nextStepTime() = 1000000;
        clock.script = dueReadings(1000000, c.due);
        calls().clear();
        TestModule m("m");
        m.onDraw = [&](int) { m.finish("drawn"); };
        EXPECT_EQ(m.run(false, false), "drawn");
        EXPECT_EQ(m.updates, c.steps);
        EXPECT_EQ(m.draws, 1);
        EXPECT_EQ(count("pump"), c.steps);
        ASSERT_FALSE(m.lastStepFlags.empty());
        for (int i = 0; i + 1 < c.steps; ++i) EXPECT_FALSE(m.lastStepFlags[i]) << i;
        EXPECT_EQ(m.lastStepFlags.back(), c.lastStepSeen);
        // The whole backlog was consumed: the next step lies ahead of the clock.
        EXPECT_GT(*Ozra::nextStepTime(), clock.now);
        EXPECT_TRUE(clock.sleeps.empty());
    }
}

TEST_F(ModuleLoop, DrawAfterThisStepEndsTheCatchUpPass)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.script = dueReadings(1000000, 6);
    TestModule m("m");
    std::vector<int> updatesAtDraw;
    m.onUpdate = [&](int n) {
        if (n == 2) Ozra::drawAfterThisStep();
    };
    m.onDraw = [&](int n) {
        updatesAtDraw.push_back(m.updates);
        if (n == 2) m.finish("drawn");
    };
    clock.onSleep = [&] { clock.now += 33333; };
    EXPECT_EQ(m.run(false, false), "drawn");
    // The step that asked is the last of its pass; the next pass catches up as usual.
    ASSERT_EQ(updatesAtDraw.size(), 2u);
    EXPECT_EQ(updatesAtDraw[0], 2);
    EXPECT_GT(updatesAtDraw[1], 2);
}

TEST_F(ModuleLoop, ModuleFinishingInItsFirstStepDrawsNothingAndSleepsOnce)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.script = dueReadings(1000000, 4);
    TestModule m("m");
    m.onUpdate = [&](int) { m.finish("over"); };
    EXPECT_EQ(m.run(false, false), "over");
    EXPECT_EQ(m.updates, 1);
    EXPECT_EQ(m.draws, 0);
    EXPECT_EQ(count("begin 0 1"), 0);
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{1});
    EXPECT_EQ(Ozra::currentModule(), nullptr);
}

TEST_F(ModuleLoop, FrozenClockSleepsInMillisecondsAndRunsNoStep)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.now = 500000;
    TestModule m("m");
    clock.onSleep = [&] {
        clock.now = 500000;  // stands still
        if (clock.sleeps.size() == 5) m.finish("stop");
    };
    EXPECT_EQ(m.run(false, false), "stop");
    EXPECT_EQ(clock.sleeps, std::vector<uint32_t>(5, 1));
    EXPECT_EQ(m.updates, 0);
    EXPECT_EQ(m.draws, 0);
    EXPECT_EQ(*Ozra::nextStepTime(), 1000000);
}

TEST_F(ModuleLoop, SleepsUntilTheNextStepIsDue)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 0;  // the clock reads 0 right after its zero: nothing due
    TestModule m("m");
    m.onDraw = [&](int n) {
        if (n == 2) m.finish("two");
    };
    EXPECT_EQ(m.run(false, false), "two");
    // 1 ms past 0 makes the first step due; the second comes 33,333 us later.
    EXPECT_EQ(m.updates, 2);
    EXPECT_EQ(clock.sleeps.size(), 1u + 33u);
    EXPECT_EQ(*Ozra::nextStepTime(), 2 * 33333);
}

TEST(StepDue, JumpOfMoreThanSeventyMillisecondsGivesExactlyOneStep)
{
    struct Case {
        int64_t behind;
        int due;
    } cases[] = {
        {70001, 1},    // resynchronised: the backlog is dropped
        {5000000, 1},  // the clock jumped seconds ahead
        {70000, 3},    // within the limit: caught up step by step
        {1, 1},
        {0, 0},
    };
    for (const Case& c : cases) {
        DrivenClock clock;
        clock.now = 2000000;
        *Ozra::nextStepTime() = 2000000 - c.behind;
        int due = 0;
        while (Ozra::stepDue()) ++due;
        EXPECT_EQ(due, c.due) << c.behind;
        if (c.behind > Ozra::kResyncMicroseconds) {
            EXPECT_EQ(*Ozra::nextStepTime(), 2000000);
        }
    }
}

TEST(StepDue, FirstCallAfterStartResynchronisesToThePresent)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 0;  // as at process start
    clock.now = 3000000;        // the loop starts three seconds after the clock's zero
    EXPECT_TRUE(Ozra::stepDue());
    EXPECT_EQ(*Ozra::nextStepTime(), 3000000);
    EXPECT_FALSE(Ozra::stepDue());
}

TEST_F(ModuleLoop, StepAndFrameCallOrder)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.script = dueReadings(1000000, 2);
    sub().recording = true;
    TestModule m("m");
    m.onDraw = [&](int) { m.finish("x"); };
    m.run(false, false);
    std::vector<std::string> expected = {
        "m.start",   "pump",      "sub.update", "m.update",   "pump",   "sub.update", "m.update",
        "m.preDraw", "sub.preDraw", "begin 0 1", "m.draw",   "sub.draw", "end 14",
    };
    EXPECT_EQ(calls(), expected);
}

// A sub-module taken out is neither updated nor drawn by the next run, and every entry of it
// goes; the others keep their order, and one never registered changes nothing.
TEST_F(ModuleLoop, UnregisteredSubModuleLeavesTheRun)
{
    struct Named : Ozra::SubModule {
        explicit Named(const char* n) : name(n) {}
        const char* name;
        void update() override { calls().push_back(std::string(name) + ".update"); }
        void draw() override {}
    } a("a"), b("b"), never("never");
    sub();  // the process's own, registered first
    Ozra::registerSubModule(&a);
    Ozra::registerSubModule(&b);
    Ozra::registerSubModule(&a);
    Ozra::unregisterSubModule(&a);
    Ozra::unregisterSubModule(&never);
    const std::vector<Ozra::SubModule*>& left = Ozra::registeredSubModules();
    EXPECT_EQ(std::count(left.begin(), left.end(), &a), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), &b), 1);
    EXPECT_EQ(left.front(), &sub());

    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.script = dueReadings(1000000, 1);
    TestModule m("m");
    m.onDraw = [&](int) { m.finish("x"); };
    m.run(false, false);
    Ozra::unregisterSubModule(&b);
    EXPECT_EQ(count("a.update"), 0);
    EXPECT_EQ(count("b.update"), 1);
}

TEST_F(ModuleLoop, SkipFlagSkipsTheInputPumpOfOneStep)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 1000000;
    clock.script = dueReadings(1000000, 3);
    TestModule m("m");
    static_cast<Ozra::SlowMotionHelper&>(m).skipNextInputPump();
    m.onDraw = [&](int) { m.finish("x"); };
    m.run(false, false);
    EXPECT_EQ(m.updates, 3);
    EXPECT_EQ(count("pump"), 2);
}

// A child run from inside the parent's first step, with the parent behind it;
// records every call made while the child ran.
struct NestedRun {
    TestModule parent{"p"};
    TestModule child{"c"};
    std::string childResult;
    std::vector<std::string> childCalls;

    void run(bool drawParent, bool updateParent)
    {
        DrivenClock clock;
        *Ozra::nextStepTime() = 0;
        bool childRan = false;
        parent.onUpdate = [&](int) {
            if (childRan) return;
            childRan = true;
            sub().recording = true;
            calls().clear();
            childResult = child.run(drawParent, updateParent);
            sub().recording = false;
            childCalls = calls();
            EXPECT_EQ(Ozra::currentModule(), &parent);
        };
        child.onDraw = [&](int) { child.finish("back"); };
        parent.onDraw = [&](int) {
            if (child.isFinished()) parent.finish("done");
        };
        EXPECT_EQ(parent.run(false, false), "done");
        EXPECT_EQ(childResult, "back");
        EXPECT_EQ(child.parent(), nullptr);  // cleared when its run returned
    }
};

TEST_F(ModuleLoop, ParentDrawnBehindChildButNotUpdated)
{
    NestedRun n;
    n.run(true, false);
    // The child's frame: the parent's passes first; its step: the child and the sub-modules once.
    std::vector<std::string> expected = {
        "c.start",   "pump",        "sub.update", "c.update",  "p.preDraw", "sub.preDraw", "c.preDraw",
        "sub.preDraw", "begin 0 1", "p.draw",     "sub.draw",  "c.draw",    "sub.draw",    "end 14",
    };
    EXPECT_EQ(n.childCalls, expected);
    EXPECT_EQ(n.parent.updates, 1);
}

TEST_F(ModuleLoop, ParentUpdatedBehindChildButNotDrawn)
{
    NestedRun n;
    n.run(false, true);
    std::vector<std::string> expected = {
        "c.start",   "pump",        "sub.update", "c.update", "sub.update", "p.update",
        "c.preDraw", "sub.preDraw", "begin 0 1",  "c.draw",   "sub.draw",   "end 14",
    };
    EXPECT_EQ(n.childCalls, expected);
    EXPECT_EQ(n.parent.draws, 1);
}

TEST_F(ModuleLoop, LogoffEndsTheWholeChain)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 0;
    TestModule outer("outer"), middle("middle"), inner("inner");
    std::string middleResult, innerResult;
    outer.onUpdate = [&](int) {
        if (middle.updates == 0) middleResult = middle.run(false, false);
    };
    middle.onUpdate = [&](int) {
        if (inner.updates == 0) innerResult = inner.run(false, false);
    };
    inner.onUpdate = [&](int) { inner.logoff(); };
    EXPECT_EQ(outer.run(false, false), "logoff");
    EXPECT_EQ(middleResult, "logoff");
    EXPECT_EQ(innerResult, "logoff");
    EXPECT_EQ(outer.draws + middle.draws + inner.draws, 0);
    EXPECT_EQ(Ozra::currentModule(), nullptr);
}

TEST_F(ModuleLoop, RunAgainStartsAfresh)
{
    DrivenClock clock;
    *Ozra::nextStepTime() = 0;
    TestModule m("m");
    m.onDraw = [&](int) { m.finish("once"); };
    EXPECT_EQ(m.run(false, false), "once");
    EXPECT_EQ(m.run(false, false), "once");
    EXPECT_EQ(count("m.start"), 2);
    EXPECT_EQ(m.draws, 2);
}

}  // namespace
