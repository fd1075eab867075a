// Spheres, plane sets and the camera frustum, and the tests between them.
// Classification results: 0 = outside or apart, 1 = wholly inside, 2 = intersecting or touching.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/core/maths/maths.h"
#include "engine/core/maths/simd.h"

namespace Ozra {

class ConvexVolume;

// A convex region bounded by inward-facing planes, with its corner points.
// clipPolygon prepares the set for the 4-wide tests: slots count..7 get copies of plane 0 and
// slots 8..15 hold planes 0-3 and 4-7 transposed (four x, four y, four z, four d per group).
struct alignas(16) PlaneSet {
    static constexpr int kPlaneSlots = 16;
    // Largest plane count the tests and clipPolygon handle (8 planes, 2·8 - 4 = 12 corners).
    static constexpr int kMaxPlanes = 8;
    static constexpr int kMaxCorners = 2 * kMaxPlanes - 4;

    float4 planes[kPlaneSlots];
    int count = 0;
    float3 corners[kMaxCorners];

    // True when count fits the set's storage (0..8). Tests on any other set answer "visible".
    bool withinCapacity() const { return count >= 0 && count <= kMaxPlanes; }
    // Number of corner points in use: 2·count - 4, at least 0.
    int cornerCount() const { return count > 2 ? 2 * count - 4 : 0; }

    // 1 when every plane's distance of the point is at least margin, else 0.
    int containsPointMargin(const float3& point, float margin) const;
    // 0 when some plane has every point at a distance below 1e-6, else 2.
    int clipPoints(const float3* points, int count) const;
    // 0 outside, 1 inside, 2 crossing.
    int testSphere(const float4& sphere) const;
    // Over the eight prepared planes: -1 outside, 0 crossing, 1 inside.
    float planeDistance(const float4& sphere) const;
    // Box against the prepared planes: -1 outside, 0 crossing, 1 inside.
    float coverage(const AABB& box) const;
    // A convex polygon (its plane and points) against the set: 0, 1 or 2.
    int testBox(const float4& polygonPlane, const float3* points, int count) const;
    // A convex volume against the set: 0, 1 or 2.
    int testVolume(const ConvexVolume& volume) const;
    // Prepares the set for its tests; refuses (false, nothing written) a set beyond its capacity.
    bool clipPolygon();
};

// A camera's view: the frustum planes and corners, matrices, position and extents.
struct alignas(16) ViewFrustum {
    PlaneSet planes;
    float3x4 view;        // world to camera, rigid
    float4x4 projection;
    float3 position;      // camera position in world space
    float nearDistance;
    float farDistance;
    float halfHeight;     // half height of the frustum at the far distance
    float halfWidth;      // half width of the frustum at the far distance
    float3 up;
    float3 left;
    float3 forward;
};

// Fills the frustum from a view transform and a perspective projection; a farOverride above 0
// replaces the projection's far distance for the stored far and the slice sizes.
void setupViewFrustum(ViewFrustum& out, const float3x4& view, const float4x4& projection, float farOverride);
// The four corners of the frustum's cross-section at the given distance along the view direction.
void frustumSliceBounds(const ViewFrustum& frustum, float distance, float3 out[4]);

// Spheres are float4 (centre, radius).
// 0 apart, 1 when b lies inside a, else 2.
int sphereVsSphere(const float4& a, const float4& b);
// Grows a's radius (centre kept) to enclose b unless b already lies inside a.
void sphereMerge(float4& a, const float4& b);
// Centre through the transform, radius times the length of its first column.
void transformSphere(const float4& sphere, float4& out, const float3x4& transform);
// True when every point lies strictly inside the sphere (true for count <= 0).
bool sphereContainsPoints(const float4& sphere, const float3* points, int count);
// The smaller of an incremental sphere and the box-centred sphere of the points.
void keepSmallerSphere(float4& sphere, const float3* points, int count);
// Smallest sphere through two, three or four of the points (exhaustive, for a handful of points).
void boundingSphere(float4& sphere, const float3* points, int count);
// Circumsphere (radius enlarged by 0.1 %); false for a degenerate triangle.
bool triangleCircumsphere(float4& out, const float3& a, const float3& b, const float3& c);
// Circumsphere (radius enlarged by 0.1 %); false for a degenerate or negatively oriented tetrahedron.
bool tetrahedronCircumsphere(float4& out, const float3& a, const float3& b, const float3& c, const float3& d);

// The 4-wide tests are inline so that loops over many boxes keep the planes in registers.

namespace detail {

// The transposed planes of one group (slots 8..11 or 12..15).
struct PlaneGroup {
    __m128 a, b, c, d;
};

inline PlaneGroup loadPlaneGroup(const PlaneSet& s, int group)
{
    const float* p = &s.planes[8 + group * 4].x;
    return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _mm_loadu_ps(p + 8), _mm_loadu_ps(p + 12)};
}

// Lane i of v in every lane. The integer shuffle leaves v in place, which spares the register
// copy that the float shuffle (its source is also its destination) needs when v is used again.
template <int Lane>
inline __m128 broadcastLane(__m128 v)
{
    return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), Lane * 0x55));
}

// -1 when o is set, else 0 when c is set, else 1: the result of the plane-set tests.
inline float planeResult(int o, int c)
{
    return static_cast<float>(1 - (c | o) - o);
}

}  // namespace detail

inline float PlaneSet::planeDistance(const float4& sphere) const
{
    if (!withinCapacity()) return 0.0f;
    const __m128 s = _mm_loadu_ps(&sphere.x);
    const __m128 x = detail::broadcastLane<0>(s), y = detail::broadcastLane<1>(s), z = detail::broadcastLane<2>(s);
    const __m128 r = detail::broadcastLane<3>(s), negR = _mm_xor_ps(r, _mm_set1_ps(-0.0f));
    detail::PlaneGroup g0 = detail::loadPlaneGroup(*this, 0), g1 = detail::loadPlaneGroup(*this, 1);
    __m128 d0 = simd::dot4(g0.a, g0.b, g0.c, g0.d, x, y, z);
    __m128 d1 = simd::dot4(g1.a, g1.b, g1.c, g1.d, x, y, z);
    // distance + r < 0 rejects and distance - r < 0 crosses; a sum of two floats has the sign of
    // its exact value, so these are distance < -r and distance < r, compared without the sums.
    __m128 out = _mm_or_ps(_mm_cmplt_ps(d0, negR), _mm_cmplt_ps(d1, negR));
    __m128 cross = _mm_or_ps(_mm_cmplt_ps(d0, r), _mm_cmplt_ps(d1, r));
    return detail::planeResult(_mm_movemask_ps(out) != 0, _mm_movemask_ps(cross) != 0);
}

inline float PlaneSet::coverage(const AABB& box) const
{
    if (!withinCapacity()) return 0.0f;
    // The corner farthest along a normal n lies at n·centre + |n|·halfSize, the nearest at
    // n·centre - |n|·halfSize; both are evaluated doubled (min + max, max - min, 2d, 2e-6).
    const __m128 lo = _mm_loadu_ps(&box.min.x);  // min x, y, z, max x
    __m128 hi = _mm_loadu_ps(&box.min.z);        // min z, max x, y, z
    hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(3, 3, 2, 1));
    const __m128 sum = _mm_add_ps(lo, hi), size = _mm_sub_ps(hi, lo);
    const __m128 cx = detail::broadcastLane<0>(sum), cy = detail::broadcastLane<1>(sum), cz = detail::broadcastLane<2>(sum);
    const __m128 ex = detail::broadcastLane<0>(size), ey = detail::broadcastLane<1>(size), ez = detail::broadcastLane<2>(size);
    const __m128 eps = _mm_set1_ps(2e-6f), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 outside = _mm_setzero_ps(), crossing = _mm_setzero_ps();
    for (int g = 0; g < 2; ++g) {
        detail::PlaneGroup p = detail::loadPlaneGroup(*this, g);
        __m128 centre = simd::dot4(p.a, p.b, p.c, _mm_add_ps(p.d, p.d), cx, cy, cz);
        __m128 reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_and_ps(p.a, absMask), ex), _mm_mul_ps(_mm_and_ps(p.b, absMask), ey)),
                                  _mm_mul_ps(_mm_and_ps(p.c, absMask), ez));
        outside = _mm_or_ps(outside, _mm_cmplt_ps(_mm_add_ps(centre, reach), eps));
        crossing = _mm_or_ps(crossing, _mm_cmplt_ps(_mm_sub_ps(centre, reach), eps));
    }
    // reach >= 0, so a plane that rejects the far corner also rejects the near one.
    return detail::planeResult(_mm_movemask_ps(outside) != 0, _mm_movemask_ps(crossing) != 0);
}

}  // namespace Ozra
