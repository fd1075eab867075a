// "ColorCorrection" on the null device: its parameters, the adaptation weight
// and bounds, the FXAA constants, what beforeFrame and postProcess leave in
// the target set, the targets it makes, and a colour cube that is not a volume.
#include "engine/render/pipeline/color_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/null_device.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Registers = std::map<std::string, Ozra::ShaderDbConstant>;

// The effect on the null device with its programs in a small database (all of them, or all but
// the one named by removed()), a 16 x 8 HDR image and output.
class ColorCorrectionTest : public test_support::NullDeviceTest {
protected:
    virtual std::string removed() const { return {}; }

    void SetUp() override
    {
        NullDeviceTest::SetUp();
        EffectPrograms& fx = device->builtinEffects.effects;
        const Registers correction = {{"TexSrc", {-1, 0}}, {"TexHDRConfig", {-1, 1}}, {"TexCurLuminance", {-1, 2}},
                                      {"ColorCube", {-1, 3}}, {"TargetLuminance", {-1, 0}}};
        for (uint32_t i = 0; i < 8; ++i) addVariant("correct" + std::to_string(i), fx.colorCorrection, i, correction);
        addEffect("log", fx.logLuminance, {{"TexSrc", {-1, 0}}, {"TexHDRConfig", {-1, 1}}});
        addEffect("down", fx.downsampleLuminance, {{"TexSrc", {-1, 0}}, {"TexSize", {-1, 0}}});
        addEffect("exp", fx.expLuminance, {{"TexSrc", {-1, 0}}, {"TexHDRConfig", {-1, 1}}, {"temporal_weights", {-1, 0}}});
        addEffect("fxaa", fx.fxaa, {{"TexSrc", {-1, 0}}, {"fxaaQualityRcpFrame", {-1, 0}}});
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        effect = std::make_unique<FXColorCorrection>();
        firstA = effect->hdrConfigA;
        firstB = effect->hdrConfigB;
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
        screenCopy.reset();
        device->resetState();
        NullDeviceTest::TearDown();
        shaderDatabase().setBaseName("shaders");
    }

    void addProgram(const std::string& name, const ShaderRequest& r, const ShaderParamChain& chain,
                    const Registers& registers)
    {
        if (name == removed()) return;
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       chain.head());
        std::vector<Ozra::ShaderDbConstant> constants(size_t(chain.count()), {-1, -1});
        for (const auto& [param, slot] : registers) {
            const int32_t i = chain.indexOf(param.c_str());
            ASSERT_GE(i, 0) << param;
            constants[size_t(i)] = slot;
        }
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    void addEffect(const std::string& name, BuiltinEffect& e, const Registers& registers)
    {
        addProgram(name, {e.file(), e.vertexEntry(), e.pixelEntry(), {}}, e.parameters(), registers);
        effects[name] = &e;
    }
    void addVariant(const std::string& name, ShaderVariantCache& cache, uint32_t i, const Registers& registers)
    {
        addProgram(name, cache.variantRequest(i), cache.parameters(), registers);
        variants[name] = {&cache, i};
    }

    // The frame's clears and draws since the log was emptied, one line each: "clear <target>", or
    // "copy <from> to <to>", or "<program> -> <target> s0=<texture>"; the targets and textures
    // named as the test knows them.
    std::vector<std::string> trace(const std::map<const RenderTarget*, std::string>& known) const
    {
        std::map<const void*, std::string> surfaces, textures, shaders;
        for (const auto& [t, name] : known)
            if (t) surfaces[t->surface] = textures[t->texture] = name;
        for (const auto& [name, e] : effects)
            if (ShaderProgram* p = e->program(); p && p->pixelShader) shaders[p->pixelShader->shader] = name;
        for (const auto& [name, v] : variants)
            if (ShaderProgram* p = v.first->get(v.second); p && p->pixelShader) shaders[p->pixelShader->shader] = name;
        auto lookup = [](const std::map<const void*, std::string>& m, const void* p) {
            const auto i = m.find(p);
            return i == m.end() ? std::string(p ? "?" : "-") : i->second;
        };
        const std::vector<d3d::DrawRecord> draws = d3d::nullDrawLog(d3d());
        const std::vector<d3d::ClearRecord> clears = d3d::nullClearLog(d3d());
        const std::vector<d3d::CopyRecord> copies = d3d::nullCopyLog(d3d());
        std::vector<std::string> lines;
        size_t c = 0;
        for (size_t d = 0; d <= draws.size(); ++d) {
            for (; c < clears.size() && clears[c].drawsBefore == d; ++c)
                lines.push_back("clear " + lookup(surfaces, clears[c].targets[0]));
            for (const d3d::CopyRecord& copy : copies)
                if (copy.drawsBefore == d)
                    lines.push_back("copy " + lookup(surfaces, copy.source) + " to " + lookup(surfaces, copy.dest));
            if (d == draws.size()) break;
            lines.push_back(lookup(shaders, draws[d].pixelShader) + " -> " + lookup(surfaces, draws[d].targets[0]) +
                            " s0=" + lookup(textures, draws[d].textures[0]));
        }
        return lines;
    }
    // The trace's names of the effect's targets as they are now, the test's own and the copy.
    std::map<const RenderTarget*, std::string> names() const
    {
        return {{hdr.get(), "hdr"},       {out.get(), "out"},
                {firstA, "cfgA"},         {firstB, "cfgB"},
                {effect->luminanceA, "lum"}, {effect->luminanceB, "lum"},
                {effect->fxaaTemp, "fxaaTemp"}, {screenCopy.get(), "copy"}};
    }

    Ozra::ShaderDbWriter writer;
    RenderTarget* firstA = nullptr;  // the configuration targets as the effect made them
    RenderTarget* firstB = nullptr;
    std::map<std::string, BuiltinEffect*> effects;
    std::map<std::string, std::pair<ShaderVariantCache*, uint32_t>> variants;
    std::unique_ptr<RenderTarget> screenCopy;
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
    d3d::clearNullDrawLog(d3d());
    drawFrame();
    EXPECT_EQ(trace(names()), (std::vector<std::string>{"correct4 -> fxaaTemp s0=hdr", "fxaa -> out s0=fxaaTemp"}));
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
    d3d::clearNullDrawLog(d3d());
    drawFrame();
    EXPECT_EQ(targets.hdrTarget, out.get());
    for (const std::string& line : trace(names())) EXPECT_EQ(line.find("-> out"), std::string::npos) << line;
}

// One program at a time missing from the database, in HDR with FXAA: the frame still reaches
// the output with the scene (no pass reads a configuration nothing wrote), or, without the
// correction itself, is left to the frame renderer's own HDR-to-LDR pass; each said once.
class ColorCorrectionWithoutAProgram : public ColorCorrectionTest, public testing::WithParamInterface<const char*> {
protected:
    std::string removed() const override { return GetParam(); }
};

TEST_P(ColorCorrectionWithoutAProgram, TheFrameKeepsTheScenesColours)
{
    const std::vector<std::string> exposure = {
        "log -> lum s0=hdr",  "down -> lum s0=lum", "down -> lum s0=lum", "down -> lum s0=lum",
        "down -> lum s0=lum", "down -> lum s0=lum", "exp -> cfgB s0=lum"};
    const std::vector<std::string> corrected = {"correct6 -> fxaaTemp s0=hdr", "fxaa -> out s0=fxaaTemp"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Expected {
        std::vector<std::string> frame;  // after the two configuration clears
        bool marked, measured;
    };
    const std::map<std::string, Expected> table = {
        {"", {join(exposure, corrected), true, true}},
        {"log", {corrected, true, false}},
        {"down", {corrected, true, false}},
        {"exp", {corrected, true, false}},
        {"fxaa", {join(exposure, {"correct2 -> out s0=hdr"}), true, true}},
        {"correct6", {exposure, false, true}},
    };
    const Expected& expected = table.at(GetParam());

    effect->hdrEnabled.store(1);
    effect->fxaaEnabled.store(1);
    testing::internal::CaptureStdout();
    d3d::clearNullDrawLog(d3d());
    drawFrame();
    std::vector<std::string> lines = trace(names());
    const bool marked = targets.hdrTarget == out.get();
    RenderTarget* const current = effect->hdrConfigA;
    d3d::clearNullDrawLog(d3d());
    drawFrame();
    const size_t secondFrame = trace(names()).size();
    const std::string said = testing::internal::GetCapturedStdout();

    // Both configurations start at (1, 1), so the correction never reads one nothing wrote.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "clear cfgA");
    EXPECT_EQ(lines[1], "clear cfgB");
    lines.erase(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines, expected.frame);
    EXPECT_EQ(marked, expected.marked);
    // A skipped exposure keeps the configuration it would have replaced.
    EXPECT_EQ(current, expected.measured ? firstB : firstA);

    EXPECT_EQ(secondFrame, expected.frame.size());
    EXPECT_EQ(effect->hdrConfigA, firstA);
    EXPECT_EQ(effect->hdrConfigB, firstB);
    const size_t at = said.find("no program for");
    EXPECT_EQ(at == std::string::npos, removed().empty()) << said;
    if (at != std::string::npos) {
        EXPECT_EQ(said.find("no program for", at + 1), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(EachInTurn, ColorCorrectionWithoutAProgram,
                         testing::Values("", "log", "down", "exp", "fxaa", "correct6"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return *info.param ? std::string(info.param) : std::string("none");
                         });

// HDR mode 0 on a window: the image is the back buffer, which has no texture; the correction
// reads a copy of it in "ScreenCopy", or, without that copy, leaves the image unmarked.
TEST_F(ColorCorrectionTest, WithoutAnHdrBufferTheWindowsImageIsReadFromACopy)
{
    RenderTarget window(device->window(0), "window", 0);
    ASSERT_TRUE(window.hasSurface());
    ASSERT_EQ(window.textureHandle(), 0u);
    out.reset();
    targets.output = &window;
    frame.width = frame.height = 32;
    frame.viewport = {0, 0, 32, 32};
    frame.hdrMode = 0;
    effect->fxaaEnabled.store(1);
    std::map<const RenderTarget*, std::string> known = names();
    known[&window] = "window";

    // No copy target: nothing drawn and the frame renderer's own pass stays.
    effect->beginFrame(targets, 0);
    targets.hdrTarget = &window;
    d3d::clearNullDrawLog(d3d());
    effect->render(frame, targets);
    EXPECT_EQ(targets.hdrTarget, &window);
    EXPECT_TRUE(trace(known).empty());

    screenCopy = std::make_unique<RenderTarget>(32, 32, d3d::D3DFMT_A8R8G8B8, "ScreenCopy", 0);
    targets.screenCopy = screenCopy.get();
    known = names();
    known[&window] = "window";
    // FXAA alone, then the colour cube alone.
    d3d::IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(d3d()->CreateVolumeTexture(4, 4, 4, 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, &volume, nullptr),
              d3d::D3D_OK);
    for (bool fxaa : {true, false}) {
        effect->fxaaEnabled.store(fxaa);
        effect->colorCube.store(fxaa ? 0 : reinterpret_cast<uintptr_t>(volume));
        targets.hdrTarget = &window;
        targets.hdrTargetFormat = d3d::D3DFMT_A8R8G8B8;
        d3d::clearNullDrawLog(d3d());
        effect->render(frame, targets);
        const std::vector<std::string> expected =
            fxaa ? std::vector<std::string>{"copy window to copy", "correct4 -> fxaaTemp s0=copy",
                                            "fxaa -> window s0=fxaaTemp"}
                 : std::vector<std::string>{"copy window to copy", "correct1 -> window s0=copy"};
        EXPECT_EQ(trace(known), expected) << fxaa;
        EXPECT_EQ(targets.hdrTarget, &window);
    }
    effect.reset();
    volume->Release();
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
