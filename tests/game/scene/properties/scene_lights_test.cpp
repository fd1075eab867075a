/*
 * Checks what the renderer receives for map lights and for the sun. A test sets values on a light,
 * lets SceneLights update it for a camera position or for sun settings, and then reads the light's
 * description. Changes travel as queued records, so the scene has to be flushed before a
 * description or a visibility flag is read; the fixture's helpers do this.
 */
#include "game/scene/properties/scene_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/renderscene/scene.h"

using Ozra::float3;
using Ozra::float3x4;
using Ozra::RenderScene::Light;
using Ozra::RenderScene::Scene;

namespace {

// Accepts no work, so nothing runs behind the test's back and the records wait for the fixture's
// flush.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

// Builds a pure translation. The matrix is stored row by row, so the last elements of its three
// rows, 3, 7 and 11, hold the position.
float3x4 at(float x, float y, float z)
{
    float3x4 m = float3x4::identity();
    m.m[3] = x;
    m.m[7] = y;
    m.m[11] = z;
    return m;
}

// A render scene whose records run on flush, as the render thread would run them.
struct LightsFixture {
    std::unique_ptr<Scene> scene = std::make_unique<Scene>(nullptr, &noPosting);
    std::unique_ptr<SceneLights> lights = std::make_unique<SceneLights>(scene.get());
    MySceneProperties props;

    // The lights were built on the scene's raw pointer, so they must go while the scene still
    // exists.
    ~LightsFixture() { lights.reset(); }

    // Flushes, then returns a reference into the light itself. A later flush can change what it
    // shows, so callers that go on updating take a copy.
    const Ozra_render::LightDesc& received(Light* light)
    {
        scene->flush();
        return light->renderDesc;
    }
    // Visibility is not part of the description but sits in the light's entry in the scene, which
    // needs the same flush.
    int visible(Light* light)
    {
        scene->flush();
        return light->membership->entry->enabled;
    }
};

}  // namespace

TEST(SceneLights, EqualFadeEndsMakeAStepInsteadOfANan)
{
    struct Case {
        float start, end, dist, fade;
        int32_t setting;
    } cases[] = {
        {25, 25, 25, 1, 1},  // 0/0 before: a NaN fade reached the light
        {25, 25, 24, 1, 1},
        {25, 25, 26, 0, 0},
        {10, 10, 10, 1, 1},
    };
    // With equal ends the fade is a step that includes the end: distances 24 and 25 give 1, and 26
    // gives 0.
    for (const Case& c : cases) {
        LightsFixture f;
        MapPointLight* point = f.lights->addPointLight();
        point->setShadowValues(50.0f, 1, 1.0f);
        point->shadowFadeStart = c.start;
        point->shadowFadeEnd = c.end;
        point->setTransform(at(c.dist, 0, 0));
        // The camera is at the origin and the light on the x axis, so x is the distance.
        f.lights->updateMapLights({0, 0, 0}, f.props);
        const Ozra_render::LightDesc& d = f.received(point->light);
        EXPECT_FALSE(std::isnan(d.secondFactor)) << c.start << "-" << c.end << " at " << c.dist;
        EXPECT_EQ(d.secondFactor, c.fade) << c.start << "-" << c.end << " at " << c.dist;
        EXPECT_EQ(d.shadowFlags, c.setting) << c.start << "-" << c.end << " at " << c.dist;
    }
}

TEST(SceneLights, PointLightBandAndShadowFadeReachTheRenderThread)
{
    struct Case {
        float omniNear, omniFar, dist;
        int visible;
        float fade;
        int32_t setting;
    } cases[] = {
        {0, 10000, 100, 1, 0, 0},     // beyond the fade's end: shadows off
        {0, 10000, 10001, 0, 0, 0},
        {10, 20, 15, 1, 1, 1},        // 100 + 225 <= 400
        {10, 20, 18, 0, 1, 1},        // 100 + 324 > 400
        {0, 10000, 10, 1, 1, 1},
        {0, 10000, 25, 1, 0.5f, 1},
        {0, 10000, 35, 1, 0, 0},
        {0, 10000, 30, 1, 0, 0},      // at the end itself the fade is 0
    };
    // A light shows while near squared plus distance squared is at most far squared. For 10 and 20
    // the limit is sqrt(300), about 17.3, so 15 shows and 18 does not. The shadow fade is worked
    // out apart from this: at 18 the hidden light still has fade 1.
    for (const Case& c : cases) {
        LightsFixture f;
        f.props.omniNear = c.omniNear;
        f.props.omniFar = c.omniFar;
        MapPointLight* point = f.lights->addPointLight();
        point->setShadowValues(40.0f, 1, 2.0f);
        // Placed off the axis, the camera elsewhere: only the distance counts.
        point->setTransform(at(3 + c.dist * 0.6f, 1, 5 + c.dist * 0.8f));
        // The offset from the camera is 0.6 and 0.8 of the distance, and 0.36 + 0.64 = 1, so the
        // length is exactly the case's distance: 15 gives (9, 0, 12).
        f.lights->updateMapLights({3, 1, 5}, f.props);
        const Ozra_render::LightDesc d = f.received(point->light);
        EXPECT_EQ(f.visible(point->light), c.visible) << c.omniNear << "-" << c.omniFar << " at " << c.dist;
        EXPECT_NEAR(d.secondFactor, c.fade, 1e-5f) << "at " << c.dist;
        EXPECT_EQ(d.shadowFlags, c.setting) << "at " << c.dist;
        EXPECT_EQ(d.range, 40.0f);
        EXPECT_EQ(d.firstFactor, 2.0f);
        EXPECT_EQ(d.nearDistance, 0.1f);
    }
}

TEST(SceneLights, SwitchedOffPointLightStaysOffAcrossUpdates)
{
    LightsFixture f;
    MapPointLight* point = f.lights->addPointLight();
    point->setTransform(at(5, 0, 0));  // well inside the default band
    point->setEnabled(false, true);
    // The update also decides visibility from the distance, and at 5 it would show the light.
    // Repeating it checks that the switch wins each time.
    for (int step = 0; step < 3; ++step) {
        f.lights->updateMapLights({0, 0, 0}, f.props);
        EXPECT_EQ(f.visible(point->light), 0) << "step " << step;
    }
    point->setEnabled(true, false);
    f.lights->updateMapLights({0, 0, 0}, f.props);
    EXPECT_EQ(f.visible(point->light), 1);
}

TEST(SceneLights, SpotLightPlacementColourAndShadowMode)
{
    LightsFixture f;
    MapSpotLight* spot = f.lights->addSpotLight();
    spot->setColor(0.5f, 1.0f, 0.25f, 2.0f);
    spot->setShadowValues(12.0f, 0.25f, 0.5f, 1.5f);
    spot->setShadowMode(1);
    // The mode is translated when stored: 1 becomes 4, while 2 further down arrives as 2.
    EXPECT_EQ(spot->shadowMode, 4);
    float3x4 m = at(1, 2, 3);
    // Replaces the first column with (0, 0, -1), which aims the spot straight down; the
    // translation in the last column stays.
    m(0, 0) = 0.0f;
    m(1, 0) = 0.0f;
    m(2, 0) = -1.0f;
    spot->setTransform(m);
    Ozra_render::LightDesc d = f.received(spot->light);
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.shadowFlags, 4);
    // The multiplier 2 scales the three colour channels: 0.5, 1 and 0.25 become 1, 2 and 0.5.
    EXPECT_EQ(d.color.x, 1.0f);
    EXPECT_EQ(d.color.y, 2.0f);
    EXPECT_EQ(d.color.z, 0.5f);
    EXPECT_EQ(d.color.w, 1.0f);
    EXPECT_EQ(d.innerCone, 0.25f);
    EXPECT_EQ(d.outerCone, 0.5f);
    EXPECT_EQ(d.position.z, 3.0f);
    EXPECT_EQ(d.secondPoint.z, -1.0f);  // the first column: a direction
    // The fade follows the spot's own ends and its mode.
    f.lights->updateMapLights({1, 2, 28}, f.props);
    // The light is at z = 3 and the camera at 28, so the distance is 25, where the fade is half.
    d = f.received(spot->light);
    EXPECT_NEAR(d.secondFactor, 0.5f, 1e-5f);
    EXPECT_EQ(d.shadowFlags, 4);
    // The distance is now 37, past the fade's end, so the shadow setting is sent as 0.
    f.lights->updateMapLights({1, 2, 40}, f.props);
    EXPECT_EQ(f.received(spot->light).shadowFlags, 0);
    spot->setShadowMode(2);
    // A new mode is sent at once: 2 arrives without another distance update, although the camera
    // is still 37 away.
    EXPECT_EQ(f.received(spot->light).shadowFlags, 2);
}

TEST(SceneLights, SunPairPointsDownAtElevationNinetyAndGoesWhenDisabled)
{
    LightsFixture f;
    SunSettings sun;
    sun.enabled = true;
    // At 90 degrees the sun stands overhead, so the azimuth of 30 must have no influence on the
    // direction.
    sun.elevation = 90.0f;
    sun.azimuth = 30.0f;
    sun.red = 0.5f;
    sun.multiplier = 2.0f;
    sun.alpha = 0.75f;
    sun.red2 = 0.25f;
    sun.alpha2 = 0.5f;
    sun.multiplier2 = 2.0f;
    sun.cascades = 3;
    sun.shadowDistance = 200.0f;
    f.lights->updateSun(sun);
    ASSERT_NE(f.lights->sunLight(), nullptr);
    ASSERT_NE(f.lights->counterLight(), nullptr);
    // Copies, because the fixture returns references and the sun is updated again below.
    const Ozra_render::LightDesc main = f.received(f.lights->sunLight());
    const Ozra_render::LightDesc counter = f.received(f.lights->counterLight());
    for (const Ozra_render::LightDesc* d : {&main, &counter}) {
        EXPECT_EQ(d->type, 0);
        EXPECT_NEAR(d->secondPoint.x, 0.0f, 1e-6f);
        EXPECT_NEAR(d->secondPoint.y, 0.0f, 1e-6f);
        EXPECT_EQ(d->secondPoint.z, -1.0f);
        EXPECT_EQ(d->range, 200.0f);
    }
    // Red is scaled by the multiplier, 0.5 * 2 = 1, but alpha arrives as written. The counter
    // light's red is 0.25 * 2 = 0.5.
    EXPECT_EQ(main.color.x, 1.0f);
    EXPECT_EQ(main.color.w, 0.75f);
    // The main light carries the cascade count here; the counter light gets 0.
    EXPECT_EQ(main.shadowFlags, 3);
    EXPECT_EQ(counter.color.x, 0.5f);
    EXPECT_EQ(counter.color.w, 1.0f);
    EXPECT_EQ(counter.shadowFlags, 0);
    // The counter light comes from the opposite compass side.
    sun.elevation = 0.0f;
    sun.azimuth = 0.0f;
    f.lights->updateSun(sun);
    EXPECT_NEAR(f.received(f.lights->sunLight()).secondPoint.x, -1.0f, 1e-6f);
    EXPECT_NEAR(f.received(f.lights->counterLight()).secondPoint.x, 1.0f, 1e-6f);
    sun.enabled = false;
    f.lights->updateSun(sun);
    // Disabling removes both lights, so pointers fetched earlier must not be used after this
    // update.
    EXPECT_EQ(f.lights->sunLight(), nullptr);
    EXPECT_EQ(f.lights->counterLight(), nullptr);
}
