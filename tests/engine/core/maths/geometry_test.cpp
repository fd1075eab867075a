/*
 * Checks boxes, spheres and the view frustum against small cases worked out by hand. The box and
 * sphere builders write to an output argument, and the bounding spheres are enlarged by a factor
 * of 1.001, which the expected radii repeat. The frustum tests build a projection, pass it with a
 * view to setupViewFrustum, and then read back planes, corners, axes and slices.
 */
#include "engine/core/maths/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/maths_expect.h"

namespace Ozra {
namespace {

using testsupport::expectNear;

TEST(AABB, FromPointsCoversEveryRangeAndNullGivesUnitBox)
{
    const float3 far1[] = {{200000, 0, 0}};
    const float3 mixed[] = {{-300000, 5, 1}, {2, -7, 400000}, {0, 0, 0}};
    // Null points or a zero count give the box from -1 to 1, not an empty one. A lone point at
    // 200000 must be both min and max, which a search started from too small a limit would miss.
    struct Case {
        const float3* points;
        int count;
        AABB expected;
    } cases[] = {
        {far1, 1, {{200000, 0, 0}, {200000, 0, 0}}},
        {mixed, 3, {{-300000, -7, 0}, {2, 5, 400000}}},
        {nullptr, 5, {{-1, -1, -1}, {1, 1, 1}}},
        {mixed, 0, {{-1, -1, -1}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        AABB box;
        AABB::fromPoints(box, c.points, c.count);
        expectNear(box.min, c.expected.min, 0.0f);
        expectNear(box.max, c.expected.max, 0.0f);
    }
    float3x4 shift = float3x4::identity();
    shift.m[3] = 10.0f;
    AABB box;
    AABB::fromTransformedPoints(box, mixed, 3, shift);
    expectNear(box.min, {-299990, -7, 0}, 0.0f);
    expectNear(box.max, {12, 5, 400000}, 0.0f);
    AABB::extend(box, {0, -100, 500000});
    expectNear(box.min, {-299990, -100, 0}, 0.0f);
    expectNear(box.max, {12, 5, 500000}, 0.0f);
}

TEST(AABB, TestSphere)
{
    const AABB box{{0, 0, 0}, {1, 1, 1}};
    // The answer here is 0 or 2, from the distance to the nearest point of the box. Beyond the
    // corner that is sqrt(3 * 0.25) = 0.866, more than 0.8; beyond the edge it is 0.707, which is
    // within reach.
    struct Case {
        float4 sphere;
        int expected;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f, 0.1f}, 2}, {{2.0f, 0.5f, 0.5f, 0.5f}, 0}, {{1.4f, 0.5f, 0.5f, 0.5f}, 2},
        {{1.5f, 1.5f, 1.5f, 0.8f}, 0},  // within reach on every axis, but the corner is too far
        {{1.5f, 1.5f, 0.5f, 0.8f}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(AABB::testSphere(box, c.sphere), c.expected);
}

TEST(Spheres, VsSphereMergeAndTransform)
{
    const float4 big{0, 0, 0, 5}, small{1, 0, 0, 1}, apart{10, 0, 0, 1};
    // The order of arguments matters: 2 means the first sphere lies within the second, equal
    // spheres included, while a larger first sphere holding the second gives 1. Spheres apart give
    // 0.
    EXPECT_EQ(sphereVsSphere(big, big), 2);
    EXPECT_EQ(sphereVsSphere(big, small), 1);
    EXPECT_EQ(sphereVsSphere(small, big), 2);
    EXPECT_EQ(sphereVsSphere(big, apart), 0);

    // Merging keeps the centre and raises the radius if needed: small needs 1 + 1 = 2, under 5,
    // while apart needs 10 + 1 = 11.
    float4 m = big;
    sphereMerge(m, small);
    EXPECT_EQ(m.w, 5.0f);
    sphereMerge(m, apart);
    EXPECT_EQ(m.w, 11.0f);
    EXPECT_EQ(m.x, 0.0f);

    // A quarter turn about z, scaled by 2 and moved by (1, 2, 3): (1, 0, 0) goes to (0, 2, 0) and
    // then to (1, 4, 3), and the radius doubles.
    float3x4 t{{0, -2, 0, 1, 2, 0, 0, 2, 0, 0, 2, 3}};
    float4 out;
    transformSphere({1, 0, 0, 1.5f}, out, t);
    EXPECT_NEAR(out.x, 1, 1e-6f);
    EXPECT_NEAR(out.y, 4, 1e-6f);
    EXPECT_NEAR(out.z, 3, 1e-6f);
    EXPECT_NEAR(out.w, 3, 1e-6f);
}

TEST(Spheres, BoundingSpheresOfPointSets)
{
    const float h = 1.001f * std::sqrt(2.0f) / 2.0f;
    const float3 two[] = {{0, 0, 0}, {4, 0, 0}};
    const float3 square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float3 tetra[] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
    struct Case {
        const float3* points;
        int count;
        float4 expected;
    } cases[] = {
        {two, 0, {0, 0, 0, 0}},
        {two, 1, {0, 0, 0, 0}},
        {two, 2, {2, 0, 0, 2.002f}},
        {square, 4, {0.5f, 0.5f, 0, h}},
        {tetra, 4, {0, 0, 0, 1.001f * std::sqrt(3.0f)}},
    };
    for (const Case& c : cases) {
        float4 s;
        boundingSphere(s, c.points, c.count);
        EXPECT_NEAR(s.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(s.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(s.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(s.w, c.expected.w, 1e-4f);
        // The quick sphere is never smaller than the exhaustive one and holds every point.
        float4 quick;
        keepSmallerSphere(quick, c.points, c.count);
        EXPECT_GE(quick.w + 1e-4f, s.w / 1.001f);
        for (int i = 0; i < c.count; ++i) EXPECT_LE(float3::length(c.points[i] - quick.xyz()), quick.w + 1e-4f);
    }
    EXPECT_TRUE(sphereContainsPoints({0, 0, 0, 0}, two, 0));
    EXPECT_FALSE(sphereContainsPoints({0, 0, 0, 4}, two, 2));  // a point on the surface is not inside
}

TEST(Spheres, CircumspheresRejectDegenerateInput)
{
    float4 s;
    // Three points on a line, like the four in one plane below, determine no single sphere.
    EXPECT_FALSE(triangleCircumsphere(s, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}));
    ASSERT_TRUE(triangleCircumsphere(s, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}));
    expectNear(s.xyz(), {1, 1, 0}, 1e-5f);
    EXPECT_NEAR(s.w, 1.001f * std::sqrt(2.0f), 1e-5f);
    EXPECT_FALSE(tetrahedronCircumsphere(s, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}));
    // The two orientations of one tetrahedron: only the positive one answers.
    EXPECT_TRUE(tetrahedronCircumsphere(s, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}));
    expectNear(s.xyz(), {0.5f, 0.5f, 0.5f}, 1e-5f);
    EXPECT_FALSE(tetrahedronCircumsphere(s, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}));
}

TEST(ViewFrustum, IdentityViewCornersPlanesAndSlices)
{
    float4x4 proj;
    float4x4::perspective(proj, 1.2f, 1.5f, 1.0f, 100.0f);
    ViewFrustum f;
    setupViewFrustum(f, float3x4::identity(), proj, -1.0f);
    EXPECT_EQ(f.planes.count, 6);
    // Bit 0 of a corner index picks the far end; bits 2 and 1 are the signs of clip x and y, so 5
    // is (1, -1, 1) and 3 is (-1, 1, 1).
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(f.planes.corners[i].z, (i & 1) ? -100.0f : -1.0f, 0.05f) << i;
    EXPECT_EQ(f.planes.containsPointMargin({0, 0, -50}, 0.0f), 1);
    EXPECT_EQ(f.planes.containsPointMargin({0, 0, 1}, 0.0f), 0);
    EXPECT_NEAR(f.nearDistance, 1.0f, 1e-4f);
    EXPECT_NEAR(f.farDistance, 100.0f, 0.05f);
    // halfHeight is taken at the far distance; 0.6 is half the field of view of 1.2.
    EXPECT_NEAR(f.halfHeight, std::tan(0.6f) * f.farDistance, 1e-3f);
    expectNear(f.forward, {0, 0, -1}, 0.0f);
    expectNear(f.up, {0, 1, 0}, 0.0f);
    expectNear(f.left, {-1, 0, 0}, 0.0f);

    float3 slice[4];
    frustumSliceBounds(f, 0.0f, slice);
    for (const float3& p : slice) expectNear(p, f.position, 0.0f);
    // The far slice matches the far corners.
    frustumSliceBounds(f, f.farDistance, slice);
    expectNear(slice[0], f.planes.corners[5], 0.05f);  // clip (1, -1, 1): bottom right
    expectNear(slice[2], f.planes.corners[3], 0.05f);  // clip (-1, 1, 1): top left

    // The far override changes the stored far and the slices, not the planes.
    ViewFrustum g;
    // A positive far distance replaces the projection's own, where -1 above kept it: halfHeight
    // drops from 68.4 to 27.4 with it.
    setupViewFrustum(g, float3x4::identity(), proj, 40.0f);
    EXPECT_EQ(g.farDistance, 40.0f);
    EXPECT_NEAR(g.halfHeight, std::tan(0.6f) * 40.0f, 1e-3f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.planes.planes[i].w, f.planes.planes[i].w);
}

TEST(ViewFrustum, MovedCameraKeepsCornersInsideItsPlanes)
{
    float4x4 proj;
    float4x4::perspective(proj, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 4000.0f);
    float3x4 view;
    // The eye is 50 units from its target, so forward is (0, 0.8, -0.6). The point (0, -80, 60) is
    // twice the eye position, hence behind the camera.
    float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
    ViewFrustum f;
    setupViewFrustum(f, view, proj, -1.0f);
    expectNear(f.position, {0, -40, 30}, 1e-3f);
    expectNear(f.forward, float3{0, 40, -30} * (1.0f / 50.0f), 1e-5f);
    EXPECT_EQ(f.planes.containsPointMargin({0, 0, 0}, 0.0f), 1);
    EXPECT_EQ(f.planes.containsPointMargin({0, -80, 60}, 0.0f), 0);
    // A corner lies on three of the planes, where its distance is about zero; with depths up to
    // 4000 the wide tolerance absorbs float rounding.
    for (int c = 0; c < 8; ++c)
        for (int p = 0; p < 6; ++p) EXPECT_GT(planeDot(f.planes.planes[p], f.planes.corners[c]), -0.5f) << c << " " << p;
}

}  // namespace
}  // namespace Ozra
