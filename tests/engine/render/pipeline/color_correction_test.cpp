// "ColorCorrection" on the null device: its parameters, the adaptation weight
// and bounds, the FXAA constants, what beforeFrame and postProcess leave in
// the target set, the targets it makes, and a colour cube that is not a volume.
#include "engine/render/pipeline/color_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "tests/support/null_device.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class ColorCorrectionTest : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        NullDeviceTest::SetUp();
        effect = std::make_unique<FXColorCorrection>();
        hdr = std::make_unique<RenderTarget>(16, 8, d3d::D3DFMT_A16B16G16R16F, "hdr", 0);
        out = std::make_unique<RenderTarget>(16, 8, d3d::D3DFMT_A8R8G8B8, "out", 0);
        targets.output = out.get();
        frame.width = 16;
        frame.height = 8;
        frame.viewport = {0, 0, 16, 8};
        frame.timeStep = 1.0f / 30;
        frame.hdrMode = 4;
        frame.ldrFormat = d3d::D3DFMT_A8R8G8B8;
    }
    void TearDown() override
    {
        effect.reset();
        hdr.reset();
        out.reset();
        NullDeviceTest::TearDown();
    }
    // One frame: beforeFrame's part, then postProcess's, over the HDR image.
    void drawFrame()
    {
        targets.hdrTarget = hdr.get();
        targets.hdrTargetFormat = d3d::D3DFMT_A16B16G16R16F;
        effect->beginFrame(targets, frame.hdrMode);
        effect->render(frame, targets);
    }

    std::unique_ptr<FXColorCorrection> effect;
    std::unique_ptr<RenderTarget> hdr, out;
    TargetSet targets;
    PostFrame frame;
};

TEST_F(ColorCorrectionTest, ParametersInTheirOrderWithDefaultsAndRanges)
{
    struct Row {
        const char* name;
        int32_t type;
        float value, min, max, step;
    };
    const Row rows[] = {
        {"color_cube", EffectParam::kTexture, 0, 0, 0, 0},
        {"HDR.enabled", EffectParam::kBool, 0, 0, 0, 0},
        {"HDR.half_time", EffectParam::kFloat, 0.5f, 0.01f, 5.0f, 0.01f},
        {"HDR.target_luminance", EffectParam::kFloat, 0.16f, 0, 1.0f, 0.001f},
        {"HDR.min_luminance", EffectParam::kFloat, 0.001f, 0, 10.0f, 0.001f},
        {"HDR.max_luminance", EffectParam::kFloat, 10.0f, 0, 10.0f, 0.001f},
        {"HDR.power", EffectParam::kFloat, 1.0f, 0.5f, 1.0f, 0.01f},
        {"FXAA.enabled", EffectParam::kBool, 0, 0, 0, 0},
    };
    for (int i = 0; i < 8; ++i) {
        EffectParamInfo info;
        ASSERT_TRUE(effect->getParam(i, info)) << i;
        EXPECT_EQ(info.paramName, rows[i].name);
        EXPECT_EQ(info.type, rows[i].type) << rows[i].name;
        if (rows[i].type != EffectParam::kFloat) continue;
        EXPECT_FLOAT_EQ(info.value.x, rows[i].value) << rows[i].name;
        EXPECT_FLOAT_EQ(info.min.x, rows[i].min) << rows[i].name;
        EXPECT_FLOAT_EQ(info.max.x, rows[i].max) << rows[i].name;
        EXPECT_FLOAT_EQ(info.step.x, rows[i].step) << rows[i].name;
    }
    EffectParamInfo none;
    EXPECT_FALSE(effect->getParam(8, none));
    // The two configuration targets exist from the start, the others once needed.
    for (RenderTarget* t : {effect->hdrConfigA, effect->hdrConfigB}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name(), "HDRCfg");
        EXPECT_EQ(t->format, d3d::D3DFMT_G32R32F);
        EXPECT_EQ(t->width * t->height, 1u);
    }
    EXPECT_EQ(effect->luminanceA, nullptr);
    EXPECT_EQ(effect->fxaaTemp, nullptr);
    EXPECT_NE(dynamic_cast<FXColorCorrection*>(std::unique_ptr<RenderEffect>(createRenderEffect("ColorCorrection")).get()),
              nullptr);
}

// The weight of the history, and the mended inputs: a half time of 0 (at any
// step), below 0, or not a number, and steps below 0 or not finite.
TEST_F(ColorCorrectionTest, AdaptationWeightStaysAFractionForAnyHalfTimeAndStep)
{
    struct Case {
        float halfTime, step, expected;
    };
    const Case cases[] = {
        {0.5f, 1.0f / 30, std::pow(0.5f, 1.0f / 15)},  // about 0.955
        {0.5f, 0, 1},
        {1.0f, 1.0f, 0.5f},
        {0, 0, 1},                                     // 0/0 before the half time was held at 0.01
        {0, 1.0f / 30, std::pow(0.5f, 1.0f / 0.3f)},
        {-1, 1.0f / 30, std::pow(0.5f, 1.0f / 0.3f)},  // a weight above 1 before
        {kNaN, 1.0f, 0.25f},
        {0.5f, -1, 1},
        {0.5f, kNaN, 0},
        {0.5f, kInf, 0},
        {kInf, 1.0f, 1},
    };
    for (const Case& c : cases) {
        const float w = exposureWeight(c.halfTime, c.step);
        EXPECT_NEAR(w, c.expected, 1e-6f) << c.halfTime << " " << c.step;
    }
    EXPECT_NEAR(exposureWeight(0.5f, 1.0f / 30), 0.955f, 0.0005f);

    // The bounds the exposure is held in: low at least 0, high at least low.
    struct Bounds {
        float min, max, low, high;
    };
    const Bounds bounds[] = {{0.001f, 10, 0.001f, 10}, {-1, 10, 0, 10}, {2, 1, 2, 2}, {kNaN, kNaN, 0.001f, 10}};
    for (const Bounds& b : bounds) {
        const Ozra::float4 t = temporalWeights(0.25f, b.min, b.max);
        EXPECT_FLOAT_EQ(t.x, 0.25f);
        EXPECT_FLOAT_EQ(t.y, 0.75f);
        EXPECT_FLOAT_EQ(t.z, b.low) << b.min << " " << b.max;
        EXPECT_FLOAT_EQ(t.w, b.high) << b.min << " " << b.max;
    }
}

TEST_F(ColorCorrectionTest, FxaaConstantsOfTheFrameSize)
{
    FxaaConstant c[kFxaaConstants];
    fxaaConstants(1280, 720, c);
    const float x = 1.0f / 1280, y = 1.0f / 720;
    const FxaaConstant expected[kFxaaConstants] = {
        {"fxaaQualityRcpFrame", {x, y, 0, 0}},
        {"fxaaConsoleRcpFrameOpt", {-0.5f * x, -0.5f * y, 0.5f * x, 0.5f * y}},
        {"fxaaConsoleRcpFrameOpt2", {-2 * x, -2 * y, 2 * x, 2 * y}},
        {"fxaaConsole360RcpFrameOpt2", {8 * x, 8 * y, -4 * x, -4 * y}},
        {"fxaaQualitySubpix", {0.75f, 0, 0, 0}},
        {"fxaaQualityEdgeThreshold", {0.166f, 0, 0, 0}},
        {"fxaaQualityEdgeThresholdMin", {0.0833f, 0, 0, 0}},
        {"fxaaConsoleEdgeSharpness", {8, 0, 0, 0}},
        {"fxaaConsoleEdgeThreshold", {0.125f, 0, 0, 0}},
        {"fxaaConsoleEdgeThresholdMin", {0.05f, 0, 0, 0}},
        {"fxaaConsole360ConstDir", {1, -1, 0.25f, -0.25f}},
    };
    for (int i = 0; i < kFxaaConstants; ++i) {
        EXPECT_STREQ(c[i].name, expected[i].name);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ((&c[i].value.x)[k], (&expected[i].value.x)[k]) << c[i].name;
    }
    // An empty frame still gives finite constants.
    fxaaConstants(0, 0, c);
    for (const FxaaConstant& v : c) EXPECT_TRUE(std::isfinite(v.value.x) && std::isfinite(v.value.y)) << v.name;
}

TEST_F(ColorCorrectionTest, BeforeFrameClaimsTheConfigurationOnlyWithAnHdrBuffer)
{
    effect->hdrEnabled.store(1);
    struct Case {
        int32_t mode;
        bool enabled, active;
    };
    for (const Case& c : {Case{0, true, false}, Case{4, true, true}, Case{4, false, false}, Case{2, true, true}}) {
        effect->hdrEnabled.store(c.enabled);
        targets.currentHdrConfig = nullptr;
        EXPECT_EQ(effect->beginFrame(targets, c.mode), c.active) << c.mode;
        EXPECT_EQ(effect->hdrActive, c.active ? 1 : 0);
        EXPECT_EQ(targets.currentHdrConfig, effect->hdrConfigA);
    }
    EXPECT_EQ(effect->hdrConfigReady, 1);
}

// The frames of the edge-case table: nothing to do; a cube or FXAA alone (also
// in HDR mode 0); the first HDR frame's weight; a debug index; FXAA's target.
TEST_F(ColorCorrectionTest, PostProcessMarksTheImageToneMappedAndKeepsItsTargets)
{
    // Nothing on: the frame renderer's own HDR-to-LDR pass stays.
    drawFrame();
    EXPECT_EQ(targets.hdrTarget, hdr.get());

    // FXAA alone: the temporary target of the frame's size, the output marked LDR.
    effect->fxaaEnabled.store(1);
    frame.hdrMode = 0;
    drawFrame();
    ASSERT_NE(effect->fxaaTemp, nullptr);
    EXPECT_EQ(effect->fxaaTemp->name(), "FXAA temporary");
    EXPECT_EQ(effect->fxaaTemp->width, 16u);
    EXPECT_EQ(effect->fxaaTemp->height, 8u);
    EXPECT_EQ(targets.hdrTarget, out.get());
    EXPECT_EQ(targets.hdrTargetFormat, uint32_t(d3d::D3DFMT_A8R8G8B8));
    EXPECT_EQ(effect->luminanceA, nullptr);

    // An empty frame: the temporary target is 1 x 1, not 0 x 0.
    frame.width = frame.height = 0;
    drawFrame();
    EXPECT_EQ(effect->fxaaTemp->width, 1u);
    EXPECT_EQ(effect->fxaaTemp->height, 1u);
    frame.width = 16;
    frame.height = 8;

    // HDR: the first frame makes the luminance targets and adapts with weight 0, the next with w.
    frame.hdrMode = 4;
    effect->hdrEnabled.store(1);
    RenderTarget* const first = effect->hdrConfigA;
    drawFrame();
    ASSERT_NE(effect->luminanceA, nullptr);
    for (RenderTarget* t : {effect->luminanceA, effect->luminanceB}) {
        EXPECT_EQ(t->name(), "Luminance");
        EXPECT_EQ(t->format, d3d::D3DFMT_R32F);
        EXPECT_EQ(t->width, 64u);
        EXPECT_EQ(t->height, 64u);
    }
    EXPECT_EQ(effect->lastWeight, 0.0f);
    EXPECT_EQ(effect->hdrConfigB, first);  // the new configuration is current next frame
    drawFrame();
    EXPECT_FLOAT_EQ(effect->lastWeight, exposureWeight(0.5f, 1.0f / 30));
    EXPECT_EQ(effect->hdrConfigA, first);

    // A debug index: nothing drawn, yet the image counts as tone-mapped.
    frame.debugIndex = 3;
    drawFrame();
    EXPECT_EQ(targets.hdrTarget, out.get());
}

TEST_F(ColorCorrectionTest, AColourCubeThatIsNotAVolumeCountsAsNoneWithOneMessage)
{
    d3d::IDirect3DTexture9* flat = nullptr;
    ASSERT_EQ(d3d()->CreateTexture(4, 4, 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, &flat, nullptr), d3d::D3D_OK);
    d3d::IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(d3d()->CreateVolumeTexture(4, 4, 4, 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, &volume, nullptr),
              d3d::D3D_OK);
    effect->colorCube.store(reinterpret_cast<uintptr_t>(flat));
    testing::internal::CaptureStdout();
    drawFrame();
    drawFrame();
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string message = "effect ColorCorrection: \"color_cube\" is not a volume texture; drawn without a colour cube";
    const size_t at = said.find(message);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(message, at + 1), std::string::npos) << said;
    EXPECT_EQ(targets.hdrTarget, hdr.get());  // nothing else on: the effect does nothing

    effect->colorCube.store(reinterpret_cast<uintptr_t>(volume) | 1);
    EXPECT_EQ(effect->cubeTexture(), reinterpret_cast<uintptr_t>(volume) | 1);
    drawFrame();
    EXPECT_EQ(targets.hdrTarget, out.get());
    effect.reset();
    flat->Release();
    volume->Release();
}

}  // namespace
