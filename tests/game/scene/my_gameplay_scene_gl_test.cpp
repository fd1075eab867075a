// The demo level's look drawn on the OpenGL back end (llvmpipe under SDL's offscreen
// driver): the demo model's crate placed in a gameplay scene of the game folder's level,
// whose "postprocess.png" frames the picture, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/object_loader.h"
#include "game/scene/my_gameplay_scene.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/scoped_state.h"

using namespace Ozra::RenderScene;

namespace {

constexpr int kSize = 64;
constexpr Ozra::float4 kClear{0.25f, 0.5f, 0.75f, 1.0f};
constexpr uint32_t kClearPixel = 0xFF3F7FBF;
// The overlay's frame (levelgen) and the crate's texture cells (the demo content).
constexpr uint32_t kFramePixel = 0xFF141E46;
constexpr uint32_t kOrange = 0xFFFF8000, kBlue = 0xFF0040FF;

// A texel under an ambient of 1 and a light of `colour` at N.L 1, saturated.
uint32_t lit(uint32_t texel, Ozra::float3 colour)
{
    auto channel = [texel](int shift, float light) {
        const float v = float((texel >> shift) & 0xFFu) * (1.0f + light);
        return uint32_t(std::lround(std::min(v, 255.0f))) << shift;
    };
    return (texel & 0xFF000000u) | channel(16, colour.x) | channel(8, colour.y) | channel(0, colour.z);
}

bool noPosting(void (*)(void*), void*, const char*) { return false; }

// Hands the images' quads to the frame's queue, as the simple scene does in the program.
class QueueQuads : public Ozra_render::IQuad2DTarget {
public:
    explicit QueueQuads(Ozra_render::IRenderQueue* queue) : queue_(queue) {}
    void addQuad2D(const Ozra::float2* corners, float z, const Ozra::float4* texCoords, const Ozra::float4* colours,
                   uintptr_t texture, uintptr_t second, uint32_t flags) override
    {
        queue_->addQuad2D(corners, z, texCoords, colours, texture, second, flags);
    }

private:
    Ozra_render::IRenderQueue* queue_;
};

::testing::AssertionResult near(const std::vector<uint32_t>& picture, int x, int y, uint32_t expected)
{
    const uint32_t actual = picture[size_t(y) * kSize + size_t(x)];
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 2)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << actual
                                                 << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

// The camera looks down -z at the crate's front face from 2 units, as in the demo model's test.
TEST(GameplaySceneGl, TheOverlayFramesThePictureAndTheCrateShowsThroughItsMiddle)
{
    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl(kSize, kSize);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    test_support::ScopedCurrentPath here(game);

    std::vector<uint32_t> picture;
    Ozra::float3 sunColour{};
    {
        Ozra_render::TextureMap map{0};
        map.setBasePath(game + "/data/");
        LevelResources resources;
        resources.textures = &map;
        resources.levelDirectory = "data/levels/level01";
        MyGameplayScene scene(nullptr, new MySceneProperties, resources, nullptr, 0, 1, &noPosting);
        testing::internal::CaptureStdout();
        scene.loadScenePropsFolder("data/levels/level01/");
        testing::internal::GetCapturedStdout();
        ASSERT_NE(scene.overlay().texture(), nullptr);

        ObjectLoader loader(&map);
        loader.loadFile("data/models/demo.3dn", true);
        ASSERT_NE(loader.findNode("crate"), nullptr);
        // The model's sun "!sun key" shines down -z straight onto the crate's front face (N.L 1).
        const auto* sun = dynamic_cast<const ObjectLoader::Light*>(loader.findNode("!sun key"));
        ASSERT_NE(sun, nullptr);
        sunColour = sun->colorAt(0);
        std::unique_ptr<ObjectLoaderInstance> model(loader.createInstance(&scene, nullptr));
        for (ObjectLoader::NodeI* n : model->instances) {
            n->time = 0;
            n->updateWorldTransform();
            setNodeMatrix(n, n->world, nullptr, 0);
        }
        for (SkinBinding& binding : model->skinBindings) binding.animate(nullptr, 0);
        Camera camera(&scene);
        Ozra::float3x4 view = Ozra::float3x4::identity();
        view.m[3] = -3, view.m[7] = -0.5f, view.m[11] = -2.5f;
        camera.setTransform(view, 40.0f);

        std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
        QueueQuads quads(queue.get());
        Ozra_render::IQuad2DTarget* previous = Ozra_render::setQuad2DTarget(&quads);
        camera.render(queue.get(), 0.25f, 100.0f, 1.0f);
        scene.preDraw();
        scene.draw(view, camera.projection, 1.0f);
        Ozra_render::setQuad2DTarget(previous);
        ASSERT_EQ(dynamic_cast<Ozra_render::RenderQueue*>(queue.get())->quads2D().size(), 1u);
        const int32_t rect[4] = {0, 0, kSize, kSize};
        queue->setViewport(rect);
        queue->setClearColor(&kClear);
        // An ambient of 1 shows the unlit crate in its texture's colours; the sun adds to them.
        dynamic_cast<Ozra_render::RenderQueue*>(queue.get())->ambientParams = {1, 1, 1, 1};
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
        picture = gl.readBackBuffer();
        model.reset();
    }
    // The scene handed the process its texture source, which is gone now.
    Ozra::Particles::setParticleTextureSource(nullptr);
    setFlareTextureSource(nullptr);
    // So are the effects the scene's property manager made through the renderer.
    ScenePropsManager::resetEffectTableForTests();
    ASSERT_EQ(picture.size(), size_t(kSize * kSize));
    // The frame is a sixteenth of the picture's width on every side: 4 pixels across, 7 down.
    for (auto [x, y] : {std::pair{1, 1}, {62, 1}, {1, 62}, {62, 62}, {32, 2}, {2, 32}}) EXPECT_TRUE(near(picture, x, y, kFramePixel));
    EXPECT_TRUE(near(picture, 10, 32, kClearPixel));
    EXPECT_TRUE(near(picture, 24, 24, lit(kOrange, sunColour)));
    EXPECT_TRUE(near(picture, 40, 24, lit(kBlue, sunColour)));
}

}  // namespace
