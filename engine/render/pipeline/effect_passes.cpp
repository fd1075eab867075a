/*
 * Carries the steps that screen passes share: collecting the values of the frame, binding a
 * target, putting the device in a known state, and binding a program with its parameters. They fit
 * together in that order, with the caller's quad drawn last. The binding helpers return false
 * before they bind anything, so a caller that drew regardless would draw with the previous
 * program. The device is looked up anew on each call; the two object drawers are the only state
 * kept here between frames.
 */
#include "engine/render/pipeline/effect_passes.h"

#include <algorithm>
#include <atomic>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/program_lookup.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/shaders/shader_program.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// Atomic, so setting a drawer while effectFrame reads it on another thread is no data race.
std::atomic<EffectObjectDrawer> g_glowObjects{nullptr};
std::atomic<EffectObjectDrawer> g_shaftObjects{nullptr};

// The four integers are left, top, right and bottom; a null pointer gives a default rectangle
// instead of being read.
ViewportRect rectOf(const int32_t* r) { return r ? ViewportRect{r[0], r[1], r[2], r[3]} : ViewportRect{}; }

}  // namespace

void setEffectObjectDrawers(EffectObjectDrawer glowObjects, EffectObjectDrawer shaftObjects)
{
    g_glowObjects.store(glowObjects);
    g_shaftObjects.store(shaftObjects);
}

bool effectFrame(const TargetSet& targets, EffectFrame& out)
{
    IFrameRenderer* frame = frameRenderer();
    uint32_t w = targets.width, h = targets.height;
    // Both sizes must be set before either is taken, so width and height come from the same
    // source.
    if (frame && frame->width && frame->height) {
        w = frame->width;
        h = frame->height;
    }
    // At least 1, so that later divisions by the size stay finite.
    out.width = std::max<uint32_t>(w, 1);
    out.height = std::max<uint32_t>(h, 1);
    // The cast gives null both for no renderer and for one of another kind; both cases take the
    // whole-frame branch below.
    auto* pipeline = dynamic_cast<FrameRenderer*>(frame);
    if (pipeline && pipeline->viewport) {
        out.viewport = rectOf(pipeline->viewport);
        out.halfViewport = rectOf(pipeline->halfViewport);
        out.quarterViewport = rectOf(pipeline->quarterViewport);
        out.frame = pipeline;
    } else {
        out.viewport = {0, 0, int32_t(out.width), int32_t(out.height)};
        // A 1920 x 1080 frame gives 960 x 540 and 480 x 270. A frame one pixel wide gives
        // rectangles of width 0, which targetPass refuses.
        out.halfViewport = dividedRect(out.viewport, 2);
        out.quarterViewport = dividedRect(out.viewport, 4);
        out.frame = nullptr;
    }
    // With any other renderer the two HDR fields keep what the caller's structure held.
    if (const auto* render = dynamic_cast<Render_DX9*>(getRender())) {
        out.hdrMode = render->deviceSettings.hdrMode;
        out.hdrColorFormat = uint32_t(render->deviceSettings.hdrFormat);
    }
    out.glowObjects = g_glowObjects.load();
    out.shaftObjects = g_shaftObjects.load();
    out.device = renderDevice();
    // A wrapper without an underlying device counts as no device. The other fields are filled even
    // when the result is false.
    if (out.device && !out.device->device()) out.device = nullptr;
    return out.device != nullptr;
}

// Each edge is truncated by itself, so the width is not simply divided: edges 5 and 15 over 4 give
// 1 and 3, a width of 2.
ViewportRect dividedRect(const ViewportRect& r, int32_t d) { return {r.x0 / d, r.y0 / d, r.x1 / d, r.y1 / d}; }

bool emptyRect(const ViewportRect& r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

Ozra::float4 pictureOnTarget(const ViewportRect& picture, uint32_t width, uint32_t height)
{
    if (emptyRect(picture) || !width || !height) return {1, 1, 0, 0};
    const float w = float(width), h = float(height);
    // A picture from x 240 to 1680 over the full height of a 1920 x 1080 target gives (0.75, 1,
    // 0.125, 0).
    return {float(picture.x1 - picture.x0) / w, float(picture.y1 - picture.y0) / h, float(picture.x0) / w,
            float(picture.y0) / h};
}

Ozra::float4 pictureOnTarget(const IFrameRenderer& frame)
{
    const auto* pipeline = dynamic_cast<const FrameRenderer*>(&frame);
    if (!pipeline || !pipeline->viewport) return {1, 1, 0, 0};
    return pictureOnTarget(rectOf(pipeline->viewport), frame.width, frame.height);
}

Ozra::float4 quadTexCoords(const ViewportRect& source, uint32_t sourceWidth, uint32_t sourceHeight,
                           uint32_t targetWidth, uint32_t targetHeight)
{
    const float sw = float(std::max<uint32_t>(sourceWidth, 1)), sh = float(std::max<uint32_t>(sourceHeight, 1));
    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves; this offset
    // lines them up. It is added to both edges, so it shifts the rectangle without scaling it: a
    // target 480 wide moves u by about 0.00104.
    const float hx = 0.5f / float(std::max<uint32_t>(targetWidth, 1));
    const float hy = 0.5f / float(std::max<uint32_t>(targetHeight, 1));
    return {float(source.x0) / sw + hx, float(source.y0) / sh + hy, float(source.x1) / sw + hx,
            float(source.y1) / sh + hy};
}

void drawViewportQuad(const Ozra::float4& uv) { drawQuad({0, 0, 1, 1}, uv); }

// The device's codes: operation 0 adds; factors 0 zero, 1 one, 4 source alpha, 5 inverse source alpha.
BlendState blendOff() { return {0, 0, 1, 0, 1, 0}; }
BlendState blendAdditive() { return {1, 0, 1, 1, 1, 1}; }
// With a source alpha of 0.25 the result is a quarter of the source plus three quarters of the
// destination, which is how compositeBlur's weight takes effect.
BlendState blendSourceAlpha() { return {1, 0, 4, 5, 4, 5}; }

// Sets every state listed here whatever the last draw left behind. It turns blending off, so a
// pass that blends must set its blend state after this call.
void resetEffectState(RenderDevice& device)
{
    device.setAlphaTest({0, 1.0f, D3DCMP_GREATER});
    device.setBlend(blendOff());
    device.setDepthTest(0, 0, D3DCMP_LESSEQUAL);
    device.setDepthWrite(0, 0);
    device.setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
    device.setCullMode(2);
    device.setColorWriteMask(0xF);
}

bool targetPass(const RenderTarget* target, const ViewportRect& viewport)
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || !target || emptyRect(viewport)) return false;
    if (!bindTargets(nullptr, target)) return false;
    // Comes after the bind because Direct3D 9 resets the viewport to the whole target when a
    // render target is set.
    device->setViewport(viewport, 0, 1);
    return true;
}

// Passes the address of x as four floats in a row, so it relies on the members of float4 lying
// next to each other.
void EffectParams::vector(const char* name, const Ozra::float4& value) const { rows(name, &value.x, 1); }

void EffectParams::rows(const char* name, const float* values, uint32_t registers) const
{
    // The position in the chain is also the index into the program's constants, so the chain must
    // be the one that belongs to this program.
    const int32_t i = chain.indexOf(name);
    if (i >= 0) program.constants[i].setFloat4(values, registers);
}

void EffectParams::texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address,
                           uint32_t border) const
{
    const int32_t i = chain.indexOf(name);
    if (i >= 0 && handle) program.constants[i].setTexture(handle, filter, address, border);
}

ShaderProgram* effectProgramOf(BuiltinEffect& effect)
{
    return usableEffect(effect, "Effect pass", "the pass is skipped");
}

ShaderProgram* effectVariantOf(ShaderVariantCache& cache, uint32_t variant)
{
    return usableVariant(cache, variant, "Effect pass", "the pass is skipped");
}

bool blurPass(uintptr_t source, uint32_t width, uint32_t height, bool horizontal, int32_t taps, float spread)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    const uint32_t variant = taps == 5 ? 0 : taps == 7 ? 1 : taps == 9 ? 2 : 3;
    BlurTapShaders& cache = device->builtinEffects.effects.blurTaps;
    ShaderProgram* program = effectVariantOf(cache, variant);
    if (!program) return false;
    program->bind();
    const float w = float(std::max<uint32_t>(width, 1)), h = float(std::max<uint32_t>(height, 1));
    // The parameter chain belongs to the cache, so the same names and indexes serve whichever
    // variant was picked.
    const EffectParams set{*program, cache.parameters()};
    set.texture("TexIn", source, kSamplerLinear, kAddressBorder, 0);
    set.vector("TexSize", {w, h, 1 / w, 1 / h});
    // The first two values are the step between taps: a spread of 1.5 on a source 480 wide gives
    // 0.003125, one and a half texels.
    set.vector("texel_offset", horizontal ? Ozra::float4{spread / w, 0, 0.5f / w, -0.5f / h}
                                          : Ozra::float4{0, spread / h, -0.5f / w, 0.5f / h});
    return true;
}

bool downsample4x(BuiltinEffect& record, uintptr_t source, uint32_t width, uint32_t height, uintptr_t hdrConfig)
{
    ShaderProgram* program = effectProgramOf(record);
    if (!program) return false;
    program->bind();
    const float w = float(std::max<uint32_t>(width, 1)), h = float(std::max<uint32_t>(height, 1));
    const EffectParams set{*program, record.parameters()};
    // With a border of 0, taps that fall outside the source add black instead of repeating the
    // edge pixels.
    set.texture("TexIn", source, kSamplerLinear, kAddressBorder, 0);
    set.vector("TexSize", {w, h, 1 / w, 1 / h});
    set.texture("TexHDRConfig", hdrConfig, kSamplerPoint, kAddressClamp);
    return true;
}

bool compositeBlur(uintptr_t source, float weight)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    BuiltinEffect& record = device->builtinEffects.effects.compositeBlur;
    ShaderProgram* program = effectProgramOf(record);
    if (!program) return false;
    program->bind();
    const EffectParams set{*program, record.parameters()};
    set.texture("TexIn", source, kSamplerLinear, kAddressClamp);
    set.vector("Color", {weight, weight, weight, weight});
    return true;
}

bool bindTintedCopy(uintptr_t source, const Ozra::float4& color)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    BuiltinEffect& record = device->builtinEffects.copy;
    ShaderProgram* program = effectProgramOf(record);
    if (!program) return false;
    program->bind();
    const EffectParams set{*program, record.parameters()};
    set.texture("TexSrc", source, kSamplerLinear, kAddressClamp);
    set.vector("Color", color);
    return true;
}

}  // namespace Ozra_render
