// The level's time scale (slow-motion requests and their ramp), the sound fades and the shot
// accounting, on a bare runtime with a gameplay scene whose sound group is 5.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/loop/slow_motion.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/sound_channels.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSoundGroup = 5;

class TimeScaleTest : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        audio.emplace();
        sounds.emplace(8, 0);
        makeBareRuntime(kSoundGroup, &*sounds);
        OnRSystem::nextSlowMotionRequestId = 0;
        OnRSystem::nextShotId = 0;
        OnRSystem::frameNumber = 0;
        file.reset(bytes.open());
        sample.reset(Ozra::SoundSample::loadDecoded(file.get(), nullptr));
    }
    void TearDown() override
    {
        scene.reset();
        runtime.reset();
        sample.reset();
        sounds.reset();
        audio.reset();
        // The process-wide values as the level at rest leaves them.
        gameFrameTime = 1.0f / 30.0f;
        gameStepRate = 30;
        Ozra::setSlowMotionFactor(1.0f);
        OnRSystem::frameNumber = 0;
        BareRuntimeTest::TearDown();
    }
    // Steps the ramp until the scale stops changing (at most limit steps); the steps taken.
    int rampUntilSteady(int limit = 1000)
    {
        for (int steps = 0; steps < limit; ++steps) {
            const float before = runtime->timeScale;
            runtime->updateTimeScale();
            if (runtime->timeScale == before) return steps;
        }
        return limit;
    }
    float factorOf(int id) const
    {
        for (const auto& r : runtime->slowMotionRequests)
            if (r.id == id) return r.factor;
        return -1;
    }
    // A sound playing in the scene's group at the volume; its channel id.
    int play(float volume)
    {
        const Ozra::SoundHandle h = sounds->play(sample.get(), Ozra::kVoiceLoop, kSoundGroup, 0);
        sounds->voice(h)->volume = volume;
        return int(h);
    }
    float volumeOf(int channel) { return sounds->voice(Ozra::SoundHandle(channel))->volume; }

    std::optional<ozra_test::ScopedRecordingAudio> audio;
    std::optional<Ozra::SoundManager> sounds;
    ozra_test::SoundBytes bytes{Ozra::wavPcm16(1, 8000, std::vector<int16_t>(8000, 1000))};
    std::unique_ptr<Ozra::IFile> file;
    std::unique_ptr<Ozra::SoundSample> sample;
};

// 0.3 with a ramp of 0.5 s: a fifteenth less each frame, exactly 0.3 on the eleventh, where 30
// over the single-precision 0.3 truncates to 99; every change reaches the scene's sounds and the
// menu's slow-motion factor. Cancelled, the scale climbs back to exactly 1 and 1/30 s.
TEST_F(TimeScaleTest, RampsDownByAFifteenthAFrameAndBackToExactlyOne)
{
    const int id = runtime->requestSlowMotion(0.3f, false, -1, 0.5f);
    EXPECT_EQ(id, 0);
    for (int frame = 1; frame <= 10; ++frame) {
        runtime->framesSinceScaleChange = 7;
        runtime->updatesSinceScaleChange = 7;
        runtime->updateTimeScale();
        EXPECT_NEAR(runtime->timeScale, 1.0 - frame / 15.0, 1e-5) << frame;
        EXPECT_EQ(runtime->framesSinceScaleChange, 0);
        EXPECT_EQ(runtime->updatesSinceScaleChange, 0);
        EXPECT_EQ(sounds->group(kSoundGroup).pitch, runtime->timeScale);
        EXPECT_EQ(Ozra::slowMotionFactor(), runtime->timeScale);
    }
    runtime->updateTimeScale();
    EXPECT_EQ(runtime->timeScale, 0.3f);
    EXPECT_EQ(gameStepRate, 99);
    EXPECT_FLOAT_EQ(gameFrameTime, 0.01f);
    EXPECT_EQ(sounds->group(kSoundGroup).pitch, 0.3f);
    EXPECT_EQ(Ozra::slowMotionFactor(), 0.3f);
    // At the target nothing changes, not even the counters.
    runtime->framesSinceScaleChange = 7;
    runtime->updateTimeScale();
    EXPECT_EQ(runtime->framesSinceScaleChange, 7);

    runtime->cancelSlowMotion(id);
    EXPECT_TRUE(runtime->slowMotionRequests.empty());
    EXPECT_EQ(runtime->activeSlowMotionRequest, -1);
    EXPECT_EQ(rampUntilSteady(), 11);
    EXPECT_EQ(runtime->timeScale, 1.0f);
    EXPECT_EQ(gameFrameTime, 1.0f / 30.0f);
    EXPECT_EQ(gameStepRate, 30);
    EXPECT_EQ(Ozra::slowMotionFactor(), 1.0f);
}

// The lowest factor leads: 0.5 then 0.2 goes down to 0.2; cancelling 0.2 climbs to 0.5.
// Updating the active request to a higher factor climbs step by step too.
TEST_F(TimeScaleTest, TheLowestRequestLeadsAndCancellingItClimbsToTheNext)
{
    const int half = runtime->requestSlowMotion(0.5f, false, -1, 0.5f);
    const int fifth = runtime->requestSlowMotion(0.2f, false, -1, 0.5f);
    EXPECT_EQ(fifth, half + 1);
    EXPECT_EQ(runtime->activeSlowMotionRequest, 1);
    rampUntilSteady();
    EXPECT_EQ(runtime->timeScale, 0.2f);
    // A higher new request does not take over.
    const int slight = runtime->requestSlowMotion(0.9f, true, -1, 0.5f);
    EXPECT_EQ(runtime->activeSlowMotionRequest, 1);
    runtime->cancelSlowMotion(slight);

    runtime->cancelSlowMotion(fifth);
    ASSERT_EQ(runtime->activeSlowMotionRequest, 0);
    EXPECT_EQ(runtime->slowMotionRequests[0].id, half);
    runtime->updateTimeScale();
    EXPECT_NEAR(runtime->timeScale, 0.2 + 1 / 15.0, 1e-6);
    rampUntilSteady();
    EXPECT_EQ(runtime->timeScale, 0.5f);

    EXPECT_EQ(runtime->requestSlowMotion(0.8f, false, half, 0.5f), half);
    EXPECT_TRUE(runtime->rampingUp);
    runtime->updateTimeScale();
    EXPECT_NEAR(runtime->timeScale, 0.5 + 1 / 15.0, 1e-6);
    EXPECT_EQ(runtime->requestSlowMotion(0.4f, false, half, 0.5f), half);
    EXPECT_FALSE(runtime->rampingUp);
    rampUntilSteady();
    EXPECT_EQ(runtime->timeScale, 0.4f);
    // An id no request has changes nothing.
    EXPECT_EQ(runtime->requestSlowMotion(0.1f, false, half + 50, 0.5f), -1);
    EXPECT_EQ(factorOf(half), 0.4f);
    EXPECT_EQ(runtime->slowMotionRequests.size(), 1u);
}

// Factors are clamped to 0.01..1; one that is not finite is ignored and leaves every request,
// the active one and the ramp as they were.
TEST_F(TimeScaleTest, FactorsAreClampedAndOnesNotFiniteIgnored)
{
    const struct {
        float factor;
        bool held;
        float stored;
    } cases[] = {
        {-1.0f, true, 0.01f}, {0.0f, true, 0.01f}, {0.005f, true, 0.005f}, {1e-45f, true, FLT_MIN}, {0.7f, true, 0.7f},
        {2.0f, false, 0},     {1.0f, false, 0},    {kNaN, false, 0},       {kInf, false, 0},
        {-kInf, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        runtime->slowMotionRequests.clear();
        runtime->activeSlowMotionRequest = -1;
        const int id = runtime->requestSlowMotion(c.factor, false, -1, 0.5f);
        EXPECT_EQ(id != -1, c.held);
        ASSERT_EQ(runtime->slowMotionRequests.size(), c.held ? 1u : 0u);
        if (c.held) {
            EXPECT_EQ(runtime->slowMotionRequests[0].factor, c.stored);
        }
    }
    // Ignored while a request is held: nothing moves.
    runtime->slowMotionRequests.clear();
    const int id = runtime->requestSlowMotion(0.5f, true, -1, 0.5f);
    for (float bad : {kNaN, kInf, -kInf}) {
        EXPECT_EQ(runtime->requestSlowMotion(bad, true, id, 0.5f), -1);
        EXPECT_EQ(runtime->requestSlowMotion(bad, true, -1, 0.5f), -1);
    }
    ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
    EXPECT_EQ(runtime->slowMotionRequests[0].factor, 0.5f);
    EXPECT_EQ(runtime->activeSlowMotionRequest, 0);
    EXPECT_FALSE(runtime->rampingUp);
    rampUntilSteady();
    EXPECT_EQ(runtime->timeScale, 0.5f);
    EXPECT_TRUE(std::isfinite(gameFrameTime));
}

// One cancel of -1 (or a factor of 1) removes every request marked removedByCancelAll and keeps
// the others; with none held, a factor of 1 lets the scale climb back.
TEST_F(TimeScaleTest, CancelAllRemovesOnlyTheMarkedRequests)
{
    for (bool byFactorOne : {false, true}) {
        SCOPED_TRACE(byFactorOne);
        runtime->slowMotionRequests.clear();
        runtime->requestSlowMotion(0.2f, true, -1, 0.5f);
        const int kept = runtime->requestSlowMotion(0.6f, false, -1, 0.5f);
        runtime->requestSlowMotion(0.3f, true, -1, 0.5f);
        runtime->requestSlowMotion(0.4f, true, -1, 0.5f);
        if (byFactorOne)
            EXPECT_EQ(runtime->requestSlowMotion(1.0f, true, kept, 0.5f), -1);
        else
            runtime->cancelSlowMotion(-1);
        ASSERT_EQ(runtime->slowMotionRequests.size(), 1u);
        EXPECT_EQ(runtime->slowMotionRequests[0].id, kept);
        EXPECT_EQ(runtime->activeSlowMotionRequest, 0);
        EXPECT_TRUE(runtime->rampingUp);
        rampUntilSteady();
        EXPECT_EQ(runtime->timeScale, 0.6f);
    }
    // Nothing removed: nothing changes.
    runtime->rampingUp = false;
    runtime->cancelSlowMotion(-1);
    runtime->cancelSlowMotion(12345);
    EXPECT_FALSE(runtime->rampingUp);
    runtime->cancelSlowMotion(runtime->slowMotionRequests[0].id);
    EXPECT_EQ(runtime->requestSlowMotion(1.0f, false, -1, 0.5f), -1);
    EXPECT_EQ(runtime->activeSlowMotionRequest, -1);
    rampUntilSteady();
    EXPECT_EQ(runtime->timeScale, 1.0f);
}

// A ramp time that is not positive or not finite is 0.5 s: a fifteenth per frame; 1 s is a
// thirtieth.
TEST_F(TimeScaleTest, RampTimesNotPositiveOrNotFiniteAreHalfASecond)
{
    const std::pair<float, double> cases[] = {{0.0f, 1 / 15.0},  {-1.0f, 1 / 15.0}, {kNaN, 1 / 15.0},
                                              {kInf, 1 / 15.0},  {-kInf, 1 / 15.0}, {1.0f, 1 / 30.0}};
    for (const auto& [rampTime, step] : cases) {
        SCOPED_TRACE(rampTime);
        runtime->timeScale = 1.0f;
        runtime->slowMotionRequests.clear();
        runtime->requestSlowMotion(0.1f, false, -1, rampTime);
        runtime->updateTimeScale();
        EXPECT_NEAR(runtime->timeScale, 1.0 - step, 1e-6);
    }
}

// Between 0 and 0.01 the clamp keeps a factor whose 30 / scale no int holds: the step rate
// saturates. Factors below the smallest normal float are raised to it, so the frame time stays
// above 0.
TEST_F(TimeScaleTest, TheStepRateSaturatesAtTinyScales)
{
    const struct {
        float factor, scale;
        int rate;
    } cases[] = {{0.01f, 0.01f, 3000},
                 {0.001f, 0.001f, 29999},
                 {1e-9f, 1e-9f, INT_MAX},
                 {1e-38f, FLT_MIN, INT_MAX},
                 {1e-45f, FLT_MIN, INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        runtime->slowMotionRequests.clear();
        runtime->requestSlowMotion(c.factor, false, -1, 0.5f);
        rampUntilSteady();
        EXPECT_EQ(runtime->timeScale, c.scale);
        EXPECT_EQ(gameStepRate, c.rate);
        EXPECT_GT(gameFrameTime, 0.0f);
        EXPECT_LT(gameFrameTime, 1.0f / 30.0f);
    }
}

// Request ids are process-wide and wrap to 0 after 100000.
TEST_F(TimeScaleTest, RequestIdsWrapAfterOneHundredThousand)
{
    OnRSystem::nextSlowMotionRequestId = 99999;
    EXPECT_EQ(runtime->requestSlowMotion(0.5f, false, -1, 0), 99999);
    EXPECT_EQ(runtime->requestSlowMotion(0.5f, false, -1, 0), 100000);
    EXPECT_EQ(runtime->requestSlowMotion(0.5f, false, -1, 0), 0);
    EXPECT_EQ(OnRSystem::nextSlowMotionRequestId, 1);
}

// A fade to silence takes the volume to 0 over its time and leaves the map; a fade by an amount
// raises the volume by it without a ceiling. Fades run in channel order at the level frame time.
TEST_F(TimeScaleTest, FadesReachTheirVolumeOverTheirTimeAndEnd)
{
    const int down = play(1.0f);
    const int up = play(0.5f);
    runtime->fadeSound(down, 1.0f, 0.0f);
    runtime->fadeSound(up, 0.5f, 0.75f);
    ASSERT_EQ(runtime->soundFades.size(), 2u);
    for (int frame = 0; frame < 15; ++frame) runtime->updateSoundFades();
    EXPECT_NEAR(volumeOf(down), 0.5f, 1e-4);
    EXPECT_NEAR(volumeOf(up), 1.25f, 0.06f);
    int frames = 15;
    while (!runtime->soundFades.empty() && frames < 100) {
        runtime->updateSoundFades();
        ++frames;
    }
    EXPECT_NEAR(frames, 30, 1);
    EXPECT_NEAR(volumeOf(down), 0.0f, 1e-4);
    EXPECT_GE(volumeOf(down), 0.0f);
    EXPECT_NEAR(volumeOf(up), 1.25f, 0.06f);

    // A channel without a voice gets no fade; a fade whose voice stopped stays, without effect.
    runtime->fadeSound(-1, 1.0f, 0.0f);
    runtime->fadeSound(0, 1.0f, 0.0f);
    EXPECT_TRUE(runtime->soundFades.empty());
    runtime->fadeSound(down, 1.0f, 0.5f);
    sounds->voice(Ozra::SoundHandle(down))->stop();
    runtime->updateSoundFades();
    ASSERT_EQ(runtime->soundFades.size(), 1u);
    EXPECT_EQ(runtime->soundFades.at(down).timeLeft, 1.0f);
}

// A time of 0 or one not finite sets the end volume at once and runs no fade, also when one
// was running on the channel.
TEST_F(TimeScaleTest, AFadeWithoutATimeSetsItsEndVolumeAtOnce)
{
    const struct {
        float time, amount, volume;
    } cases[] = {{0.0f, 0.0f, 0.0f},  {kNaN, 0.0f, 0.0f},   {kInf, 0.0f, 0.0f},
                 {0.0f, 0.5f, 1.3f},  {-kInf, 0.5f, 1.3f},  {0.0f, -2.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " " << c.amount);
        const int channel = play(0.8f);
        runtime->fadeSound(channel, 2.0f, 0.0f);
        runtime->fadeSound(channel, c.time, c.amount);
        EXPECT_FLOAT_EQ(volumeOf(channel), c.volume);
        EXPECT_TRUE(runtime->soundFades.empty());
        runtime->updateSoundFades();
        EXPECT_FLOAT_EQ(volumeOf(channel), c.volume);
        sounds->voice(Ozra::SoundHandle(channel))->stop();
    }
}

// "PlaySoundEx" with a fade-in starts silent and rises to its volume; "FadeSound" takes the
// handle it returned down to silence.
TEST_F(TimeScaleTest, ScriptSoundsFadeInAndOutByTheirHandle)
{
    runtime->preloadedSounds["thud"] = sample.get();
    lua_State* L = Ozra::getLuaState();
    ASSERT_EQ(luaL_dostring(L, "H = PlaySoundEx('thud', { volume = { min = 0.8, max = 0.8, fade_in_time = 1 } })"),
              LUA_OK);
    lua_getglobal(L, "H");
    const int channel = int(uintptr_t(lua_touserdata(L, -1)));
    lua_pop(L, 1);
    ASSERT_NE(sounds->voice(Ozra::SoundHandle(channel)), nullptr);
    EXPECT_EQ(volumeOf(channel), 0.0f);
    ASSERT_EQ(runtime->soundFades.size(), 1u);
    for (int frame = 0; frame < 40; ++frame) runtime->updateSoundFades();
    EXPECT_NEAR(volumeOf(channel), 0.8f, 0.03f);
    EXPECT_TRUE(runtime->soundFades.empty());
    ASSERT_EQ(luaL_dostring(L, "FadeSound(H, 0.5)"), LUA_OK);
    ASSERT_EQ(runtime->soundFades.size(), 1u);
    for (int frame = 0; frame < 40; ++frame) runtime->updateSoundFades();
    EXPECT_NEAR(volumeOf(channel), 0.0f, 1e-4);
    runtime->preloadedSounds.clear();
}

// Shot ids count for players 0 and 1; another player gets an id and counts nothing.
TEST_F(TimeScaleTest, ShotIdsArePendingForTheTwoPlayersOnly)
{
    OnRSystem::frameNumber = 4;
    EXPECT_EQ(runtime->newShotId(0), 0);
    EXPECT_EQ(runtime->newShotId(1), 1);
    EXPECT_EQ(runtime->newShotId(-1), 2);
    EXPECT_EQ(runtime->newShotId(2), 3);
    EXPECT_EQ(runtime->newShotId(1), 4);
    EXPECT_EQ(runtime->pendingShots, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {4, 4}}));
    EXPECT_EQ(runtime->shotsFired[0], 1);
    EXPECT_EQ(runtime->shotsFired[1], 2);
}

// A statistic counts once per pending shot; without a shot id it always counts; a negative value
// adds 1 and another keeps the highest. Players other than 0 and 1, or beyond the list, count
// nothing and leave the pending shots alone.
TEST_F(TimeScaleTest, StatisticsCountEachShotOnce)
{
    runtime->statistics.resize(1);
    const int shot = runtime->newShotId(0);
    runtime->countStat("Accuracy", -1, shot, -1);
    runtime->countStat("Accuracy", 2, shot, -1);
    runtime->countStat("Accuracy", 1, shot, -1);  // the game sized the list for one player
    EXPECT_EQ(runtime->pendingShots.size(), 1u);
    EXPECT_TRUE(runtime->statistics[0].empty());
    runtime->countStat("Accuracy", 0, shot, -1);
    runtime->countStat("Accuracy", 0, shot, -1);
    runtime->countStat("Accuracy", 0, shot + 1, -1);
    EXPECT_TRUE(runtime->pendingShots.empty());
    runtime->countStat("KillChain", 0, -1, 4);
    runtime->countStat("KillChain", 0, -1, 2);
    runtime->countStat("KilledEnemies", 0, -1, -1);
    runtime->countStat("KilledEnemies", 0, -1, -1);
    EXPECT_EQ(runtime->statistics[0],
              (std::map<std::string, int>{{"Accuracy", 1}, {"KillChain", 4}, {"KilledEnemies", 2}}));
}

// A hit counts for ten game seconds after its shot: 300 frames at rest, 600 at half speed.
TEST_F(TimeScaleTest, AHitElevenGameSecondsLateCountsNothing)
{
    const struct {
        int stepRate, framesLater;
        bool counts;
    } cases[] = {{30, 9 * 30, true}, {30, 300, true}, {30, 11 * 30, false}, {60, 11 * 30, true}, {60, 11 * 60, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stepRate << " " << c.framesLater);
        runtime->statistics.assign(2, {});
        gameStepRate = c.stepRate;
        OnRSystem::frameNumber = 1000;
        const int late = runtime->newShotId(1);
        const int other = runtime->newShotId(1);
        OnRSystem::frameNumber += c.framesLater;
        runtime->countStat("Accuracy", 1, late, -1);
        EXPECT_EQ(runtime->statistics[1].count("Accuracy"), c.counts ? 1u : 0u);
        // The expired shot left with the one found or refused, the other too when it expired.
        EXPECT_EQ(runtime->pendingShots.size(), c.counts ? 1u : 0u);
        runtime->countStat("Accuracy", 1, other, -1);
        runtime->pendingShots.clear();
    }
}

}  // namespace
