// What the frame's passes share about drawing queue items: the material of an
// item, its cull mode, its stencil value and the volume rule.
#pragma once

#include <algorithm>

#include "engine/render/materials/material.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"

namespace Ozra_render::frame_items {

// A target's texture as a sampler handle; 0 for none.
inline uintptr_t handleOf(const RT_Common* target) { return target ? target->textureHandle() : 0; }

// The queue holds the renderer's own materials and meshes (it sorts items by
// them already): plain casts, no run-time type checks per draw.
inline Material* materialOf(const QueueMeshItem& item) { return static_cast<Material*>(item.material); }
inline RenderMesh* meshOf(const QueueMeshItem& item) { return static_cast<RenderMesh*>(item.mesh); }

inline bool twoSided(const QueueMeshItem& item)
{
    const Material* m = materialOf(item);
    return m && (m->flags & MaterialFlags::TwoSided);
}

// Cull mode 2 (none) for a two-sided material, else 0.
inline void cullByTwoSided(RenderDevice& device, const QueueMeshItem& item)
{
    device.setCullMode(twoSided(item) ? 2 : 0);
}

// The item's 8-bit stencil value: the low byte of its flag word (the render id is above it).
inline uint32_t stencilValue(const QueueMeshItem& item) { return item.flags & 0xFFu; }

// The largest squared scale along the axes of a transform's rotation part.
inline float largestAxisScaleSquared(const Ozra::float3x4& m)
{
    float largest = 0;
    for (int column = 0; column < 3; ++column) {
        const float x = m.m[column], y = m.m[4 + column], z = m.m[8 + column];
        largest = std::max(largest, x * x + y * y + z * z);
    }
    return largest;
}

// A volume counts the camera inside when 3.2 x its largest squared axis scale
// exceeds the squared distance from the camera to its centre.
inline bool cameraInside(const Ozra::float3& eye, const Ozra::float3x4& world)
{
    const Ozra::float3 d = eye - world.translation();
    return 3.2f * largestAxisScaleSquared(world) > d.x * d.x + d.y * d.y + d.z * d.z;
}

// One item through its material's own program (the variant of the frame's
// pass); an item whose material has no program is skipped.
inline void drawWithMaterial(const QueueMeshItem& item, const Ozra::float4& colour, uintptr_t screenSource = 0)
{
    Material* material = materialOf(item);
    RenderMesh* mesh = meshOf(item);
    if (!material || !mesh) return;
    const Ozra::float4 modelScale{mesh->scale, mesh->inverseScale, 0, 0};
    if (material->apply(item.world, modelScale, mesh->passFeatures, item.overrides, colour, item.skin, screenSource))
        mesh->drawSubset(uint32_t(item.subset));
}

inline void drawWithMaterial(const QueueMeshItem& item) { drawWithMaterial(item, item.color); }

// One item into the G-buffer: "NoLight" materials stay out; "CustomZ" ones
// draw through their own G-buffer variant, the others through the G-buffer
// program. A draw without a program is skipped.
inline void drawGBufferItem(const QueueMeshItem& item)
{
    Material* material = materialOf(item);
    RenderMesh* mesh = meshOf(item);
    if (!material || !mesh || (material->flags & MaterialFlags::NoLight)) return;
    const Ozra::float4 modelScale{mesh->scale, mesh->inverseScale, 0, 0};
    const bool bound =
        (material->flags & MaterialFlags::CustomZ)
            ? material->apply(item.world, modelScale, mesh->passFeatures, item.overrides, item.color, item.skin, 0)
            : bindGBufferMaterial(mesh->passFeatures.words[0], material, item.world, modelScale, item.overrides,
                                  item.skin);
    if (bound) mesh->drawSubset(uint32_t(item.subset));
}

// The viewport rectangle (x0, y0, x1, y1), the whole output without one.
inline void setViewportOf(RenderDevice& device, const int32_t* rect, uint32_t width, uint32_t height)
{
    if (rect) device.setViewport({rect[0], rect[1], rect[2], rect[3]}, 0, 1);
    else device.setViewport({0, 0, int32_t(width), int32_t(height)}, 0, 1);
}

// Clears what lies outside the picture rectangle (x0, y0, x1, y1) on a width x
// height target to opaque black, band by band; the viewport is left on the
// last band. The frame draws only into the picture, so without this the bars of
// a letterboxed picture keep whatever an earlier frame or pass left there.
inline void clearOutsidePicture(RenderDevice& device, const int32_t* rect, uint32_t width, uint32_t height)
{
    if (!rect) return;
    const int32_t w = int32_t(width), h = int32_t(height);
    const int32_t x0 = std::clamp(rect[0], 0, w), y0 = std::clamp(rect[1], 0, h);
    const int32_t x1 = std::clamp(rect[2], x0, w), y1 = std::clamp(rect[3], y0, h);
    const ViewportRect bands[4] = {{0, 0, w, y0}, {0, y1, w, h}, {0, y0, x0, y1}, {x1, y0, w, y1}};
    for (const ViewportRect& band : bands) {
        if (band.x1 <= band.x0 || band.y1 <= band.y0) continue;
        device.setViewport(band, 0, 1);
        device.clear(1, 0, 0, 0xFF000000, 1.0f, 0);
    }
}

// Blend states in the device's encoding (ADD is operation 0; factors 0 ZERO,
// 1 ONE, 2 SRC_COLOR, 4 SRC_ALPHA).
constexpr BlendState kBlendOff{0, 0, 1, 0, 1, 0};

}  // namespace Ozra_render::frame_items
