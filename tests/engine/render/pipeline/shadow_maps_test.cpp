// Cascade splits and cascade windows, the PCF kernel, the rigid inverse and
// the shadow surfaces of the set.
#include "engine/render/pipeline/shadow_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_settings.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;

namespace {

Ozra::ViewFrustum cameraAt(const float3& eye, const float3& target, float nearZ = 1.0f, float farZ = 1000.0f)
{
    float3x4 view;
    float4x4::lookAt(view, eye, target, {0, 0, 1});
    float4x4 projection;
    float4x4::perspective(projection, 1.0f, 16.0f / 9.0f, nearZ, farZ);
    Ozra::ViewFrustum f;
    Ozra::setupViewFrustum(f, view, projection, -1.0f);
    return f;
}

const float3 kSunDirection{0.3f, 0.2f, -0.93f};

}  // namespace

TEST(ShadowMaps, CascadeSplitsFollowTheBlendOfLogarithmicAndLinear)
{
    float splits[4];
    computeCascadeSplits(1.0f, 100.0f, kCascadeLambda, 4, splits);
    EXPECT_NEAR(splits[0], 7.68f, 0.01f);
    EXPECT_NEAR(splits[1], 18.10f, 0.01f);
    EXPECT_NEAR(splits[2], 40.35f, 0.01f);
    EXPECT_NEAR(splits[3], 100.0f, 1e-3f);
    computeCascadeSplits(1.0f, 100.0f, kCascadeLambda, 1, splits);
    EXPECT_NEAR(splits[0], 100.0f, 1e-3f);
}

// A camera near at or below 0, or a shadow distance not beyond it, would give
// NaN or infinite splits: both are moved apart and the splits stay finite and rising.
TEST(ShadowMaps, CascadeSplitsStayFiniteForADegenerateRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float nearZ, farZ;
    } cases[] = {{0.0f, 100.0f}, {-1.0f, 100.0f}, {5.0f, 5.0f}, {5.0f, 1.0f}, {1.0f, 0.0f}, {nan, 50.0f}, {1.0f, nan}};
    for (const auto& c : cases) {
        float splits[4];
        computeCascadeSplits(c.nearZ, c.farZ, kCascadeLambda, 4, splits);
        float previous = 0.0f;
        for (float s : splits) {
            EXPECT_TRUE(std::isfinite(s)) << c.nearZ << " .. " << c.farZ;
            EXPECT_GT(s, previous) << c.nearZ << " .. " << c.farZ;
            previous = s;
        }
    }
}

// Each cascade's window holds every corner of its slice of the camera frustum,
// between the light projection's near and far planes.
TEST(ShadowMaps, EachCascadeWindowHoldsItsSliceOfTheCameraFrustum)
{
    const Ozra::ViewFrustum camera = cameraAt({5, -30, 8}, {0, 0, 0});
    CascadeRecord cascades[4];
    buildCascades(kSunDirection * (1.0f / float3::length(kSunDirection)), camera, 4, 150.0f, 1024.0f, 4.0f, 500.0f,
                  cascades);
    for (int i = 0; i < 4; ++i) {
        const CascadeRecord& c = cascades[i];
        EXPECT_FLOAT_EQ(c.sliceNear, i == 0 ? 1.0f : cascades[i - 1].sliceFar);
        float3 corners[8];
        Ozra::frustumSliceBounds(camera, c.sliceNear, corners);
        Ozra::frustumSliceBounds(camera, c.sliceFar, corners + 4);
        float4x4 viewProjection;
        float4x4::multiply(c.lightProjection, viewProjection, float4x4::fromAffine(c.lightView));
        for (const float3& corner : corners) {
            float3 p;
            float4x4::projectPoint(viewProjection, p, corner);
            EXPECT_LE(std::fabs(p.x), 1.0f) << "cascade " << i;
            EXPECT_LE(std::fabs(p.y), 1.0f) << "cascade " << i;
            EXPECT_LE(std::fabs(p.z), 1.0f) << "cascade " << i;
        }
        EXPECT_FLOAT_EQ(c.boxMax.z, -0.1f);
        EXPECT_FLOAT_EQ(c.boxMin.z, -(c.sphere.w + 1000.0f));
    }
    EXPECT_NEAR(cascades[3].sliceFar, 150.0f, 1e-3f);
}

// Moving the camera by less than a texel keeps the window on the same texel
// grid: its edges move against the world origin by whole snapped texels only.
TEST(ShadowMaps, CascadeWindowStaysOnTheTexelGridAsTheCameraMoves)
{
    const float3 direction = kSunDirection * (1.0f / float3::length(kSunDirection));
    CascadeRecord a[1], b[1];
    buildCascades(direction, cameraAt({5, -30, 8}, {0, 0, 0}), 1, 40.0f, 512.0f, 4.0f, 500.0f, a);
    buildCascades(direction, cameraAt({5.013f, -30.007f, 8}, {0.013f, -0.007f, 0}), 1, 40.0f, 512.0f, 4.0f, 500.0f, b);
    ASSERT_NEAR(a[0].sphere.w, b[0].sphere.w, 1e-4f);
    const float snapped = (a[0].right - a[0].left) / 512.0f;
    // The window's left and bottom edges, measured from the world origin in light space.
    auto edges = [](const CascadeRecord& c) {
        return std::pair{c.left - c.lightView.m[3], c.bottom - c.lightView.m[7]};
    };
    const auto [ax, ay] = edges(a[0]);
    const auto [bx, by] = edges(b[0]);
    for (float steps : {(ax - bx) / snapped, (ay - by) / snapped})
        EXPECT_NEAR(steps, std::round(steps), 2e-3f);
    EXPECT_NE(a[0].lightView.m[3], b[0].lightView.m[3]);  // the light view itself moved
}

TEST(ShadowMaps, PcfKernelStartsOnThePositiveXAxisWithRadiiInRange)
{
    const float4* kernel = pcfKernel();
    EXPECT_GT(kernel[0].x, 0.0f);
    EXPECT_EQ(kernel[0].y, 0.0f);
    for (int i = 0; i < kPcfKernelSize; ++i) {
        const float radius = std::hypot(kernel[i].x, kernel[i].y);
        EXPECT_GE(radius, 0.4f - 1e-5f) << i;
        EXPECT_LE(radius, 4.0f + 1e-5f) << i;
        EXPECT_EQ(kernel[i].z, 0.0f);
        EXPECT_EQ(kernel[i].w, 0.0f);
    }
}

TEST(ShadowMaps, RigidInverseUndoesARotationAndTranslation)
{
    float3x4 m;
    float4x4::lookAt(m, {3, -7, 2}, {1, 4, -5}, {0, 0, 1});
    float3x4 inverse, product;
    rigidInverse(m, inverse);
    float3x4::multiply(product, m, inverse);
    const float3x4 identity = float3x4::identity();
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(product.m[i], identity.m[i], 1e-5f) << i;
}

class ShadowMapSetTest : public test_support::NullDeviceTest {};

TEST_F(ShadowMapSetTest, SetMakesTheSunSpotAndAtlasSurfacesOrNoneWithoutHardwareMaps)
{
    RenderDeviceSettings s;
    s.shadowMapSize[0] = 64;
    s.shadowMapSize[1] = 32;
    {
        ShadowMapSet set(s);
        EXPECT_TRUE(set.first.usable());
        EXPECT_TRUE(set.second.usable());
        EXPECT_NE(set.first.surface, set.second.surface);
        EXPECT_EQ(set.first.width, 64u);
        EXPECT_EQ(set.second.height, 32u);
        EXPECT_EQ(set.pointAtlas.width, 96u);
        EXPECT_EQ(set.pointAtlas.height, 64u);
        EXPECT_EQ(set.pointAtlas.surface->name(), "NativeShadowMap");
        EXPECT_EQ(set.pointAtlas.surface->format, plat::d3d::D3DFMT_D24S8);
    }
    s.shadowMapSize[1] = 64;
    {
        ShadowMapSet set(s);
        EXPECT_EQ(set.first.surface, set.second.surface);  // one size: the sun's surface is shared
        setShadowMapSet(&set);
        EXPECT_EQ(shadowMapSet(), &set);
    }
    EXPECT_EQ(shadowMapSet(), nullptr);  // a set leaving takes the global pointer with it
    s.hardwareShadowMaps = 0;
    ShadowMapSet none(s);
    EXPECT_FALSE(none.first.usable());
    EXPECT_FALSE(none.pointAtlas.usable());
    EXPECT_EQ(none.pointAtlas.width, 192u);
}
