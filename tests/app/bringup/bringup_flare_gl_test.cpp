// The bring-up's sun flare on the demo scene (OpenGL back end): the level's "sun" configuration
// loads, and each update places the flare just inside the far plane in the direction the sun
// comes from, seen from the scene's camera.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "app/bringup/bringup_flare.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/renderscene/camera.h"
#include "game/scene/properties/scene_lights.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/gl_renderer.h"

namespace {

using demo_picture::InGameFolder;
using demo_picture::noPosting;

TEST(BringUpFlareGl, SunFlareLoadsAndFollowsTheSunFromTheCamera)
{
    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl(64, 36);
    ASSERT_NE(gl.render(), nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    struct ReleaseEffects {
        ~ReleaseEffects() { ScenePropsManager::releaseEffectTable(); }
    } releaseEffects;
    // The scene finds its flares under "data" of the working folder, as the program runs.
    InGameFolder inGameFolder(game);
    Tharrow::DemoScene scene("data", &noPosting, 2);
    ASSERT_TRUE(scene.loaded());
    Tharrow::SunFlare flare(scene);
    ASSERT_TRUE(flare.loaded());
    // The scene's look (and with it the sun) comes with its first drawn frame.
    scene.step();
    std::unique_ptr<Ozra_render::IRenderQueue> queue(gl.render()->createRenderQueue());
    scene.draw(queue.get(), 64.0f / 36.0f);
    scene.step();
    flare.update();

    Ozra::RenderScene::Light* sun = scene.gameplayScene().lights().sunLight();
    ASSERT_NE(sun, nullptr);
    // Seen from the camera the flare lies against the sun's direction, 0.9 x far away.
    Ozra::float3 inCamera;
    Ozra::float3x4::transformPoint(scene.view(), inCamera, flare.placed());
    Ozra::float3 eye;
    Ozra::float3x4::transformPoint(scene.view(), eye, flare.placed() + Ozra::normalizeSafe(sun->gameDesc.secondPoint) *
                                                                            (scene.farDistance() * 0.9f));
    EXPECT_NEAR(Ozra::float3::length(inCamera), scene.farDistance() * 0.9f, scene.farDistance() * 1e-4f);
    EXPECT_NEAR(Ozra::float3::length(eye), 0.0f, scene.farDistance() * 1e-4f);
}

}  // namespace
