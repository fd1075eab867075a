// Axis-aligned boxes.
#include "engine/core/maths/maths.h"

namespace Ozra {

namespace {

// Stands in when there are no points, so callers still get a valid, non-empty box.
constexpr AABB kUnitBox{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};

}  // namespace

void AABB::fromPoints(AABB& box, const float3* points, int count)
{
    // Seeded from the first point so that any coordinate range is represented.
    if (!points || count <= 0) {
        box = kUnitBox;
        return;
    }
    box.min = box.max = points[0];
    for (int i = 1; i < count; ++i) extend(box, points[i]);
}

void AABB::fromTransformedPoints(AABB& box, const float3* points, int count, const float3x4& transform)
{
    if (!points || count <= 0) {
        box = kUnitBox;
        return;
    }
    // The points themselves are transformed and then boxed, which fits tighter under rotation than
    // boxing first and transforming that box.
    float3 p;
    float3x4::transformPoint(transform, p, points[0]);
    box.min = box.max = p;
    for (int i = 1; i < count; ++i) {
        float3x4::transformPoint(transform, p, points[i]);
        extend(box, p);
    }
}

void AABB::extend(AABB& box, const float3& p)
{
    if (p.x < box.min.x) box.min.x = p.x;
    if (p.y < box.min.y) box.min.y = p.y;
    if (p.z < box.min.z) box.min.z = p.z;
    if (p.x > box.max.x) box.max.x = p.x;
    if (p.y > box.max.y) box.max.y = p.y;
    if (p.z > box.max.z) box.max.z = p.z;
}

// Returns 0 when apart and 2 when they touch or overlap. The first two tests reject cheaply by
// axis but let corner cases through: for the box from -1 to 1 and a sphere at (2, 2, 0) with
// radius 1.2 they pass, then d2 = 1 + 1 = 2 exceeds 1.44 and the result is 0.
int AABB::testSphere(const AABB& box, const float4& s)
{
    float r = s.w;
    if (box.min.x - r > s.x || box.min.y - r > s.y || box.min.z - r > s.z) return 0;
    if (s.x - r > box.max.x || s.y - r > box.max.y || s.z - r > box.max.z) return 0;
    // Squared distance from the centre to the nearest point of the box.
    auto axis = [](float c, float lo, float hi) {
        float d = c < lo ? lo - c : (c > hi ? c - hi : 0.0f);
        return d * d;
    };
    float d2 = axis(s.x, box.min.x, box.max.x) + axis(s.y, box.min.y, box.max.y) + axis(s.z, box.min.z, box.max.z);
    return d2 > r * r ? 0 : 2;
}

}  // namespace Ozra
