// The program's picture of the demo on the bundled level (its day look, 320 x 180, the camera
// unturned): the pillar's shadow under the level's sun, the spot's pool, the strip on the crate
// and the sky backdrop, the same probes as the drawing tests of the scene, in its screenshot.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

TEST(DemoSceneProgram, LevelPictureShowsTheLightsShadowGlowAndSky)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("lights.png");
    std::string output;
    ASSERT_EQ(runProgram(folder.path(), "module = true, steps = 4, screenshot = '" + png + "'", output), 0) << output;
    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320) << output;
    const Ozra::float3x4 view = cameraView();
    auto at = [&](const float3& p) { return picture.at(view, L::kFov, p); };

    // The level's looks grade the picture, darken its dark tones most and blur what lies far
    // from the crate: the probes lie on the ground's light checker colour near the crate's
    // distance. Ground 6.2 m from the pillar along its shadow, and two metres beside it along y.
    const float3 toSun = sunDirection(ozra_writers::scnpropDay());
    const float3 flat = Ozra::normalizeSafe(float3{-toSun.x, -toSun.y, 0});
    const float3 shade = L::kPillar + flat * 6.2f, lit = shade + float3{0, 2, 0};
    // Ground in front of the crate in the spot's cone, and the same checker colour two metres left.
    const float3 pool{0.7f, -0.9f, 0}, beside{-1.3f, -0.9f, 0};
    // Brighter by at least the margin, in sums of the three channels (about half what a picture
    // on an idle machine shows: the exposure follows the frames drawn, fewer under load).
    const struct {
        const char* what;
        float3 bright, dark;
        int margin;
    } brighter[] = {
        {"ground beside the pillar's shadow / in it", lit, shade, 20},
        {"the spot's pool / ground beside it", pool, beside, 45},
        {"the strip / the crate's orange cell below it", {0, -0.51f, L::kCrate.z}, {0.25f, -0.5f, 0.25f}, 25},
        {"the strip / the crate's blue cell below it", {0, -0.51f, L::kCrate.z}, {-0.25f, -0.5f, 0.25f}, 45},
    };
    for (const auto& c : brighter) {
        const uint32_t b = at(c.bright), d = at(c.dark);
        SCOPED_TRACE(testing::Message() << c.what << ": " << std::hex << b << " " << d);
        EXPECT_GT(brightness(b), brightness(d) + c.margin);
    }
    // Above the level, inside the overlay's frame, the sky backdrop: not the clear colour.
    for (int x = 40; x < 280; x += 40) {
        const uint32_t p = picture.pixels[size_t(30 * picture.width + x)];
        EXPECT_FALSE(near(p, kSky, 6)) << std::hex << p;
    }
}

}  // namespace
