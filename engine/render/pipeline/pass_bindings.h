// The frame's pass bindings: each picks the variant of a device program for
// one draw, binds it and gives its parameters their values. Per-frame values
// (camera, time, screen, target-set textures) go with a program's first bind
// in each frame and whenever it is bound anew; per-draw values with every call.
// Each answers false, binding nothing, when the variant has no program (the
// caller skips the draw; the variant is reported once).
#pragma once

#include <cstdint>

#include "engine/core/maths/maths.h"
#include "engine/render/material.h"
#include "engine/render/render_device.h"

namespace Ozra_render {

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

// The blending of a quad's blend kind: table A for normal draws, table B in
// the particle pass (alpha written as (1 - source alpha) x destination alpha).
const BlendState& quadBlendState(int32_t kind, bool particlePass);

}  // namespace Ozra_render
