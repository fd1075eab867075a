// The demo scene's lights, glow, sky and sun flare on the OpenGL back end (llvmpipe under SDL's
// offscreen driver), without the dropped crates and the lamp: the spot's pool and the point
// light's area against the same frame without them, the pillar's shadow under the level's
// sun, the strip glowing on the crate and its glow spilling around it, the sky backdrop behind
// the level, and the sun's flare drawn in the open and faded while the turned camera puts the
// pillar before the sun.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/bringup/bringup_flare.h"
#include "app/bringup/demo_scene.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "game/scene/properties/scene_lights.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

class DemoSceneLightsGl : public DemoSceneDrawing {
protected:
    void TearDown() override
    {
        flare.reset();
        DemoSceneDrawing::TearDown();
    }

    void showLight(const char* node, bool on) { ASSERT_TRUE(scene->showLight(node, on)) << node; }

    std::unique_ptr<Tharrow::SunFlare> flare;
};

// The angle between the spot's axis and the way to p, in degrees.
float offSpotAxis(const float3& p)
{
    const float3 axis = Ozra::normalizeSafe(L::kSpotTarget - L::kSpot), to = Ozra::normalizeSafe(p - L::kSpot);
    return std::acos(Ozra::dot(axis, to)) * 180.0f / std::numbers::pi_v<float>;
}

// Each light brightens its own area against the same frame without it, and leaves the other's
// alone; the spot's pool is brighter than ground of the same texel outside its cone.
TEST_F(DemoSceneLightsGl, SpotAndPointLightTheirAreas)
{
    load("");
    // The crate's top in the spot's inner cone; ground in front of the crate inside its outer
    // cone, the same checker colour two metres to the left outside it, and ground under the point
    // light, outside the spot's cone.
    const float3 top{-0.25f, -0.25f, 1.0f}, pool{-0.3f, -0.9f, 0}, beside{-2.3f, -0.9f, 0}, underPoint{4.5f, 0.5f, 0};
    ASSERT_LT(offSpotAxis(top), L::kSpotInner / 2);
    ASSERT_LT(offSpotAxis(pool), L::kSpotOuter / 2);
    ASSERT_GT(offSpotAxis(beside), L::kSpotOuter / 2);
    ASSERT_GT(offSpotAxis(underPoint), L::kSpotOuter / 2);
    ASSERT_LT(Ozra::float3::length(underPoint - L::kPointLight), L::kPointRange);
    ASSERT_GT(Ozra::float3::length(pool - L::kPointLight), L::kPointRange);

    scene->step();
    const Picture all = draw();
    showLight("spot", false);
    const Picture noSpot = draw();
    showLight("spot", true);
    showLight("point", false);
    const Picture noPoint = draw();

    const struct {
        const char* what;
        const Picture* without;
        float3 lit, unlit;  // brightened by the light; left alone by it
    } cases[] = {
        {"spot (crate)", &noSpot, top, underPoint},
        {"spot (ground)", &noSpot, pool, beside},
        {"point light", &noPoint, underPoint, pool},
    };
    for (const auto& c : cases) {
        const uint32_t with = at(all, c.lit), without = at(*c.without, c.lit);
        SCOPED_TRACE(testing::Message() << c.what << std::hex << ": with " << with << ", without " << without);
        EXPECT_GT(brightness(with), brightness(without) + 40);
        EXPECT_TRUE(near(at(all, c.unlit), at(*c.without, c.unlit), 3)) << std::hex << at(all, c.unlit);
    }
    EXPECT_GT(brightness(at(all, pool)), brightness(at(all, beside)) + 45)
        << std::hex << at(all, pool) << " " << at(all, beside);
}

// The level's day sun (shadowed, from behind on the right) leaves the pillar's shadow on the
// ground towards the front left: ground there is darker than ground of the same texel beside
// the shadow, and both are the ground's dark checker colour lit at least by the ambient.
TEST_F(DemoSceneLightsGl, PillarShadowFallsOnTheGround)
{
    load(ozra_writers::scnpropDay());
    scene->step();
    draw();  // the look, and with it the sun, comes with the first drawn frame
    const Ozra::RenderScene::Light* sun = scene->gameplayScene().lights().sunLight();
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->gameDesc.shadowFlags, 4);
    const float3 toSun = -Ozra::normalizeSafe(sun->gameDesc.secondPoint);
    ASSERT_GT(toSun.z, 0.0f);
    // Ground points on the shadow's middle line, 2.5 m from the pillar's axis, and two metres
    // beside it along y: each is in the shadow when the way to the sun meets the pillar.
    const float3 flat = Ozra::normalizeSafe(float3{-toSun.x, -toSun.y, 0});
    const float3 shade = L::kPillar + flat * 2.5f, lit = shade + float3{0, 2, 0};
    auto inShadow = [&](const float3& p) {
        const float k = Ozra::dot(L::kPillar - p, float3{toSun.x, toSun.y, 0}) / (toSun.x * toSun.x + toSun.y * toSun.y);
        const float3 q = p + toSun * k;
        return std::abs(q.x - L::kPillar.x) < L::kPillarHalf && std::abs(q.y - L::kPillar.y) < L::kPillarHalf &&
               q.z > 0 && q.z < L::kPillarHeight;
    };
    ASSERT_TRUE(inShadow(shade));
    ASSERT_FALSE(inShadow(lit));
    ASSERT_EQ((int(std::floor(shade.x)) + int(std::floor(shade.y))) & 1, (int(std::floor(lit.x)) + int(std::floor(lit.y))) & 1);

    const Picture picture = draw();
    const uint32_t dark = at(picture, shade), bright = at(picture, lit);
    SCOPED_TRACE(testing::Message() << std::hex << "in the shadow " << dark << ", beside it " << bright);
    EXPECT_GT(brightness(bright), brightness(dark) + 45);
}

// The strip across the crate's front shows brighter than the crate's cells around it, its glow
// spills onto the crate next to it, and the sky backdrop fills the picture above the level.
TEST_F(DemoSceneLightsGl, StripGlowsAndTheSkyIsBehindTheLevel)
{
    load("");
    scene->step();
    draw();
    const Picture picture = draw();
    const float3 strip{0, -0.51f, L::kCrate.z + 0.5f * (L::kStripBottom + L::kStripTop)};
    const uint32_t onStrip = at(picture, strip);
    for (float x : {-0.25f, 0.25f})
        for (float z : {0.25f, 0.75f}) {
            const uint32_t cell = at(picture, {x, -0.5f, z});
            EXPECT_GT(brightness(onStrip), brightness(cell) + 60) << std::hex << onStrip << " " << cell;
        }
    // Every pixel of the top row is the backdrop (sky blue: blue above red), not the clear colour.
    for (int x = 0; x < kWidth; x += 32) {
        const uint32_t p = picture.pixels[size_t(x)];
        SCOPED_TRACE(testing::Message() << "top row x " << x << ": " << std::hex << p);
        EXPECT_FALSE(near(p, kSky, 4));
        EXPECT_GT(int(p & 0xFF), int((p >> 16) & 0xFF));
    }
}

// The level's "Glow" at scale 9: the strip's glow spills onto the crate above and below it.
TEST_F(DemoSceneLightsGl, StripGlowSpillsOntoTheCrate)
{
    load("");
    scene->step();
    draw();
    std::unique_ptr<Ozra_render::RenderEffect> glow(gl.render()->createEffect("Glow"));
    ASSERT_NE(glow, nullptr);
    for (auto [name, value] : {std::pair{"multiplier", 1.0f}, {"color", 0.3f}, {"color_gamma", 2.0f}, {"self", 1.0f},
                               {"scale", 9.0f}})
        glow->setVectorParam(name, {value, 0, 0, 0});
    const Picture plain = draw(), glowing = draw(glow.get());
    // The crate's face a few pixels above and below the strip.
    const float3 strip{0, -0.51f, L::kCrate.z};
    for (int dy : {-4, 4}) {
        const uint32_t before = at(plain, strip, 0, dy), after = at(glowing, strip, 0, dy);
        EXPECT_GT(brightness(after), brightness(before) + 15) << dy << std::hex << " " << before << " " << after;
    }
}

// The strip's halo comes from the glow pass, which draws its glowing material: with the bright
// part of the frame left out ("color" 0) the glow still spills onto the crate above and below
// the strip; with "self" 0 as well it adds nothing there.
TEST_F(DemoSceneLightsGl, StripGlowComesFromTheGlowPass)
{
    load("");
    scene->step();
    draw();
    std::unique_ptr<Ozra_render::RenderEffect> glow(gl.render()->createEffect("Glow"));
    ASSERT_NE(glow, nullptr);
    const Picture plain = draw();
    const float3 strip{0, -0.51f, L::kCrate.z};
    for (float self : {1.0f, 0.0f}) {
        for (auto [name, value] : {std::pair{"multiplier", 1.0f}, {"color", 0.0f}, {"self", self}, {"lightshafts", 0.0f},
                                   {"scale", 9.0f}})
            glow->setVectorParam(name, {value, 0, 0, 0});
        const Picture glowing = draw(glow.get());
        for (int dy : {-4, 4}) {
            const uint32_t before = at(plain, strip, 0, dy), after = at(glowing, strip, 0, dy);
            SCOPED_TRACE(testing::Message() << "self " << self << ", " << dy << " pixels from the strip: " << std::hex
                                            << before << " without the glow, " << after << " with it");
            if (self > 0)
                EXPECT_GT(brightness(after), brightness(before) + 15);
            else
                EXPECT_TRUE(near(after, before, 1));
        }
    }
}

// Under the dusk look the sun stands low ahead of the camera. The flare shows where the sun is
// in the open, and fades to nothing at the camera turn that puts the pillar before the sun.
TEST_F(DemoSceneLightsGl, SunFlareShowsInTheOpenAndFadesBehindThePillar)
{
    load(ozra_writers::scnpropDusk());
    scene->step();
    draw();
    const Ozra::RenderScene::Light* sun = scene->gameplayScene().lights().sunLight();
    ASSERT_NE(sun, nullptr);
    const float3 toSun = -Ozra::normalizeSafe(sun->gameDesc.secondPoint);
    const float hidden = turnHidingTheSun(toSun);
    ASSERT_FALSE(std::isnan(hidden));

    // The sum of the channel differences between two pictures.
    auto difference = [](const Picture& a, const Picture& b) {
        int64_t sum = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (int shift : {0, 8, 16}) sum += std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF));
        return sum;
    };
    // Each turn drawn without the flare, then with it 29 steps later: the arm's clip is where it
    // was, and the flare, updated every step, had time to fade in. Its visibility is the last
    // frame's, so the frame before is drawn too.
    std::vector<Picture> without, with;
    for (float turn : {0.0f, hidden}) {
        scene->setCameraTurn(turn);
        without.push_back(draw());
        flare = std::make_unique<Tharrow::SunFlare>(*scene);
        ASSERT_TRUE(flare->loaded());
        for (int i = 0; i < 29; ++i) {
            scene->step();
            flare->update();
            if (i >= 27) with.push_back(draw());
        }
        with.erase(with.end() - 2);
        EXPECT_NE(at(with.back(), flare->placed()), 0u) << "the sun's point is in the picture";
        flare.reset();
    }
    const int64_t open = difference(with[0], without[0]), behind = difference(with[1], without[1]);
    SCOPED_TRACE(testing::Message() << "flare in the open " << open << ", behind the pillar " << behind << ", turn "
                                    << hidden * 180 / std::numbers::pi_v<float> << " degrees");
    EXPECT_GT(open, 2000);
    EXPECT_LT(behind * 20, open);
}

}  // namespace
