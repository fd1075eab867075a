// The demo model of the game folder, with its material library and
// texture, placed in a scene and drawn through the renderer's frame on the
// OpenGL back end (llvmpipe under SDL's offscreen driver), then read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/object_loader.h"
#include "engine/renderscene/scene.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"

using namespace Ozra::RenderScene;

namespace {

constexpr int kSize = 64;
constexpr float kFov = 40.0f;
// The crate's texture: 8 x 8 texels in four cells, orange at the top left (data/models/textures/crate.png).
constexpr uint32_t kOrange = 0xFFFF8000, kBlue = 0xFF0040FF;
constexpr Ozra::float4 kClear{0.25f, 0.5f, 0.75f, 1.0f};
constexpr uint32_t kClearPixel = 0xFF3F7FBF;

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

// The camera looks down -z at the crate's front face (x 2.5 to 3.5, y 0 to 1, z 0.5) from 2 units.
TEST(DemoModelGl, TheCrateReadsBackInItsTextureColoursOverTheClearColour)
{
    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl(kSize, kSize);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");

    std::vector<uint32_t> actual;
    Ozra::float3 sunColour{};
    {
        Ozra_render::TextureMap map{0};
        map.setBasePath(game + "/data/");
        ObjectLoader loader(&map);
        loader.loadFile((game + "/data/models/demo.3dn").c_str(), true);
        ASSERT_NE(loader.findNode("crate"), nullptr);
        // The model's one light, its sun "!sun key", shines down -z (turned about z only), straight
        // onto the crate's front face: N.L is 1, so each texel is lit by 1 + its colour.
        const auto* sun = dynamic_cast<const ObjectLoader::Light*>(loader.findNode("!sun key"));
        ASSERT_NE(sun, nullptr);
        sunColour = sun->colorAt(0);
        Scene scene(nullptr, &noPosting);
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
        camera.setTransform(view, kFov);

        std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
        camera.render(queue.get(), 0.25f, 100.0f, 1.0f);
        const int32_t rect[4] = {0, 0, kSize, kSize};
        queue->setViewport(rect);
        queue->setClearColor(&kClear);
        // An ambient of 1 leaves the unlit crate its texture colours; the sun adds to them.
        static_cast<Ozra_render::RenderQueue*>(queue.get())->ambientParams = {1, 1, 1, 1};
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
        actual = gl.readBackBuffer();
    }

    // Each pixel centre's ray meets the plane of the front face at (u, v), both 0 to 1 from its
    // bottom left corner; the loader turns v over, so the texture's top row is the face's top.
    const float reach = 2.0f * std::tan(kFov * 0.5f * 3.14159265f / 180.0f);
    std::vector<uint32_t> expected(kSize * kSize);
    std::vector<bool> compared(kSize * kSize);
    const float pixel = reach * 2.0f / kSize;  // one pixel on the face plane
    const float texel = 1.0f / 8.0f;
    auto near = [](float value, float edge, float distance) { return std::fabs(value - edge) < distance; };
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px) {
            const float u = ((px + 0.5f) / kSize * 2.0f - 1.0f) * reach + 0.5f;
            const float v = (1.0f - (py + 0.5f) / kSize * 2.0f) * reach + 0.5f;
            const size_t i = size_t(py) * kSize + size_t(px);
            const bool inside = u > 0 && u < 1 && v > 0 && v < 1;
            expected[i] = !inside ? kClearPixel : lit(((u < 0.5f) != (v < 0.5f)) ? kOrange : kBlue, sunColour);
            // Not compared: a texel and a pixel about the face's and the cells' edges, where the
            // filter blends neighbouring (or, wrapping, opposite) texels.
            bool edge = false;
            for (float e : {0.0f, 0.5f, 1.0f}) edge = edge || near(u, e, texel + pixel) || near(v, e, texel + pixel);
            compared[i] = !edge;
        }
    test_support::ImageCompare how{kSize, kSize, 3, 0,
                                   [&compared](int x, int y) { return bool(compared[size_t(y) * kSize + size_t(x)]); }};
    EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, "demo_model_gl"));
}

}  // namespace
