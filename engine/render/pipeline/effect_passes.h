// What the glow, light-shaft and motion-blur effects draw with: the frame they
// run in (sizes, viewports, HDR mode and the frame renderer's object draws),
// and the small bindings of their programs (the separable tap pass, the 4x
// downsample and the tinted copy).
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/render_device.h"

namespace Ozra_render {

class IFrameRenderer;
class RenderTarget;
class RenderQueue;
class ShaderProgram;
class ShaderParamChain;
struct TargetSet;

// Draws a kind of the frame's objects (glow objects, light-shaft objects) into
// the bound target with the bound depth surface.
using EffectObjectDrawer = void (*)(IFrameRenderer& frame);

// The frame renderer's draws of the objects whose materials take part in the
// glow pass and in the light-shaft pass; null draws nothing.
void setEffectObjectDrawers(EffectObjectDrawer glowObjects, EffectObjectDrawer shaftObjects);

// The frame an effect hook runs in.
struct EffectFrame {
    uint32_t width = 0, height = 0;  // the frame renderer's size
    ViewportRect viewport{}, halfViewport{}, quarterViewport{};
    int32_t hdrMode = 0;              // the renderer's HDR mode
    uint32_t hdrColorFormat = 0;      // the renderer's HDR colour format
    IFrameRenderer* frame = nullptr;  // handed to the drawers
    EffectObjectDrawer glowObjects = nullptr;
    EffectObjectDrawer shaftObjects = nullptr;
};

// The frame being drawn: the pipeline's frame renderer when one draws, else the
// target set's size with whole-target viewports; the drawers registered above.
EffectFrame currentEffectFrame(const TargetSet& targets);
// A rectangle with every coordinate divided by d (integer division).
ViewportRect dividedRect(const ViewportRect& r, int32_t d);
bool emptyRect(const ViewportRect& r);

// Sets a program's parameters by name; a parameter the program lacks, or a
// texture handle of 0, is left alone.
struct ParamSetter {
    const ShaderProgram& program;
    const ShaderParamChain& chain;

    void vector(const char* name, const Ozra::float4& v) const;
    void rows(const char* name, const float* values, uint32_t registers) const;
    void texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address, uint32_t border = 0) const;
};

// Sampler codes of the constant setter.
constexpr uint32_t kSamplePoint = 1, kSampleLinear = 2;
constexpr uint32_t kAddressClamp = 3, kAddressBorder = 4;

// The blend states of the effects.
BlendState blendOff();
BlendState blendAdditive();     // add, one, one for colour and alpha
BlendState blendSourceAlpha();  // add, source alpha, inverse source alpha for colour and alpha

// Binds the target (no depth surface) and sets the viewport; false, binding
// nothing, when the target has no surface or the rectangle is empty.
bool targetPass(const RenderTarget* target, const ViewportRect& viewport);

// The program of a one-program effect with usable shaders, bound; null when
// the database has none (reported once).
ShaderProgram* bindEffectProgram(BuiltinEffect& effect);

// The separable tap pass: variant 0 for 5 taps, 1 for 7, 2 for 9, 3 for any
// other count, with "TexIn" (linear, border 0), "TexSize" and "texel_offset".
bool bindBlurTaps(uintptr_t source, uint32_t width, uint32_t height, bool horizontal, int32_t taps, float spread);
// The 4x downsample record with "TexIn" (linear, border 0), "TexSize" and,
// when given, "TexHDRConfig" (point, clamp).
bool bindDownsample4x(BuiltinEffect& record, uintptr_t source, uint32_t width, uint32_t height, uintptr_t hdrConfig);
// The device's copy program with "TexSrc" (linear, clamp) and "Color".
bool bindTintedCopy(uintptr_t source, const Ozra::float4& color);

// The texture rectangle of a pixel rectangle of a width x height source, moved
// by half a texel of a halfW x halfH grid.
Ozra::float4 texelRect(const ViewportRect& r, uint32_t width, uint32_t height, uint32_t halfW, uint32_t halfH);
// A quad over the whole viewport with the given texture rectangle.
void drawViewportQuad(const Ozra::float4& uv);

}  // namespace Ozra_render
