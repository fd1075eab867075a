// The demo pistol's model drawn on the OpenGL back end (llvmpipe under SDL's offscreen driver):
// its move mechanic places it from the view every step, in the lower right of the picture, and
// lowered out of sight once hidden.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/source_data.h"
#include "tools/writers/weapon_content_writer.h"

namespace {

using Ozra::float3x4;
using L = ozra_writers::PistolLayout;

constexpr int kSize = 128;
constexpr Ozra::float4 kClear{0.25f, 0.5f, 0.75f, 1.0f};
// The pistol's texture: a dark gunmetal, its red a shade lighter on the diagonal.
constexpr uint32_t kGunmetal = 0xFF3C343A;
// Inside the pistol's grip and body as seen from the camera node, away from their edges.
const std::vector<std::pair<int, int>> kProbes = {{98, 93}, {98, 101}, {98, 108}};

bool noPosting(void (*)(void*), void*, const char*) { return false; }

class PistolType : public StdWeapon_Type {
public:
    explicit PistolType(ExtendedObj* model)
        : StdWeapon_Type("data/mechanics/weapons/", "pistol", nullptr, nullptr, nullptr, nullptr), model_(model)
    {
    }
    ExtendedObj* weaponObject() const override { return model_; }

private:
    ExtendedObj* model_;
};

// The picture with the probes expected in the pistol's colour (shown) or anything else (hidden).
::testing::AssertionResult pistolAtProbes(const std::vector<uint32_t>& picture, bool shown, const std::string& name)
{
    std::vector<uint32_t> expected = picture;
    for (auto [x, y] : kProbes) expected[size_t(y) * kSize + size_t(x)] = shown ? kGunmetal : 0xFF3F7FBF;
    test_support::ImageCompare how;
    how.width = how.height = kSize;
    how.tolerance = 14;
    how.compared = [](int x, int y) {
        for (auto [px, py] : kProbes)
            if (px == x && py == y) return true;
        return false;
    };
    return test_support::imagesMatch(picture, expected, how, name);
}

TEST(WeaponModelGl, ThePistolSitsAtTheLowerRightOfTheViewAndIsGoneOnceHidden)
{
    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl(kSize, kSize);
    Ozra_render::IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    test_support::ScopedCurrentPath here(game);
    const float savedFrameTime = gameFrameTime;
    gameFrameTime = 1.0f / 30.0f;

    std::vector<uint32_t> shown, hidden;
    {
        Ozra_render::TextureMap map{0};
        map.setBasePath(game + "/data/");
        LevelResources resources;
        resources.textures = &map;
        resources.levelDirectory = "data/levels/level01";
        MyGameplayScene scene(nullptr, new MySceneProperties, resources, nullptr, 0, 1, &noPosting);
        ExtendedObj model(&map, nullptr);
        model.load(L::kObjectPath, true, nullptr, nullptr);
        ASSERT_NE(model.findNode(L::kHideBox), nullptr);

        lua_State* state = luaL_newstate();
        ASSERT_EQ(luaL_dostring(state, ozra_writers::sourceDataText("mechanics/weapons/pistol.gun").c_str()), 0);
        lua_getglobal(state, "GUN_DATA");
        lua_getfield(state, -1, "MOVE_MECHANIC");
        std::unique_ptr<StdWeaponFunctionType> parsed = StdWeaponMoveMechanic_Intr().parse(state, 2);
        lua_close(state);
        auto* moveType = dynamic_cast<StdWeaponMoveMechanic_Type*>(parsed.get());
        ASSERT_NE(moveType, nullptr);

        PistolType pistol(&model);
        StdWeaponInstance weapon(&pistol, nullptr, 0);
        std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
        mechanics.push_back(moveType->createMoveInstance(&weapon, nullptr, &scene));
        auto* move = static_cast<StdWeaponMoveMechanic_Inst*>(mechanics.back().get());
        ASSERT_NE(move->model(), nullptr);
        weapon.setMechanics(std::move(mechanics));

        // The camera at the origin looking along +y with z up; the weapons' view frame is the
        // camera's turned to their axes (forward y, up z), as the avatar hands it down.
        Ozra::RenderScene::Camera camera(&scene);
        const float3x4 cameraWorld = {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}};
        float3x4 viewMatrix = cameraWorld;
        float3x4::inverse(viewMatrix);
        camera.setTransform(viewMatrix, 60.0f);
        const float3x4 axes = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0}};
        float3x4 view;
        float3x4::multiply(view, cameraWorld, axes);

        auto frame = [&] {
            weapon.update({0, 1, 0}, view, true);
            weapon.draw();
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            camera.render(queue.get(), 0.02f, 100.0f, 1.0f);
            scene.preDraw();
            scene.draw(viewMatrix, camera.projection, 1.0f);
            const int32_t rect[4] = {0, 0, kSize, kSize};
            queue->setViewport(rect);
            queue->setClearColor(&kClear);
            dynamic_cast<Ozra_render::RenderQueue*>(queue.get())->ambientParams = {1, 1, 1, 1};
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
            return gl.readBackBuffer();
        };

        weapon.unhide(0.0f);
        shown = frame();
        weapon.hide(0.0f);
        hidden = frame();
        weapon.setMechanics({});
    }
    Ozra::Particles::setParticleTextureSource(nullptr);
    setFlareTextureSource(nullptr);
    ScenePropsManager::resetEffectTableForTests();
    gameFrameTime = savedFrameTime;

    ASSERT_EQ(shown.size(), size_t(kSize * kSize));
    ASSERT_EQ(hidden.size(), size_t(kSize * kSize));
    EXPECT_TRUE(pistolAtProbes(shown, true, "weapon_model_shown"));
    EXPECT_TRUE(pistolAtProbes(hidden, false, "weapon_model_hidden"));
}

}  // namespace
