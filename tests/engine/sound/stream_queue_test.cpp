/*
 * Runs a StreamQueue over a streamed 8 kHz mono sample and compares the blocks a recording audio
 * engine received with the source PCM. The tests call step() by hand and move playback on with
 * advance(), so refills happen at known frames; the last test instead lets the queue's own thread
 * run and polls for its end. The queue keeps two blocks with the voice, so a further step has work
 * only once one has been played out or the channel has stopped.
 */
#include "engine/sound/stream_queue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"
#include "platform/os/os.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::RecordingAudioEngine;
using ozra_test::ScopedRecordingAudio;
using ozra_test::SoundBytes;
using Step = StreamQueue::Step;

constexpr int kRate = 8000;
constexpr int kBlockFrames = kStreamBlockBytes / 2;  // mono 16-bit

// Gives each frame its own value: 3 shares no factor with 65,536, so the wrapped 16-bit values
// repeat only after 65,536 frames, more than the longest sample here, 60,000. One matching value
// thus proves a position, as 24,001 does for frame 8,000.
std::vector<int16_t> ramp(int frames)
{
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) pcm[std::size_t(i)] = int16_t(i * 3 + 1);
    return pcm;
}

// A streamed mono sample playing on a channel, and a queue for it run step by step.
struct StreamFixture {
    explicit StreamFixture(int frames) : pcm(ramp(frames)), wav(wavPcm16(1, kRate, pcm))
    {
        std::unique_ptr<IFile> file(wav.open());
        sample.reset(SoundSample::openStreamed(file.get(), nullptr));
        EXPECT_NE(sample, nullptr);
        EXPECT_NE(sample->play(1, ref, false), nullptr);
        ref.play();
        auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
        EXPECT_EQ(sources.size(), 1u);
        // ASSERT macros cannot be used in a constructor, so an empty list gives 0 here instead of
        // an index past the end.
        voice = sources.empty() ? 0 : sources[0];
    }
    std::shared_ptr<StreamQueue> queue(float offset, bool loop)
    {
        // With false the queue gets no thread of its own, so only the test's step() calls fill
        // blocks.
        auto q = StreamQueue::create(ref, 1, kRate, false);
        q->addSource(sample->loader, offset, loop);
        return q;
    }
    // The samples of every submitted block, in order.
    std::vector<int16_t> captured(std::size_t first = 0)
    {
        std::vector<int16_t> out;
        const auto blocks = audio.engine().voice(voice).submitted;
        for (std::size_t b = first; b < blocks.size(); ++b) {
            const std::size_t n = blocks[b].size() / 2;
            const std::size_t at = out.size();
            out.resize(at + n);
            std::memcpy(out.data() + at, blocks[b].data(), n * 2);
        }
        return out;
    }

    // Declared first so that it is destroyed last: the channel reference and the sample go while
    // the engine still exists.
    ScopedRecordingAudio audio;
    std::vector<int16_t> pcm;
    SoundBytes wav;
    std::unique_ptr<SoundSample> sample;
    ChannelRef ref;
    plat::audio::VoiceId voice = 0;
};

TEST(StreamQueue, DeliversThePcmThenEndsTheStream)
{
    StreamFixture f(20000);
    auto q = f.queue(0.0f, false);
    EXPECT_EQ(q->step(), Step::Worked);
    EXPECT_EQ(q->step(), Step::Worked);
    EXPECT_EQ(q->step(), Step::Idle);  // both blocks are with the voice
    EXPECT_EQ(f.captured(), f.pcm);
    f.audio.engine().advance(kBlockFrames);  // the first block comes back
    testing::internal::CaptureStdout();
    EXPECT_EQ(q->step(), Step::Worked);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "QPBC: got EOF and no EOF lock, signalling end of stream\n");
    // The samples have all gone out already, so the end flag travels on a block of its own: 128
    // bytes, or 64 mono frames.
    const auto last = f.audio.engine().voice(f.voice).descriptors.back();
    EXPECT_EQ(last.flags, plat::audio::kEndOfStream);
    EXPECT_EQ(last.bytes, 128u);
    EXPECT_EQ(q->step(), Step::Ended);
    EXPECT_EQ(q->sourceCount(), 0);
    // The voice plays out the end block; its stream end frees the channel.
    f.audio.engine().advance(20000);
    EXPECT_EQ(f.ref.playState(), 0);
    EXPECT_EQ(f.ref.handle(), -1);
}

TEST(StreamQueue, LoopSeamIsGapless)
{
    StreamFixture f(5000);
    auto q = f.queue(0.0f, true);
    ASSERT_EQ(q->step(), Step::Worked);
    ASSERT_EQ(q->step(), Step::Worked);
    const auto got = f.captured();
    ASSERT_EQ(got.size(), std::size_t(2 * kBlockFrames));
    // Output sample 5,000 must be pcm[0] again; a gap or padding at the seam would shift
    // everything after it.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], f.pcm[i % 5000]) << i;
    EXPECT_EQ(q->sourceCount(), 1);
}

TEST(StreamQueue, StartOffsetSeeksAndPositionsFollowTheStream)
{
    StreamFixture f(60000);
    auto q = f.queue(1.0f, false);  // starts at frame 8,000
    ASSERT_EQ(q->step(), Step::Worked);
    ASSERT_EQ(q->step(), Step::Worked);
    auto got = f.captured();
    EXPECT_EQ(got[0], f.pcm[8000]);
    f.audio.engine().advance(800);
    EXPECT_NEAR(f.ref.position(), 1.1f, 1e-5);

    // Seeks are taken by the stream's own fill; the buffered blocks play out first.
    f.ref.setPosition(2.0f);
    // 800 frames of the first block were already played, so this brings exactly that block back.
    // The next step fills a third one, from 2.0 s * 8,000 = frame 16,000.
    f.audio.engine().advance(kBlockFrames - 800);
    ASSERT_EQ(q->step(), Step::Worked);
    EXPECT_EQ(f.captured(2)[0], f.pcm[16000]);
    f.audio.engine().advance(kBlockFrames);
    EXPECT_NEAR(f.ref.position(), 2.0f, 1e-5);
    f.audio.engine().advance(800);
    EXPECT_NEAR(f.ref.position(), 2.1f, 1e-5);

    // A negative time seeks to frame 0. The second block has come back by now, so the step has
    // room to fill.
    f.ref.setPosition(-3.0f);
    ASSERT_EQ(q->step(), Step::Worked);
    EXPECT_EQ(f.captured(3)[0], f.pcm[0]);
}

TEST(StreamQueue, StoppingTheChannelEndsTheQueue)
{
    StreamFixture f(40000);
    auto q = f.queue(0.0f, false);
    ASSERT_EQ(q->step(), Step::Worked);
    f.ref.stop();
    EXPECT_EQ(q->step(), Step::Ended);
    EXPECT_EQ(streamTableEntry(0), nullptr);
}

TEST(StreamQueue, ThreadEndsWhenTheChannelStopsWithOrWithoutASource)
{
    for (bool withSource : {true, false}) {
        SCOPED_TRACE(withSource);
        StreamFixture f(40000);
        // A weak reference does not keep the queue alive, so its expiry shows that the thread has
        // let go of the queue too.
        std::weak_ptr<StreamQueue> watch;
        if (withSource) watch = f.sample->startStream(f.ref.handle(), 0.0f, true);
        else watch = StreamQueue::create(f.ref, 1, kRate);
        ASSERT_FALSE(watch.expired());
        // The thread fills both blocks of a looping stream, then waits for one to come back.
        for (int i = 0; withSource && i < 2000 && f.audio.engine().voice(f.voice).submitted.size() < 2; ++i)
            plat::os::sleepMs(1);
        f.ref.stop();
        for (int i = 0; i < 5000 && !watch.expired(); ++i) plat::os::sleepMs(1);
        EXPECT_TRUE(watch.expired());
    }
}

}  // namespace
