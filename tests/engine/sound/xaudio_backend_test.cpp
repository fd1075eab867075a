/*
 * Checks the XAudio backend against a recording engine that logs calls and keeps the state of its
 * voices, with playback moved on by advance(). Samples are decoded from WAV bytes built in memory,
 * put on a channel with play() and driven through a ChannelRef; results are read from the call log
 * and the voice records. Engine calls made under the sound lock share one operation set, committed
 * when the outermost hold ends. Each test sets up its own ScopedRecordingAudio before it makes
 * samples, buses or buffers.
 */
#include "engine/sound/xaudio_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

#include "engine/sound/sound_channels.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::RecordingAudioEngine;
using ozra_test::ScopedRecordingAudio;
using ozra_test::SoundBytes;
using Kind = RecordingAudioEngine::Kind;

// A decoded 16-bit sample of the given frames and channels, 8 kHz.
std::unique_ptr<SoundSample> decodedSample(int frames, int channels = 1)
{
    std::vector<int16_t> pcm(std::size_t(frames) * channels);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 7);
    SoundBytes wav(wavPcm16(uint16_t(channels), 8000, pcm));
    std::unique_ptr<IFile> file(wav.open());
    return std::unique_ptr<SoundSample>(SoundSample::loadDecoded(file.get(), nullptr));
}

// Returns 0 both for no source voice and for several, so a check against 0 also catches a leftover
// voice.
plat::audio::VoiceId onlySource(RecordingAudioEngine& e)
{
    auto v = e.liveVoices(Kind::Source);
    return v.size() == 1 ? v[0] : 0;
}

TEST(SoundLock, OneOperationSetPerOutermostHoldCommittedOnLeave)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100);
    ChannelRef ref;
    {
        AudioLockGuard outer;
        ASSERT_NE(sample->play(5, ref, false), nullptr);
        audio.engine().clearCalls();
        const uint32_t set = currentOperationSet();
        EXPECT_NE(set, 0u);
        {
            AudioLockGuard inner;
            EXPECT_EQ(currentOperationSet(), set);
            ref.play();
        }
        // Leaving the inner guard commits nothing: a commit here would let the start take effect
        // apart from the pause that still follows.
        EXPECT_EQ(audio.engine().count("commitChanges"), 0);
        ref.pause();
    }
    EXPECT_EQ(currentOperationSet(), 0u);
    const auto calls = audio.engine().calls();
    ASSERT_FALSE(calls.empty());
    const uint32_t set = calls.back().operationSet;
    EXPECT_EQ(calls.back().op, "commitChanges");
    EXPECT_EQ(audio.engine().count("commitChanges"), 1);
    for (const auto& c : calls)
        if (c.op == "start" || c.op == "stop") {
            EXPECT_EQ(c.operationSet, set) << c.op;
        }
    ref.stop();
    // No guard is held here, so stop() gets a set of its own.
    EXPECT_NE(audio.engine().calls().back().operationSet, set);
}

TEST(SoundLock, ThreadsNeverMixTheirOperationSets)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100);
    ChannelRef refs[2];
    for (auto& r : refs) ASSERT_NE(sample->play(5, r, true), nullptr);
    audio.engine().clearCalls();
    auto work = [&](ChannelRef& r) {
        for (int i = 0; i < 200; ++i) {
            AudioLockGuard g;
            r.play();
            r.pause();
        }
    };
    std::thread a(work, std::ref(refs[0])), b(work, std::ref(refs[1]));
    a.join();
    b.join();
    // Every call of a set comes before its commit and no other set's call comes in between.
    uint32_t open = 0;
    // Tracks the set whose calls are not yet committed: a call with set 7 opens 7, any other set
    // before the commit of 7 is a mix, and the commit closes it. Calls with set 0 belong to no set
    // and are passed over.
    for (const auto& c : audio.engine().calls()) {
        if (c.op == "commitChanges") {
            if (open) {
                EXPECT_EQ(c.operationSet, open);
            }
            open = 0;
        } else if (c.operationSet) {
            if (open) {
                EXPECT_EQ(c.operationSet, open);
            }
            open = c.operationSet;
        }
    }
    // Two threads with 200 outermost holds each, and one commit per hold.
    EXPECT_EQ(audio.engine().count("commitChanges"), 400);
}

TEST(XABuffer, StorageByFormatCode)
{
    ScopedRecordingAudio audio;
    // Bytes are frames * channels * sample size: formats 1 and 2 take 1 byte, 3 and 4 take 2, 5
    // and 6 take 4, so format 6 with 3 frames of 8 channels needs 96. Formats 0, 7, 8 and 10, zero
    // frames, and channel counts of 0 or 9 are refused. The last case would need 2^30 * 2 * 4 =
    // 2^33 bytes, which wraps to 0 in 32 bits.
    struct Case {
        int format, frames, channels;
        int64_t bytes;  // -1: refused
    } cases[] = {
        {1, 10, 2, 20},  {2, 10, 1, 10},  {3, 10, 2, 40}, {4, 10, 1, 20}, {5, 10, 2, 80}, {6, 3, 8, 96},
        {7, 10, 1, -1},  {8, 10, 1, -1},  {10, 10, 1, -1}, {0, 10, 1, -1}, {3, 0, 1, -1}, {3, 10, 9, -1},
        {3, 10, 0, -1},  {5, 1 << 30, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " frames " << c.frames);
        std::unique_ptr<XABuffer> b(XABuffer::create(12345, c.format, c.frames, c.channels, 0));
        if (c.bytes < 0) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->byteSize(), uint32_t(c.bytes));
        EXPECT_EQ(b->descriptor().playLength, uint32_t(c.frames));
        EXPECT_EQ(b->descriptor().flags, plat::audio::kEndOfStream);
        EXPECT_EQ(b->format().tag, c.format >= 5 ? plat::audio::kTagFloat : plat::audio::kTagPcm);
    }
}

TEST(XAVoice, PlaysToTheEndAndTheStreamEndReleasesTheChain)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100);
    ChannelRef ref;
    ASSERT_NE(sample->play(5, ref, false), nullptr);
    // Kept because the reference reads -1 once the channel is freed; the old handle must then
    // resolve to nothing.
    const ChannelHandle h = ref.handle();
    ref.play();
    const auto source = onlySource(audio.engine());
    ASSERT_NE(source, 0u);
    EXPECT_EQ(audio.engine().voice(source).submitted.size(), 1u);
    audio.engine().advance(60);
    EXPECT_EQ(ref.playState(), 2);
    EXPECT_NEAR(ref.position(), 60 / 8000.0f, 1e-6);
    audio.engine().advance(60);
    // The end is reported by the mixer thread and handled at the next lock.
    EXPECT_EQ(ref.playState(), 0);
    EXPECT_EQ(ref.handle(), -1);
    int index;
    EXPECT_EQ(resolveChannel(h, index), nullptr);
    EXPECT_FALSE(audio.engine().alive(source));
}

TEST(XAVoice, StoppingReleasesTheChainAndTheVoiceAtOnce)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100);
    ChannelRef ref;
    ASSERT_NE(sample->play(5, ref, true), nullptr);
    ref.play();
    const auto source = onlySource(audio.engine());
    ref.stop();
    int index;
    EXPECT_EQ(resolveChannel(ref.handle(), index), nullptr);
    EXPECT_FALSE(audio.engine().alive(source));
    // The channel's HWVoice object outlives the engine voice and reads as stopped.
    EXPECT_EQ(channelVoice(0)->playState(), 0);
}

TEST(XAVoice, PositionWrapsWhenLoopingAndBadTimesRestartAtTheLastFrame)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(800);  // 0.1 s
    ChannelRef ref;
    HWVoice* v = sample->play(5, ref, true);
    ASSERT_NE(v, nullptr);
    ref.play();
    EXPECT_NEAR(v->length(), 0.1f, 1e-6);
    audio.engine().advance(1000);
    // 1,000 frames on a loop of 800 leave 200, or 0.025 s.
    EXPECT_NEAR(ref.position(), 200 / 8000.0f, 1e-6);
    for (float t : {5.0f, -1.0f}) {
        ref.setPosition(t);
        const auto source = onlySource(audio.engine());
        const auto d = audio.engine().voice(source).descriptors.back();
        // Both times fall outside the 800 frames and lead to the last one, 799, with 800 - 799 = 1
        // frame left to play. A negative time does not go back to the start here, as it does for a
        // stream.
        EXPECT_EQ(d.playBegin, 799u) << t;
        EXPECT_EQ(d.playLength, 1u) << t;
        EXPECT_NEAR(ref.position(), 799 / 8000.0f, 1e-6) << t;
    }
    ref.setPosition(0.05f);
    audio.engine().advance(100);
    EXPECT_NEAR(ref.position(), 500 / 8000.0f, 1e-6);
    EXPECT_EQ(ref.playState(), 2);
}

TEST(XAVoice, StereoLevelsOnAnEightChannelBus)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100, 2);
    ChannelRef ref;
    ASSERT_NE(sample->play(5, ref, false), nullptr);
    const auto source = onlySource(audio.engine());
    const float front[8] = {1, 1, 0, 0, 0, 0, 0, 0};
    ref.setSpeakerLevels(front);
    auto m = audio.engine().voice(source).matrices.at(1);
    ASSERT_EQ(m.size(), 16u);
    // Rows are the 8 bus outputs and columns the 2 sample channels, so output o and input i meet
    // at o * 2 + i. The matrix is stored under the voice it feeds, here 1, the master.
    std::vector<float> want(16, 0.0f);
    want[0 * 2 + 0] = 1;  // left to 0
    want[1 * 2 + 1] = 1;  // right to 1
    EXPECT_EQ(m, want);
    const float withThree[8] = {1, 1, 0, 0.5f, 0, 0, 0, std::nanf("")};
    ref.setSpeakerLevels(withThree);
    m = audio.engine().voice(source).matrices.at(1);
    // Output 3 takes both channels at the given level, in entries 6 and 7. The NaN for output 7
    // counts as 0, so entries 14 and 15 stay silent.
    want[3 * 2 + 0] = want[3 * 2 + 1] = 0.5f;
    EXPECT_EQ(m, want);
}

TEST(XAVoice, FrequencyRatiosAreKeptInTheEngineRange)
{
    ScopedRecordingAudio audio;
    auto sample = decodedSample(100);
    ChannelRef ref;
    HWVoice* v = sample->play(5, ref, false);
    const auto source = onlySource(audio.engine());
    // Finite ratios are held between 1/1024 and 4, while NaN and infinity fall back to 1; minus
    // infinity therefore gives 1, not the lower limit. The expected values are powers of two,
    // exact as floats, so plain equality works.
    const std::pair<float, float> cases[] = {{2.0f, 2.0f}, {10.0f, 4.0f}, {0.0f, 1.0f / 1024}, {std::nanf(""), 1.0f},
                                             {-INFINITY, 1.0f}};
    for (auto [in, out] : cases) {
        v->setFrequencyRatio(in);
        EXPECT_EQ(audio.engine().voice(source).frequencyRatio, out) << in;
    }
}

TEST(XABus, StagesSendsPendingParametersAndRelease)
{
    ScopedRecordingAudio audio;
    XABus* master = masterBus();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->channels(), 8);
    XABus* outer = createBus(8, 48000, &master, 1);
    XABus* inner = createBus(2, 48000, &outer, 1);
    ASSERT_TRUE(outer && inner);
    // XAudio2 runs lower stages first, so a bus sits one below the bus it feeds and its output is
    // ready in time: 9,999 before 10,000.
    EXPECT_EQ(outer->stage(), 10000);
    EXPECT_EQ(inner->stage(), 9999);
    EXPECT_EQ(createBus(9, 48000, nullptr, 0), nullptr);
    const int params = 42;
    // An effect and its parameters may be set before the voice exists: the bus holds them, and
    // ensureVoice() creates the voice with the effect in its chain and passes the parameters on.
    // The effect registered as 1 is the first in the chain, hence index 0 below.
    inner->registerEffect(1, audio.engine().createReverb(), 2);
    inner->setEffectParameters(1, &params, sizeof params);
    EXPECT_EQ(audio.engine().count("createSubmixVoice"), 0);
    inner->ensureVoice();
    const auto innerVoice = audio.engine().voice(inner->voice());
    EXPECT_EQ(innerVoice.sends, std::vector<plat::audio::VoiceId>{outer->voice()});
    ASSERT_EQ(innerVoice.chain.size(), 1u);
    EXPECT_EQ(innerVoice.effectParameters.at(0).size(), sizeof params);

    auto sample = decodedSample(100);
    ChannelRef ref;
    HWVoice* v = sample->play(5, ref, false);
    XABus* buses[2] = {inner, master};
    v->setOutputBuses(buses, 2);
    const auto source = onlySource(audio.engine());
    EXPECT_EQ(audio.engine().voice(source).sends, (std::vector<plat::audio::VoiceId>{inner->voice(), 1}));
    // A bus going away takes itself out of every send list before its voice goes.
    const auto innerId = inner->voice();
    inner->release();
    EXPECT_EQ(audio.engine().voice(source).sends, std::vector<plat::audio::VoiceId>{1});
    EXPECT_FALSE(audio.engine().alive(innerId));
    outer->release();
}

TEST(SoundBackend, ShutDownDestroysSourcesBeforeSubmixesChildrenFirst)
{
    std::vector<RecordingAudioEngine::Call> calls;
    std::map<plat::audio::VoiceId, Kind> kinds;
    std::vector<plat::audio::VoiceId> submixOrder;
    {
        ScopedRecordingAudio audio;
        XABus* master = masterBus();
        XABus* outer = createBus(8, 48000, &master, 1);
        XABus* inner = createBus(2, 48000, &outer, 1);
        inner->ensureVoice();
        // ensureVoice() on the inner bus has made the outer voice too, since a send target must
        // exist before a voice can send to it.
        submixOrder = {inner->voice(), outer->voice()};
        auto a = decodedSample(100), b = decodedSample(100, 2);
        ChannelRef r1, r2;
        a->play(5, r1, true);
        b->play(5, r2, false);
        r1.play();
        // Kinds are noted while the voices are alive; afterwards the destroy calls are matched to
        // them by id.
        for (auto id : audio.engine().liveVoices(Kind::Source)) kinds[id] = Kind::Source;
        for (auto id : audio.engine().liveVoices(Kind::Submix)) kinds[id] = Kind::Submix;
        shutdownSoundBackend();
        calls = audio.engine().calls();
        EXPECT_TRUE(audio.engine().liveVoices(Kind::Source).empty());
        EXPECT_TRUE(audio.engine().liveVoices(Kind::Submix).empty());
        EXPECT_EQ(hardwareChannelCount(), 0);
        // Shutdown destroys the voices but leaves these bus objects to the test that created them.
        delete inner;
        delete outer;
    }
    std::vector<plat::audio::VoiceId> destroyed;
    for (const auto& c : calls)
        if (c.op == "destroyVoice") destroyed.push_back(c.voice);
    ASSERT_EQ(destroyed.size(), 4u);
    EXPECT_EQ(kinds[destroyed[0]], Kind::Source);
    EXPECT_EQ(kinds[destroyed[1]], Kind::Source);
    // The inner bus goes first because XAudio2 does not destroy a voice that another voice still
    // sends to.
    EXPECT_EQ(std::vector<plat::audio::VoiceId>(destroyed.begin() + 2, destroyed.end()), submixOrder);
}

}  // namespace
