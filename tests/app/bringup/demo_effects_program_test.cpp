// The bring-up's fog and ambient occlusion in the program's screenshot of the demo (320 x 180,
// a few steps, the model's camera), each against the program's picture without the effect. The
// level folder is empty, so no look grades the picture: it is the lit colour and the effect
// alone, as in the drawing tests of the effects. The three programs run side by side, once for
// the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_folder.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

// "Ambient", "Fog" and "SSAO" with the bundled configuration's values (data/config.lua). Without
// a look the level has no ambient light but the "Ambient" effect's, which every run has: the
// occlusion scales it.
constexpr const char* kAmbient = "{ name = 'Ambient', params = { {'color', 0.25, 0.25, 0.3}, {'vtx_amb_mul', 1} } }";
constexpr float kFogColour[3] = {0.6f, 0.7f, 0.8f};  // red, green, blue
constexpr float kFogNear = 8, kFogFar = 80, kFogMax = 0.6f;
constexpr float kAtmosphereScale = 0.5f, kFogDensity = 0.02f, kDensityOffset = 0.01f;
constexpr const char* kFog =
    "{ name = 'Fog', params = { {'color', 0.6, 0.7, 0.8}, {'distance.enabled', 1}, {'distance.near', 8},"
    " {'distance.far', 80}, {'distance.max_amount', 0.6}, {'volume.enabled', 1}, {'volume.atmosphere_scale', 0.5},"
    " {'volume.fog_density', 0.02}, {'volume.density_offset', 0.01} } }";
constexpr const char* kSsao =
    "{ name = 'SSAO', params = { {'power', 1}, {'scale', 1}, {'blend', 0.85}, {'quality', 4}, {'range', 100} } }";

int channel(uint32_t argb, int i) { return int((argb >> (8 * (2 - i))) & 0xFF); }  // 0 red, 1 green, 2 blue

struct ProgramRun {
    int code = -1;
    std::string output;
    Picture picture;
};

// The program in a copy of the game folder on an empty level, with "Ambient" and the bring-up's
// effects after it (a Lua list's items, each after a comma; none: empty).
ProgramRun runWithEffects(const std::string& effects)
{
    ozra_test::TempFolder folder;
    ozra_test::mirrorGameFolder(OZRA_GAME_DIR, folder.path());
    std::filesystem::create_directories(folder.file("empty_level"));
    const std::string png = folder.file("frame.png");
    ProgramRun run;
    run.code = demo_picture::runProgram(
        folder.path(), "module = true, steps = 4, screenshot = '" + png + "', effects = { " + kAmbient + effects + " }", run.output,
        folder.file("empty_level"));
    run.picture = loadPicture(png);
    return run;
}

class DemoEffectsProgram : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto none = std::async(std::launch::async, runWithEffects, "");
        auto fog = std::async(std::launch::async, runWithEffects, std::string(", ") + kFog);
        auto ssao = std::async(std::launch::async, runWithEffects, std::string(", ") + kSsao);
        none_ = none.get(), fog_ = fog.get(), ssao_ = ssao.get();
    }
    void SetUp() override
    {
        for (const ProgramRun* run : {&none_, &fog_, &ssao_}) {
            ASSERT_EQ(run->code, 0) << run->output;
            ASSERT_EQ(run->picture.width, 320) << run->output;
            ASSERT_EQ(run->picture.height, 180) << run->output;
        }
    }
    static uint32_t at(const ProgramRun& run, const float3& p, int dy = 0)
    {
        return run.picture.at(cameraView(), L::kFov, p, 0, dy);
    }

    static inline ProgramRun none_, fog_, ssao_;
};

// The fog's amount at a ground point seen from the eye: the distance fog by the distance, and the
// height fog, 1 - e^(-optical depth) less the offset, the optical depth the density d e^(-a z)
// integrated along the line from the eye down to the ground; together 1 - (1 - a)(1 - m).
float fogAmount(const float3& eye, const float3& ground)
{
    const float length = Ozra::float3::length(ground - eye);
    const float distance = std::clamp((length - kFogNear) / (kFogFar - kFogNear), 0.0f, 1.0f) * kFogMax;
    const double z0 = eye.z, a = kAtmosphereScale;
    const double tau = kFogDensity * length * (1 - std::exp(-a * z0)) / (a * z0);
    const float height = std::clamp(float(1 - std::exp(-tau)) - kDensityOffset, 0.0f, 1.0f);
    return 1 - (1 - distance) * (1 - height);
}

// Ground points from 7 m to 21 m from the eye, clear of the crate, pillar and the extras: each
// goes from its colour without fog towards the fog colour by the amount computed for its distance
// (read in its channel farthest from the fog colour, where the picture without fog leaves it
// unsaturated), so the far ground lies much closer to the fog colour than the near ground.
TEST_F(DemoEffectsProgram, FogThickensOverTheFarGround)
{
    // Cell centres, light and dark (the nearest ground the picture shows is 5.5 m before the crate).
    const float3 points[] = {{-2.5f, -5.5f, 0}, {-1.5f, -5.5f, 0}, {1.5f, -4.5f, 0}, {-1.5f, 0.5f, 0},
                             {-2.5f, 3.5f, 0},  {-2.5f, 8.5f, 0},  {-1.5f, 8.5f, 0}, {2.5f, 8.5f, 0}};
    float nearest = 1e9f, farthest = 0, nearSeen = 0, farSeen = 0;
    for (const float3& p : points) {
        const uint32_t before = at(none_, p), after = at(fog_, p);
        int widest = -1, gap = 0;
        for (int i = 0; i < 3; ++i) {
            const int c0 = channel(before, i), g = std::abs(int(kFogColour[i] * 255) - c0);
            if (c0 < 251 && g > gap) gap = g, widest = i;
        }
        SCOPED_TRACE(testing::Message() << "ground at " << p.x << ", " << p.y << ": " << std::hex << after << " from "
                                        << before);
        ASSERT_GE(gap, 48);
        const float f = kFogColour[widest] * 255, c0 = float(channel(before, widest));
        const float seen = (float(channel(after, widest)) - c0) / (f - c0), expected = fogAmount(L::kEye, p);
        EXPECT_NEAR(seen, expected, 0.03f);
        const float length = Ozra::float3::length(p - L::kEye);
        if (length < nearest) nearest = length, nearSeen = seen;
        if (length > farthest) farthest = length, farSeen = seen;
    }
    EXPECT_GT(farSeen, nearSeen + 0.15f) << "nearest " << nearest << " m, farthest " << farthest << " m";
}

// Along the crate's front face (the side facing the camera), the ground just before its foot is
// darker with "SSAO" than without, in its brightest channel the scene's lights leave below full;
// no channel brightens. The probes lie on the face's left half: before its right half the
// ground is a light cell the spot light saturates in every channel, where no loss can show.
TEST_F(DemoEffectsProgram, CratesFootIsDarkerWithOcclusion)
{
    for (const float x : {-0.4f, -0.3f, -0.2f, -0.1f}) {
        // The pixel below the face's bottom edge: ground before the foot, within the pixel's
        // reach (about 20 cm of ground at this distance).
        const float3 edge{L::kCrate.x + x, L::kCrate.y - 0.5f, 0};
        const uint32_t without = at(none_, edge, 1), with = at(ssao_, edge, 1);
        SCOPED_TRACE(testing::Message() << "foot at x " << edge.x << ": " << std::hex << with << " from " << without);
        int brightest = -1;
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(channel(with, i), channel(without, i) + 2) << "channel " << i;
            if (channel(without, i) < 255 && (brightest < 0 || channel(without, i) > channel(without, brightest)))
                brightest = i;
        }
        ASSERT_GE(brightest, 0);
        EXPECT_GE(channel(without, brightest) - channel(with, brightest), 3) << "channel " << brightest;
    }
}

}  // namespace
