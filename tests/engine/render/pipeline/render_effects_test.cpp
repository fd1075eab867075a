// The effects made by name: the factory, the hook order, the parameter tables
// of "Ambient", "Fog", "SSAO" and "Blur", what they leave in the queue and the
// target set, the numbers their passes are built from, and bad values.
#include "engine/render/pipeline/render_effects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/queue/render_queue.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// gtest builds a new fixture object for each test, so the queue and the target set start fresh
// every time and nothing set in one test reaches the next through them. Process-wide state such as
// aoHistory() is outside the fixture, which is why the test that counts its sequence resets it
// first.
class RenderEffectsTest : public test_support::NullDeviceTest {
protected:
    RenderQueue queue{16};
    TargetSet targets;

    // Runs the body with stdout redirected and hands back what was written. The callers in this
    // file drop the result and use it just to keep messages out of the test log. gtest allows one
    // stdout capture at a time, so calls must not be nested.
    template <class F>
    static std::string printed(F body)
    {
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }
};

// Names are matched character for character: a different case, a trailing blank or an empty string
// gives null, and so does a null pointer.
TEST_F(RenderEffectsTest, FactoryMakesTheBuiltKindsByExactNameOnly)
{
    for (const char* name :
         {"Fog", "Ambient", "SSAO", "Blur", "Glow", "MotionBlur", "MotionBlur2", "ColorCorrection", "DepthOfField"}) {
        // The factory returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<RenderEffect> e(createRenderEffect(name));
        ASSERT_NE(e, nullptr) << name;
        EXPECT_STREQ(e->name, name);
    }
    // The temporary unique_ptr lives to the end of the full expression, so the cast pointer is
    // compared with null before the effect is deleted.
    EXPECT_NE(dynamic_cast<FXFog*>(std::unique_ptr<RenderEffect>(createRenderEffect("Fog")).get()), nullptr);
    EXPECT_NE(dynamic_cast<FXSSAO*>(std::unique_ptr<RenderEffect>(createRenderEffect("SSAO")).get()), nullptr);
    for (const char* name : {"fog", "3D", "Fog ", "", "glow", "depthoffield"})
        EXPECT_EQ(createRenderEffect(name), nullptr) << name;
    EXPECT_EQ(createRenderEffect(nullptr), nullptr);
    // An effect built directly has no name; compare the loop above, where the same kind made by
    // the factory carries the name it was asked for.
    EXPECT_EQ(FXBlur().name, nullptr);

    // What IRender::createEffect forwards to: the pipeline registers its factory (the tests'
    // environment registers the pipeline).
    registerFramePipeline();
    // The registered route must give the same kinds as the direct one, and the same null for a
    // name it does not build.
    std::unique_ptr<RenderEffect> made(createRegisteredEffect("Ambient"));
    EXPECT_NE(dynamic_cast<FXAmbient*>(made.get()), nullptr);
    EXPECT_EQ(createRegisteredEffect("3D"), nullptr);
}

// Overrides all six hooks; each appends its own letter and then the recorder's id to a log shared
// by several recorders, so the order of calls can be read off one string.
class HookRecorder : public RenderEffect {
public:
    HookRecorder(char id, std::string& log) : id_(id), log_(log) {}
    void beforeFrame(RenderQueue&, TargetSet&) override { log_ += std::string("b") + id_; }
    void afterGBuffer(RenderQueue&, TargetSet&) override { log_ += std::string("g") + id_; }
    void afterLighting(RenderQueue&, TargetSet&) override { log_ += std::string("l") + id_; }
    void objectPass(RenderQueue&, TargetSet&) override { log_ += std::string("o") + id_; }
    void postProcess(RenderQueue&, TargetSet&) override { log_ += std::string("p") + id_; }
    void afterPost(RenderQueue&, TargetSet&) override { log_ += std::string("a") + id_; }

private:
    char id_;
    // Held by reference so that two recorders write into one string; the string must outlive them.
    std::string& log_;
};

// Hooks run in the order the test asks for them, and within one hook the effects run from the last
// added to the first.
TEST_F(RenderEffectsTest, EveryHookRunsTheEffectAddedLastFirst)
{
    std::string log;
    HookRecorder a('A', log), b('B', log);
    queue.addEffect(&a);
    // A null effect is neither called nor counted: the log below holds entries from A and B alone.
    queue.addEffect(nullptr);
    queue.addEffect(&b);
    for (EffectHook h : {EffectHook::BeforeFrame, EffectHook::AfterGBuffer, EffectHook::AfterLighting,
                         EffectHook::ObjectPass, EffectHook::PostProcess, EffectHook::AfterPost})
        runEffects(queue, targets, h);
    // Read in pairs of hook letter and id: "bBbA" is the first hook, B before A because B was
    // added later. Six hooks times two effects times two letters makes the 24 characters.
    EXPECT_EQ(log, "bBbAgBgAlBlAoBoApBpAaBaA");
}

// The index of a parameter is part of what is checked, not just its name: a row moved within a
// table fails here. A new parameter needs its row at the same position as in the effect.
TEST_F(RenderEffectsTest, ParameterTablesInIndexOrderWithTheirDefaults)
{
    struct Row {
        const char* name;
        // In the tables below, type 1 goes with colours, 2 with plain numbers, 3 with the
        // whole-number quality and 4 with the on/off switches.
        int32_t type;
        // Just the first component is compared, so for a colour the row describes x and says
        // nothing of the other channels.
        float value, min, max, step;
    };
    const std::vector<std::pair<const char*, std::vector<Row>>> tables = {
        {"Ambient", {{"color", 1, 0.2f, 0, 1, 0.01f}, {"vtx_amb_mul", 2, 1.0f, 0, 1.0f, 0.05f}}},
        {"Fog",
         {{"color", 1, 0.0f, 0, 1, 0.01f},
          {"distance.enabled", 4, 0, 0, 1, 1},
          {"distance.near", 2, 1.0f, 0, 10000, 1.0f},
          {"distance.far", 2, 100.0f, 1.0f, 10000, 1.0f},
          {"distance.max_amount", 2, 1.0f, 0, 1.0f, 0.01f},
          {"volume.enabled", 4, 0, 0, 1, 1},
          {"volume.atmosphere_scale", 2, 0.5f, 0, 1.0f, 0.0005f},
          {"volume.fog_density", 2, 0.015f, 0, 1.0f, 0.0005f},
          {"volume.density_offset", 2, 0.01f, 0, 1.0f, 0.0005f}}},
        {"SSAO",
         {{"power", 2, 1.0f, 0, 1.0f, 0.05f},
          {"scale", 2, 1.0f, 0.1f, 10.0f, 0.1f},
          {"blend", 2, 0.85f, 0.1f, 0.95f, 0.05f},
          {"quality", 3, 4, 0, 9, 1},
          {"range", 2, 250.0f, 0, 10000, 10.0f}}},
        {"Blur", {{"size", 2, 0.05f, 0, 1.0f, 0.01f}}},
    };
    for (const auto& [effectName, rows] : tables) {
        std::unique_ptr<RenderEffect> e(createRenderEffect(effectName));
        ASSERT_NE(e, nullptr);
        EffectParamInfo info;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            // An ASSERT, because after a failed call the info would still hold the previous row
            // and the checks below would compare the wrong parameter.
            ASSERT_TRUE(e->getParam(int32_t(i), info)) << effectName << " " << i;
            EXPECT_EQ(info.paramName, r.name) << effectName;
            EXPECT_EQ(info.type, r.type) << r.name;
            EXPECT_FLOAT_EQ(info.value.x, r.value) << r.name;
            EXPECT_FLOAT_EQ(info.min.x, r.min) << r.name;
            EXPECT_FLOAT_EQ(info.max.x, r.max) << r.name;
            EXPECT_FLOAT_EQ(info.step.x, r.step) << r.name;
        }
        // The first index past the end returns false. Later tests rely on it to end their loops
        // over all parameters of an effect.
        EXPECT_FALSE(e->getParam(int32_t(rows.size()), info)) << effectName;
    }
}

// Setting a parameter changes the effect alone; the queue sees the new value at the next
// beforeFrame, so each group of settings is followed by a call to it.
TEST_F(RenderEffectsTest, AmbientAndFogHandTheirSettingsToTheQueue)
{
    // Without an ambient effect the queue keeps black and 1.0.
    EXPECT_EQ(queue.ambientParams.x, 0.0f);
    EXPECT_EQ(queue.ambientParams.w, 1.0f);
    FXAmbient ambient;
    ambient.beforeFrame(queue, targets);
    EXPECT_FLOAT_EQ(queue.ambientParams.x, 0.2f);
    EXPECT_FLOAT_EQ(queue.ambientParams.z, 0.2f);
    EXPECT_FLOAT_EQ(queue.ambientParams.w, 1.0f);
    // A parameter that is a single number, or a switch, travels in the x of the vector.
    ambient.setVectorParam("vtx_amb_mul", {0.25f, 0, 0, 0});
    ambient.beforeFrame(queue, targets);
    EXPECT_FLOAT_EQ(queue.ambientParams.w, 0.25f);

    FXFog fog;
    // A value no default produces, so that black afterwards proves beforeFrame wrote the colour
    // instead of leaving it alone.
    queue.fogColor = {9, 9, 9};
    fog.beforeFrame(queue, targets);  // the colour never set: black
    EXPECT_EQ(queue.fogColor.x, 0.0f);
    EXPECT_EQ(queue.distanceFog, 0);
    EXPECT_EQ(queue.fogMap, 0);
    fog.setVectorParam("color", {0.5f, 0.6f, 0.7f, 0});
    fog.setVectorParam("distance.enabled", {1, 0, 0, 0});
    fog.setVectorParam("volume.enabled", {1, 0, 0, 0});
    fog.setVectorParam("distance.near", {10, 0, 0, 0});
    fog.setVectorParam("distance.far", {30, 0, 0, 0});
    fog.setVectorParam("distance.max_amount", {0.75f, 0, 0, 0});
    fog.beforeFrame(queue, targets);
    EXPECT_FLOAT_EQ(queue.fogColor.y, 0.6f);
    EXPECT_EQ(queue.distanceFog, 1);
    EXPECT_EQ(queue.fogMap, 1);
    // The queue works these out from what the fog handed over: near, far, the reciprocal of the
    // span and the largest amount. With near 10 and far 30 the third is 1 / (30 - 10) = 0.05.
    const Ozra::float4 p = queue.distanceFogParams();
    EXPECT_FLOAT_EQ(p.x, 10);
    EXPECT_FLOAT_EQ(p.y, 30);
    EXPECT_FLOAT_EQ(p.z, 0.05f);
    EXPECT_FLOAT_EQ(p.w, 0.75f);
}

TEST_F(RenderEffectsTest, DistanceFogConstantStaysFiniteWhenFarEqualsNear)
{
    // A span of 0 has no reciprocal, so a fixed 1e6 takes its place and the constant stays finite.
    queue.fogStart = queue.fogEnd = 50;
    EXPECT_FLOAT_EQ(queue.distanceFogParams().z, 1e6f);
    // Floats near 50 lie about 3.8e-6 apart, so this is three steps above 50 and the reciprocal
    // comes to roughly 87000, far from overflowing.
    queue.fogEnd = 50.00001f;  // a span whose reciprocal is large but finite stays as it is
    EXPECT_TRUE(std::isfinite(queue.distanceFogParams().z));
    queue.fogStart = 0;
    // The span is not 0, yet 1 / 1e-40 is 1e40, beyond the float maximum of about 3.4e38. A test
    // for a zero span alone would let infinity through.
    queue.fogEnd = 1e-40f;  // a denormal span
    EXPECT_FLOAT_EQ(queue.distanceFogParams().z, 1e6f);
}

// x, z and w hand back the scale, the density and the offset. y is the density times e^(-scale *
// fourth argument) over ln 2, so it falls as that argument rises and grows without limit as it
// drops.
TEST_F(RenderEffectsTest, VolumetricFogParamsAndTheirRangeFarBelowTheFog)
{
    // With a fourth argument of 0 the exponential is 1 and y is 0.015 / 0.6931 = 0.02164.
    Ozra::float4 p = volumetricFogParams(0.5f, 0.015f, 0.01f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_NEAR(p.y, 0.02164f, 1e-5f);
    EXPECT_FLOAT_EQ(p.z, 0.015f);
    EXPECT_FLOAT_EQ(p.w, 0.01f);
    // Here the exponent is -0.5 * 2 = -1, which gives 0.015 * 0.3679 / 0.6931, about 0.00796.
    EXPECT_NEAR(volumetricFogParams(0.5f, 0.015f, 0.01f, 2.0f).y, 0.015 * std::exp(-1.0) / std::log(2.0), 1e-7);
    // e^(0.5 * 1000) overflows a float: held at the float maximum, and 0 x overflow is 0.
    EXPECT_EQ(volumetricFogParams(0.5f, 0.015f, 0.01f, -1000.0f).y, FLT_MAX);
    // Plain arithmetic would give 0 times infinity, which is NaN; no density has to mean no fog
    // however large the exponential is.
    EXPECT_EQ(volumetricFogParams(1.0f, 0.0f, 0.01f, -1e30f).y, 0.0f);
    // The limit keeps the sign of the density, so a negative one stops at the lowest finite float.
    EXPECT_EQ(volumetricFogParams(1.0f, -1.0f, 0.01f, -1e30f).y, -FLT_MAX);
}

// The fog target is made on first need in afterGBuffer and kept by the effect between frames; the
// target set merely points at it for the frame.
TEST_F(RenderEffectsTest, FogMapIsMadeOnlyWithVolumeFogAndRemadeAfterAResize)
{
    FXFog fog;
    targets.width = 64;
    targets.height = 48;
    // Volume fog is off by default, so this call must neither make a target nor touch the frame's
    // map.
    fog.afterGBuffer(queue, targets);
    EXPECT_EQ(targets.effectMap, nullptr);
    EXPECT_EQ(fog.fogTarget, nullptr);

    fog.setVectorParam("volume.enabled", {1, 0, 0, 0});
    fog.afterGBuffer(queue, targets);
    ASSERT_NE(fog.fogTarget, nullptr);
    EXPECT_EQ(targets.effectMap, fog.fogTarget);
    EXPECT_EQ(fog.fogTarget->width, 64u);
    EXPECT_EQ(fog.fogTarget->height, 48u);
    EXPECT_EQ(fog.fogTarget->format, plat::d3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(fog.fogTarget->name(), "Fog");
    EXPECT_TRUE(fog.fogTarget->hasSurface());

    targets.width = 32;
    // Cleared by hand so that the check below shows the call filling it again, not a pointer left
    // from the call before.
    targets.effectMap = nullptr;
    fog.afterGBuffer(queue, targets);
    EXPECT_EQ(fog.fogTarget->width, 32u);
    EXPECT_EQ(targets.effectMap, fog.fogTarget);

    // Switched off again: the target is kept, the frame's map stays empty.
    fog.setVectorParam("volume.enabled", {0, 0, 0, 0});
    targets.effectMap = nullptr;
    fog.afterGBuffer(queue, targets);
    EXPECT_EQ(targets.effectMap, nullptr);
    EXPECT_NE(fog.fogTarget, nullptr);
}

// Two separate conditions are at work. The information is written when the range is usable,
// whatever the power; the switch needs a usable range and a power above 0.
TEST_F(RenderEffectsTest, OcclusionSwitchAndInformationFollowPowerAndRange)
{
    struct Case {
        float power, range;
        bool switchOn, infoWritten;
    };
    // A range of 1e-40 is positive, but its reciprocal overflows a float, so it counts as unusable
    // just like 0 and -5.
    const Case cases[] = {
        {1.0f, 250.0f, true, true}, {0.0f, 250.0f, false, true}, {-1.0f, 250.0f, false, true},
        {1.0f, 0.0f, false, false}, {1.0f, -5.0f, false, false}, {1.0f, 1e-40f, false, false},
    };
    for (const Case& c : cases) {
        RenderQueue q(16);
        TargetSet t;
        // A made-up address that is compared and must never be dereferenced; it shows whether
        // beforeFrame replaced the pointer.
        RenderTarget* marker = reinterpret_cast<RenderTarget*>(0x10);
        t.zNormalTarget = marker;
        // The sevens play the same part as the marker: still there means nothing was written.
        q.ambientOcclusion = {7, 7, 7, 7};
        FXSSAO ao;
        ao.setVectorParam("power", {c.power, 0, 0, 0});
        ao.setVectorParam("range", {c.range, 0, 0, 0});
        ao.beforeFrame(q, t);
        EXPECT_EQ(q.ambientMap != 0, c.switchOn) << c.power << " " << c.range;
        if (c.infoWritten) {
            EXPECT_FLOAT_EQ(q.ambientOcclusion.x, c.range);
            // For a range of 250 this is 250 / 255, about 0.98, and the reciprocal below is 0.004.
            EXPECT_FLOAT_EQ(q.ambientOcclusion.y, c.range / 255.0f);
            EXPECT_FLOAT_EQ(q.ambientOcclusion.z, 1.0f / c.range);
            EXPECT_EQ(q.ambientOcclusion.w, 0.0f);
            EXPECT_EQ(t.zNormalTarget, nullptr);  // the depth target, not made before the first pass
        } else {
            EXPECT_EQ(q.ambientOcclusion.x, 7.0f) << c.range;
            EXPECT_EQ(t.zNormalTarget, marker);
        }
    }
    // The switch is OR-ed in: an occlusion effect with power 0 leaves another's switch on.
    RenderQueue q(16);
    q.ambientMap = 1;
    FXSSAO off;
    off.setVectorParam("power", {0, 0, 0, 0});
    off.beforeFrame(q, targets);
    EXPECT_EQ(q.ambientMap, 1);
}

// The setting is stored as given and limited to 0..9 where it is used, so any integer ends up at
// one of the ten sample counts.
TEST_F(RenderEffectsTest, QualityPicksTheSampleCountClampedToTheTenVariants)
{
    const int32_t samples[10] = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48};
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(aoBaseSamples(i), samples[i]) << i;
    EXPECT_EQ(aoVariant(-3), 0);
    EXPECT_EQ(aoVariant(10), 9);
    // The extreme integers check that the limiting itself does not overflow.
    EXPECT_EQ(aoVariant(INT32_MAX), 9);
    EXPECT_EQ(aoVariant(INT32_MIN), 0);
    FXSSAO ao;
    // The fraction is cut off, not rounded: 42.7 is stored as 42, aoVariant brings that to 9, and
    // variant 9 takes 48 samples.
    ao.setVectorParam("quality", {42.7f, 0, 0, 0});
    EXPECT_EQ(loadParam(ao.quality), 42);  // the member keeps what was set
    EXPECT_EQ(aoBaseSamples(aoVariant(loadParam(ao.quality))), 48);
}

// The four targets are one set: two for the occlusion and two for the depth, each a current and an
// old one, all at half the frame size. They are remade together, so current and old always match
// in size.
TEST_F(RenderEffectsTest, OcclusionPassRemakesItsTargetsTogetherAndDropsTheHistoryThatFrame)
{
    FXSSAO ao;
    ao.setVectorParam("blend", {0.6f, 0, 0, 0});
    ao.setVectorParam("quality", {12, 0, 0, 0});
    AoPassSetup s = ao.preparePass(queue, 64, 48, plat::d3d::D3DFMT_L8);
    EXPECT_TRUE(s.targetsRemade);
    // The blend weight is forced to 0 in the frame that makes the targets, because the new old
    // target holds no earlier picture to blend with. The 0.6 set above takes effect from the next
    // pass on.
    EXPECT_EQ(s.aoParams.z, 0.0f);
    EXPECT_EQ(s.variant, 9);
    ASSERT_NE(ao.aoTarget, nullptr);
    for (RenderTarget* t : {ao.aoTarget, ao.oldAoTarget, ao.depthTarget, ao.oldDepthTarget}) {
        EXPECT_EQ(t->width, 32u);
        EXPECT_EQ(t->height, 24u);
    }
    EXPECT_EQ(ao.aoTarget->format, plat::d3d::D3DFMT_L8);
    EXPECT_EQ(ao.oldAoTarget->name(), "Downsampled2x");
    EXPECT_EQ(ao.depthTarget->format, plat::d3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(ao.oldDepthTarget->name(), "Downsampled2x Z");

    // Same size and format as before, so the targets are kept and the blend that was set comes
    // through.
    s = ao.preparePass(queue, 64, 48, plat::d3d::D3DFMT_L8);
    EXPECT_FALSE(s.targetsRemade);
    EXPECT_FLOAT_EQ(s.aoParams.z, 0.6f);
    EXPECT_EQ(s.aoParams.x, 1.0f);
    EXPECT_EQ(s.aoParams.y, 1.0f);

    // A resize: all four anew, blend 0 again; a frame 3 pixels wide still has 1 x 1 targets.
    s = ao.preparePass(queue, 3, 1, plat::d3d::D3DFMT_L8);
    EXPECT_TRUE(s.targetsRemade);
    EXPECT_EQ(s.aoParams.z, 0.0f);
    for (RenderTarget* t : {ao.aoTarget, ao.oldAoTarget, ao.depthTarget, ao.oldDepthTarget}) {
        EXPECT_EQ(t->width, 1u);
        EXPECT_EQ(t->height, 1u);
    }
}

// The steps share one process-wide history and depend on their order: two passes bring the
// sequence to 2, the idle effects must leave it there, and the live one makes it 3.
TEST_F(RenderEffectsTest, OcclusionHistoryStartsAtTheCurrentCameraThenRemapsDepth)
{
    aoHistory() = AoHistory{};  // as at the start of the process
    const Ozra::float4x4 current = queue.view().viewProjection;
    FXSSAO ao;
    AoPassSetup s = ao.preparePass(queue, 16, 16, plat::d3d::D3DFMT_A8R8G8B8);
    for (int i = 0; i < 16; ++i) {
        // Elements 8 to 11 are averaged with 12 to 15 and the rest are copied. Applied to a point
        // this gives (z + w) / 2, which takes a depth of -1..1 to 0..1.
        const float expected = i >= 8 && i < 12 ? (current.m[i] + current.m[i + 4]) * 0.5f : current.m[i];
        EXPECT_FLOAT_EQ(s.oldViewProj.m[i], expected) << i;
    }
    EXPECT_EQ(s.cacheSequence.x, 1.0f);
    // The last three components form a vector of length 1; its direction is left open, and just
    // the length is checked.
    const float len = std::sqrt(s.cacheSequence.y * s.cacheSequence.y + s.cacheSequence.z * s.cacheSequence.z +
                                s.cacheSequence.w * s.cacheSequence.w);
    EXPECT_NEAR(len, 1.0f, 1e-5f);
    // The history is the last frame's camera, not the remapped copy.
    EXPECT_EQ(aoHistory().viewProjection.m[8], current.m[8]);
    // The camera has not moved, so the matrix now coming from the history equals the one used in
    // the first pass, and only the sequence number goes up.
    s = ao.preparePass(queue, 16, 16, plat::d3d::D3DFMT_A8R8G8B8);
    EXPECT_EQ(s.cacheSequence.x, 2.0f);
    EXPECT_FLOAT_EQ(s.oldViewProj.m[9], (current.m[9] + current.m[13]) * 0.5f);

    // No pass without power or a usable range: no targets made, no history advanced.
    for (auto [power, range] : {std::pair{0.0f, 250.0f}, std::pair{1.0f, 0.0f}}) {
        FXSSAO idle;
        idle.setVectorParam("power", {power, 0, 0, 0});
        idle.setVectorParam("range", {range, 0, 0, 0});
        idle.afterLighting(queue, targets);
        EXPECT_EQ(idle.aoTarget, nullptr);
        EXPECT_EQ(aoHistory().sequence, 2u);
    }
    // A pass swaps this frame's targets into the history.
    targets.width = targets.height = 8;
    FXSSAO live;
    // afterLighting runs the whole pass, with the default power and range, and not just its
    // preparation.
    live.afterLighting(queue, targets);
    ASSERT_NE(live.aoTarget, nullptr);
    // The names show the swap: the target created as "Downsampled2x" is now the current one and
    // the one just drawn, "AO", has become the old one. The next pass therefore reads it as
    // history.
    EXPECT_EQ(live.aoTarget->name(), "Downsampled2x");
    EXPECT_EQ(live.oldAoTarget->name(), "AO");
    EXPECT_EQ(aoHistory().sequence, 3u);
}

// The second argument is the number of halvings: 720 halved twice is 180. 3 halved twice is 0 in
// whole numbers and is raised to 1, since a texture cannot have size 0.
TEST_F(RenderEffectsTest, ReducedTargetsAreAtLeastOnePixel)
{
    EXPECT_EQ(reducedTargetSize(1280, 1), 640u);
    EXPECT_EQ(reducedTargetSize(720, 2), 180u);
    EXPECT_EQ(reducedTargetSize(3, 2), 1u);
    EXPECT_EQ(reducedTargetSize(1, 1), 1u);
    EXPECT_EQ(reducedTargetSize(0, 1), 1u);
}

// The expected numbers follow from size * height / 5. For 0.05 at 720 that is 7.2: 7 taps spread
// 7.2 / 7 apart. An eighth of it, 0.9, drives the quarter-resolution stage with 5 taps 0.18 apart,
// mixed in at (7.2 - 5) / 10 = 0.22.
TEST_F(RenderEffectsTest, BlurPlanFollowsSizeAndHeight)
{
    struct Case {
        float size;
        uint32_t height;
        bool quarter;
        float f;
        int32_t quarterTaps;
        float quarterSpread, mix;
        int32_t taps;
        float spread;
    };
    const Case cases[] = {
        {0.05f, 720, true, 0.9f, 5, 0.18f, 0.22f, 7, 7.2f / 7},
        {0.02f, 720, false, 0, 0, 0, 0, 5, 0.576f},
        {15.0f / 144, 720, true, 1.875f, 5, 0.375f, 1.0f, 11, 1.0f},
        {1.0f, 720, true, 18.0f, 11, 18.0f / 11, 1.0f, 11, 1.0f},
        {0.5f, 720, true, 9.0f, 9, 1.0f, 1.0f, 11, 1.0f},  // f 9: 9 taps
    };
    for (const Case& c : cases) {
        const BlurPlan p = planBlur(c.size, c.height);
        EXPECT_EQ(p.quarterStage, c.quarter) << c.size;
        EXPECT_NEAR(p.quarterF, c.f, 1e-4f) << c.size;
        EXPECT_EQ(p.quarterTaps, c.quarterTaps) << c.size;
        EXPECT_NEAR(p.quarterSpread, c.quarterSpread, 1e-4f) << c.size;
        EXPECT_NEAR(p.mix, c.mix, 1e-4f) << c.size;
        EXPECT_EQ(p.taps, c.taps) << c.size;
        EXPECT_NEAR(p.spread, c.spread, 1e-4f) << c.size;
    }
    const BlurPlan none = planBlur(0.0f, 720);
    EXPECT_EQ(none.taps, 0);
    EXPECT_FALSE(none.quarterStage);
    // Odd counts from 5 to 11 map to variants 0 to 3 in steps of two; a count without a variant of
    // its own, such as 6, falls to the last.
    EXPECT_EQ(blurTapVariant(5), 0);
    EXPECT_EQ(blurTapVariant(7), 1);
    EXPECT_EQ(blurTapVariant(9), 2);
    EXPECT_EQ(blurTapVariant(11), 3);
    EXPECT_EQ(blurTapVariant(6), 3);
}

// Sizes beyond the parameter's range: none at all, backwards or not a number
// blur nothing; a huge one keeps its quarter-resolution taps inside the picture.
TEST_F(RenderEffectsTest, BlurPlanOfABadSizeIsNoBlurOrStaysInsideThePicture)
{
    // NaN fails every comparison, so a check written as "size <= 0" would let it pass; it is
    // listed here beside the negative and infinite sizes.
    for (float size : {-5.0f, -1e-6f, kNaN, kInf, -kInf}) {
        const BlurPlan p = planBlur(size, 180);
        EXPECT_EQ(p.taps, 0) << size;
        EXPECT_FALSE(p.quarterStage) << size;
    }
    // 1e38 * 180 is itself beyond the float range, so this size also checks that the overflow does
    // not reach the spread.
    for (float size : {100.0f, 1e38f}) {
        const BlurPlan p = planBlur(size, 180);
        ASSERT_TRUE(p.quarterStage) << size;
        // The farthest tap, (taps - 1) / 2 spreads out, within the 45 rows of the quarter picture.
        EXPECT_TRUE(std::isfinite(p.quarterSpread)) << size;
        // With 11 taps the farthest is 5 spreads out, so the spread may be at most 9 to stay
        // within 180 / 4 = 45 rows.
        EXPECT_LE(float(p.quarterTaps - 1) / 2 * p.quarterSpread, 45.0f) << size;
        EXPECT_EQ(p.quarterTaps, 11) << size;
        EXPECT_FLOAT_EQ(p.mix, 1.0f) << size;
        EXPECT_EQ(p.taps, 11) << size;
        EXPECT_FLOAT_EQ(p.spread, 1.0f) << size;
    }
}

// The quarter targets and the screen copy are made by the first postProcess that has something to
// blur, then remade when the frame size or the format changes.
TEST_F(RenderEffectsTest, BlurTargetsFollowTheFrameSizeAndTheHdrFormat)
{
    FXBlur blur;
    targets.width = 64;
    targets.height = 48;
    targets.hdrTargetFormat = plat::d3d::D3DFMT_A8R8G8B8;
    blur.setVectorParam("size", {0, 0, 0, 0});
    blur.postProcess(queue, targets);
    EXPECT_EQ(blur.quarterA, nullptr);  // size 0: nothing at all

    blur.setVectorParam("size", {0.05f, 0, 0, 0});
    blur.postProcess(queue, targets);
    ASSERT_NE(blur.quarterA, nullptr);
    EXPECT_EQ(blur.quarterA->width, 16u);
    EXPECT_EQ(blur.quarterB->height, 12u);
    EXPECT_EQ(blur.quarterB->name(), "Blur/4 1");
    EXPECT_EQ(blur.ldrScreenCopy->width, 64u);
    EXPECT_EQ(blur.ldrScreenCopy->name(), "LDR screen copy");
    // False means nothing was remade, as size and format match what postProcess has just made.
    EXPECT_FALSE(blur.prepareTargets(64, 48, plat::d3d::D3DFMT_A8R8G8B8));

    // HDR switched on: all three in the new format.
    EXPECT_TRUE(blur.prepareTargets(64, 48, plat::d3d::D3DFMT_A16B16G16R16F));
    for (RenderTarget* t : {blur.quarterA, blur.quarterB, blur.ldrScreenCopy})
        EXPECT_EQ(t->format, plat::d3d::D3DFMT_A16B16G16R16F);
    // The effect remembers the format it last built with, which is what the next call is compared
    // against.
    EXPECT_EQ(blur.targetFormat, uint32_t(plat::d3d::D3DFMT_A16B16G16R16F));
    // Under 4 pixels the quarter targets are still 1 x 1.
    EXPECT_TRUE(blur.prepareTargets(3, 2, plat::d3d::D3DFMT_A16B16G16R16F));
    EXPECT_EQ(blur.quarterA->width, 1u);
    EXPECT_EQ(blur.quarterA->height, 1u);
}

// Every parameter of the four effects given NaN, infinities, huge and negative values: nothing the
// effects leave in the queue is non-finite, and a NaN set once leaves no trace.
TEST_F(RenderEffectsTest, BadValuesLeaveOnlyFiniteSettings)
{
    targets.width = 16;
    targets.height = 16;
    for (const char* kind : {"Ambient", "Fog", "SSAO", "Blur"}) {
        // One effect object goes through all the values, so bad settings pile up from one
        // parameter to the next and are tested in combination as well.
        std::unique_ptr<RenderEffect> e(createRenderEffect(kind));
        ASSERT_NE(e, nullptr);
        printed([&] {
            EffectParamInfo info;
            for (int32_t i = 0; e->getParam(i, info); ++i) {
                for (float bad : {kNaN, kInf, -kInf, 1e30f, -1e30f, -1.0f}) {
                    e->setVectorParam(info.paramName.c_str(), {bad, bad, bad, bad});
                    e->setTextureParam(info.paramName.c_str(), nullptr);
                    // A fresh queue for each value, so that a bad number cannot hide behind, or be
                    // blamed on, what an earlier round left.
                    RenderQueue q(16);
                    e->beforeFrame(q, targets);
                    // beforeFrame hands over the settings and afterGBuffer may build the fog map,
                    // so both run before the queue is looked at.
                    e->afterGBuffer(q, targets);
                    const float values[] = {q.ambientParams.x,    q.ambientParams.w,    q.fogColor.x,
                                            q.fogColor.z,         q.fogStart,           q.fogEnd,
                                            q.fogDensity,         q.ambientOcclusion.x, q.ambientOcclusion.z,
                                            q.distanceFogParams().z};
                    for (float v : values) EXPECT_TRUE(std::isfinite(v)) << kind << " " << info.paramName << " " << bad;
                }
            }
        });
        if (auto* fog = dynamic_cast<FXFog*>(e.get())) {
            // The fog is worked out from whatever settings the loop left behind, at a depth of
            // -1e30 where the exponential is most likely to overflow.
            const Ozra::float4 p = volumetricFogParams(loadParam(fog->atmosphereScale), loadParam(fog->fogDensity),
                                                       loadParam(fog->densityOffset), -1e30f);
            EXPECT_TRUE(std::isfinite(p.y));
        }
        if (auto* blur = dynamic_cast<FXBlur*>(e.get())) {
            const BlurPlan p = planBlur(loadParam(blur->size), 720);
            EXPECT_TRUE(std::isfinite(p.spread) && std::isfinite(p.mix) && std::isfinite(p.quarterSpread));
        }
    }
    // A NaN between two good values: the second good one is what stands.
    FXSSAO ao;
    printed([&] {
        ao.setVectorParam("blend", {0.5f, 0, 0, 0});
        // The NaN is turned away when it is set, not stored and filtered later, so the 0.5 from
        // the line before is still the member's value.
        ao.setVectorParam("blend", {kNaN, 0, 0, 0});
    });
    EXPECT_EQ(loadParam(ao.blend), 0.5f);
}

// The game thread sets every parameter of the four effects while the render thread runs their
// hooks, as frames do: the values are read as they stand, without a race.
TEST_F(RenderEffectsTest, ParametersSetWhileTheHooksRunAreRaceFree)
{
    targets.width = 16;
    targets.height = 16;
    std::vector<std::unique_ptr<RenderEffect>> effects;
    for (const char* kind : {"Ambient", "Fog", "SSAO", "Blur"}) effects.emplace_back(createRenderEffect(kind));
    // The queue is given plain pointers while the vector keeps ownership, so the effects must stay
    // alive for as long as hooks run.
    for (const auto& e : effects) queue.addEffect(e.get());
    std::atomic<bool> stop{false};
    std::thread game([&] {
        for (int round = 0; !stop.load(); ++round)
            for (const auto& e : effects) {
                EffectParamInfo info;
                for (int32_t i = 0; e->getParam(i, info); ++i)
                    e->setVectorParam(info.paramName.c_str(), {float(round % 3) * 0.25f, 0.5f, 0.5f, 0});
            }
    });
    printed([&] {
        for (int frame = 0; frame < 200; ++frame)
            for (EffectHook hook : {EffectHook::BeforeFrame, EffectHook::AfterGBuffer, EffectHook::AfterLighting,
                                    EffectHook::PostProcess})
                runEffects(queue, targets, hook);
    });
    // Set only after the last frame, so the setter is busy for the whole run. The join has to come
    // before the effects go out of scope, and a std::thread destroyed while still joinable ends
    // the process.
    stop = true;
    game.join();
    // Which round the last frame saw depends on timing, so no exact value can be expected here.
    EXPECT_TRUE(std::isfinite(queue.ambientParams.x));
}

}  // namespace
