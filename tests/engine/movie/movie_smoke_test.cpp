// The bundled intro movie played through: on the recording audio engine with a
// recording image and a driven clock, and on FAudio in real time into SDL's disk driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/movie/movie_image.h"
#include "engine/movie/movie_player.h"
#include "engine/render/2d/image.h"
#include "engine/sound/xaudio_backend.h"
#include "platform/audio/audio.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/texture_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tests/support/recording_movie_image.h"
#include "tests/support/scoped_state.h"

namespace {

using namespace Ozra;
using ozra_test::RecordingAudioEngine;

const std::string kIntro = std::string(OZRA_BUNDLED_DATA_DIR) + "/movies/intro.ogv";

// The movie image the program registers forwards to the engine's image.
class MovieEngineImage : public test_support::TextureTest {};

TEST_F(MovieEngineImage, UploadsLandInTheEngineImage)
{
    std::unique_ptr<MovieImage> movieImage = createEngineMovieImage();
    ::Image* image = movieImage->engineImage();
    ASSERT_NE(image, nullptr);
    const uint8_t luma[4] = {235, 235, 235, 235}, chroma[1] = {128};
    EXPECT_FALSE(movieImage->uploadYUV420(luma, chroma, chroma, 2, 1));
    ASSERT_TRUE(movieImage->createDynamic(2, 2, 1, nullptr, 0));
    EXPECT_NE(image->texture(), nullptr);
    EXPECT_EQ(image->width(), 2);
    EXPECT_TRUE(movieImage->uploadYUV420(luma, chroma, chroma, 2, 1));
    EXPECT_FALSE(movieImage->uploadYUV422(luma, chroma, chroma, 2, 1, 1));
    movieImage->release();
    EXPECT_EQ(image->texture(), nullptr);
}

TEST(MovieSmoke, IntroPlaysThroughWithItsSound)
{
    ozra_test::ScopedRecordingAudio audio;
    ozra_test::ScopedRecordingMovieImages images;
    int64_t nowUs = 0;
    MovieOptions options;
    options.clock = [&nowUs] { return nowUs; };
    std::unique_ptr<CMovie> movie(
        static_cast<CMovie*>(openMovie(globalFileSystem().open(kIntro, kFileRead), 1, true, options)));
    ASSERT_NE(movie, nullptr) << kIntro;
    EXPECT_FLOAT_EQ(movie->framesPerSecond(), 25.0f);
    movie->play(false);
    int steps = 0;
    while (movie->update() && ++steps < 500) {
        audio.engine().advance(22050 / 25);
        nowUs += 40000;
    }
    EXPECT_EQ(movie->state(), CMovie::kStopped);
    EXPECT_EQ(movie->decodedCount(), 50);
    EXPECT_EQ(movie->droppedCount(), 0);
    EXPECT_EQ(movie->currentFrame(), 49);
    const auto image = images.last();
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 180);
    EXPECT_EQ(image.uploads.size(), 50u);
    // Two seconds of stereo sound went to the voice, then the end of its stream.
    const auto sources = audio.engine().liveVoices(RecordingAudioEngine::Kind::Source);
    std::size_t bytes = 0;
    for (auto id : sources)
        for (const auto& block : audio.engine().voice(id).submitted) bytes += block.size();
    EXPECT_TRUE(sources.empty() || bytes >= 2u * 2u * 22050u * 2u - 4096u) << bytes;
}

TEST(MovieSmoke, IntroPlaysThreadedOnFAudioIntoTheOutput)
{
    // SDL's disk driver writes the mixed output to a file, in real time.
    ozra_test::TempFolder folder;
    test_support::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    test_support::ScopedEnv output("SDL_DISKAUDIOFILE", folder.file("output.raw").c_str());
    ASSERT_TRUE(initSoundBackend());
    {
        ozra_test::ScopedRecordingMovieImages images;
        std::unique_ptr<CMovie> movie(static_cast<CMovie*>(openMovie(kIntro, 1, true)));
        ASSERT_NE(movie, nullptr);
        ChannelRef sound;
        movie->audioChannel(sound);
        EXPECT_GE(sound.handle(), 0);
        movie->play(true);
        // Played in real time: a frame that comes too late is dropped, so how many are
        // shown depends on the machine's load. The movie's end is waited for (bounded);
        // then every frame must have been decoded, and shown or dropped.
        const auto start = std::chrono::steady_clock::now();
        while (movie->update() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(movie->state(), CMovie::kStopped);
        EXPECT_GE(movie->clock(), 1.9);  // the sound played its two seconds
        EXPECT_EQ(movie->decodedCount(), 50);
        const auto image = images.last();
        EXPECT_EQ(image.uploads.size() + size_t(movie->droppedCount()), 50u);
        // Each frame the thread uploaded was shown by an update before it went on, in order.
        EXPECT_GE(image.uploads.size(), 2u);
        std::vector<uint32_t> uploaded;
        for (const auto& u : image.uploads)
            if (u.tag != 0) uploaded.push_back(u.tag);  // the first frame goes up directly at play
        EXPECT_EQ(image.flips, uploaded);
    }
    shutdownSoundBackend();
    plat::audio::shutdownXAudio2();
    // The tone reached the device's output.
    const auto bytes = ozra_test::readBytes(folder.file("output.raw"));
    float peak = 0.0f;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, bytes.data() + i, 4);
        if (std::isfinite(f)) peak = std::max(peak, std::fabs(f));
    }
    EXPECT_GT(bytes.size(), 100000u);
    EXPECT_GT(peak, 0.1f);
}

}  // namespace
