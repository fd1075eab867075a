// The bring-up's fog and ambient occlusion over the demo scene on the OpenGL back end
// (llvmpipe under SDL's offscreen driver), each frame against the same frame without the
// effect. The scene is drawn on a level folder without looks, so the picture is the lit
// colour and the effect alone. Probes are the ground's own pixels, found through the frame's
// depth (the ground plane seen through the frame's camera), and the crate's foot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/bringup/bringup_effects.h"
#include "app/bringup/demo_scene.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "game/scene/properties/scene_props_manager.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tools/writers/model3dn_samples.h"

namespace {

namespace d3d = plat::d3d;
using Layout = ozra_test::DemoSceneLayout;

constexpr int kWidth = 320, kHeight = 180;

bool noPosting(void (*)(void*), void*, const char*) { return false; }

using Param = Ozra::BringUpEffect::Param;

// "Fog" and "SSAO" with the bundled configuration's values (data/config.lua).
constexpr float kFogColour[3] = {0.6f, 0.7f, 0.8f};
constexpr float kFogNear = 8, kFogFar = 80, kFogMax = 0.6f;
constexpr float kAtmosphereScale = 0.5f, kFogDensity = 0.02f, kDensityOffset = 0.01f;
const Ozra::BringUpEffect kFog{
    "Fog",
    {Param{"color", {kFogColour[0], kFogColour[1], kFogColour[2], 0}}, Param{"distance.enabled", {1, 0, 0, 0}},
     Param{"distance.near", {kFogNear, 0, 0, 0}}, Param{"distance.far", {kFogFar, 0, 0, 0}},
     Param{"distance.max_amount", {kFogMax, 0, 0, 0}}, Param{"volume.enabled", {1, 0, 0, 0}},
     Param{"volume.atmosphere_scale", {kAtmosphereScale, 0, 0, 0}}, Param{"volume.fog_density", {kFogDensity, 0, 0, 0}},
     Param{"volume.density_offset", {kDensityOffset, 0, 0, 0}}}};
const Ozra::BringUpEffect kSsao{"SSAO",
                                {Param{"power", {1, 0, 0, 0}}, Param{"scale", {1, 0, 0, 0}}, Param{"blend", {0.85f, 0, 0, 0}},
                                 Param{"quality", {4, 0, 0, 0}}, Param{"range", {100, 0, 0, 0}}}};

int channel(uint32_t argb, int i) { return int((argb >> (8 * (2 - i))) & 0xFF); }  // 0 red, 1 green, 2 blue

// One drawn frame: the picture, the frame's view depth at each pixel and its camera.
struct Shot {
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
    std::vector<float> depth;      // view depth in metres
    Ozra::float3x4 view;           // world to camera
    Ozra::float4x4 viewProjection;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
    float depthAt(int x, int y) const { return depth[size_t(y) * kWidth + size_t(x)]; }
};

// Where a pixel's centre looks: its ray (in the world, as far per metre of view depth), the
// eye, and the view depth at which the ray meets the ground (0 when it does not, or meets it
// beyond the ground's edge).
struct PixelRay {
    Ozra::float3 eye, ray;
    float groundDepth = 0;
    Ozra::float3 ground{};
};

class DemoEffectsGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = gl.render();
        ASSERT_NE(render, nullptr);
        Ozra_render::shaderDatabase().setBaseName(game + "/shaders");
        scene = std::make_unique<Tharrow::DemoScene>(game + "/data", &noPosting, 2, level.path());
        ASSERT_TRUE(scene->loaded());
    }
    void TearDown() override
    {
        scene.reset();
        // The scene's effects are the process's: deleted once the scene is gone, as the program does.
        ScenePropsManager::releaseEffectTable();
    }

    // The frame with the effects (none: null) and with or without the scene's lights; the second
    // of two, so effects that keep a history or make their targets on their first frame have.
    Shot draw(const Tharrow::BringUpEffects* effects, bool lights)
    {
        Shot shot;
        float far = 0;
        for (int frame = 0; frame < 2; ++frame) {
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            if (effects) effects->addTo(queue.get());
            scene->draw(queue.get(), float(kWidth) / float(kHeight));
            auto* own = static_cast<Ozra_render::RenderQueue*>(queue.get());
            if (!lights && own->lightLists()) own->lightLists()->clear();
            shot.view = own->view().view;
            shot.viewProjection = own->view().viewProjection;
            far = own->view().frustum.farDistance;
            const int32_t rect[4] = {0, 0, kWidth, kHeight};
            queue->setViewport(rect);
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
        }
        shot.pixels = gl.readBackBuffer();
        shot.depth = readDepth(far);
        EXPECT_EQ(shot.pixels.size(), size_t(kWidth) * kHeight);
        EXPECT_EQ(shot.depth.size(), size_t(kWidth) * kHeight);
        return shot;
    }

    // The frame's "FloatDepth" (view depth / the camera's far distance) in metres.
    std::vector<float> readDepth(float far)
    {
        Ozra_render::FrameRenderer* frame = Ozra_render::pipelineFrameRenderer();
        if (!frame) return {};
        Ozra_render::RenderTarget* depth = nullptr;
        for (const auto& set : frame->targetSets())
            if (set->width == uint32_t(kWidth) && set->height == uint32_t(kHeight) && set->floatDepth)
                depth = set->floatDepth;
        if (!depth) return {};
        d3d::IDirect3DDevice9* device = Ozra_render::renderDevice()->device();
        d3d::IDirect3DSurface9* copy = nullptr;
        if (device->CreateOffscreenPlainSurface(kWidth, kHeight, d3d::D3DFMT_R32F, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr) != d3d::D3D_OK)
            return {};
        std::vector<float> out;
        d3d::D3DLOCKED_RECT locked{};
        if (device->GetRenderTargetData(depth->surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            out.resize(size_t(kWidth) * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const auto* row = reinterpret_cast<const float*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (int x = 0; x < kWidth; ++x) out[size_t(y) * kWidth + size_t(x)] = row[x] * far;
            }
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // The frame's camera and projection, as the device places pixels: pixel (x, y) shows the
    // scene at x / width, y / height of the viewport (the device's pixel centres).
    PixelRay rayAt(const Shot& shot, int x, int y) const
    {
        Ozra::float4x4 unproject = shot.viewProjection;
        Ozra::float4x4::inverse(unproject);
        const float nx = float(x) / kWidth * 2 - 1, ny = 1 - float(y) / kHeight * 2;
        Ozra::float3 a, b;
        Ozra::float4x4::projectPoint(unproject, a, {nx, ny, 0.2f});
        Ozra::float3x4 world = shot.view;
        Ozra::float3x4::inverse(world);
        PixelRay r;
        r.eye = world.translation();
        Ozra::float3x4::transformPoint(shot.view, b, a);
        // Per metre of view depth.
        const float depth = -b.z;
        r.ray = {(a.x - r.eye.x) / depth, (a.y - r.eye.y) / depth, (a.z - r.eye.z) / depth};
        if (r.ray.z >= 0) return r;
        const float t = -r.eye.z / r.ray.z;
        const Ozra::float3 g{r.eye.x + t * r.ray.x, r.eye.y + t * r.ray.y, 0};
        if (std::fabs(g.x) < Layout::kGroundHalf - 0.2f && std::fabs(g.y) < Layout::kGroundHalf - 0.2f) {
            r.groundDepth = t;
            r.ground = g;
        }
        return r;
    }

    // The pixel and its four neighbours show the ground where their rays meet it: nothing stands
    // in front of it there and it is away from the ground's edges.
    bool showsGround(const Shot& shot, int x, int y) const
    {
        if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) return false;
        const int around[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : around)
            if (!groundAt(shot, x + d[0], y + d[1])) return false;
        return true;
    }
    bool groundAt(const Shot& shot, int x, int y) const
    {
        const float expected = rayAt(shot, x, y).groundDepth;
        return expected > 0 && std::fabs(shot.depthAt(x, y) - expected) <= 0.002f * expected;
    }

    const std::string game = OZRA_GAME_DIR;
    test_support::GlRenderer gl{kWidth, kHeight};
    Ozra_render::IRender* render = nullptr;
    ozra_test::TempFolder level;  // a level folder without looks or lamp
    std::unique_ptr<Tharrow::DemoScene> scene;
};

// The fog's amount at a ground pixel: the distance fog by the distance along the ray, and the
// height fog of the fog map, 1 - e^(-optical depth) less the offset, the optical depth the
// density d e^(-a z) integrated from the eye down to the ground; together 1 - (1 - a)(1 - m).
float fogAmount(const PixelRay& r)
{
    const float length = r.groundDepth * Ozra::float3::length(r.ray);
    const float distance = std::clamp((length - kFogNear) / (kFogFar - kFogNear), 0.0f, 1.0f) * kFogMax;
    const double z0 = r.eye.z, a = kAtmosphereScale;
    const double tau = kFogDensity * length * (z0 > 1e-6 ? (1 - std::exp(-a * z0)) / (a * z0) : 1.0);
    const float height = std::clamp(float(1 - std::exp(-tau)) - kDensityOffset, 0.0f, 1.0f);
    return 1 - (1 - distance) * (1 - height);
}

// Every ground pixel goes from its colour without fog towards the fog colour by the amount the
// test computes for its distance and height (within 2/255 where the unfogged colour is not
// saturated), so the far ground lies closer to the fog colour than the near ground.
TEST_F(DemoEffectsGl, FogThickensOverTheFarGround)
{
    const Tharrow::BringUpEffects fog(render, {kFog});
    ASSERT_EQ(fog.count(), 1u);
    const Shot clear = draw(nullptr, true), fogged = draw(&fog, true);
    ASSERT_EQ(clear.depth.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(fogged.pixels.size(), size_t(kWidth) * kHeight);

    int compared = 0, wrong = 0;
    // The nearest and farthest ground pixels compared, with their amounts (expected and seen:
    // the share of the way to the fog colour in the channel farthest from it).
    struct Probe {
        float length = 0, expected = 0, seen = 0;
    };
    Probe nearest{1e9f}, farthest{0};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (!showsGround(clear, x, y) || !showsGround(fogged, x, y)) continue;
            const PixelRay r = rayAt(clear, x, y);
            const float amount = fogAmount(r);
            const uint32_t before = clear.at(x, y), after = fogged.at(x, y);
            int widest = -1, gap = 0;
            bool bad = false;
            for (int i = 0; i < 3; ++i) {
                const int c0 = channel(before, i);
                if (c0 > 250) continue;  // saturated: its unclamped value is not known
                const float f = kFogColour[i] * 255;
                const float expected = float(c0) + amount * (f - float(c0));
                bad |= std::fabs(float(channel(after, i)) - expected) > 2.0f;
                if (std::abs(int(f) - c0) > gap) gap = std::abs(int(f) - c0), widest = i;
            }
            ++compared;
            if (bad && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " (ground at " << r.ground.x << ", " << r.ground.y
                              << "): " << std::hex << after << " from " << before << std::dec << ", amount " << amount;
            if (widest < 0 || gap < 64) continue;
            const float f = kFogColour[widest] * 255;
            const float seen =
                (float(channel(after, widest)) - float(channel(before, widest))) / (f - float(channel(before, widest)));
            const float length = r.groundDepth * Ozra::float3::length(r.ray);
            if (length < nearest.length) nearest = {length, amount, seen};
            if (length > farthest.length) farthest = {length, amount, seen};
        }
    EXPECT_EQ(wrong, 0) << " of " << compared;
    EXPECT_GT(compared, kWidth * kHeight / 5);
    SCOPED_TRACE(testing::Message() << "nearest ground " << nearest.length << " m: " << nearest.seen << " ("
                                    << nearest.expected << "); farthest " << farthest.length << " m: " << farthest.seen
                                    << " (" << farthest.expected << ")");
    // The ground runs from a few metres before the camera to beyond 20 m: its fog at least
    // doubles over it.
    EXPECT_GT(farthest.length, nearest.length + 10);
    EXPECT_GT(farthest.expected, 2 * nearest.expected);
    EXPECT_NEAR(nearest.seen, nearest.expected, 0.03f);
    EXPECT_NEAR(farthest.seen, farthest.expected, 0.03f);
}

// The occlusion probes over the demo scene: the frames without "SSAO", with it, and without
// it or the lights (the ambient-only colour); the ground's pixels within 15 cm before the
// middle of a side of the crate that faces the camera ("feet") and the open ground, 3 m or
// more from the crate with nothing else in front of it or beside it.
class DemoOcclusionGl : public DemoEffectsGl {
protected:
    void SetUp() override
    {
        DemoEffectsGl::SetUp();
        if (HasFatalFailure()) return;
        const Tharrow::BringUpEffects ssao(render, {kSsao});
        ASSERT_EQ(ssao.count(), 1u);
        without = draw(nullptr, true), with = draw(&ssao, true), ambient = draw(nullptr, false);
        ASSERT_EQ(with.pixels.size(), size_t(kWidth) * kHeight);
        ASSERT_EQ(ambient.pixels.size(), size_t(kWidth) * kHeight);
    }

    // Calls foot(x, y, ground) and open(x, y, ground) for the probes of each kind.
    template <typename Foot, typename Open>
    void probe(Foot foot, Open open) const
    {
        Ozra::float3x4 world = without.view;
        Ozra::float3x4::inverse(world);
        const Ozra::float3 eye = world.translation();
        const Ozra::float3 c = Layout::kCrate;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (!groundAt(without, x, y) || !groundAt(with, x, y)) continue;
                const Ozra::float3 g = rayAt(without, x, y).ground;
                const float dx = std::fabs(g.x - c.x) - 0.5f, dy = std::fabs(g.y - c.y) - 0.5f;
                const bool beforeX = dx > 0 && dx < 0.15f && dy < -0.15f && (g.x - c.x) * (eye.x - c.x) > 0;
                const bool beforeY = dy > 0 && dy < 0.15f && dx < -0.15f && (g.y - c.y) * (eye.y - c.y) > 0;
                if (beforeX || beforeY) foot(x, y, g);
                else if (std::hypot(g.x - c.x, g.y - c.y) >= 3 && showsGround(without, x, y)) open(x, y, g);
            }
    }

    Shot without, with, ambient;
};

// Read per pixel and channel: the ambient-only colour's share that the occlusion takes,
// (without - with) / ambient.
float takenShare(const Shot& without, const Shot& with, const Shot& ambient, int x, int y, int i)
{
    const float a = float(channel(ambient.at(x, y), i));
    return a > 0 ? float(channel(without.at(x, y), i) - channel(with.at(x, y), i)) / a : 0.0f;
}

// Of the channels a frame leaves below full, the one the ambient lights most at a pixel; -1 when
// every channel is full (the scene's lights can saturate a pixel, and then no loss shows).
int brightestUnsaturatedAmbient(const Shot& ambient, const Shot& frame, int x, int y)
{
    int brightest = -1;
    for (int i = 0; i < 3; ++i)
        if (channel(frame.at(x, y), i) < 255 &&
            (brightest < 0 || channel(ambient.at(x, y), i) > channel(ambient.at(x, y), brightest)))
            brightest = i;
    return brightest;
}

// The occlusion scales the ambient light alone, by a factor in 0..1: on the ground each channel
// loses between nothing and the whole ambient-only colour (to rounding), and the crate's feet
// lose some in the channel the ambient lights most. (On a level without a look, with no colour
// correction after it, this frame once showed the clear colour alone: the colour pass cut
// every pixel of the alpha-tested materials.)
TEST_F(DemoOcclusionGl, OcclusionTakesAtMostTheAmbientLight)
{
    int feet = 0, open = 0, wrong = 0;
    auto check = [&](int x, int y, const Ozra::float3& g, bool foot) {
        // A channel the scene's lights saturate shows no loss: the foot is read in one they leave below full.
        const int footChannel = foot ? brightestUnsaturatedAmbient(ambient, without, x, y) : -1;
        if (foot && footChannel < 0) return;
        feet += foot;
        for (int i = 0; i < 3; ++i) {
            const int taken = channel(without.at(x, y), i) - channel(with.at(x, y), i);
            const int a = channel(ambient.at(x, y), i);
            const bool bad = taken < -2 || taken > a + 2 || (i == footChannel && taken <= 0);
            if (bad && ++wrong <= 5)
                ADD_FAILURE() << (foot ? "foot" : "open ground") << " at " << g.x << ", " << g.y << ": channel " << i
                              << " lost " << taken << " of ambient " << a << " (" << channel(without.at(x, y), i)
                              << " without the occlusion)";
        }
    };
    probe([&](int x, int y, const Ozra::float3& g) { check(x, y, g, true); },
          [&](int x, int y, const Ozra::float3& g) { ++open, check(x, y, g, false); });
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(feet, 5);
    EXPECT_GT(open, kWidth * kHeight / 10);
}

// The occlusion takes its share of the ambient light where the crate's foot meets the ground
// and leaves the open ground at its ambient value. The share is read in the channel the
// ambient lights most of those the lights leave below full (on a light cell the lights
// saturate every channel, and no loss can show); where two planes meet the occlusion leaves
// under 3/4 of the ambient. The open ground here is the probe's less the ground within 2.5 m
// of the arm and the pillar (they occlude it as the crate does: to twice the 0.5 m radius
// from their faces) and less the pixels within 5 of anything else on the screen: the
// occlusion is blurred over 5 x 5 half-size texels among depths within a tenth of each other
// and read between texels, so a crate's or the pillar's own occlusion reaches that far.
TEST_F(DemoOcclusionGl, CratesFootIsDarkerWithOcclusion)
{
    auto nearOccluder = [](const Ozra::float3& g) {
        return std::hypot(g.x - Layout::kArm.x, g.y - Layout::kArm.y) < 2.5f ||
               std::hypot(g.x - Layout::kPillar.x, g.y - Layout::kPillar.y) < 2.5f;
    };
    auto groundAround = [&](int x, int y) {
        const int reach = 5;
        if (x < reach || y < reach || x >= kWidth - reach || y >= kHeight - reach) return false;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (!groundAt(without, x + dx, y + dy)) return false;
        return true;
    };
    int feet = 0, open = 0, wrong = 0;
    float leastShare = 1;
    probe(
        [&](int x, int y, const Ozra::float3& g) {
            const int i = brightestUnsaturatedAmbient(ambient, without, x, y);
            if (i < 0) return;
            ++feet;
            const float share = takenShare(without, with, ambient, x, y, i);
            leastShare = std::min(leastShare, share);
            if (share < 0.25f && ++wrong <= 5)
                ADD_FAILURE() << "foot, share of the ambient taken at " << g.x << ", " << g.y << ": " << share;
        },
        [&](int x, int y, const Ozra::float3& g) {
            if (nearOccluder(g) || !groundAround(x, y)) return;
            ++open;
            for (int i = 0; i < 3; ++i) {
                const int change = channel(with.at(x, y), i) - channel(without.at(x, y), i);
                if (std::abs(change) > 2 && ++wrong <= 5)
                    ADD_FAILURE() << "open ground at " << g.x << ", " << g.y << ": channel " << i << " changed by "
                                  << change;
            }
        });
    EXPECT_EQ(wrong, 0) << " of " << feet << " feet (least share " << leastShare << ") and " << open
                        << " open ground pixels";
    EXPECT_GE(feet, 5);
    EXPECT_GT(open, kWidth * kHeight / 10);
}

}  // namespace
