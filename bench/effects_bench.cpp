// The ambient occlusion (quality 4: the occlusion pass and its blur into the ambient buffer)
// and the blur effect (size 0.05) at 1280 x 720 on the OpenGL back end, through their hooks,
// each against bare programs drawing the same quads with the same texture reads per pixel into
// the same targets (a shader that sums its reads, no other work). Each round ends with a 16 x 16
// target drawn from the result and read back, so the drawing is done when the clock stops; timed
// as the whole process's processor time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_gl.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"

namespace {

using namespace Ozra_render;
using namespace plat::d3d;

constexpr uint32_t kW = 1280, kH = 720;
constexpr int kRounds = 2;

// What both sides draw into, made once on the OpenGL device, with the game folder's shader
// database; a frame of the window's set taken around each round, as the deferred frame does.
struct EffectBench {
    bool ready = false;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<RenderTarget> ambient, hdr, copy, probe;
    IDirect3DSurface9* probeCopy = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* sums[64] = {};
    int32_t rect[4] = {0, 0, int32_t(kW), int32_t(kH)};
    TargetSet set;

    EffectBench()
    {
        // The pipeline's frame renderer draws the frames (the program's wiring registers it too).
        registerFramePipeline();
        if (!ozra_bench::renderSystemUp() || !pipelineFrameRenderer()) return;
        shaderDatabase().setBaseName(std::string(OZRA_GAME_DIR) + "/shaders");
        IRender* render = Ozra::renderSystem().renderer;
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -8, 3}, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, float(kW) / kH, 0.25f, 200.0f);
        queue->setCamera(view, projection, nullptr);
        queue->setViewport(rect);
        ambient = std::make_unique<RenderTarget>(kW / 2, kH / 2, D3DFMT_A8R8G8B8, "bench ambient", 0);
        hdr = std::make_unique<RenderTarget>(kW, kH, D3DFMT_A16B16G16R16F, "bench HDR", 0);
        copy = std::make_unique<RenderTarget>(kW, kH, D3DFMT_A16B16G16R16F, "bench copy", 0);
        probe = std::make_unique<RenderTarget>(16, 16, D3DFMT_A8R8G8B8, "bench probe", 0);
        IDirect3DDevice9* d = renderDevice()->device();
        d->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
        const char vsText[] = "//!d3dsh vs 1\nout vec2 v_uv;\nvoid main()\n{\n"
                              "    float depth = max(-d3d_POSITION0.z, 0.0);\n"
                              "    gl_Position = vec4(d3d_POSITION0.xy, depth / (1.0 + depth), 1.0);\n"
                              "    v_uv = d3d_TEXCOORD0.xy;\n}\n";
        d->CreateVertexShader(vsText, sizeof vsText - 1, &vs);
        set.width = kW;
        set.height = kH;
        set.ambient = ambient.get();
        set.hdrTarget = hdr.get();
        set.hdrTargetFormat = D3DFMT_A16B16G16R16F;
        set.screenCopy = copy.get();
        ready = vs && probeCopy && ambient->hasSurface() && hdr->hasSurface() && copy->hasSurface() &&
                probe->hasSurface();
    }

    // The bare program of `reads` texture reads around the quad's coordinate, summed.
    IDirect3DPixelShader9* sum(int reads)
    {
        if (reads <= 0 || reads >= 64) return nullptr;
        if (!sums[reads]) {
            const std::string text = "//!d3dsh ps 1\nin vec2 v_uv;\nuniform sampler2D d3d_s0;\nvoid main()\n{\n"
                                     "    vec4 s = vec4(0.0);\n    for (int k = 0; k < " +
                                     std::to_string(reads) +
                                     "; ++k) s += texture(d3d_s0, v_uv + float(k) * vec2(0.0007, 0.0005));\n"
                                     "    d3d_COLOR0 = s * 0.01;\n}\n";
            renderDevice()->device()->CreatePixelShader(text.c_str(), text.size(), &sums[reads]);
        }
        return sums[reads];
    }

    FrameRenderer* begin()
    {
        FrameRenderer* frame = pipelineFrameRenderer();
        frame->beginWindowFrame(renderDevice()->window(0));
        frame->prepareQueue(queue.get());
        frame->viewport = rect;
        frame->finalViewport = rect;
        for (int i = 0; i < 4; ++i) {
            frame->halfViewport[i] = rect[i] / 2;
            frame->quarterViewport[i] = rect[i] / 4;
        }
        return frame;
    }
    // A 16 x 16 picture of the result, read back: the round's drawing is done.
    void finish(const RenderTarget& result)
    {
        RenderDevice& device = *renderDevice();
        device.setBlend({0, 0, 1, 0, 1, 0});
        bindTargets(nullptr, probe.get());
        device.setViewport({0, 0, 16, 16}, 0, 1);
        bare(result.textureHandle(), 1);
        device.device()->GetRenderTargetData(probe->surface, probeCopy);
    }
    void end()
    {
        pipelineFrameRenderer()->endFrame();
        renderDevice()->resetState();
    }

    // One bare quad over the bound viewport: `reads` reads of the source per pixel.
    void bare(uintptr_t source, int reads)
    {
        RenderDevice& device = *renderDevice();
        IDirect3DDevice9* d = device.device();
        device.invalidateState();
        d->SetVertexShader(vs);
        d->SetPixelShader(sum(reads));
        d->SetTexture(0, handleObject<IDirect3DBaseTexture9>(source));
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->BeginScene();
        drawFullScreenQuad(0.5f, {0, 0}, {1, 1});
        d->EndScene();
    }
};

EffectBench& bench()
{
    static EffectBench* b = new EffectBench;  // lives with the render system
    return *b;
}

template <class Round>
void measure(benchmark::State& state, Round round)
{
    EffectBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no OpenGL window or targets");
        return;
    }
    round();  // the driver compiles its code on the first draws
    ozra_bench::timeBatches(state, kRounds, round);
}

// The occlusion of quality 4 (8 samples) over a depth record of one depth (a quarter of the
// range) and one normal everywhere, so every pixel takes all its samples.
void BM_AmbientOcclusionGl1280x720(benchmark::State& state)
{
    static FXSSAO* ssao = new FXSSAO;
    measure(state, [] {
        EffectBench& b = bench();
        b.begin();
        ssao->beforeFrame(*b.queue, b.set);
        ssao->afterLighting(*b.queue, b.set);
        static bool filled = false;
        if (!filled) {
            filled = true;
            RenderDevice& device = *renderDevice();
            for (const RenderTarget* t : {ssao->depthTarget, ssao->oldDepthTarget}) {
                bindTargets(nullptr, t);
                device.setViewport({0, 0, int32_t(t->width), int32_t(t->height)}, 0, 1);
                device.clear(1, 0, 0, 0xC0408080, 1.0f, 0);
            }
        }
        b.finish(*b.ambient);
        b.end();
    });
}
BENCHMARK(BM_AmbientOcclusionGl1280x720)->UseManualTime();

// The same quads bare: 12 reads per pixel into the half-size L8 target (centre, random vector,
// 8 samples, the history's depth and occlusion), then 51 into the ambient buffer multiplied
// (25 depths, 25 occlusions, the centre's depth).
void BM_BareAmbientOcclusionGl1280x720(benchmark::State& state)
{
    static std::unique_ptr<RenderTarget> ao, depth;
    measure(state, [] {
        EffectBench& b = bench();
        if (!ao) {
            auto* r = dynamic_cast<Render_DX9*>(getRender());
            ao = std::make_unique<RenderTarget>(kW / 2, kH / 2, r ? r->deviceSettings.aoFormat : D3DFMT_A8R8G8B8,
                                                "bare AO", 0);
            depth = std::make_unique<RenderTarget>(kW / 2, kH / 2, D3DFMT_A8R8G8B8, "bare depth", 0);
        }
        b.begin();
        RenderDevice& device = *renderDevice();
        bindTargets(nullptr, ao.get());
        device.setViewport({0, 0, int32_t(kW / 2), int32_t(kH / 2)}, 0, 1);
        b.bare(depth->textureHandle(), 12);
        bindTargets(nullptr, b.ambient.get());
        device.setBlend({1, 0, 6, 0, 8, 0});
        b.bare(ao->textureHandle(), 51);
        device.setBlend({0, 0, 1, 0, 1, 0});
        b.finish(*b.ambient);
        b.end();
    });
}
BENCHMARK(BM_BareAmbientOcclusionGl1280x720)->UseManualTime();

// The blur of size 0.05 at 720 lines: the copy, the quarter-size stage (downsample, 5 taps
// across and down, the composite) and 7 taps across and down at full size.
void BM_BlurEffectGl1280x720(benchmark::State& state)
{
    static FXBlur* blur = new FXBlur;
    measure(state, [] {
        EffectBench& b = bench();
        b.begin();
        blur->postProcess(*b.queue, b.set);
        b.finish(*b.hdr);
        b.end();
    });
}
BENCHMARK(BM_BlurEffectGl1280x720)->UseManualTime();

// The same quads bare: the copy, 4 reads into a quarter-size target, 5 and 5 there, 1 blended
// into the copy, 7 across into the screen copy and 7 down into the HDR buffer.
void BM_BareBlurGl1280x720(benchmark::State& state)
{
    static std::unique_ptr<RenderTarget> qa, qb, source;
    measure(state, [] {
        EffectBench& b = bench();
        if (!qa) {
            qa = std::make_unique<RenderTarget>(kW / 4, kH / 4, D3DFMT_A16B16G16R16F, "bare q0", 0);
            qb = std::make_unique<RenderTarget>(kW / 4, kH / 4, D3DFMT_A16B16G16R16F, "bare q1", 0);
            source = std::make_unique<RenderTarget>(kW, kH, D3DFMT_A16B16G16R16F, "bare source", 0);
        }
        b.begin();
        RenderDevice& device = *renderDevice();
        device.copySurfaceToTexture(nullptr, b.hdr->surfaceHandle(), tagHandle(source->texture, false));
        const ViewportRect quarter{0, 0, int32_t(kW / 4), int32_t(kH / 4)}, whole{0, 0, int32_t(kW), int32_t(kH)};
        const struct {
            RenderTarget* target;
            RenderTarget* from;
            int reads;
            bool blend;
        } passes[] = {{qa.get(), source.get(), 4, false},  {qb.get(), qa.get(), 5, false},
                      {qa.get(), qb.get(), 5, false},      {source.get(), qa.get(), 1, true},
                      {b.copy.get(), source.get(), 7, false}, {b.hdr.get(), b.copy.get(), 7, false}};
        for (const auto& p : passes) {
            bindTargets(nullptr, p.target);
            device.setViewport(p.target->width == kW ? whole : quarter, 0, 1);
            device.setBlend(p.blend ? BlendState{1, 0, 4, 5, 4, 5} : BlendState{0, 0, 1, 0, 1, 0});
            b.bare(p.from->textureHandle(), p.reads);
        }
        device.setBlend({0, 0, 1, 0, 1, 0});
        b.finish(*b.hdr);
        b.end();
    });
}
BENCHMARK(BM_BareBlurGl1280x720)->UseManualTime();

}  // namespace
