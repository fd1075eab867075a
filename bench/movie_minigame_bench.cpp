// The movie mini-game against the movie driven by hand: a 320 x 180 movie played on its own thread
// through MoviePlayer (its update and draw each step, the background and the picture into the null
// device), against the same movie through IMovie::update and two Image::draw calls. The movie's
// clock and the game's frame counter move one frame per step, a stand-in for the device runner
// presents the latest frame every millisecond, and a movie that ends starts again on both sides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/bench_device.h"
#include "engine/core/files/mem_file.h"
#include "engine/core/input/screen_view.h"
#include "engine/movie/movie.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/image.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/device/render_device.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/render_texture.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/movie_writer.h"

namespace {

using ozra_bench::BenchWindow;

namespace fs = std::filesystem;

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 180;
constexpr int kMovieFrames = 100;
constexpr int64_t kFrameMicroseconds = 40000;  // 25 frames a second
constexpr int kTextureFormat = 1;
constexpr uint32_t kBackgroundLoadFlags = 12;
constexpr int32_t kBlendAlpha = 1;

const std::vector<uint8_t>& movieBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        Ozra::MovieClip clip;
        clip.width = kMovieWidth;
        clip.height = kMovieHeight;
        clip.frames = kMovieFrames;
        clip.quality = 40;
        return Ozra::encodeOggTheora(clip);
    }();
    return bytes;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Quads counted, not drawn.
struct CountingQuadTarget : Ozra_render::IQuad2DTarget {
    void addQuad2D(const Ozra::float2*, float, const Ozra::float4*, const Ozra::float4*, uintptr_t texture,
                   uintptr_t, uint32_t) override
    {
        textured += texture != 0 ? 1 : 0;
    }
    int64_t textured = 0;
};

// Stands in for the device runner: presents the game's latest frame every millisecond, which
// frees the buffers of the movie's multi-buffered texture for the decoder's next upload. The game
// side moves its frame counter on with next(), once per step.
class FramePresenter {
public:
    FramePresenter() : frame_(Ozra::renderSystem().frameCounter), savedCounter_(frame_.load())
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                present();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~FramePresenter()
    {
        stop_.store(true);
        thread_.join();
        Ozra::renderSystem().frameCounter = savedCounter_;
    }
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    void next() { frame_.store(++Ozra::renderSystem().frameCounter); }

private:
    void present()
    {
        const int32_t n = frame_.load();
        Ozra_render::RenderTextureMulti::selectFrameBuffers(n);
        if (Ozra_render::RenderDevice* device = Ozra_render::renderDevice())
            std::atomic_ref<int32_t>(device->frameNumber).store(n);
    }

    std::atomic<int32_t> frame_;
    int32_t savedCounter_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct NoAccept : WaitForAcceptInput {
    bool anyAcceptPressed() override { return false; }
};

// What both sides share: a working folder with the movie and the background, the null renderer,
// the engine's movie images, a 1280 x 720 view, a counting quad target and the movie's clock.
struct MovieStage {
    fs::path previousFolder = fs::current_path();
    fs::path root = fs::temp_directory_path() / ("ozra_bench_movie_" + std::to_string(::getpid()));
    ozra_bench::NullRendererScope renderer;
    CountingQuadTarget target;
    Ozra_render::IQuad2DTarget* previousTarget = nullptr;
    BenchWindow window;
    Ozra::ScreenView view;
    Ozra::ScreenView* previousView = nullptr;
    int64_t now = 0;
    std::unique_ptr<FramePresenter> presenter;  // made once the device exists

    MovieStage()
    {
        fs::create_directories(root / "data/movies");
        fs::current_path(root);
        writeBytes("data/movies/bench.ogv", movieBytes());
        // Dark bars: black above and below, dark grey between.
        std::vector<uint8_t> bars(size_t(64 * 36 * 4), 0);
        for (size_t p = 0; p < bars.size(); p += 4) {
            const size_t row = p / 4 / 64;
            bars[p] = bars[p + 1] = bars[p + 2] = (row < 6 || row >= 30) ? 0 : 24;
            bars[p + 3] = 255;
        }
        writeBytes("data/movier.bg.png", Ozra::encodePngRgba(64, 36, bars));
        std::ofstream("data/config.lua") << "TEMP_MOVIE_VOLUME_MULTIPLIER = 1\n";
        Ozra::setMovieImageFactory(Ozra::createEngineMovieImage);
        previousTarget = Ozra_render::setQuad2DTarget(&target);
        view.setRenderWindow(&window);
        previousView = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &view;
        if (renderer.render()) presenter = std::make_unique<FramePresenter>();
    }
    ~MovieStage()
    {
        presenter.reset();
        Ozra::renderSystem().currentView = previousView;
        Ozra_render::setQuad2DTarget(previousTarget);
        Ozra::setMovieImageFactory(nullptr);
        fs::current_path(previousFolder);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    bool ready(benchmark::State& state) const
    {
        if (!renderer.render()) state.SkipWithError("no null renderer");
        return renderer.render() != nullptr;
    }

    // The movie's bytes from memory on the stage's clock (the file on disk only has to be there).
    Ozra::IMovie* open(int textureFormat, bool withAudio)
    {
        const std::vector<uint8_t>& bytes = movieBytes();
        Ozra::MovieOptions options;
        options.clock = [this] { return now; };
        auto* file = new Ozra::MemFile(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()),
                                       Ozra::kFileRead | Ozra::kFileSeekable, "bench.ogv");
        return Ozra::openMovie(file, textureFormat, withAudio, options);
    }

    // The step's end: the movie's clock and the game's frame move on.
    void nextFrame()
    {
        now += kFrameMicroseconds;
        presenter->next();
    }

    void report(benchmark::State& state, int64_t restarts) const
    {
        state.counters["restarts"] = double(restarts);
        state.counters["textured_per_step"] = double(target.textured) / double(state.iterations());
    }
};

void BM_MovieMiniGameStep(benchmark::State& state)
{
    MovieStage stage;
    if (!stage.ready(state)) return;
    NoAccept accept;
    auto runtime = std::make_unique<OnRSystem>();
    auto made = std::make_unique<MoviePlayer>(runtime.get(), &accept, nullptr);
    MoviePlayer* player = made.get();
    runtime->miniGames.push_back(std::move(made));
    player->setOpener([&stage](const std::string&, int format, bool audio) { return stage.open(format, audio); });
    player->onLevelLoaded();
    player->play("bench.ogv", false);
    if (!player->movie() || !player->movie()->videoFrame().engineImage() || !player->background().texture()) {
        state.SkipWithError("the movie or its background did not load");
        return;
    }
    int64_t restarts = 0;
    for (auto _ : state) {
        if (!player->update()) {
            player->play("bench.ogv", false);
            ++restarts;
        }
        player->draw();
        stage.nextFrame();
    }
    stage.report(state, restarts);
    runtime.reset();
}
BENCHMARK(BM_MovieMiniGameStep);

// The same movie, background and drawing, by hand.
void BM_MovieDirectStep(benchmark::State& state)
{
    MovieStage stage;
    if (!stage.ready(state)) return;
    Image background;
    background.load("data/movier.bg.png", kBackgroundLoadFlags);
    std::unique_ptr<Ozra::IMovie> movie(stage.open(kTextureFormat, true));
    if (!movie || !movie->videoFrame().engineImage() || !background.texture()) {
        state.SkipWithError("the movie or its background did not load");
        return;
    }
    movie->play(true);
    int64_t restarts = 0;
    const Ozra::float4 white{1.0f, 1.0f, 1.0f, 1.0f};
    for (auto _ : state) {
        if (!movie->isPlaying()) {
            movie->pause();
            movie.reset(stage.open(kTextureFormat, true));
            movie->play(true);
            ++restarts;
        }
        const bool playing = movie->isPlaying();
        if (playing) movie->update();
        int32_t width = 0, height = 0;
        Ozra::screenSize(&width, &height);
        const float a = float(width) / float(height);
        background.draw(-a, -1.0f, -1.0f, 2.0f * a, 2.0f, &white, 0.0f, nullptr, kBlendAlpha);
        const Image& frame = *movie->videoFrame().engineImage();
        const float aspect = float(frame.width()) / float(frame.height());
        const Ozra::float4 tint{1.0f, 1.0f, 1.0f, playing ? 1.0f : 0.5f};
        frame.draw(-a, -a / aspect, -1.0f, 2.0f * a, 2.0f * a / aspect, &tint, 0.0f, nullptr, kBlendAlpha);
        stage.nextFrame();
    }
    stage.report(state, restarts);
    movie.reset();
    background.release();
}
BENCHMARK(BM_MovieDirectStep);

}  // namespace
