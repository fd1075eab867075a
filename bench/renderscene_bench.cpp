// Transform updates of animated instances through the scene's command buffers, with the
// scene runner drawing at normal speed: records appended per second, buffers per frame,
// and the time the game thread waits for a buffer slot and for the previous render.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "engine/core/loop/task_runner.h"
#include "engine/render/queue/render_queue.h"
#include "engine/renderscene/scene.h"

namespace {

using namespace Ozra;
using namespace Ozra::RenderScene;
using Clock = std::chrono::steady_clock;

// Runs a scene whose render tasks go through postToRunner to a TaskRunner thread, and measures
// from outside where the game thread's time goes. The post callback takes no context argument, so
// the runner, the post count and the last post time are globals. transformUpdates compares the
// count before and after each setTransform to notice a flush, and times camera.render as a whole.
// The runner has to be started and stored in g_runner before the scene is made, and it is stopped
// after the scene is gone.
TaskRunner* g_runner = nullptr;
std::atomic<int64_t> g_posts{0};
std::atomic<int64_t> g_lastPost{0};

bool postToRunner(void (*function)(void*), void* argument, const char* label)
{
    // The time is stored before the count goes up, so a thread that sees the new count reads a
    // time at least as recent.
    g_lastPost = Clock::now().time_since_epoch().count();
    ++g_posts;
    Task task;
    task.function = function;
    task.argument = argument;
    task.label = label;
    g_runner->queue(task);
    return true;
}

void transformUpdates(benchmark::State& state)
{
    const auto count = int(state.range(0));
    TaskRunner runner("RenderScene");
    runner.start();
    g_runner = &runner;
    {
        Scene scene(nullptr, &postToRunner);
        std::vector<MeshInstance*> instances;
        MeshCreateInfo info;
        float3 corners[2] = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        info.positions = corners;
        info.vertexCount = 2;
        auto* mesh = new Mesh(nullptr, info);
        for (int i = 0; i < count; ++i) instances.push_back(scene.createMeshInstance(mesh, false));
        Camera camera(&scene);
        float3x4 view;
        float4x4::lookAt(view, {0, -60, 40}, {0, 0, 0}, {0, 0, 1});
        camera.setTransform(view, 90.0f);
        Ozra_render::RenderQueue queue;

        int64_t frames = 0, slotWaitNs = 0, gateWaitNs = 0;
        // The count carries over from earlier runs and includes posts made during setup, so only
        // the difference from here is reported.
        const int64_t postsBefore = g_posts;
        float t = 0.0f;
        for (auto _ : state) {
            t += 0.01f;
            for (int i = 0; i < count; ++i) {
                float3x4 world = float3x4::identity();
                // Instances form rows of 100 that drift along x with t, so each frame brings new
                // transforms. Instance 1234 is at x = -16 + t, y = -38.
                world.m[3] = float(i % 100) - 50.0f + t;
                world.m[7] = float(i / 100) - 50.0f;
                const int64_t posts = g_posts;
                instances[size_t(i)]->setTransform(world, world.translation());
                // A flush inside the call: the wait for a slot follows the post at once.
                if (g_posts != posts) slotWaitNs += Clock::now().time_since_epoch().count() - g_lastPost;
            }
            auto before = Clock::now();
            camera.render(&queue, 0.1f, 500.0f, 16.0f / 9.0f);
            gateWaitNs += (Clock::now() - before).count();
            ++frames;
        }
        runner.waitIdle();
        // Two records are counted per setTransform, so 100 frames of 1,000 instances make 200,000.
        const double records = double(frames) * count * 2;
        state.counters["records_per_s"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
        state.counters["buffers_per_frame"] = double(g_posts - postsBefore) / double(frames);
        state.counters["slot_wait_us_per_frame"] = double(slotWaitNs) / 1000.0 / double(frames);
        state.counters["render_call_us_per_frame"] = double(gateWaitNs) / 1000.0 / double(frames);
        for (MeshInstance* i : instances) i->destroy();
        mesh->destroyDeferred();
    }
    runner.stop();
    g_runner = nullptr;
}

// Waiting costs no CPU time, so the rates have to be taken over real time.
BENCHMARK(transformUpdates)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
