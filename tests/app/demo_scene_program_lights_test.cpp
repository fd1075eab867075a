// The program's picture of the demo on the bundled level (its day look, 320 x 180, the camera
// unturned): the pillar's shadow under the level's sun, the spot's pool, the strip on the crate
// and the sky backdrop, the same probes as the drawing tests of the scene, in its screenshot.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stb/stb_image.h>

#include "tests/app/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

// The day sun's direction towards the sun from the look's "sun" line: elevation and azimuth in
// degrees are its seventh and eighth numbers.
float3 daySunDirection()
{
    const std::string look = ozra_writers::scnpropDay();
    std::istringstream line(look.substr(look.find("\nsun ") + 5));
    float v[8] = {};
    for (float& x : v) line >> x;
    const float el = v[5] * 3.14159265f / 180.0f, az = v[6] * 3.14159265f / 180.0f;
    return {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
}

Picture loadPicture(const std::string& png)
{
    Picture picture;
    int channels = 0;
    stbi_uc* rgba = stbi_load(png.c_str(), &picture.width, &picture.height, &channels, 4);
    if (!rgba) return {};
    for (int i = 0; i < picture.width * picture.height; ++i)
        picture.pixels.push_back(0xFF000000u | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2]);
    stbi_image_free(rgba);
    return picture;
}

TEST(DemoSceneProgram, LevelPictureShowsTheLightsShadowGlowAndSky)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    const std::string png = folder.file("lights.png");
    auto write = [&](const std::string& name, const std::string& text) { std::ofstream(folder.file("data/" + name)) << text; };
    write("quality_settings.lua", "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }");
    write("config_exec_time.lua", "EXEC_TIME = { mili_sec = 3 }");
    write("config.lua", "DATA_SCRIPTTESTER = { level_path = 'data/levels/level01' }\n"
                        "TEXTURES_PATH = { SETTINGS_HIGH = 'data/textures/' }\n"
                        "BRINGUP = { steps = 4, screenshot = '" + png + "' }");
    const std::string supp = std::string(OZRA_TESTS_DIR) + "/app/program_lsan.supp";
    const std::string command = "cd '" + folder.path() + "' && env HOME='" + folder.path() +
                                "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" + supp +
                                "':print_suppressions=0 timeout 120 '" + std::string(OZRA_GAME_DIR) + "/tharrow' > '" +
                                folder.file("output.txt") + "' 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream output;
    output << std::ifstream(folder.file("output.txt")).rdbuf();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.str();
    const Picture picture = loadPicture(png);
    ASSERT_EQ(picture.width, 320) << output.str();
    const Ozra::float3x4 view = cameraView();
    auto at = [&](const float3& p) { return picture.at(view, L::kFov, p); };

    // The level's looks grade the picture, darken its dark tones most and blur what lies far
    // from the crate: the probes lie on the ground's light checker colour near the crate's
    // distance. Ground 6.2 m from the pillar along its shadow, and two metres beside it along y.
    const float3 toSun = daySunDirection();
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
