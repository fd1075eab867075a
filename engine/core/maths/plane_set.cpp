// Plane sets: the scalar and 4-wide tests of points, spheres, boxes, polygons and volumes.
#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/geometry.h"

namespace Ozra {

namespace {

// A plane that every finite point lies inside: stands for the planes of an empty set.
constexpr float4 kNeutralPlane{0.0f, 0.0f, 0.0f, 1e30f};

}  // namespace

int PlaneSet::containsPointMargin(const float3& point, float margin) const
{
    if (!withinCapacity()) return 1;
    for (int i = 0; i < count; ++i)
        if (planeDot(planes[i], point) < margin) return 0;
    return 1;
}

int PlaneSet::clipPoints(const float3* points, int n) const
{
    if (!withinCapacity()) return 2;
    for (int i = 0; i < count; ++i) {
        bool allBelow = true;
        for (int k = 0; k < n && allBelow; ++k) allBelow = planeDot(planes[i], points[k]) < 1e-6f;
        if (allBelow) return 0;
    }
    return 2;
}

int PlaneSet::testSphere(const float4& sphere) const
{
    if (!withinCapacity()) return 2;
    const float3 c = sphere.xyz();
    const float r = sphere.w;
    int result = 1;
    for (int i = 0; i < count; ++i) {
        float d = planeDot(planes[i], c);
        if (d < -r) return 0;
        if ((d < 0.0f ? -d : d) < r) result = 2;
    }
    return result;
}

int PlaneSet::testBox(const float4& polygonPlane, const float3* points, int n) const
{
    if (!withinCapacity()) return 2;
    // The whole region on one side of the polygon's plane: they cannot meet.
    bool anyBelow = false, anyAbove = false;
    for (int i = 0; i < cornerCount(); ++i) {
        float d = planeDot(polygonPlane, corners[i]);
        anyBelow |= d < 1e-6f;
        anyAbove |= d > -1e-6f;
    }
    if (!anyBelow || !anyAbove) return 0;
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        bool anyPositive = false;
        for (int k = 0; k < n; ++k) {
            float d = planeDot(planes[i], points[k]);
            if (d > 0.0f)
                anyPositive = true;
            else
                inside = false;
        }
        if (!anyPositive) return 0;
    }
    return inside ? 1 : 2;
}

int PlaneSet::testVolume(const ConvexVolume& volume) const
{
    if (count == 0) return 1;
    if (!withinCapacity()) return 2;
    bool inside = true;
    for (int i = 0; i < count; ++i) {
        bool anyPositive = false;
        for (const float3& v : volume.vertices) {
            if (planeDot(planes[i], v) > 0.0f)
                anyPositive = true;
            else
                inside = false;
        }
        if (!anyPositive) return 0;
    }
    if (inside) return 1;
    for (const float4& plane : volume.planes) {
        bool anyPositive = false;
        for (int i = 0; i < cornerCount() && !anyPositive; ++i) anyPositive = planeDot(plane, corners[i]) > 0.0f;
        if (!anyPositive) return 0;
    }
    return 2;
}

bool PlaneSet::clipPolygon()
{
    if (!withinCapacity()) return false;
    if (count == 0) planes[0] = kNeutralPlane;
    for (int i = count == 0 ? 1 : count; i < kMaxPlanes; ++i) planes[i] = planes[0];
    // Transposed copies: per group of four planes, the x, y, z and d components side by side.
    for (int g = 0; g < 2; ++g) {
        float* t = &planes[8 + g * 4].x;
        for (int k = 0; k < 4; ++k) {
            const float4& p = planes[g * 4 + k];
            t[k] = p.x;
            t[4 + k] = p.y;
            t[8 + k] = p.z;
            t[12 + k] = p.w;
        }
    }
    return true;
}

}  // namespace Ozra
