// The demo scene's light shafts on the OpenGL back end: under the dusk sun, with the camera
// turned so that the pillar stands before the sun, "Glow" with its shafts on only adds to the
// frame with them off.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/demo_scene.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "engine/render/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_database.h"
#include "game/scene/scene_lights.h"
#include "game/scene/scene_props_manager.h"
#include "tests/app/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

constexpr int kWidth = 512, kHeight = 288;

bool noPosting(void (*)(void*), void*, const char*) { return false; }

struct InGameFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InGameFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~InGameFolder() { std::filesystem::current_path(before); }
};

class DemoSceneShaftsGl : public testing::Test {
protected:
    // The scene on a level folder whose looks hold only the dusk look's "sun" line: the
    // level's own effects stay out, the test adds the glow itself.
    void SetUp() override
    {
        ASSERT_NE(gl.render(), nullptr);
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
        const std::string look = ozra_writers::scnpropDusk();
        const size_t sun = look.find("\nsun ");
        ASSERT_NE(sun, std::string::npos);
        const std::string line = look.substr(sun + 1, look.find('\n', sun + 1) - sun);
        for (const char* name : {"day.scnprop", "dusk.scnprop"})
            std::ofstream(level.file(name)) << line << "range 0.1 1800\n";
        scene = std::make_unique<Tharrow::DemoScene>("data", &noPosting, 2, level.path(), "", false);
        ASSERT_TRUE(scene->loaded());
    }
    void TearDown() override
    {
        scene.reset();
        ScenePropsManager::releaseEffectTable();
    }

    Picture draw(Ozra_render::RenderEffect* effect)
    {
        Picture picture{{}, kWidth, kHeight};
        std::unique_ptr<Ozra_render::IRenderQueue> queue(gl.render()->createRenderQueue());
        queue->addEffect(effect);
        Ozra::RenderSystem& rs = Ozra::renderSystem();
        Ozra::screenView(0).setRenderWindow(gl.render()->renderWindow(0));
        rs.currentView = &Ozra::screenView(0);
        rs.currentRenderQueue = queue.get();
        scene->draw(queue.get(), float(kWidth) / float(kHeight));
        rs.currentRenderQueue = nullptr;
        rs.currentView = nullptr;
        Ozra::screenView(0).setRenderWindow(nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        gl.render()->setOutputWindow(gl.render()->renderWindow(0));
        gl.render()->renderFrame(queue.get());
        picture.pixels = gl.readBackBuffer();
        return picture;
    }

    uint32_t at(const Picture& p, const float3& world) const { return p.at(scene->view(), scene->fieldOfView(), world); }

    const std::string game = OZRA_GAME_DIR;
    InGameFolder inGameFolder{game};
    ozra_test::TempFolder level;
    test_support::GlRenderer gl{kWidth, kHeight};
    std::unique_ptr<Tharrow::DemoScene> scene;
};

float3 eyeAt(float turn)
{
    return {L::kEye.x * std::cos(turn) - L::kEye.y * std::sin(turn), L::kEye.x * std::sin(turn) + L::kEye.y * std::cos(turn),
            L::kEye.z};
}

// The turn (between 0 and 0.6 rad) that puts the pillar's axis on the way to the sun seen from
// above; NaN when there is none.
float turnHidingTheSun(const float3& toSun)
{
    auto side = [&](float turn) {
        const float3 eye = eyeAt(turn);
        return (L::kPillar.x - eye.x) * toSun.y - (L::kPillar.y - eye.y) * toSun.x;
    };
    float lo = 0.0f, hi = 0.6f;
    if (side(lo) * side(hi) >= 0.0f) return std::nanf("");
    for (int i = 0; i < 40; ++i) (side(lo) * side(0.5f * (lo + hi)) <= 0 ? hi : lo) = 0.5f * (lo + hi);
    return 0.5f * (lo + hi);
}

// Shafts only add light: with them on, every channel of the pillar where it hides the sun and of
// the sky beside it at that height is at least what it was with them off. The shaft programs
// fill the registers the alpha-tested materials test against; the scene's colour pass must not
// lose its items to them.
TEST_F(DemoSceneShaftsGl, ShaftsOnlyAddToTheFrame)
{
    scene->step();
    std::unique_ptr<Ozra_render::RenderEffect> glow(gl.render()->createEffect("Glow"));
    ASSERT_NE(glow, nullptr);
    // Only the shafts reach the glow: no bright part of the frame, no glowing objects.
    for (auto [name, value] : {std::pair{"multiplier", 1.0f}, {"color", 0.0f}, {"self", 0.0f}, {"scale", 9.0f},
                               {"lightshafts.scale", 5.0f}, {"lightshafts", 0.0f}})
        glow->setVectorParam(name, {value, 0, 0, 0});
    draw(glow.get());  // the look, and with it the dusk sun, comes with the first drawn frame
    const Ozra::RenderScene::Light* sun = scene->gameplayScene().lights().sunLight();
    ASSERT_NE(sun, nullptr);
    const float3 toSun = -Ozra::normalizeSafe(sun->gameDesc.secondPoint);
    const float turn = turnHidingTheSun(toSun);
    ASSERT_FALSE(std::isnan(turn));
    scene->setCameraTurn(turn);

    // Where the way to the sun passes the pillar's axis, and points beside the pillar on either
    // side at that height (the sky behind them).
    const float3 eye = eyeAt(turn);
    const float3 flat = Ozra::normalizeSafe(float3{toSun.x, toSun.y, 0});
    const float reach = Ozra::dot(float3{L::kPillar.x - eye.x, L::kPillar.y - eye.y, 0}, flat) /
                        std::sqrt(toSun.x * toSun.x + toSun.y * toSun.y);
    const float3 onAxis = eye + toSun * reach;
    ASSERT_GT(onAxis.z, 0.0f);
    ASSERT_LT(onAxis.z, L::kPillarHeight);
    const float3 side{-flat.y, flat.x, 0};

    const Picture off = draw(glow.get());
    glow->setVectorParam("lightshafts", {1, 0, 0, 0});
    const Picture on = draw(glow.get());
    auto onlyAdds = [](uint32_t before, uint32_t after) {
        for (int shift : {0, 8, 16})
            if (int((after >> shift) & 0xFF) < int((before >> shift) & 0xFF)) return false;
        return true;
    };
    // The pillar before the sun stays in the picture.
    EXPECT_TRUE(onlyAdds(at(off, onAxis), at(on, onAxis))) << std::hex << at(off, onAxis) << " " << at(on, onAxis);
    for (float by : {-1.0f, 1.0f})
        for (float gap : {0.3f, 0.6f}) {
            const float3 beside = onAxis + side * (by * (L::kPillarHalf + gap));
            const uint32_t before = at(off, beside), after = at(on, beside);
            SCOPED_TRACE(testing::Message() << "side " << by << ", " << gap << " m from the pillar: off " << std::hex
                                            << before << ", on " << after);
            ASSERT_NE(before, 0u);
            EXPECT_TRUE(onlyAdds(before, after));
        }
}

}  // namespace
