// The day look's warm colour cube and depth of field in the program's screenshot of the demo
// (320 x 180, four steps, the model's camera), each against the program's picture without it,
// read as the drawing tests of the look read theirs. The bundled level's looks hold the day
// look's sun and range lines and the effect under test alone: no exposure follows the picture.
// The three programs run side by side, once for the suite.
#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;

// The program on the bundled level whose looks hold the day look's sun and range lines and the
// lines given.
ProgramRun runWithLook(const std::string& lines)
{
    const std::string day = ozra_writers::scnpropDay();
    return runOnLook(lookLine(day, "sun ") + lookLine(day, "range ") + lines, "steps = 4");
}

class DemoLookProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string day = ozra_writers::scnpropDay();
        auto warm = std::async(std::launch::async, runWithLook,
                               "FX ColorCorrection color_cube tx \"" + colourCubePath(day) + "\"\n");
        auto soft = std::async(std::launch::async, runWithLook, lookLine(day, "FX DepthOfField"));
        plain_ = runWithLook("");
        warm_ = warm.get(), soft_ = soft.get();
    }
    void SetUp() override
    {
        for (const ProgramRun* run : {&plain_, &warm_, &soft_}) {
            ASSERT_EQ(run->status, 0) << run->output;
            ASSERT_EQ(run->picture.width, 320) << run->output;
            ASSERT_EQ(run->picture.height, 180) << run->output;
        }
    }

    static inline ProgramRun plain_, warm_, soft_;
};

// At probes away from edges on the sky backdrop, the ground's cells, the crate's cells and the
// forward-lit box, the picture with the look's warm cube is the picture without it looked up in
// the cube file, within 2/255; over them red rises and blue falls. (The runs' pictures are not
// alike everywhere: the dropped crates and the arm's clip stand where the frames drawn put them,
// and the label and the overlay's frame are drawn over the graded picture.)
TEST_F(DemoLookProgram, WarmCubeGradesThePictureAsTheCubeFileMapsIt)
{
    const std::string cubePath = colourCubePath(ozra_writers::scnpropDay());
    const ColourCube cube = loadColourCube(std::string(OZRA_GAME_DIR) + "/data" + cubePath);
    ASSERT_EQ(cube.size, 16) << cubePath;
    const Ozra::float3 probes[] = {
        // The sky backdrop, high and at the horizon, clear of the dropped crates and the lines.
        {60, L::kSkyY, 40}, {90, L::kSkyY, 40}, {120, L::kSkyY, 20}, {0, L::kSkyY, 10}, {-90, L::kSkyY, 10},
        // Dark and light ground cells in front of the crate, its four cells, and the box.
        {1.5f, -2.5f, 0}, {-0.5f, -2.5f, 0}, {0.5f, -3.5f, 0}, {0.5f, -2.5f, 0}, {2.5f, -2.5f, 0},
        {0.25f, -0.5f, 0.25f}, {-0.25f, -0.5f, 0.25f}, {0.25f, -0.5f, 0.75f}, {-0.25f, -0.5f, 0.75f},
        {-7.3f, 1.1f, 0.4f}};
    const Ozra::float3x4 view = cameraView();
    double red = 0, blue = 0;
    for (const Ozra::float3& p : probes) {
        const uint32_t before = plain_.picture.at(view, L::kFov, p), after = warm_.picture.at(view, L::kFov, p);
        const uint32_t expected = cube.map(before);
        SCOPED_TRACE(testing::Message() << "at " << p.x << ", " << p.y << ", " << p.z << std::hex << ": " << after
                                        << " from " << before << ", the cube's " << expected);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                ASSERT_TRUE(near(plain_.picture.at(view, L::kFov, p, dx, dy), before, 4))
                    << "an edge at " << dx << ", " << dy;
        EXPECT_TRUE(near(after, expected, 2));
        red += int((after >> 16) & 0xFF) - int((before >> 16) & 0xFF);
        blue += int(after & 0xFF) - int(before & 0xFF);
    }
    const double n = double(std::size(probes));
    SCOPED_TRACE(testing::Message() << "mean change red " << red / n << ", blue " << blue / n);
    EXPECT_GT(red / n, 5.0);
    EXPECT_LT(blue / n, -5.0);
}

// Across the far ground's edge against the sky backdrop the sharpest step between neighbouring
// pixels falls to under half of the picture's without depth of field; across the crate's front
// face it keeps most of it.
TEST_F(DemoLookProgram, DepthOfFieldSoftensTheFarEdgeAndKeepsTheCratesEdges)
{
    expectFarEdgeSoftAndCrateSharp(plain_.picture, soft_.picture, cameraView(), L::kFov);
}

}  // namespace
