// The screen passes the post effects share: the separable Gaussian tap pass,
// the 4x downsample and the weighted composite of "Utils/BlurOps.fx", the
// tinted copy, with the frame values (sizes, viewports, HDR mode and the frame
// renderer's object draws) and device state every effect pass starts from. The
// blur effect, the glow, the light shafts and the motion blurs draw with them;
// each binds its program and sets its parameters, and the caller draws the
// quad (drawQuad, screen_quads.h, or drawViewportQuad) into the target it bound.
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/device/render_device.h"

namespace Ozra_render {

class BuiltinEffect;
class IFrameRenderer;
class RenderQueue;
class RenderTarget;
class ShaderParamChain;
class ShaderProgram;
class ShaderVariantCache;
struct TargetSet;

// Sampler codes (kSamplerPoint, kAddressClamp, ...) are pass_bindings.h's.

// Draws a kind of the frame's objects (glow objects, light-shaft objects) into
// the bound target with the bound depth surface.
using EffectObjectDrawer = void (*)(IFrameRenderer& frame);

// The frame renderer's draws of the objects whose materials take part in the
// glow pass and in the light-shaft pass; null draws nothing.
void setEffectObjectDrawers(EffectObjectDrawer glowObjects, EffectObjectDrawer shaftObjects);

// What an effect pass reads of the frame being drawn: the device, the frame
// size (the frame renderer's, else the target set's; at least 1 x 1), the
// viewports in pixels (the pipeline frame renderer's when it has them, else the
// whole frame and its half and quarter), the renderer's HDR mode and colour
// format, and the object drawers registered above with the frame renderer they
// draw for (null unless the pipeline frame renderer draws).
struct EffectFrame {
    RenderDevice* device = nullptr;
    uint32_t width = 1, height = 1;
    ViewportRect viewport{}, halfViewport{}, quarterViewport{};
    int32_t hdrMode = 0;
    uint32_t hdrColorFormat = 0;
    IFrameRenderer* frame = nullptr;
    EffectObjectDrawer glowObjects = nullptr;
    EffectObjectDrawer shaftObjects = nullptr;
};
// Fills out; false (device null) when there is no device to draw with.
bool effectFrame(const TargetSet& targets, EffectFrame& out);

// A rectangle with every coordinate divided by d (integer division).
ViewportRect dividedRect(const ViewportRect& r, int32_t d);
bool emptyRect(const ViewportRect& r);

// Where the picture lies on its target, as the full-screen programs that
// rebuild view rays read it ("Viewport"): (width, height, left, top) of the
// rectangle as fractions of the target's size. The camera's projection fills
// the picture, not the target, when the window's shape letterboxes it. An
// empty rectangle stands for the whole target.
Ozra::float4 pictureOnTarget(const ViewportRect& picture, uint32_t width, uint32_t height);
// The same of the frame being drawn: the pipeline frame renderer's viewport,
// else the whole target.
Ozra::float4 pictureOnTarget(const IFrameRenderer& frame);

// The texture rectangle of a quad: the source rectangle divided by the source
// size, plus half a texel of the target.
Ozra::float4 quadTexCoords(const ViewportRect& source, uint32_t sourceWidth, uint32_t sourceHeight,
                           uint32_t targetWidth, uint32_t targetHeight);
// A quad over the whole viewport with the given texture rectangle.
void drawViewportQuad(const Ozra::float4& uv);

// The blend states of the effects.
BlendState blendOff();
BlendState blendAdditive();     // add, one, one for colour and alpha
BlendState blendSourceAlpha();  // add, source alpha, inverse source alpha for colour and alpha

// The state an effect pass starts from: alpha test off, blending off, depth
// test off (less-or-equal) and no depth writes, stencil off, cull none, every
// colour channel written.
void resetEffectState(RenderDevice& device);

// Binds the target (no depth surface) and sets the viewport; false, binding
// nothing, when the target has no surface or the rectangle is empty.
bool targetPass(const RenderTarget* target, const ViewportRect& viewport);

// A program's parameters by name: nothing for a name the chain lacks; a
// texture of handle 0 (none, or a target without a surface) leaves its sampler alone.
struct EffectParams {
    const ShaderProgram& program;
    const ShaderParamChain& chain;

    void vector(const char* name, const Ozra::float4& value) const;
    void rows(const char* name, const float* values, uint32_t registers) const;
    void texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address, uint32_t border = 0) const;
};

// The program of a record, or null (said once per record) when the database
// has none: the pass that needs it is skipped.
ShaderProgram* effectProgramOf(BuiltinEffect& effect);
// Variant i of a cache, or null (said once per cache and variant).
ShaderProgram* effectVariantOf(ShaderVariantCache& cache, uint32_t variant);

// The separable Gaussian pass: binds blur-tap variant 0 for 5 taps, 1 for 7,
// 2 for 9 and 3 (11 taps) for any other count, with "TexIn" = source (linear,
// border colour 0), "TexSize" = (width, height, 1 / width, 1 / height) and
// "texel_offset" = (spread / width, 0, 0.5 / width, -0.5 / height) for a
// horizontal pass, (0, spread / height, -0.5 / width, 0.5 / height) for a
// vertical one: the taps lie `spread` source texels apart. The weights sum to
// 1, so the pass keeps the total of the picture. False, binding nothing, when
// the program is missing.
bool blurPass(uintptr_t source, uint32_t width, uint32_t height, bool horizontal, int32_t taps, float spread);

// The 4x downsample: binds the given record (the blur effect's or the glow's
// own "VSDown4xG"/"PSDown4xG") with "TexIn" = source (linear, border colour
// 0), "TexSize" = (width, height, 1 / width, 1 / height) of the source and,
// when the frame has one, "TexHDRConfig" (point, clamp). Each target pixel is
// the mean of the 4 x 4 source pixels under it: the taps lie one source texel
// from the block's centre also where a size is not a multiple of 4.
bool downsample4x(BuiltinEffect& record, uintptr_t source, uint32_t width, uint32_t height,
                  uintptr_t hdrConfig);

// The weighted composite: binds the composite-blur program with "TexIn" =
// source (linear, clamp) and "Color" = (weight, weight, weight, weight); it
// writes the source's colour with alpha = weight, for source-alpha blending
// over the destination.
bool compositeBlur(uintptr_t source, float weight);

// The device's copy program with "TexSrc" = source (linear, clamp) and "Color".
bool bindTintedCopy(uintptr_t source, const Ozra::float4& color);

}  // namespace Ozra_render
