// The deferred frame on the OpenGL back end (llvmpipe under SDL's offscreen
// driver), read back: a plane of the common (deferred) material seen from
// above, lit by the queue's ambient through the combine; HDR values through
// the HDR target into the output; an additive sprite; transparent panes'
// transmittance in "Alpha accumulation"; a depth-tested 2D quad in front of
// and behind the plane. Values are compared away from the edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 20.0f;
// The plane z = 0, |x|, |y| <= 1.5, seen from 5 above: about pixels 19 to 45 across, 11 to 37 down.
constexpr float kHalf = 1.5f, kEyeHeight = 5.0f;
constexpr uint32_t kAlbedo = 0xFF80C040;
const Ozra::float4 kClear{0.2f, 0.4f, 0.6f, 1.0f};
constexpr uint32_t kClearPixel = 0xFF336699;

int channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// Sprite and 2D records name their texture.
uintptr_t textureWord(RenderTexture* texture) { return reinterpret_cast<uintptr_t>(static_cast<IRenderTexture*>(texture)); }

// The albedo times a colour per channel (red, green, blue), saturated as the output holds it.
uint32_t times(uint32_t albedo, const Ozra::float3& c)
{
    const float f[3] = {c.z, c.y, c.x};  // blue, green, red
    uint32_t out = 0xFF000000;
    for (int i = 0; i < 3; ++i)
        out |= uint32_t(std::min(255.0f, float(channel(albedo, 8 * i)) * f[i] + 0.5f)) << (8 * i);
    return out;
}

class DeferredFrameGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);
        albedo = texture(kAlbedo);
        white = texture(0xFFFFFFFF, 16);
        half = texture(0x80808080);
        deferred.reset(material(albedo.get(), {}));
        ASSERT_FALSE(deferred->invalid());
        ASSERT_TRUE(deferred->flags & MaterialFlags::Deferred);
        // Blended with depth writes: the panes of alpha accumulation.
        pane.reset(material(half.get(), {{"blend", "ADD SRC_ALPHA ONE_MINUS_SRC_ALPHA"}, {"zwrite", "0"}},
                            "mat_Forward.fx"));
        ASSERT_FALSE(pane->invalid());
        ASSERT_EQ(pane->drawMode, Material::AlphaZ);
        plane.reset(quad(0));
        ASSERT_NE(plane, nullptr);

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        refillQueue();
        useDatabase();
    }
    void TearDown() override
    {
        queue.reset();
        plane.reset();
        panes.clear();
        deferred.reset();
        pane.reset();
        albedo.reset();
        white.reset();
        half.reset();
        shaderDatabase().setBaseName("shaders");
    }

    // The queue emptied, then the camera above the plane and the plane.
    void refillQueue()
    {
        queue->clear();
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, 0, kEyeHeight}, {0, 0, 0}, {0, 1, 0});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->setClearColor(&kClear);
        queue->addMesh(Ozra::float3x4::identity(), plane.get(), 0, deferred.get(), {}, {1, 1, 1, 1}, nullptr, 2);
    }
    // A texture of one colour; 16 texels across, so that a sprite's border
    // (sampled linearly against a clear border) stays at its edge.
    std::unique_ptr<RenderTexture> texture(uint32_t argb, uint32_t side = 1)
    {
        std::unique_ptr<RenderTexture> t(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, side, side, "t"));
        const std::vector<uint32_t> texels(size_t(side) * side, argb);
        EXPECT_TRUE(t->upload(texels.data(), 0));
        return t;
    }
    Material* material(RenderTexture* diffuse, std::vector<MaterialParam> pairs, const char* shader = "mat_Common.fx")
    {
        MaterialValueDesc value{};
        value.name = Ozra::internString("TexDiffuse");
        value.texture = {static_cast<IRenderTexture*>(diffuse), 0, 0, MaterialTexture::kClamp};
        value.type = MaterialValueDesc::kTexture;
        pairs.push_back({"shader", shader});
        Material* m = render->createMaterial({{value}, pairs});
        if (m) m->flags |= MaterialFlags::TwoSided;
        return m;
    }
    // The square |x|, |y| <= kHalf at height z, facing up.
    IRenderMesh* quad(float z)
    {
        Ozra::float3 corners[4] = {{-kHalf, kHalf, z}, {kHalf, kHalf, z}, {-kHalf, -kHalf, z}, {kHalf, -kHalf, z}};
        Ozra::float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        MeshIndexList list{indices, 6};
        MeshCreateInfo info;
        info.positions = corners;
        info.normals = normals;
        info.texCoords[0] = uvs;
        info.vertexCount = 4;
        info.indexLists = &list;
        info.indexListCount = 1;
        return render->createMesh(info);
    }
    void useDatabase()
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        const uint32_t meshBits = static_cast<RenderMesh*>(plane.get())->passFeatures.words[0];
        std::string error;
        ASSERT_TRUE(test_support::addFramePrograms(builder, render->deviceSettings,
                                                   {deferred->passFeatures.words[0] | meshBits,
                                                    pane->passFeatures.words[0] | meshBits},
                                                   error))
            << error;
        for (Material* m : {deferred.get(), pane.get()})
            for (uint32_t p = 0; p < 64; ++p) {
                const ShaderRequest r = m->shader->permutationRequest(p);
                ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                               programDefines(r.defines, render->deviceSettings), m->shader->chain()))
                    << builder.error();
            }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    void drawFrame()
    {
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
    }
    // The bytes of a target's pixels, row by row, through a system-memory copy of its format.
    static std::vector<uint8_t> readBytes(d3d::IDirect3DSurface9* surface, uint32_t& bytesPerPixel)
    {
        d3d::IDirect3DDevice9* device = renderDevice()->device();
        d3d::D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        bytesPerPixel = d3d::formatInfo(desc.Format)->bytesPerPixel;
        d3d::IDirect3DSurface9* copy = nullptr;
        std::vector<uint8_t> out;
        if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr) != d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        const size_t row = size_t(desc.Width) * bytesPerPixel;
        if (device->GetRenderTargetData(surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            out.resize(row * desc.Height);
            for (uint32_t y = 0; y < desc.Height; ++y)
                std::memcpy(&out[y * row], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, row);
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }
    // Pixels of the plane well inside its edges, and of the background well outside them.
    static bool onPlane(int x, int y) { return std::abs(x - 32) <= 8 && std::abs(y - 24) <= 8; }
    static bool offPlane(int x, int y) { return (x <= 10 || x >= 54) && y > 0 && y < kHeight - 1; }
    // Every compared pixel of the output: expected(x, y) or not compared (0).
    template <class Expected>
    void expectOutput(const char* name, Expected expected)
    {
        const std::vector<uint32_t> actual = gl.readBackBuffer();
        ASSERT_EQ(actual.size(), size_t(kWidth) * kHeight);
        std::vector<uint32_t> want(actual.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) want[size_t(y) * kWidth + size_t(x)] = expected(x, y);
        test_support::ImageCompare how{kWidth, kHeight, 2, 0,
                                       [&want](int x, int y) { return want[size_t(y) * kWidth + size_t(x)] != 0; }};
        EXPECT_TRUE(test_support::imagesMatch(actual, want, how, name));
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderTexture> albedo, white, half;
    std::unique_ptr<Material> deferred, pane;
    std::unique_ptr<IRenderMesh> plane;
    std::vector<std::unique_ptr<IRenderMesh>> panes;
    std::unique_ptr<RenderQueue> queue;
};

// The combine lights the deferred plane's unlit colour by the ambient (no
// light is drawn): albedo x ambient where the plane is, the background colour
// elsewhere. An ambient above 1 makes values above 1 in the float HDR target,
// which the output holds saturated.
TEST_F(DeferredFrameGl, ThePlaneReadsItsAlbedoTimesTheAmbientThroughTheHdrTarget)
{
    ASSERT_EQ(render->deviceSettings.hdrMode, 4);
    for (const Ozra::float3 ambient : {Ozra::float3{0.5f, 0.25f, 1.0f}, Ozra::float3{2, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "ambient " << ambient.x << " " << ambient.y << " " << ambient.z);
        queue->ambientParams = {ambient.x, ambient.y, ambient.z, 1};
        drawFrame();
        const uint32_t lit = times(kAlbedo, ambient);
        expectOutput("deferred_ambient", [&](int x, int y) {
            return onPlane(x, y) ? lit : offPlane(x, y) ? kClearPixel : 0u;
        });
        // The HDR target holds the unsaturated value (half floats: red, green, blue, alpha).
        const TargetSet& set = *frame->targetSets()[0];
        uint32_t size = 0;
        const std::vector<uint8_t> hdr = readBytes(set.hdrColor->surface, size);
        ASSERT_EQ(size, 8u);
        uint16_t green = 0;
        std::memcpy(&green, &hdr[(size_t(24) * kWidth + 32) * size + 2], 2);
        EXPECT_NEAR(d3d::halfToFloat(green), 0xC0 / 255.0f * ambient.y, 0.01f);
    }
}

// An additive billboard over the plane adds its colour to the lit plane, and
// counts as a particle drawn.
TEST_F(DeferredFrameGl, AnAdditiveSpriteAddsItsColour)
{
    const Ozra::float3 ambient{0.5f, 0.5f, 0.5f};
    queue->ambientParams = {ambient.x, ambient.y, ambient.z, 1};
    queue->open();
    BillboardDesc sprite{{0.25f, 0.25f, 0.25f, 1}, {0, 0, 1}, {0, 0, 1, 1}, {1, 0}, 1.0f, 1.0f};
    queue->addBillboard(textureWord(white.get()), 2, 0, sprite);
    queue->close();
    Ozra::StatCounter* particles = renderStats().particles;
    ASSERT_NE(particles, nullptr);
    const int32_t before = particles->value;
    drawFrame();
    EXPECT_EQ(particles->value - before, 1);
    const uint32_t lit = times(kAlbedo, ambient);
    uint32_t brighter = 0xFF000000;
    for (int shift : {0, 8, 16}) brighter |= uint32_t(std::min(255, channel(lit, shift) + 64)) << shift;
    // The sprite (1 across at 4 from the eye) covers about pixels 28 to 36 across.
    expectOutput("deferred_sprite", [&](int x, int y) {
        if (std::abs(x - 32) <= 2 && std::abs(y - 24) <= 2) return brighter;
        if (onPlane(x, y) && (std::abs(x - 32) >= 7 || std::abs(y - 24) >= 7)) return lit;
        return 0u;
    });
}

// Half-resolution particles fade by how far the scene lies behind them: a
// blended red billboard shows its colour a unit or more in front of the
// plane and mixes with the plane by the distance below that.
TEST_F(DeferredFrameGl, AHalfResolutionSoftParticleFadesNearThePlane)
{
    render->deviceSettings.halfResolutionParticles = 1;
    struct Case {
        float height;  // above the plane, towards the eye
        float shown;   // the particle's part of the pixel
    };
    for (const Case c : {Case{2.0f, 1.0f}, Case{0.75f, 0.75f}, Case{0.25f, 0.25f}}) {
        SCOPED_TRACE(c.height);
        refillQueue();
        queue->ambientParams = {1, 1, 1, 1};
        queue->open();
        // About 17 pixels across at every height.
        const float size = 0.4f * (kEyeHeight - c.height);
        BillboardDesc sprite{{1, 0, 0, 1}, {0, 0, c.height}, {0, 0, 1, 1}, {1, 0}, size, size};
        queue->addBillboard(textureWord(white.get()), 1, 0, sprite);
        queue->close();
        drawFrame();
        uint32_t expected = 0xFF000000;
        for (int shift : {0, 8, 16}) {
            const float red = shift == 16 ? 255.0f : 0.0f;
            expected |= uint32_t(red * c.shown + float(channel(kAlbedo, shift)) * (1 - c.shown) + 0.5f) << shift;
        }
        expectOutput("deferred_soft_particle", [&](int x, int y) {
            return std::abs(x - 32) <= 4 && std::abs(y - 24) <= 4 ? expected : 0u;
        });
    }
}

// Two panes of transmittance 0.5 over the plane leave 0.25 in "Alpha
// accumulation" where both lie, 0.5 where one does and 1 elsewhere.
TEST_F(DeferredFrameGl, PanesMultiplyTheirTransmittanceIntoAlphaAccumulation)
{
    queue->ambientParams = {1, 1, 1, 1};
    for (float z : {1.0f, 2.0f}) {
        panes.emplace_back(quad(z));
        // The upper pane is moved right by 1: its left part lies alone over the lower one.
        const Ozra::float3x4 world{{1, 0, 0, z > 1.5f ? 1.0f : 0.0f, 0, 1, 0, 0, 0, 0, 1, 0}};
        queue->addMesh(world, panes.back().get(), 0, pane.get(), {}, {1, 1, 1, 1}, nullptr, 2);
    }
    drawFrame();
    const TargetSet& set = *frame->targetSets()[0];
    uint32_t size = 0;
    const std::vector<uint8_t> accumulated = readBytes(set.alphaAccumulation->surface, size);
    ASSERT_FALSE(accumulated.empty());
    auto at = [&](int x, int y) { return int(accumulated[(size_t(y) * kWidth + size_t(x)) * size]); };
    // Pixel x shows world x = (x - 31.5) * 2 tan(0.5) * 4 / 48 at the lower pane's height (4 from the eye).
    struct Probe {
        int x, y, value;
    };
    for (const Probe p : {Probe{38, 24, 64}, Probe{22, 24, 128}, Probe{4, 4, 255}})
        EXPECT_NEAR(at(p.x, p.y), p.value, 2) << p.x << "," << p.y;
}

// The combine lights only the pixels the bucket-2 items marked in the
// stencil: a first frame leaves the plane's albedo all over "ScreenCopy", the
// second draws the plane small; the stale albedo around it, which the combine
// (drawn without the depth test over the whole screen) would light, stays out.
TEST_F(DeferredFrameGl, TheCombineWritesOnlyTheStencilMarkedPixels)
{
    const Ozra::float3 ambient{0.5f, 0.5f, 0.5f};
    queue->ambientParams = {ambient.x, ambient.y, ambient.z, 1};
    // The first frame: the plane ten times as large, over the whole view.
    std::unique_ptr<RenderQueue> large(static_cast<RenderQueue*>(render->createRenderQueue()));
    large->setCamera(queue->view().view, queue->view().projection, nullptr);
    large->setViewport(queue->viewport());
    large->ambientParams = queue->ambientParams;
    large->addMesh({{10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1, 0}}, plane.get(), 0, deferred.get(), {}, {1, 1, 1, 1},
                   nullptr, 2);
    render->setOutputWindow(render->renderWindow(0));
    render->renderFrame(large.get());
    drawFrame();
    // Outside the plane "ScreenCopy" still holds the first frame's albedo (half floats).
    const TargetSet& set = *frame->targetSets()[0];
    uint32_t size = 0;
    const std::vector<uint8_t> copy = readBytes(set.screenCopy->surface, size);
    ASSERT_EQ(size, 8u);
    uint16_t green = 0;
    std::memcpy(&green, &copy[(size_t(4) * kWidth + 4) * size + 2], 2);
    ASSERT_NEAR(d3d::halfToFloat(green), 0xC0 / 255.0f, 0.01f);
    const uint32_t lit = times(kAlbedo, ambient);
    expectOutput("deferred_combine_stencil", [&](int x, int y) {
        return onPlane(x, y) ? lit : offPlane(x, y) ? kClearPixel : 0u;
    });
}

// The overlay's blend kinds over the background, each quad's pixels against
// its equation (source s = white texel x vertex colour, alpha a; destination
// d), alpha alike: 0 s; 1 s a + d (1 - a); 2 s a + d; 3 s d; 4 2 s d; 5 s + d
// (1 - a); 6 the copy of the screen under it, opaque.
TEST_F(DeferredFrameGl, OverlayBlendKindsFollowTheirEquations)
{
    queue->ambientParams = {1, 1, 1, 1};
    const float s[3] = {204 / 255.0f, 102 / 255.0f, 51 / 255.0f}, a = 153 / 255.0f;
    const Ozra::float4 colour[4] = {{s[0], s[1], s[2], a}, {s[0], s[1], s[2], a}, {s[0], s[1], s[2], a},
                                    {s[0], s[1], s[2], a}};
    const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    // Kind k covers pixels 9k + 1 to 9k + 9 across and 1 to 9 down, above the
    // plane; a second kind-6 quad lies over kind 0's and shows it, moved by
    // under two pixels: the copy is read at the pixel's own place.
    const std::pair<uint32_t, uint32_t> placeAndKind[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                                          {5, 5}, {6, 6}, {0, 6}};
    for (const auto& [place, kind] : placeAndKind) {
        const float x0 = float(9 * place + 1) / kWidth, x1 = float(9 * place + 10) / kWidth;
        const float y0 = 1.0f / kHeight, y1 = 10.0f / kHeight;
        const Ozra::float2 corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        queue->addQuad2D(corners, 0.1f, uv, colour, textureWord(white.get()), 0, kind);
    }
    drawFrame();
    const float d[3] = {kClear.x, kClear.y, kClear.z};
    // Channels red, green, blue, then alpha (the output's alpha is 1 under the quads).
    auto expected = [&](uint32_t kind) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const float sc = c < 3 ? s[c] : a, dc = c < 3 ? d[c] : 1.0f;
            const float value = kind == 0   ? sc
                                : kind == 1 ? sc * a + dc * (1 - a)
                                : kind == 2 ? sc * a + dc
                                : kind == 3 ? sc * dc
                                : kind == 4 ? 2 * sc * dc
                                : kind == 5 ? sc + dc * (1 - a)
                                : c < 3     ? dc
                                            : 1.0f;
            out |= uint32_t(std::min(255.0f, value * 255 + 0.5f)) << (c < 3 ? 16 - 8 * c : 24);
        }
        return out;
    };
    expectOutput("overlay_blend_kinds", [&](int x, int y) {
        const int kind = (x - 1) / 9, inside = (x - 1) % 9;
        if (x < 1 || kind > 6 || inside < 2 || inside > 6 || y < 3 || y > 7) return 0u;
        return kind == 0 ? expected(0) | 0xFF000000 : expected(uint32_t(kind));  // the copy of kind 0's quad
    });
}

// A depth-tested 2D quad (a lens-flare quad) shows where its point lies in
// front of the plane and is hidden where the point lies behind it.
TEST_F(DeferredFrameGl, ADepthTestedQuadShowsInFrontOfThePlaneAndHidesBehindIt)
{
    queue->ambientParams = {1, 1, 1, 1};
    struct Case {
        float pointDepth;  // in front of the eye, the plane at kEyeHeight
        bool shown;
    };
    for (const Case c : {Case{3.0f, true}, Case{8.0f, false}}) {
        SCOPED_TRACE(c.pointDepth);
        refillQueue();
        queue->ambientParams = {1, 1, 1, 1};
        const Ozra::float2 corners[4] = {{0.375f, 0.375f}, {0.625f, 0.375f}, {0.625f, 0.625f}, {0.375f, 0.625f}};
        const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
        const Ozra::float4 red[4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
        // Blend kind 1 (alpha): a hidden quad leaves the plane as it is.
        queue->addDepthTestedQuad2D(corners, 0.1f, uv, red, textureWord(white.get()), 0, {0, 0, -c.pointDepth}, 1);
        drawFrame();
        const uint32_t expected = c.shown ? 0xFFFF0000 : kAlbedo;
        expectOutput(c.shown ? "deferred_quad_shown" : "deferred_quad_hidden", [&](int x, int y) {
            return std::abs(x - 32) <= 5 && std::abs(y - 24) <= 3 ? expected : 0u;
        });
    }
}

}  // namespace
