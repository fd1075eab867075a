#include "platform/audio/audio.h"
#include "platform/audio/audio_backend.h"
#include "platform/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace plat::audio;

TEST(Audio, StartsEngineWithEightChannelMasteringVoiceOnDummyDriver)
{
    ASSERT_TRUE(initXAudio2());
    EXPECT_TRUE(hasDevice());
    EXPECT_EQ(masteringChannels(), 8u);
    EXPECT_TRUE(initXAudio2());  // a second start keeps the one engine
    shutdownXAudio2();
    EXPECT_FALSE(hasDevice());
    EXPECT_EQ(masteringChannels(), 0u);
}

TEST(Audio, FailedStartPrintsTheCallAndLeavesNoDevice)
{
    failNextInitForTests(0x88960001u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(initXAudio2());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: FAudioCreate (88960001)\n");
    EXPECT_FALSE(hasDevice());
    EXPECT_EQ(masteringChannels(), 0u);
    shutdownXAudio2();
}

TEST(Audio, VoiceDestructionsRunInOrderOnTheVoiceThread)
{
    ASSERT_TRUE(initXAudio2());
    std::vector<int> order;
    std::atomic<bool> offCaller{true};
    auto caller = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i) {
        destroyOnVoiceThread([&, i] {
            if (std::this_thread::get_id() == caller) offCaller = false;
            order.push_back(i);
        });
    }
    flushVoiceThread();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(offCaller);
    shutdownXAudio2();
}

}  // namespace

namespace {

using namespace plat::audio;

// Counts the callbacks of one source voice and wakes a waiting test at the stream end.
class EndWaiter : public VoiceCallback {
public:
    void onBufferEnd(void*) override { ++bufferEnds; }
    void onStreamEnd() override
    {
        std::lock_guard lk(mutex);
        ended = true;
        cv.notify_all();
    }
    bool waitForEnd()
    {
        std::unique_lock lk(mutex);
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return ended; });
    }
    std::atomic<int> bufferEnds{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

// Scales every sample and counts its blocks, to show our effects run in the mix.
class HalfGain : public EffectProcessor {
public:
    uint32_t parameterSize() const override { return sizeof(float); }
    void lockForProcess(uint32_t channels, uint32_t, uint32_t rate) override { lockedChannels = int(channels); }
    bool process(const void* parameters, const float* in, float* out, uint32_t frames, bool valid) override
    {
        if (parameters) {
            float p;
            std::memcpy(&p, parameters, sizeof p);
            lastParameter = p;
        }
        for (uint32_t i = 0; i < frames * uint32_t(lockedChannels); ++i) out[i] = in[i] * 0.5f;
        ++blocks;
        return valid;
    }
    std::atomic<int> lockedChannels{0};
    std::atomic<int> blocks{0};
    std::atomic<float> lastParameter{0.0f};
};

TEST(AudioEngine, FAudioPlaysABufferThroughASubmixWithEffectsToItsEnd)
{
    ASSERT_TRUE(initXAudio2());
    AudioEngine* e = audioEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->voiceChannels(e->masterVoice()), 8u);
    auto gain = std::make_shared<HalfGain>();
    const EffectId processor = e->createProcessor(gain);
    const EffectId reverb = e->createReverb();
    ASSERT_NE(processor, 0u);
    ASSERT_NE(reverb, 0u);
    const VoiceId bus = e->createSubmixVoice(2, 48000, 100, {e->masterVoice()}, {{processor, true, 2}, {reverb, true, 2}});
    ASSERT_NE(bus, 0u);
    const float half = 0.5f;
    e->setEffectParameters(bus, 0, &half, sizeof half, 7);
    e->commitChanges(7);

    EndWaiter waiter;
    WaveFormat f;
    f.channels = 1;
    f.rate = 48000;
    f.bits = 16;
    EXPECT_EQ(e->createSourceVoice(WaveFormat{kTagPcm, 9, 48000, 16}, 2.0f, &waiter), 0u);  // refused, not asserted
    const VoiceId source = e->createSourceVoice(f, 2.0f, &waiter);
    ASSERT_NE(source, 0u);
    e->setOutputVoices(source, {bus});
    const float matrix[2] = {1.0f, 1.0f};
    e->setOutputMatrix(source, bus, 1, 2, matrix, 0);
    std::vector<int16_t> pcm(2400, 1000);
    AudioBuffer b;
    b.flags = kEndOfStream;
    b.bytes = uint32_t(pcm.size() * 2);
    b.data = reinterpret_cast<const uint8_t*>(pcm.data());
    ASSERT_TRUE(e->submitSourceBuffer(source, b));
    e->start(source, 0);
    ASSERT_TRUE(waiter.waitForEnd());
    EXPECT_EQ(waiter.bufferEnds, 1);
    EXPECT_GT(gain->blocks, 0);
    EXPECT_EQ(gain->lockedChannels, 2);
    EXPECT_EQ(gain->lastParameter, 0.5f);
    e->destroyVoice(source);
    e->destroyVoice(bus);
    e->releaseEffect(processor);
    e->releaseEffect(reverb);
    shutdownXAudio2();
    EXPECT_EQ(audioEngine(), nullptr);
}

}  // namespace

namespace {

using namespace plat::audio;

// The default room of the sound system and a wet hall, in the engine's reverb ranges.
ReverbParameters reverbRoom(bool wet)
{
    ReverbParameters p{};
    p.wetDryMix = 100.0f;
    p.reflectionsDelay = wet ? 20 : 1;
    p.reverbDelay = wet ? 40 : 0;
    p.rearDelay = 5;
    p.positionLeft = p.positionRight = 6;
    p.positionMatrixLeft = p.positionMatrixRight = 27;
    p.earlyDiffusion = p.lateDiffusion = 15;
    p.lowEQGain = 8;
    p.lowEQCutoff = 4;
    p.highEQGain = wet ? 6 : 8;
    p.highEQCutoff = 6;
    p.roomFilterFreq = 5000.0f;
    p.roomFilterMain = wet ? -2.0f : -100.0f;
    p.roomFilterHF = wet ? -3.0f : 0.0f;
    p.reflectionsGain = wet ? -5.0f : -100.0f;
    p.reverbGain = wet ? 3.0f : -100.0f;
    p.decayTime = wet ? 2.5f : 1.0f;
    p.density = 100.0f;
    p.roomSize = 100.0f;
    return p;
}

TEST(AudioEngine, ReverbSkipsSilenceAtRestWithTheSameSamples)
{
    constexpr uint32_t kFrames = 480;
    const std::vector<float> silence(kFrames * 2, 0.0f);
    std::vector<float> sound(kFrames * 2);
    for (size_t i = 0; i < sound.size(); ++i) sound[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
    std::vector<float> shortSilence(100 * 2, 0.0f);

    // Silence at rest, parameter changes while at rest, a sound and its whole tail, a reset,
    // then silence again; a short block and a block with one negative zero on the way.
    for (bool wet : {false, true}) {
        std::vector<ReverbStep> steps;
        auto add = [&](const std::vector<float>& frames, int count) {
            for (int i = 0; i < count; ++i) steps.push_back(ReverbStep{false, std::nullopt, frames});
        };
        add(silence, 20);
        steps.push_back(ReverbStep{false, reverbRoom(!wet), silence});
        add(silence, 20);
        steps.push_back(ReverbStep{false, reverbRoom(wet), shortSilence});
        add(silence, 20);
        std::vector<float> negativeZero = silence;
        negativeZero[5] = -0.0f;
        add(negativeZero, 1);
        add(silence, 5);
        add(sound, 10);
        add(silence, 700);
        steps.push_back(ReverbStep{true, std::nullopt, silence});
        add(silence, 20);
        steps.push_back(ReverbStep{false, reverbRoom(!wet), sound});
        add(silence, 50);

        const ReverbRun full = runReverbForTests(steps, kFrames, false);
        const ReverbRun skipping = runReverbForTests(steps, kFrames, true);
        ASSERT_EQ(full.output.size(), (steps.size() - 1) * kFrames * 2 + 200);
        ASSERT_EQ(skipping.output.size(), full.output.size());
        EXPECT_EQ(std::memcmp(full.output.data(), skipping.output.data(), full.output.size() * sizeof(float)), 0)
            << "wet " << wet;
        EXPECT_EQ(full.valid, skipping.valid);
        // Rest before the negative zero, the reset's silence: the tail after the sound runs in full.
        EXPECT_GE(skipping.skipped, 20u + 20u + 20u + 20u) << "wet " << wet;
        EXPECT_LT(skipping.skipped, steps.size() - 700) << "wet " << wet;
        EXPECT_EQ(full.skipped, 0u);
        // The sound's tail reaches the output: the comparison covers a sounding reverb.
        const size_t tail = (steps.size() - 700 - 1 - 20 - 1 - 50) * kFrames * 2 + 200;
        EXPECT_NE(std::count_if(full.output.begin() + tail, full.output.begin() + tail + 100 * kFrames * 2,
                                [](float s) { return s != 0.0f; }),
                  0);
    }
}

}  // namespace

namespace {

using namespace plat::audio;

// Halves its input and follows its peak; in silence the peak falls to zero in a few blocks,
// after which the processor is settled.
class PeakFollower : public EffectProcessor {
public:
    uint32_t parameterSize() const override { return sizeof(float); }
    void lockForProcess(uint32_t channels, uint32_t, uint32_t) override { channels_ = channels; }
    bool process(const void* parameters, const float* in, float* out, uint32_t frames, bool valid) override
    {
        float scale = 0.5f;
        if (parameters) std::memcpy(&scale, parameters, sizeof scale);
        const float before = peak_;
        float peak = 0.0f;
        for (uint32_t i = 0; i < frames * channels_; ++i) peak = std::max(peak, std::abs(in[i]));
        valid = valid || peak > 0.0f;
        if (valid)
            for (uint32_t i = 0; i < frames * channels_; ++i) out[i] = in[i] * scale;
        peak_ = std::max(peak, peak_ < 1e-6f ? 0.0f : peak_ * 0.1f);
        settled_ = !valid && peak_ == before;
        return valid;
    }
    bool settled() const override { return settled_; }

private:
    uint32_t channels_ = 0;
    float peak_ = 0.0f;
    bool settled_ = false;
};

// Lets the engine's mixer run one pass at a time and keeps every pass's output.
class PassStepper {
public:
    PassStepper()
    {
        setMixHook(&begin, nullptr, this);
        setPassObserverForTests(&observe, this);
    }
    ~PassStepper() { release(); }
    // Lets one pass run and waits for its output.
    bool step()
    {
        std::unique_lock lk(mutex_);
        ++allowed_;
        cv_.notify_all();
        return cv_.wait_for(lk, std::chrono::seconds(5), [&] { return finished_ == allowed_; });
    }
    // Lets the mixer run freely again and removes the hooks.
    void release()
    {
        {
            std::lock_guard lk(mutex_);
            free_ = true;
            cv_.notify_all();
        }
        setMixHook(nullptr, nullptr, nullptr);
        setPassObserverForTests(nullptr, nullptr);
    }
    std::vector<float> output;  // the stepped passes' samples, in order
    std::vector<bool> skipped;  // per stepped pass: left out at rest

private:
    static void begin(void* user)
    {
        auto* self = static_cast<PassStepper*>(user);
        std::unique_lock lk(self->mutex_);
        self->cv_.wait(lk, [&] { return self->free_ || self->started_ < self->allowed_; });
        self->admitted_ = !self->free_;
        if (self->admitted_) ++self->started_;
    }
    static void observe(const float* samples, uint32_t count, bool wasSkipped, void* user)
    {
        auto* self = static_cast<PassStepper*>(user);
        std::lock_guard lk(self->mutex_);
        if (!self->admitted_) return;  // a pass that began before the stepper, or after its release
        self->admitted_ = false;
        self->output.insert(self->output.end(), samples, samples + count);
        self->skipped.push_back(wasSkipped);
        ++self->finished_;
        self->cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t allowed_ = 0, started_ = 0, finished_ = 0;
    bool admitted_ = false;  // the running pass was let through by step()
    bool free_ = false;
};

struct SteppedRun {
    std::vector<float> output;
    std::vector<bool> skipped;
};

// The sound system's bus layout (two 8-channel buses with an effect each over the mastering
// voice, a stereo reverb bus into the inner one) and a source voice, stepped through silence,
// a sound, its decay, a parameter change and a sound through the reverb.
SteppedRun runStepped(bool skipAtRest, const std::vector<int16_t>& pcm)
{
    SteppedRun run;
    setSkipPassesAtRestForTests(skipAtRest);
    PassStepper stepper;
    if (!initXAudio2()) return run;
    AudioEngine* e = audioEngine();
    const EffectId outerEffect = e->createProcessor(std::make_shared<PeakFollower>());
    const EffectId innerEffect = e->createProcessor(std::make_shared<PeakFollower>());
    const EffectId reverb = e->createReverb();
    const VoiceId outer = e->createSubmixVoice(8, 48000, 2, {e->masterVoice()}, {{outerEffect, true, 8}});
    const VoiceId inner = e->createSubmixVoice(8, 48000, 1, {outer}, {{innerEffect, true, 8}});
    const VoiceId reverbBus = e->createSubmixVoice(2, 48000, 0, {inner}, {{reverb, true, 2}});
    EndWaiter waiter;
    const VoiceId source = e->createSourceVoice(WaveFormat{kTagPcm, 1, 48000, 16}, 2.0f, &waiter);
    e->setOutputVoices(source, {inner});
    AudioBuffer b;
    b.flags = kEndOfStream;
    b.bytes = uint32_t(pcm.size() * 2);
    b.data = reinterpret_cast<const uint8_t*>(pcm.data());
    bool stepped = outer && inner && reverbBus && source;
    for (int pass = 0; pass < 100 && stepped; ++pass) {
        if (pass == 10 || pass == 70) {
            e->submitSourceBuffer(source, b);
            e->start(source, 0);
        }
        if (pass == 40) {
            const float quarter = 0.25f;
            e->setEffectParameters(inner, 0, &quarter, sizeof quarter, 3);
            e->commitChanges(3);
        }
        if (pass == 60) e->setOutputVoices(source, {inner, reverbBus});
        stepped = stepper.step();
    }
    EXPECT_TRUE(stepped);
    stepper.release();
    run.output = stepper.output;
    run.skipped = stepper.skipped;
    e->destroyVoice(source);
    e->destroyVoice(reverbBus);
    e->destroyVoice(inner);
    e->destroyVoice(outer);
    for (EffectId effect : {outerEffect, innerEffect, reverb}) e->releaseEffect(effect);
    shutdownXAudio2();
    setSkipPassesAtRestForTests(true);
    return run;
}

TEST(AudioEngine, PassesAtRestAreLeftOutWithTheSameSamples)
{
    std::vector<int16_t> pcm(2400);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 7919) % 4001) - 2000;
    const SteppedRun full = runStepped(false, pcm);
    const SteppedRun skipping = runStepped(true, pcm);
    ASSERT_EQ(full.skipped.size(), 100u);
    ASSERT_EQ(skipping.skipped.size(), 100u);
    ASSERT_EQ(full.output.size(), skipping.output.size());
    EXPECT_EQ(std::memcmp(full.output.data(), skipping.output.data(), full.output.size() * sizeof(float)), 0);
    EXPECT_EQ(std::count(full.skipped.begin(), full.skipped.end(), true), 0);

    // The sound reaches the output; no pass that sounds, or that follows a call, is left out.
    const size_t perPass = full.output.size() / 100;
    auto sounds = [&](size_t pass) {
        return std::any_of(full.output.begin() + pass * perPass, full.output.begin() + (pass + 1) * perPass,
                           [](float s) { return s != 0.0f; });
    };
    EXPECT_TRUE(sounds(11));
    for (size_t pass = 0; pass < 100; ++pass) {
        if (sounds(pass)) {
            EXPECT_FALSE(skipping.skipped[pass]) << pass;
        }
    }
    for (size_t pass : {10u, 40u, 60u, 70u}) EXPECT_FALSE(skipping.skipped[pass]) << pass;
    // At rest before the sound, again once the buses settled after it and after the parameter
    // change; never after a sound went through the reverb, whose tail is not at rest.
    auto skippedIn = [&](size_t from, size_t to) {
        return std::count(skipping.skipped.begin() + from, skipping.skipped.begin() + to, true);
    };
    EXPECT_GE(skippedIn(2, 10), 7);
    EXPECT_GE(skippedIn(25, 40), 10);
    EXPECT_GE(skippedIn(42, 60), 15);
    EXPECT_EQ(skippedIn(70, 100), 0);
}

}  // namespace
