// The sound layer on the real engine (FAudio through SDL's dummy driver):
// sounds play to their end in real time here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/stream_queue.h"
#include "engine/sound/xaudio_backend.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::SoundBytes;

// Takes the sound lock (which handles the engine's reports) until the channel is free;
// maxLevel gets the loudest level the compressor measured meanwhile.
bool waitUntilFree(ChannelRef& ref, AudioCompressor& comp, float& maxLevel)
{
    // With 2 ms of sleep a round this gives up after ten seconds or a little more, so a sound that
    // does not end fails the test instead of hanging it.
    for (int i = 0; i < 5000; ++i) {
        float level, gain;
        comp.levels(level, gain);
        maxLevel = std::max(maxLevel, level);
        // Checked after the level is read, so the round in which the channel turns out free still
        // counts towards maxLevel.
        if (ref.playState() == 0) return true;
        plat::os::sleepMs(2);
    }
    return false;
}

std::vector<int16_t> tone(int frames)
{
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames));
    // A sawtooth that climbs from -10000 to 9800 in steps of 200 and repeats after 100 samples,
    // well within 16 bits.
    for (int i = 0; i < frames; ++i) pcm[std::size_t(i)] = int16_t((i % 100) * 200 - 10000);
    return pcm;
}

TEST(FAudioSound, PlaysDecodedAndStreamedSoundsToTheirEndAndShutsDownInOrder)
{
    ASSERT_TRUE(initSoundBackend());
    ASSERT_EQ(hardwareChannelCount(), 128);
    // 14400 samples in one channel at 48000 a second last 0.3 seconds.
    SoundBytes shortWav(wavPcm16(1, 48000, tone(14400)));
    // tone() counts samples, not stereo pairs: 2 * 24000 samples in two channels last 0.5 seconds.
    SoundBytes longWav(wavPcm16(2, 48000, tone(2 * 24000)));
    std::unique_ptr<IFile> f1(shortWav.open()), f2(longWav.open());
    std::unique_ptr<SoundSample> decoded(SoundSample::loadDecoded(f1.get(), nullptr));
    std::unique_ptr<SoundSample> streamed(SoundSample::openStreamed(f2.get(), nullptr));
    ASSERT_TRUE(decoded && streamed);

    XABus* master = masterBus();
    XABus* bus = createBus(2, 48000, &master, 1);
    std::unique_ptr<AudioCompressor> comp(createCompressor(bus, 0));
    comp->setParameters(-30, 0.5f, 0, 1, 100, false);

    ChannelRef a, b;
    {
        // Both sounds are set up and started under one hold of the lock. The block ends it before
        // the polling below, which takes the lock by itself.
        AudioLockGuard guard;
        HWVoice* v = decoded->play(3, a, false);
        ASSERT_NE(v, nullptr);
        v->setOutputBuses(&bus, 1);
        const float levels[8] = {1, 1, 0, 0, 0, 0, 0, 0};
        v->setOutputLevels(levels, 0);
        a.play();
        ASSERT_NE(streamed->play(3, b, false), nullptr);
        streamed->startStream(b.handle(), 0.0f, false);
        b.play();
    }
    float maxLevel = -100.0f;
    EXPECT_TRUE(waitUntilFree(a, *comp, maxLevel));
    EXPECT_TRUE(waitUntilFree(b, *comp, maxLevel));
    // A reference gives up its handle once its channel is free.
    EXPECT_EQ(a.handle(), -1);
    EXPECT_EQ(b.handle(), -1);
    // maxLevel started at -100, so passing this needs a level that was really measured.
    EXPECT_GT(maxLevel, -30.0f);  // the compressor ran in the mix on the sound

    // The order matters: the compressor goes before the bus it was made on, the samples before the
    // backend shuts down, and the engine itself last.
    comp.reset();
    decoded.reset();
    streamed.reset();
    shutdownSoundBackend();
    delete bus;
    plat::audio::shutdownXAudio2();
}

TEST(FAudioSound, ManagerPlaysAPositionedLoopingSound)
{
    ASSERT_TRUE(initSoundBackend());
    // 4800 samples last 0.1 seconds; the 150 rounds below take at least 0.3, so without the loop
    // the sound would have ended.
    SoundBytes wav(wavPcm16(1, 48000, tone(4800)));
    std::unique_ptr<IFile> f(wav.open());
    std::unique_ptr<SoundSample> sample(SoundSample::loadDecoded(f.get(), nullptr));
    ASSERT_TRUE(sample);
    {
        // Scoped so that the manager and its voices are gone before the sample they play is freed.
        SoundManager manager(-4, 100);
        const SoundHandle h = manager.play3D(sample.get(), 1.0f, 50.0f, 1, 0, 1.0f, 1);
        manager.voice(h)->position = {5.0f, 2.0f, 0.0f};
        float maxLevel = -100.0f;
        // Several times the sound's length: the loop keeps it on its channel.
        for (int i = 0; i < 150; ++i) {
            manager.update();
            float level, gain;
            manager.outerCompressor()->levels(level, gain);
            maxLevel = std::max(maxLevel, level);
            plat::os::sleepMs(2);
        }
        // Asserted, not just expected, because the next checks read through this pointer.
        ASSERT_NE(manager.voice(h), nullptr);
        EXPECT_NE(manager.voice(h)->hwVoice, nullptr);
        // A channel whose sound has ended reports 0, as waitUntilFree relies on; 2 shows that this
        // one is still playing.
        EXPECT_EQ(manager.voice(h)->hwVoice->playState(), 2);
        EXPECT_GT(maxLevel, -40.0f);
    }
    sample.reset();
    shutdownSoundBackend();
    plat::audio::shutdownXAudio2();
}

}  // namespace
