#include "engine/render/pipeline/effect_passes.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "engine/render/frame_renderer.h"
#include "engine/render/render_dx9.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

std::atomic<EffectObjectDrawer> g_glowObjects{nullptr};
std::atomic<EffectObjectDrawer> g_shaftObjects{nullptr};

bool usable(const ShaderProgram* p) { return p && p->vertexShader && p->pixelShader && p->constants; }

void reportMissing(const void* owner, uint32_t variant, const char* file, const char* vs, const char* ps)
{
    static std::mutex lock;
    static std::set<std::pair<const void*, uint32_t>> reported;  // guarded by lock
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!reported.insert({owner, variant}).second) return;
    }
    Ozra::debugPrintf("Effect pass: no program for \"%s\" (%s, %s) variant %u; its draws are skipped", file, vs, ps,
                      variant);
}

ViewportRect rectOf(const int32_t* r) { return r ? ViewportRect{r[0], r[1], r[2], r[3]} : ViewportRect{}; }

}  // namespace

void setEffectObjectDrawers(EffectObjectDrawer glowObjects, EffectObjectDrawer shaftObjects)
{
    g_glowObjects.store(glowObjects);
    g_shaftObjects.store(shaftObjects);
}

ViewportRect dividedRect(const ViewportRect& r, int32_t d) { return {r.x0 / d, r.y0 / d, r.x1 / d, r.y1 / d}; }

bool emptyRect(const ViewportRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

EffectFrame currentEffectFrame(const TargetSet& targets)
{
    EffectFrame f;
    FrameRenderer* frame = pipelineFrameRenderer();
    if (frame && frame->width && frame->height && frame->viewport) {
        f.width = frame->width;
        f.height = frame->height;
        f.viewport = rectOf(frame->viewport);
        f.halfViewport = rectOf(frame->halfViewport);
        f.quarterViewport = rectOf(frame->quarterViewport);
        f.frame = frame;
    } else {
        f.width = targets.width;
        f.height = targets.height;
        f.viewport = {0, 0, int32_t(f.width), int32_t(f.height)};
        f.halfViewport = dividedRect(f.viewport, 2);
        f.quarterViewport = dividedRect(f.viewport, 4);
    }
    if (const auto* render = dynamic_cast<Render_DX9*>(getRender())) {
        f.hdrMode = render->deviceSettings.hdrMode;
        f.hdrColorFormat = uint32_t(render->deviceSettings.hdrFormat);
    }
    f.glowObjects = g_glowObjects.load();
    f.shaftObjects = g_shaftObjects.load();
    return f;
}

void ParamSetter::vector(const char* name, const Ozra::float4& v) const { rows(name, &v.x, 1); }

void ParamSetter::rows(const char* name, const float* values, uint32_t registers) const
{
    const int32_t i = chain.indexOf(name);
    if (i >= 0) program.constants[i].setFloat4(values, registers);
}

void ParamSetter::texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address, uint32_t border) const
{
    const int32_t i = chain.indexOf(name);
    if (i >= 0 && handle) program.constants[i].setTexture(handle, filter, address, border);
}

// The device's codes: operation 0 adds; factors 0 zero, 1 one, 4 source alpha, 5 inverse source alpha.
BlendState blendOff() { return {0, 0, 1, 0, 1, 0}; }
BlendState blendAdditive() { return {1, 0, 1, 1, 1, 1}; }
BlendState blendSourceAlpha() { return {1, 0, 4, 5, 4, 5}; }

bool targetPass(const RenderTarget* target, const ViewportRect& viewport)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !target || emptyRect(viewport)) return false;
    if (!bindTargets(nullptr, target)) return false;
    device->setViewport(viewport, 0, 1);
    return true;
}

ShaderProgram* bindEffectProgram(BuiltinEffect& effect)
{
    ShaderProgram* p = effect.program();
    if (!usable(p)) {
        reportMissing(&effect, 0, effect.file(), effect.vertexEntry(), effect.pixelEntry());
        return nullptr;
    }
    p->bind();
    return p;
}

bool bindBlurTaps(uintptr_t source, uint32_t width, uint32_t height, bool horizontal, int32_t taps, float spread)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    const uint32_t variant = taps == 5 ? 0 : taps == 7 ? 1 : taps == 9 ? 2 : 3;
    BlurTapShaders& cache = device->builtinEffects.effects.blurTaps;
    ShaderProgram* p = cache.get(variant);
    if (!usable(p)) {
        const ShaderRequest r = cache.variantRequest(variant);
        reportMissing(&cache, variant, r.file, r.vertexEntry, r.pixelEntry);
        return false;
    }
    p->bind();
    const float w = float(std::max<uint32_t>(width, 1)), h = float(std::max<uint32_t>(height, 1));
    const ParamSetter set{*p, cache.parameters()};
    set.texture("TexIn", source, kSampleLinear, kAddressBorder, 0);
    set.vector("TexSize", {w, h, 1 / w, 1 / h});
    set.vector("texel_offset", horizontal ? Ozra::float4{spread / w, 0, 0.5f / w, -0.5f / h}
                                          : Ozra::float4{0, spread / h, -0.5f / w, 0.5f / h});
    return true;
}

bool bindDownsample4x(BuiltinEffect& record, uintptr_t source, uint32_t width, uint32_t height, uintptr_t hdrConfig)
{
    ShaderProgram* p = bindEffectProgram(record);
    if (!p) return false;
    const float w = float(std::max<uint32_t>(width, 1)), h = float(std::max<uint32_t>(height, 1));
    const ParamSetter set{*p, record.parameters()};
    set.texture("TexIn", source, kSampleLinear, kAddressBorder, 0);
    set.vector("TexSize", {w, h, 1 / w, 1 / h});
    if (hdrConfig) set.texture("TexHDRConfig", hdrConfig, kSamplePoint, kAddressClamp);
    return true;
}

bool bindTintedCopy(uintptr_t source, const Ozra::float4& color)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    BuiltinEffect& effect = device->builtinEffects.copy;
    ShaderProgram* p = bindEffectProgram(effect);
    if (!p) return false;
    const ParamSetter set{*p, effect.parameters()};
    set.texture("TexSrc", source, kSampleLinear, kAddressClamp);
    set.vector("Color", color);
    return true;
}

Ozra::float4 texelRect(const ViewportRect& r, uint32_t width, uint32_t height, uint32_t halfW, uint32_t halfH)
{
    const float w = float(std::max<uint32_t>(width, 1)), h = float(std::max<uint32_t>(height, 1));
    const float du = 0.5f / float(std::max<uint32_t>(halfW, 1)), dv = 0.5f / float(std::max<uint32_t>(halfH, 1));
    return {float(r.x0) / w + du, float(r.y0) / h + dv, float(r.x1) / w + du, float(r.y1) / h + dv};
}

void drawViewportQuad(const Ozra::float4& uv) { drawQuad({0, 0, 1, 1}, uv); }

}  // namespace Ozra_render
