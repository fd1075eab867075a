// The frame's pass bindings: each picks the variant of a device program for
// one draw, binds it and gives its parameters their values. Per-frame values
// (camera, time, screen, target-set textures) go with a program's first bind
// in each frame and whenever it is bound anew; per-draw values with every call.
// Each answers false, binding nothing, when the variant has no program (the
// caller skips the draw; the variant is reported once).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "engine/core/maths/maths.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"

namespace Ozra_render {

class BuiltinEffect;
class IRenderTexture;
struct PoseBuffer;
struct Quad2DRecord;

// G-buffer ("ZPass.fx"), alpha ("APass.fx") and object-ID ("ObjectID.fx")
// draws of a mesh item; the variant is the material's G-buffer bits | meshBits.
bool bindGBufferMaterial(uint32_t meshBits, const Material* material, const Ozra::float3x4& world,
                         const Ozra::float4& modelScale, MaterialOverrides overrides, const PoseBuffer* skin);
bool bindAlphaMaterial(uint32_t meshBits, const Material* material, const Ozra::float3x4& world,
                       const Ozra::float4& modelScale, MaterialOverrides overrides, const PoseBuffer* skin);
bool bindObjectIdMaterial(uint32_t meshBits, const Ozra::float4& objectId, const Material* material,
                          const Ozra::float3x4& world, const Ozra::float4& modelScale, const PoseBuffer* skin);

// A 2D quad of the overlay ("ozra_2d.fx") with its texture, an optional second
// texture and its blend kind; the depth-tested form tests the record's point
// against the depth texture, or reads the flare visibility texture when given.
bool bindQuad2D(const Quad2DRecord& item, IRenderTexture* texture2, uint32_t kind);
bool bindQuad2DDepthTested(const Quad2DRecord& item, IRenderTexture* texture2, uint32_t kind,
                           const Ozra::float3& point, uintptr_t flareTexture);
// The flare visibility points ("Utils/FlareVisibility.fx").
bool bindFlareVisibility();
// 3D quads and particles ("ozra_quad3d.fx"); textures are sampler handles.
bool bindQuad3D(uintptr_t texture0, uintptr_t texture1, uint32_t width, uint32_t height, int32_t blendKind,
                uint32_t itemFlags, bool zPass, bool particlePass);
// The device's fill program ("Utils/Fill.fx") with "FillColor" = value.
bool bindFill(const Ozra::float4& value);
// The device's depth reload, depth-normal downsample and fat-line programs.
bool bindDepthReload(uintptr_t depthTexture);
bool bindDownsampleZN(uintptr_t depthTexture, uintptr_t normalTexture, const Ozra::float4& aoInfo);
bool bindFatLine();
// The deferred combine of the colour pass ("SimpleDeferred.fx").
bool bindDeferredCombine(uintptr_t colourTexture);

// The device's line program ("Utils/Line.fx") with the view's view-projection.
bool bindLines(const Ozra::float4x4& viewProjection);
// A built-in screen effect: binds its program, each named texture (point or
// linear filter, clamped) and each named vector.
bool bindScreenEffect(BuiltinEffect& effect, std::initializer_list<std::pair<const char*, uintptr_t>> textures,
                      std::initializer_list<std::pair<const char*, Ozra::float4>> vectors, bool linear = false);
// Sampler codes of texture parameters: filter 1 point, 2 linear; address 1 wrap, 3 clamp, 4 border.
constexpr uint32_t kSamplerPoint = 1, kSamplerLinear = 2;
constexpr uint32_t kAddressWrap = 1, kAddressClamp = 3, kAddressBorder = 4;
// The first parameter of a built-in effect as a texture and its second as a
// float4; samplerMode is filter x 16 + address. False without its program.
bool bindTexturedEffect(BuiltinEffect& effect, uintptr_t texture, const Ozra::float4& vector, uint32_t samplerMode);

// The blending of a quad's blend kind: table A for normal draws, table B in
// the particle pass (alpha written as (1 - source alpha) x destination alpha).
const BlendState& quadBlendState(int32_t kind, bool particlePass);

}  // namespace Ozra_render
