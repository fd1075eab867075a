// The program's picture of the demo with the sun low ahead of the camera (the level's dusk sun
// in both its looks, 320 x 180): the sun's flare drawn where the sun is in the open, and faded
// when the turning camera has put the pillar before the sun, the same probes as the drawing
// test of the scene, in its screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>
#include <utility>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

// The program for the steps given with the camera turning at the rate given (degrees per
// second), on the bundled level whose looks hold only the dusk look's "sun" line: no post
// effect follows the picture, and the sun stands where it does at dusk from the first frame.
ProgramRun runLowSun(int steps, float degreesPerSecond)
{
    return runOnLook(lookLine(ozra_writers::scnpropDusk(), "sun ") + "range 0.1 1800\n",
                     "steps = " + std::to_string(steps) + ", camera_turn = " + std::to_string(degreesPerSecond));
}

TEST(DemoSceneProgram, SunFlareShowsInTheOpenAndFadesBehindThePillar)
{
    const float3 toSun = sunDirection(ozra_writers::scnpropDusk());
    const float hidden = turnHidingTheSun(toSun);
    ASSERT_FALSE(std::isnan(hidden));
    const float hiddenDegrees = hidden * 180.0f / 3.14159265f;
    // The camera turns from the first step on; at the last one it stands at steps / 30 seconds of
    // its rate. The pillar stands before the sun over turns about 1.5 degrees short of the
    // hidden one: at 360 steps its last 30, over a second, more than the flare's half second of
    // fading out.
    constexpr int kHiddenSteps = 360, kOpenSteps = 30;
    auto later = std::async(std::launch::async, runLowSun, kHiddenSteps, hiddenDegrees * 30.0f / kHiddenSteps);
    const ProgramRun open = runLowSun(kOpenSteps, 0.0f), behind = later.get();
    ASSERT_EQ(open.status, 0) << open.output;
    ASSERT_EQ(behind.status, 0) << behind.output;
    ASSERT_EQ(open.picture.width, 320) << open.output;
    ASSERT_EQ(behind.picture.width, 320) << behind.output;

    // The sun seen from each camera (any point along the way to it shows there), and the point
    // of the pillar's face before it at the hidden turn.
    const Ozra::float3x4 openView = cameraView(), behindView = turnedCameraView(hidden);
    const float3 eye = eyeAt(hidden);
    const float3 openSun = L::kEye + toSun * 100.0f, behindSun = eye + toSun * 100.0f;
    const float3 face = eye + toSun * ((L::kPillar.y - L::kPillarHalf - eye.y) / toSun.y);
    ASSERT_GT(face.z, 1.0f);
    ASSERT_LT(face.z, L::kPillarHeight - 1.0f);

    // In the open the flare's disc lies over the sun: brighter there, and a little way off along
    // the row and column, than the sky a quarter of the picture beside it (the disc saturates
    // over the sun, some 270 above that sky in sums of the three channels).
    const uint32_t sky = open.picture.at(openView, L::kFov, openSun, -80, 0);
    EXPECT_TRUE(litAbove(sky, 0xFF000000, kSky)) << std::hex << sky << ": the sky (blue above red)";
    for (const auto& [dx, dy] : {std::pair{0, 0}, {-8, 0}, {8, 0}, {0, 8}}) {
        const uint32_t disc = open.picture.at(openView, L::kFov, openSun, dx, dy);
        EXPECT_GT(brightness(disc), brightness(sky) + 150) << std::hex << disc << " at " << std::dec << dx << ", " << dy
                                                           << " from the sun, sky " << std::hex << sky;
    }
    // Behind the pillar the flare has faded: the pillar's face over the sun and a metre above and
    // below it (inside the disc's saturated middle, were it drawn) shows as it does in the open
    // picture, away from the flare there, within a fifth of what the disc adds to the sky.
    EXPECT_EQ(behind.picture.at(behindView, L::kFov, behindSun), behind.picture.at(behindView, L::kFov, face));
    for (float dz : {-1.0f, 0.0f, 1.0f}) {
        const float3 p = face + float3{0, 0, dz};
        const uint32_t there = behind.picture.at(behindView, L::kFov, p), unhidden = open.picture.at(openView, L::kFov, p);
        EXPECT_LE(brightness(there), brightness(unhidden) + 50)
            << std::hex << there << " " << unhidden << ": the pillar's face " << dz << " m from the sun's line, turn "
            << hiddenDegrees << " degrees";
    }
}

}  // namespace
