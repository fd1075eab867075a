// Plane sets: the scalar and 4-wide tests of points, spheres, boxes, polygons and volumes.
#include <xmmintrin.h>

#include "engine/core/convex_volume.h"
#include "engine/core/geometry.h"
#include "engine/core/simd.h"

namespace Ozra {

namespace {

// The transposed planes of one group of four (slots 8..11 or 12..15).
struct PlaneGroup {
    // Each register holds one component of four planes (x, y, z, then w), so a single dot4 gives
    // four distances.
    __m128 a, b, c, d;
};

// Slots 8 to 15 are the copies clipPolygon makes of planes 0 to 7, so they go stale when the
// planes change until it runs again.
inline PlaneGroup loadGroup(const PlaneSet& s, int group)
{
    const float* p = &s.planes[8 + group * 4].x;
    return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)};
}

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

// Gives 0 when a single plane has all the points below it, otherwise 2, never 1. Points outside
// different planes still give 2, and with n = 0 the first plane rejects.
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
        // The loop goes on after a crossing, because a later plane may still reject.
        if ((d < 0.0f ? -d : d) < r) result = 2;
    }
    return result;
}

// Returns a class, not a distance: -1 outside, 0 crossing, 1 inside. All eight lanes count
// whatever count is, so spare slots must hold planes that cannot change the answer.
float PlaneSet::planeDistance(const float4& sphere) const
{
    if (!withinCapacity()) return 0.0f;
    const __m128 x = _mm_set1_ps(sphere.x), y = _mm_set1_ps(sphere.y), z = _mm_set1_ps(sphere.z);
    const __m128 r = _mm_set1_ps(sphere.w), zero = _mm_setzero_ps();
    PlaneGroup g0 = loadGroup(*this, 0), g1 = loadGroup(*this, 1);
    __m128 d0 = simd::dot4(g0.a, g0.b, g0.c, g0.d, x, y, z);
    __m128 d1 = simd::dot4(g1.a, g1.b, g1.c, g1.d, x, y, z);
    // Lanes with distance + r < 0 reject; lanes with distance - r < 0 cross.
    __m128 out = _mm_or_ps(_mm_cmplt_ps(_mm_add_ps(d0, r), zero), _mm_cmplt_ps(_mm_add_ps(d1, r), zero));
    if (_mm_movemask_ps(out)) return -1.0f;
    __m128 cross = _mm_or_ps(_mm_cmplt_ps(_mm_sub_ps(d0, r), zero), _mm_cmplt_ps(_mm_sub_ps(d1, r), zero));
    return _mm_movemask_ps(cross) ? 0.0f : 1.0f;
}

float PlaneSet::coverage(const AABB& box) const
{
    if (!withinCapacity()) return 0.0f;
    const __m128 eps = _mm_set1_ps(1e-6f), zero = _mm_setzero_ps();
    const __m128 minX = _mm_set1_ps(box.min.x), minY = _mm_set1_ps(box.min.y), minZ = _mm_set1_ps(box.min.z);
    const __m128 maxX = _mm_set1_ps(box.max.x), maxY = _mm_set1_ps(box.max.y), maxZ = _mm_set1_ps(box.max.z);
    // Per axis, the far corner takes max where the normal is positive, the near corner the other.
    auto pick = [](__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    int outside = 0, crossing = 0;
    for (int g = 0; g < 2; ++g) {
        PlaneGroup p = loadGroup(*this, g);
        __m128 px = _mm_cmpgt_ps(p.a, zero), py = _mm_cmpgt_ps(p.b, zero), pz = _mm_cmpgt_ps(p.c, zero);
        // For plane (1, 0, 0, -2) and a box from x = 1 to 3, far is 1 and near is -1, so it
        // crosses. Where a normal component is 0 either corner will do.
        __m128 far = simd::dot4(p.a, p.b, p.c, p.d, pick(px, maxX, minX), pick(py, maxY, minY), pick(pz, maxZ, minZ));
        __m128 near = simd::dot4(p.a, p.b, p.c, p.d, pick(px, minX, maxX), pick(py, minY, maxY), pick(pz, minZ, maxZ));
        outside |= _mm_movemask_ps(_mm_cmplt_ps(far, eps));
        crossing |= _mm_movemask_ps(_mm_cmplt_ps(near, eps));
    }
    // A box outside a plane sets its crossing bit too, so outside is tested first.
    if (outside) return -1.0f;
    return crossing ? 0.0f : 1.0f;
}

int PlaneSet::testBox(const float4& polygonPlane, const float3* points, int n) const
{
    if (!withinCapacity()) return 2;
    // The whole region on one side of the polygon's plane: they cannot meet.
    bool anyBelow = false, anyAbove = false;
    for (int i = 0; i < cornerCount(); ++i) {
        float d = planeDot(polygonPlane, corners[i]);
        // A corner within 1e-6 of the plane sets both flags, so a region merely touching it is not
        // rejected here.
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
    // Swaps the roles: a face with no corner of the set on its inner side separates the two. Only
    // face planes are tried, not edge-pair directions, so 2 can also mean bodies that are narrowly
    // apart.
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
    // Spare slots repeat plane 0 and so only redo a test already made: with count = 6, slots 6 and
    // 7 are copies. count itself stays, so the scalar tests skip them.
    for (int i = count == 0 ? 1 : count; i < kMaxPlanes; ++i) planes[i] = planes[0];
    // Transposed copies: per group of four planes, the x, y, z and d components side by side.
    for (int g = 0; g < 2; ++g) {
        // Four float4 slots are written as sixteen floats in a row: for g = 1, k = 2, plane 6 puts
        // its x in t[2] and its y in t[6].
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
