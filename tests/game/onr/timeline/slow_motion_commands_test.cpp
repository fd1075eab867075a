#include "game/onr/timeline/slow_motion_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/loop/slow_motion.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/onr_system.h"

namespace {

struct SlowMotionCommands : testing::Test {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    SlowMotionCommands()
    {
        OnRSystem::nextSlowMotionRequestId = 0;
        runtime->registerBuiltinCommands();
    }
    ~SlowMotionCommands() override
    {
        runtime.reset();
        Ozra::closeLuaState();
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
        Ozra::setSlowMotionFactor(1.0f);
    }
    template <class T>
    T* parser()
    {
        for (auto& p : runtime->parsers)
            if (auto* found = dynamic_cast<T*>(p.get())) return found;
        return nullptr;
    }
    // The parsed line, or null when the parser refused it.
    std::unique_ptr<CommandObjInstance> parse(const std::string& line)
    {
        CommandObj* p = line.starts_with("SLOW_MOTION_DIFFICULTY") ? static_cast<CommandObj*>(parser<SlowMotionWithDifficulty>())
                                                                   : parser<SlowMotionCO>();
        return std::unique_ptr<CommandObjInstance>(p->parse(line));
    }
    void run(const std::string& line)
    {
        auto made = parse(line);
        ASSERT_NE(made, nullptr) << line;
        EXPECT_FALSE(made->stopsFrame());
        made->execute();
    }
    float factorOf(int id) const
    {
        for (const auto& r : runtime->slowMotionRequests)
            if (r.id == id) return r.factor;
        return -1;
    }
};

// Exactly one factor, or four, each read as a leading number; a word, a number not finite or a
// wrong count drops the line.
TEST_F(SlowMotionCommands, ParsersTakeTheirCountOfNumbers)
{
    const struct {
        const char* line;
        bool parsed;
        float factors[4];
    } cases[] = {
        {"SLOW_MOTION(0.5)", true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"SLOW_MOTION(0.5x)", true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"SLOW_MOTION(-1)", true, {-1, -1, -1, -1}},
        {"SLOW_MOTION()", false, {}},
        {"SLOW_MOTION(0.5,0.6)", false, {}},
        {"SLOW_MOTION(slow)", false, {}},
        {"SLOW_MOTION(nan)", false, {}},
        {"SLOW_MOTION(inf)", false, {}},
        {"SLOW_MOTION(1e39)", false, {}},
        {"SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4,0.3)", true, {0.8f, 0.6f, 0.4f, 0.3f}},
        {"SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4)", false, {}},
        {"SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4,0.3,0.2)", false, {}},
        {"SLOW_MOTION_DIFFICULTY(0.8,0.6,x,0.3)", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto made = parse(c.line);
        ASSERT_EQ(made != nullptr, c.parsed);
        if (!made) continue;
        auto* slow = dynamic_cast<SlowMotionCOI*>(made.get());
        ASSERT_NE(slow, nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(slow->factors[i], c.factors[i]) << i;
    }
    // Registered by the timeline under their names, in their place among the built-ins.
    testing::internal::CaptureStderr();
    runtime->timeline.loadLines("t.ls", {"00.00.10 SLOW_MOTION(0.5)", "00.00.20 SLOW_MOTION_DIFFICULTY(1,1,1,1)"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(runtime->timeline.root()->entries.size(), 2u);
}

// The timeline keeps one request: a second line updates it, 1 ends it, and requests made by
// others stay.
TEST_F(SlowMotionCommands, OneTimelineRequestUpdatedAndEndedLeavingOthers)
{
    const int other = runtime->requestSlowMotion(0.7f, false, -1, 0.5f);
    run("SLOW_MOTION(0.5)");
    const int id = runtime->timelineSlowMotionId;
    ASSERT_NE(id, -1);
    EXPECT_NE(id, other);
    run("SLOW_MOTION(0.4)");
    EXPECT_EQ(runtime->timelineSlowMotionId, id);
    EXPECT_EQ(runtime->slowMotionRequests.size(), 2u);
    EXPECT_EQ(factorOf(id), 0.4f);
    EXPECT_EQ(runtime->slowMotionRequests[size_t(runtime->activeSlowMotionRequest)].id, id);
    run("SLOW_MOTION(1)");
    EXPECT_EQ(runtime->timelineSlowMotionId, -1);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_EQ(runtime->slowMotionRequests[0].id, other);
    // Again: nothing left to end.
    run("SLOW_MOTION(1)");
    EXPECT_EQ(runtime->slowMotionRequests.size(), 1u);
    // Above 1 ends the timeline's request as 1 does, instead of losing its id.
    run("SLOW_MOTION(0.5)");
    run("SLOW_MOTION(2)");
    EXPECT_EQ(runtime->timelineSlowMotionId, -1);
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_EQ(runtime->slowMotionRequests[0].id, other);
}

// The difficulty is read when the line runs, not when it loads.
TEST_F(SlowMotionCommands, DifficultyFactorIsTakenWhenTheLineRuns)
{
    auto made = parse("SLOW_MOTION_DIFFICULTY(0.8,0.6,0.4,1)");
    ASSERT_NE(made, nullptr);
    const struct {
        int difficulty;
        float factor;  // -1: no request
    } cases[] = {{1, 0.8f}, {3, 0.4f}, {2, 0.6f}, {4, -1}, {1, 0.8f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.difficulty);
        runtime->setDifficulty(c.difficulty);
        made->execute();
        EXPECT_EQ(factorOf(runtime->timelineSlowMotionId), c.factor);
        EXPECT_EQ(runtime->slowMotionRequests.size(), c.factor < 0 ? 0u : 1u);
    }
    // The ramp then brings the level to that factor.
    for (int frame = 0; frame < 30; ++frame) runtime->updateTimeScale();
    EXPECT_EQ(runtime->timeScale, 0.8f);
    EXPECT_EQ(Ozra::slowMotionFactor(), 0.8f);
}

}  // namespace
