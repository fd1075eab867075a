// The program's last frame on the bundled level after 45 steps (the lamp's sparks flying, the
// fade to dusk begun), at 320 x 180 in a copy of the build's game folder: the demo scene and the
// bring-up's extras where the model's camera shows them. The level's looks grade the picture
// (a warm colour cube, exposure) and the scene's lights add to the ambient, so the probes hold
// hues, contrasts and differences rather than exact values.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "app/bringup/bringup_extras.h"
#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

using namespace demo_picture;
using Tharrow::BringUpExtras;

constexpr int kWidth = 320, kHeight = 180;

int channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }
int red(uint32_t c) { return channel(c, 2); }
int green(uint32_t c) { return channel(c, 1); }
int blue(uint32_t c) { return channel(c, 0); }

class BringUpExtrasProgram : public testing::Test {
protected:
    // The program runs once for the suite.
    static void SetUpTestSuite()
    {
        const std::string game = OZRA_GAME_DIR;
        ozra_test::TempFolder folder;
        ozra_test::mirrorGameFolder(game, folder.path());
        const std::string png = folder.file("frame.png");
        std::ofstream(folder.file("data/quality_settings.lua"))
            << "QUALITY_SETTINGS = { resolutionX = 320, resolutionY = 180, settings = 'SETTINGS_HIGH' }";
        std::ofstream(folder.file("data/config_exec_time.lua")) << "EXEC_TIME = { mili_sec = 3 }";
        std::ofstream(folder.file("data/config.lua"))
            << "DATA_SCRIPTTESTER = { level_path = 'data/levels/level01' }\n"
               "TEXTURES_PATH = { SETTINGS_HIGH = 'data/' }\n"
               "BRINGUP = { module = true, steps = 45, screenshot = '" << png << "' }\n";
        const std::string supp = std::string(OZRA_TESTS_DIR) + "/app/program_lsan.supp";
        const std::string out = folder.file("output.txt");
        const std::string command = "cd '" + folder.path() + "' && " + ozra_test::programEnvironment(folder.path()) +
                                    " SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LSAN_OPTIONS=suppressions='" + supp +
                                    "':print_suppressions=0 timeout " + std::string(ozra_test::kProgramTimeLimit) + " '" + game + "/tharrow' > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::stringstream text;
        text << std::ifstream(out).rdbuf();
        output_ = text.str();
        int channels = 0;
        stbi_uc* rgba = stbi_load(png.c_str(), &picture_.width, &picture_.height, &channels, 4);
        if (!rgba) return;
        for (int i = 0; i < picture_.width * picture_.height; ++i)
            picture_.pixels.push_back(0xFF000000u | uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 |
                                      rgba[4 * i + 2]);
        stbi_image_free(rgba);
    }
    void SetUp() override
    {
        ASSERT_EQ(code_, 0) << output_;
        ASSERT_EQ(picture_.width, kWidth) << output_;
        ASSERT_EQ(picture_.height, kHeight) << output_;
        ASSERT_EQ(output_.find("is not drawn"), std::string::npos) << output_;
    }
    static uint32_t at(const Ozra::float3& p, int dx = 0, int dy = 0)
    {
        return picture_.at(cameraView(), ozra_test::DemoSceneLayout::kFov, p, dx, dy);
    }
    // The channel-wise median of the pixel and its eight neighbours (a spark flying past one
    // pixel does not move it).
    static uint32_t medianAt(const Ozra::float3& p) { return medianOver({p}); }
    // The channel-wise median over the given points, each with its eight neighbours.
    static uint32_t medianOver(const std::vector<Ozra::float3>& points)
    {
        uint32_t out = 0xFF000000;
        for (int c = 0; c < 3; ++c) {
            std::vector<int> v;
            for (const Ozra::float3& p : points)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) v.push_back(channel(at(p, dx, dy), c));
            const auto middle = v.begin() + std::ssize(v) / 2;
            std::nth_element(v.begin(), middle, v.end());
            out |= uint32_t(*middle) << (8 * c);
        }
        return out;
    }

    static inline int code_ = -1;
    static inline std::string output_;
    static inline Picture picture_;
};

// The crate's front face keeps its cells' hues (orange at the top left); the ground's front rows
// alternate light and dark cells.
TEST_F(BringUpExtrasProgram, CrateAndGroundKeepTheirTexelsHues)
{
    const struct {
        float x, z;
        uint32_t texel;
    } cells[] = {{-0.25f, 0.75f, 0xFFFF8000}, {0.25f, 0.75f, 0xFF0040FF}, {-0.25f, 0.25f, 0xFF0040FF},
                 {0.25f, 0.25f, 0xFFFF8000}};
    for (const auto& c : cells) {
        const uint32_t p = at({c.x, -0.5f, c.z});
        EXPECT_TRUE(litAbove(p, 0xFF000000, c.texel)) << "crate cell at x " << c.x << ", z " << c.z << ": " << std::hex << p;
    }
    for (int j = -4; j <= -2; ++j)
        for (int i = -3; i <= 1; ++i) {
            const uint32_t here = at({float(i) + 0.5f, float(j) + 0.5f, 0}), right = at({float(i) + 1.5f, float(j) + 0.5f, 0});
            EXPECT_GT(std::abs(brightness(here) - brightness(right)), 60)
                << "ground cell " << i << ", " << j << ": " << std::hex << here << " " << right;
        }
}

// Seen through the pane, a light and a dark ground cell lose most of their contrast and turn
// bluer than the same cells seen beside it. Bluer is a larger blue-to-red ratio: the warm look
// and lights take a share of blue that grows with brightness, so where the pane brightens a dark
// cell a difference of channels would count its own added light as redder.
TEST_F(BringUpExtrasProgram, GlassTintsTheGroundBehindIt)
{
    // Pairs of ground points in one cell: the first seen through the pane, the second beside it.
    const Ozra::float3 pairs[2][2] = {{{-4.75f, -2.5f, 0}, {-4.25f, -2.5f, 0}}, {{-5.6f, -1.0f, 0}, {-5.05f, -1.0f, 0}}};
    uint32_t through[2], beside[2];
    for (int k = 0; k < 2; ++k) {
        through[k] = medianAt(pairs[k][0]);
        beside[k] = medianAt(pairs[k][1]);
        // blue / red at least 1.2 times that beside the pane.
        EXPECT_GT(blue(through[k]) * red(beside[k]) * 5, blue(beside[k]) * red(through[k]) * 6)
            << std::hex << through[k] << " " << beside[k];
    }
    const int direct = std::abs(brightness(beside[0]) - brightness(beside[1]));
    EXPECT_GT(direct, 60) << std::hex << beside[0] << " " << beside[1];
    EXPECT_LT(std::abs(brightness(through[0]) - brightness(through[1])), direct * 6 / 10)
        << std::hex << through[0] << " " << through[1];
}

// Left of and above the lamp's shade the backdrop is grey; the sparks flying there add their warm
// colour to it.
TEST_F(BringUpExtrasProgram, SparksBrightenTheBackdropBesideTheLamp)
{
    EXPECT_NE(output_.find("tharrow: demo lamp: 5 events fired"), std::string::npos) << output_;
    int sparks = 0;
    for (int dy = -50; dy <= -6; ++dy)
        for (int dx = -40; dx <= -8; ++dx) {
            const uint32_t p = at({-5.5f, 0.7f, 2.0f}, dx, dy);
            sparks += red(p) > green(p) + 12 && red(p) > blue(p) + 8 && red(p) > 40;
        }
    EXPECT_GE(sparks, 8);
}

// The forward-lit box is greener than the ground; each line shows its colour's hue
// near its middle; the label's glyphs show in its colour at the top left.
TEST_F(BringUpExtrasProgram, BoxLinesAndLabelShow)
{
    const Ozra::float3 c = BringUpExtras::kBoxCentre;
    const float h = BringUpExtras::kBoxHalf;
    // The channel-wise median along the lower part of the box's front face (five points across it,
    // each with its eight neighbours). The lamp above at the right warms the face's upper part, by
    // more or less from run to run as its sparks fly; the lower row, farthest from it, keeps the
    // box's own hue.
    std::vector<Ozra::float3> face;
    for (int i = -2; i <= 2; ++i) face.push_back({c.x + 0.3f * h * float(i), c.y - h, c.z - 0.6f * h});
    const uint32_t box = medianOver(face);
    // Two ground cells of the front rows, one of each colour.
    for (const Ozra::float3 ground : {Ozra::float3{-2.5f, -3.5f, 0}, Ozra::float3{-1.5f, -3.5f, 0}}) {
        const uint32_t g = medianAt(ground);
        EXPECT_GT(green(box) - red(box), green(g) - red(g) + 10) << std::hex << box << " " << g;
    }
    // The hue: the line's strongest channels above the others.
    const auto dominant = [](uint32_t p, int k) {
        if (k == 0) return red(p) > green(p) + 6 && red(p) > blue(p) + 6;
        if (k == 1) return green(p) > red(p) + 6 && green(p) > blue(p) + 6;
        return red(p) > blue(p) + 60 && green(p) > blue(p) + 60;
    };
    for (int k = 0; k < 3; ++k) {
        const BringUpExtras::Line& line = BringUpExtras::kLines[k];
        int found = 0;
        for (int dy = -2; dy <= 2; ++dy) found += dominant(at((line.a + line.b) * 0.5f, 0, dy), k);
        EXPECT_GE(found, 1) << "line " << k;
    }
    // The label's left edge is in units of the aspect: a fixed fraction of the width.
    const int x0 = int((BringUpExtras::kLabelLeft * 0.5f + 0.5f) * kWidth);
    const int y0 = int((BringUpExtras::kLabelTop * 0.5f + 0.5f) * kHeight);
    const uint32_t colour = Ozra_render::packColor(BringUpExtras::kLabelColour) | 0xFF000000;
    int glyphs = 0;
    for (int y = y0; y < y0 + int(BringUpExtras::kLabelSize * 0.5f * kHeight); ++y)
        for (int x = x0; x < x0 + kWidth / 4; ++x) glyphs += near(picture_.pixels[size_t(y) * kWidth + size_t(x)], colour, 24);
    EXPECT_GE(glyphs, 10);
}

}  // namespace
