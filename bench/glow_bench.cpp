// "Glow" at scale 12 with light shafts, "MotionBlur" and "MotionBlur2" on the OpenGL back end at
// 1280 x 720 into RGBA16F targets, each frame ended by a 1 x 1 read-back so the time is the
// drawing's; their anchors draw the same quads with the same programs, texture reads and
// formats straight through the device (no effect, no engine state cache). Timed as the whole
// process's processor time per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <unistd.h>

#include "bench/bench_gl.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"

namespace {

using namespace Ozra_render;
using namespace plat::d3d;

constexpr uint32_t kW = 1280, kH = 720;
constexpr int kBatch = 4;

// The targets, camera, sun and programs of the effect frames, made once for the process.
struct EffectScene {
    bool ok = false;
    std::unique_ptr<RenderTarget> hdr, depth, pixel;
    IDirect3DSurface9* readBack = nullptr;
    TargetSet targets;
    EffectFrame frame;
    std::unique_ptr<RenderQueue> queue;

    EffectScene()
    {
        if (!ozra_bench::renderSystemUp()) return;
        auto* render = dynamic_cast<Render_DX9*>(getRender());
        RenderDevice* rd = renderDevice();
        if (!render || !rd) return;
        // The programs from the effect files of the source tree (the benchmark runs in it).
        EffectPrograms& fx = rd->builtinEffects.effects;
        if (!ozra_bench::useSourcePrograms("ozra_glow_bench_" + std::to_string(getpid()),
                                           {&fx.blurTaps, &fx.lightShafts},
                                           {&rd->builtinEffects.copy, &fx.glowAddColor, &fx.applyGlow,
                                            &fx.glowDownsample, &fx.motionBlur, &fx.velocityMotionBlur}))
            return;

        hdr = std::make_unique<RenderTarget>(kW, kH, D3DFMT_A16B16G16R16F, "HDR", 0);
        depth = std::make_unique<RenderTarget>(kW, kH, D3DFMT_R32F, "Depth", 0);
        pixel = std::make_unique<RenderTarget>(1, 1, D3DFMT_A16B16G16R16F, "Pixel", 0);
        rd->device()->CreateOffscreenPlainSurface(1, 1, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM, &readBack, nullptr);
        if (!hdr->hasSurface() || !depth->hasSurface() || !pixel->hasSurface() || !readBack) return;
        targets.width = kW;
        targets.height = kH;
        targets.hdrTarget = hdr.get();
        targets.hdrTargetFormat = D3DFMT_A16B16G16R16F;
        targets.depthTexture = depth->textureHandle();
        frame.width = kW;
        frame.height = kH;
        frame.viewport = {0, 0, int32_t(kW), int32_t(kH)};
        frame.halfViewport = {0, 0, int32_t(kW / 2), int32_t(kH / 2)};
        frame.quarterViewport = {0, 0, int32_t(kW / 4), int32_t(kH / 4)};
        frame.hdrMode = render->deviceSettings.hdrMode;
        frame.hdrColorFormat = D3DFMT_A16B16G16R16F;
        queue = std::make_unique<RenderQueue>(16);
        // A sun a little above and right of the view's centre.
        LightDesc sun;
        sun.directional = 1;
        sun.color = {1, 0.9f, 0.8f, 1};
        sun.secondPoint = {-0.2f, -1, -0.15f};
        queue->addLight(sun, nullptr, nullptr);
        queue->setTime(0, 1, 1.0f / 30);
        look(0);
        ok = true;
    }

    void look(float yaw)
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, 0, 0}, {std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, float(kW) / kH, 0.25f, 100.0f);
        queue->setCamera(view, projection, nullptr);
    }

    // Waits for the drawing: one pixel of the frame copied down and read.
    void finish() const
    {
        IDirect3DDevice9* d = renderDevice()->device();
        const RECT one{0, 0, 1, 1};
        d->StretchRect(hdr->surface, nullptr, pixel->surface, &one, D3DTEXF_POINT);
        d->GetRenderTargetData(pixel->surface, readBack);
    }
};

EffectScene* scene()
{
    static EffectScene* s = new EffectScene;
    return s->ok ? s : nullptr;
}

// The bare passes: each quad drawn straight through the device.
struct BarePass {
    IDirect3DDevice9* d;
    VertexDeclaration* declaration;

    void target(const RenderTarget* t, DWORD w, DWORD h) const
    {
        d->SetRenderTarget(0, t->surface);
        const D3DVIEWPORT9 v{0, 0, w, h, 0, 1};
        d->SetViewport(&v);
    }
    void program(const ShaderProgram* p) const
    {
        d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(p->vertexShader->shader));
        d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(p->pixelShader->shader));
    }
    void texture(DWORD stage, const RT_Common* t, bool linear, bool border) const
    {
        d->SetTexture(stage, t->texture);
        const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        const DWORD address = border ? D3DTADDRESS_BORDER : D3DTADDRESS_CLAMP;
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
    }
    void constant(UINT reg, float x, float y, float z, float w) const
    {
        const float v[4] = {x, y, z, w};
        d->SetPixelShaderConstantF(reg, v, 1);
    }
    void blend(int mode) const  // 0 off, 1 one + one, 2 source alpha
    {
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, mode != 0);
        if (mode == 1) {
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        } else if (mode == 2) {
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
    }
    void quad() const
    {
        const float z = -0.5f;
        const float v[6][5] = {{-1, -1, z, 0, 1}, {-1, 1, z, 0, 0}, {1, 1, z, 1, 0},
                               {-1, -1, z, 0, 1}, {1, 1, z, 1, 0},  {1, -1, z, 1, 1}};
        d->SetVertexDeclaration(declaration->declaration);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, 20);
    }
};

BarePass barePass()
{
    static const VertexStreamPair kQuad[] = {{0, D3DDECLTYPE_FLOAT3}, {8, D3DDECLTYPE_FLOAT2}, {kStreamFormatEnd, 0}};
    RenderDevice* rd = renderDevice();
    return {rd->device(), rd->findVertexDeclaration(kQuad)};
}

template <class Frame>
void timeFrames(benchmark::State& state, EffectScene& s, Frame frame)
{
    frame();
    s.finish();  // the driver compiles its code on the first frame
    ozra_bench::timeBatches(state, kBatch, [&] {
        frame();
        s.finish();
    });
    renderDevice()->invalidateState();
}

void BM_GlowShaftsFrameGl(benchmark::State& state)
{
    EffectScene* s = scene();
    if (!s) return state.SkipWithError("no OpenGL renderer or effect programs");
    FXGlow glow;
    glow.quality.store(12);
    timeFrames(state, *s, [&] {
        glow.objectPassIn(s->frame, *s->queue, s->targets);
        glow.postProcessIn(s->frame, *s->queue, s->targets);
    });
}
BENCHMARK(BM_GlowShaftsFrameGl)->UseManualTime();

// The glow's quads of scale 12 with shafts (two clears, four shaft passes, the source copy,
// two downsamples, three blurs of two passes, two level adds, the final add) drawn bare into
// targets of the same sizes and format.
void BM_BareGlowPassesGl(benchmark::State& state)
{
    EffectScene* s = scene();
    if (!s) return state.SkipWithError("no OpenGL renderer or effect programs");
    FXGlow sizes;  // only its targets
    sizes.prepareTargets(kW, kH, D3DFMT_A16B16G16R16F);
    RenderDevice* rd = renderDevice();
    EffectPrograms& fx = rd->builtinEffects.effects;
    const ShaderProgram* copy = rd->builtinEffects.copy.program();
    const ShaderProgram* shafts = fx.lightShafts.get(3);
    const ShaderProgram* down = fx.glowDownsample.program();
    const ShaderProgram* blur = fx.blurTaps.get(3);
    const ShaderProgram* apply = fx.applyGlow.program();
    if (!sizes.targetsUsable() || !copy->pixelShader || !shafts || !shafts->pixelShader || !down->pixelShader ||
        !blur || !blur->pixelShader || !apply->pixelShader)
        return state.SkipWithError("no glow targets or programs");
    const BarePass b = barePass();
    auto size = [](const RenderTarget* t) { return std::pair<DWORD, DWORD>{t->width, t->height}; };
    auto pass = [&](const RenderTarget* to, const ShaderProgram* p, const RenderTarget* from, bool linear,
                    bool border, int blend) {
        const auto [w, h] = size(to);
        b.target(to, w, h);
        b.program(p);
        b.texture(0, from, linear, border);
        for (UINT r = 0; r < 5; ++r) b.constant(r, 1, 0.9f, 0.8f, 0.7f);
        b.blend(blend);
        b.quad();
    };
    auto blurLevel = [&](RenderTarget* level, RenderTarget* spare) {
        pass(spare, blur, level, true, true, 0);
        pass(level, blur, spare, true, true, 0);
    };
    timeFrames(state, *s, [&] {
        b.d->BeginScene();
        b.d->SetRenderState(D3DRS_ZENABLE, 0);
        b.d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        b.d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        b.target(sizes.halfTarget, kW / 2, kH / 2);
        b.d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        pass(sizes.shaftTargetA, shafts, sizes.halfTarget, false, true, 0);
        pass(sizes.shaftTargetB, shafts, sizes.shaftTargetA, false, true, 0);
        pass(sizes.shaftTargetA, shafts, sizes.shaftTargetB, false, true, 0);
        pass(sizes.glow4, shafts, sizes.shaftTargetA, false, true, 0);
        b.target(sizes.halfTarget, kW / 2, kH / 2);
        b.d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
        pass(sizes.glow4, copy, sizes.halfTarget, true, false, 1);
        pass(sizes.glow16, down, sizes.glow4, true, true, 0);
        pass(sizes.glow64, down, sizes.glow16, true, true, 0);
        blurLevel(sizes.glow64, sizes.glow64Temp);
        pass(sizes.glow16, copy, sizes.glow64, true, false, 1);
        blurLevel(sizes.glow16, sizes.glow16Temp);
        pass(sizes.glow4, copy, sizes.glow16, true, false, 1);
        blurLevel(sizes.glow4, sizes.glow4Temp);
        pass(s->hdr.get(), apply, sizes.glow4, true, false, 1);
        b.blend(0);
        b.d->EndScene();
    });
}
BENCHMARK(BM_BareGlowPassesGl)->UseManualTime();

void BM_MotionBlurFrameGl(benchmark::State& state)
{
    EffectScene* s = scene();
    if (!s) return state.SkipWithError("no OpenGL renderer or effect programs");
    FXMotionBlur blur;
    timeFrames(state, *s, [&] { blur.postProcessIn(s->frame, *s->queue, s->targets); });
}
BENCHMARK(BM_MotionBlurFrameGl)->UseManualTime();

// The camera moves a little every frame, so each frame has motion to smear.
void BM_MotionBlur2FrameGl(benchmark::State& state)
{
    EffectScene* s = scene();
    if (!s) return state.SkipWithError("no OpenGL renderer or effect programs");
    FXMotionBlur2 blur;
    float yaw = 0;
    timeFrames(state, *s, [&] {
        s->look(yaw += 0.01f);
        blur.postProcessIn(s->frame, *s->queue, s->targets);
    });
    s->look(0);
}
BENCHMARK(BM_MotionBlur2FrameGl)->UseManualTime();

// The motion blurs' anchor: the frame copied into a texture of its format and one full-screen
// quad of the blur's program reading it (arg 0: the accumulation blend; 1: the camera blur,
// with the depth), drawn bare.
void BM_BareCopyAndQuadGl(benchmark::State& state)
{
    EffectScene* s = scene();
    if (!s) return state.SkipWithError("no OpenGL renderer or effect programs");
    RenderDevice* rd = renderDevice();
    EffectPrograms& fx = rd->builtinEffects.effects;
    const bool camera = state.range(0) == 1;
    const ShaderProgram* p = camera ? fx.velocityMotionBlur.program() : fx.motionBlur.program();
    RenderTarget copy(kW, kH, D3DFMT_A16B16G16R16F, "Copy", 0);
    if (!p->pixelShader || !copy.hasSurface()) return state.SkipWithError("no blur program or copy target");
    IDirect3DSurface9* level = nullptr;
    static_cast<IDirect3DTexture9*>(copy.texture)->GetSurfaceLevel(0, &level);
    const BarePass b = barePass();
    timeFrames(state, *s, [&] {
        b.d->StretchRect(s->hdr->surface, nullptr, level, nullptr, D3DTEXF_POINT);
        b.d->BeginScene();
        b.d->SetRenderState(D3DRS_ZENABLE, 0);
        b.d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        b.target(s->hdr.get(), kW, kH);
        b.program(p);
        b.texture(0, &copy, true, false);
        if (camera) b.texture(1, s->depth.get(), false, false);
        for (UINT r = 0; r < 15; ++r) b.constant(r, 0.5f, 0.25f, 0.1f, 1);
        b.blend(camera ? 0 : 2);
        b.quad();
        b.blend(0);
        b.d->EndScene();
    });
    if (level) level->Release();
}
BENCHMARK(BM_BareCopyAndQuadGl)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace
