// Frames per second of an empty frame (clear and present, nothing drawn) on
// the OpenGL back end at 1280 x 720, through the window thread, both task
// runners and the renderer, as the program runs them; and the task runners'
// round trip. Without a display SDL draws offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/task_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/render_system.h"
#include "platform/platform.h"

namespace {

// The window thread starts the real render system.
struct RenderLayers : Ozra::UpperLayers {
    void startRenderSystem(const Ozra::RenderStartSettings& settings) override { Ozra::startRenderSystem(settings); }
};

// Starts the window thread with the renderer once for the process; false when it cannot.
bool renderSystemUp()
{
    static const bool up = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!plat::startPlatform(plat::Backends::Real)) return false;
        Ozra::renderSystem().setFlags(0x102);  // windowed, no v-sync, task runners on
        Ozra::screenView(0).setVirtualSize(1280, 720);
        static RenderLayers layers;
        Ozra::setUpperLayers(&layers);
        if (!Ozra::lowEntry().start()) return false;
        while (!Ozra::lowEntry().ready && !Ozra::lowEntry().hasEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Ozra::lowEntry().ready && Ozra::renderSystem().renderer;
    }();
    return up;
}

void BM_EmptyFrameGl1280x720(benchmark::State& state)
{
    if (!renderSystemUp()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    Ozra::float4 color{0.2f, 0.3f, 0.4f, 1.0f};
    for (auto _ : state) {
        Ozra::beginFrame(&Ozra::screenView(0), 1);
        Ozra::renderSystem().currentRenderQueue->setClearColor(&color);
        Ozra::endFrame(14);
    }
    Ozra::sceneRunner().waitIdle();
    Ozra::deviceRunner().waitIdle();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrameGl1280x720)->UseRealTime()->MinTime(3.0);

// Voluntary context switches of the whole process so far: each is a thread going to sleep.
long processSleeps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// One empty task queued and waited for; sleeps_per_trip counts the times a thread went to sleep
// per round trip, which the machine's load does not change.
void BM_TaskRunnerRoundTrip(benchmark::State& state)
{
    Ozra::TaskRunner runner("Render");
    runner.start();
    int32_t counter = 0;
    const long before = processSleeps();
    for (auto _ : state) {
        runner.queue({[](void*) {}, nullptr, "empty", 0, &counter});
        runner.waitCounter(&counter);
    }
    state.counters["sleeps_per_trip"] = double(processSleeps() - before) / double(state.iterations());
    runner.stop();
}
BENCHMARK(BM_TaskRunnerRoundTrip)->UseRealTime();

}  // namespace
