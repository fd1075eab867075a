// The movie player on generated clips: unthreaded with a driven clock, the
// lateness rules, pause and play, the picture crop, the formats the renderer
// refuses, the sound chain on the recording audio engine, and threaded play.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/movie/movie_player.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/xaudio_backend.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/recording_movie_image.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/movie_writer.h"

namespace {

using namespace Ozra;
using ozra_test::MemoryFile;
using ozra_test::RecordingAudioEngine;
using ozra_test::ScopedRecordingAudio;
using ozra_test::ScopedRecordingMovieImages;

constexpr double kFrame = 0.04;  // 25 frames per second

// A movie over a generated clip with the test's clock.
class MovieFixture : public testing::Test {
protected:
    // The clock lambda captures the fixture, so the movie reads nowUs anew at each call and
    // setClock reaches movies already open. A movie must not outlive the fixture; the tests hold
    // theirs in locals, which end first.
    std::unique_ptr<CMovie> open(const MovieClip& clipDesc, bool withAudio = false)
    {
        const std::vector<uint8_t> bytes = encodeOggTheora(clipDesc);
        EXPECT_FALSE(bytes.empty());
        MovieOptions options;
        options.clock = [this] { return nowUs; };
        return std::unique_ptr<CMovie>(
            static_cast<CMovie*>(openMovie(new MemoryFile(bytes), 1, withAudio, options)));
    }
    // Rounded rather than truncated: products such as 0.04 * 3 are not exact in a double and could
    // otherwise land one microsecond short of a frame's end.
    void setClock(double seconds) { nowUs = int64_t(std::llround(seconds * 1e6)); }

    ScopedRecordingMovieImages images;
    int64_t nowUs = 0;
};

MovieClip clip(int frames)
{
    // Only the length is set; size, rate and pixel format stay at the writer's defaults, and the
    // tests' arithmetic relies on that default rate being 25 frames per second.
    MovieClip clipDesc;
    clipDesc.frames = frames;
    return clipDesc;
}

TEST_F(MovieFixture, OpensPausedWithADynamicTextureOfThePictureSize)
{
    // Neither side is a multiple of 16, while Theora codes whole 16-pixel blocks, so the texture
    // size checked below must come from the picture, not from the coded frame.
    MovieClip clipDesc = clip(3);
    clipDesc.width = 50;
    clipDesc.height = 30;
    auto movie = open(clipDesc);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->state(), CMovie::kPaused);
    EXPECT_FALSE(movie->isPlaying());
    EXPECT_FLOAT_EQ(movie->framesPerSecond(), 25.0f);
    // The movie was opened without sound, so the reference it fills in carries the handle -1.
    ChannelRef audio;
    movie->audioChannel(audio);
    EXPECT_EQ(audio.handle(), -1);
    const auto image = images.last();
    EXPECT_EQ(image.creates, 1);
    EXPECT_EQ(image.width, 50);
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(image.format, 1);
    EXPECT_EQ(image.flags, 3084u);
    // Opening creates the texture but fills nothing; the first upload comes with play.
    EXPECT_TRUE(image.uploads.empty());
    // The recorder belongs to the fixture and outlives the movie, so the release can still be read
    // after the movie is gone.
    movie.reset();
    EXPECT_TRUE(images.last().released);
}

TEST_F(MovieFixture, PlaysUnthreadedOnTheClockAndStopsAtTheEnd)
{
    auto movie = open(clip(6));
    ASSERT_NE(movie, nullptr);
    movie->play(false);
    // The first frame is shown by play itself.
    EXPECT_EQ(movie->currentFrame(), 0);
    EXPECT_EQ(images.last().uploads.size(), 1u);
    // Frame 1 ends 0.08 s in: less than 0.1 s early, shown at once; frame 2 is kept for later.
    EXPECT_TRUE(movie->update());
    EXPECT_EQ(movie->currentFrame(), 1);
    // Frame 2 ends at 0.12 s, which is 0.12 s ahead of a clock still at zero and so not within the
    // 0.1 s allowance. The update reports that the movie goes on but uploads nothing.
    EXPECT_TRUE(movie->update());
    EXPECT_EQ(movie->currentFrame(), 1);
    EXPECT_EQ(images.last().uploads.size(), 2u);
    // At 0.081 s frame 2 is only 0.039 s early and goes up.
    setClock(2 * kFrame + 0.001);
    EXPECT_TRUE(movie->update());
    EXPECT_EQ(movie->currentFrame(), 2);
    // The reported time is the start of the shown frame, 2 / 25 = 0.08 s, not the clock's 0.081 s.
    EXPECT_NEAR(movie->currentTime(), 2 / 25.0, 1e-6);
    // Far beyond the clip's 0.24 s, so each remaining frame is late. The guard bounds the loop, so
    // a movie that never ends fails the state check instead of hanging the run.
    setClock(10.0);
    int guard = 0;
    while (movie->update() && ++guard < 50) {
    }
    EXPECT_EQ(movie->state(), CMovie::kStopped);
    EXPECT_FALSE(movie->isPlaying());
    // Counts decoded frames whether they were shown or dropped, so the jump in the clock does not
    // change it.
    EXPECT_EQ(movie->decodedCount(), 6);
    // A stopped movie stays stopped.
    movie->play(false);
    EXPECT_EQ(movie->state(), CMovie::kStopped);
}

// Lateness: the clips are 40 frames at 25 per second; frame k ends at 0.04 (k + 1).
struct LatenessCase {
    const char* what;
    int walkTo;    // frames shown one by one on time first
    double clock;  // then one update at this clock
    // The current frame and the drop total expected after that single update.
    int shown;
    int dropped;
};

TEST_F(MovieFixture, LateFramesAreDroppedByTheLatenessRules)
{
    // Worked out from the frame ends. At 0.63 s frame 1 is 0.55 s late and dropped, and then even
    // slightly late frames go: 1 to 14 are dropped, and frame 15, ending at 0.64 s, is shown. At
    // 0.84 s frames 15 to 19 are dropped and frame 20, ending exactly then, is shown. At 100 s the
    // limit in one call takes frames 1 to 21, and frame 22 is shown however late it is.
    const LatenessCase cases[] = {
        {"first candidate 0.45 s late is shown", 0, 0.08 + 0.45, 1, 0},
        {"first candidate 0.55 s late is dropped, then none may be late", 0, 0.08 + 0.55, 15, 14},
        {"the 16th decoded frame 0.1 s late is shown", 14, 0.64 + 0.10, 15, 0},
        {"the 16th decoded frame 0.2 s late is dropped", 14, 0.64 + 0.20, 20, 5},
        {"after 21 drops in one call the next frame is shown", 0, 100.0, 22, 21},
    };
    for (const LatenessCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's clock still holds the previous case's time; it goes back to zero before
        // play so that the movie's own time starts there.
        setClock(0.0);
        auto movie = open(clip(40));
        ASSERT_NE(movie, nullptr);
        movie->play(false);
        // Each step puts the clock exactly on frame k's end, so the frame is neither early nor
        // late. Frame k + 1 is then only 0.04 s early, yet one update shows no more than one new
        // frame, which the check inside the loop relies on.
        for (int k = 1; k <= c.walkTo; ++k) {
            setClock(kFrame * (k + 1));
            movie->update();
            ASSERT_EQ(movie->currentFrame(), k);
        }
        // The walk must not drop anything, or the total below would not belong to the last update
        // alone.
        ASSERT_EQ(movie->droppedCount(), 0);
        setClock(c.clock);
        movie->update();
        EXPECT_EQ(movie->currentFrame(), c.shown);
        EXPECT_EQ(movie->droppedCount(), c.dropped);
    }
}

TEST_F(MovieFixture, PauseAndPlayResumeTheClockWhereItStopped)
{
    auto movie = open(clip(40));
    ASSERT_NE(movie, nullptr);
    movie->play(false);
    // Walks to frame 12 on time, which leaves the clock on that frame's end: 0.04 * 13 = 0.52 s.
    for (int k = 1; k <= 12; ++k) {
        setClock(kFrame * (k + 1));
        movie->update();
    }
    ASSERT_EQ(movie->currentFrame(), 12);
    EXPECT_NEAR(movie->clock(), 0.52, 1e-9);
    movie->pause();
    EXPECT_EQ(movie->state(), CMovie::kPaused);
    // Almost half a minute passes on the outside clock. A paused movie's update still returns
    // true, so a caller's loop does not take the pause for the end.
    setClock(30.0);
    EXPECT_TRUE(movie->update());
    EXPECT_EQ(movie->currentFrame(), 12);  // nothing moves while paused
    // Play takes up the movie's time from where pause left it: the outside clock reads 30 s, the
    // movie's clock still 0.52 s.
    movie->play(false);
    EXPECT_NEAR(movie->clock(), 0.52, 1e-9);
    // 40 ms more brings the movie to 0.56 s, the end of frame 13. Had the pause counted as playing
    // time, the frame would be over 29 s late and dropped.
    setClock(30.04);
    EXPECT_NEAR(movie->clock(), 0.56, 1e-9);
    movie->update();
    EXPECT_EQ(movie->currentFrame(), 13);
    EXPECT_EQ(movie->droppedCount(), 0);
}

// Mean absolute difference of an uploaded plane from the expected values.
template <class Expected>
double planeError(const std::vector<uint8_t>& plane, int w, int h, Expected expected)
{
    // The plane is read as tightly packed rows, pixel (x, y) at y * w + x, so it must hold at
    // least w * h bytes with no padding at the row ends.
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += std::abs(int(plane[std::size_t(y) * w + x]) - int(expected(x, y)));
    return sum / (w * h);
}

TEST_F(MovieFixture, PictureThatIsNotAMultipleOf16UploadsItsOwnRectangle)
{
    MovieClip clipDesc = clip(2);
    clipDesc.width = 50;
    clipDesc.height = 30;
    clipDesc.pictureX = 6;
    clipDesc.pictureY = 10;
    // The top of Theora's quality range keeps the compression error small, so the limits below can
    // be tight enough to notice a wrong crop.
    clipDesc.quality = 63;
    // The offset and the picture together are rounded up to whole blocks of 16: 6 + 50 = 56 gives
    // 64, and 10 + 30 = 40 gives 48.
    int fw, fh, px, py;
    movieFrameSize(clipDesc, fw, fh, px, py);
    ASSERT_EQ(fw, 64);
    ASSERT_EQ(fh, 48);
    auto movie = open(clipDesc);
    ASSERT_NE(movie, nullptr);
    movie->play(false);
    const auto image = images.last();
    ASSERT_EQ(image.uploads.size(), 1u);
    const auto& up = image.uploads[0];
    // The size is asserted before the comparison, which indexes the plane without checking bounds.
    ASSERT_EQ(up.y.size(), 50u * 30u);
    // The picture, not the black border of the coded frame around it.
    EXPECT_LT(planeError(up.y, 50, 30, [](int x, int y) { return moviePatternLuma(0, x, y); }), 6.0);
    // In 4:2:0 each chroma plane has half the width and half the height, 25 by 15 here. The
    // pattern's chroma is constant, so only the luma check can tell a shifted crop from a right
    // one.
    EXPECT_LT(planeError(up.u, 25, 15, [](int, int) { return kMoviePatternU; }), 4.0);
    EXPECT_LT(planeError(up.v, 25, 15, [](int, int) { return kMoviePatternV; }), 4.0);
}

TEST_F(MovieFixture, FormatsTheTexturesRefuseUploadNothingAndPlayOn)
{
    for (int format : {kMovie422, kMovie444}) {
        SCOPED_TRACE(format);
        // Each format starts again at zero, since the round before left the clock at 1 s.
        setClock(0.0);
        MovieClip clipDesc = clip(5);
        clipDesc.pixelFormat = format;
        auto movie = open(clipDesc);
        ASSERT_NE(movie, nullptr);
        movie->play(false);
        // Past the end of the 0.2 s clip, so the updates run through to the stop without further
        // clock steps.
        setClock(1.0);
        int guard = 0;
        while (movie->update() && ++guard < 20) {
        }
        EXPECT_EQ(movie->state(), CMovie::kStopped);
        EXPECT_EQ(movie->decodedCount(), 5);
        const auto image = images.last();
        EXPECT_TRUE(image.uploads.empty());
        // Only the 4:2:2 clip reaches the image's 4:2:2 upload and is refused there; the 4:4:4
        // clip must not be passed to that call at all.
        EXPECT_EQ(image.refused422 > 0, format == kMovie422);
    }
}

std::vector<uint8_t> movieBytes(const MovieClip& clipDesc) { return encodeOggTheora(clipDesc); }

TEST_F(MovieFixture, FilesWithoutUsableHeadersDoNotOpen)
{
    // Both a Theora and a Vorbis stream, so the cut and damaged copies below can be opened with or
    // without sound.
    MovieClip withAudio = clip(3);
    withAudio.audioChannels = 1;
    const std::vector<uint8_t> good = movieBytes(withAudio);
    const auto pages = ozra_test::oggPageOffsets(good);
    // The cases index pages up to number 3, so a shorter file has to stop the test here.
    ASSERT_GE(pages.size(), 5u);
    MovieClip audioOnly = withAudio;
    audioOnly.video = false;
    // With the Theora header page rejected only the Vorbis stream is left, and an open without
    // sound has no use for it. That is why the reason is the same as for the sound-only file.
    std::vector<uint8_t> flipped = good;
    flipped[pages[0] + 40] ^= 0xFF;  // inside the Theora identification header: the page's checksum fails
    const std::string noStream = "no stream it plays (Theora video, or Vorbis sound when played with sound)";
    const std::string cut = "the data ends inside the stream headers";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool withAudio;
        std::string why;  // said once, after "Movie <file>: "
    } cases[] = {
        {"empty", {}, true, "no Ogg stream begins in it"},
        {"not Ogg", std::vector<uint8_t>(5000, 'R'), true, "no Ogg stream begins in it"},
        {"cut inside the first page", std::vector<uint8_t>(good.begin(), good.begin() + 20), true,
         "no Ogg stream begins in it"},
        {"cut after the first pages", std::vector<uint8_t>(good.begin(), good.begin() + long(pages[2])), true, cut},
        {"cut inside the setup headers",
         std::vector<uint8_t>(good.begin(), good.begin() + long((pages[2] + pages[3]) / 2)), true, cut},
        {"sound only, opened without sound", movieBytes(audioOnly), false, noStream},
        {"broken Theora header, opened without sound", flipped, false, noStream},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The capture spans just this one open, so each case's output is compared on its own.
        testing::internal::CaptureStdout();
        EXPECT_EQ(openMovie(new MemoryFile(c.bytes, Ozra::kFileRead | Ozra::kFileSeekable, "intro.ogv"), 1, c.withAudio),
                  nullptr);
        // The loader's wait is said when it runs long, as on a loaded machine: not the movie's failure.
        std::string said = testing::internal::GetCapturedStdout();
        // Removes whole lines: the length runs from the start of the match to its newline, plus
        // one for the newline itself. The search starts over each time because the text has
        // shifted.
        for (size_t at; (at = said.find("Waited for HDDLoader: ")) != std::string::npos;)
            said.erase(at, said.find('\n', at) + 1 - at);
        // Compared as a whole rather than searched, so a second message or a repeated one fails
        // too.
        EXPECT_EQ(said, "Movie intro.ogv: " + c.why + "\n");
    }
    // The same files whole open; so does the sound-only one with sound.
    std::unique_ptr<IMovie> whole(openMovie(new MemoryFile(good), 1, false));
    EXPECT_NE(whole, nullptr);
    // Set up only now, since the last open is the first in this test that succeeds in getting as
    // far as playing sound.
    ScopedRecordingAudio audio;
    std::unique_ptr<IMovie> sound(openMovie(new MemoryFile(movieBytes(audioOnly)), 1, true));
    EXPECT_NE(sound, nullptr);
}

TEST_F(MovieFixture, OpensAPathThroughTheDataFiles)
{
    ozra_test::TempFolder folder;
    ozra_test::writeBytes(folder.file("clip.ogv"), movieBytes(clip(2)));
    std::unique_ptr<IMovie> movie(openMovie(folder.file("clip.ogv"), 1, false));
    ASSERT_NE(movie, nullptr);
    movie->play(false);
    // The first upload shows that the file was decoded from disk, not merely found.
    EXPECT_EQ(images.last().uploads.size(), 1u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(openMovie(folder.file("missing.ogv"), 1, false), nullptr);
    // The message names the path just as the caller gave it, folder included.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Movie " + folder.file("missing.ogv") + ": not found\n");
}

// ------------------------------------------------------------------ sound

class MovieSoundFixture : public MovieFixture {
protected:
    // Stereo at 22050 Hz; the tests below count in this rate, where 2205 samples per channel last
    // 0.1 s.
    MovieClip clipWithSound(int frames)
    {
        MovieClip clipDesc = clip(frames);
        clipDesc.audioChannels = 2;
        clipDesc.audioRate = 22050;
        return clipDesc;
    }
    // Gives a copy, so a test has to ask again after each change to see the new state. With no
    // source voice or several, a default Voice comes back instead of an index into a list of the
    // wrong size.
    RecordingAudioEngine::Voice movieVoice()
    {
        const auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
        return sources.size() == 1 ? audio.engine().voice(sources[0]) : RecordingAudioEngine::Voice{};
    }
    // The recording engine lasts as long as the fixture, so it is still there when the movies held
    // by the test bodies are destroyed.
    ScopedRecordingAudio audio;
};

TEST_F(MovieSoundFixture, SoundStreamsAsPairsOf16BitSamplesAndIsTheClock)
{
    auto movie = open(clipWithSound(10), true);
    ASSERT_NE(movie, nullptr);
    ChannelRef ref;
    movie->audioChannel(ref);
    EXPECT_GE(ref.handle(), 0);
    // The voice is made and given its format when the movie opens, but it must not start before
    // play.
    auto voice = movieVoice();
    EXPECT_EQ(voice.format.channels, 2u);
    EXPECT_EQ(voice.format.rate, 22050u);
    EXPECT_EQ(voice.format.bits, 16u);
    EXPECT_FALSE(voice.started);

    movie->play(false);
    voice = movieVoice();
    EXPECT_TRUE(voice.started);
    ASSERT_FALSE(voice.submitted.empty());
    const auto& block = voice.submitted[0];
    // 32768 bytes are 8192 pairs of 16-bit samples, about 0.37 s of sound at this rate.
    EXPECT_EQ(block.size(), 32768u);
    // Joins two bytes into a sample, low byte first, over both channels alike. The peak shows that
    // real sound was queued and not silence.
    int16_t peak = 0;
    for (std::size_t i = 0; i + 1 < block.size(); i += 2)
        peak = std::max<int16_t>(peak, int16_t(block[i] | (block[i + 1] << 8)));
    EXPECT_GT(peak, 8000);  // the writer's tone at half scale

    // The played sound moves the clock, not the wall clock.
    setClock(50.0);
    // 2205 samples at 22050 Hz put the movie at 0.1 s. Frame 1 ended at 0.08 s, so it is 0.02 s
    // late and still shown; by the outside clock's 50 s it would have been dropped.
    audio.engine().advance(2205);
    EXPECT_NEAR(movie->clock(), 0.1, 1e-6);
    movie->update();
    EXPECT_EQ(movie->droppedCount(), 0);
    EXPECT_EQ(movie->currentFrame(), 1);
}

TEST_F(MovieSoundFixture, DestroyingAPlayingMovieLetsItsQueuedSoundEnd)
{
    // The two ways to go: a playing movie leaves its queued sound to finish, one that was never
    // played must not start any.
    for (bool playing : {true, false}) {
        SCOPED_TRACE(playing);
        auto movie = open(clipWithSound(40), true);
        ASSERT_NE(movie, nullptr);
        if (playing) movie->play(false);
        // The voice's id is taken while the movie lives, because afterwards the movie cannot be
        // asked for it.
        const auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
        ASSERT_EQ(sources.size(), 1u);
        movie.reset();
        const auto voice = audio.engine().voice(sources[0]);
        if (playing) {
            // Still playing what was queued, with the end of the stream after it.
            EXPECT_TRUE(voice.started);
            ASSERT_FALSE(voice.descriptors.empty());
            EXPECT_NE(voice.descriptors.back().flags & plat::audio::kEndOfStream, 0u);
            // The whole clip has 1.6 s of sound, 35280 samples, so this runs past whatever was
            // queued.
            audio.engine().advance(40000);
            AudioLockGuard guard;  // takes the engine's reports
        } else {
            EXPECT_FALSE(voice.started);
        }
        // Either the voice is gone or it has stopped. The voice is looked up only if a source is
        // still live.
        EXPECT_TRUE(audio.engine().liveVoices(RecordingAudioEngine::Kind::Source).empty() ||
                    !audio.engine().voice(sources[0]).started);
    }
}

TEST_F(MovieSoundFixture, LosingTheSoundChainEndsTheSoundAndTheVideoGoesOn)
{
    auto movie = open(clipWithSound(10), true);
    ASSERT_NE(movie, nullptr);
    movie->play(false);
    ChannelRef ref;
    movie->audioChannel(ref);
    int index;
    {
        // One lock covers both the look-up and the release, so the index still stands for this
        // channel when its chain goes. The block ends the lock before the movie is updated.
        AudioLockGuard guard;
        ASSERT_NE(resolveChannel(ref.handle(), index), nullptr);
        releaseChannelChain(index);  // another sound took the channel
    }
    testing::internal::CaptureStdout();
    // The movie learns of the loss only here, when its update finds the handle no longer good.
    movie->update();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Movie audio stream terminated unexpectedly\n"), std::string::npos) << out;
    // On the wall clock now: the video plays to its end and the movie stops.
    setClock(5.0);
    int guard = 0;
    while (movie->update() && ++guard < 40) {
    }
    EXPECT_EQ(movie->state(), CMovie::kStopped);
    EXPECT_EQ(movie->decodedCount(), 10);
}

// ---------------------------------------------------------------- threads

TEST_F(MovieSoundFixture, ThreadedPlayUploadsAheadAndFlipsOnTheGameThread)
{
    // Atomic because the movie's thread may read the clock while this loop moves it, which the
    // fixture's plain nowUs does not allow. Declared before the movie, so it is destroyed after
    // it.
    std::atomic<int64_t> clockUs{0};
    MovieOptions options;
    options.clock = [&clockUs] { return clockUs.load(); };
    MovieClip clipDesc = clip(12);
    std::unique_ptr<CMovie> movie(static_cast<CMovie*>(openMovie(new MemoryFile(encodeOggTheora(clipDesc)), 1, false, options)));
    ASSERT_NE(movie, nullptr);
    movie->play(true);
    int last = movie->currentFrame();
    std::vector<int> shown{last};
    const auto start = std::chrono::steady_clock::now();
    while (movie->update() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        // The clock moves one frame only after a new frame was seen, so a slow machine cannot make
        // any frame late. After frame k it reads 0.04 k, and frame k + 1 ends 0.08 s later, inside
        // the 0.1 s allowance, so it is due at once.
        if (movie->currentFrame() != last) {
            last = movie->currentFrame();
            shown.push_back(last);
            clockUs += 40000;
        }
        std::this_thread::yield();
    }
    EXPECT_EQ(movie->state(), CMovie::kStopped);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(movie->droppedCount(), 0);
    const auto image = images.last();
    // Asserted, since the first upload is indexed right below.
    ASSERT_EQ(image.uploads.size(), 12u);
    EXPECT_EQ(image.uploads[0].tag, 0u);  // play shows the first frame directly
    std::vector<uint32_t> tags;
    for (std::size_t i = 1; i < image.uploads.size(); ++i) tags.push_back(image.uploads[i].tag);
    EXPECT_EQ(image.flips, tags);  // every deferred upload flipped, in order
}

TEST_F(MovieSoundFixture, ThreadedPauseFlipsThePendingFrameAndPlayGoesOn)
{
    std::unique_ptr<CMovie> movie = open(clipWithSound(20), true);
    ASSERT_NE(movie, nullptr);
    // The recording engine is never advanced here, so the sound clock stands still, and the test
    // makes no update before the pause. The uploaded frame therefore stays pending until pause
    // deals with it.
    movie->play(true);
    // Wait until the thread has uploaded the next frame ahead.
    const auto start = std::chrono::steady_clock::now();
    while (images.last().uploads.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::yield();
    ASSERT_GE(images.last().uploads.size(), 2u);
    movie->pause();
    EXPECT_EQ(movie->state(), CMovie::kPaused);
    EXPECT_FALSE(movieVoice().started);  // the sound pauses with the picture
    const auto image = images.last();
    ASSERT_FALSE(image.flips.empty());
    // Pause flips the frame that was already uploaded ahead, so the current frame becomes 1
    // without an update.
    EXPECT_EQ(image.flips.back(), image.uploads[1].tag);
    EXPECT_EQ(movie->currentFrame(), 1);
    movie->play(true);
    EXPECT_TRUE(movieVoice().started);
    EXPECT_TRUE(movie->isPlaying());
}

}  // namespace
