// Menu animation sampling against the same arithmetic written plainly (two decompositions, a
// blend, a normalisation and the rebuild), and the image cache's deferred loading of 50 PNGs
// against loading them with Image::load in the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/2d/image.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "game/menu/elements/menu_animation.h"
#include "game/menu/elements/menu_image_cache.h"
#include "tools/writers/image_writer.h"

namespace {

constexpr int kKeys = 14;
constexpr int kSamples = 1024;

Ozra::float3x4 key(int k)
{
    Ozra::PosScaleQuat p{{0.1f * float(k), 0.05f * float(k), 0}, 0.5f + 0.04f * float(k),
                         {0, 0, std::sin(0.05f * float(k)), std::cos(0.05f * float(k))}};
    Ozra::float3x4 m;
    Ozra::float3x4::fromPositionQuat(p, m);
    return m;
}

// The library with one animation of kKeys keys; the times sampled.
struct Animation {
    int index = -1;
    std::vector<Ozra::float3x4> keys;
    std::vector<float> times;
    Animation()
    {
        for (int k = 0; k < kKeys; ++k) keys.push_back(key(k));
        auto scene = std::make_unique<MenuScene3DN>();
        scene->frames = kKeys;
        scene->nodes.resize(2);
        scene->nodes[1].type = "IGAME_MESH";
        scene->nodes[1].transforms = keys;
        MenuAnimationLibrary::instance().add({std::move(scene), "bench", 1});
        index = MenuAnimationLibrary::instance().find("bench");
        for (int i = 0; i < kSamples; ++i) times.push_back(float(kKeys - 2) * float(i) / kSamples);
    }
};

const Animation& animation()
{
    static Animation made;
    return made;
}

void BM_MenuSampleTransform(benchmark::State& state)
{
    const Animation& a = animation();
    const MenuAnimationLibrary& library = MenuAnimationLibrary::instance();
    for (auto _ : state)
        for (float t : a.times) {
            Ozra::float3x4 m = library.sampleTransform(a.index, t);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_MenuSampleTransform);

void BM_PlainSampleTransform(benchmark::State& state)
{
    const Animation& a = animation();
    const std::size_t intervals = a.keys.size() - 1;
    for (auto _ : state)
        for (float t : a.times) {
            const int f = int(t);
            const float w = t - float(f);
            const std::size_t i = std::size_t(f) % intervals;
            Ozra::PosScaleQuat p, q, r;
            Ozra::decomposeTransform(p, a.keys[i]);
            Ozra::decomposeTransform(q, a.keys[i + 1]);
            const float d = p.rotation.x * q.rotation.x + p.rotation.y * q.rotation.y + p.rotation.z * q.rotation.z +
                            p.rotation.w * q.rotation.w;
            const float s = d < 0 ? -w : w, v = 1 - w;
            r.position = p.position * v + q.position * w;
            r.scale = p.scale * v + q.scale * w;
            Ozra::quat b{p.rotation.x * v + q.rotation.x * s, p.rotation.y * v + q.rotation.y * s,
                         p.rotation.z * v + q.rotation.z * s, p.rotation.w * v + q.rotation.w * s};
            const float len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w);
            r.rotation = {b.x / len, b.y / len, b.z / len, b.w / len};
            Ozra::float3x4 m;
            Ozra::float3x4::fromPositionQuat(r, m);
            benchmark::DoNotOptimize(m);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_PlainSampleTransform);

// 50 PNGs of different sizes and noisy pixels in a temporary folder, removed at exit.
struct PngFolder {
    std::string folder;
    std::vector<std::string> paths;
    PngFolder()
    {
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_menu_png_" + std::to_string(random()))).string();
        std::filesystem::create_directories(folder);
        std::mt19937 pixels(7);
        for (int i = 0; i < 50; ++i) {
            // Button and icon sizes: 64 to 352 pixels wide, 32 to 128 high.
            const int w = 64 + 32 * (i % 10), h = 32 + 16 * (i % 7);
            std::vector<uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
            for (auto& b : rgba) b = uint8_t(pixels() >> 24);
            const std::vector<uint8_t> png = Ozra::encodePngRgba(w, h, rgba);
            paths.push_back(folder + "/image" + std::to_string(i) + ".png");
            std::ofstream(paths.back(), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
    }
    ~PngFolder() { std::filesystem::remove_all(folder); }
};

const PngFolder& pngFolder()
{
    static PngFolder made;
    return made;
}

// A renderer on the null device for one benchmark's run; the one current before comes back.
class NullRenderScope {
public:
    NullRenderScope() : previous_(Ozra_render::getRender())
    {
        render_ = ozra_bench::onHeadlessPlatform([] {
            Ozra_render::RenderSettings settings;
            settings.firstWindow.width = 16;
            settings.firstWindow.height = 16;
            return Ozra_render::createRender(settings);
        });
    }
    ~NullRenderScope()
    {
        Ozra_render::flushDeferredRelease();
        if (render_) {
            render_->shutdown();
            delete render_;
        }
        Ozra_render::setRender(previous_);
    }
    bool ok() const { return render_ != nullptr; }

private:
    Ozra_render::IRender* previous_;
    Ozra_render::IRender* render_ = nullptr;
};

void BM_MenuImageLoadPending(benchmark::State& state)
{
    const PngFolder& f = pngFolder();
    NullRenderScope scope;
    if (!scope.ok()) {
        state.SkipWithError("no null renderer");
        return;
    }
    MenuImageCache::resetForTests();
    MenuImageCache& cache = MenuImageCache::instance();
    std::vector<int> indices;
    for (auto _ : state) {
        cache.requestLoad();
        indices.clear();
        for (const std::string& p : f.paths) indices.push_back(cache.takeReference(p));
        benchmark::DoNotOptimize(cache.loadPending());
        for (int i : indices) cache.dropReference(i);
        Ozra_render::flushDeferredRelease();
    }
    MenuImageCache::resetForTests();
}
BENCHMARK(BM_MenuImageLoadPending)->Unit(benchmark::kMillisecond);

void BM_PlainImageLoad(benchmark::State& state)
{
    const PngFolder& f = pngFolder();
    NullRenderScope scope;
    if (!scope.ok()) {
        state.SkipWithError("no null renderer");
        return;
    }
    // The order loadPending takes: by file size, ties in list order.
    std::vector<std::pair<uintmax_t, std::string>> bySize;
    for (const std::string& p : f.paths) bySize.emplace_back(std::filesystem::file_size(p), p);
    std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Image> images(bySize.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < bySize.size(); ++i) images[i].load(bySize[i].second, 0);
        for (Image& image : images) image.release();
        Ozra_render::flushDeferredRelease();
    }
}
BENCHMARK(BM_PlainImageLoad)->Unit(benchmark::kMillisecond);

}  // namespace
