// The day look's warm colour cube and depth of field over the demo scene on the OpenGL back end
// (llvmpipe under SDL's offscreen driver), without the dropped crates and the lamp, each against
// the same frame without it. The level's looks hold the day look's sun and range and the effect
// line under test: with the cube alone no exposure follows the picture, so the frame without it
// is the lit colour held to 0..1, the colour the cube maps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/bringup/demo_scene.h"
#include "engine/render/render.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

constexpr int kWidth = 512, kHeight = 288;

class DemoLookGl : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gl.render(), nullptr);
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
    }

    // The second frame of the scene, one step in, on a level folder whose looks hold the day
    // look's sun and range lines and the lines given.
    Picture drawWithLook(const std::string& lines)
    {
        ozra_test::TempFolder level;
        const std::string day = ozra_writers::scnpropDay();
        for (const char* name : {"day.scnprop", "dusk.scnprop"})
            std::ofstream(level.file(name)) << lookLine(day, "sun ") << lookLine(day, "range ") << lines;
        Picture picture{{}, kWidth, kHeight};
        {
            Tharrow::DemoScene scene("data", &noPosting, 2, level.path(), "", false);
            EXPECT_TRUE(scene.loaded());
            if (!scene.loaded()) return picture;
            scene.step();
            for (int frame = 0; frame < 2; ++frame) {
                std::unique_ptr<Ozra_render::IRenderQueue> queue(gl.render()->createRenderQueue());
                // The look's effects go to the queue being filled, as in the program's frames.
                Ozra::renderSystem().currentRenderQueue = queue.get();
                scene.draw(queue.get(), float(kWidth) / float(kHeight));
                Ozra::renderSystem().currentRenderQueue = nullptr;
                const int32_t rect[4] = {0, 0, kWidth, kHeight};
                queue->setViewport(rect);
                gl.render()->setOutputWindow(gl.render()->renderWindow(0));
                gl.render()->renderFrame(queue.get());
            }
            view = scene.view();
            fov = scene.fieldOfView();
        }
        // The look's effects are the process's: deleted once the scene is gone, as the program does.
        ScenePropsManager::releaseEffectTable();
        picture.pixels = gl.readBackBuffer();
        EXPECT_EQ(picture.pixels.size(), size_t(kWidth) * kHeight);
        return picture;
    }

    const std::string game = OZRA_GAME_DIR;
    InGameFolder inGameFolder{game};
    test_support::GlRenderer gl{kWidth, kHeight};
    Ozra::float3x4 view = Ozra::float3x4::identity();
    float fov = 0;
};

// The look's warm cube grades the picture as the cube file maps it (its texels read from the
// file, interpolated between the 16³ texel centres as the device does), within 2/255: alone,
// every pixel of the picture without it; and in the day look's whole colour correction (the
// exposure's tone map, FXAA), the picture of the same line with the identity cube, away from
// the edges FXAA softens. On the whole red rises and blue falls.
TEST_F(DemoLookGl, WarmCubeGradesThePictureAsTheCubeFileMapsIt)
{
    const std::string day = ozra_writers::scnpropDay(), cubePath = colourCubePath(day);
    const ColourCube cube = loadColourCube(game + "/data" + cubePath);
    ASSERT_EQ(cube.size, 16) << cubePath;
    std::string identity = lookLine(day, "FX ColorCorrection");
    identity.replace(identity.find(cubePath), cubePath.size(), "/textures/identity_cube.dds");
    const struct {
        const char* what;
        std::string ungraded, graded;
        int reach;
    } cases[] = {
        {"the cube alone", "", "FX ColorCorrection color_cube tx \"" + cubePath + "\"\n", 0},
        {"the look's colour correction", identity, lookLine(day, "FX ColorCorrection"), 2},
    };
    for (const auto& c : cases) {
        const Picture plain = drawWithLook(c.ungraded), warm = drawWithLook(c.graded);
        const Grading g = compareGrading(plain, warm, cube, 2, c.reach);
        SCOPED_TRACE(testing::Message() << c.what << ": mean change red " << g.seen[0] << ", green " << g.seen[1]
                                        << ", blue " << g.seen[2] << "; the cube's " << g.expected[0] << ", "
                                        << g.expected[1] << ", " << g.expected[2] << "; largest difference "
                                        << g.worst);
        EXPECT_GT(g.compared, kWidth * kHeight / 2);
        EXPECT_EQ(g.wrong, 0) << "of " << g.compared << "; first " << g.firstWrong;
        EXPECT_GT(g.seen[0], 5.0);
        EXPECT_LT(g.seen[2], -5.0);
    }
}

// The day look's depth of field, focused on the crate: across the far ground's edge against the
// sky backdrop (22 m from the eye) the sharpest step between neighbouring pixels falls to under
// half of the picture's without it, while across the crate's front face (12 m, its edges and the
// border between its cells) it keeps most of it.
TEST_F(DemoLookGl, DepthOfFieldSoftensTheFarEdgeAndKeepsTheCratesEdges)
{
    const std::string dof = lookLine(ozra_writers::scnpropDay(), "FX DepthOfField");
    ASSERT_FALSE(dof.empty());
    const Picture plain = drawWithLook(""), soft = drawWithLook(dof);
    ASSERT_EQ(plain.pixels.size(), soft.pixels.size());
    expectFarEdgeSoftAndCrateSharp(plain, soft, view, fov);
}

}  // namespace
