// The fog, ambient-occlusion and blur effects on the OpenGL back end (llvmpipe
// under SDL's offscreen driver), their hooks called inside a frame with the
// inputs the frame would give them prepared here: a depth texture computed from
// a small scene, normals, a cleared ambient buffer, a one-pixel line in the
// HDR colour buffer. Each result is read back and compared with what the test
// computes for it, away from the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/render_effects.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 20.0f;

struct Camera {
    Ozra::float3 eye, target;
};

// A ray's first hit on the floor z = 0 (on both sides of the wall) or the wall y = wallY
// (facing -y, 3 high), both |x| <= 4; wall 0 leaves the wall out.
struct Hit {
    bool found = false;
    float depth = 0;  // view depth
    Ozra::float3 point{}, normal{};
};

class EffectsGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        useDatabase();
    }
    void TearDown() override
    {
        if (depthTexture) depthTexture->Release();
        normalTexture.reset();
        queue.reset();
        shaderDatabase().setBaseName("shaders");
    }

    // The effects' programs and the depth-and-normal downsample, from the source tree's effect files.
    void useDatabase()
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        EffectPrograms& fx = renderDevice()->builtinEffects.effects;
        for (BuiltinEffect* e : {&fx.volumetricFog, &fx.aoBlur, &fx.blurDownsample, &fx.compositeBlur,
                                 &renderDevice()->builtinEffects.downZN})
            ASSERT_TRUE(builder.addProgram(e->file(), e->vertexEntry(), e->pixelEntry(),
                                           programDefines({}, render->deviceSettings), e->parameters().head()))
                << builder.error();
        for (ShaderVariantCache* cache : {static_cast<ShaderVariantCache*>(&fx.ao),
                                          static_cast<ShaderVariantCache*>(&fx.blurTaps)})
            for (uint32_t v = 0; v < cache->variants(); ++v) {
                const ShaderRequest r = cache->variantRequest(v);
                ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                               programDefines(r.defines, render->deviceSettings),
                                               cache->parameters().head()))
                    << builder.error();
            }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }

    void setCamera(const Camera& c)
    {
        camera = c;
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, c.eye, c.target, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        queue->setViewport(rect);
    }

    // Takes the window's target set and the queue as a frame does, with the viewports set.
    TargetSet& beginFrame()
    {
        frame->beginWindowFrame(render->renderWindow(0));
        frame->prepareQueue(queue.get());
        frame->viewport = rect;
        frame->finalViewport = rect;
        for (int i = 0; i < 4; ++i) {
            frame->halfViewport[i] = rect[i] / 2;
            frame->quarterViewport[i] = rect[i] / 4;
        }
        return *frame->targets;
    }
    void endFrame()
    {
        frame->endFrame();
        renderDevice()->resetState();
    }

    // The world ray through screen point (px, py), scaled so its part along the view direction is 1.
    Ozra::float3 rayAt(float px, float py) const
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, camera.eye, camera.target, {0, 0, 1});
        const Ozra::float3 s{view.m[0], view.m[1], view.m[2]}, u{view.m[4], view.m[5], view.m[6]};
        const Ozra::float3 f{-view.m[8], -view.m[9], -view.m[10]};
        const float c = 1.0f / std::tan(kFov * 0.5f), aspect = float(kWidth) / kHeight;
        const float x = (px / kWidth) * 2 - 1, y = 1 - (py / kHeight) * 2;
        return s * (x * aspect / c) + u * (y / c) + f;
    }
    Hit hitAt(float px, float py, float wallY) const
    {
        const Ozra::float3 d = rayAt(px, py);
        Hit best;
        float bestT = 1e30f;
        if (wallY != 0 && d.y != 0) {
            const float t = (wallY - camera.eye.y) / d.y;
            const Ozra::float3 p = camera.eye + d * t;
            if (t > 0 && std::fabs(p.x) <= 4 && p.z >= 0 && p.z <= 3) best = {true, bestT = t, p, {0, -1, 0}};
        }
        if (d.z != 0) {
            const float t = -camera.eye.z / d.z;
            const Ozra::float3 p = camera.eye + d * t;
            if (t > 0 && t < bestT && std::fabs(p.x) <= 4)
                best = {true, t, p, {0, 0, 1}};
        }
        return best;
    }

    // A texture of one float per pixel ("FloatDepth"'s format); null when it cannot be made.
    static d3d::IDirect3DTexture9* floatTexture(const std::vector<float>& values)
    {
        d3d::IDirect3DTexture9* texture = nullptr;
        if (renderDevice()->device()->CreateTexture(kWidth, kHeight, 1, 0, d3d::D3DFMT_R32F, d3d::D3DPOOL_MANAGED,
                                                    &texture, nullptr) != d3d::D3D_OK)
            return nullptr;
        d3d::D3DLOCKED_RECT locked{};
        if (texture->LockRect(0, &locked, nullptr, 0) == d3d::D3D_OK) {
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &values[size_t(y) * kWidth],
                            size_t(kWidth) * 4);
            texture->UnlockRect(0);
        }
        return texture;
    }

    // A float texture of view depth / far per pixel (the far distance where nothing is hit),
    // and the view normals as 0.5 + n / 2 in an A8R8G8B8 texture.
    void makeGBuffer(float wallY)
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, camera.eye, camera.target, {0, 0, 1});
        std::vector<float> depths(size_t(kWidth) * kHeight);
        std::vector<uint32_t> normals(size_t(kWidth) * kHeight);
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const Hit h = hitAt(float(px), float(py), wallY);
                const size_t i = size_t(py) * kWidth + size_t(px);
                const float z = h.found ? h.depth / kFar : kFar;
                depths[i] = z;
                const Ozra::float3 n = h.normal;
                const float v[3] = {view.m[0] * n.x + view.m[1] * n.y + view.m[2] * n.z,
                                    view.m[4] * n.x + view.m[5] * n.y + view.m[6] * n.z,
                                    view.m[8] * n.x + view.m[9] * n.y + view.m[10] * n.z};
                uint32_t packed = 0xFF000000;
                for (int k = 0; k < 3; ++k)
                    packed |= uint32_t(std::lround((v[k] * 0.5f + 0.5f) * 255)) << (16 - 8 * k);
                normals[i] = packed;
            }
        if (depthTexture) depthTexture->Release();
        depthTexture = floatTexture(depths);
        ASSERT_NE(depthTexture, nullptr);
        normalTexture.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, kWidth, kHeight, "normal"));
        ASSERT_TRUE(normalTexture->upload(normals.data(), 0));
    }

    // The frame's depth-and-normal downsample into the set's zNormalTarget, as the deferred
    // frame draws it between the lights and the ambient buffer.
    void downsample(TargetSet& set)
    {
        RenderDevice& device = *renderDevice();
        ASSERT_NE(set.zNormalTarget, nullptr);
        ASSERT_TRUE(bindTargets(set.downsampledDepth, set.zNormalTarget));
        device.setBlend({0, 0, 1, 0, 1, 0});
        device.clear(0, 1, 1, 0, 1.0f, 0);
        device.setDepthTest(1, 0, d3d::D3DCMP_LESSEQUAL);
        device.setDepthWrite(1, 0);
        device.setColorWriteMask(0xF);
        device.setViewport({0, 0, kWidth / 2, kHeight / 2}, 0, 1);
        device.device()->BeginScene();
        ASSERT_TRUE(bindDownsampleZN(tagHandle(depthTexture, false), textureHandle(normalTexture.get()),
                                     queue->ambientOcclusion));
        drawFullScreenQuad(0, {1.0f / kWidth, 1.0f / kHeight}, {1 + 1.0f / kWidth, 1 + 1.0f / kHeight});
        device.device()->EndScene();
        device.setDepthTest(0, 0, d3d::D3DCMP_LESSEQUAL);
        device.setDepthWrite(0, 0);
    }

    // A surface's pixels (0xAARRGGBB, or four floats), row by row, through a system-memory copy in its
    // own format.
    template <class T = uint32_t>
    static std::vector<T> readSurface(d3d::IDirect3DSurface9* surface)
    {
        d3d::IDirect3DDevice9* device = renderDevice()->device();
        d3d::D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        d3d::IDirect3DSurface9* copy = nullptr;
        std::vector<T> out;
        if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr) != d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        if (device->GetRenderTargetData(surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            out.resize(size_t(desc.Width) * desc.Height);
            for (uint32_t y = 0; y < desc.Height; ++y)
                std::memcpy(&out[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                            size_t(desc.Width) * sizeof(T));
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // Clears a target to a colour through a viewport rectangle.
    static void fill(RenderTarget* target, const ViewportRect& r, uint32_t colour)
    {
        RenderDevice& device = *renderDevice();
        ASSERT_TRUE(bindTargets(nullptr, target));
        device.setViewport(r, 0, 1);
        device.clear(1, 0, 0, colour, 1.0f, 0);
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderQueue> queue;
    d3d::IDirect3DTexture9* depthTexture = nullptr;
    std::unique_ptr<RenderTexture> normalTexture;
    Camera camera{};
    const int32_t rect[4] = {0, 0, kWidth, kHeight};
};

uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Height fog over the floor: every pixel of the fog map holds 1 - e^(-optical depth) less the
// offset, the optical depth integrated here step by step along the pixel's ray through the
// density d e^(-a z); pixels without a surface take the far distance.
TEST_F(EffectsGl, VolumeFogMapHoldsTheFogAlongEachPixelsRay)
{
    setCamera({{0, -6, 2.5f}, {0, 2, 0}});
    makeGBuffer(0);
    const float a = 0.4f, d = 0.12f, o = 0.05f;
    FXFog fog;
    fog.setVectorParam("volume.enabled", {1, 0, 0, 0});
    fog.setVectorParam("volume.atmosphere_scale", {a, 0, 0, 0});
    fog.setVectorParam("volume.fog_density", {d, 0, 0, 0});
    fog.setVectorParam("volume.density_offset", {o, 0, 0, 0});
    TargetSet& set = beginFrame();
    set.depthTexture = tagHandle(depthTexture, false);
    fog.beforeFrame(*queue, set);
    fog.afterGBuffer(*queue, set);
    ASSERT_EQ(set.effectMap, fog.fogTarget);
    const std::vector<uint32_t> map = readSurface(fog.fogTarget->surface);
    endFrame();
    ASSERT_EQ(map.size(), size_t(kWidth) * kHeight);

    int compared = 0, wrong = 0;
    float lowest = 1, highest = 0;
    for (int py = 1; py < kHeight - 1; ++py)
        for (int px = 1; px < kWidth - 1; ++px) {
            const Hit h = hitAt(float(px), float(py), 0);
            const Ozra::float3 ray = rayAt(float(px), float(py));
            const float depth = h.found ? std::min(h.depth, kFar) : kFar;
            // Pixels by the horizon, where the floor gives way to the far distance, are left out.
            bool edge = false;
            for (float dy : {-1.5f, 1.5f}) edge |= hitAt(float(px), float(py) + dy, 0).found != h.found;
            if (edge) continue;
            double tau = 0;
            const int steps = 2000;
            const double length = double(Ozra::float3::length(ray)) * depth;
            for (int k = 0; k < steps; ++k) {
                const double z = camera.eye.z + ray.z * depth * (k + 0.5) / steps;
                tau += d * std::exp(-a * z) * length / steps;
            }
            const float expected = std::clamp(float(1 - std::exp(-tau)) - o, 0.0f, 1.0f);
            const float actual = channel(map[size_t(py) * kWidth + size_t(px)], 16) / 255.0f;
            lowest = std::min(lowest, expected);
            highest = std::max(highest, expected);
            ++compared;
            if (std::fabs(actual - expected) > 2.0f / 255 && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << px << "," << py << ": " << actual << " (" << expected << ")";
        }
    EXPECT_EQ(wrong, 0) << " of " << compared;
    EXPECT_GT(compared, 2500);
    // The map runs from thin near the camera to thick far away.
    EXPECT_LT(lowest, 0.2f);
    EXPECT_GT(highest, 0.6f);
}

// The downsample's record of each half-size texel holds the view normal of the four frame
// pixels under it within a degree: their mean on one surface, the farthest pixel's own
// across an edge (where the depth is the farthest's). Seen from a camera looking almost level
// the floor's view normal lies a few degrees off the view plane (and by the horizon its depth
// grows by more than a tenth from pixel to pixel); seen from above the wall, its top edge
// stands before the floor behind it.
TEST_F(EffectsGl, DownsampleRecordsEachTexelsNormal)
{
    const float wallY = 1.0f;
    const Camera cameras[] = {{{0.3f, -6, 0.7f}, {0, 1, 0.2f}}, {{0.3f, -4, 5}, {0, 4, 0}}};
    for (const Camera& c : cameras) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.eye.x << ", " << c.eye.y << ", " << c.eye.z);
        setCamera(c);
        makeGBuffer(wallY);
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, c.eye, c.target, {0, 0, 1});
        FXSSAO ssao;
        std::vector<uint32_t> record;
        for (int f = 0; f < 2; ++f) {
            // The first frame makes the targets; the second downsamples into one of them.
            TargetSet& set = beginFrame();
            ssao.beforeFrame(*queue, set);
            if (set.zNormalTarget) {
                downsample(set);
                record = readSurface(set.zNormalTarget->surface);
            } else
                ssao.afterLighting(*queue, set);
            endFrame();
        }
        ASSERT_EQ(record.size(), size_t(kWidth / 2) * (kHeight / 2));

        int plain = 0, edges = 0, wrong = 0;
        for (int y = 1; y < kHeight / 2 - 1; ++y)
            for (int x = 1; x < kWidth / 2 - 1; ++x) {
                Hit under[4];
                bool found = true;
                for (int k = 0; k < 4; ++k) {
                    under[k] = hitAt(2.0f * x + float(k & 1), 2.0f * y + float(k >> 1), wallY);
                    found &= under[k].found && under[k].depth < kFar;
                }
                if (!found) continue;
                float zmin = 1e30f, zmax = 0;
                Ozra::float3 sum{}, farthest{};
                for (const Hit& h : under) {
                    sum = sum + h.normal;
                    if (h.depth > zmax) zmax = h.depth, farthest = h.normal;
                    zmin = std::min(zmin, h.depth);
                }
                const bool edge = zmax - zmin >= 0.1f * zmin;
                const Ozra::float3 w = edge ? farthest : sum * (1.0f / Ozra::float3::length(sum));
                const Ozra::float3 expected{view.m[0] * w.x + view.m[1] * w.y + view.m[2] * w.z,
                                            view.m[4] * w.x + view.m[5] * w.y + view.m[6] * w.z,
                                            view.m[8] * w.x + view.m[9] * w.y + view.m[10] * w.z};
                // The record's b, a: the normal folded onto an octahedron.
                const uint32_t r = record[size_t(y) * (kWidth / 2) + size_t(x)];
                Ozra::float3 n{channel(r, 0) / 127.5f - 1, channel(r, 24) / 127.5f - 1, 0};
                n.z = 1 - std::fabs(n.x) - std::fabs(n.y);
                const float behind = std::max(-n.z, 0.0f);
                n.x += n.x >= 0 ? -behind : behind;
                n.y += n.y >= 0 ? -behind : behind;
                const float cosine = Ozra::dot(n, expected) / Ozra::float3::length(n);
                ++(edge ? edges : plain);
                if (cosine < std::cos(1.0f * 3.14159265f / 180) && ++wrong <= 5)
                    ADD_FAILURE() << "texel " << x << "," << y << (edge ? " (edge)" : "") << ": normal " << n.x
                                  << ", " << n.y << ", " << n.z << " for " << expected.x << ", " << expected.y
                                  << ", " << expected.z;
            }
        EXPECT_EQ(wrong, 0) << " of " << plain << " texels on one surface and " << edges << " across an edge";
        EXPECT_GT(plain, 300);
        EXPECT_GT(edges, 5);
    }
}

// The occlusion darkens the ambient buffer along the crease where the floor meets the wall
// and leaves the open floor and the wall's top at the ambient value, seen from above. Seen
// from a camera looking almost level, the floor's normal in view space lies within a few
// degrees of the view plane (an 8-bit x, y pair with z rebuilt as sqrt(1 - x^2 - y^2) loses
// that z, and the open floor then occludes itself); the floor before the wall is under a
// pixel deep there, so only the open floor is checked.
TEST_F(EffectsGl, OcclusionDarkensTheCreaseAndLeavesOpenPlanes)
{
    const float wallY = 1.0f;
    const struct {
        Camera camera;
        bool creaseShows;
    } cases[] = {{{{0.3f, -4, 2.2f}, {0, 1, 0.4f}}, true}, {{{0.3f, -6, 0.7f}, {0, 1, 0.2f}}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera at " << c.camera.eye.x << ", " << c.camera.eye.y << ", "
                                        << c.camera.eye.z);
        setCamera(c.camera);
        makeGBuffer(wallY);
        FXSSAO ssao;
        ssao.setVectorParam("blend", {0, 0, 0, 0});
        ssao.setVectorParam("range", {50, 0, 0, 0});
        const uint32_t ambient = 0xFF808080;
        std::vector<uint32_t> result;
        for (int f = 0; f < 2; ++f) {
            // The first frame makes the targets; the second draws from the downsampled scene.
            TargetSet& set = beginFrame();
            queue->ambientMap = 0;
            ssao.beforeFrame(*queue, set);
            EXPECT_EQ(queue->ambientMap, 1);
            EXPECT_EQ(set.zNormalTarget, f == 0 ? nullptr : ssao.depthTarget);
            if (set.zNormalTarget) downsample(set);
            fill(set.ambient, {0, 0, kWidth / 2, kHeight / 2}, ambient);
            ssao.afterLighting(*queue, set);
            result = readSurface(set.ambient->surface);
            endFrame();
        }
        ASSERT_EQ(result.size(), size_t(kWidth / 2) * (kHeight / 2));

        int crease = 0, open = 0, wrong = 0;
        float creaseSum = 0;
        for (int y = 2; y < kHeight / 2 - 2; ++y)
            for (int x = 2; x < kWidth / 2 - 2; ++x) {
                const float px = 2.0f * x + 0.5f, py = 2.0f * y + 0.5f;
                const Hit h = hitAt(px, py, wallY);
                if (!h.found) continue;
                bool edge = false;
                for (float dy : {-3.0f, 3.0f})
                    for (float dx : {-3.0f, 3.0f})
                        edge |= hitAt(px + dx, py + dy, wallY).normal.y != h.normal.y;
                const float value = channel(result[size_t(y) * (kWidth / 2) + size_t(x)], 16) / 255.0f;
                // Distance to the crease line (y = wallY, z = 0).
                const float fromCrease = std::hypot(wallY - h.point.y, h.point.z);
                if (fromCrease > 1.2f && !edge) {
                    ++open;
                    if (std::fabs(value - 128 / 255.0f) > 2.0f / 255 && ++wrong <= 5)
                        ADD_FAILURE() << "open pixel " << x << "," << y << " (" << fromCrease
                                      << " from the crease): " << value;
                } else if (fromCrease < 0.15f) {
                    ++crease;
                    creaseSum += value;
                }
            }
        EXPECT_EQ(wrong, 0) << " of " << open;
        EXPECT_GT(open, 100);
        if (!c.creaseShows) continue;
        ASSERT_GT(crease, 4);
        EXPECT_LT(creaseSum / float(crease), 0.75f * 128 / 255.0f);
    }
}

// The full-resolution blur spreads a one-pixel column evenly to both sides and keeps each
// row's total; a wider blur through the quarter-size stage spreads it further, still keeping
// it. That stage's 4x downsample takes its taps on the borders between source columns; the
// back end places pixel centres 1/128 pixel off Direct3D's (its 63/64 rule), which moves those
// taps 1/32 of a column: a one-pixel line beside a tap would gain or lose 1/16 there, so that
// case draws a two-pixel line across one tap's border (33 and 34), which keeps its sum.
TEST_F(EffectsGl, BlurSpreadsALineSymmetricallyAndKeepsItsTotal)
{
    setCamera({{0, -6, 2.5f}, {0, 2, 0}});
    // The HDR colour buffer in floats, as the frame makes it here.
    RenderTarget colour(kWidth, kHeight, d3d::D3DFMT_A32B32G32R32F, "test HDR", 0);
    RenderTarget copy(kWidth, kHeight, d3d::D3DFMT_A32B32G32R32F, "test copy", 0);
    struct Case {
        float blurPixels;
        bool quarter;
        int line, width;
    };
    for (const Case c : {Case{3.0f, false, 32, 1}, Case{9.0f, true, 33, 2}}) {
        SCOPED_TRACE(c.blurPixels);
        FXBlur blur;
        blur.setVectorParam("size", {c.blurPixels / (kHeight * 0.2f), 0, 0, 0});
        ASSERT_EQ(planBlur(c.blurPixels / (kHeight * 0.2f), kHeight).quarterStage, c.quarter);
        TargetSet& set = beginFrame();
        TargetSet local;
        local.width = set.width;
        local.height = set.height;
        local.hdrTarget = &colour;
        local.hdrTargetFormat = d3d::D3DFMT_A32B32G32R32F;
        local.screenCopy = &copy;
        fill(&colour, {0, 0, kWidth, kHeight}, 0xFF000000);
        fill(&colour, {c.line, 0, c.line + c.width, kHeight}, 0xFFFFFFFF);
        blur.postProcess(*queue, local);
        struct Pixel {
            float r, g, b, a;
        };
        const std::vector<Pixel> out = readSurface<Pixel>(colour.surface);
        endFrame();
        ASSERT_EQ(out.size(), size_t(kWidth) * kHeight);
        const int first = c.line, last = c.line + c.width - 1;
        for (int y = 8; y < kHeight - 8; ++y) {
            const auto at = [&](int x) { return out[size_t(y) * kWidth + size_t(x)].g; };
            float total = 0;
            for (int x = 0; x < kWidth; ++x) total += at(x);
            EXPECT_NEAR(total, float(c.width), 0.02f * float(c.width)) << "row " << y;
            EXPECT_LT(at(first), 0.8f) << "row " << y;
            for (int k = 1; k < 6; ++k)
                EXPECT_NEAR(at(first - k), at(last + k), 2.0f / 255) << "row " << y << " at " << k;
            // Only the quarter-size stage reaches four pixels out.
            EXPECT_GT(at(first - 1), 0.01f) << "row " << y;
            EXPECT_EQ(at(first - 4) > 0.01f, c.quarter) << "row " << y;
        }
    }
}

}  // namespace
