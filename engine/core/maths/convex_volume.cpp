// Convex volumes: tests, transforms and the builders of prisms, boxes and spot-light pyramids.
#include "engine/core/maths/convex_volume.h"

#include <xmmintrin.h>

#include <cmath>
#include <numbers>

#include "engine/core/maths/geometry.h"
#include "engine/core/maths/simd.h"

namespace Ozra {

// Swapping with empty temporaries gives the memory back; vector::clear would keep the capacity.
void ConvexVolume::clear()
{
    std::vector<Edge>().swap(edges);
    std::vector<float3>().swap(vertices);
    std::vector<float4>().swap(planes);
}

bool ConvexVolume::containsPoint(const float3& p) const
{
    for (const float4& plane : planes)
        if (planeDot(plane, p) < 1e-6f) return false;
    return true;
}

// Distances are compared with the radius, so the planes need unit normals. For radius 1, a centre
// at distance -2 from some plane gives -1, whatever the other planes say; a distance of 0.5 gives
// 0 if no plane has the sphere outside.
float ConvexVolume::sphereCoverage(const float4& sphere) const
{
    const std::size_t n = planes.size();
    const __m128 x = _mm_set1_ps(sphere.x), y = _mm_set1_ps(sphere.y), z = _mm_set1_ps(sphere.z);
    const __m128 r = _mm_set1_ps(sphere.w), negR = _mm_set1_ps(-sphere.w);
    int outside = 0, crossing = 0;
    std::size_t i = 0;
    // Four planes per step: transpose them to x, y, z, d lanes.
    for (; i + 4 <= n; i += 4) {
        __m128 a = _mm_loadu_ps(&planes[i].x), b = _mm_loadu_ps(&planes[i + 1].x);
        __m128 c = _mm_loadu_ps(&planes[i + 2].x), d = _mm_loadu_ps(&planes[i + 3].x);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        __m128 dist = simd::dot4(a, b, c, d, x, y, z);
        outside |= _mm_movemask_ps(_mm_cmplt_ps(dist, negR));
        crossing |= _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(dist, r), _mm_cmpgt_ps(dist, negR)));
    }
    // Takes the up to three planes left over: of a box's six, four go through the step above and
    // two through here.
    for (; i < n; ++i) {
        float dist = planeDot(planes[i], sphere.xyz());
        outside |= dist + sphere.w < 0.0f;
        crossing |= std::fabs(dist) < sphere.w;
    }
    if (outside) return -1.0f;
    return crossing ? 0.0f : 1.0f;
}

namespace {

// True when every vertex lies on or behind the plane.
bool allBehind(const float4& plane, const std::vector<float3>& vertices)
{
    // An empty list passes, so overlap returns -1 when this volume has planes and the other has no
    // vertices.
    for (const float3& v : vertices)
        if (planeDot(plane, v) > 0.0f) return false;
    return true;
}

}  // namespace

float ConvexVolume::overlap(const ConvexVolume& other) const
{
    if (planes.empty()) return 1.0f;
    bool inside = true;
    // One pass both looks for a separating plane and learns whether the other volume is strictly
    // inside; a vertex exactly on a plane clears inside. A final 0 means that no face plane
    // separates the two, not that contact was proved.
    for (const float4& plane : planes) {
        if (allBehind(plane, other.vertices)) return -1.0f;
        for (const float3& v : other.vertices)
            if (!(planeDot(plane, v) > 0.0f)) inside = false;
    }
    if (inside) return 1.0f;
    for (const float4& plane : other.planes)
        if (allBehind(plane, vertices)) return -1.0f;
    return 0.0f;
}

void ConvexVolume::transform(const float3x4& m)
{
    float3x4::transformPoint(m, centre, centre);
    float3x4::transformPoints(m, vertices.data(), static_cast<int>(vertices.size()));
    // A scale in m changes the normals' length, so all four coefficients are divided by it: (0, 0,
    // 2, -6) becomes (0, 0, 1, -3). Edges hold indices and need no change.
    for (float4& plane : planes) {
        float3x4::transformPlane(m, plane, plane);
        float inv = 1.0f / float3::length(plane.xyz());
        plane = {plane.x * inv, plane.y * inv, plane.z * inv, plane.w * inv};
    }
}

void ConvexVolume::bounds(AABB& box) const
{
    // Without this test fromPoints would overwrite the caller's box with its unit box.
    if (!vertices.empty()) AABB::fromPoints(box, vertices.data(), static_cast<int>(vertices.size()));
}

float4 ConvexVolume::boundingSphere() const
{
    float4 sphere{0.0f, 0.0f, 0.0f, 0.0f};
    if (!vertices.empty()) keepSmallerSphere(sphere, vertices.data(), static_cast<int>(vertices.size()));
    return sphere;
}

void ConvexVolume::addPlaneUnique(const float4& plane)
{
    // The offset w is compared too, so parallel planes at clearly different distances both stay.
    for (const float4& p : planes) {
        float dx = p.x - plane.x, dy = p.y - plane.y, dz = p.z - plane.z, dw = p.w - plane.w;
        if (dx * dx + dy * dy + dz * dz + dw * dw < 1e-6f) return;
    }
    planes.push_back(plane);
}

namespace {

// Plane with the given normal (normalised when long enough) through point p.
float4 planeThrough(const float3& normal, const float3& p)
{
    float3 n = normalizeSafe(normal);
    // This offset makes the plane's distance zero at p.
    return {n.x, n.y, n.z, -dot(n, p)};
}

float3 meanOf(const std::vector<float3>& points)
{
    float3 sum{0.0f, 0.0f, 0.0f};
    for (const float3& p : points) sum = sum + p;
    return sum * (1.0f / static_cast<float>(points.size()));
}

}  // namespace

ConvexVolume extrudeOutline(const float2* points, int n, float height, const float3x4& transform)
{
    ConvexVolume vol;
    // The prism's bottom and top planes are taken from three outline corners.
    if (!points || n < 3) return vol;
    // The bottom ring comes first and the top ring follows in the same order, so v[n + i] is the
    // top corner over v[i].
    vol.vertices.resize(2 * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float3x4::transformPoint(transform, vol.vertices[i], {points[i].x, points[i].y, 0.0f});
        float3x4::transformPoint(transform, vol.vertices[n + i], {points[i].x, points[i].y, height});
    }
    vol.centre = meanOf(vol.vertices);
    const std::vector<float3>& v = vol.vertices;
    // Side plane k lies between outline points k - 1 and k.
    vol.planes.resize(static_cast<std::size_t>(n) + 2);
    // The last pass wraps to k = 0 and closes the outline. e1 follows the outline and e2 points
    // down: with +x and -z the cross product is +y, the inner side of a counter-clockwise outline.
    for (int i = 1; i <= n; ++i) {
        int k = i % n;
        float3 e1 = v[k] - v[i - 1];
        float3 e2 = v[i - 1] - v[n + i - 1];
        vol.planes[k] = planeThrough(cross(e1, e2), v[i - 1]);
    }
    // The first three outline points must not lie on one line, or the cross products here and
    // below vanish.
    vol.planes[n] = planeThrough(cross(v[2] - v[0], v[0] - v[1]), v[0]);
    vol.planes[n + 1] = planeThrough(cross(v[n + 2] - v[n + 1], v[n + 1] - v[n]), v[n]);
    vol.edges.resize(3 * static_cast<std::size_t>(n));
    const uint32_t un = static_cast<uint32_t>(n);
    // Three groups of n edges: uprights, bottom ring, top ring. Upright i joins side planes i and
    // j; ring edge i to j joins side plane j to the bottom (n) or the top (n + 1).
    for (uint32_t i = 0; i < un; ++i) {
        uint32_t j = (i + 1) % un;
        vol.edges[i] = {i, un + i, i, j};
        vol.edges[un + i] = {i, j, j, un};
        vol.edges[2 * un + i] = {un + i, un + j, j, un + 1};
    }
    return vol;
}

ConvexVolume boxVolume(const AABB& box, const float3x4& transform)
{
    ConvexVolume vol;
    const float3& lo = box.min;
    const float3& hi = box.max;
    // Index bit 0 selects x, bit 1 y, bit 2 z (clear = min, set = max).
    vol.vertices.resize(8);
    for (int i = 0; i < 8; ++i)
        vol.vertices[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    vol.planes = {{-1, 0, 0, hi.x}, {1, 0, 0, -lo.x}, {0, -1, 0, hi.y},
                  {0, 1, 0, -lo.y}, {0, 0, -1, hi.z}, {0, 0, 1, -lo.z}};
    vol.centre = (lo + hi) * 0.5f;
    // Indices follow the vertex and plane order above: the first edge runs along x from corner 0
    // to 1, where the min-y plane (3) meets the min-z plane (5).
    vol.edges = {{0, 1, 3, 5}, {1, 3, 0, 5}, {3, 2, 2, 5}, {2, 0, 1, 5}, {5, 4, 3, 4}, {4, 6, 1, 4},
                 {6, 7, 2, 4}, {7, 5, 0, 4}, {0, 4, 1, 3}, {1, 5, 3, 0}, {3, 7, 0, 2}, {2, 6, 2, 1}};
    vol.transform(transform);
    return vol;
}

ConvexVolume spotLightVolume(const SpotLightShape& light)
{
    ConvexVolume vol;
    const float3& dir = light.direction;
    // 1.42 takes the square's corners out far enough to enclose the cone's circle.
    float k = std::tan(light.coneAngle * 0.5f) * 1.42f * light.range;
    // The helper axis must not be parallel to the direction, or the cross product below is zero.
    // Near the z axis a tilted one is used: direction (0, 0, 1) with (1, 0, 1) gives (0, 1, 0).
    float3 r = std::fabs(dir.z) > 0.9f ? float3{1.0f, 0.0f, 1.0f} : float3{0.0f, 0.0f, 1.0f};
    float3 s1 = normalizeSafe(cross(dir, r));
    float3 s2 = normalizeSafe(cross(s1, dir));
    float3 f = light.position + dir * light.range;
    vol.vertices.resize(5);
    vol.vertices[0] = light.position;
    // Corners sit at quarter turns, k from the axis. For a 90 degree cone and range 10 the
    // circle's radius is 10, the corners are 14.2 out and the middles of the sides about 10.04,
    // just outside the circle.
    for (int i = 0; i < 4; ++i) {
        float theta = static_cast<float>(i) * std::numbers::pi_v<float> * 0.5f;
        vol.vertices[i + 1] = f + s1 * (k * std::cos(theta)) + s2 * (k * std::sin(theta));
    }
    vol.centre = meanOf(vol.vertices);
    const std::vector<float3>& v = vol.vertices;
    vol.planes.resize(5);
    // The base plane faces back to the light, whose distance from it is the range.
    vol.planes[0] = {-dir.x, -dir.y, -dir.z, dot(dir, f)};
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        vol.planes[i + 1] = planeThrough(cross(v[j + 1] - v[i + 1], v[i + 1] - v[0]), v[0]);
    }
    vol.edges.resize(8);
    // Side plane i + 1 holds the apex and corners i and j. The edge from the apex to corner i
    // therefore joins it to the preceding side, h + 1; for i = 0 those are planes 4 and 1. Base
    // edges join a side to plane 0.
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t j = (i + 1) % 4, h = (i + 3) % 4;
        vol.edges[i] = {0, i + 1, h + 1, i + 1};
        vol.edges[4 + i] = {i + 1, j + 1, 0, i + 1};
    }
    return vol;
}

}  // namespace Ozra
