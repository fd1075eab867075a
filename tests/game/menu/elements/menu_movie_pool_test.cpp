/*
 * Checks the pool that hands out numbered slots for menu movies: how slots are given, refused and
 * reused, what a slot without a movie answers, and how volumes reach the sound. An opener set by
 * the tests returns fake movies in place of real ones, and the pool then owns and deletes them,
 * which a shared counter records. The volume test plays a real sample on a recording audio engine
 * and passes its channel to the fakes, so the levels can be read from the voice.
 */
#include "game/menu/elements/menu_movie_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/startup/startup_config.h"
#include "engine/movie/movie.h"
#include "engine/sound/sound_channels.h"
#include "tests/support/recording_audio.h"
#include "tests/support/recording_movie_image.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/sound_writer.h"

namespace {

using ozra_test::RecordingAudioEngine;

// A movie that plays nothing: it counts its deletions and hands out the channel it is given.
class FakeMovie : public Ozra::IMovie {
public:
    // The channel is copied here, so a test that needs sound must start it before it opens the
    // movie.
    FakeMovie(int* deletions, Ozra::ChannelRef channel) : deletions_(deletions), channel_(channel) {}
    ~FakeMovie() override { ++*deletions_; }
    void play(bool threaded) override
    {
        playing = true;
        playedThreaded = threaded;
    }
    void pause() override { playing = false; }
    int currentFrame() override { return -1; }
    bool isPlaying() override { return playing; }
    float framesPerSecond() override { return 25; }
    Ozra::MovieImage& videoFrame() override { return image_; }
    void audioChannel(Ozra::ChannelRef& out) override { out = channel_; }
    bool update() override { return playing; }

    bool playing = false;
    bool playedThreaded = false;

private:
    int* deletions_;
    ozra_test::RecordingMovieImage image_;
    Ozra::ChannelRef channel_;
};

class MenuMoviePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switch is global, so it is cleared both before and after each test, whatever state a
        // test leaves it in.
        Ozra::setNoMovies(false);
        pool.setOpenerForTests([this](const std::string& path, int, int) -> Ozra::IMovie* {
            // The path is noted before the outcome is decided, so failed opens are listed too.
            opened.push_back(path);
            if (path == "missing.ogv") return nullptr;
            return new FakeMovie(&deletions, channel);
        });
    }
    void TearDown() override { Ozra::setNoMovies(false); }

    // Declared before the pool and so destroyed after it: movies still open at the end of a test
    // raise this counter from their destructors.
    int deletions = 0;
    Ozra::ChannelRef channel;
    std::vector<std::string> opened;
    MenuMoviePool pool;
};

}  // namespace

TEST_F(MenuMoviePoolTest, SlotsRunOutAtTheTwoHundredFiftySixthAndTheLowestIsReused)
{
    {
        MenuMoviePool local;
        local.setOpenerForTests([this](const std::string&, int, int) { return new FakeMovie(&deletions, channel); });
        for (int i = 0; i < MenuMoviePool::kSlots; ++i) ASSERT_EQ(local.open("m.ogv", 1, 1, uint8_t(i)), i);
        EXPECT_EQ(local.firstFree(), -1);
        EXPECT_EQ(local.open("m.ogv", 1, 1, 0), -1);
        // Slot 200 is closed first, yet the next open gets 7: the lowest free slot wins, not the
        // one freed earliest. The open after that gets 200.
        local.close(200);
        local.close(7);
        EXPECT_EQ(deletions, 2);
        EXPECT_EQ(local.movie(7), nullptr);
        EXPECT_EQ(local.open("m.ogv", 1, 1, 9), 7);
        EXPECT_EQ(local.flag(7), 9);
        EXPECT_EQ(local.open("m.ogv", 1, 1, 0), 200);
    }
    // Releasing the pool destroys every open movie.
    EXPECT_EQ(deletions, 2 + MenuMoviePool::kSlots);
}

// A movie that does not open, and every movie while noMovies is set, keeps its slot used with no
// movie in it: the forwarding operations answer nothing.
TEST_F(MenuMoviePoolTest, FailedOpensKeepAUsedSlotThatDoesNothing)
{
    EXPECT_EQ(pool.open("missing.ogv", 1, 1, 0), 0);
    Ozra::setNoMovies(true);
    EXPECT_EQ(pool.open("intro.ogv", 1, 1, 0), 1);
    Ozra::setNoMovies(false);
    // The opener was never asked for intro.ogv: with movies switched off, the pool takes a slot
    // without calling it.
    EXPECT_EQ(opened, (std::vector<std::string>{"missing.ogv"}));
    // Slots 0 and 1 are used but empty, -1 is out of range, and 254 and 255 were never opened.
    for (int slot : {0, 1, -1, 254, 255}) {
        SCOPED_TRACE(slot);
        pool.play(slot, 1);
        pool.pause(slot);
        pool.setVolume(slot, 0.5f);
        EXPECT_EQ(pool.movie(slot), nullptr);
        EXPECT_FALSE(pool.isPlaying(slot));
        EXPECT_FALSE(pool.update(slot));
        EXPECT_EQ(pool.videoFrame(slot), nullptr);
    }
    EXPECT_TRUE(pool.isUsed(0));
    EXPECT_TRUE(pool.isUsed(1));
    EXPECT_EQ(pool.open("intro.ogv", 1, 1, 0), 2);
    ASSERT_NE(pool.movie(2), nullptr);
    pool.play(2, 1);
    EXPECT_TRUE(pool.isPlaying(2));
    EXPECT_EQ(pool.videoFrame(2), &pool.movie(2)->videoFrame());
    // The cast holds because the opener creates nothing but FakeMovie.
    EXPECT_TRUE(static_cast<FakeMovie*>(pool.movie(2))->playedThreaded);
}

// The levels reach the movie's stereo voice: front left and right at slot x master volume.
TEST_F(MenuMoviePoolTest, MasterAndSlotVolumesReachBothFrontChannels)
{
    ozra_test::ScopedRecordingAudio audio;
    std::vector<int16_t> pcm(400, 100);
    ozra_test::SoundBytes wav(Ozra::wavPcm16(2, 8000, pcm));
    std::unique_ptr<Ozra::IFile> file(wav.open());
    std::unique_ptr<Ozra::SoundSample> sample(Ozra::SoundSample::loadDecoded(file.get(), nullptr));
    ASSERT_NE(sample, nullptr);
    // Playing fills the fixture's channel, which the movies opened below then copy.
    ASSERT_NE(sample->play(5, channel, false), nullptr);
    auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
    ASSERT_EQ(sources.size(), 1u);
    auto frontLevels = [&] {
        const std::vector<float> m = audio.engine().voice(sources[0]).matrices.at(1);
        std::vector<float> others;
        for (std::size_t i = 0; i < m.size(); ++i)
            if (i != 0 && i != 3) others.push_back(m[i]);
        // Entries 0 and 3 are the two front levels; the rest must be 0, so neither side leaks into
        // another output. This is checked on each call.
        EXPECT_EQ(others, std::vector<float>(m.size() - 2, 0.0f));
        return std::pair{m[0], m[3]};
    };

    const int slot = pool.open("intro.ogv", 1, 1, 0);
    pool.setVolume(slot, 0.8f);
    pool.setMasterVolume(0.5f);
    auto [left, right] = frontLevels();
    // 0.8 x 0.5 = 0.4, without a call to play: a change of master volume reaches slots that are
    // already open.
    EXPECT_FLOAT_EQ(left, 0.4f);
    EXPECT_FLOAT_EQ(right, 0.4f);

    // A slot opened after the change starts at 1 and gets the master volume when played.
    const int later = pool.open("intro.ogv", 1, 1, 0);
    EXPECT_EQ(pool.volume(later), 1.0f);
    // Both movies share one channel, so playing this one replaces the 0.4 with its own 1 x 0.5 =
    // 0.5.
    pool.play(later, 1);
    std::tie(left, right) = frontLevels();
    EXPECT_FLOAT_EQ(left, 0.5f);
    EXPECT_FLOAT_EQ(right, 0.5f);
    pool.close(slot);
    pool.close(later);
    // The fake movies do not stop the channel when deleted, and it outlives the local sample and
    // audio engine, so it is stopped before they go.
    channel.stop();
}
