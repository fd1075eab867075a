// The program's picture of the demo under the dusk look, the sun low ahead of the camera and the
// turning camera putting the pillar before it (320 x 180): the look's "Glow" with its light
// shafts brightens the sky beside the pillar against the same run with the shafts off, the same
// probe as the drawing test of the scene, in its screenshot.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <string>

#include "tests/app/bringup/demo_scene_picture.h"
#include "tools/writers/scnprop_writer.h"

namespace {

using namespace demo_picture;
using L = ozra_test::DemoSceneLayout;
using Ozra::float3;

// The program for the steps given with the camera turning at the rate given (degrees per
// second), on the bundled level with the dusk look in both its looks, "lightshafts" of its
// "Glow" as given: the sun stands where it does at dusk from the first frame, and the frames
// are graded and exposed as the program's are at dusk.
ProgramRun runShafts(int steps, float degreesPerSecond, const std::string& lightshafts)
{
    std::string look = ozra_writers::scnpropDusk();
    const size_t at = look.find(" lightshafts 1 ");
    if (at != std::string::npos) look.replace(at, 15, " lightshafts " + lightshafts + " ");
    return runOnLook(look, "steps = " + std::to_string(steps) + ", camera_turn = " + std::to_string(degreesPerSecond));
}

TEST(DemoSceneProgram, LightShaftsBrightenTheSkyBesideThePillar)
{
    ASSERT_NE(ozra_writers::scnpropDusk().find(" lightshafts 1 "), std::string::npos);
    const float3 toSun = sunDirection(ozra_writers::scnpropDusk());
    const float hidden = turnHidingTheSun(toSun);
    ASSERT_FALSE(std::isnan(hidden));
    // The camera turns from the first step on and stands at the hidden turn at the last one.
    constexpr int kSteps = 60;
    const float rate = hidden * 180.0f / 3.14159265f * 30.0f / kSteps;
    auto later = std::async(std::launch::async, runShafts, kSteps, rate, "0");
    const ProgramRun on = runShafts(kSteps, rate, "1"), off = later.get();
    for (const ProgramRun* run : {&on, &off}) {
        ASSERT_EQ(run->status, 0) << run->output;
        ASSERT_EQ(run->picture.width, 320) << run->output;
    }

    // Sky beside the pillar on either side, at the height where the way to the sun passes its
    // axis, a little and further away from its faces.
    const Ozra::float3x4 view = turnedCameraView(hidden);
    // The dusk look's fog and grading make the sky a dim warm brown there; the shafts, added to
    // the HDR picture before the exposure and the tone curve, add some 60 in sums of the three
    // channels, and leave it short of white.
    for (float by : {-1.0f, 1.0f})
        for (float gap : {1.0f, 2.0f}) {
            const float3 p = besideThePillar(toSun, hidden, by, gap);
            const uint32_t before = off.picture.at(view, L::kFov, p), after = on.picture.at(view, L::kFov, p);
            SCOPED_TRACE(testing::Message() << "side " << by << ", " << gap << " m from the pillar: shafts off "
                                            << std::hex << before << ", on " << after);
            EXPECT_GT(brightness(after), brightness(before) + 50);
            EXPECT_LT(brightness(after), 3 * 220);
        }
}

}  // namespace
