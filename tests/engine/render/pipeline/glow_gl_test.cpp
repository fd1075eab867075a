// Glow, light shafts and the motion blurs on the OpenGL back end (llvmpipe
// under SDL's offscreen driver), 128 x 96 so the glow pyramid has its 1/64
// level: the hooks run on float targets the test fills, and what they leave is
// read back and compared with values worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/glow_effect.h"
#include "engine/render/pipeline/motion_blur_effects.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kW = 128, kH = 96;
constexpr d3d::D3DFORMAT kFloat = d3d::D3DFMT_A16B16G16R16F;

struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
};

float halfToFloat(uint16_t h)
{
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// One rectangle drawn by the object drawers (in the half-size target's pixels) with its value.
struct FillRect {
    ViewportRect rect;
    Ozra::float4 value;
};
std::vector<FillRect> g_glowRects, g_shaftRects;

void fillRects(const std::vector<FillRect>& rects)
{
    RenderDevice* device = renderDevice();
    for (const FillRect& f : rects) {
        device->setViewport(f.rect, 0, 1);
        drawFullScreenFill(f.value);
    }
}
void drawGlowRects(IFrameRenderer&) { fillRects(g_glowRects); }
void drawShaftRects(IFrameRenderer&) { fillRects(g_shaftRects); }

class GlowGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        device = renderDevice();
        ASSERT_NE(device, nullptr);
        EffectPrograms& fx = device->builtinEffects.effects;
        useDatabase({&fx.blurTaps, &fx.lightShafts},
                    {&device->builtinEffects.fill, &device->builtinEffects.copy, &fx.glowAddColor, &fx.applyGlow,
                     &fx.glowDownsample, &fx.motionBlur, &fx.velocityMotionBlur});
        hdr = std::make_unique<RenderTarget>(kW, kH, kFloat, "HDR", 0);
        ASSERT_TRUE(hdr->hasSurface());
        targets.width = kW;
        targets.height = kH;
        targets.hdrTarget = hdr.get();
        targets.hdrTargetFormat = kFloat;
        frame.width = kW;
        frame.height = kH;
        frame.viewport = {0, 0, kW, kH};
        frame.halfViewport = {0, 0, kW / 2, kH / 2};
        frame.quarterViewport = {0, 0, kW / 4, kH / 4};
        frame.hdrMode = 4;
        frame.hdrColorFormat = kFloat;
        frame.frame = pipelineFrameRenderer();
        frame.glowObjects = &drawGlowRects;
        frame.shaftObjects = &drawShaftRects;
        g_glowRects.clear();
        g_shaftRects.clear();
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        lookAt(0);
    }
    void TearDown() override
    {
        device->resetState();
        queue.reset();
        hdr.reset();
        shaderDatabase().setBaseName("shaders");
    }

    void useDatabase(std::initializer_list<ShaderVariantCache*> caches, std::initializer_list<BuiltinEffect*> effects)
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        for (ShaderVariantCache* cache : caches)
            for (uint32_t i = 0; i < cache->variants(); ++i) {
                const ShaderRequest r = cache->variantRequest(i);
                ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                               programDefines(r.defines, render->deviceSettings),
                                               cache->parameters().head()))
                    << builder.error();
            }
        for (BuiltinEffect* effect : effects)
            ASSERT_TRUE(builder.addProgram(effect->file(), effect->vertexEntry(), effect->pixelEntry(),
                                           programDefines({}, render->deviceSettings), effect->parameters().head()))
                << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }

    // The camera at the origin looking along +y turned by yaw radians about z.
    void lookAt(float yaw)
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, 0, 0}, {std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, float(kW) / kH, 0.25f, 100.0f);
        queue->setCamera(view, projection, nullptr);
    }

    // Clears a target to 0 and fills the rectangles with their values.
    void paint(const RenderTarget* target, const std::vector<FillRect>& rects)
    {
        ASSERT_TRUE(bindTargets(nullptr, target));
        device->setViewport({0, 0, int32_t(target->width), int32_t(target->height)}, 0, 1);
        device->clear(1, 0, 0, 0, 1.0f, 0);
        device->setDepthTest(0, 0, d3d::D3DCMP_LESSEQUAL);
        device->setDepthWrite(0, 0);
        device->setBlend(blendOff());
        fillRects(rects);
    }

    std::vector<Pixel> read(const RenderTarget* target) const
    {
        d3d::IDirect3DDevice9* d = device->device();
        d3d::IDirect3DSurface9* copy = nullptr;
        std::vector<Pixel> out;
        if (d->CreateOffscreenPlainSurface(target->width, target->height, kFloat, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                          nullptr) != d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        if (d->GetRenderTargetData(target->surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            for (uint32_t y = 0; y < target->height; ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                    y * uint32_t(locked.Pitch));
                for (uint32_t x = 0; x < target->width; ++x)
                    out.push_back({halfToFloat(row[4 * x]), halfToFloat(row[4 * x + 1]), halfToFloat(row[4 * x + 2]),
                                   halfToFloat(row[4 * x + 3])});
            }
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // Red channels against expected values in 1/255 steps (clamped to 0..1 for the pictures).
    static testing::AssertionResult redMatches(const std::vector<Pixel>& actual, const std::vector<float>& expected,
                                               int width, int height, int margin, const std::string& name,
                                               std::function<bool(int, int)> compared = nullptr)
    {
        auto pack = [](float v) {
            const uint32_t c = uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            return 0xFF000000u | (c << 16);
        };
        std::vector<uint32_t> a, e;
        for (const Pixel& p : actual) a.push_back(pack(p.r));
        for (float v : expected) e.push_back(pack(v));
        test_support::ImageCompare how;
        how.width = width;
        how.height = height;
        how.tolerance = 2;
        how.margin = margin;
        how.compared = compared;
        return test_support::imagesMatch(a, e, how, name);
    }

    static float energy(const std::vector<Pixel>& pixels)
    {
        double sum = 0;
        for (const Pixel& p : pixels) sum += p.r;
        return float(sum);
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kW, kH};
    Render_DX9* render = nullptr;
    RenderDevice* device = nullptr;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<RenderTarget> hdr;
    TargetSet targets;
    EffectFrame frame;
};

// Gaussian weights of the tap pass, as the effect file makes them.
std::vector<float> tapWeights(int taps)
{
    std::vector<float> w;
    const float sigma = float(taps / 2 + 1) * 0.5f;  // 2r + 1 taps, sigma (r + 1) / 2
    float total = 0;
    for (int i = 0; i < taps; ++i) {
        const float x = float(i - taps / 2);
        w.push_back(std::exp(-0.5f * x * x / (sigma * sigma)));
        total += w.back();
    }
    for (float& v : w) v /= total;
    return w;
}

}  // namespace

// Quality 2 (one 1/4 level, 5 taps, weight 1) spreads a 2 x 2 block of the
// quarter-size source as the separable blur and the linear upscale make it,
// symmetric about the square; quality 1 adds half of it.
TEST_F(GlowGl, EmissiveSquareGlowsSymmetricallyWithTheTableWeights)
{
    // A white square of 4 x 4 half-size pixels centred on the frame: a 2 x 2 block at 1/4.
    g_glowRects = {{{30, 22, 34, 26}, {1, 1, 1, 1}}};
    std::vector<float> energies;
    std::vector<Pixel> quality2;
    for (int32_t quality : {1, 2}) {
        FXGlow glow;
        glow.lightshafts.store(0);
        glow.quality.store(quality);
        paint(hdr.get(), {});
        glow.objectPassIn(frame, *queue, targets);
        glow.postProcessIn(frame, *queue, targets);
        const std::vector<Pixel> out = read(hdr.get());
        ASSERT_EQ(out.size(), size_t(kW * kH));
        energies.push_back(energy(out));
        if (quality == 2) quality2 = out;
    }
    // The block's 16 x 16 x 4 ... energy: 4 quarter texels of 1, each 16 frame pixels.
    EXPECT_NEAR(energies[1], 64.0f, 64.0f * 0.02f);
    EXPECT_NEAR(energies[1] / energies[0], 2.0f, 0.02f);

    // Expected: the quarter-size source blurred (5 taps, spread 1, black border) and upscaled linearly.
    const int qw = kW / 4, qh = kH / 4;
    std::vector<float> q(size_t(qw * qh), 0.0f), tmp(q.size(), 0.0f);
    for (int y : {11, 12})
        for (int x : {15, 16}) q[size_t(y * qw + x)] = 1;
    const std::vector<float> w = tapWeights(5);
    for (int y = 0; y < qh; ++y)
        for (int x = 0; x < qw; ++x)
            for (int i = 0; i < 5; ++i) {
                const int sx = x + i - 2;
                if (sx >= 0 && sx < qw) tmp[size_t(y * qw + x)] += w[size_t(i)] * q[size_t(y * qw + sx)];
            }
    std::fill(q.begin(), q.end(), 0.0f);
    for (int y = 0; y < qh; ++y)
        for (int x = 0; x < qw; ++x)
            for (int i = 0; i < 5; ++i) {
                const int sy = y + i - 2;
                if (sy >= 0 && sy < qh) q[size_t(y * qw + x)] += w[size_t(i)] * tmp[size_t(sy * qw + x)];
            }
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, qw - 1);
        y = std::clamp(y, 0, qh - 1);
        return q[size_t(y * qw + x)];
    };
    std::vector<float> expected;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (float(x) + 0.5f) / 4 - 0.5f, v = (float(y) + 0.5f) / 4 - 0.5f;
            const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
            const float fx = u - float(x0), fy = v - float(y0);
            expected.push_back((at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
                               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy);
        }
    EXPECT_TRUE(redMatches(quality2, expected, kW, kH, 4, "glow_quality2"));
    for (int d = 0; d < 12; ++d) {
        EXPECT_NEAR(quality2[size_t(48 * kW + 64 + d)].r, quality2[size_t(48 * kW + 63 - d)].r, 2.0f / 255) << d;
        EXPECT_NEAR(quality2[size_t((48 + d) * kW + 64)].r, quality2[size_t((47 - d) * kW + 64)].r, 2.0f / 255) << d;
    }
}

// The deeper levels add their weight's share: the 1/16 level at weight 0.5
// adds half of what it adds at 1 (qualities 5 and 6 against 2), the 1/64 level
// likewise (9 and 10 against 6); a larger quality spreads wider.
TEST_F(GlowGl, PyramidLevelsAddByTheirWeights)
{
    g_glowRects = {{{28, 20, 36, 28}, {1, 1, 1, 1}}};
    std::vector<float> e(13, 0.0f);
    std::vector<std::vector<Pixel>> pictures(13);
    for (int32_t quality : {2, 5, 6, 9, 10}) {
        FXGlow glow;
        glow.lightshafts.store(0);
        glow.quality.store(quality);
        paint(hdr.get(), {});
        glow.objectPassIn(frame, *queue, targets);
        glow.postProcessIn(frame, *queue, targets);
        pictures[size_t(quality)] = read(hdr.get());
        e[size_t(quality)] = energy(pictures[size_t(quality)]);
    }
    EXPECT_GT(e[5], e[2] * 1.2f);
    EXPECT_NEAR(e[6] - e[2], 2 * (e[5] - e[2]), (e[6] - e[2]) * 0.03f);
    // The 1/64 level is 2 x 1 pixels: its blur keeps only (w0 + w1) x w0 of it (the centre and
    // next taps' weights), the rest falling on the border colour 0.
    EXPECT_GT(e[9], e[6] * 1.03f);
    EXPECT_NEAR(e[10] - e[6], 2 * (e[9] - e[6]), (e[10] - e[6]) * 0.05f);
    // Far from the square only the deeper levels reach.
    const size_t far = size_t(48 * kW + 64 + 30);
    EXPECT_LT(pictures[2][far].r, 1e-3f);
    EXPECT_GT(pictures[6][far].r, pictures[2][far].r + 1e-3f);
}

// "self" 0 without shafts clears the glow source, so nothing from the glow
// objects reaches the frame; "multiplier" 0 leaves everything, the frame and the
// glow source, untouched.
TEST_F(GlowGl, SelfZeroClearsAndMultiplierZeroDrawsNothing)
{
    g_glowRects = {{{30, 22, 34, 26}, {1, 1, 1, 1}}};
    FXGlow glow;
    glow.lightshafts.store(0);
    glow.quality.store(2);
    paint(hdr.get(), {});
    glow.objectPassIn(frame, *queue, targets);  // makes the targets and a source
    ASSERT_NE(glow.glow4, nullptr);
    paint(glow.glow4, {{{0, 0, 32, 24}, {0.5f, 0.5f, 0.5f, 0.5f}}});
    glow.self.store(0);
    glow.objectPassIn(frame, *queue, targets);
    EXPECT_EQ(energy(read(glow.glow4)), 0.0f);
    glow.postProcessIn(frame, *queue, targets);
    EXPECT_EQ(energy(read(hdr.get())), 0.0f);

    paint(glow.glow4, {{{0, 0, 32, 24}, {0.5f, 0.5f, 0.5f, 0.5f}}});
    paint(hdr.get(), {{{0, 0, 8, 8}, {0.25f, 0.25f, 0.25f, 0.25f}}});
    glow.self.store(1);
    glow.multiplier.store(0);
    glow.objectPassIn(frame, *queue, targets);
    glow.postProcessIn(frame, *queue, targets);
    EXPECT_FLOAT_EQ(energy(read(glow.glow4)), 0.5f * 32 * 24);
    EXPECT_FLOAT_EQ(energy(read(hdr.get())), 0.25f * 64);
}

// The bright-pass add: with "color" 1 and "color_gamma" 2 a bright pixel adds
// its colour times its luminance to the glow; black adds nothing.
TEST_F(GlowGl, BrightPartOfTheFrameFeedsTheGlow)
{
    FXGlow glow;
    glow.lightshafts.store(0);
    glow.self.store(0);
    glow.color.store(1);
    glow.quality.store(2);
    paint(hdr.get(), {{{56, 40, 72, 56}, {2, 2, 2, 1}}});
    const float before = energy(read(hdr.get()));
    glow.objectPassIn(frame, *queue, targets);
    glow.postProcessIn(frame, *queue, targets);
    // 16 x 16 pixels of 2 with luminance 2 give 4 per pixel, spread by the blur and added.
    EXPECT_NEAR(energy(read(hdr.get())) - before, 16 * 16 * 4.0f, 16 * 16 * 4.0f * 0.02f);
}

// A glow target that could not be made (here: its surface gone): no glow is
// drawn, and nothing is read from the missing target.
TEST_F(GlowGl, MissingTargetDrawsNoGlow)
{
    g_glowRects = {{{30, 22, 34, 26}, {1, 1, 1, 1}}};
    FXGlow glow;
    glow.lightshafts.store(0);
    glow.quality.store(12);
    paint(hdr.get(), {});
    glow.objectPassIn(frame, *queue, targets);
    ASSERT_NE(glow.glow64, nullptr);
    glow.glow64->releaseDeviceObjects();
    EXPECT_FALSE(glow.targetsUsable());
    glow.objectPassIn(frame, *queue, targets);
    glow.postProcessIn(frame, *queue, targets);
    EXPECT_EQ(energy(read(hdr.get())), 0.0f);
}

// Light shafts: a sun above the view centre behind an occluding band with a
// gap; the shafts in the quarter-size source run from the light through the
// gap, brighter there than on the mirrored side and beside the line.
TEST_F(GlowGl, ShaftsStreakFromTheLightThroughAGap)
{
    // The light projects to clip (0, 0.5): screen (0.5, 0.25), half-size pixel (32, 12).
    const float lift = 0.5f * std::tan(0.5f);
    LightDesc sun;
    sun.directional = 1;
    sun.color = {1, 1, 1, 1};
    const float n = std::sqrt(1 + lift * lift);
    sun.secondPoint = {0, -1 / n, -lift / n};
    queue->addLight(sun, nullptr, nullptr);
    const ShaftPlan plan = planShafts(chooseShaftLight(*queue), queue->view(), 1.0f, 4.0f);
    ASSERT_TRUE(plan.draw);
    ASSERT_NEAR(plan.lightPos.y, 0.75f, 1e-3f);

    // Sky everywhere (the shaft sources), then the occluder: rows 16..31 with a gap at columns 40..43.
    g_shaftRects = {{{0, 0, 64, 48}, {1, 1, 1, 1}},
                    {{0, 16, 40, 32}, {0, 0, 0, 0}},
                    {{44, 16, 64, 32}, {0, 0, 0, 0}}};
    FXGlow glow;
    glow.self.store(0);
    glow.objectPassIn(frame, *queue, targets);
    const std::vector<Pixel> q = read(glow.glow4);
    ASSERT_EQ(q.size(), size_t(32 * 24));
    auto at = [&](int x, int y) { return q[size_t(y * 32 + x)].r; };
    // Below the band at quarter row 19: on the line from the light (16, 6) through the gap (21, 12)
    // at about x 24; mirrored at about x 8; beside the line at x 17.
    const float onLine = std::max({at(23, 19), at(24, 19), at(25, 19)});
    EXPECT_GT(onLine, at(8, 19) + 0.05f);
    EXPECT_GT(onLine, at(17, 19) + 0.05f);
    for (const Pixel& p : q) ASSERT_TRUE(std::isfinite(p.r));

    // Looking away from the sun: no shafts, and with "self" 0 the source is cleared.
    lookAt(3.14159f);
    glow.objectPassIn(frame, *queue, targets);
    EXPECT_EQ(energy(read(glow.glow4)), 0.0f);
}

// The accumulation blur with a quad moving by 16 pixels a frame: where it was k
// frames before stays (1 - w) w^k of its colour, the first place (the frame the
// history was made from) w^n; a frame step of 0 shows the history unchanged.
TEST_F(GlowGl, AccumulationLeavesAFadingTrail)
{
    FXMotionBlur blur;
    const float dt = 1.0f / 30;
    queue->setTime(0, 0, dt);
    const float w = motionBlurWeight(0.1f, dt);
    const int frames = 4;
    for (int i = 0; i <= frames; ++i) {
        paint(hdr.get(), {{{8 + 16 * i, 40, 24 + 16 * i, 56}, {1, 1, 1, 1}}});
        blur.postProcessIn(frame, *queue, targets);
        if (i == 0) {
            // The frame that makes the history draws nothing over the picture.
            EXPECT_NEAR(read(hdr.get())[size_t(48 * kW + 16)].r, 1.0f, 1e-3f);
        }
    }
    std::vector<float> expected(size_t(kW * kH), 0.0f);
    for (int i = 0; i <= frames; ++i) {
        const int k = frames - i;
        const float value = i == 0 ? std::pow(w, float(frames)) : (1 - w) * std::pow(w, float(k));
        for (int y = 40; y < 56; ++y)
            for (int x = 8 + 16 * i; x < 24 + 16 * i; ++x) expected[size_t(y * kW + x)] = value;
    }
    // Linear sampling of the history leaks a trace across the quads' edges each frame: left out.
    auto awayFromEdges = [](int x, int y) {
        return x % 16 != 7 && x % 16 != 8 && y != 39 && y != 40 && y != 55 && y != 56;
    };
    const std::vector<Pixel> out = read(hdr.get());
    EXPECT_TRUE(redMatches(out, expected, kW, kH, 2, "motionblur_trail", awayFromEdges));

    // dt 0: w = 1, the picture is the history as it stands, whatever was drawn.
    queue->setTime(0, 0, 0.0f);
    paint(hdr.get(), {{{100, 8, 120, 24}, {1, 1, 1, 1}}});
    blur.postProcessIn(frame, *queue, targets);
    EXPECT_TRUE(redMatches(read(hdr.get()), expected, kW, kH, 2, "motionblur_dt0", awayFromEdges));
}

// The camera-motion blur: a vertical edge stays sharp on the first frame and
// under a still camera, and is smeared across under a pan.
TEST_F(GlowGl, CameraPanSmearsAnEdgeAndAStillCameraLeavesItSharp)
{
    RenderTarget depth(kW, kH, d3d::D3DFMT_R32F, "Depth", 0);
    ASSERT_TRUE(depth.hasSurface());
    paint(&depth, {{{0, 0, kW, kH}, {0.5f, 0.5f, 0.5f, 0.5f}}});
    targets.depthTexture = depth.textureHandle();
    FXMotionBlur2 blur;
    blur.scale.store(0.3f);
    blur.lowThreshold.store(0.05f);
    blur.highThreshold.store(0.1f);
    queue->setTime(0, 0, 1.0f / 30);
    const std::vector<FillRect> edge = {{{0, 0, kW / 2, kH}, {1, 1, 1, 1}}};
    auto run = [&](float yaw) {
        lookAt(yaw);
        paint(hdr.get(), edge);
        blur.postProcessIn(frame, *queue, targets);
        return read(hdr.get());
    };
    auto sharp = [&](const std::vector<Pixel>& p) {
        for (int x : {8, 40, 60, 68, 90, 120})
            if (std::fabs(p[size_t(48 * kW + x)].r - (x < 64 ? 1.0f : 0.0f)) > 2.0f / 255) return false;
        return true;
    };
    EXPECT_TRUE(sharp(run(0)));        // first frame: the old camera is this one
    const std::vector<Pixel> panned = run(0.03f);
    for (int x : {58, 61, 66, 69}) {
        const float v = panned[size_t(48 * kW + x)].r;
        EXPECT_GT(v, 0.05f) << x;
        EXPECT_LT(v, 0.95f) << x;
    }
    EXPECT_NEAR(panned[size_t(48 * kW + 8)].r, 1.0f, 2.0f / 255);
    EXPECT_NEAR(panned[size_t(48 * kW + 120)].r, 0.0f, 2.0f / 255);
    EXPECT_TRUE(sharp(run(0.03f)));    // still again
    queue->setTime(0, 0, 0.0f);        // no step: nothing drawn, the old camera kept
    EXPECT_TRUE(sharp(run(0.06f)));
    queue->setTime(0, 0, 1.0f / 30);
    const std::vector<Pixel> after = run(0.06f);  // the pan from 0.03 shows now
    EXPECT_GT(after[size_t(48 * kW + 64)].r, 0.05f);
    EXPECT_LT(after[size_t(48 * kW + 61)].r, 0.95f);
}
