/*
 * Checks the PlaneSet queries in two ways: random plane sets are compared with plain scalar loops,
 * and a unit cube is tested against verdicts worked out by hand. A set is filled with planes and a
 * count, then passed through clipPolygon before it is queried. The integer queries for spheres,
 * polygons and volumes answer 0 outside, 1 inside and 2 crossing, while planeDistance and coverage
 * say the same with -1, 1 and 0. The last two tests pin the extremes: a set without planes, and a
 * count the set refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/core/maths/convex_volume.h"
#include "engine/core/maths/geometry.h"

namespace Ozra {
namespace {

// The unit cube [0, 1]³ as a six-plane set with its eight corners.
PlaneSet unitCubeSet()
{
    PlaneSet s;
    // Normals point inwards and w is the offset, so {-1, 0, 0, 1} gives 1 - x, which is positive
    // while x is below 1.
    const float4 planes[6] = {{1, 0, 0, 0}, {-1, 0, 0, 1}, {0, 1, 0, 0}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i) s.planes[i] = planes[i];
    s.count = 6;
    // The low three bits of i pick x, y and z: i = 5 gives the corner (1, 0, 1).
    for (int i = 0; i < 8; ++i)
        s.corners[i] = {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1), static_cast<float>((i >> 2) & 1)};
    EXPECT_TRUE(s.clipPolygon());
    return s;
}

// Plain loops over the set's own planes, the reference for the 4-wide paths.
float scalarPlaneDistance(const PlaneSet& s, const float4& sp)
{
    float result = 1.0f;
    for (int i = 0; i < s.count; ++i) {
        float d = planeDot(s.planes[i], sp.xyz());
        // One plane with the whole sphere behind it settles the answer, even if an earlier plane
        // was only crossed. A centre at x = -0.5 with radius 0.2 gives -0.5 + 0.2 = -0.3 against x
        // >= 0, so -1.
        if (d + sp.w < 0.0f) return -1.0f;
        if (d - sp.w < 0.0f) result = 0.0f;
    }
    return result;
}

float scalarCoverage(const PlaneSet& s, const AABB& b)
{
    float result = 1.0f;
    for (int i = 0; i < s.count; ++i) {
        const float4& p = s.planes[i];
        // The corner furthest along the normal; if even this one is behind the plane, the whole
        // box is. For 1 - x and a box from x = 2 to 3 it takes x = 2, giving -1.
        float3 far{p.x > 0 ? b.max.x : b.min.x, p.y > 0 ? b.max.y : b.min.y, p.z > 0 ? b.max.z : b.min.z};
        float3 near{p.x > 0 ? b.min.x : b.max.x, p.y > 0 ? b.min.y : b.max.y, p.z > 0 ? b.min.z : b.max.z};
        // The small threshold makes a box that only touches the plane from behind count as
        // outside, not as crossing.
        if (planeDot(p, far) < 1e-6f) return -1.0f;
        if (planeDot(p, near) < 1e-6f) result = 0.0f;
    }
    return result;
}

TEST(PlaneSet, FourWideTestsMatchThePlainLoopForEveryPlaneCount)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), pos(-3.0f, 3.0f), size(0.0f, 1.5f);
    // Running through the counts one by one also covers groups of four that are only partly
    // filled.
    for (int count = 1; count <= PlaneSet::kMaxPlanes; ++count) {
        for (int trial = 0; trial < 20; ++trial) {
            PlaneSet s;
            s.count = count;
            for (int i = 0; i < count; ++i) {
                float3 n = normalizeSafe({u(rng), u(rng), u(rng)});
                // The offset lies between 0.5 and 2.5, so the origin is in front of each plane and
                // the random set always encloses some space.
                s.planes[i] = {n.x, n.y, n.z, 1.5f + u(rng)};
            }
            ASSERT_TRUE(s.clipPolygon());
            for (int k = 0; k < 50; ++k) {
                float4 sphere{pos(rng), pos(rng), pos(rng), size(rng)};
                // Exact float comparison is fine here, as the reference returns only -1, 0 or 1.
                ASSERT_EQ(s.planeDistance(sphere), scalarPlaneDistance(s, sphere));
                float3 lo{pos(rng), pos(rng), pos(rng)};
                AABB box{lo, lo + float3{size(rng), size(rng), size(rng)}};
                ASSERT_EQ(s.coverage(box), scalarCoverage(s, box));
                // An inverted box (min above max) follows the same corner rule.
                AABB inverted{box.max, box.min};
                ASSERT_EQ(s.coverage(inverted), scalarCoverage(s, inverted));
                int t = s.testSphere(sphere);
                EXPECT_EQ(t == 0, scalarPlaneDistance(s, sphere) < 0.0f);
            }
        }
    }
}

TEST(PlaneSet, SphereBoxAndPointTestsAgainstACube)
{
    PlaneSet s = unitCubeSet();
    struct SphereCase {
        float4 sphere;
        int test;
        float distance;
    } spheres[] = {
        {{0.5f, 0.5f, 0.5f, 0.2f}, 1, 1.0f},
        {{0.0f, 0.5f, 0.5f, 0.2f}, 2, 0.0f},  // centre on a plane
        {{-0.5f, 0.5f, 0.5f, 0.2f}, 0, -1.0f},
        {{0.5f, 0.5f, 0.5f, 2.0f}, 2, 0.0f},
    };
    for (const SphereCase& c : spheres) {
        // The radius 2 sphere at the centre is 0.5 from each face: 0.5 + 2 is not negative but 0.5
        // - 2 is, so it crosses.
        EXPECT_EQ(s.testSphere(c.sphere), c.test);
        EXPECT_EQ(s.planeDistance(c.sphere), c.distance);
    }
    struct BoxCase {
        AABB box;
        float coverage;
    } boxes[] = {
        {{{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}, 1.0f},
        {{{0.5f, 0.5f, 0.5f}, {1.5f, 0.8f, 0.8f}}, 0.0f},
        {{{2.0f, 0.2f, 0.2f}, {3.0f, 0.8f, 0.8f}}, -1.0f},
        {{{-1.0f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}}, 0.0f},
    };
    for (const BoxCase& c : boxes) EXPECT_EQ(s.coverage(c.box), c.coverage);

    // The centre is 0.5 from each face, so a margin of 0.4 fits and one of 0.6 does not.
    EXPECT_EQ(s.containsPointMargin({0.5f, 0.5f, 0.5f}, 0.4f), 1);
    EXPECT_EQ(s.containsPointMargin({0.5f, 0.5f, 0.5f}, 0.6f), 0);
    const float3 apart[] = {{2, 0.5f, 0.5f}, {3, 0.2f, 0.1f}};
    const float3 across[] = {{2, 0.5f, 0.5f}, {-1, 0.5f, 0.5f}};
    // Both points lie beyond x = 1, so a single plane rejects them together.
    EXPECT_EQ(s.clipPoints(apart, 2), 0);
    // These points are outside too, but behind opposite faces. No single plane excludes both, so
    // the answer is crossing.
    EXPECT_EQ(s.clipPoints(across, 2), 2);
}

TEST(PlaneSet, PolygonAndVolumeTests)
{
    PlaneSet s = unitCubeSet();
    const float4 zHalf{0, 0, 1, -0.5f};
    const float3 inner[] = {{0.2f, 0.2f, 0.5f}, {0.8f, 0.2f, 0.5f}, {0.8f, 0.8f, 0.5f}};
    const float3 crossing[] = {{0.2f, 0.2f, 0.5f}, {1.8f, 0.2f, 0.5f}, {0.8f, 0.8f, 0.5f}};
    const float3 beside[] = {{2.2f, 0.2f, 0.5f}, {2.8f, 0.2f, 0.5f}, {2.8f, 0.8f, 0.5f}};
    const float3 above[] = {{0.2f, 0.2f, 3.0f}, {0.8f, 0.2f, 3.0f}, {0.8f, 0.8f, 3.0f}};
    struct Case {
        float4 plane;
        const float3* points;
        int expected;
    } cases[] = {
        {zHalf, inner, 1}, {zHalf, crossing, 2}, {zHalf, beside, 0},
        {{0, 0, 1, -3.0f}, above, 0},  // the whole cube lies on one side of the polygon's plane
    };
    // The crossing triangle has one vertex at x = 1.8, past the x = 1 face; the one beside the
    // cube has all three past it.
    for (const Case& c : cases) EXPECT_EQ(s.testBox(c.plane, c.points, 3), c.expected);

    const float3x4 id = float3x4::identity();
    EXPECT_EQ(s.testVolume(boxVolume({{0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}}, id)), 1);
    EXPECT_EQ(s.testVolume(boxVolume({{0.5f, 0.5f, 0.5f}, {1.8f, 0.8f, 0.8f}}, id)), 2);
    EXPECT_EQ(s.testVolume(boxVolume({{2.0f, 0.2f, 0.2f}, {3.0f, 0.8f, 0.8f}}, id)), 0);
    // A slab that passes every cube plane's vertex test but whose own plane excludes every corner.
    ConvexVolume slab = boxVolume({{-5.0f, -5.0f, -5.0f}, {5.0f, 5.0f, 5.0f}}, id);
    // The largest value a cube corner can reach is 1 + 1 + 1 - 3.5 = -0.5 at (1, 1, 1), so the
    // added plane has the whole cube behind it.
    slab.planes.push_back({1, 1, 1, -3.5f});
    EXPECT_EQ(s.testVolume(slab), 0);
}

TEST(PlaneSet, EmptySetAnswersInside)
{
    PlaneSet s;
    ASSERT_TRUE(s.clipPolygon());
    const float3 p{1e6f, -3, 2};
    // With no plane to fail or cross, even a point a million units away counts as inside.
    EXPECT_EQ(s.containsPointMargin(p, 0.0f), 1);
    EXPECT_EQ(s.testSphere({0, 0, 0, 1}), 1);
    EXPECT_EQ(s.planeDistance({1e5f, 0, 0, 1}), 1.0f);
    EXPECT_EQ(s.coverage({{-1e4f, -1, -1}, {1, 1, 1}}), 1.0f);
    EXPECT_EQ(s.testVolume(boxVolume({{0, 0, 0}, {1, 1, 1}}, float3x4::identity())), 1);
}

TEST(PlaneSet, SetsBeyondCapacityAreRefusedAndAnswerVisible)
{
    // Well outside the unit cube, so a usable cube set would answer 0 for it.
    const ConvexVolume far = boxVolume({{50, 50, 50}, {51, 51, 51}}, float3x4::identity());
    const float3 farPoints[] = {{50, 50, 50}, {51, 50, 50}, {51, 51, 50}};
    for (int count : {9, 12, 16, 17, 1000, -1}) {
        PlaneSet s = unitCubeSet();
        s.count = count;
        // Distinct offsets in the spare slots make a plane that was moved or overwritten show up
        // in the comparison below.
        for (int i = 6; i < PlaneSet::kPlaneSlots; ++i) s.planes[i] = {0, 0, 1, static_cast<float>(i)};
        PlaneSet before = s;
        // The cube was accepted before its count changed, so this refusal has to replace the
        // earlier result.
        EXPECT_FALSE(s.clipPolygon());
        for (int i = 0; i < PlaneSet::kPlaneSlots; ++i) EXPECT_EQ(s.planes[i].w, before.planes[i].w) << count;
        // Conservative answers: nothing is culled by a set the tests cannot hold.
        EXPECT_EQ(s.containsPointMargin({50, 50, 50}, 0.0f), 1);
        EXPECT_EQ(s.clipPoints(farPoints, 3), 2);
        EXPECT_EQ(s.testSphere({50, 50, 50, 1}), 2);
        EXPECT_EQ(s.planeDistance({50, 50, 50, 1}), 0.0f);
        EXPECT_EQ(s.coverage({{50, 50, 50}, {51, 51, 51}}), 0.0f);
        EXPECT_EQ(s.testBox({0, 0, 1, -50}, farPoints, 3), 2);
        EXPECT_EQ(s.testVolume(far), 2);
    }
}

}  // namespace
}  // namespace Ozra
