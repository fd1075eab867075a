// Drawing a menu component of 500 one-image units into a recording quad target, against a
// plain loop that does the same matrix products and corner projections and calls drawQuad.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_device.h"
#include "engine/render/2d/image.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render.h"
#include "engine/render/device/render_resource.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "tools/writers/image_writer.h"

namespace {

constexpr int kUnits = 500;
// Half the screen's width in menu units, where half the height is 1; the screen rectangle runs
// from -kAspect to kAspect and from -1 to 1.
constexpr float kAspect = 16.0f / 9.0f;

// Keeps the quads of a frame, as the render queue would.
class Recorder : public Ozra_render::IQuad2DTarget {
public:
    struct Quad {
        Ozra::float2 corners[4];
        Ozra::float4 texCoords[4], colours[4];
        uintptr_t texture;
    };
    // The corner, texture and colour arrays come in as pointers, so their four elements are copied
    // into the record; the unnamed arguments are not kept.
    void addQuad2D(const Ozra::float2* corners, float, const Ozra::float4* texCoords, const Ozra::float4* colours,
                   uintptr_t texture, uintptr_t, uint32_t) override
    {
        Quad& q = quads.emplace_back();
        for (int i = 0; i < 4; ++i) {
            q.corners[i] = corners[i];
            q.texCoords[i] = texCoords[i];
            q.colours[i] = colours[i];
        }
        q.texture = texture;
    }
    std::vector<Quad> quads;
};

struct BenchNode : T_Menu::PSD_Node {
    bool isGroup() const override { return true; }
};

class BenchComponent : public T_Menu::Component {
public:
    using Component::Component;
    // The component has no script behind it, so both calls report failure and drawing is all that
    // is measured.
    bool callFunctionWithResults(const std::string&, const MenuArgs&, int, MenuArgs&) override { return false; }
    bool callFunction(const std::string&, const MenuArgs&) override { return false; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }
};

// A null renderer, one small PNG, the screen with its units (their images taken) and the
// recording target, for one benchmark's run.
struct Scene {
    // Member initialisers run before the constructor's body, so this takes the current renderer
    // before createRender is called.
    Ozra_render::IRender* previousRender = Ozra_render::getRender();
    Ozra_render::IRender* render = nullptr;
    std::string folder;
    // Declared ahead of the node and the screen because the screen is given pointers to both;
    // members are destroyed in reverse order.
    MenuManager manager{nullptr, nullptr};
    BenchNode node;
    std::unique_ptr<BenchComponent> screen;
    Recorder recorder;
    Ozra_render::IQuad2DTarget* previousTarget = nullptr;
    // The units' rectangles in the order they were added, from which the plain row builds its own
    // transforms.
    std::vector<MenuRect> rects;

    Scene()
    {
        render = ozra_bench::onHeadlessPlatform([] {
            Ozra_render::RenderSettings settings;
            settings.firstWindow.width = 16;
            settings.firstWindow.height = 16;
            return Ozra_render::createRender(settings);
        });
        // Leaves the screen null and the folder empty, which the destructor checks for; the
        // benchmarks then skip their run.
        if (!render) return;
        std::mt19937_64 random{std::random_device{}()};
        folder = (std::filesystem::temp_directory_path() / ("ozra_bench_menu_tree_" + std::to_string(random()))).string();
        std::filesystem::create_directories(folder);
        // 4 * 4 pixels of 4 channels are 64 bytes, each set to 200.
        const std::vector<uint8_t> png = Ozra::encodePngRgba(4, 4, std::vector<uint8_t>(64, 200));
        std::ofstream(folder + "/plate.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        // Empties the cache so that the plate, the one file all units name, is image 0, where the
        // plain row looks it up.
        MenuImageCache::resetForTests();
        node.name = "screen";
        node.x = -kAspect, node.y = -1, node.width = 2 * kAspect, node.height = 2;
        screen = std::make_unique<BenchComponent>(nullptr, &manager, &node);
        for (int i = 0; i < kUnits; ++i) {
            // A grid of 25 columns and 20 rows: unit 30 is in column 5 of row 1, at x = -kAspect +
            // 0.6 and y = -0.91. The steps are larger than the units, so they don't overlap.
            const MenuRect r{-kAspect + 0.12f * float(i % 25), -1.0f + 0.09f * float(i / 25), 0.1f, 0.08f};
            rects.push_back(r);
            screen->addUnit(new T_Menu::Unit(r, nullptr, &manager.moviePool(), "u", {folder + "/plate.png"},
                                             screen.get(), 0.0f));
        }
        screen->takeImages();
        // Room for a whole frame up front; clear() keeps the capacity, so the timed loops don't
        // measure the vector growing.
        recorder.quads.reserve(kUnits);
        previousTarget = Ozra_render::setQuad2DTarget(&recorder);
    }
    ~Scene()
    {
        // The order matters: the recorder is a member and must stop being the target before it
        // goes, and the images are dropped and the deferred releases flushed while the renderer
        // still exists. Only then is it shut down and deleted, and the previous one put back.
        Ozra_render::setQuad2DTarget(previousTarget);
        if (screen) screen->dropImages();
        screen.reset();
        MenuImageCache::resetForTests();
        Ozra_render::flushDeferredRelease();
        if (render) {
            render->shutdown();
            delete render;
        }
        Ozra_render::setRender(previousRender);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

void BM_MenuDrawUnits(benchmark::State& state)
{
    Scene scene;
    if (!scene.render) {
        state.SkipWithError("no null renderer");
        return;
    }
    for (auto _ : state) {
        scene.recorder.quads.clear();
        T_Menu::drawElement(*scene.screen, Ozra::float3x4::identity(), 1.0f);
        benchmark::DoNotOptimize(scene.recorder.quads.data());
    }
    // Looks at the last frame, as each pass clears the list: one quad per unit, with none from the
    // component itself.
    if (scene.recorder.quads.size() != kUnits) state.SkipWithError("not every unit was drawn");
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_MenuDrawUnits);

void BM_PlainDrawQuads(benchmark::State& state)
{
    Scene scene;
    if (!scene.render) {
        state.SkipWithError("no null renderer");
        return;
    }
    const Image* image = MenuImageCache::instance().image(0);
    const MenuRect square{-1, -1, 2, 2};
    const MenuRect screenRect{-kAspect, -1, 2 * kAspect, 2};
    const Ozra::float3x4 screenLocal = T_Menu::ElemBase::rectTransform(screenRect);
    std::vector<Ozra::float3x4> locals;
    // Made before the timing starts, so the loop measures the matrix products, the projection and
    // the draw call, not the building of each transform.
    for (const MenuRect& r : scene.rects) locals.push_back(T_Menu::ElemBase::rectTransform(rectInFrame(screenRect, r)));
    const Ozra::float4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    for (auto _ : state) {
        scene.recorder.quads.clear();
        Ozra::float3x4 screenWorld;
        // The screen's product is made once per frame and shared by its units, which makes 501
        // products for 500 quads.
        Ozra::float3x4::multiply(screenWorld, Ozra::float3x4::identity(), screenLocal);
        for (const Ozra::float3x4& local : locals) {
            Ozra::float3x4 world;
            Ozra::float3x4::multiply(world, screenWorld, local);
            ImagePoint points[4];
            projectRectCorners(world, points, square, 0.0f);
            // The corners go round the rectangle, (0,0), (1,0), (1,1), (0,1), so each quad shows
            // the whole image.
            points[0].u = 0, points[0].v = 0, points[1].u = 1, points[1].v = 0;
            points[2].u = 1, points[2].v = 1, points[3].u = 0, points[3].v = 1;
            image->drawQuad(points, 0.0f, white, 1);
        }
        benchmark::DoNotOptimize(scene.recorder.quads.data());
    }
    if (scene.recorder.quads.size() != kUnits) state.SkipWithError("not every quad was drawn");
    // Counted per quad, as in the row above, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(BM_PlainDrawQuads);

}  // namespace
