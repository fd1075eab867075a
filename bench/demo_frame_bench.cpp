// The demo frame on the OpenGL back end at 1280 x 720, as the program draws it: the game
// folder's demo scene on the demo level (its "day" look with its own effects), the bundled
// BRINGUP.effects added ahead of the scene's, through the window thread, both task runners and
// the renderer, timed as the whole process's processor time per frame. Each variant leaves one
// part out (or adds one), so the pairs of the ratio table give each effect's cost in the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/bringup/bringup_effects.h"
#include "app/bringup/demo_scene.h"
#include "bench/bench_gl.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/task_runner.h"
#include "engine/core/startup/startup_config.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/render_effect.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"

namespace {

using ozra_bench::processSeconds;

constexpr int kWidth = 1280, kHeight = 720;
// Frames measured per batch: a lit frame with every effect takes a large part of a second on a
// software rasteriser.
constexpr int kDemoBatch = 4;

// The scene's meshes and lights reach the queue in a task on the scene runner: a task queued
// after it takes the lights out again.
void clearLights(void* queue)
{
    if (auto* lists = static_cast<Ozra_render::RenderQueue*>(queue)->lightLists()) lists->clear();
}

// What a variant changes in the frame.
enum Variant : int {
    kEverything,     // the frame as the program draws it
    kNoLights,       // the scene's lights left out (the ambient alone)
    kNoFog,          // every "Fog" left out (the bundled list's and the look's)
    kNoSsao,         // "SSAO" left out
    kBlurUp,         // the bundled "Blur" at size 0.05 (the list runs it at 0)
    kNoBlur,         // "Blur" left out
    kNoGlow,         // "Glow" with its light shafts left out
    kNoMotionBlur2,  // "MotionBlur2" left out
    kMotionBlur,     // "MotionBlur" added (the bundled frame does not run it)
};

// The demo frame's BRINGUP.effects: "Ambient", "Fog", "SSAO" and "Blur" at size 0.
std::vector<Ozra::BringUpEffect> bundledEffects()
{
    using P = Ozra::BringUpEffect::Param;
    return {
        {"Ambient", {P{"color", {0.25f, 0.25f, 0.3f, 0}}, P{"vtx_amb_mul", {1, 0, 0, 0}}}},
        {"Fog",
         {P{"color", {0.6f, 0.7f, 0.8f, 0}}, P{"distance.enabled", {1, 0, 0, 0}}, P{"distance.near", {8, 0, 0, 0}},
          P{"distance.far", {80, 0, 0, 0}}, P{"distance.max_amount", {0.6f, 0, 0, 0}}, P{"volume.enabled", {1, 0, 0, 0}},
          P{"volume.atmosphere_scale", {0.5f, 0, 0, 0}}, P{"volume.fog_density", {0.02f, 0, 0, 0}},
          P{"volume.density_offset", {0.01f, 0, 0, 0}}}},
        {"SSAO",
         {P{"power", {1, 0, 0, 0}}, P{"scale", {1, 0, 0, 0}}, P{"blend", {0.85f, 0, 0, 0}}, P{"quality", {4, 0, 0, 0}},
          P{"range", {100, 0, 0, 0}}}},
        {"Blur", {P{"size", {0, 0, 0, 0}}}},
    };
}

// The demo scene and the bundled effects, made once on the benchmarks' renderer.
struct DemoFrame {
    bool ready = false;
    std::unique_ptr<Tharrow::DemoScene> scene;
    std::unique_ptr<Tharrow::BringUpEffects> effects;
    std::unique_ptr<Ozra_render::RenderEffect> motionBlur;

    DemoFrame()
    {
        // The pipeline's frame renderer draws the frames (the program's wiring registers it too).
        Ozra_render::registerFramePipeline();
        if (!ozra_bench::renderSystemUp() || !Ozra_render::pipelineFrameRenderer()) return;
        // As the bundled configuration starts it (run from the game folder).
        Ozra_render::shaderDatabase().setBaseName("shaders");
        scene = std::make_unique<Tharrow::DemoScene>("data", &Ozra::queueFrameTask, 0, "data/levels/level01",
                                                     "SETTINGS_HIGH");
        Ozra_render::IRender* render = Ozra::renderSystem().renderer;
        effects = std::make_unique<Tharrow::BringUpEffects>(render, bundledEffects());
        motionBlur.reset(render->createEffect("MotionBlur"));
        ready = scene->loaded() && effects->count() == 4 && motionBlur;
    }
    static void idle()
    {
        Ozra::sceneRunner().waitIdle();
        Ozra::deviceRunner().waitIdle();
    }

    // One frame as the bring-up module draws it, less what the variant leaves out.
    void frame(Variant variant)
    {
        Ozra::beginFrame(&Ozra::screenView(0), 1);
        auto* queue = static_cast<Ozra_render::RenderQueue*>(Ozra::renderSystem().currentRenderQueue);
        effects->addTo(queue);
        scene->draw(queue, float(kWidth) / float(kHeight));
        if (variant == kMotionBlur) queue->addEffect(motionBlur.get());
        const char* leftOut = variant == kNoFog           ? "Fog"
                              : variant == kNoSsao        ? "SSAO"
                              : variant == kNoBlur        ? "Blur"
                              : variant == kNoGlow        ? "Glow"
                              : variant == kNoMotionBlur2 ? "MotionBlur2"
                                                          : nullptr;
        if (leftOut) {
            // The queue owns its list of effects (its own object): a variant takes one out of it.
            auto& list = const_cast<std::vector<Ozra_render::RenderEffect*>&>(queue->effects());
            std::erase_if(list, [&](Ozra_render::RenderEffect* e) { return e->name && !std::strcmp(e->name, leftOut); });
        }
        if (variant == kNoLights && !Ozra::queueFrameTask(&clearLights, queue, "bench: lights left out"))
            clearLights(queue);
        Ozra::endFrame(14);
    }
};

DemoFrame* demoFrame()
{
    static DemoFrame* frame = new DemoFrame;  // kept to the process's end, as the renderer is
    return frame->ready ? frame : nullptr;
}

void BM_DemoFrameGl(benchmark::State& state)
{
    // The program runs in its game folder: the device's textures, the fallback material and the
    // level's files are found from there.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(OZRA_GAME_DIR);
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{before};
    DemoFrame* demo = demoFrame();
    if (!demo) {
        state.SkipWithError("no OpenGL window or no demo scene");
        return;
    }
    const auto variant = Variant(state.range(0));
    Ozra_render::RenderEffect* blur = demo->effects->find("Blur");
    blur->setVectorParam("size", {variant == kBlurUp ? 0.05f : 0.0f, 0, 0, 0});
    // The first frames of a variant make its targets and compile its programs.
    for (int i = 0; i < 2; ++i) demo->frame(variant);
    DemoFrame::idle();
    while (state.KeepRunningBatch(kDemoBatch)) {
        const double start = processSeconds();
        for (int i = 0; i < kDemoBatch; ++i) demo->frame(variant);
        DemoFrame::idle();
        state.SetIterationTime(processSeconds() - start);
    }
    blur->setVectorParam("size", {0, 0, 0, 0});
}
BENCHMARK(BM_DemoFrameGl)->DenseRange(kEverything, kMotionBlur)->UseManualTime();

}  // namespace
