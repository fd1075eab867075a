// The glow's and the light shafts' draws on the null device, as traces: for
// each clear and draw the program, the target, the viewport, the blending, the
// first texture and the constants, compared with the expected pass lists of
// the glow pyramid (qualities 4, 9 and 12) and of the four shaft passes; and a
// glow whose targets cannot be made draws nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/render/pipeline/color_correction.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/null_device.h"
#include "tools/writers/scnprop_writer.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

using Registers = std::map<std::string, Ozra::ShaderDbConstant>;
// At this size the levels of the glow pyramid come out as 64 x 48, 32 x 24, 8 x 6 and 2 x 1, so
// all of them exist and the 1/64 level is one row high (96 >> 6 = 1). The numbers in the expected
// traces follow from these sizes.
constexpr uint32_t kW = 128, kH = 96;

// Fixture that gives each program a short name and turns the null device's logs into text. SetUp
// fills a shader database with stub programs, a test runs an effect's hooks, and trace() maps the
// logged shader, surface and texture pointers back to names. A program, target or texture that
// nobody named shows as "?", so a new pass needs its program added here first.
class GlowTrace : public test_support::NullDeviceTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, as the lines below already reach through device to
        // the builtin effects.
        NullDeviceTest::SetUp();
        EffectPrograms& fx = device->builtinEffects.effects;
        // The second number of each pair is the pixel register or sampler that trace() looks at
        // later: "Color" of "apply" sits at 1, so its value prints as c1, while "Color" of "copy"
        // at 0 prints as c0. A changed slot here changes the expected lines.
        addEffect("copy", device->builtinEffects.copy, {{"TexSrc", {-1, 0}}, {"Color", {-1, 0}}});
        addEffect("addcolor", fx.glowAddColor, {{"TexIn", {-1, 0}}, {"LuminanceParam", {-1, 0}}});
        addEffect("apply", fx.applyGlow, {{"TexIn", {-1, 0}}, {"TexDst", {-1, 2}}, {"Color", {-1, 1}}});
        addEffect("down4", fx.glowDownsample, {{"TexIn", {-1, 0}}, {"TexSize", {-1, 0}}});
        // The four tap variants are told apart by their index: the expected traces want blur3 for
        // qualities 4 and 12 and blur0 for quality 9.
        for (uint32_t i = 0; i < 4; ++i)
            addVariant("blur" + std::to_string(i), fx.blurTaps, i,
                       {{"TexIn", {-1, 0}}, {"TexSize", {-1, 0}}, {"texel_offset", {-1, 1}}});
        addVariant("correct4", fx.colorCorrection, 4, {{"TexSrc", {-1, 0}}});
        addEffect("fxaa", fx.fxaa, {{"TexSrc", {-1, 0}}});
        addEffect("mb", fx.motionBlur, {{"TexSrc", {-1, 0}}, {"Color", {-1, 0}}});
        addEffect("mb2", fx.velocityMotionBlur,
                  {{"TexSrc", {-1, 0}}, {"BlurParams", {-1, 2}}, {"OldViewProj", {-1, 11}}});
        // The name is just a label for the traces; the variant taken is index 3. The "correct4"
        // entry above does use index 4.
        addVariant("shafts4", fx.lightShafts, 3,
                   {{"TexIn", {-1, 0}}, {"ScreenSpaceLightPos", {-1, 1}}, {"Scale", {-1, 2}}, {"Decay", {-1, 3}},
                    {"Color", {-1, 4}}});
        // The file is written once all programs are in the writer, and the database is pointed at
        // it afterwards. The base name goes without the ".cache" ending that the file itself
        // carries.
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        // Owned by the fixture through a plain pointer and deleted in TearDown. The target set
        // borrows it, and some tests swap targets.hdrTarget for a target of their own, so the
        // deletion goes through hdr and not through the set.
        hdr = new RenderTarget(kW, kH, D3DFMT_A16B16G16R16F, "HDR", 0);
        targets.width = kW;
        targets.height = kH;
        targets.hdrTarget = hdr;
        targets.hdrTargetFormat = D3DFMT_A16B16G16R16F;
        frame.width = kW;
        frame.height = kH;
        frame.viewport = {0, 0, int32_t(kW), int32_t(kH)};
        frame.halfViewport = {0, 0, int32_t(kW / 2), int32_t(kH / 2)};
        frame.quarterViewport = {0, 0, int32_t(kW / 4), int32_t(kH / 4)};
        frame.hdrMode = 4;
        frame.hdrColorFormat = D3DFMT_A16B16G16R16F;
        Ozra::float3x4 view;
        // The camera stands at the origin and looks along +y with z up; the light directions in
        // the shaft test are chosen against this view.
        Ozra::float4x4::lookAt(view, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 4.0f / 3.0f, 0.25f, 100.0f);
        queue.setCamera(view, projection, nullptr);
    }
    void TearDown() override
    {
        // The target goes while the device still exists; the base tear-down follows. Resetting the
        // base name last keeps later tests from looking for shaders in this fixture's temporary
        // folder.
        delete hdr;
        device->resetState();
        NullDeviceTest::TearDown();
        shaderDatabase().setBaseName("shaders");
    }

    // Adds one stub program under a key built from its file, entry points, defines and parameter
    // chain. The defines come from default device settings, so the key matches a lookup just as
    // long as the device under test runs with settings that give the same defines.
    void addProgram(const std::string& name, const ShaderRequest& r, const ShaderParamChain& chain,
                    const Registers& registers)
    {
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, RenderDeviceSettings{}),
                       chain.head());
        // One entry per parameter, in the chain's order, starting as {-1, -1}. Parameters that the
        // caller doesn't list keep that value and so have no register in either stage.
        std::vector<Ozra::ShaderDbConstant> constants(size_t(chain.count()), {-1, -1});
        for (const auto& [param, slot] : registers) {
            const int32_t i = chain.indexOf(param.c_str());
            // A misspelt parameter stops here, before -1 could be cast to a huge index. The
            // assertion leaves this helper alone: SetUp carries on, and the program is then
            // missing from the database.
            ASSERT_GE(i, 0) << param;
            constants[size_t(i)] = slot;
        }
        // The key is repeated in both shader texts, which makes the source of each stub different
        // from the others.
        writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, constants);
    }
    // Besides writing the program, this remembers the effect with its name, so that shaderNames()
    // can find its pixel shader once it has been loaded.
    void addEffect(const std::string& name, BuiltinEffect& e, const Registers& registers)
    {
        addProgram(name, {e.file(), e.vertexEntry(), e.pixelEntry(), {}}, e.parameters(), registers);
        effects.push_back({&e, name});
    }
    void addVariant(const std::string& name, ShaderVariantCache& cache, uint32_t i, const Registers& registers)
    {
        addProgram(name, cache.variantRequest(i), cache.parameters(), registers);
        variants.push_back({&cache, i, name});
    }

    // The programs' pixel shaders by name (fetched once they have been used).
    std::map<const void*, std::string> shaderNames()
    {
        std::map<const void*, std::string> names;
        for (const auto& [e, name] : effects) {
            ShaderProgram* p = e->program();
            // A program that is null or has no pixel shader is passed over. Its draws, if there
            // were any, would then print "?" in place of a name.
            if (p && p->pixelShader) names[p->pixelShader->shader] = name;
        }
        for (const auto& [cache, i, name] : variants) {
            ShaderProgram* p = cache->get(i);
            if (p && p->pixelShader) names[p->pixelShader->shader] = name;
        }
        return names;
    }

    // One line per clear and draw since the log was emptied.
    std::vector<std::string> trace(const FXGlow& glow, std::map<const void*, std::string> surfaces = {},
                                   std::map<const void*, std::string> textures = {})
    {
        // Registers a target under one name twice: by surface for where a draw writes and by
        // texture for what it samples. Null targets are skipped, so an FXGlow that has made
        // nothing can be passed by tests of other effects. Both maps are copies, so the caller's
        // own are not changed.
        auto name = [&](const RenderTarget* t, const char* n) {
            if (!t) return;
            surfaces[t->surface] = n;
            textures[t->texture] = n;
        };
        name(hdr, "hdr");
        name(glow.halfTarget, "half");
        name(glow.shaftTargetA, "shaftA");
        name(glow.shaftTargetB, "shaftB");
        name(glow.glow4, "g4");
        name(glow.glow4Temp, "g4t");
        name(glow.glow16, "g16");
        name(glow.glow16Temp, "g16t");
        name(glow.glow64, "g64");
        name(glow.glow64Temp, "g64t");
        const std::map<const void*, std::string> programs = shaderNames();
        // Two different misses are kept apart: "-" means that nothing was bound, "?" that
        // something was bound which no one named.
        auto lookup = [](const std::map<const void*, std::string>& m, const void* p) {
            const auto i = m.find(p);
            return i == m.end() ? std::string(p ? "?" : "-") : i->second;
        };
        const std::vector<DrawRecord> draws = nullDrawLog(d3d());
        const std::vector<ClearRecord> clears = nullClearLog(d3d());
        const std::vector<CopyRecord> copies = nullCopyLog(d3d());
        std::vector<std::string> lines;
        size_t c = 0;
        char buffer[512];
        // Runs one step past the last draw so that clears and copies made after it are printed
        // too. With no draws at all, a single copy has drawsBefore 0 and comes out in the first
        // round, before the break. Within one gap between draws the clears are listed ahead of the
        // copies, whatever order they were made in.
        for (size_t d = 0; d <= draws.size(); ++d) {
            for (; c < clears.size() && clears[c].drawsBefore == d; ++c)
                lines.push_back("clear " + lookup(surfaces, clears[c].targets[0]));
            for (const CopyRecord& copy : copies)
                if (copy.drawsBefore == d)
                    lines.push_back("copy " + lookup(surfaces, copy.source) + " to " + lookup(surfaces, copy.dest));
            if (d == draws.size()) break;
            const DrawRecord& r = draws[d];
            const D3DVIEWPORT9& v = r.viewport;
            const DWORD blend = r.renderState(D3DRS_ALPHABLENDENABLE);
            // "alpha" needs both factors to match. "add" is decided further down by the
            // destination factor ONE alone, without a look at the source factor, and that test
            // comes first.
            const bool alphaBlend = r.renderState(D3DRS_SRCBLEND) == D3DBLEND_SRCALPHA &&
                                    r.renderState(D3DRS_DESTBLEND) == D3DBLEND_INVSRCALPHA;
            std::snprintf(buffer, sizeof buffer, "%s -> %s [%lu %lu %lu %lu] %s s0=%s",
                          lookup(programs, r.pixelShader).c_str(), lookup(surfaces, r.targets[0]).c_str(),
                          (unsigned long)v.X, (unsigned long)v.Y, (unsigned long)v.Width, (unsigned long)v.Height,
                          !blend ? "opaque"
                          : r.renderState(D3DRS_DESTBLEND) == D3DBLEND_ONE ? "add"
                          : alphaBlend                                     ? "alpha"
                                                                           : "other",
                          lookup(textures, r.textures[0]).c_str());
            std::string line = buffer;
            const std::string program = lookup(programs, r.pixelShader);
            // Picks the registers worth printing for each program; anything not named here shows
            // c0. For "mb2" register 11 is just the first of those that hold the old camera's
            // matrix, which is enough to tell two cameras apart.
            const std::vector<UINT> used = program == "apply"      ? std::vector<UINT>{1}
                                           : program == "mb2"      ? std::vector<UINT>{2, 11}
                                           : program == "shafts4" ? std::vector<UINT>{1, 2, 3, 4}
                                           : program.rfind("blur", 0) == 0 ? std::vector<UINT>{0, 1}
                                                                           : std::vector<UINT>{0};
            // Constants are logged as ranges of four floats per register. A range that starts at 0
            // with 8 floats covers c0 and c1, and c1 is read at offset 4. The first range that
            // covers the register is used, and a register that was not set is left out of the
            // line. Four significant digits are printed, so 1/24 reads 0.04167 and 1/64 reads
            // 0.01562.
            for (UINT reg : used)
                for (const auto& range : r.pixelConstants)
                    if (reg >= range.start && reg < range.start + range.values.size() / 4) {
                        const float* f = &range.values[(reg - range.start) * 4];
                        std::snprintf(buffer, sizeof buffer, " c%u=(%.4g %.4g %.4g %.4g)", unsigned(reg), f[0], f[1],
                                      f[2], f[3]);
                        line += buffer;
                        break;
                    }
            lines.push_back(line);
        }
        return lines;
    }
    // The frame's glow with the given quality (objects and shafts off: the source is cleared).
    std::vector<std::string> glowTrace(int32_t quality)
    {
        // The object pass makes the targets and clears the source, and the log is emptied after it
        // so that the lines begin with the post-process work. The trace is taken before glow goes
        // out of scope, because its targets supply the names.
        FXGlow glow;
        glow.self.store(0);
        glow.quality.store(quality);
        glow.objectPassIn(frame, queue, targets);
        clearNullDrawLog(d3d());
        glow.postProcessIn(frame, queue, targets);
        return trace(glow);
    }

    Ozra::ShaderDbWriter writer;
    std::vector<std::pair<BuiltinEffect*, std::string>> effects;
    std::vector<std::tuple<ShaderVariantCache*, uint32_t, std::string>> variants;
    RenderTarget* hdr = nullptr;
    TargetSet targets;
    EffectFrame frame;
    RenderQueue queue{16};
};

// Walks to the end of the longer list and compares a missing line as an empty string. A pass too
// many or too few is therefore reported with its text, not merely as a wrong count.
void expectTrace(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    EXPECT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i)
        EXPECT_EQ(i < actual.size() ? actual[i] : "", i < expected.size() ? expected[i] : "") << "line " << i;
}

TEST_F(GlowTrace, QualityFourBlursOnlyTheQuarterLevelWithElevenTaps)
{
    // The blur goes from g4 to g4t and back, so the result ends in g4, where the final add reads
    // it. c0 is the size of the source and its inverse: 32, 24, 1/32, 1/24. The first pass steps
    // by 1/32 across, the second by 1/24 down, and the half-texel pair 1/64, 1/48 swaps its signs
    // between them.
    expectTrace(glowTrace(4),
                {
                    "blur3 -> g4t [0 0 32 24] opaque s0=g4 c0=(32 24 0.03125 0.04167) c1=(0.03125 0 0.01562 -0.02083)",
                    "blur3 -> g4 [0 0 32 24] opaque s0=g4t c0=(32 24 0.03125 0.04167) c1=(0 0.04167 -0.01562 0.02083)",
                    "apply -> hdr [0 0 128 96] add s0=g4 c1=(1 1 1 1)",
                });
}

TEST_F(GlowTrace, QualityNineAddsTheSixtyFourthIntoTheSixteenthAtHalfWeight)
{
    // All downsampling comes first, then the levels are blurred and added from the smallest up, so
    // what the 1/64 level gives is blurred again at 1/16 and at 1/4. In a "down4" line the
    // viewport is the destination's and c0 the source's: 8 x 6 pixels are drawn from a 32 x 24
    // texture. The 0.5 in the first copy is the weight of the 1/64 level at this quality.
    expectTrace(glowTrace(9),
                {
                    "down4 -> g16 [0 0 8 6] opaque s0=g4 c0=(32 24 0.03125 0.04167)",
                    "down4 -> g64 [0 0 2 1] opaque s0=g16 c0=(8 6 0.125 0.1667)",
                    "blur0 -> g64t [0 0 2 1] opaque s0=g64 c0=(2 1 0.5 1) c1=(0.5 0 0.25 -0.5)",
                    "blur0 -> g64 [0 0 2 1] opaque s0=g64t c0=(2 1 0.5 1) c1=(0 1 -0.25 0.5)",
                    "copy -> g16 [0 0 8 6] add s0=g64 c0=(0.5 0.5 0.5 0.5)",
                    "blur0 -> g16t [0 0 8 6] opaque s0=g16 c0=(8 6 0.125 0.1667) c1=(0.125 0 0.0625 -0.08333)",
                    "blur0 -> g16 [0 0 8 6] opaque s0=g16t c0=(8 6 0.125 0.1667) c1=(0 0.1667 -0.0625 0.08333)",
                    "copy -> g4 [0 0 32 24] add s0=g16 c0=(1 1 1 1)",
                    "blur0 -> g4t [0 0 32 24] opaque s0=g4 c0=(32 24 0.03125 0.04167) c1=(0.03125 0 0.01562 -0.02083)",
                    "blur0 -> g4 [0 0 32 24] opaque s0=g4t c0=(32 24 0.03125 0.04167) c1=(0 0.04167 -0.01562 0.02083)",
                    "apply -> hdr [0 0 128 96] add s0=g4 c1=(1 1 1 1)",
                });
}

// Quality 12 with "multiplier" 0.5 and the bright-pass add: every level, 11 taps.
TEST_F(GlowTrace, QualityTwelveUsesEveryLevel)
{
    FXGlow glow;
    glow.self.store(0);
    glow.quality.store(40);  // stored back as 12
    glow.multiplier.store(0.5f);
    glow.color.store(0.25f);
    glow.colorGamma.store(3.0f);
    glow.objectPassIn(frame, queue, targets);
    clearNullDrawLog(d3d());
    glow.postProcessIn(frame, queue, targets);
    EXPECT_EQ(glow.quality.load(), 12);
    // The bright-pass add comes before the first downsample, so its colour reaches all the levels.
    // Its c0 starts with 2, which is the gamma of 3 less 1, followed by the colour factor 0.25.
    // The multiplier of 0.5 shows up in the last line alone; the levels are added to each other at
    // full weight.
    expectTrace(trace(glow),
                {
                    "addcolor -> g4 [0 0 32 24] add s0=hdr c0=(2 0.25 0 0)",
                    "down4 -> g16 [0 0 8 6] opaque s0=g4 c0=(32 24 0.03125 0.04167)",
                    "down4 -> g64 [0 0 2 1] opaque s0=g16 c0=(8 6 0.125 0.1667)",
                    "blur3 -> g64t [0 0 2 1] opaque s0=g64 c0=(2 1 0.5 1) c1=(0.5 0 0.25 -0.5)",
                    "blur3 -> g64 [0 0 2 1] opaque s0=g64t c0=(2 1 0.5 1) c1=(0 1 -0.25 0.5)",
                    "copy -> g16 [0 0 8 6] add s0=g64 c0=(1 1 1 1)",
                    "blur3 -> g16t [0 0 8 6] opaque s0=g16 c0=(8 6 0.125 0.1667) c1=(0.125 0 0.0625 -0.08333)",
                    "blur3 -> g16 [0 0 8 6] opaque s0=g16t c0=(8 6 0.125 0.1667) c1=(0 0.1667 -0.0625 0.08333)",
                    "copy -> g4 [0 0 32 24] add s0=g16 c0=(1 1 1 1)",
                    "blur3 -> g4t [0 0 32 24] opaque s0=g4 c0=(32 24 0.03125 0.04167) c1=(0.03125 0 0.01562 -0.02083)",
                    "blur3 -> g4 [0 0 32 24] opaque s0=g4t c0=(32 24 0.03125 0.04167) c1=(0 0.04167 -0.01562 0.02083)",
                    "apply -> hdr [0 0 128 96] add s0=g4 c1=(0.5 0.5 0.5 0.5)",
                });
}

// The object pass with a sun straight ahead: the occluders into the half-size
// target, four shaft passes into A, B, A and the glow source, then the glow
// objects added on top; looking away, only the glow objects (unblended).
TEST_F(GlowTrace, FourShaftPassesThenTheGlowObjects)
{
    LightDesc sun;
    sun.directional = 1;
    sun.color = {2, 2, 2, 3};
    // The vector runs against the view direction, which puts the sun in the middle of the picture:
    // the light position in c1 is (0.5, 0.5) for all four passes.
    sun.secondPoint = {0, -1, 0};
    queue.addLight(sun, nullptr, nullptr);
    FXGlow glow;
    glow.lightshafts.store(0.5f);
    clearNullDrawLog(d3d());
    glow.objectPassIn(frame, queue, targets);
    // Four passes of four taps reach 4^4 = 256 samples, so the per-sample factor is the 256th root
    // of 41. Pass k works with e^(4^k): e, e^4, e^16, e^64. The largest exponents of the passes
    // add up to 3 * (1 + 4 + 16 + 64) = 255, the last sample.
    const double e = std::pow(1 + 10 * 4.0, 1.0 / 256);
    char scale[4][96];
    for (int k = 0; k < 4; ++k) {
        const double ek = std::pow(e, std::pow(4.0, k));
        std::snprintf(scale[k], sizeof scale[k], "c2=(1 %.4g %.4g %.4g)", 1 / ek, 1 / (ek * ek), 1 / (ek * ek * ek));
    }
    const std::string light = " c1=(0.5 0.5 0 0) ";
    // The decays in c3 follow the same pattern: 0.9734 is the 256th root of 0.001, and 0.1778 in
    // the last pass is its 64th power. The light's colour times the shaft strength, 2 * 0.5 = 1
    // and 3 * 0.5 = 1.5, enters in the first pass and the later ones use 1, or it would be
    // multiplied in again. No pass reads the target it writes. The fixture sets no object drawers,
    // so the half-size target shows just its clears.
    expectTrace(trace(glow),
                {
                    "clear half",
                    "shafts4 -> shaftA [0 0 32 24] opaque s0=half" + light + scale[0] +
                        " c3=(1 0.9734 0.9475 0.9222) c4=(1 1 1 1.5)",
                    "shafts4 -> shaftB [0 0 32 24] opaque s0=shaftA" + light + scale[1] +
                        " c3=(1 0.8977 0.8058 0.7234) c4=(1 1 1 1)",
                    "shafts4 -> shaftA [0 0 32 24] opaque s0=shaftB" + light + scale[2] +
                        " c3=(1 0.6494 0.4217 0.2738) c4=(1 1 1 1)",
                    "shafts4 -> g4 [0 0 32 24] opaque s0=shaftA" + light + scale[3] +
                        " c3=(1 0.1778 0.03162 0.005623) c4=(1 1 1 1)",
                    "clear half",
                    "copy -> g4 [0 0 32 24] add s0=half c0=(1 1 1 1)",
                });

    // The same glow is used again, so its source still holds the shafts of the frame before. With
    // no shafts to keep, the copy is opaque and replaces them, where an added copy would leave
    // them standing.
    clearNullDrawLog(d3d());
    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, {0, 0, 0}, {0, -1, 0}, {0, 0, 1});
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, 1.0f, 4.0f / 3.0f, 0.25f, 100.0f);
    queue.setCamera(view, projection, nullptr);
    glow.objectPassIn(frame, queue, targets);
    expectTrace(trace(glow), {"clear half", "copy -> g4 [0 0 32 24] opaque s0=half c0=(1 1 1 1)"});
}

// In HDR mode 0 the frame is A8R8G8B8: the half-size target takes it, the glow levels and the
// shaft targets stay A16B16G16R16F.
TEST_F(GlowTrace, GlowLevelsStayFloatInHdrModeZero)
{
    frame.hdrMode = 0;
    frame.hdrColorFormat = D3DFMT_A8R8G8B8;
    FXGlow glow;
    glow.objectPassIn(frame, queue, targets);
    ASSERT_TRUE(glow.targetsUsable());
    EXPECT_EQ(glow.halfTarget->format, D3DFMT_A8R8G8B8);
    for (const RenderTarget* t : {glow.glow4, glow.glow4Temp, glow.glow16, glow.glow16Temp, glow.glow64,
                                  glow.glow64Temp, glow.shaftTargetA, glow.shaftTargetB})
        EXPECT_EQ(t->format, D3DFMT_A16B16G16R16F) << t->name();
    // Sizes: W and H shifted right by 1, 2, 4 and 6, at least 1.
    EXPECT_EQ(glow.halfTarget->width, 64u);
    EXPECT_EQ(glow.glow16->height, 6u);
    EXPECT_EQ(glow.glow64->height, 1u);
    // A new frame size makes the object pass build its targets again: the 1/64 level was 2 pixels
    // wide and is now 1. 40 >> 6 is 0, and the target is kept at 1 x 1, while the rectangle to
    // draw is not raised in the same way.
    frame.width = frame.height = 40;
    frame.viewport = {0, 0, 40, 40};
    frame.halfViewport = {0, 0, 20, 20};
    frame.quarterViewport = {0, 0, 10, 10};
    glow.objectPassIn(frame, queue, targets);
    EXPECT_EQ(glow.glow64->width, 1u);
    EXPECT_EQ(glow.glow64->height, 1u);
    // The 1/64 rectangle of a 40 x 40 frame is empty: quality 12 leaves that level out.
    clearNullDrawLog(d3d());
    glow.quality.store(12);
    glow.postProcessIn(frame, queue, targets);
    const std::vector<std::string> lines = trace(glow);
    EXPECT_EQ(lines.size(), 7u);  // down to 1/16, its blur, its add, the 1/4 blur, the final add
    // The search for "g64" also catches "g64t", so neither the level nor its temporary target may
    // appear in a line.
    for (const std::string& line : lines) EXPECT_EQ(line.find("g64"), std::string::npos) << line;
}

// Glow targets the device cannot make (A16B16G16R16F refused): neither hook
// draws or clears anything; "multiplier" 0 does nothing either.
TEST_F(GlowTrace, NoDrawsWithoutItsTargetsOrWithMultiplierZero)
{
    clearNullDrawLog(d3d());
    {
        // With the multiplier at 0 the object pass returns before it makes any target, which is
        // why glow4 is still null afterwards.
        FXGlow glow;
        glow.multiplier.store(0);
        glow.objectPassIn(frame, queue, targets);
        glow.postProcessIn(frame, queue, targets);
        EXPECT_EQ(glow.glow4, nullptr);
        EXPECT_TRUE(trace(glow).empty());
    }
    // Set after SetUp, because the fixture's own HDR target has this same format and had to be
    // created first. From here on the device refuses it, so none of the glow levels can be made.
    nullControls().failFormats = {D3DFMT_A16B16G16R16F};
    FXGlow glow;
    glow.color.store(1);
    // The failed creation is reported on standard output. Capturing starts before the hooks, since
    // the object pass is where the targets are asked for.
    testing::internal::CaptureStdout();
    glow.objectPassIn(frame, queue, targets);
    glow.postProcessIn(frame, queue, targets);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("\"Down4\": cannot create"), std::string::npos) << said;
    EXPECT_FALSE(glow.targetsUsable());
    EXPECT_TRUE(trace(glow).empty());
}

// A picture already mapped into a window (the colour correction ran first and made the output
// the frame's HDR target) has no texture: the bright-pass add is left out rather than reading
// whatever the sampler held, and the glow source is still added into the picture.
TEST_F(GlowTrace, BrightPassLeavesOutAPictureWithoutATexture)
{
    RenderTarget out(kW, kH, D3DFMT_A8R8G8B8, "out", 0);
    // The pointer is kept and put back after the trace, so that the target has its texture again
    // when it is destroyed.
    plat::d3d::IDirect3DBaseTexture9* own = out.texture;
    out.texture = nullptr;  // as a window's back buffer
    FXGlow glow;
    glow.self.store(0);
    glow.quality.store(4);
    glow.color.store(0.5f);
    glow.objectPassIn(frame, queue, targets);
    // The swap comes between the two hooks, as it does when another effect has replaced the
    // frame's HDR target in the meantime. The fixture's trace knows only hdr by name, so this
    // surface is passed in as "out".
    targets.hdrTarget = &out;
    clearNullDrawLog(d3d());
    glow.postProcessIn(frame, queue, targets);
    const std::vector<std::string> lines = trace(glow, {{out.surface, "out"}});
    out.texture = own;
    expectTrace(lines,
                {
                    "blur3 -> g4t [0 0 32 24] opaque s0=g4 c0=(32 24 0.03125 0.04167) c1=(0.03125 0 0.01562 -0.02083)",
                    "blur3 -> g4 [0 0 32 24] opaque s0=g4t c0=(32 24 0.03125 0.04167) c1=(0 0.04167 -0.01562 0.02083)",
                    "apply -> out [0 0 128 96] add s0=g4 c1=(1 1 1 1)",
                });
}

// The demo's looks add their effects in file order and the frame runs them last-added-first:
// the colour correction, listed before the glow, runs after it, so the glow's bright pass reads
// "HDR color" and the correction grades the picture with the glow in it.
TEST_F(GlowTrace, TheDemoLooksGlowReadsTheHdrColourBeforeTheCorrection)
{
    RenderTarget out(kW, kH, D3DFMT_A8R8G8B8, "out", 0);
    targets.output = &out;
    PostFrame post;
    post.width = kW;
    post.height = kH;
    post.viewport = frame.viewport;
    post.hdrMode = 4;
    // Both looks are read as text and only the lines that start with "FX Glow " or "FX
    // ColorCorrection " count. The space after the name keeps longer names that begin alike from
    // matching.
    for (const std::string& look : {ozra_writers::scnpropDay(), ozra_writers::scnpropDusk()}) {
        std::vector<std::string> order;  // the glow and the correction as the look adds them
        std::istringstream lines(look);
        for (std::string line; std::getline(lines, line);)
            for (const char* name : {"Glow", "ColorCorrection"})
                if (line.rfind(std::string("FX ") + name + " ", 0) == 0) order.push_back(name);
        ASSERT_EQ(order.size(), 2u) << look;

        FXGlow glow;
        glow.self.store(0);
        glow.color.store(0.5f);
        FXColorCorrection correction;
        correction.fxaaEnabled.store(1);
        // Put back for each look, because running the correction changes the frame's HDR target,
        // and the second look would otherwise start from the first one's output.
        targets.hdrTarget = hdr;
        targets.hdrTargetFormat = D3DFMT_A16B16G16R16F;
        correction.beginFrame(targets, post.hdrMode);
        glow.objectPassIn(frame, queue, targets);
        clearNullDrawLog(d3d());
        // Walks the file order backwards, as the frame does. If a look listed the glow first, the
        // correction would run first here and the glow's bright pass would no longer read "hdr".
        for (auto name = order.rbegin(); name != order.rend(); ++name)
            *name == "Glow" ? glow.postProcessIn(frame, queue, targets) : correction.render(post, targets);
        // Each line is cut down to its program, target and first texture: "addcolor -> g4 [0 0 32
        // 24] add s0=hdr c0=(...)" becomes "addcolor -> g4 s0=hdr". If nothing follows the texture
        // name, the rest of the line is taken.
        std::vector<std::string> seen;
        for (const std::string& line : trace(glow, {{out.surface, "out"}, {correction.fxaaTemp->surface, "fxaaTemp"}},
                                             {{correction.fxaaTemp->texture, "fxaaTemp"}}))
            if (line.rfind("addcolor", 0) == 0 || line.rfind("correct", 0) == 0 || line.rfind("fxaa", 0) == 0)
                seen.push_back(line.substr(0, line.find(" [")) +
                               line.substr(line.find(" s0="), line.find(' ', line.find(" s0=") + 1) - line.find(" s0=")));
        EXPECT_EQ(seen, (std::vector<std::string>{"addcolor -> g4 s0=hdr", "correct4 -> fxaaTemp s0=hdr",
                                                  "fxaa -> out s0=fxaaTemp"}))
            << look;
    }
}

}  // namespace

namespace {

// The level-0 surface of a target's texture, as copies name their destination.
const void* levelSurface(const RenderTarget* t)
{
    IDirect3DSurface9* level = nullptr;
    if (!t || !t->texture) return nullptr;
    static_cast<IDirect3DTexture9*>(t->texture)->GetSurfaceLevel(0, &level);
    // GetSurfaceLevel adds a reference, which is given back at once. The texture keeps the surface
    // alive, and the callers use the pointer merely as a map key.
    if (level) level->Release();
    return level;
}

// The accumulation blur: the frame that makes the history copies the picture
// into it and draws nothing; later frames blend the history with w and store
// the result; a new size starts again; a negative half time weighs as 0.01.
TEST_F(GlowTrace, AccumulationStartsFromThePictureAndBlendsByTheHalfTime)
{
    FXMotionBlur blur;
    queue.setTime(0, 1, 1.0f / 30);
    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    ASSERT_NE(blur.accumulation, nullptr);
    EXPECT_EQ(blur.targetFormat, uint32_t(D3DFMT_A16B16G16R16F));
    // A glow that has made no targets, passed because trace() wants one; it adds no names of its
    // own.
    FXGlow none;
    // Built anew on each call, since the history target is replaced when the frame size changes
    // and an old pointer would then print as "?".
    auto names = [&] {
        return std::map<const void*, std::string>{{hdr->surface, "hdr"},
                                                  {levelSurface(blur.accumulation), "history"}};
    };
    auto textures = [&] { return std::map<const void*, std::string>{{blur.accumulation->texture, "history"}}; };
    expectTrace(trace(none, names(), textures()), {"copy hdr to history"});

    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    // The weight is 0.5^(step / half time): a step of 1/30 with a half time of 0.1 gives 0.5^(1/3)
    // = 0.7937. The copy after the draw stores the blended picture, so the next frame builds on
    // this result and not on the plain one.
    expectTrace(trace(none, names(), textures()),
                {"mb -> hdr [0 0 128 96] alpha s0=history c0=(0.7937 0.7937 0.7937 0.7937)", "copy hdr to history"});

    // Bad values: a half time of -1 and 0 weigh as 0.01 (w = 0.5^(10/3)); NaN is not taken.
    for (float bad : {-1.0f, 0.0f}) {
        blur.setVectorParam("half_time", {bad, 0, 0, 0});
        clearNullDrawLog(d3d());
        blur.postProcessIn(frame, queue, targets);
        expectTrace(trace(none, names(), textures()),
                    {"mb -> hdr [0 0 128 96] alpha s0=history c0=(0.09921 0.09921 0.09921 0.09921)",
                     "copy hdr to history"});
    }

    // A new frame size: the history is made again from the picture, no blur this frame.
    frame.width = 64;
    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    EXPECT_EQ(blur.accumulation->width, 64u);
    expectTrace(trace(none, names(), textures()), {"copy hdr to history"});
}

// The camera blur: the first frame's old camera is its own; a frame step of 0
// draws nothing and keeps the old camera for the next frame.
TEST_F(GlowTrace, CameraBlurKeepsTheOldCameraOverAStepOfZero)
{
    FXMotionBlur2 blur;
    RenderTarget copy(kW, kH, D3DFMT_A16B16G16R16F, "ScreenCopy", 0);
    targets.screenCopy = &copy;
    queue.setTime(0, 1, 1.0f / 30);
    // Taken before the hook runs, as the first frame should hand its own camera to the shader as
    // the old one. The first four values of the matrix are what the trace prints for c11.
    const Ozra::float4x4 first = queue.view().depthViewProjection;
    char old[128];
    std::snprintf(old, sizeof old, " c11=(%.4g %.4g %.4g %.4g)", first.m[0], first.m[1], first.m[2], first.m[3]);
    auto names = [&] {
        // The screen copy is known by two pointers: its level surface, where the copy writes, and
        // its texture, which the blur samples.
        return std::map<const void*, std::string>{{hdr->surface, "hdr"}, {levelSurface(&copy), "copy"}};
    };
    const std::map<const void*, std::string> textures{{copy.texture, "copy"}};
    FXGlow none;
    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    expectTrace(trace(none, names(), textures),
                {"copy hdr to copy", std::string("mb2 -> hdr [0 0 128 96] opaque s0=copy c2=(0.08 0.1 0.9 0)") + old});
    // The shared screen copy has the format of the HDR target, so the effect uses it and makes
    // none itself.
    EXPECT_EQ(blur.ownScreenCopy, nullptr);

    // Turn the camera, with a step of 0: nothing drawn, the first camera kept.
    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, {0, 0, 0}, {0.2f, 1, 0}, {0, 0, 1});
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, 1.0f, 4.0f / 3.0f, 0.25f, 100.0f);
    queue.setCamera(view, projection, nullptr);
    queue.setTime(0, 2, 0.0f);
    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    // Not even the copy of the picture is made when the step is 0.
    EXPECT_TRUE(trace(none, names(), textures).empty());
    queue.setTime(0, 3, 1.0f / 30);
    clearNullDrawLog(d3d());
    blur.postProcessIn(frame, queue, targets);
    // The camera has been turned since, yet c11 still holds the first one. Had the step of 0
    // stored the turned camera, its values would stand here and the motion between the two would
    // be lost.
    expectTrace(trace(none, names(), textures),
                {"copy hdr to copy", std::string("mb2 -> hdr [0 0 128 96] opaque s0=copy c2=(0.08 0.1 0.9 0)") + old});

    // A frame format other than the renderer's: the effect's own copy.
    targets.hdrTargetFormat = D3DFMT_A8R8G8B8;
    blur.postProcessIn(frame, queue, targets);
    ASSERT_NE(blur.ownScreenCopy, nullptr);
    EXPECT_EQ(blur.ownScreenCopy->format, D3DFMT_A8R8G8B8);
}

}  // namespace
