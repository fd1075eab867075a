/*
 * Checks convex volumes made of vertices, inward-facing planes and edges that index both. Volumes
 * are built from an extruded outline, a box or a spot light, then asked about points, spheres,
 * other volumes, bounds and intersections. Coverage and overlap answer 1 for fully inside, 0 for
 * partly and -1 for outside. An empty volume has no planes to reject anything, so the tests expect
 * it to contain what it is given.
 */
#include "engine/core/maths/convex_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/core/maths/geometry.h"
#include "tests/support/maths_expect.h"

namespace Ozra {
namespace {

using testsupport::expectNear;

// Every edge joins two vertices that lie on both of its planes, and every plane faces the centre.
void expectConsistentTopology(const ConvexVolume& v, const float3& inside)
{
    // The index checks are ASSERTs because the loop below reads through those indices. A failure
    // returns from this helper alone; the calling test goes on.
    for (const ConvexVolume::Edge& e : v.edges) {
        ASSERT_LT(e.vertex0, v.vertices.size());
        ASSERT_LT(e.vertex1, v.vertices.size());
        ASSERT_LT(e.plane0, v.planes.size());
        ASSERT_LT(e.plane1, v.planes.size());
        EXPECT_NE(e.vertex0, e.vertex1);
        for (uint32_t p : {e.plane0, e.plane1})
            for (uint32_t k : {e.vertex0, e.vertex1}) EXPECT_NEAR(planeDot(v.planes[p], v.vertices[k]), 0.0f, 1e-4f);
    }
    // A positive planeDot means the inner side. Unit normals make it a true distance, which a
    // sphere's radius can be compared with.
    for (const float4& p : v.planes) {
        EXPECT_GT(planeDot(p, inside), 0.0f);
        EXPECT_NEAR(float3::length(p.xyz()), 1.0f, 1e-5f);
    }
}

const float2 kUnitSquare[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(ConvexVolume, ExtrudedUnitSquare)
{
    // Four outline points give 2 * 4 vertices, 4 sides plus 2 caps, and 3 * 4 edges.
    ConvexVolume v = extrudeOutline(kUnitSquare, 4, 2.0f, float3x4::identity());
    ASSERT_EQ(v.vertices.size(), 8u);
    ASSERT_EQ(v.planeCount(), 6u);
    EXPECT_EQ(v.edges.size(), 12u);
    // Compared by index, so the order counts: side i lies on the outline edge that ends at point
    // i, then come the caps at z = 0 and z = 2. For example {-1, 0, 0, 1} gives 1 - x, which is 0
    // on the side x = 1 and 0.5 at the centre.
    const float4 expected[6] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {-1, 0, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 2}};
    for (int i = 0; i < 6; ++i) {
        expectNear(v.planes[i].xyz(), expected[i].xyz(), 1e-6f);
        EXPECT_NEAR(v.planes[i].w, expected[i].w, 1e-6f);
    }
    expectNear(v.centre, {0.5f, 0.5f, 1.0f}, 1e-6f);
    expectConsistentTopology(v, v.centre);

    // Under a transform the volume moves with it.
    float3x4 m = float3x4::identity();
    m.m[3] = 10.0f;
    ConvexVolume moved = extrudeOutline(kUnitSquare, 4, 2.0f, m);
    EXPECT_TRUE(moved.containsPoint({10.5f, 0.5f, 1.0f}));
    EXPECT_FALSE(moved.containsPoint({0.5f, 0.5f, 1.0f}));

    // Too few outline points give an empty volume.
    for (int n : {0, 1, 2}) {
        ConvexVolume e = extrudeOutline(kUnitSquare, n, 2.0f, float3x4::identity());
        EXPECT_TRUE(e.vertices.empty() && e.planes.empty() && e.edges.empty());
    }
}

TEST(ConvexVolume, ContainsPointAndSphereCoverage)
{
    const ConvexVolume cube = boxVolume({{0, 0, 0}, {1, 1, 1}}, float3x4::identity());
    // A point has to clear the planes by a small margin: 1e-7 from the face x = 0 is still
    // outside, 1e-5 is inside.
    struct PointCase {
        float3 p;
        bool inside;
    } points[] = {{{0.5f, 0.5f, 0.5f}, true}, {{1e-7f, 0.5f, 0.5f}, false}, {{1e-5f, 0.5f, 0.5f}, true}, {{2, 0.5f, 0.5f}, false}};
    for (const PointCase& c : points) EXPECT_EQ(cube.containsPoint(c.p), c.inside) << c.p.x;
    EXPECT_TRUE(ConvexVolume().containsPoint({1e9f, 0, 0}));

    // A heptagonal prism has nine planes: two groups of four and one left over.
    float2 outline[7];
    for (int i = 0; i < 7; ++i) {
        float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 7.0f;
        outline[i] = {std::cos(a), std::sin(a)};
    }
    const ConvexVolume prism = extrudeOutline(outline, 7, 2.0f, float3x4::identity());
    ASSERT_EQ(prism.planeCount(), 9u);
    // The centre's distance to a plane is set against the radius. For the cube, x = 0.9 is 0.1
    // from the face x = 1, less than 0.2, so the sphere crosses; x = 1.5 is 0.5 behind that face,
    // more than 0.2, so this one plane settles -1.
    struct SphereCase {
        const ConvexVolume* volume;
        float4 sphere;
        float expected;
    } spheres[] = {
        {&cube, {0.5f, 0.5f, 0.5f, 0.25f}, 1.0f},
        {&cube, {0.5f, 0.5f, 0.5f, 0.5f}, 1.0f},  // touching from inside
        {&cube, {0.9f, 0.5f, 0.5f, 0.2f}, 0.0f},
        {&cube, {1.5f, 0.5f, 0.5f, 0.2f}, -1.0f},
        {&prism, {0, 0, 1, 0.5f}, 1.0f},
        {&prism, {0, 0, 0.1f, 0.5f}, 0.0f},  // crosses the bottom, the ninth plane
        {&prism, {0, 0, 3.0f, 0.5f}, -1.0f},  // beyond the top only
        {&prism, {1.5f, 0, 1, 0.2f}, -1.0f},
    };
    for (const SphereCase& c : spheres) EXPECT_EQ(c.volume->sphereCoverage(c.sphere), c.expected);
    EXPECT_EQ(ConvexVolume().sphereCoverage({0, 0, 0, 1}), 1.0f);
}

TEST(ConvexVolume, Overlap)
{
    const float3x4 id = float3x4::identity();
    const ConvexVolume cube = boxVolume({{0, 0, 0}, {1, 1, 1}}, id);
    struct Case {
        AABB other;
        float expected;
    } cases[] = {
        {{{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}, 1.0f},
        {{{2, 0, 0}, {3, 1, 1}}, -1.0f},
        {{{0.5f, 0.5f, 0.5f}, {2, 2, 2}}, 0.0f},
        {{{1, 0, 0}, {2, 1, 1}}, -1.0f},  // touching a face counts as behind it
    };
    for (const Case& c : cases) EXPECT_EQ(cube.overlap(boxVolume(c.other, id)), c.expected);
    // Separated only by a plane of the other: a thin tilted slab beside the cube's corner.
    ConvexVolume corner = boxVolume({{0.9f, 0.9f, -1.0f}, {2.0f, 2.0f, 2.0f}}, id);
    // Just the plane list is edited; the box's vertices stay. x + y <= 2.5 holds at the cube's
    // corner (1, 1), so the volumes still meet. The replacement needs x + y >= 2.05, but the cube
    // reaches 2 at most. The cube's own planes cannot show this, since the box still starts at
    // 0.9.
    corner.planes.push_back(float4{-1, -1, 0, 2.5f} );
    EXPECT_EQ(cube.overlap(corner), 0.0f);
    corner.planes.back() = {1, 1, 0, -2.05f};
    EXPECT_EQ(cube.overlap(corner), -1.0f);
    EXPECT_EQ(ConvexVolume().overlap(cube), 1.0f);
}

TEST(ConvexVolume, TransformBoundsSphereAndUniquePlanes)
{
    float3x4 m;
    float3x4::fromQuaternion(m, {0, 0, std::sin(0.3f), std::cos(0.3f)});
    m.m[3] = 4.0f;
    // Entries 0, 4 and 8 are the first column, so local x is stretched before the rotation by 0.6
    // radians about z.
    m.m[0] *= 2.0f;  // a non-uniform scale, so the planes need renormalising
    m.m[4] *= 2.0f;
    m.m[8] *= 2.0f;
    ConvexVolume v = boxVolume({{-1, -1, -1}, {1, 1, 1}}, m);
    float3 inside, outside;
    float3x4::transformPoint(m, inside, {0.9f, 0.9f, 0.9f});
    float3x4::transformPoint(m, outside, {1.1f, 0, 0});
    EXPECT_TRUE(v.containsPoint(inside));
    EXPECT_FALSE(v.containsPoint(outside));
    expectNear(v.centre, {4, 0, 0}, 1e-5f);
    expectConsistentTopology(v, v.centre);

    // The odd starting box shows that an empty volume leaves the output untouched.
    AABB box{{7, 7, 7}, {8, 8, 8}};
    ConvexVolume().bounds(box);
    expectNear(box.min, {7, 7, 7}, 0.0f);
    v.bounds(box);
    for (const float3& p : v.vertices) {
        EXPECT_GE(p.x, box.min.x);
        EXPECT_LE(p.x, box.max.x);
    }

    float4 s = ConvexVolume().boundingSphere();
    EXPECT_TRUE(s.x == 0 && s.y == 0 && s.z == 0 && s.w == 0);
    s = v.boundingSphere();
    for (const float3& p : v.vertices) EXPECT_LE(float3::length(p - s.xyz()), s.w + 1e-4f);

    ConvexVolume u;
    // The second plane differs by 0.0005 in w and is dropped as a duplicate; the third, 0.01 away,
    // is kept. clear empties the planes but leaves the centre.
    u.addPlaneUnique({1, 0, 0, 0});
    u.addPlaneUnique({1, 0, 0, 0.0005f});
    u.addPlaneUnique({1, 0, 0, 0.01f});
    EXPECT_EQ(u.planeCount(), 2u);
    u.centre = {1, 2, 3};
    u.clear();
    EXPECT_EQ(u.planeCount(), 0u);
    expectNear(u.centre, {1, 2, 3}, 0.0f);
}

TEST(ConvexVolume, IntersectionRebuildsTopology)
{
    const float3x4 id = float3x4::identity();
    const ConvexVolume a = boxVolume({{0, 0, 0}, {1, 1, 1}}, id);
    // The common part is x from 0.5 to 1. Of the twelve input planes, the y and z ones coincide in
    // pairs and must be merged, while x = 0 and x = 1.5 no longer touch the result: six remain.
    ConvexVolume r = a.intersect(boxVolume({{0.5f, 0, 0}, {1.5f, 1, 1}}, id));
    EXPECT_EQ(r.vertices.size(), 8u);
    EXPECT_EQ(r.planeCount(), 6u);
    EXPECT_EQ(r.edges.size(), 12u);
    for (const float3& p : r.vertices) {
        EXPECT_GE(p.x, 0.5f - 1e-5f);
        EXPECT_LE(p.x, 1.0f + 1e-5f);
    }
    expectConsistentTopology(r, {0.75f, 0.5f, 0.5f});

    // A prism crossing a box through two of its sides.
    ConvexVolume prism = extrudeOutline(kUnitSquare, 4, 3.0f, [] {
        float3x4 m = float3x4::identity();
        m.m[3] = 0.25f;
        m.m[7] = 0.25f;
        m.m[11] = -1.0f;
        return m;
    }());
    ConvexVolume q = a.intersect(prism);
    EXPECT_EQ(q.vertices.size(), 8u);
    EXPECT_EQ(q.planeCount(), 6u);
    expectConsistentTopology(q, {0.6f, 0.6f, 0.5f});

    // Apart, or without enough topology: empty.
    EXPECT_EQ(a.intersect(boxVolume({{3, 3, 3}, {4, 4, 4}}, id)).planeCount(), 0u);
    ConvexVolume thin = a;
    // Five edges are fewer than the six of a tetrahedron, the simplest closed solid.
    thin.edges.resize(5);
    ConvexVolume none = a.intersect(thin);
    EXPECT_TRUE(none.vertices.empty() && none.planes.empty() && none.edges.empty());
    // Edges naming vertices or planes that do not exist are ignored rather than read.
    ConvexVolume broken = boxVolume({{0.5f, 0, 0}, {1.5f, 1, 1}}, id);
    broken.edges.push_back({99, 0, 0, 1});
    broken.edges.push_back({0, 1, 0, 42});
    EXPECT_EQ(a.intersect(broken).planeCount(), 6u);
}

TEST(ConvexVolume, SpotLightPyramid)
{
    struct Case {
        SpotLightShape light;
    } cases[] = {
        {{{0, 0, 0}, {0, 0, 1}, 10.0f, std::numbers::pi_v<float> / 3}},
        {{{1, 2, 3}, {1, 0, 0}, 5.0f, 0.5f}},
        {{{0, 0, 0}, {0, -1, 0}, 8.0f, 1.2f}},
    };
    for (const Case& c : cases) {
        const SpotLightShape& l = c.light;
        ConvexVolume v = spotLightVolume(l);
        ASSERT_EQ(v.vertices.size(), 5u);
        ASSERT_EQ(v.planeCount(), 5u);
        ASSERT_EQ(v.edges.size(), 8u);
        expectNear(v.vertices[0], l.position, 0.0f);
        // Distance from the axis to a far corner. A square around a circle of radius R has its
        // corners at 1.4142 R, so 1.42 leaves the cone just within. With range 10 and angle pi /
        // 3, R is 5.77 and k is 8.20.
        const float k = l.range * std::tan(l.coneAngle * 0.5f) * 1.42f;
        for (int i = 1; i <= 4; ++i) {
            float3 off = v.vertices[i] - l.position;
            EXPECT_NEAR(dot(off, l.direction), l.range, 1e-4f);
            EXPECT_NEAR(float3::length(off - l.direction * l.range), k, 1e-4f);
        }
        expectConsistentTopology(v, v.centre);
        // The cone's own rim at the far end lies inside the pyramid.
        float3 s1 = normalizeSafe(cross(l.direction, std::fabs(l.direction.z) > 0.9f ? float3{1, 0, 1} : float3{0, 0, 1}));
        // At 0.99 of the range the cone's radius is 0.99 R, so 0.98 R is just within it.
        float3 rim = l.position + l.direction * (l.range * 0.99f) + s1 * (0.98f * l.range * std::tan(l.coneAngle * 0.5f));
        EXPECT_TRUE(v.containsPoint(rim));
    }
}

}  // namespace
}  // namespace Ozra
