// The final-image effects on the OpenGL back end at 1280 x 720, each frame's passes drawn by the
// effect (its targets, programs and parameters by name) against the same passes issued as bare
// device calls prepared beforehand: the same programs (so the same texture reads), quads,
// targets and formats. Both end each frame by reading one pixel of the result back, and are
// timed as the whole process's processor time (llvmpipe draws on the process's threads).
// Rows: the exposure measurement (log luminance, five halvings, the next configuration), colour
// correction with a cube and FXAA, and depth of field.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "engine/render/pipeline/color_correction.h"
#include "engine/render/pipeline/depth_of_field.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "tools/writers/color_cube_writer.h"

namespace {

using namespace Ozra_render;
using namespace plat::d3d;

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr int kBatch = 4;

// One pass as bare device calls.
struct RawPass {
    struct Texture {
        DWORD sampler;
        IDirect3DBaseTexture9* texture;
        DWORD filter, address;
    };
    // The pointers are borrowed: the benchmark that fills the passes must keep the targets alive
    // until rawFrames returns.
    IDirect3DSurface9* target = nullptr;
    const D3DVIEWPORT9* viewport = nullptr;  // null: the whole target
    const ShaderProgram* program = nullptr;
    std::vector<Texture> textures;
    std::vector<std::pair<UINT, Ozra::float4>> constants;
    std::vector<float> quad;
};

// The inputs and targets of the three rows, made once on the renderer's device.
struct Scene {
    // Set at the very end of the setup, so each early return leaves it false and readyScene skips
    // the row.
    bool ok = false;
    std::unique_ptr<RenderTarget> hdr, output, copy, probe;
    IDirect3DSurface9* probeCopy = nullptr;
    IDirect3DTexture9* depth = nullptr;
    IDirect3DVolumeTexture9* cube = nullptr;
    VertexDeclaration* declaration = nullptr;
    TargetSet targets;
    PostFrame frame;
};

Scene& scene()
{
    // The setup runs at the first call and a failure is kept: later calls return the same scene
    // with ok still false, without trying again.
    static Scene s = [] {
        Scene s;
        RenderDevice* rd = renderDevice();
        auto* render = dynamic_cast<Render_DX9*>(getRender());
        if (!rd || !render) return s;
        // The effects' programs from the source tree's effect files (the bench runs in the tree).
        EffectPrograms& p = rd->builtinEffects.effects;
        if (!ozra_bench::useSourcePrograms("ozra_bench_final_image", {&p.colorCorrection},
                                           {&p.logLuminance, &p.downsampleLuminance, &p.expLuminance, &p.fxaa,
                                            &p.circleOfConfusion, &p.depthBlur, &p.cocBlur, &p.dofBlur, &p.dofCombine}))
            return s;

        IDirect3DDevice9* d = rd->device();
        s.hdr = std::make_unique<RenderTarget>(kWidth, kHeight, render->deviceSettings.hdrFormat, "hdr", 0);
        s.output = std::make_unique<RenderTarget>(kWidth, kHeight, D3DFMT_A8R8G8B8, "output", 0);
        s.copy = std::make_unique<RenderTarget>(kWidth, kHeight, render->deviceSettings.hdrFormat, "copy", 0);
        s.probe = std::make_unique<RenderTarget>(1, 1, D3DFMT_A8R8G8B8, "probe", 0);
        // GetRenderTargetData needs a system-memory surface of the same size and format as its
        // source, here the 1 x 1 probe.
        d->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s.probeCopy, nullptr);
        d->CreateTexture(kWidth, kHeight, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &s.depth, nullptr);
        d->CreateVolumeTexture(16, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s.cube, nullptr);
        if (!s.hdr->surface || !s.output->surface || !s.copy->surface || !s.probe->surface || !s.probeCopy ||
            !s.depth || !s.cube)
            return s;
        // A depth ramp from 5 to 100 across the picture (the float depth holds depth / far).
        D3DLOCKED_RECT locked{};
        s.depth->LockRect(0, &locked, nullptr, 0);
        // Pitch counts bytes and can exceed kWidth * 4, so the row is found on the byte pointer
        // before the cast to float. At x = 640 the value is (5 + 47.5) / 200 = 0.2625. The 200 has
        // to agree with farZ below.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                reinterpret_cast<float*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    (5.0f + 95.0f * float(x) / kWidth) / 200.0f;
        s.depth->UnlockRect(0);
        const std::vector<uint32_t> texels = Ozra::colorCubeTexels(16, Ozra::warmColor);
        D3DLOCKED_BOX box{};
        s.cube->LockBox(0, &box, nullptr, 0);
        // Copies one row of 16 texels of 4 bytes, 64 bytes, at a time, since the box's rows and
        // slices may be padded. Row y = 3 of slice z = 2 starts at texel 2 * 256 + 3 * 16 = 560.
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch,
                            &texels[size_t(z * 256 + y * 16)], 64);
        s.cube->UnlockBox(0);
        static const VertexStreamPair kQuadFormat[] = {
            {0, D3DDECLTYPE_FLOAT3}, {8, D3DDECLTYPE_FLOAT2}, {kStreamFormatEnd, 0}};
        s.declaration = rd->findVertexDeclaration(kQuadFormat);
        if (bindTargets(nullptr, s.hdr.get())) rd->clear(1, 0, 0, 0xFF806040u, 1, 0);

        s.targets.width = kWidth;
        s.targets.height = kHeight;
        s.targets.output = s.output.get();
        s.targets.screenCopy = s.copy.get();
        s.targets.depthTexture = reinterpret_cast<uintptr_t>(s.depth);
        s.frame.width = kWidth;
        s.frame.height = kHeight;
        s.frame.viewport = {0, 0, int32_t(kWidth), int32_t(kHeight)};
        s.frame.timeStep = 1.0f / 30;
        s.frame.hdrMode = render->deviceSettings.hdrMode;
        s.frame.ldrFormat = D3DFMT_A8R8G8B8;
        s.frame.hdrFormat = render->deviceSettings.hdrFormat;
        // nearZ and farZ are repeated by hand in zInfo of the bare depth-of-field row; change them
        // together, along with the 200 of the depth ramp.
        s.frame.nearZ = 0.5f;
        s.frame.farZ = 200;
        s.ok = s.declaration != nullptr;
        return s;
    }();
    return s;
}

// The scene, or null with the benchmark skipped when there is no renderer or no programs.
Scene* readyScene(benchmark::State& state)
{
    // The order matters: scene() is reached only when the render system is up. Called earlier, its
    // one-time setup would fail and stay failed.
    if (!ozra_bench::renderSystemUp() || !scene().ok) {
        state.SkipWithError("no OpenGL renderer or final-image programs");
        return nullptr;
    }
    return &scene();
}

// One pixel of the result read back: the frame's drawing is done when it returns.
void finish(Scene& s, RenderTarget* result)
{
    IDirect3DDevice9* d = renderDevice()->device();
    // Scales the whole result to one pixel and converts it to the probe's format, because
    // GetRenderTargetData can do neither. Copying the full 1280 x 720 picture instead would add
    // its transfer to each measured frame.
    d->StretchRect(result->surface, nullptr, s.probe->surface, nullptr, D3DTEXF_POINT);
    d->GetRenderTargetData(s.probe->surface, s.probeCopy);
}

// The effect's frames: render called as postProcess calls it, with the set as the frame leaves it.
template <class Effect, class Prepare>
void effectFrames(benchmark::State& state, Prepare prepare)
{
    Scene* ready = readyScene(state);
    if (!ready) return;
    Scene& s = *ready;
    Effect effect;
    RenderTarget* result = prepare(effect, s);
    auto frame = [&] {
        // Set again each frame, so that a frame starts from the same HDR target whatever render
        // did to the set.
        s.targets.hdrTarget = s.hdr.get();
        effect.render(s.frame, s.targets);
        finish(s, result ? result : s.output.get());
    };
    frame();  // targets made, programs compiled
    frame();
    ozra_bench::timeBatches(state, kBatch, frame);
    renderDevice()->invalidateState();
}

// The same passes as bare device calls.
void rawFrames(benchmark::State& state, const std::vector<RawPass>& passes, RenderTarget* result,
               IDirect3DSurface9* copyFrom = nullptr, IDirect3DSurface9* copyTo = nullptr)
{
    Scene& s = scene();
    IDirect3DDevice9* d = renderDevice()->device();
    auto frame = [&] {
        // The copy is refreshed before the passes, because the combine pass of depth of field
        // draws into the picture it needs to read. The other rows pass no surfaces and skip this.
        if (copyFrom) d->StretchRect(copyFrom, nullptr, copyTo, nullptr, D3DTEXF_POINT);
        d->BeginScene();
        for (const RawPass& p : passes) {
            // The target comes first: in Direct3D 9 binding it resets the viewport to the whole
            // target, which would undo an earlier SetViewport. A pass with a null viewport relies
            // on that reset.
            d->SetRenderTarget(0, p.target);
            if (p.viewport) d->SetViewport(p.viewport);
            d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(p.program->vertexShader->shader));
            d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(p.program->pixelShader->shader));
            for (const RawPass::Texture& t : p.textures) {
                d->SetTexture(t.sampler, t.texture);
                d->SetSamplerState(t.sampler, D3DSAMP_MINFILTER, t.filter);
                d->SetSamplerState(t.sampler, D3DSAMP_MAGFILTER, t.filter);
                d->SetSamplerState(t.sampler, D3DSAMP_ADDRESSU, t.address);
                d->SetSamplerState(t.sampler, D3DSAMP_ADDRESSV, t.address);
            }
            for (const auto& [reg, value] : p.constants) d->SetPixelShaderConstantF(reg, &value.x, 1);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, p.quad.data(), QuadList::kStride);
        }
        d->EndScene();
        finish(s, result);
    };
    // These states hold for all the passes, so they are set once outside the frame. No pass blends
    // or tests depth, which leaves the pixel programs' results as the final pixels.
    d->SetVertexDeclaration(s.declaration->declaration);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetDepthStencilSurface(nullptr);
    frame();
    ozra_bench::timeBatches(state, kBatch, frame);
    // The states were set straight on the device, past RenderDevice, so its state is invalidated
    // before another benchmark draws through it.
    renderDevice()->invalidateState();
}

// Builds a pass of a program: textures and constants by parameter name, the quad's corners.
struct PassBuilder {
    const ShaderProgram* program;
    // program and chain must come from the same effect, as an index found in chain is used
    // directly in program->constants.
    const ShaderParamChain& chain;
    RawPass pass;

    PassBuilder(ShaderProgram* p, const ShaderParamChain& c, RenderTarget* target) : program(p), chain(c)
    {
        pass.program = p;
        pass.target = target->surface;
    }
    PassBuilder& texture(const char* name, IDirect3DBaseTexture9* t, bool linear, DWORD address = D3DTADDRESS_CLAMP)
    {
        // Two cases add nothing: the name is not in the chain, or the program has no pixel slot
        // for it. A pass can thus name an input its program does not use, and a misspelt name goes
        // by without an error. constant() follows the same rule.
        const int32_t i = chain.indexOf(name);
        if (i >= 0 && program->constants[i].pixelSlot >= 0)
            pass.textures.push_back({DWORD(program->constants[i].pixelSlot), t,
                                     DWORD(linear ? D3DTEXF_LINEAR : D3DTEXF_POINT), address});
        return *this;
    }
    PassBuilder& constant(const char* name, const Ozra::float4& v)
    {
        const int32_t i = chain.indexOf(name);
        if (i >= 0 && program->constants[i].pixelSlot >= 0) pass.constants.push_back({UINT(program->constants[i].pixelSlot), v});
        return *this;
    }
    PassBuilder& whole(Ozra::float2 uv0, Ozra::float2 uv1)
    {
        QuadList q;
        q.addRect({0, 0, 1, 1}, 0.5f, 1, 1, uv0, uv1);
        pass.quad = q.vertices();
        return *this;
    }
    PassBuilder& unit(const Ozra::float4& rect, const Ozra::float4& uv)
    {
        QuadList q;
        q.addUnitRect(rect, 0.5f, {uv.x, uv.y}, {uv.z, uv.w});
        pass.quad = q.vertices();
        return *this;
    }
};

IDirect3DBaseTexture9* tex(const RenderTarget* t) { return t->texture; }

// ------------------------------------------------------------ exposure

// The effect with HDR on and a debug index, so only the exposure passes draw.
void BM_ExposureGl(benchmark::State& state)
{
    effectFrames<FXColorCorrection>(state, [](FXColorCorrection& e, Scene& s) {
        e.hdrEnabled.store(1);
        e.beginFrame(s.targets, s.frame.hdrMode);
        s.frame.debugIndex = 1;
        return s.hdr.get();
    });
    // The frame is shared by the rows, and a debug index left at 1 would carry over into the later
    // ones.
    scene().frame.debugIndex = 0;
}
BENCHMARK(BM_ExposureGl)->UseManualTime();

void BM_ExposureBareGl(benchmark::State& state)
{
    Scene* ready = readyScene(state);
    if (!ready) return;
    Scene& s = *ready;
    EffectPrograms& p = renderDevice()->builtinEffects.effects;
    // The two luminance targets take turns as source and destination, since a target cannot be
    // read while it is drawn to.
    RenderTarget lumA(64, 64, D3DFMT_R32F, "a", 0), lumB(64, 64, D3DFMT_R32F, "b", 0);
    RenderTarget cfgA(1, 1, D3DFMT_G32R32F, "c", 0), cfgB(1, 1, D3DFMT_G32R32F, "d", 0);
    // Half a texel of the 64 x 64 target, 0.0078125. Direct3D 9 puts pixel centres at whole
    // coordinates but texel centres at halves, and this shift makes up the difference.
    const float h = 0.5f / 64;
    std::vector<RawPass> passes;
    passes.push_back(PassBuilder(p.logLuminance.program(), p.logLuminance.parameters(), &lumA)
                         .texture("TexSrc", tex(s.hdr.get()), true)
                         .texture("TexHDRConfig", tex(&cfgA), false)
                         .whole({h, h}, {1 + h, 1 + h})
                         .pass);
    RenderTarget* a = &lumA;
    RenderTarget* b = &lumB;
    // u is the side of the area drawn, in pixels: 32, 16, 8, 4, 2. The swap comes first, so b is
    // the target just written and a the next one; after five swaps a is lumB and holds the last
    // result.
    for (uint32_t u = 32; u >= 2; u /= 2) {
        std::swap(a, b);
        // c is the side of the drawn area as a share of the target, and sc the far edge of the
        // area read, which is twice as wide and shifted by one texel. For u = 32 they are 0.5 and
        // 1.015625; for u = 2 they are 0.03125 and 0.078125, which reads 4 texels across into 2
        // pixels.
        const float c = float(u) / 64, sc = 2 * c + 1.0f / 64;
        passes.push_back(PassBuilder(p.downsampleLuminance.program(), p.downsampleLuminance.parameters(), a)
                             .texture("TexSrc", tex(b), true)
                             .constant("TexSize", {64, 1.0f / 64, 0, 0})
                             .unit({0, 1 - c, c, 1}, {1.0f / 64, 1.0f / 64, sc, sc})
                             .pass);
    }
    // Reads the 2 x 2 area the last halving left: from 1/64 to 3/64 is two texels each way. cfgA
    // and cfgB are not swapped between frames, so each frame repeats the same reads and writes.
    passes.push_back(PassBuilder(p.expLuminance.program(), p.expLuminance.parameters(), &cfgB)
                         .texture("TexSrc", tex(a), true)
                         .texture("TexHDRConfig", tex(&cfgA), false)
                         .constant("temporal_weights", {0.95f, 0.05f, 0.001f, 10})
                         .whole({1.0f / 64, 1.0f / 64}, {3.0f / 64, 3.0f / 64})
                         .pass);
    rawFrames(state, passes, s.hdr.get());
}
BENCHMARK(BM_ExposureBareGl)->UseManualTime();

// ------------------------------------------------------------ colour correction and FXAA

void BM_ColorCorrectionFxaaGl(benchmark::State& state)
{
    effectFrames<FXColorCorrection>(state, [](FXColorCorrection& e, Scene& s) {
        e.colorCube.store(reinterpret_cast<uintptr_t>(s.cube));
        e.fxaaEnabled.store(1);
        e.beginFrame(s.targets, 0);
        return s.output.get();
    });
}
BENCHMARK(BM_ColorCorrectionFxaaGl)->UseManualTime();

void BM_ColorCorrectionFxaaBareGl(benchmark::State& state)
{
    Scene* ready = readyScene(state);
    if (!ready) return;
    Scene& s = *ready;
    EffectPrograms& p = renderDevice()->builtinEffects.effects;
    // Colour correction draws here, not into output, as FXAA has to read its result while writing
    // output.
    RenderTarget temp(kWidth, kHeight, D3DFMT_A8R8G8B8, "t", 0);
    const Ozra::float2 uv0{0.5f / kWidth, 0.5f / kHeight}, uv1{1 + 0.5f / kWidth, 1 + 0.5f / kHeight};
    std::vector<RawPass> passes;
    passes.push_back(PassBuilder(p.colorCorrection.get(5), p.colorCorrection.parameters(), &temp)
                         .texture("TexSrc", tex(s.hdr.get()), false)
                         .texture("ColorCube", s.cube, true)
                         .constant("TargetLuminance", {0.16f, 1, 0, 0})
                         .whole(uv0, uv1)
                         .pass);
    PassBuilder fxaa(p.fxaa.program(), p.fxaa.parameters(), s.output.get());
    // One texture goes in under three names; each gets its own sampler setting where the program
    // has a slot for it.
    for (const char* name : {"TexSrc", "TexSrc2", "TexSrc3"}) fxaa.texture(name, tex(&temp), true);
    FxaaConstant constants[kFxaaConstants];
    fxaaConstants(kWidth, kHeight, constants);
    for (const FxaaConstant& c : constants) fxaa.constant(c.name, c.value);
    passes.push_back(fxaa.whole(uv0, uv1).pass);
    rawFrames(state, passes, s.output.get());
}
BENCHMARK(BM_ColorCorrectionFxaaBareGl)->UseManualTime();

// ------------------------------------------------------------ depth of field

void BM_DepthOfFieldGl(benchmark::State& state)
{
    effectFrames<FXDepthOfField>(state, [](FXDepthOfField&, Scene& s) { return s.hdr.get(); });
}
BENCHMARK(BM_DepthOfFieldGl)->UseManualTime();

void BM_DepthOfFieldBareGl(benchmark::State& state)
{
    Scene* ready = readyScene(state);
    if (!ready) return;
    Scene& s = *ready;
    EffectPrograms& p = renderDevice()->builtinEffects.effects;
    const D3DFORMAT hdr = s.frame.hdrFormat;
    const uint32_t w2 = kWidth / 2, h2 = kHeight / 2, w4 = kWidth / 4, h4 = kHeight / 4;
    RenderTarget coc(w4, h4, D3DFMT_R16F, "c", 0), cocBlur(w4, h4, D3DFMT_R16F, "cb", 0);
    RenderTarget full(kWidth, kHeight, hdr, "f", 0), half(w2, h2, hdr, "h", 0), quarter(w4, h4, hdr, "q", 0);
    RenderTarget z(w4, h4, D3DFMT_R16F, "z", 0);
    // The passes keep pointers to these viewports, so they must last until rawFrames returns;
    // static storage ensures that.
    static const D3DVIEWPORT9 vFull{0, 0, kWidth, kHeight, 0, 1}, vHalf{0, 0, w2, h2, 0, 1},
        vQuarter{0, 0, w4, h4, 0, 1};
    // zInfo is near, far, near * far and near - far: 0.5, 200, 0.5 * 200 = 100 and 0.5 - 200 =
    // -199.5.
    const Ozra::float4 zInfo{0.5f, 200, 100, -199.5f}, config{25, 2, 1, 0};
    auto size = [](uint32_t shift) { return dofLevelSize(kWidth, kHeight, shift); };
    // s0 and t0 are the size levels given to the program as source and target. They are chosen per
    // pass, not worked out from the target: the pass into full is given levels 0 and 1.
    auto level = [&](BuiltinEffect& e, RenderTarget* target, const D3DVIEWPORT9* viewport, uint32_t s0, uint32_t t0) {
        PassBuilder b(e.program(), e.parameters(), target);
        b.pass.viewport = viewport;
        const float hx = 0.5f / float(target->width), hy = 0.5f / float(target->height);
        b.constant("SourceSize", size(s0)).constant("TargetSize", size(t0)).constant("ZInfo", zInfo);
        b.constant("DOFConfig", config).whole({hx, hy}, {1 + hx, 1 + hy});
        // Returned by value, so the chained calls work on a temporary, and push_back copies its
        // pass before the temporary goes away.
        return b;
    };
    auto* depth = reinterpret_cast<IDirect3DBaseTexture9*>(s.depth);
    std::vector<RawPass> passes;
    // The order follows what each pass reads: coc comes first, as its own blur, the three colour
    // blurs and combine all sample it.
    passes.push_back(level(p.circleOfConfusion, &coc, &vQuarter, 0, 2).texture("TexDepth", depth, false).pass);
    passes.push_back(level(p.cocBlur, &cocBlur, &vQuarter, 2, 2).texture("TexCoC", tex(&coc), true).pass);
    passes.push_back(level(p.depthBlur, &z, &vQuarter, 2, 2).texture("TexDepth", depth, true).pass);
    // The colour blurs form a chain: the copy goes into full, full into half, half into quarter.
    passes.push_back(level(p.dofBlur, &full, &vFull, 0, 1)
                         .texture("TexCoC", tex(&coc), true)
                         .texture("TexSrc", tex(s.copy.get()), true)
                         .pass);
    passes.push_back(
        level(p.dofBlur, &half, &vHalf, 0, 1).texture("TexCoC", tex(&coc), true).texture("TexSrc", tex(&full), true).pass);
    passes.push_back(level(p.dofBlur, &quarter, &vQuarter, 1, 2)
                         .texture("TexCoC", tex(&coc), true)
                         .texture("TexSrc", tex(&half), true)
                         .pass);
    PassBuilder combine = level(p.dofCombine, s.hdr.get(), &vFull, 0, 0);
    const std::pair<const char*, IDirect3DBaseTexture9*> inputs[] = {
        {"TexSrc0", tex(s.copy.get())}, {"TexSrc1", tex(&full)},   {"TexSrc2", tex(&half)},
        {"TexSrc4", tex(&quarter)},     {"TexCoC", tex(&coc)},     {"TexCoC_Blur", tex(&cocBlur)},
        {"TexDepth", depth},            {"TexDepth_Blur", tex(&z)}};
    for (const auto& [name, t] : inputs) combine.texture(name, t, true);
    // Wraps where the other inputs clamp, so coordinates beyond 0 to 1 repeat the texture instead
    // of stretching its edge.
    combine.texture("TexRandom", handleObject<IDirect3DBaseTexture9>(s.frame.randomTexture), true, D3DTADDRESS_WRAP);
    combine.constant("ScreenSize", size(0));
    passes.push_back(combine.pass);
    // The last two surfaces make rawFrames copy the HDR picture before the passes. Combine writes
    // back to that same picture, so each frame works on the result of the one before.
    rawFrames(state, passes, s.hdr.get(), s.hdr->surface, s.copy->surface);
}
BENCHMARK(BM_DepthOfFieldBareGl)->UseManualTime();

}  // namespace
