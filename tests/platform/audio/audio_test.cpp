#include "platform/audio/audio.h"
#include "platform/audio/audio_engine.h"

#include <gtest/gtest.h>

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
