/*
 * Checks how the channel table hands out, steals and releases its 128 channels, and how sound
 * samples are decoded, streamed, refused and released. The channel tests call the table directly
 * and hold an AudioLockGuard to their end; the sample tests take no lock and reach channels
 * through ChannelRef. A handle joins a channel's index to a serial, so a reused channel gets a new
 * handle and the old one resolves to nothing.
 */
#include "engine/sound/sound_channels.h"

#include <gtest/gtest.h>

#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using namespace Ozra;
using ozra_test::RecordingAudioEngine;
using ozra_test::ScopedRecordingAudio;
using ozra_test::SoundBytes;

// The serial fills the low kHandleSerialBits bits and the channel index the bits above.
int indexOf(ChannelHandle h) { return h >> kHandleSerialBits; }

TEST(ChannelTable, PriorityRules)
{
    ScopedRecordingAudio audio;
    AudioLockGuard guard;
    ChannelHandle h;
    // Fill every channel: 0..63 at priority 3, 64..127 at priority 0, oldest first.
    for (int i = 0; i < 128; ++i) ASSERT_NE(allocateChannels(i < 64 ? 3 : 0, 1, h), nullptr);
    // Priority 0 takes the oldest channel of priority 0, never one of priority 3.
    ASSERT_NE(allocateChannels(0, 2, h), nullptr);
    EXPECT_EQ(indexOf(h), 64);
    ASSERT_NE(allocateChannels(0, 1, h), nullptr);
    // The two-channel request before took a single table entry and made 64 the youngest, so 65 is
    // now the oldest of priority 0.
    EXPECT_EQ(indexOf(h), 65);
    // A free channel goes first whatever its age.
    releaseChannelChain(100);
    ASSERT_NE(allocateChannels(0, 1, h), nullptr);
    EXPECT_EQ(indexOf(h), 100);
    // Priority 4 steals the oldest lowest: priority 0 at 66.
    ASSERT_NE(allocateChannels(4, 1, h), nullptr);
    // 64, 65 and 100 were renewed above, which leaves 66 as the oldest of priority 0.
    EXPECT_EQ(indexOf(h), 66);
    EXPECT_EQ(channelSlot(66).priority, 4);
    EXPECT_EQ(channelSlot(66).speakerMask, 255);
    EXPECT_EQ(allocateChannels(0, 9, h), nullptr);  // more than one voice carries
    EXPECT_EQ(h, -1);
}

TEST(ChannelTable, EveryChannelHeldByTheManagerRefusesAllocation)
{
    ScopedRecordingAudio audio;
    AudioLockGuard guard;
    ChannelHandle h;
    for (int i = 0; i < 128; ++i) ASSERT_NE(allocateChannels(kManagerPriority, 1, h), nullptr);
    testing::internal::CaptureStdout();
    // In the other tests a request may take a channel of its own priority, but here even an equal
    // request is refused. Each refusal prints its own line.
    EXPECT_EQ(allocateChannels(kManagerPriority, 1, h), nullptr);
    EXPECT_EQ(allocateChannels(0, 1, h), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not allocate channel\nCould not allocate channel\n");
}

TEST(ChannelTable, StolenAndEndedHandlesGoStaleAndRefsForgetThem)
{
    ScopedRecordingAudio audio;
    AudioLockGuard guard;
    ChannelHandle first, h;
    ASSERT_NE(allocateChannels(1, 1, first), nullptr);
    for (int i = 1; i < 128; ++i) ASSERT_NE(allocateChannels(1, 1, h), nullptr);
    ChannelRef ref(first);
    // State 0 here belongs to a channel not yet started, and a lost one reads 0 as well, so the
    // handle is what tells them apart.
    EXPECT_EQ(ref.playState(), 0);
    EXPECT_EQ(ref.handle(), first);
    ChannelHandle thief;
    // With all 128 channels taken at priority 1 the thief must steal, and first is the oldest.
    // Both handles then name the same index and differ in their serial.
    ASSERT_NE(allocateChannels(2, 1, thief), nullptr);
    EXPECT_EQ(indexOf(thief), indexOf(first));
    int index;
    EXPECT_EQ(resolveChannel(first, index), nullptr);
    EXPECT_EQ(index, -1);
    // The ref keeps its stale handle until it is used; this call finds the channel gone and sets
    // the handle to -1.
    ref.play();
    EXPECT_EQ(ref.handle(), -1);
    ChannelRef other(thief);
    releaseEndedChannelChain(indexOf(thief), channelVoice(indexOf(thief)));
    EXPECT_EQ(other.position(), 0.0f);
    EXPECT_EQ(other.handle(), -1);
}

TEST(ChannelTable, HandlesKeepWorkingPastTwoToTheTwentyThird)
{
    ScopedRecordingAudio audio;
    AudioLockGuard guard;
    // Two below 2^23, so the five allocations cross that value. Handles are signed and -1 means
    // none, hence the check that each stays positive.
    setChannelSerialForTests((1u << 23) - 2);
    std::vector<ChannelHandle> handles;
    for (int i = 0; i < 5; ++i) {
        ChannelHandle h;
        ASSERT_NE(allocateChannels(1, 1, h), nullptr);
        EXPECT_GT(h, 0);
        handles.push_back(h);
    }
    for (ChannelHandle h : handles) {
        int index;
        EXPECT_NE(resolveChannel(h, index), nullptr) << h;
    }
    // Index 0 whose serial's low bits would be 0 still has a handle that is not "none".
    resetChannelTable();
    // The reset makes the next allocation take index 0, so the whole handle rests on its serial
    // bits.
    setChannelSerialForTests(1u << 24);
    ChannelHandle h;
    ASSERT_NE(allocateChannels(1, 1, h), nullptr);
    EXPECT_EQ(indexOf(h), 0);
    EXPECT_GT(h, 0);
}

// Each sample's value is its frame number, so a test can tell where in the sound a sample came
// from.
std::vector<uint8_t> monoWav(int frames)
{
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) pcm[std::size_t(i)] = int16_t(i);
    return wavPcm16(1, 8000, pcm);
}

TEST(SoundSample, DecodesWholeIntoABuffer)
{
    ScopedRecordingAudio audio;
    SoundBytes wav(monoWav(300));
    std::unique_ptr<IFile> file(wav.open());
    std::unique_ptr<SoundSample> s(SoundSample::loadDecoded(file.get(), nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isValid());
    EXPECT_FALSE(s->isStreamed());
    EXPECT_EQ(s->length, 300);
    EXPECT_EQ(s->format, kSampleS16);
    ASSERT_NE(s->buffer, nullptr);
    EXPECT_EQ(s->buffer->byteSize(), 600u);
    EXPECT_EQ(s->buffer->format().rate, 8000u);
    const auto* pcm = reinterpret_cast<const int16_t*>(s->buffer->data());
    EXPECT_EQ(pcm[299], 299);
}

TEST(SoundSample, UnknownLengthGrowsAndLogsTheFrameCount)
{
    ScopedRecordingAudio audio;
    // open(false) gives a file that cannot seek, so the length is unknown until the end is
    // reached. The buffer must then hold exactly 9000 frames of 2 channels and 4 bytes, 72,000
    // bytes, with nothing left over from growing.
    SoundBytes ogg(encodeOggVorbis(2, 8000, sineWave(2, 8000, 9000, 200.0f)));
    std::unique_ptr<IFile> file(ogg.open(false));
    testing::internal::CaptureStdout();
    std::unique_ptr<SoundSample> s(SoundSample::loadDecoded(file.get(), nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 9000);
    EXPECT_EQ(s->buffer->descriptor().playLength, 9000u);
    EXPECT_EQ(s->buffer->byteSize(), 9000u * 2 * 4);
    EXPECT_EQ(out, "Buffered 9000 samples from a stream source\n");
}

TEST(SoundSample, RefusedFilesAndAReusedRecord)
{
    ScopedRecordingAudio audio;
    SoundBytes flac(std::vector<uint8_t>{'f', 'L', 'a', 'C', 0, 0, 0, 0});
    SoundBytes tiny(std::vector<uint8_t>{'R', 'I', 'F'});
    SoundBytes silent(WavWriter().fmt(1, 1, 8000, 16).data(std::vector<uint8_t>(1)).build());  // no whole frame
    for (SoundBytes* bad : {&flac, &tiny, &silent}) {
        std::unique_ptr<IFile> file(bad->open());
        EXPECT_EQ(SoundSample::loadDecoded(file.get(), nullptr), nullptr);
        EXPECT_EQ(SoundSample::openStreamed(file.get(), nullptr), nullptr);
    }
    EXPECT_EQ(SoundSample::loadDecoded(nullptr, nullptr), nullptr);
    // A file that cannot be duplicated cannot stream; the loader made for it goes too.
    ozra_test::MemoryFile noReopen(monoWav(10));
    EXPECT_EQ(SoundSample::openStreamed(&noReopen, nullptr), nullptr);

    SoundSample record;
    SoundBytes good(monoWav(50));
    std::unique_ptr<IFile> file(good.open());
    ASSERT_EQ(SoundSample::openStreamed(file.get(), &record), &record);
    EXPECT_TRUE(record.isStreamed());
    EXPECT_EQ(record.length, 50);
    std::unique_ptr<IFile> bad(flac.open());
    // A failed load returns null and also clears what the record held, though the record itself
    // stays the caller's.
    EXPECT_EQ(SoundSample::loadDecoded(bad.get(), &record), nullptr);
    EXPECT_FALSE(record.isValid());
}

TEST(SoundSample, ReleaseStopsThePlayersOfItsBuffer)
{
    ScopedRecordingAudio audio;
    SoundBytes wav(monoWav(300));
    std::unique_ptr<IFile> file(wav.open());
    std::unique_ptr<SoundSample> s(SoundSample::loadDecoded(file.get(), nullptr));
    ChannelRef a, b;
    ASSERT_NE(s->play(1, a, true), nullptr);
    ASSERT_NE(s->play(1, b, false), nullptr);
    a.play();
    b.play();
    EXPECT_EQ(channelSlot(indexOf(a.handle())).buffer, s->buffer);
    // The sample object lives on in s after this, so its destructor later runs on an already
    // released sample.
    s->release();
    EXPECT_EQ(a.playState(), 0);
    EXPECT_EQ(b.playState(), 0);
    EXPECT_TRUE(audio.engine().liveVoices(RecordingAudioEngine::Kind::Source).empty());
}

}  // namespace
