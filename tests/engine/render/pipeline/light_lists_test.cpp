// The pipeline's light lists: the records and shadow views each kind of light
// gets, the visibility tests, and the lights kept out for unusable values.
#include "engine/render/pipeline/light_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;
using Ozra::float4x4;

namespace {

class LightListsTest : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        NullDeviceTest::SetUp();
        registerPipelineLightLists();
        queue = std::make_unique<RenderQueue>(16);
        // The camera at (0, -40, 10) looking along +y.
        float3x4 view;
        float4x4::lookAt(view, {0, -40, 10}, {0, 0, 10}, {0, 0, 1});
        float4x4 projection;
        float4x4::perspective(projection, 1.0f, 1.0f, 0.5f, 500.0f);
        queue->setCamera(view, projection, nullptr);
    }
    void TearDown() override
    {
        queue.reset();
        setLightListsCreator(nullptr);
        NullDeviceTest::TearDown();
    }
    PipelineLightLists& lists() { return *static_cast<PipelineLightLists*>(queue->lightLists()); }
    int32_t add(const LightDesc& desc)
    {
        int32_t count = -1;
        queue->addLight(desc, views, &count);
        return count;
    }
    static LightDesc sun(int32_t cascades)
    {
        LightDesc d;
        d.type = LightDesc::kDirectional;
        d.directional = 1;
        d.secondPoint = {0.2f, 0.3f, -0.9f};
        d.color = {1, 0.5f, 0.25f, 2};
        d.shadowFlags = cascades;
        d.range = 120;
        d.firstFactor = 2.0f;
        d.secondFactor = 0.75f;
        return d;
    }
    static LightDesc spot(const float3& position, const float3& direction)
    {
        LightDesc d;
        d.type = LightDesc::kSpot;
        d.position = position;
        d.secondPoint = direction;
        d.color = {1, 1, 1, 1};
        d.shadowFlags = 4;
        d.nearDistance = 0.1f;
        d.range = 15;
        d.innerCone = 0.4f;
        d.outerCone = 0.8f;
        return d;
    }
    static LightDesc point(const float3& position, float range)
    {
        LightDesc d;
        d.type = LightDesc::kPoint;
        d.position = position;
        d.color = {0.2f, 0.4f, 1, 3};
        d.shadowFlags = 1;
        d.nearDistance = 0.1f;
        d.range = range;
        return d;
    }

    std::unique_ptr<RenderQueue> queue;
    alignas(16) Ozra::ViewFrustum views[6];
};

// The record's colour keeps red, green and blue and puts the luminance times the intensity fourth.
TEST_F(LightListsTest, RecordColourAddsLuminanceTimesIntensity)
{
    add(sun(0));
    ASSERT_EQ(lists().suns.size(), 1u);
    const float4 c = lists().suns[0].unshadowed.color;
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.5f);
    EXPECT_EQ(c.z, 0.25f);
    EXPECT_NEAR(c.w, (0.2126f + 0.7152f * 0.5f + 0.0722f * 0.25f) * 2.0f, 1e-6f);
}

// Shadow setting 0: one view that admits nothing and a record drawn unshadowed;
// 3 cascades: 3 views and record 3 at its preset; settings beyond 0..4 are kept to it.
TEST_F(LightListsTest, SunGetsOneViewPerCascadeWithTheCountKeptToFour)
{
    const struct {
        int32_t setting;
        int32_t cascades;
    } cases[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {7, 4}, {-1, 0}};
    for (const auto& c : cases) {
        queue->clear();
        float4x4 projection;
        float3x4 view;
        float4x4::lookAt(view, {0, -40, 10}, {0, 0, 10}, {0, 0, 1});
        float4x4::perspective(projection, 1.0f, 1.0f, 0.5f, 500.0f);
        queue->setCamera(view, projection, nullptr);
        EXPECT_EQ(add(sun(c.setting)), std::max(c.cascades, 1)) << c.setting;
        ASSERT_EQ(lists().suns.size(), 1u);
        const SunLightRecord& r = lists().suns[0];
        EXPECT_EQ(r.cascadeCount, c.cascades);
        EXPECT_EQ(r.unshadowed.flags, 0u);
        EXPECT_EQ(r.unshadowed.cascadeIndex, -1);
        EXPECT_EQ(r.unshadowed.filterRadius, 0.0f);
        for (int i = 0; i < 4; ++i) {
            const SunLightView& v = r.views[i];
            if (i < c.cascades) {
                EXPECT_EQ(v.flags, 3u);
                EXPECT_EQ(v.cascadeIndex, i);
                EXPECT_EQ(v.filterRadius, 2.0f);
                EXPECT_EQ(v.shadowFade, 0.75f);
                EXPECT_EQ(r.cascadeSpheres[i].w, r.cascades[i].sphere.w);
                EXPECT_GT(r.cascades[i].sphere.w, 0.0f);
                EXPECT_EQ(std::memcmp(&views[i], &v.view.frustum, sizeof(Ozra::ViewFrustum)), 0);
            } else {
                EXPECT_EQ(r.cascades[i].left, 1.0f) << c.setting << " cascade " << i;
                EXPECT_EQ(r.cascades[i].right, -1.0f);
                EXPECT_EQ(v.cascadeIndex, -1);
                EXPECT_EQ(v.flags, 0u);
            }
        }
        if (c.cascades == 0) {
            EXPECT_EQ(views[0].planes.testSphere({0, 0, 0, 1e6f}), 0) << "admits no caster";
        }
    }
}

TEST_F(LightListsTest, SpotIsKeptOnlyWhenItsFrustumCanBeSeen)
{
    EXPECT_EQ(add(spot({0, 0, 10}, {1, 0, 0})), 1);
    ASSERT_EQ(lists().spots.size(), 1u);
    const SpotLightRecord& r = lists().spots[0];
    EXPECT_EQ(r.flags, 3u);
    EXPECT_EQ(r.range, 15.0f);
    EXPECT_EQ(std::memcmp(&views[0], &r.view.frustum, sizeof(Ozra::ViewFrustum)), 0);
    // Its view looks along the given direction (a direction, not a point to aim at).
    EXPECT_NEAR(r.view.frustum.forward.x, 1.0f, 1e-5f);
    EXPECT_NEAR(r.view.frustum.position.z, 10.0f, 1e-5f);
    EXPECT_NEAR(r.view.frustum.farDistance, 15.0f, 1e-3f);

    // Behind the camera and pointing away from it.
    EXPECT_EQ(add(spot({0, -60, 10}, {0, -1, 0})), 0);
    EXPECT_EQ(lists().spots.size(), 1u);
    EXPECT_EQ(queue->lights().size(), 2u);  // the queue still holds the description
}

TEST_F(LightListsTest, SpotPointingStraightDownTakesTheYAxisAsUp)
{
    ASSERT_EQ(add(spot({0, 0, 10}, {0, 0, -1})), 1);
    const RenderView& v = lists().spots[0].view;
    for (float value : v.view.m) EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(v.view.m[4], 0.0f, 1e-6f);
    EXPECT_NEAR(v.view.m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(v.view.m[6], 0.0f, 1e-6f);
}

// A sphere touching the frustum is kept and gives six views looking along
// +x, -x, +y, -y, +z, -z in that order; one wholly outside gives none.
TEST_F(LightListsTest, PointLightTouchingTheFrustumGetsSixFaceViewsInOrder)
{
    // The camera's left plane passes x = -tan(0.5) * 40 at y = 0; a sphere of range 2 just over it.
    const float edge = -std::tan(0.5f) * 40.0f;
    EXPECT_EQ(add(point({edge - 1.9f, 0, 10}, 2.0f)), 6);
    EXPECT_EQ(add(point({edge - 2.5f, 0, 10}, 2.0f)), 0);
    ASSERT_EQ(lists().points.size(), 1u);
    const PointLightRecord& r = lists().points[0];
    const float3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int k = 0; k < 6; ++k) {
        const Ozra::ViewFrustum& f = r.faces[k].view.frustum;
        EXPECT_NEAR(Ozra::dot(f.forward, axes[k]), 1.0f, 1e-5f) << "face " << k;
        EXPECT_NEAR(f.position.x, edge - 1.9f, 1e-4f);
        EXPECT_EQ(std::memcmp(&views[k], &f, sizeof(Ozra::ViewFrustum)), 0);
        EXPECT_NEAR(r.faces[k].view.projection(0, 0), 0.984375f, 1e-6f);
        EXPECT_EQ(r.faces[k].filterRadius, 1.0f);
    }
    EXPECT_EQ(r.flags, 1u);
}

// Values that would give infinite constants or a degenerate view keep the
// light out (count 0, no record), with one message for each kind of fault.
TEST_F(LightListsTest, UnusableLightsAreLeftOutWithOneMessagePerKind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto with = [](LightDesc d, auto change) {
        change(d);
        return d;
    };
    const float3 here{0, 0, 10}, ahead{0, 1, 0};
    const struct {
        LightDesc desc;
        const char* message;
    } cases[] = {
        {with(point(here, 0), [](LightDesc&) {}), "point light skipped: a range at or below 0"},
        {with(spot(here, ahead), [](LightDesc& d) { d.range = -3; }), "spot light skipped: a range at or below 0"},
        {with(sun(2), [](LightDesc& d) { d.secondPoint = {0, 0, 0}; }), "sun light skipped: a zero direction"},
        {with(spot(here, {0, 0, 0}), [](LightDesc&) {}), "spot light skipped: a zero direction"},
        {with(spot(here, ahead), [](LightDesc& d) { d.outerCone = 0; }), "an outer cone angle at or below 0"},
        {with(sun(0), [&](LightDesc& d) { d.color.y = nan; }), "not a finite number"},
        {with(point(here, 5), [&](LightDesc& d) { d.position.x = inf; }), "not a finite number"},
        {with(spot(here, ahead), [&](LightDesc& d) { d.secondPoint.z = nan; }), "not a finite number"},
        {with(point(here, 5), [&](LightDesc& d) { d.range = inf; }), "not a finite number"},
        {with(sun(3), [&](LightDesc& d) { d.range = nan; }), "not a finite number"},
        {with(spot(here, ahead), [](LightDesc& d) { d.nearDistance = 0; }), "a shadow near distance outside (0, range)"},
        {with(point(here, 5), [](LightDesc& d) { d.nearDistance = 5; }), "a shadow near distance outside (0, range)"},
    };
    for (const auto& c : cases) {
        auto lists = std::make_unique<PipelineLightLists>();
        QueueLightEntry entry(c.desc);
        int32_t count = -1;
        const std::string said = test_support::logged([&] {
            lists->addLight(queue.get(), &entry, views, &count);
            lists->addLight(queue.get(), &entry, views, &count);  // the same kind again: said once
        });
        EXPECT_EQ(count, 0) << c.message;
        EXPECT_TRUE(lists->suns.empty() && lists->spots.empty() && lists->points.empty()) << c.message;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_EQ(said.find("Light lists"), said.rfind("Light lists")) << said;
    }
}

// The queue clamps an outer angle of 4 to 3.1; a shadowless spot or point with
// no near distance of its own still gets a real view.
TEST_F(LightListsTest, ClampedConesAndShadowlessNearZeroStillGiveFiniteViews)
{
    LightDesc wide = spot({0, 0, 10}, {0, 1, 0});
    wide.outerCone = 4.0f;
    wide.innerCone = 4.0f;
    EXPECT_EQ(add(wide), 1);
    LightDesc shadowless = point({0, 0, 10}, 5);
    shadowless.shadowFlags = 0;
    shadowless.nearDistance = 0;
    EXPECT_EQ(add(shadowless), 6);
    ASSERT_EQ(lists().spots.size(), 1u);
    ASSERT_EQ(lists().points.size(), 1u);
    EXPECT_FLOAT_EQ(lists().spots[0].outerAngle, 3.1f);
    EXPECT_LT(lists().spots[0].innerAngle, lists().spots[0].outerAngle);
    for (const RenderView* v : {&lists().spots[0].view, &lists().points[0].faces[3].view}) {
        for (float value : v->depthViewProjection.m) EXPECT_TRUE(std::isfinite(value));
        EXPECT_TRUE(std::isfinite(v->frustum.farDistance));
        EXPECT_TRUE(std::isfinite(v->frustum.nearDistance));
    }
    EXPECT_EQ(lists().points[0].flags, 0u);
}

TEST_F(LightListsTest, QueueResetEmptiesTheLists)
{
    add(sun(2));
    add(spot({0, 0, 10}, {0, 1, 0}));
    add(point({0, 0, 10}, 5));
    queue->clear();
    EXPECT_TRUE(lists().suns.empty());
    EXPECT_TRUE(lists().spots.empty());
    EXPECT_TRUE(lists().points.empty());
}

}  // namespace
