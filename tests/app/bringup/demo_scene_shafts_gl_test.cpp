// The demo scene's light shafts on the OpenGL back end: under the dusk sun, with the camera
// turned so that the pillar stands before the sun, "Glow" with its shafts on only adds to the
// frame with them off, and brightens the sky beside the pillar.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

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

class DemoSceneShaftsGl : public DemoSceneDrawing {
protected:
    // The scene under the dusk look's sun alone: the level's own effects stay out, the test adds
    // the glow itself.
    void SetUp() override { load(ozra_writers::scnpropDusk()); }

    // "Glow" with only the shafts reaching it (no bright part of the frame, no glowing objects),
    // the camera turned so that the pillar hides the sun, and the pictures with the shafts off
    // and on. Fills toSun, turn and onAxis (where the way to the sun passes the pillar's axis).
    void drawWithAndWithoutShafts()
    {
        scene->step();
        glow.reset(gl.render()->createEffect("Glow"));
        ASSERT_NE(glow, nullptr);
        for (auto [name, value] : {std::pair{"multiplier", 1.0f}, {"color", 0.0f}, {"self", 0.0f}, {"scale", 9.0f},
                                   {"lightshafts.scale", 5.0f}, {"lightshafts", 0.0f}})
            glow->setVectorParam(name, {value, 0, 0, 0});
        draw(glow.get());  // the look, and with it the dusk sun, comes with the first drawn frame
        const Ozra::RenderScene::Light* sun = scene->gameplayScene().lights().sunLight();
        ASSERT_NE(sun, nullptr);
        toSun = -Ozra::normalizeSafe(sun->gameDesc.secondPoint);
        turn = turnHidingTheSun(toSun);
        ASSERT_FALSE(std::isnan(turn));
        scene->setCameraTurn(turn);
        onAxis = sunLineAtThePillar(toSun, turn);
        ASSERT_GT(onAxis.z, 0.0f);
        ASSERT_LT(onAxis.z, L::kPillarHeight);

        off = draw(glow.get());
        glow->setVectorParam("lightshafts", {1, 0, 0, 0});
        on = draw(glow.get());
    }

    // Points beside the pillar on either side at the height of the way to the sun, gap metres
    // from its faces (the sky behind them).
    float3 beside(float by, float gap) const { return besideThePillar(toSun, turn, by, gap); }

    std::unique_ptr<Ozra_render::RenderEffect> glow;
    float3 toSun, onAxis;
    float turn = 0;
    Picture off, on;
};

// Shafts only add light: with them on, every channel of the pillar where it hides the sun and of
// the sky beside it at that height is at least what it was with them off. The shaft programs
// fill the registers the alpha-tested materials test against; the scene's colour pass must not
// lose its items to them.
TEST_F(DemoSceneShaftsGl, ShaftsOnlyAddToTheFrame)
{
    drawWithAndWithoutShafts();
    auto onlyAdds = [](uint32_t before, uint32_t after) {
        for (int shift : {0, 8, 16})
            if (int((after >> shift) & 0xFF) < int((before >> shift) & 0xFF)) return false;
        return true;
    };
    // The pillar before the sun stays in the picture.
    EXPECT_TRUE(onlyAdds(at(off, onAxis), at(on, onAxis))) << std::hex << at(off, onAxis) << " " << at(on, onAxis);
    for (float by : {-1.0f, 1.0f})
        for (float gap : {0.3f, 0.6f}) {
            const uint32_t before = at(off, beside(by, gap)), after = at(on, beside(by, gap));
            SCOPED_TRACE(testing::Message() << "side " << by << ", " << gap << " m from the pillar: off " << std::hex
                                            << before << ", on " << after);
            ASSERT_NE(before, 0u);
            EXPECT_TRUE(onlyAdds(before, after));
        }
}

// The sky backdrop is the shafts' source: the sky beside the pillar, on either side at the
// height where it hides the sun, is clearly brighter with the shafts than without them, and the
// shafts keep the sky's own colour there (blue above red).
TEST_F(DemoSceneShaftsGl, ShaftsBrightenTheSkyBesideThePillar)
{
    drawWithAndWithoutShafts();
    for (float by : {-1.0f, 1.0f})
        for (float gap : {0.3f, 0.6f, 1.5f}) {
            const uint32_t before = at(off, beside(by, gap)), after = at(on, beside(by, gap));
            SCOPED_TRACE(testing::Message() << "side " << by << ", " << gap << " m from the pillar: off " << std::hex
                                            << before << ", on " << after);
            EXPECT_GT(brightness(after), brightness(before) + 30);
            EXPECT_GT(int(after & 0xFF), int((after >> 16) & 0xFF));
        }
}

}  // namespace
