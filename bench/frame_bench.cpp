// An empty frame (clear and present, nothing drawn) on the OpenGL back end at 1280 x 720,
// through the window thread, both task runners and the renderer, as the program runs them, timed
// as the whole process's processor time per frame; its anchors, a bare SDL2 + OpenGL program
// drawing the same clears and presenting either straight, as the device does, or through a copy of
// a texture, as it does only for a window whose size differs from its back buffer; and the
// task runners' round trip. Also a full sprite buffer written and drawn in each frame through
// the device, against the same upload and draw in the bare program. Without a display SDL draws
// offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include <sys/resource.h>

#include "bench/bench_gl.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/task_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/render/device/gpu_objects.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "platform/d3d/gl_bare_frames.h"
#include "platform/platform.h"

namespace {

// The window thread starts the real render system.
struct RenderLayers : Ozra::UpperLayers {
    void startRenderSystem(const Ozra::RenderStartSettings& settings) override { Ozra::startRenderSystem(settings); }
};

}  // namespace

bool ozra_bench::renderSystemUp()
{
    static const bool up = [] {
        if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!plat::startPlatform(plat::Backends::Real)) return false;
        Ozra::renderSystem().setFlags(0x102);  // windowed, no v-sync, task runners on
        Ozra::screenView(0).setVirtualSize(1280, 720);
        static RenderLayers layers;
        Ozra::setUpperLayers(&layers);
        // The device reads its own textures ("Engine/Textures/...") from the game folder as it
        // starts, as the program does; the benchmarks then run where they were started.
        std::error_code error;
        const std::filesystem::path before = std::filesystem::current_path(error);
        std::filesystem::current_path(OZRA_GAME_DIR, error);
        bool started = Ozra::lowEntry().start();
        while (started && !Ozra::lowEntry().ready && !Ozra::lowEntry().hasEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::filesystem::current_path(before, error);
        return started && Ozra::lowEntry().ready && Ozra::renderSystem().renderer;
    }();
    return up;
}

namespace {

using ozra_bench::renderSystemUp;

// Frames measured per batch: the processor clock is read once around each batch.
constexpr int kFrameBatch = 16;

using ozra_bench::processSeconds;

void BM_EmptyFrameGl1280x720(benchmark::State& state)
{
    if (!renderSystemUp()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    Ozra::float4 color{0.2f, 0.3f, 0.4f, 1.0f};
    auto frame = [&] {
        Ozra::beginFrame(&Ozra::screenView(0), 1);
        Ozra::renderSystem().currentRenderQueue->setClearColor(&color);
        Ozra::endFrame(14);
    };
    // The runners keep up to two frames in flight: the batch starts and ends with them idle.
    auto idle = [] {
        Ozra::sceneRunner().waitIdle();
        Ozra::deviceRunner().waitIdle();
    };
    idle();
    const auto start = std::chrono::steady_clock::now();
    while (state.KeepRunningBatch(kFrameBatch)) {
        const double before = processSeconds();
        for (int i = 0; i < kFrameBatch; ++i) frame();
        idle();
        state.SetIterationTime(processSeconds() - before);
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["fps"] = double(state.iterations()) / elapsed.count();
}
BENCHMARK(BM_EmptyFrameGl1280x720)->UseManualTime();


// The same frame in the bare program (a child process started once per mode): 0 clears the
// window and swaps, 1 clears a texture and copies it into the window.
void BM_BareFrameGl1280x720(benchmark::State& state)
{
    static std::unique_ptr<plat::d3d::BareFrameProgram> programs[2];
    const int mode = int(state.range(0));
    auto& program = programs[mode];
    if (!program) {
        program = std::make_unique<plat::d3d::BareFrameProgram>(
            "/proc/self/exe", mode ? "--bare_frames=copy" : "--bare_frames=clear");
        program->drawFrames(kFrameBatch);  // the driver compiles its code on the first frames
    }
    while (state.KeepRunningBatch(kFrameBatch)) {
        const double seconds = program->drawFrames(kFrameBatch);
        if (seconds < 0) {
            state.SkipWithError("the bare program has no OpenGL window");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BareFrameGl1280x720)->Arg(0)->Arg(1)->UseManualTime();

// Sprite frames measured per batch.
constexpr int kSpriteBatch = 4;

// The render queue's sprite buffer (100,000 sprites) locked with discard, written in full and
// drawn in each frame through the device on the OpenGL back end, into a 16 x 16 target that is
// then read back: the bare program's SpriteBuffer frame, through the engine's buffer and the
// device. Timed as the whole process's processor time per frame.
void BM_SpriteBufferFrameGl(benchmark::State& state)
{
    using namespace plat::d3d;
    if (!renderSystemUp()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    Ozra_render::RenderDevice* rd = Ozra_render::renderDevice();
    IDirect3DDevice9* d = rd->device();
    Ozra_render::DynamicVertexBuffer buffer(Ozra_render::RenderQueue::kSpriteFormat, kBareSpriteVertices);
    Ozra_render::VertexDeclaration* declaration = rd->findVertexDeclaration(Ozra_render::RenderQueue::kSpriteFormat);
    const char vsText[] = "//!d3dsh vs 1\n"
                          "out vec4 v_colour;\n"
                          "void main()\n{\n    gl_Position = vec4(d3d_POSITION0.xyz, 1.0);\n"
                          "    v_colour = d3d_COLOR0 + vec4(d3d_TEXCOORD0.xy + d3d_TEXCOORD1.xy, 0.0, 0.0);\n}\n";
    const char psText[] = "//!d3dsh ps 1\nin vec4 v_colour;\nvoid main()\n{\n    d3d_COLOR0 = v_colour;\n}\n";
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DTexture9* target = nullptr;
    IDirect3DSurface9 *surface = nullptr, *copy = nullptr, *oldTarget = nullptr;
    d->CreateVertexShader(vsText, sizeof vsText - 1, &vs);
    d->CreatePixelShader(psText, sizeof psText - 1, &ps);
    d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    if (target) target->GetSurfaceLevel(0, &surface);
    d->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (!buffer.buffer || buffer.stride != kBareSpriteStride || !declaration || !vs || !ps || !surface ||
        !copy) {
        state.SkipWithError("the device made no sprite buffer, program or target");
    } else {
        d->GetRenderTarget(0, &oldTarget);
        d->SetRenderTarget(0, surface);
        d->SetVertexDeclaration(declaration->declaration);
        d->SetStreamSource(0, buffer.buffer, 0, buffer.stride);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        uint32_t frameCount = 0;
        auto frame = [&] {
            auto* to = static_cast<uint8_t*>(buffer.lock(D3DLOCK_DISCARD));
            writeBareSprites(to, kBareSpriteVertices, frameCount++);
            buffer.unlock();
            d->BeginScene();
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kBareSpriteVertices / 3);
            d->EndScene();
            d->GetRenderTargetData(surface, copy);
        };
        frame();  // the driver compiles its code on the first draw
        while (state.KeepRunningBatch(kSpriteBatch)) {
            const double before = processSeconds();
            for (int i = 0; i < kSpriteBatch; ++i) frame();
            state.SetIterationTime(processSeconds() - before);
        }
        d->SetRenderTarget(0, oldTarget);
        d->SetStreamSource(0, nullptr, 0, 0);
        d->SetVertexDeclaration(nullptr);
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
        rd->invalidateState();
    }
    for (IUnknown* o : std::initializer_list<IUnknown*>{oldTarget, copy, surface, target, vs, ps})
        if (o) o->Release();
}
BENCHMARK(BM_SpriteBufferFrameGl)->UseManualTime();

// The same frame in the bare program: the sprites written in memory, uploaded whole, drawn.
void BM_BareSpriteBufferGl(benchmark::State& state)
{
    static std::unique_ptr<plat::d3d::BareFrameProgram> program;
    if (!program) {
        program = std::make_unique<plat::d3d::BareFrameProgram>("/proc/self/exe", "--bare_frames=sprites");
        program->drawFrames(1);  // the driver compiles its code on the first draw
    }
    while (state.KeepRunningBatch(kSpriteBatch)) {
        const double seconds = program->drawFrames(kSpriteBatch);
        if (seconds < 0) {
            state.SkipWithError("the bare program has no OpenGL window");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_BareSpriteBufferGl)->UseManualTime();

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
