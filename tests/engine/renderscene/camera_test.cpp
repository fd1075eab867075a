/*
 * Checks that perspectiveFromHorizontalFov builds the same matrix as float4x4::perspective given
 * the matching vertical angle in radians.
 */
#include "engine/renderscene/camera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ozra;

TEST(Camera, HorizontalFieldOfViewBecomesTheVerticalOneThroughTheAspect)
{
    struct Case {
        float aspect;
        float vertical;
    };
    // At 90 degrees the horizontal half-angle's tangent is 1, so the vertical one is 1 / aspect: 9
    // / 16 = 0.5625.
    for (const Case& c : {Case{1.0f, 1.5707963f}, Case{16.0f / 9.0f, 2.0f * std::atan(0.5625f)}}) {
        float4x4 fromHorizontal, expected;
        RenderScene::perspectiveFromHorizontalFov(fromHorizontal, 90.0f, 0.5f, 50.0f, c.aspect);
        float4x4::perspective(expected, c.vertical, c.aspect, 0.5f, 50.0f);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(fromHorizontal.m[i], expected.m[i], 1e-5f) << "aspect " << c.aspect;
    }
}
