// The demo lamp of the game folder drawn on the OpenGL back end (llvmpipe under SDL's offscreen
// driver) as its clip plays: the shade on the "light_on" layer shows only after the layer event
// that switches the light on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "tests/game/scene/objects/extended_obj_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/demo_lamp_writer.h"

namespace {

constexpr int kSize = 64;
constexpr Ozra::float4 kClear{0.25f, 0.5f, 0.75f, 1.0f};
constexpr uint32_t kClearPixel = 0xFF3F7FBF;
constexpr uint32_t kGlowPixel = 0xFF000000 | ozra_writers::kLampGlowRgb;

TEST(DemoLampGl, TheShadeShowsItsColourAfterTheLightComesOnAndTheBackgroundBefore)
{
    const std::string game = OZRA_GAME_DIR;
    const std::string level = game + "/data/levels/level01";
    test_support::GlRenderer gl(kSize, kSize);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    Ozra::setLastStepForTests(true);

    std::vector<std::vector<uint32_t>> frames;
    {
        Ozra_render::TextureMap textures{0};
        textures.setBasePath(game + "/data/");
        extended_obj_test::Scene scene(level);
        ExtendedObj type(&textures, nullptr);
        type.levelDirectory = level;
        testing::internal::CaptureStdout();
        type.load(game + "/data/" + ozra_writers::kLampModel, true, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        auto lamp = std::make_unique<ExtendedObjInstance>(&scene, &type, Ozra::float3x4::identity(),
                                                          std::vector<ExternalCleaner*>{}, "");
        // The camera looks down -z at the shade (a box of side 0.6 about (0, 2, 0)) from 3 units.
        Ozra::RenderScene::Camera camera(&scene.world.scene);
        Ozra::float3x4 view = Ozra::float3x4::identity();
        view.m[7] = -2, view.m[11] = -3;
        camera.setTransform(view, 40.0f);
        auto draw = [&] {
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            camera.render(queue.get(), 0.25f, 100.0f, 1.0f);
            const int32_t rect[4] = {0, 0, kSize, kSize};
            queue->setViewport(rect);
            queue->setClearColor(&kClear);
            // No lights are drawn yet: an ambient of 1 shows the shade in its own colour.
            static_cast<Ozra_render::RenderQueue*>(queue.get())->ambientParams = {1, 1, 1, 1};
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
            frames.push_back(gl.readBackBuffer());
        };
        // Frame 0 switches the light off; half a second (frame 15) on.
        lamp->updateAnimation(1.0f);
        draw();
        for (int step = 1; step <= 15; ++step) lamp->updateAnimation(1.0f);
        draw();
        lamp.reset();
    }
    Ozra::setLastStepForTests(false);

    // The middle of the picture, well inside the shade's front face.
    auto middle = [](int x, int y) { return x >= 24 && x < 40 && y >= 24 && y < 40; };
    const test_support::ImageCompare how{kSize, kSize, 3, 0, middle};
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(test_support::imagesMatch(frames[0], std::vector<uint32_t>(kSize * kSize, kClearPixel), how,
                                          "demo_lamp_light_off"));
    EXPECT_TRUE(test_support::imagesMatch(frames[1], std::vector<uint32_t>(kSize * kSize, kGlowPixel), how,
                                          "demo_lamp_light_on"));
}

}  // namespace
