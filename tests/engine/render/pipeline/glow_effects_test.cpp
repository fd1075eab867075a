// Glow, light shafts and the motion blurs without drawing: the shaft light's
// choice and the constants of the four shaft passes, the glow's quality table,
// the accumulation weight and the velocity blur's parameters, the parameter
// tables and bad values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/queue/render_queue.h"

using namespace Ozra_render;

namespace {

// Bad frame steps for the blur tests. A NaN fails every ordered comparison, so a plain range check
// written the wrong way round would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// For a sun, secondPoint holds the direction in which its light travels, which is what the chosen
// shaft light is compared with. color.w is passed on as well and helps to tell the lights of a
// case apart.
LightDesc light(bool sun, Ozra::float4 color, Ozra::float3 direction = {0, 1, 0})
{
    LightDesc d;
    d.type = sun ? LightDesc::kDirectional : LightDesc::kPoint;
    d.directional = sun ? 1 : 0;
    d.color = color;
    d.secondPoint = direction;
    return d;
}

// A camera at the origin looking along +y (z up).
void lookAlongY(RenderQueue& queue, Ozra::float3 eye = {0, 0, 0}, Ozra::float3 target = {0, 1, 0})
{
    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, eye, target, {0, 0, 1});
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, 1.0f, 4.0f / 3.0f, 0.25f, 100.0f);
    queue.setCamera(view, projection, nullptr);
}

TEST(ShaftLight, TheFirstSunOfTheGreatestLuminanceWins)
{
    struct Case {
        const char* what;
        std::vector<LightDesc> lights;
        int expected;  // index into lights, -1 for none
    };
    const Case cases[] = {
        {"no lights", {}, -1},
        {"a point light only", {light(false, {5, 5, 5, 1})}, -1},
        {"a black sun", {light(true, {0, 0, 0, 1})}, -1},
        {"equal luminance: the first",
         {light(true, {1, 1, 1, 1}, {1, 0, 0}), light(true, {1, 1, 1, 1}, {0, 1, 0})}, 0},
        {"green outweighs red", {light(true, {2, 0, 0, 1}), light(true, {0, 1, 0, 1})}, 1},
        {"the point light is not counted", {light(false, {9, 9, 9, 1}), light(true, {0.1f, 0.1f, 0.1f, 2})}, 1},
    };
    for (const Case& c : cases) {
        // Each case gets its own queue, since lights would otherwise add up from one case to the
        // next.
        RenderQueue queue{16};
        for (const LightDesc& d : c.lights) queue.addLight(d, nullptr, nullptr);
        const ShaftLight chosen = chooseShaftLight(queue);
        EXPECT_EQ(chosen.found, c.expected >= 0) << c.what;
        // Without a suitable sun only found has a meaning; the direction and colour are not looked
        // at.
        if (c.expected < 0) continue;
        const LightDesc& want = c.lights[size_t(c.expected)];
        // Two suns of equal colour can be told apart only by their direction: (1, 0, 0) is the
        // first, (0, 1, 0) the second.
        EXPECT_EQ(chosen.direction.x, want.secondPoint.x) << c.what;
        EXPECT_EQ(chosen.direction.y, want.secondPoint.y) << c.what;
        EXPECT_EQ(chosen.color.w, want.color.w) << c.what;
    }
}

TEST(ShaftPlan, LightStraightAheadUsesTheLeastDistance)
{
    RenderQueue queue{16};
    lookAlongY(queue);
    // The sun shines toward the camera (along -y): it sits straight ahead.
    const ShaftLight sun{true, {0, -1, 0}, {1, 0.5f, 0.25f, 2}};
    const ShaftPlan p = planShafts(sun, queue.view(), 1.0f, 4.0f);
    ASSERT_TRUE(p.draw);
    EXPECT_NEAR(p.facing, 1.0f, 1e-6f);
    EXPECT_NEAR(p.lightPos.x, 0.5f, 1e-5f);
    EXPECT_NEAR(p.lightPos.y, 0.5f, 1e-5f);
    // Straight ahead the light falls on the middle of the screen, at distance 0 from it. The
    // distance is held at 0.1 because the scale divides by it.
    EXPECT_FLOAT_EQ(p.distance, 0.1f);
    // The whole scale is 1 + scale / distance = 1 + 4 / 0.1 = 41, spread over 256 equal steps, so
    // one step is 41^(1/256), about 1.0146. The narrow tolerance needs a base in double precision:
    // an error of 1e-10 in it already grows to about 1e-6 in the power.
    EXPECT_NEAR(std::pow(p.scaleBase, 256.0), 1 + 10 * 4.0, 1e-6);
    EXPECT_NEAR(std::pow(p.decayBase, 256.0), 0.001, 1e-12);
    EXPECT_FLOAT_EQ(p.strength, 1.0f);  // min(4 x 1, 1) x 1
    // Pass k steps by E^(4^k): its first scale is 1 and its last 1 / E_k^3; decay alike.
    double e = p.scaleBase, f = p.decayBase;
    // e and f hold the step of the current pass. Each pass takes four samples, at powers 0 to 3 of
    // its step, and four passes of four samples multiply up to 4^4 = 256.
    for (int k = 0; k < kShaftPasses; ++k) {
        const ShaftPlan::Pass& pass = p.passes[k];
        EXPECT_EQ(pass.scale.x, 1.0f);
        EXPECT_NEAR(pass.scale.y, 1 / e, 1e-6) << k;
        EXPECT_NEAR(pass.scale.w, 1 / (e * e * e), 1e-6) << k;
        EXPECT_EQ(pass.decay.x, 1.0f);
        EXPECT_NEAR(pass.decay.z, f * f, 1e-6) << k;
        // The next pass steps over all that this one covered: E, E^4, E^16, E^64. The last pass
        // thus ends at E^-192 in scale.w, and one step more, scale.y, gives E^-256 = 1/41.
        e = std::pow(e, 4);
        f = std::pow(f, 4);
    }
    // Over all 256 samples the scale reaches E^256 and the decay 0.001.
    EXPECT_NEAR(1 / (double(p.passes[3].scale.w) * p.passes[3].scale.y), std::pow(p.scaleBase, 256.0), 1e-3);
    // The light's colour goes into the first pass, while the values tested in later passes are 1.
    // Tinting in two passes would square the colour and turn the green of 0.5 into 0.25.
    EXPECT_NEAR(p.passes[0].color.x, 1.0f, 1e-6f);
    EXPECT_NEAR(p.passes[0].color.w, 2.0f, 1e-6f);
    EXPECT_EQ(p.passes[1].color.x, 1.0f);
    EXPECT_EQ(p.passes[3].color.w, 1.0f);
}

// The strength is min(4 x facing, 1) x "lightshafts", and shafts are drawn only when it is above
// 0.
TEST(ShaftPlan, StrengthFacingAndOffCentreLight)
{
    RenderQueue queue{16};
    lookAlongY(queue);
    struct Case {
        Ozra::float3 direction;
        float lightshafts, scale;
        bool draw;
        float strength;
    };
    // facing 0.1: the light's direction has -0.1 along the view.
    const float s = std::sqrt(1 - 0.01f);
    // Only the upper end of 4 x facing is held. A sun behind the camera has facing -1 and gives
    // min(-4, 1) x 1 = -4, which is below 0 and so means no drawing.
    const Case cases[] = {
        {{s, -0.1f, 0}, 0.5f, 4.0f, true, 0.2f},   // min(0.4, 1) x 0.5
        {{0, 1, 0}, 1.0f, 4.0f, false, -4.0f},     // behind the camera
        {{1, 0, 0}, 1.0f, 4.0f, false, 0.0f},      // facing 0
        {{0, -1, 0}, 0.0f, 4.0f, false, 0.0f},     // "lightshafts" 0
        {{0, -1, 0}, -1.0f, 4.0f, false, -1.0f},   // negative "lightshafts"
        {{0, -1, 0}, 1.0f, 0.0f, true, 1.0f},      // "lightshafts.scale" 0: E = 1, nothing moves
    };
    for (const Case& c : cases) {
        const ShaftPlan p = planShafts({true, c.direction, {1, 1, 1, 1}}, queue.view(), c.lightshafts, c.scale);
        EXPECT_EQ(p.draw, c.draw) << c.direction.x << " " << c.lightshafts;
        EXPECT_NEAR(p.strength, c.strength, 1e-5f) << c.direction.x << " " << c.lightshafts;
        // The passes are checked only for a plan that is drawn; what a refused plan leaves in them
        // is not tested.
        if (!p.draw) continue;
        for (const ShaftPlan::Pass& pass : p.passes)
            for (float v : {pass.scale.y, pass.scale.w, pass.decay.w, pass.color.x}) EXPECT_TRUE(std::isfinite(v));
    }
    // Off centre: the projected point gives the distance and the screen position.
    const ShaftPlan p = planShafts({true, {-0.3f, -1, 0.2f}, {1, 1, 1, 1}}, queue.view(), 1.0f, 4.0f);
    ASSERT_TRUE(p.draw);
    EXPECT_GT(p.screen.x, 0.1f);  // the light is to the right of the view...
    EXPECT_LT(p.screen.y, -0.1f);  // ...and below it
    EXPECT_NEAR(p.distance, std::hypot(p.screen.x, p.screen.y), 1e-6f);
    // Screen positions run from -1 to 1 and texture positions from 0 to 1, so the middle of the
    // screen, 0, becomes 0.5.
    EXPECT_NEAR(p.lightPos.x, 0.5f * p.screen.x + 0.5f, 1e-6f);
    EXPECT_NEAR(p.scaleBase, std::pow(1 + 4.0 / p.distance, 1.0 / 256), 1e-9);
    // A default light stands for a queue in which no sun was found.
    EXPECT_FALSE(planShafts({}, queue.view(), 1.0f, 4.0f).draw);
}

// Scales outside 1 to 12 use the nearest row. In the rows tested, a wider glow level enters at
// half weight and is then raised to 1: w4 in rows 1 and 2, w16 in rows 5 and 8, w64 in rows 9 and
// 12.
TEST(GlowQuality, TableRowsAndClamp)
{
    struct Case {
        int32_t scale, row, taps;
        float w4, w16, w64;
    };
    const Case cases[] = {
        {-5, 1, 5, 0.5f, 0, 0}, {0, 1, 5, 0.5f, 0, 0},   {1, 1, 5, 0.5f, 0, 0},     {2, 2, 5, 1, 0, 0},
        {4, 4, 11, 1, 0, 0},    {5, 5, 5, 1, 0.5f, 0},   {8, 8, 11, 1, 1, 0},       {9, 9, 5, 1, 1, 0.5f},
        {12, 12, 11, 1, 1, 1},  {13, 12, 11, 1, 1, 1},   {1000000000, 12, 11, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glowQualityIndex(c.scale), c.row) << c.scale;
        const GlowQuality& q = glowQuality(c.scale);
        EXPECT_EQ(q.taps, c.taps) << c.scale;
        EXPECT_EQ(q.w4, c.w4) << c.scale;
        EXPECT_EQ(q.w16, c.w16) << c.scale;
        EXPECT_EQ(q.w64, c.w64) << c.scale;
    }
}

// The weight is 0.5^(dt / half time), with the half time held at 0.01 or more and the result kept
// within 0 to 1. A step of 1/30 at half time 0.1 gives 0.5^(1/3), about 0.794; a step of -1 would
// give 2^10 = 1024 and is cut to 1. A step that is not finite gives 0.
TEST(MotionBlurWeight, HalvesEveryHalfTimeAndStaysWithinOne)
{
    struct Case {
        float halfTime, dt, expected;
    };
    const Case cases[] = {
        {0.1f, 1.0f / 30, 0.7937005f},            // 0.5^(1/3)
        {0.1f, 0.0f, 1.0f},                       // no time: the history as it is
        {0.1f, 0.1f, 0.5f},
        {0.0f, 0.01f, 0.5f},                      // half time held at 0.01
        {-1.0f, 0.01f, 0.5f},                     // a negative half time is no growth factor
        {0.0f, 0.0f, 1.0f},                       // no NaN at dt 0
        {0.1f, -1.0f, 1.0f},                      // a step back in time is held to 1
        {0.1f, kNaN, 0.0f},
        {0.1f, kInf, 0.0f},
    };
    for (const Case& c : cases) {
        const float w = motionBlurWeight(c.halfTime, c.dt);
        EXPECT_NEAR(w, c.expected, 1e-6f) << c.halfTime << " " << c.dt;
        // This also catches a NaN, for which both comparisons are false.
        EXPECT_TRUE(w >= 0 && w <= 1);
    }
}

TEST(VelocityBlurParams, NoDrawWithoutAFrameStep)
{
    Ozra::float4 out{};
    ASSERT_TRUE(velocityBlurParams(0.08f, 0.1f, 0.03f, 1.0f / 30, out));
    EXPECT_FLOAT_EQ(out.x, 0.08f);
    EXPECT_FLOAT_EQ(out.y, 0.1f);
    // The scale is divided by the frame step: 0.03 / (1/30) = 0.9.
    EXPECT_NEAR(out.z, 0.9f, 1e-6f);
    EXPECT_EQ(out.w, 0.0f);
    // Besides zero, negative and NaN steps, the smallest float above 0 is refused: 0.03 divided by
    // it is beyond the range of a float and would become infinite.
    for (float dt : {0.0f, -0.1f, kNaN, 1e-45f}) EXPECT_FALSE(velocityBlurParams(0.08f, 0.1f, 0.03f, dt, out)) << dt;
}

TEST(GlowEffects, ParameterTables)
{
    struct Row {
        const char* name;
        int32_t type;
        float value, min, max, step;
    };
    // Rows are compared by position, so the order of an effect's parameters is tested along with
    // their values.
    auto check = [](const RenderEffect& e, std::initializer_list<Row> rows) {
        int i = 0;
        for (const Row& r : rows) {
            EffectParamInfo info;
            ASSERT_TRUE(e.getParam(i, info)) << r.name;
            EXPECT_EQ(info.paramName, r.name);
            EXPECT_EQ(info.type, r.type) << r.name;
            EXPECT_FLOAT_EQ(info.value.x, r.value) << r.name;
            EXPECT_FLOAT_EQ(info.min.x, r.min) << r.name;
            EXPECT_FLOAT_EQ(info.max.x, r.max) << r.name;
            // The step is compared for float parameters only, so the step given in an integer row
            // is not tested.
            if (r.type == EffectParam::kFloat) {
                EXPECT_FLOAT_EQ(info.step.x, r.step) << r.name;
            }
            ++i;
        }
        // i now equals the number of rows, and the refusal there shows that the effect has no
        // further parameter.
        EffectParamInfo none;
        EXPECT_FALSE(e.getParam(i, none));
    };
    constexpr int32_t F = EffectParam::kFloat, I = EffectParam::kInt;
    // "scale" runs from 1 to 12, the rows of the glow's quality table. The limits here do not bind
    // planShafts(), which is tested above with a "lightshafts.scale" of 0, below the minimum of 1.
    check(FXGlow(), {{"multiplier", F, 1.0f, 0, 2.0f, 0.05f},
                     {"color", F, 0, 0, 1.0f, 0.05f},
                     {"color_gamma", F, 2.0f, 1.0f, 5.0f, 0.05f},
                     {"self", F, 1.0f, 0, 1.0f, 0.05f},
                     {"lightshafts", F, 1.0f, 0, 1.0f, 0.05f},
                     {"lightshafts.scale", F, 4.0f, 1.0f, 5.0f, 0.05f},
                     {"scale", I, 1, 1, 12, 1}});
    // The minimum of 0.01 is the same value at which motionBlurWeight() holds the half time.
    check(FXMotionBlur(), {{"half_time", F, 0.1f, 0.01f, 1.0f, 0.01f}});
    check(FXMotionBlur2(), {{"scale", F, 0.03f, 0, 0.5f, 0.001f},
                            {"low_threshold", F, 0.08f, 0, 1.0f, 0.01f},
                            {"high_threshold", F, 0.1f, 0, 1.0f, 0.01f}});
    // A new effect has its first-frame mark set and no screen copy yet, so it can be constructed
    // without a device.
    FXMotionBlur2 mb2;
    EXPECT_EQ(mb2.firstFrame, 1u);
    EXPECT_EQ(mb2.ownScreenCopy, nullptr);
}

}  // namespace
