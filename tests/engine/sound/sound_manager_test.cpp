/*
 * Checks how SoundManager places, ranks, routes and starts sounds, with a recording engine
 * standing in for the real audio output. Managers built with (0, 0) have no real channels and
 * serve for the plain arithmetic; those built after a ScopedRecordingAudio drive its voices, and
 * the tests read back sends, matrices and submitted bytes. The usual path is play, which returns a
 * handle, then edits to the voice behind that handle, then update, which carries them to the
 * engine. Stream threads read sample memory on their own, so tests that start streams wait for
 * them to end before the samples go out of scope.
 */
#include "engine/sound/sound_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/core/startup/startup_config.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/stream_queue.h"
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

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A decoded mono or stereo WAV sample (or a streamed one) kept with its bytes and file.
struct TestSample {
    // All samples have the value 1000, since the tests using this look at levels and voices and
    // not at content. The default 800 frames at 8,000 Hz last a tenth of a second.
    explicit TestSample(int channels = 1, bool streamed = false, int frames = 800)
        : bytes(wavPcm16(uint16_t(channels), 8000, std::vector<int16_t>(size_t(frames * channels), 1000)))
    {
        file.reset(bytes.open());
        sample.reset(streamed ? SoundSample::openStreamed(file.get(), nullptr)
                              : SoundSample::loadDecoded(file.get(), nullptr));
    }
    // The order of these three matters: members are destroyed from last to first, so the sample
    // goes before the file it was opened from, and the file before its bytes.
    SoundBytes bytes;
    std::unique_ptr<IFile> file;
    std::unique_ptr<SoundSample> sample;
};

// A decoded mono sample at 8,000 Hz whose frame i holds the value i: positions show in the bytes.
struct RampSample {
    // At 8,000 Hz an offset in seconds times 8,000 is both the frame and the value stored there,
    // so 0.25 s reads 2000. The default length is one second; beyond 32,768 frames the values
    // would no longer fit in int16_t.
    explicit RampSample(bool streamed, int frames = 8000)
    {
        std::vector<int16_t> ramp(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) ramp[size_t(i)] = int16_t(i);
        // Held by pointer because the bytes can be built only after the ramp is filled, in the
        // constructor's body.
        bytes = std::make_unique<SoundBytes>(wavPcm16(1, 8000, ramp));
        file.reset(bytes->open());
        sample.reset(streamed ? SoundSample::openStreamed(file.get(), nullptr)
                              : SoundSample::loadDecoded(file.get(), nullptr));
    }
    std::unique_ptr<SoundBytes> bytes;
    std::unique_ptr<IFile> file;
    std::unique_ptr<SoundSample> sample;
};

// The source voices the engine has started (retired ones may linger until the destructor thread runs).
std::vector<RecordingAudioEngine::Voice> startedSources(RecordingAudioEngine& engine)
{
    std::vector<RecordingAudioEngine::Voice> out;
    for (auto id : engine.liveVoices(RecordingAudioEngine::Kind::Source)) {
        // This is a copy of the voice as it stands now, so a test has to call this function again
        // after each update to see new state.
        RecordingAudioEngine::Voice v = engine.voice(id);
        if (v.started) out.push_back(v);
    }
    return out;
}

// Stops every sound and waits (bounded) for the stream threads, which read the samples' bytes.
void stopAndWaitForStreams(SoundManager& m)
{
    // The weak pointers are collected before anything is stopped, so the wait below follows the
    // queues that were running then, whatever the table holds later. They do not keep a queue
    // alive. An empty table entry counts as expired at once and costs no waiting.
    std::vector<std::weak_ptr<StreamQueue>> queues;
    for (int i = 0; i < kChannelTableSize; ++i) queues.push_back(streamTableEntry(i));
    for (int g = 0; g < kSoundGroups; ++g) m.stopGroup(g);
    // Each queue gets up to 5,000 sleeps of 1 ms. One that still lives after that fails the
    // expectation below instead of hanging the test run.
    for (auto& q : queues)
        for (int i = 0; i < 5000 && !q.expired(); ++i) plat::os::sleepMs(1);
    for (auto& q : queues) EXPECT_TRUE(q.expired());
}

// Counts the slots of the channel table whose priority is not negative; a free slot has a negative
// one. Used to see that a failed start gives its channel back.
int heldChannels()
{
    int n = 0;
    for (int i = 0; i < kChannelTableSize; ++i) n += channelSlot(i).priority >= 0;
    return n;
}

// Counts the voices that own a hardware voice. The others in use are virtual: they keep their
// handle and state but have nothing in the engine.
int hardwareVoices(SoundManager& m)
{
    int n = 0;
    for (int i = 0; i < m.voiceCount(); ++i) n += m.voiceAt(i).hwVoice != nullptr;
    return n;
}

// --------------------------------------------------------------- positioning

TEST(SoundPositioning, AttenuationCurvesAndRangeEdges)
{
    struct Case {
        float near, far, distance;
        int curve;
        float expected;
    };
    // With t as the share of the way from near to far, curve 1 is 1 - t and curve 0 is 1 -
    // log10(9t + 1), so t = 0.5 gives 1 - log10(5.5) = 0.2596. Curves 4 and 5 are the squares of
    // those two, and curve 2 applies the logarithm twice. Equal near and far ranges and the
    // unknown curve 9 give 0, while a NaN distance comes out as NaN.
    const Case cases[] = {
        {0, 10, 5, 1, 0.5f},        {0, 10, 5, 0, 0.2596373f}, {0, 10, 5, 4, 0.25f},
        {0, 10, 5, 5, 0.0674115f},  {0, 10, 10, 1, 0.0f},      {2, 10, 2, 0, 1.0f},
        {5, 5, 5, 1, 0.0f},         {0, 10, 5, 9, 0.0f},       {0, 10, 1, 2, 1.0f - std::log10(9 * std::log10(1.9f) + 1)},
        {0, 10, kNaN, 1, kNaN},
    };
    for (const Case& c : cases) {
        const float got = SoundManager::attenuation(c.near, c.far, c.distance, c.curve);
        // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not accept it.
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(got));
        else EXPECT_NEAR(got, c.expected, 1e-6f) << c.distance << " curve " << c.curve;
    }
}

TEST(SoundPositioning, StereoPanningByDirectionAndFocus)
{
    SoundManager m(0, 0);  // no back end: the panning tables alone
    EXPECT_EQ(m.presentCount(), 2);
    struct Case {
        float dir[2], focus, left, right;
    };
    // The focus is the part that follows the direction; the rest is split evenly. Direction +x at
    // focus 0.5 gives 0.25 to each side and another 0.5 to the right, hence 0.25 and 0.75. A NaN
    // direction loses the directed part and keeps the even one: at focus 0.4 that is 0.6 / 2 = 0.3
    // each.
    const Case cases[] = {
        {{1, 0}, 1, 0, 1},        {{-1, 0}, 1, 1, 0},       {{0, 1}, 1, 0.5f, 0.5f},
        {{0, -1}, 1, 0.5f, 0.5f}, {{1, 0}, 0, 0.5f, 0.5f},  {{1, 0}, 0.5f, 0.25f, 0.75f},
        {{kNaN, 0}, 1, 0, 0},     {{kNaN, 0}, 0.4f, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        // Left uninitialised, so the zeros expected for speakers 2 to 7 must be written by
        // panToSpeakers itself.
        float levels[8];
        m.panToSpeakers(c.dir, levels, c.focus, 1.0f);
        EXPECT_NEAR(levels[0], c.left, 1e-6f) << c.dir[0] << "," << c.dir[1] << " focus " << c.focus;
        EXPECT_NEAR(levels[1], c.right, 1e-6f) << c.dir[0] << "," << c.dir[1] << " focus " << c.focus;
        for (int k = 2; k < 8; ++k) EXPECT_EQ(levels[k], 0.0f);
    }
}

TEST(SoundPositioning, DopplerLimitsAndVoiceAtTheListener)
{
    SoundManager m(0, 0);
    SoundGroup g;
    g.reverbSend = 1.0f;
    SoundVoice v;
    // place3D is called directly here, without the update that would work out attenuation and
    // gain, so both are set by hand.
    v.attenuation = 1.0f;
    v.gain = 1.0f;
    const float3x4 identity = float3x4::identity();
    // At the listener: even spread, even reverb split, no Doppler.
    VoiceOutput at = m.place3D(v, g, identity);
    EXPECT_FLOAT_EQ(at.speakers[0], 0.5f);
    EXPECT_FLOAT_EQ(at.speakers[1], 0.5f);
    EXPECT_FLOAT_EQ(at.reverb[0], at.reverb[1]);
    EXPECT_FLOAT_EQ(at.pitch, 1.0f);

    // Away from the listener along +y, the voice has a direction, and a positive y velocity means
    // that it recedes.
    v.position = {0, 10, 0};
    struct Case {
        float sourceSpeed, groupPitch, voicePitch, expected;
    };
    // The ratio is 340 / (340 + speed away from the listener), times the group and voice pitch,
    // kept within 1/1024 and 4. For example, -170 gives 340 / 170 = 2, and 1000 is first cut to
    // 340, which gives 340 / 680 = 0.5. A NaN speed counts as no Doppler at all.
    const Case cases[] = {
        {340, 1, 1, 0.5f},     // receding at the speed of sound
        {1000, 1, 1, 0.5f},    // faster: clamped
        {-340, 1, 1, 4.0f},    // approaching at c: limited denominator, then the maximum ratio
        {-170, 1, 1, 2.0f},
        {0, 3, 2, 4.0f},       // group x voice past the maximum
        {0, 1e-4f, 1, 1.0f / 1024},
        {kNaN, 1, 1, 1.0f},
    };
    for (const Case& c : cases) {
        v.velocity = {0, c.sourceSpeed, 0};
        g.pitch = c.groupPitch;
        v.pitch = c.voicePitch;
        EXPECT_FLOAT_EQ(m.place3D(v, g, identity).pitch, c.expected) << c.sourceSpeed;
    }
    m.dopplerFactor = 0.0f;
    v.velocity = {0, -340, 0};
    g.pitch = v.pitch = 1.0f;
    EXPECT_FLOAT_EQ(m.place3D(v, g, identity).pitch, 1.0f);

    // A NaN position leaves every level finite.
    v.position = {kNaN, 0, 0};
    // The attenuation curves return NaN for a NaN distance, so this pairs the bad position with
    // the value that would come with it.
    v.attenuation = kNaN;
    const VoiceOutput bad = m.place3D(v, g, identity);
    for (float l : bad.speakers) EXPECT_TRUE(std::isfinite(l));
    for (float l : bad.reverb) EXPECT_TRUE(std::isfinite(l));
    EXPECT_FLOAT_EQ(bad.pitch, 1.0f);
}

// ------------------------------------------------------------- the manager

TEST(SoundManager, HandlesResolveOnlyWhileCurrent)
{
    SoundManager m(0, 0);  // no back end: 8 voices, nothing real
    EXPECT_EQ(m.realChannels(), 0);
    EXPECT_EQ(m.voiceCount(), 8);
    TestSample s;
    ASSERT_TRUE(s.sample);
    // A null sample and one with nothing loaded are both refused with handle 0, which never
    // resolves to a voice.
    EXPECT_EQ(m.play(nullptr, 0, 0, 1), 0u);
    SoundSample empty;
    EXPECT_EQ(m.play(&empty, 0, 0, 1), 0u);
    const SoundHandle h = m.play(s.sample.get(), 0, 0, 1);
    EXPECT_EQ(h & 0xFFFF, 7u);  // the highest slot goes first
    ASSERT_NE(m.voice(h), nullptr);
    // The low 16 bits of a handle are the slot and the upper ones tell successive uses of it
    // apart. Tried here are zero, all ones, the right upper half with slot 256 of only 8, and the
    // right slot with an upper half one too high.
    for (SoundHandle bad : {0u, 0xFFFFFFFFu, (h & 0xFFFF0000u) | 0x100u, h + 0x10000u}) EXPECT_EQ(m.voice(bad), nullptr);
    m.voice(h)->stop();
    EXPECT_EQ(m.voice(h), nullptr);
    // Without a back end the next update drops non-looping sounds and keeps looping ones virtual.
    const SoundHandle once = m.play(s.sample.get(), 0, 0, 1);
    // The arguments after the sample are the near and far range, the loop flag, the group and the
    // volume; play takes the same without the ranges.
    const SoundHandle looped = m.play3D(s.sample.get(), 1, 10, 1, 0, 1, 0);
    m.update();
    EXPECT_EQ(m.voice(once), nullptr);
    ASSERT_NE(m.voice(looped), nullptr);
    EXPECT_TRUE(m.voice(looped)->flags & kVoiceLoop);
    m.stopSample(s.sample.get());
    EXPECT_EQ(m.voice(looped), nullptr);
}

TEST(SoundManager, MostAudibleVoicesGetTheRealChannels)
{
    // Declared before the manager, so it is destroyed after it and the engine is still there while
    // the manager shuts down.
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    EXPECT_EQ(m.realChannels(), 124);
    EXPECT_EQ(m.voiceCount(), 248);
    TestSample s;
    std::vector<SoundHandle> loud, quiet;
    for (int i = 0; i < 300; ++i) {
        // The last 124 started are the loudest; among the others every tenth loops (group 1).
        const bool isLoud = i >= 176, loops = !isLoud && i % 10 == 0;
        // Loud sounds are 176 to 299, exactly as many as the 124 real channels, so no quiet one
        // can get a channel while they play. Looping ones go to group 1 so that stopping group 0
        // leaves them alone.
        const SoundHandle h = m.play(s.sample.get(), loops ? 1 : 0, loops ? 1 : 0, isLoud ? 2.0f : 1.0f);
        (isLoud ? loud : quiet).push_back(h);
    }
    m.update();
    EXPECT_EQ(hardwareVoices(m), 124);
    for (SoundHandle h : loud) ASSERT_NE(m.voice(h), nullptr);
    for (SoundHandle h : loud) EXPECT_NE(m.voice(h)->hwVoice, nullptr);
    // 300 sounds in 248 slots replaced the first 52; of the quiet rest only the 12 looping stay, virtual.
    std::vector<SoundHandle> kept;
    for (SoundHandle h : quiet)
        if (SoundVoice* v = m.voice(h)) {
            EXPECT_TRUE(v->flags & kVoiceLoop);
            EXPECT_EQ(v->hwVoice, nullptr);
            kept.push_back(h);
        }
    // The quiet looping sounds are 0, 10, up to 170, 18 in all. The six from 0 to 50 were among
    // the 52 replaced, which leaves 60 to 170.
    EXPECT_EQ(kept.size(), 12u);
    // The loud ones stop: the looping ones take channels again and start from their beginning.
    m.stopGroup(0);
    m.update();
    EXPECT_EQ(hardwareVoices(m), 12);
    for (SoundHandle h : kept) EXPECT_NE(m.voice(h)->hwVoice, nullptr);
}

TEST(SoundManager, PausedRanksAtATenthAndNonFiniteVoicesRankLast)
{
    SoundManager m(0, 0);
    TestSample s;
    // All three loop because, with no real channels, update would drop the others and their
    // handles could not be read afterwards.
    const SoundHandle a = m.play(s.sample.get(), 1, 0, 1.0f);
    const SoundHandle b = m.play3D(s.sample.get(), 0, 10, 1, 0, 1.0f, 1);
    const SoundHandle c = m.play3D(s.sample.get(), 0, 10, 1, 0, 1.0f, 1);
    m.voice(a)->flags |= kVoicePaused;
    m.voice(a)->volume = 0.5f;
    m.voice(b)->position = {kNaN, 0, 0};
    m.voice(c)->position = {0, std::numeric_limits<float>::infinity(), 0};
    m.update();
    // Volume 0.5 times the tenth that a paused voice counts for.
    EXPECT_FLOAT_EQ(m.voice(a)->audibility, 0.05f);
    EXPECT_EQ(m.voice(b)->gain, 0.0f);
    // A voice with a NaN position gets -1, below the 0 of a merely silent one, so NaN never takes
    // part in the ranking.
    EXPECT_EQ(m.voice(b)->audibility, -1.0f);
    EXPECT_EQ(m.voice(c)->audibility, 0.0f);  // beyond the far range: silent, finite
    // The ranking holds slot numbers, most audible first. Subtracting the address of voice 0 turns
    // the voice pointer into its slot.
    EXPECT_EQ(m.order()[0], int16_t(m.voice(a) - &m.voiceAt(0)));
}

TEST(SoundManager, MonoTwoDSoundGoesToBothSpeakersAtSevenTenths)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    TestSample s;
    const SoundHandle h = m.play(s.sample.get(), 0, 0, 1.0f);
    m.voice(h)->volume = 0.5f;
    m.update();
    const auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
    ASSERT_EQ(sources.size(), 1u);
    const RecordingAudioEngine::Voice v = audio.engine().voice(sources[0]);
    EXPECT_TRUE(v.started);
    ASSERT_EQ(v.sends, std::vector<RecordingAudioEngine::VoiceId>{m.innerBus()->voice()});
    const std::vector<float>& matrix = v.matrices.at(m.innerBus()->voice());
    // One source channel by eight output speakers. The level is the volume 0.5 times 0.7, so 0.35
    // on the left and right and nothing elsewhere.
    ASSERT_EQ(matrix.size(), 8u);
    EXPECT_FLOAT_EQ(matrix[0], 0.35f);
    EXPECT_FLOAT_EQ(matrix[1], 0.35f);
    EXPECT_FLOAT_EQ(matrix[2], 0.0f);
    // Group paused: the voice is stopped, its handle kept.
    m.setGroupPaused(0, true);
    m.update();
    // The handle still resolves after this, which is how a paused sound differs from an ended one,
    // whose handle stops resolving.
    EXPECT_FALSE(audio.engine().voice(sources[0]).started);
    EXPECT_NE(m.voice(h), nullptr);
}

TEST(SoundManager, FourStreamsStartPerUpdate)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    std::vector<std::unique_ptr<TestSample>> samples;
    std::vector<SoundHandle> handles;
    for (int i = 0; i < 5; ++i) {
        samples.push_back(std::make_unique<TestSample>(1, true));
        ASSERT_TRUE(samples.back()->sample && samples.back()->sample->isStreamed());
        // They loop, and a looping sound without a channel stays on as a virtual one, so the fifth
        // handle is still good when the second update starts it.
        handles.push_back(m.play(samples.back()->sample.get(), 1, 0, 1.0f));
    }
    m.update();
    EXPECT_EQ(hardwareVoices(m), 4);
    m.update();
    EXPECT_EQ(hardwareVoices(m), 5);
    std::vector<std::weak_ptr<StreamQueue>> queues;
    for (SoundHandle h : handles) {
        ASSERT_NE(m.voice(h)->hwVoice, nullptr);
        // In a channel handle the table index sits above the serial bits, the reverse of a sound
        // handle, so it is shifted down to find the stream's queue.
        queues.push_back(streamTableEntry(m.voice(h)->channel.handle() >> kHandleSerialBits));
        EXPECT_FALSE(queues.back().expired());
    }
    // The stream threads read the samples' bytes: they must end before the samples go.
    m.stopGroup(0);
    for (auto& q : queues)
        for (int i = 0; i < 5000 && !q.expired(); ++i) plat::os::sleepMs(1);
    for (auto& q : queues) EXPECT_TRUE(q.expired());
}

TEST(SoundManager, DestructionStopsSourcesBeforeBusesAndAReloadWorks)
{
    ScopedRecordingAudio audio;
    TestSample s;
    // The second round uses the same engine and sample again, so anything the first manager left
    // behind would show up in the counts.
    for (int round = 0; round < 2; ++round) {
        auto m = std::make_unique<SoundManager>(-4, 100);
        // The third argument is the group's reverb send. Being above zero, it gives the source its
        // second send, to the reverb bus.
        m->setGroupVolume(2, 1.0f, 0.5f);
        const SoundHandle h = m->play3D(s.sample.get(), 1, 50, 1, 2, 1.0f, 0);
        m->voice(h)->position = {3, 4, 0};
        m->update();
        ASSERT_NE(m->voice(h)->hwVoice, nullptr);
        const auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(audio.engine().voice(sources[0]).sends.size(), 2u);  // inner bus and reverb
        EXPECT_EQ(audio.engine().liveVoices(RecordingAudioEngine::Kind::Submix).size(), 3u);
        m.reset();
        // Whatever the back end keeps for reuse, nothing plays and the buses are gone.
        for (auto id : audio.engine().liveVoices(RecordingAudioEngine::Kind::Source))
            EXPECT_FALSE(audio.engine().voice(id).started);
        EXPECT_EQ(audio.engine().liveVoices(RecordingAudioEngine::Kind::Submix).size(), 0u);
    }
}

TEST(SoundManager, ASoundThatEndedOnItsOwnLeavesItsChannelToTheNextOne)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    // Every hardware channel but one is held elsewhere: both sounds below get that one.
    for (int i = 0; i + 1 < hardwareChannelCount(); ++i) {
        // The handle goes out of scope on each pass, yet the channel stays taken; the test depends
        // on that to leave just one free.
        ChannelHandle held;
        ASSERT_NE(allocateChannels(kManagerPriority, 1, held), nullptr);
    }
    // The samples last 10 ms and one second, so the first one can end on its own while the second
    // is still playing when checked.
    TestSample shortSound(1, false, 80), longSound(1, false, 8000);
    const SoundHandle ended = m.play(shortSound.sample.get(), 0, 0, 1.0f);
    // Halved so that the two sounds have different levels, 0.35 and 0.7; a matrix left over from
    // the first would be noticed.
    m.voice(ended)->volume = 0.5f;
    m.update();
    HWVoice* channel = m.voice(ended)->hwVoice;
    ASSERT_NE(channel, nullptr);
    audio.engine().advance(200);  // the short sound plays out and its end is reported

    // The new sound is louder, so it is driven first and takes the freed channel.
    const SoundHandle fresh = m.play(longSound.sample.get(), 0, 0, 2.0f);
    m.update();
    EXPECT_EQ(m.voice(ended), nullptr);
    ASSERT_NE(m.voice(fresh), nullptr);
    EXPECT_EQ(m.voice(fresh)->hwVoice, channel);
    EXPECT_EQ(channel->playState(), 2);
    const auto sources = startedSources(audio.engine());
    ASSERT_EQ(sources.size(), 1u);
    const std::vector<float>& matrix = sources[0].matrices.at(m.innerBus()->voice());
    // Playing at 2 raises the rank but not the level here: a sound played at 1 also gets 0.7, as
    // the routing test shows.
    EXPECT_FLOAT_EQ(matrix[0], 0.7f);  // the new sound's own level, not the ended one's 0.35
    EXPECT_FLOAT_EQ(matrix[1], 0.7f);
    // Stopping the ended sound's handle touches nothing.
    if (SoundVoice* v = m.voice(ended)) v->stop();
    // The ended voice used to own this same channel, so a stop that still reached it through the
    // old handle would silence the new sound.
    EXPECT_EQ(channel->playState(), 2);
}

TEST(SoundManager, ASoundTheEngineGivesNoVoiceEndsWithOneMessage)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    TestSample decoded(1, false);
    RampSample streamed(true);
    for (bool loops : {false, true}) {
        for (SoundSample* s : {decoded.sample.get(), streamed.sample.get()}) {
            SCOPED_TRACE(loops ? "looping" : "once");
            SCOPED_TRACE(s->isStreamed() ? "streamed" : "decoded");
            // Only the next source voice fails. The second update below would reveal a retry, as a
            // repeated message or as a sound that plays after all. Looping sounds must end too,
            // though they would stay virtual if channels were merely short.
            audio.engine().failSourceVoices(1);
            const SoundHandle h = m.play(s, loops ? 1 : 0, 0, 1.0f);
            testing::internal::CaptureStdout();
            m.update();
            m.update();
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(m.voice(h), nullptr);
            EXPECT_EQ(heldChannels(), 0);
            const std::string said = "Sound: the audio engine made no voice for 16-bit PCM, 1 channel, 8000 Hz";
            EXPECT_NE(out.find(said), std::string::npos) << out;
            // Searches again from one character past the first match, so any second message fails
            // the test.
            EXPECT_EQ(out.find("Sound:", out.find("Sound:") + 1), std::string::npos) << out;  // said once
        }
    }
    // The next sound plays.
    const SoundHandle h = m.play(decoded.sample.get(), 0, 0, 1.0f);
    m.update();
    ASSERT_NE(m.voice(h), nullptr);
    ASSERT_NE(m.voice(h)->hwVoice, nullptr);
    EXPECT_EQ(m.voice(h)->hwVoice->playState(), 2);
    // The streamed sample is destroyed when the test returns, so its thread must have finished
    // reading by then.
    stopAndWaitForStreams(m);
}

TEST(SoundManager, GroupsOutsideTheTableAreRefused)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    TestSample s;
    const SoundHandle kept = m.play(s.sample.get(), 1, 5, 1.0f);
    testing::internal::CaptureStdout();
    // The first two lie just outside 0..31, and the others are far off on either side.
    for (int bad : {-1, 32, 1000, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(m.play(s.sample.get(), 0, bad, 1.0f), 0u);
        EXPECT_EQ(m.play3D(s.sample.get(), 1, 10, 0, bad, 1.0f, 0), 0u);
        m.setGroupVolume(bad, 0.25f, 0.5f);
        m.setGroupPitch(bad, 2.0f);
        m.setGroupPaused(bad, true);
        m.setGroupOutputBus(bad, false);
        m.stopGroup(bad);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Sound: group 32 is not one of 0..31"), std::string::npos) << out;
    // The calls above passed values that differ from these defaults, so a bad index that landed on
    // some real group would be seen here.
    for (int g = 0; g < kSoundGroups; ++g) {
        EXPECT_FLOAT_EQ(m.group(g).volume, 1.0f);
        EXPECT_FLOAT_EQ(m.group(g).pitch, 1.0f);
        EXPECT_EQ(m.group(g).paused, 0);
        EXPECT_EQ(m.group(g).useInnerBus, 1);
    }
    std::vector<SoundVoice*> active;
    m.collectActiveVoices(active);
    // Only the sound in group 5 is left: the refused plays took no voice, and stopping a bad group
    // stopped nothing.
    ASSERT_EQ(active.size(), 1u);
    m.update();
    ASSERT_NE(m.voice(kept), nullptr);
    EXPECT_NE(m.voice(kept)->hwVoice, nullptr);
}

TEST(SoundManager, PendingSeeksAndAStreamsStartOffset)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    RampSample decoded(false), streamed(true);
    // A sound in memory: the seek applies when it starts and again later, at the frame asked for.
    const SoundHandle h = m.play(decoded.sample.get(), 0, 0, 1.0f);
    // The first pass runs before any update, so its seek applies at the start, at frame 400; the
    // second moves a sound already playing to frame 4000.
    for (float offset : {0.05f, 0.5f}) {
        SoundVoice* v = m.voice(h);
        ASSERT_NE(v, nullptr);
        v->startOffset = offset;
        v->flags |= kVoiceSeekPending;
        m.update();
        EXPECT_FALSE(v->flags & kVoiceSeekPending);
        // Update clears the flag and sets the offset back to -1, so one request is not applied
        // again by the next update.
        EXPECT_EQ(v->startOffset, -1.0f);
        const auto sources = startedSources(audio.engine());
        ASSERT_EQ(sources.size(), 1u);
        ASSERT_FALSE(sources[0].descriptors.empty());
        EXPECT_EQ(sources[0].descriptors.back().playBegin, uint32_t(std::lround(offset * 8000))) << offset;
    }
    // The search below looks at every started source, so this one is stopped to keep its data from
    // being taken for the stream's.
    m.voice(h)->stop();

    // A stream starts at its offset: its first block begins with the frame there.
    const SoundHandle s = m.play(streamed.sample.get(), 0, 0, 1.0f);
    m.voice(s)->startOffset = 0.25f;
    m.voice(s)->flags |= kVoiceSeekPending;
    m.update();
    EXPECT_FALSE(m.voice(s)->flags & kVoiceSeekPending);
    EXPECT_EQ(m.voice(s)->startOffset, -1.0f);
    std::vector<uint8_t> first;
    // The stream thread submits blocks in its own time, so the first one is awaited for up to
    // 5,000 sleeps of 1 ms.
    for (int i = 0; i < 5000 && first.empty(); ++i) {
        for (const auto& v : startedSources(audio.engine())) {
            if (!v.submitted.empty()) first = v.submitted.front();
        }
        if (first.empty()) plat::os::sleepMs(1);
    }
    ASSERT_GE(first.size(), 2u);
    int16_t value;
    std::memcpy(&value, first.data(), 2);
    // 0.25 s at 8,000 Hz is frame 2000, and the ramp stores each frame's number as its value.
    EXPECT_EQ(value, 2000);
    stopAndWaitForStreams(m);
}

TEST(SoundManager, AListenerThatIsNotTheIdentityPlacesVoicesInItsOwnFrame)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    TestSample s;
    // Turned a quarter round about z (its +x looks along world +y) and moved to (10, 20, 0).
    float3x4 listener = float3x4::identity();
    // Elements 0 to 3 form the first row, with the position in the last column. The first column,
    // (0, 1, 0), is the listener's own +x axis in the world.
    listener.m[0] = 0, listener.m[1] = -1, listener.m[4] = 1, listener.m[5] = 0;
    listener.m[3] = 10, listener.m[7] = 20;
    m.setListener(listener, {0, 0, 0});
    const SoundHandle h = m.play3D(s.sample.get(), 10, 50, 0, 0, 1.0f, 1);
    // The offset from the listener is (0, 5, 0), which lies wholly along its +x axis. Applying the
    // turn forwards instead of backwards would put the voice on the left. At 5 units it is inside
    // the near range of 10, so the attenuation is 1.
    m.voice(h)->position = {10, 25, 0};  // 5 units to the listener's right
    m.update();
    EXPECT_FLOAT_EQ(m.voice(h)->attenuation, 1.0f);
    const auto sources = startedSources(audio.engine());
    ASSERT_EQ(sources.size(), 1u);
    const std::vector<float>& matrix = sources[0].matrices.at(m.innerBus()->voice());
    EXPECT_NEAR(matrix[0], 0.05f, 1e-6f);  // the even tenth left by the 0.9 focus, halved
    EXPECT_NEAR(matrix[1], 0.95f, 1e-6f);
    EXPECT_FLOAT_EQ(sources[0].frequencyRatio, 1.0f);
}

TEST(SoundManager, GroupsRouteToTheInnerOrOuterBusAndTheReverb)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    TestSample s;
    const SoundHandle h = m.play(s.sample.get(), 1, 2, 1.0f);
    // One looping sound goes through all the cases in a row, so every change of bus, and the
    // reverb being added and dropped, happens on a voice already playing.
    struct Case {
        bool inner;
        float reverbSend;
        bool reverb;
    } cases[] = {{true, 0, false}, {false, 0, false}, {false, 0.5f, true}, {true, 0.5f, true}, {false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inner ? "inner" : "outer") + (c.reverb ? " with reverb" : ""));
        m.setGroupOutputBus(2, c.inner);
        m.setGroupVolume(2, 1.0f, c.reverbSend);
        m.update();
        const auto sources = startedSources(audio.engine());
        ASSERT_EQ(sources.size(), 1u);
        std::vector<RecordingAudioEngine::VoiceId> expected = {(c.inner ? m.innerBus() : m.outerBus())->voice()};
        if (c.reverb) expected.push_back(m.reverbBus()->voice());
        // The order counts in this comparison: the group's bus comes first, the reverb second.
        EXPECT_EQ(sources[0].sends, expected);
        EXPECT_FLOAT_EQ(sources[0].matrices.at(expected[0])[0], 0.7f);
        if (c.reverb) {
            // The reverb gets the dry level scaled by the group's send, 0.5 * 0.7 = 0.35.
            EXPECT_FLOAT_EQ(sources[0].matrices.at(expected[1])[0], 0.5f * 0.7f);
        }
        EXPECT_EQ(m.voice(h)->currentBus, c.inner ? m.innerBus() : m.outerBus());
    }
}

TEST(SoundManager, SpeakerLayoutsSetTheReverbMatrix)
{
    ScopedRecordingAudio audio;
    SoundManager m(-4, 100);
    struct Case {
        const char* name;
        const SpeakerLayout* layout;
        std::vector<int> speakers;  // present ones; even take the left reverb channel, odd the right
    } cases[] = {
        {"stereo", &kStereoSpeakerLayout, {0, 1}},
        {"5.1", &kSurround51SpeakerLayout, {0, 1, 4, 5}},
        {"7.1", &kSurround71SpeakerLayout, {0, 1, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The matrix is read straight afterwards with no update in between, so the new layout must
        // take effect at once.
        m.setSpeakerLayout(*c.layout);
        const auto bus = audio.engine().voice(m.reverbBus()->voice());
        const std::vector<float>& matrix = bus.matrices.at(m.innerBus()->voice());
        ASSERT_EQ(matrix.size(), 16u);
        std::vector<float> expected(16, 0.0f);
        // The matrix has two reverb channels for each of eight speakers, so speaker 5 uses entry 5
        // * 2 + 1 = 11. Each of n speakers gets the square root of 1/n, which keeps the sum of the
        // squares at 1: four speakers get 0.5 each.
        for (int k : c.speakers) expected[size_t(k * 2 + k % 2)] = std::sqrt(1.0f / float(c.speakers.size()));
        for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(matrix[i], expected[i]) << i;
    }
}

TEST(SoundManager, StartUpAppliesTheConfiguredDopplerAmountAndEffectsGroups)
{
    ScopedRecordingAudio audio;
    StartupConfig config;
    config.dopplerAmount = 0.25f;
    SoundManager* m = setupSoundSystem(config);
    ASSERT_EQ(soundManager(), m);
    ASSERT_NE(soundCache(), nullptr);
    EXPECT_FLOAT_EQ(m->dopplerFactor, 0.25f);
    EXPECT_FLOAT_EQ(m->speedOfSound, 340.0f);
    for (int g : {3, 4}) {
        EXPECT_FLOAT_EQ(m->group(g).volume, kDefaultEffectsVolume);
        EXPECT_FLOAT_EQ(m->group(g).reverbSend, kDefaultEffectsVolume);
        EXPECT_EQ(m->group(g).useInnerBus, 1);
    }
    ASSERT_NE(m->reverb(), nullptr);
    // A quarter of the Doppler: a source receding at 340 m/s gives 340 / 425.
    SoundVoice v;
    v.attenuation = v.gain = 1.0f;
    v.position = {0, 10, 0};
    v.velocity = {0, 340, 0};
    // The factor scales the speed before the division: 0.25 * 340 = 85, and 340 / (340 + 85) =
    // 0.8.
    EXPECT_NEAR(m->place3D(v, SoundGroup{}, float3x4::identity()).pitch, 340.0f / 425.0f, 1e-6f);
    // Called while the recording engine is still in scope, since the global manager set up here is
    // not destroyed by leaving the test.
    shutdownSoundSystem();
    EXPECT_EQ(soundManager(), nullptr);
    EXPECT_EQ(soundCache(), nullptr);
}

}  // namespace
