// Immediate screen geometry of the frame passes: quads in clip space with
// texture coordinates, and position-only lists (screen rectangles here; the
// light volumes join them with the light pass). Both are drawn from memory as
// triangle lists; a quad's z is minus the depth it was given, and the quad
// programs map it into the device's depth range themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/maths.h"
#include "engine/render/device/render_device.h"

namespace Ozra_render {

// Six vertices of (x, y, z, u, v) per quad, two triangles.
class QuadList {
public:
    static constexpr uint32_t kVertexFloats = 5;
    static constexpr uint32_t kStride = kVertexFloats * sizeof(float);

    // The integer pixel rectangle (x0, y0, x1, y1) of a width x height screen,
    // at z = -depth; uv0 = (s0, t0) and uv1 = (s1, t1), t running opposite to y.
    void addRect(const ViewportRect& rect, float depth, uint32_t width, uint32_t height, Ozra::float2 uv0,
                 Ozra::float2 uv1);
    // The same for a rectangle (x0, y0, x1, y1) in 0..1 screen units.
    void addUnitRect(const Ozra::float4& rect, float depth, Ozra::float2 uv0, Ozra::float2 uv1);
    // One triangle list of every quad added, with the position-and-texture
    // declaration; nothing for an empty list. The list keeps its quads.
    void draw() const;
    void clear() { vertices_.clear(); }

    uint32_t vertexCount() const { return uint32_t(vertices_.size() / kVertexFloats); }
    const std::vector<float>& vertices() const { return vertices_; }

private:
    void addCorners(float x0, float y0, float x1, float y1, float depth, Ozra::float2 uv0, Ozra::float2 uv1);

    std::vector<float> vertices_;
};

// Positions of three floats, three per triangle.
class LightVolume {
public:
    static constexpr uint32_t kStride = 3 * sizeof(float);

    // The position-only form of QuadList::addRect (the same six corners).
    void addScreenRect(const ViewportRect& rect, float depth, uint32_t width, uint32_t height);
    // Light volumes, wound so that outward faces follow the right-hand rule
    // (light_volumes.cpp): the spot's pyramid from its eye to its far corners,
    // the icosahedron round a sphere, and a box through a transform.
    void addSpotPyramid(const Ozra::ViewFrustum& spotView);
    void addIcosahedron(const Ozra::float3& centre, float radius);
    void addBox(const Ozra::float3& boxMin, const Ozra::float3& boxMax, const Ozra::float3x4& transform);
    // Cuts or projects what lies beyond the camera's far plane (moved 1 unit
    // nearer) onto it, so that the far plane clips nothing of the volume.
    void clampToFarPlane(const Ozra::ViewFrustum& camera);
    // One triangle list with the position-only declaration; nothing when empty.
    void draw() const;
    void clear() { positions_.clear(); }

    uint32_t vertexCount() const { return uint32_t(positions_.size() / 3); }
    const std::vector<float>& positions() const { return positions_; }

private:
    std::vector<float> positions_;
};

// The whole clip-space square at z = -depth with the given texture corners; cull none.
void drawFullScreenQuad(float depth, Ozra::float2 uv0, Ozra::float2 uv1);
// The rectangle (x0, y0, x1, y1) in 0..1 screen units at depth 0.5 with the
// texture rectangle (s0, t0, s1, t1); cull none.
void drawQuad(const Ozra::float4& rect, const Ozra::float4& uvRect);
// The quad drawQuad draws, cut into columns x rows equal tiles, drawn at
// once; nothing when either count is 0.
void drawTiledQuad(const Ozra::float4& rect, const Ozra::float4& uvRect, uint32_t columns, uint32_t rows);
// The whole screen at depth 0.5, position only, with the device's fill
// program ("Utils/Fill.fx", "FillColor" = value); cull none. False, drawing
// nothing, when the database has no fill program.
bool drawFullScreenFill(const Ozra::float4& value);
// The whole screen at z = -depth, position only, with the bound program; cull none.
void drawFullScreenRect(float depth);

}  // namespace Ozra_render
