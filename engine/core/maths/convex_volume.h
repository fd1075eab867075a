// Closed convex polyhedra with full topology: zones, portal volumes, occluders and the placement
// volumes of mesh instances and spot lights.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"

namespace Ozra {

// A convex polyhedron: inward-facing planes (a point is inside when every plane gives a positive
// distance), corner points, centre and edges naming their end points and the two faces that meet.
class alignas(16) ConvexVolume : public AlignedObject {
public:
    struct Edge {
        uint32_t vertex0, vertex1;
        uint32_t plane0, plane1;
    };

    uint32_t planeCount() const { return static_cast<uint32_t>(planes.size()); }
    // Frees edges, vertices and planes; the centre is kept.
    void clear();
    // False when some plane gives the point a distance below 1e-6; true without planes.
    bool containsPoint(const float3& p) const;
    // -1 wholly outside some plane, 0 crossing some plane, 1 inside every plane (and without planes).
    float sphereCoverage(const float4& sphere) const;
    // -1 separated by a plane of either volume, 1 other strictly inside this one, else 0.
    float overlap(const ConvexVolume& other) const;
    // Carries centre, vertices and planes (renormalised) through m.
    void transform(const float3x4& m);
    // Box of the vertices; the box is left unchanged when there are no vertices.
    void bounds(AABB& box) const;
    // Bounding sphere of the vertices; (0, 0, 0, 0) without vertices.
    float4 boundingSphere() const;
    // Appends the plane unless a plane within a squared coefficient difference of 1e-6 is present.
    void addPlaneUnique(const float4& plane);
    // The overlap of this volume and other, with its topology rebuilt.
    ConvexVolume intersect(const ConvexVolume& other) const;

    std::vector<float4> planes;
    std::vector<float3> vertices;
    float3 centre{0.0f, 0.0f, 0.0f};
    std::vector<Edge> edges;
};

// The fields of a spot light that its placement volume is built from.
struct SpotLightShape {
    float3 position;
    float3 direction;  // unit length
    float range;
    float coneAngle;   // full cone angle, radians
};

// A prism over a counter-clockwise outline of at least three points, from z = 0 to height, through
// transform. Fewer points give an empty volume.
ConvexVolume extrudeOutline(const float2* points, int count, float height, const float3x4& transform);
// The box (in local coordinates) as a volume under transform.
ConvexVolume boxVolume(const AABB& box, const float3x4& transform);
// A square pyramid from the light to the end of its range that encloses the cone.
ConvexVolume spotLightVolume(const SpotLightShape& light);

}  // namespace Ozra
