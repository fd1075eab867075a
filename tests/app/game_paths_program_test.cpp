// The program's two ways on from the front end: the level alone (the bundled configuration's way,
// show_menu false) and the main menu (show_menu true), each ended by the developer's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

using namespace demo_picture;

// The level path on the bundled level, as the bundled configuration runs it but for BRINGUP.steps
// and the screenshot: the front end is built, the level plays four steps and the run ends in
// order. The rail starts on the demo model's camera: the picture is the level's, the crate's four
// cells lit in their colours and the checkered ground before it.
TEST(GamePathsProgram, TheLevelAloneEndsAtTheStepsWithItsPicture)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("level.png");
    std::string output;
    const int status = runProgram(folder.path(), "steps = 4, map = true, screenshot = '" + png + "'", output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("tharrow: front end ready: [1-9]\\d* screens, \\d+ menu images, "
                                                     "[1-9]\\d* loading frames\n")))
        << output;
    EXPECT_NE(output.find("tharrow: level module: level data/levels/level01, 4 steps, result exit\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("tharrow: runtime destroyed\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("bring-up module ran 4 steps and drew 4 frames"), std::string::npos) << output;

    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 180);
    int dark = 0;
    for (uint32_t p : picture.pixels) dark += brightness(p) < 30;
    EXPECT_LT(dark, int(picture.pixels.size()) / 20) << "dark pixels: " << dark;

    const Ozra::float3x4 view = cameraView();
    const float fov = ozra_test::DemoSceneLayout::kFov;
    const struct {
        float x, z;
        uint32_t texel, ambientOnly;
    } cells[] = {{-0.25f, 0.75f, 0xFFFF8000, kOrange},
                 {0.25f, 0.75f, 0xFF0040FF, kBlue},
                 {-0.25f, 0.25f, 0xFF0040FF, kBlue},
                 {0.25f, 0.25f, 0xFFFF8000, kOrange}};
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "crate cell at x " << c.x << ", z " << c.z);
        const uint32_t pixel = picture.at(view, fov, {c.x, -0.5f, c.z});
        EXPECT_TRUE(litAbove(pixel, c.ambientOnly, c.texel)) << std::hex << pixel;
    }
    // Two ground cells before the crate, one light and one dark.
    const uint32_t a = picture.at(view, fov, {-1.5f, -2.5f, 0}), b = picture.at(view, fov, {-0.5f, -2.5f, 0});
    EXPECT_GT(std::abs(brightness(a) - brightness(b)), 90) << std::hex << a << " " << b;
}

}  // namespace
