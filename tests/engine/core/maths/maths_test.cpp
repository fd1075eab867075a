/*
 * Checks quaternions, matrices, small helpers and the four-lane sine and cosine against known
 * results or a second route to the same result. Random inputs come from generators with fixed
 * seeds, so a failure repeats. Round trips carry much of the weight: a transform is built and
 * decomposed, a matrix multiplied by its inverse, a projection read back into its parameters. Zero
 * tolerance stands where values are copied or computed the same way twice.
 */
#include "engine/core/maths/maths.h"
#include "engine/core/maths/simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include <numbers>
#include <random>

#include "tests/support/maths_expect.h"

namespace Ozra {
namespace {

using testsupport::expectNear;

constexpr float kPi = std::numbers::pi_v<float>;

// Four independent normal draws, divided by their length, spread evenly over the rotations,
// because together they have no preferred direction.
quat randomUnitQuat(std::mt19937& rng)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    quat q{n(rng), n(rng), n(rng), n(rng)};
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// Entries lie in -2 to 2 and the diagonal is raised to 2 to 6, which makes a near-singular matrix
// unlikely; the inverse test depends on that.
float3x4 randomAffine(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    float3x4 m;
    for (float& v : m.m) v = u(rng);
    // Keep it well conditioned.
    m.m[0] += 4.0f;
    m.m[5] += 4.0f;
    m.m[10] += 4.0f;
    return m;
}

TEST(Quat, AngleAndSlerpEdgeCases)
{
    // Quaternions hold half angles: a turns 0.6 radians about z, b 0.8 about x. negB is the same
    // rotation as b with the signs flipped.
    const quat a{0.0f, 0.0f, std::sin(0.3f), std::cos(0.3f)};
    const quat b{std::sin(0.4f), 0.0f, 0.0f, std::cos(0.4f)};
    const quat negB{-b.x, -b.y, -b.z, -b.w};
    // Results pass through the reciprocal square-root estimate: compare with tolerances.
    EXPECT_NEAR(quatAngle(a, a), 0.0f, 1e-3f);
    // The angle is between the four-component vectors, not the rotations: a and -a turn alike yet
    // lie pi apart.
    EXPECT_NEAR(quatAngle(a, quat{-a.x, -a.y, -a.z, -a.w}), kPi, 1e-3f);

    struct Case {
        quat from, to;
        float t;
        quat expected;
    } cases[] = {
        {a, a, 0.5f, a}, {a, b, 0.0f, a}, {a, b, 1.0f, b},
        {a, negB, 1.0f, b},  // the shorter arc flips the negated end
    };
    for (const Case& c : cases) {
        quat out;
        quatSlerp(c.from, out, c.to, c.t);
        EXPECT_NEAR(out.x, c.expected.x, 1e-4f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
        EXPECT_NEAR(out.z, c.expected.z, 1e-4f);
        EXPECT_NEAR(out.w, c.expected.w, 1e-4f);
    }
    // Halfway between two rotations about z is the half angle.
    quat z0{0, 0, 0, 1}, z1{0, 0, std::sin(0.5f), std::cos(0.5f)}, mid;
    quatSlerp(z0, mid, z1, 0.5f);
    EXPECT_NEAR(mid.z, std::sin(0.25f), 1e-4f);
    EXPECT_NEAR(mid.w, std::cos(0.25f), 1e-4f);
}

TEST(Float3x4, FromQuaternionNormalisesAndFromPositionQuatIsItsTranspose)
{
    float3x4 m;
    float3x4::fromQuaternion(m, quat{0, 0, 0, 2});
    expectNear(m, float3x4::identity(), 1e-6f);

    std::mt19937 rng(7);
    for (int i = 0; i < 20; ++i) {
        quat q = randomUnitQuat(rng);
        float3x4 r, t;
        float3x4::fromQuaternion(r, quat{q.x * 3, q.y * 3, q.z * 3, q.w * 3});
        float3x4::fromPositionQuat(PosScaleQuat{{1, 2, 3}, 2.0f, q}, t);
        // fromPositionQuat lays out the rotation transposed against fromQuaternion, so swapping
        // one for the other turns the opposite way. The factor 2 is the scale; the 3 on q must
        // vanish in normalising.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(t(row, col), 2.0f * r(col, row), 1e-5f);
        expectNear(t.translation(), {1, 2, 3}, 0.0f);
    }
}

TEST(Float3x4, DecomposeInvertsFromPositionQuatOverRandomInputs)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-100.0f, 100.0f), scale(0.1f, 4.0f);
    for (int i = 0; i < 1000; ++i) {
        PosScaleQuat in{{pos(rng), pos(rng), pos(rng)}, scale(rng), randomUnitQuat(rng)};
        float3x4 m;
        float3x4::fromPositionQuat(in, m);
        PosScaleQuat out;
        decomposeTransform(out, m);
        expectNear(out.position, in.position, 1e-5f);
        EXPECT_NEAR(out.scale, in.scale, 1e-5f);
        // q and -q are one rotation, so either may come back; the sign of the dot product picks
        // the one to compare.
        float sign = (out.rotation.w * in.rotation.w + out.rotation.x * in.rotation.x + out.rotation.y * in.rotation.y +
                      out.rotation.z * in.rotation.z) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * out.rotation.x, in.rotation.x, 1e-5f) << i;
        EXPECT_NEAR(sign * out.rotation.y, in.rotation.y, 1e-5f) << i;
        EXPECT_NEAR(sign * out.rotation.z, in.rotation.z, 1e-5f) << i;
        EXPECT_NEAR(sign * out.rotation.w, in.rotation.w, 1e-5f) << i;
    }
}

// A zero-length axis has no direction and counts as its unit axis, so a transform at scale 0
// (or flattened along one axis) decomposes without NaN.
TEST(Float3x4, DecomposeTakesAZeroAxisAsItsUnitAxis)
{
    const float half = std::sqrt(0.5f);
    struct Case {
        float3x4 m;
        float scale;
        quat rotation;
    };
    // The scale is the mean of the three axis lengths: two unit axes and a zero one give 2 / 3. In
    // the third case the substituted x axis completes a quarter turn about x, with half being both
    // the sine and the cosine of 45 degrees.
    const Case cases[] = {
        {{{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}}, 0.0f, {0, 0, 0, 1}},
        {{{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}}, 2.0f / 3.0f, {0, 0, 0, 1}},
        {{{0, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}}, 2.0f / 3.0f, {-half, 0, 0, half}},
    };
    for (const Case& c : cases) {
        PosScaleQuat out;
        decomposeTransform(out, c.m);
        EXPECT_NEAR(out.scale, c.scale, 1e-6f);
        const float sign = out.rotation.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(sign * out.rotation.x, c.rotation.x, 1e-6f);
        EXPECT_NEAR(sign * out.rotation.y, c.rotation.y, 1e-6f);
        EXPECT_NEAR(sign * out.rotation.z, c.rotation.z, 1e-6f);
        EXPECT_NEAR(sign * out.rotation.w, c.rotation.w, 1e-6f);
    }
}

TEST(Float3x4, ProductsTransformsAndInverses)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 50; ++i) {
        float3x4 a = randomAffine(rng), b = randomAffine(rng);
        float3 p{1.5f, -2.0f, 0.25f};
        // out applies b first, then a; out may alias an input.
        float3x4 ab;
        float3x4::multiply(ab, a, b);
        float3 viaProduct, viaSteps;
        float3x4::transformPoint(ab, viaProduct, p);
        float3x4::transformPoint(b, viaSteps, p);
        float3x4::transformPoint(a, viaSteps, viaSteps);
        expectNear(viaProduct, viaSteps, 1e-3f);
        // The output is also an input here; writing an entry before it was last read would change
        // the result, so the match has to be exact.
        float3x4 aliased = a;
        float3x4::multiply(aliased, aliased, b);
        expectNear(aliased, ab, 0.0f);

        // Inverse through the refined reciprocal estimate: a·a⁻¹ ≈ identity.
        float3x4 inv = a;
        float3x4::inverse(inv);
        float3x4 id;
        float3x4::multiply(id, a, inv);
        expectNear(id, float3x4::identity(), 1e-4f);

        // A transformed plane keeps every transformed point on its side, at a scaled distance.
        float4 plane{0.3f, -0.5f, 0.8f, 1.0f}, moved;
        // The value of planeDot is carried over unchanged, so under a scaling matrix the moved
        // normal is not of unit length. It has to be renormalised before planeDot can serve as a
        // distance.
        float3x4::transformPlane(a, moved, plane);
        float3 q;
        float3x4::transformPoint(a, q, p);
        EXPECT_NEAR(planeDot(moved, q), planeDot(plane, p), 1e-3f);
    }
}

TEST(Float3x4, InverseTransposeCarriesNormals)
{
    float3x4 m{{2, 0, 0, 5, 0, 4, 0, 6, 0, 0, 8, 7}};
    // Works in place on the 3x3 part and clears the translation, which has no meaning for normals.
    float3x4::inverseTranspose(m);
    expectNear(m, float3x4{{0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0}}, 1e-6f);
}

TEST(Float3x4, BatchTransformMatchesPointTransformWithoutTranslation)
{
    std::mt19937 rng(3);
    float3x4 m = randomAffine(rng);
    float3x4 linear = m;
    // The batch version ignores the translation, so the expected points come from a copy of m
    // without it.
    linear.m[3] = linear.m[7] = linear.m[11] = 0.0f;
    std::uniform_real_distribution<float> u(-10.0f, 10.0f);
    // The counts cover nothing, fewer than four, exactly four and leftovers after groups of four.
    // The batch overwrites v, hence the expected values are taken first.
    for (int count : {0, 1, 3, 4, 7, 9}) {
        std::vector<float3> v(count), expected(count);
        for (int i = 0; i < count; ++i) {
            v[i] = {u(rng), u(rng), u(rng)};
            float3x4::transformPoint(linear, expected[i], v[i]);
        }
        float3x4::transformPointsBatch(m, v.data(), count);
        for (int i = 0; i < count; ++i) expectNear(v[i], expected[i], 1e-4f);
    }
}

TEST(Float3x4, OrthonormalizeKeepsTranslationAndMakesRowsOrthonormal)
{
    float3x4 m{{1.1f, 0.1f, 0.0f, 9, 0.2f, 0.9f, 0.1f, 8, 0.0f, 0.3f, 1.2f, 7}};
    float3x4::orthonormalize(m);
    float3 r[3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[4], m.m[5], m.m[6]}, {m.m[8], m.m[9], m.m[10]}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(float3::length(r[i]), 1.0f, 1e-5f);
        for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(r[i], r[j]), 0.0f, 1e-5f);
    }
    expectNear(m.translation(), {9, 8, 7}, 0.0f);
}

TEST(Float4x4, PerspectiveMapsNearAndFarToClipRangeAndParamsRoundTrip)
{
    struct Case {
        float fov, aspect, nearZ, farZ;
    } cases[] = {{kPi / 2, 1.0f, 0.1f, 4000.0f}, {1.0f, 16.0f / 9.0f, 1.0f, 100.0f}, {0.4f, 0.5f, 2.0f, 50.0f}};
    for (const Case& c : cases) {
        float4x4 p;
        float4x4::perspective(p, c.fov, c.aspect, c.nearZ, c.farZ);
        float3 n, f;
        float4x4::projectPoint(p, n, {0, 0, -c.nearZ});
        float4x4::projectPoint(p, f, {0, 0, -c.farZ});
        EXPECT_NEAR(n.z, -1.0f, 1e-4f);
        EXPECT_NEAR(f.z, 1.0f, 1e-3f);
        // For 0.1 and 4000, m22 is about -1.00005, leaving -0.00005 after adding 1. Float steps
        // near 1 are about 1e-7, so a relative error around 0.001 in far is normal.
        float4 params;
        float4x4::perspectiveParams(p, params);
        EXPECT_NEAR(params.x, c.fov, 1e-5f);
        EXPECT_NEAR(params.y, c.aspect, 1e-5f);
        EXPECT_NEAR(params.z, c.nearZ, 1e-3f * c.nearZ);
        // far comes from 1 + m22, which cancels in float for a large far/near ratio.
        EXPECT_NEAR(params.w, c.farZ, 2e-3f * c.farZ);
    }
}

TEST(Float4x4, OrthoLookAtInverseAndTranspose)
{
    float4x4 o;
    // Arguments run left, right, bottom, top, near, far; near and far are distances, so the points
    // sit at z = -1 and -11.
    float4x4::ortho(o, -2, 6, -1, 3, 1, 11);
    float3 lo, hi;
    float4x4::projectPoint(o, lo, {-2, -1, -1});
    float4x4::projectPoint(o, hi, {6, 3, -11});
    expectNear(lo, {-1, -1, -1}, 1e-6f);
    expectNear(hi, {1, 1, 1}, 1e-6f);

    // lookAt puts the eye at the origin and the target straight down -z.
    float3x4 view;
    float4x4::lookAt(view, {0, -40, 30}, {0, 0, 0}, {0, 0, 1});
    float3 eye, target;
    float3x4::transformPoint(view, eye, {0, -40, 30});
    float3x4::transformPoint(view, target, {0, 0, 0});
    expectNear(eye, {0, 0, 0}, 1e-4f);
    expectNear(target, {0, 0, -50}, 1e-4f);

    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int k = 0; k < 20; ++k) {
        float4x4 m;
        for (float& v : m.m) v = u(rng);
        for (int i = 0; i < 4; ++i) m(i, i) += 3.0f;
        float4x4 inv = m, prod;
        float4x4::inverse(inv);
        // float4x4::multiply takes its output second, while float3x4::multiply takes it first.
        // With non-const matrices the compiler accepts either order.
        float4x4::multiply(m, prod, inv);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(prod.m[i], float4x4::identity().m[i], 1e-4f);
        float4x4 t = m;
        float4x4::transpose(t);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(t(r, c), m(c, r));
    }
}

TEST(Maths, ColorByteKeyPairsAndTranspose)
{
    // The input is multiplied by 255 and truncated towards zero, so 0.5 gives 127.5 and then 127.
    // Input above 1 is cut to 255, but there is no floor at 0: -0.5 gives -127.
    struct Case {
        float in;
        int out;
    } cases[] = {{1.5f, 255}, {1.0f, 255}, {0.5f, 127}, {0.0f, 0}, {-0.5f, -127}};
    for (const Case& c : cases) EXPECT_EQ(colorByte(c.in), c.out) << c.in;

    float a[12], b[12], out[12];
    for (int i = 0; i < 12; ++i) {
        a[i] = static_cast<float>(i);
        b[i] = 100.0f + static_cast<float>(i);
    }
    scaleKeyPair(a, out, 0.5f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], a[i] * 0.5f);
    addKeyPair(a, out, b);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], a[i] + b[i]);

    float3x3 m{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
    float3x3::transpose(m);
    const float expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], expected[i]);
}

TEST(Maths, RecordLayoutsArePlainFloatArrays)
{
    // Checked at compile time: a padded or enlarged type stops the build. SUCCEED merely records
    // that the test ran.
    static_assert(sizeof(float3) == 12 && sizeof(float4) == 16 && sizeof(quat) == 16);
    static_assert(sizeof(float3x4) == 48 && sizeof(float4x4) == 64 && alignof(float4x4) == 16);
    static_assert(sizeof(AABB) == 24 && sizeof(PosScaleQuat) == 32);
    SUCCEED();
}

}  // namespace
}  // namespace Ozra

// The four-lane sine and cosine: never more than one unit in the last place from the C
// library's float functions, and almost always the correctly rounded float (taken from
// the long double functions), which the float functions miss about once in a hundred.
TEST(Simd, SinCos4MatchesTheLibraryWithinOneUlp)
{
    // Counts the float steps between a and b. Bit patterns of negative floats are mirrored so that
    // the integers grow in the same order as the floats: -0.0 is INT32_MIN and becomes 0, the same
    // as +0.0, and the negative float next to zero becomes -1. Subtracting in 64 bits avoids
    // overflow. Two NaNs count as equal, one alone as a huge distance.
    auto ulps = [](float a, float b) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : 1 << 30;
        int32_t ia, ib;
        std::memcpy(&ia, &a, 4);
        std::memcpy(&ib, &b, 4);
        if (ia < 0) ia = INT32_MIN - ia;
        if (ib < 0) ib = INT32_MIN - ib;
        return static_cast<int>(std::min<int64_t>(std::llabs(int64_t(ia) - ib), 1 << 30));
    };
    // Signed zeros, tiny values, quadrant edges, the neighbouring floats on both sides of 2^19,
    // large magnitudes and non-finite values. Infinity has a NaN sine, which is why ulps must
    // accept two NaNs.
    std::vector<float> inputs = {0.0f,      -0.0f,       1e-30f,    -1e-8f,     0.5f,     1.5707964f, 3.1415927f,
                                 -3.1415927f, 4.712389f, 6.2831855f, 100.0f,   -1000.5f,   524287.97f, 524288.0f,
                                 600000.0f, -3e7f,       1e30f,     std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min()};
    std::mt19937 random(5);
    std::uniform_real_distribution<float> wide(-2000.0f, 2000.0f), narrow(-7.0f, 7.0f);
    for (int i = 0; i < 200000; ++i) inputs.push_back(i % 2 ? wide(random) : narrow(random));
    for (float k = -4000; k <= 4000; ++k) inputs.push_back(k * 1.5707964f);  // near the quadrant edges
    while (inputs.size() % 4) inputs.push_back(1.0f);
    size_t differ = 0;
    for (size_t i = 0; i < inputs.size(); i += 4) {
        __m128 s, c;
        Ozra::simd::sinCos4(_mm_loadu_ps(&inputs[i]), s, c);
        float sines[4], cosines[4];
        _mm_storeu_ps(sines, s);
        _mm_storeu_ps(cosines, c);
        for (int k = 0; k < 4; ++k) {
            const float x = inputs[i + k];
            ASSERT_LE(ulps(sines[k], std::sin(x)), 1) << "sin " << x;
            ASSERT_LE(ulps(cosines[k], std::cos(x)), 1) << "cos " << x;
            // NaN differs from itself, so the three non-finite inputs add 6 here whatever sinCos4
            // returns.
            differ += (sines[k] != static_cast<float>(std::sin(static_cast<long double>(x)))) +
                      (cosines[k] != static_cast<float>(std::cos(static_cast<long double>(x))));
            // ulps treats both zeros alike, so the sign is checked apart.
            if (x == 0.0f) {
                EXPECT_EQ(std::signbit(sines[k]), std::signbit(x));
            }
        }
        float one, other;
        Ozra::simd::sinCos(inputs[i], one, other);
        // The single-value version must match lane 0 bit for bit. Comparing bytes also tells 0.0
        // from -0.0 and lets identical NaNs pass.
        EXPECT_EQ(std::memcmp(&one, &sines[0], 4), 0);
        EXPECT_EQ(std::memcmp(&other, &cosines[0], 4), 0);
    }
    // The 208024 inputs allow at most 19 differences among 416048 results, 6 of them used up by
    // NaN.
    EXPECT_LT(differ, inputs.size() / 10000) << differ << " of " << 2 * inputs.size();
}
