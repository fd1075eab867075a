// The day look's warm colour cube and depth of field in the program's screenshot of the demo
// (320 x 180, four steps, the model's camera), each against the program's picture without it,
// the same probes as the drawing tests of the look. The bundled level's looks hold the day
// look's sun and range lines and the effect under test alone: no exposure follows the picture.
// The three programs run side by side, once for the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/app/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;

// The level's overlay, an opaque frame a sixteenth of the picture's width wide at each side, is
// drawn over the graded picture, and so is the bring-up's label inside it at the top left.
constexpr int kOverlayFrame = 320 / 16;

struct ProgramRun {
    int code = -1;
    std::string output;
    Picture picture;
};

// The program on the bundled level whose looks hold the day look's sun and range lines and the
// lines given.
ProgramRun runWithLook(const std::string& lines)
{
    ozra_test::TempFolder folder;
    const std::string day = ozra_writers::scnpropDay(), level = folder.file("data/levels/level01");
    std::filesystem::create_directories(level);
    for (const char* name : {"day.scnprop", "dusk.scnprop"})
        std::ofstream(level + "/" + name) << lookLine(day, "sun ") << lookLine(day, "range ") << lines;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("look.png");
    ProgramRun run;
    run.code = runProgram(folder.path(), "steps = 4, screenshot = '" + png + "'", run.output);
    run.picture = loadPicture(png);
    return run;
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
            ASSERT_EQ(run->code, 0) << run->output;
            ASSERT_EQ(run->picture.width, 320) << run->output;
            ASSERT_EQ(run->picture.height, 180) << run->output;
        }
    }

    static inline ProgramRun plain_, warm_, soft_;
};

// Inside the overlay's frame and away from edges (the label blends its edges with the graded
// picture), every pixel with the look's warm cube is the picture without it looked up in the
// cube file, within 2/255; on the whole red rises and blue falls.
TEST_F(DemoLookProgram, WarmCubeGradesThePictureAsTheCubeFileMapsIt)
{
    const std::string cubePath = colourCubePath(ozra_writers::scnpropDay());
    const ColourCube cube = loadColourCube(std::string(OZRA_GAME_DIR) + "/data" + cubePath);
    ASSERT_EQ(cube.size, 16) << cubePath;
    const Grading g = compareGrading(plain_.picture, warm_.picture, cube, 2, 1, kOverlayFrame + 2);
    SCOPED_TRACE(testing::Message() << "mean change red " << g.seen[0] << ", green " << g.seen[1] << ", blue "
                                    << g.seen[2] << "; the cube's " << g.expected[0] << ", " << g.expected[1] << ", "
                                    << g.expected[2] << "; largest difference " << g.worst);
    EXPECT_GT(g.compared, (320 - 2 * kOverlayFrame) * (180 - 2 * kOverlayFrame) / 2);
    EXPECT_EQ(g.wrong, 0) << "of " << g.compared << "; first " << g.firstWrong;
    EXPECT_GT(g.seen[0], 5.0);
    EXPECT_LT(g.seen[2], -5.0);
}

// Across the far ground's edge against the sky backdrop the sharpest step between neighbouring
// pixels falls to under half of the picture's without depth of field; across the crate's front
// face it keeps most of it.
TEST_F(DemoLookProgram, DepthOfFieldSoftensTheFarEdgeAndKeepsTheCratesEdges)
{
    EdgeSteps far, crate;
    demoEdgeSteps(plain_.picture, soft_.picture, cameraView(), L::kFov, far, crate);
    SCOPED_TRACE(testing::Message() << "sharpest steps summed: far edge " << far.with << " of " << far.without
                                    << ", crate " << crate.with << " of " << crate.without);
    EXPECT_GT(far.without, 0);
    EXPECT_LT(far.with * 2, far.without);
    EXPECT_GT(crate.with * 4, crate.without * 3);
}

}  // namespace
