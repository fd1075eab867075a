// The forward-lit material on the OpenGL back end (llvmpipe under SDL's
// offscreen driver), read back: an indexed mesh with a texture, each channel within
// 2/255 of the texel times the light buffer, away from texel edges; quads at
// depths through a perspective camera; distance fog; the glow and light-shaft
// passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/materials/material.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kSize = 32;

// A 2 x 2 diffuse texture (0xAARRGGBB, top row first) and the light buffer's one texel.
const uint32_t kTexels[4] = {0xFFC83214, 0xFF10E080, 0xFF4080FF, 0xFFFFFFFF};
const uint32_t kLight = 0x00FF80C0;  // alpha 0: no specular term

uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST(MaterialGl, IndexedMeshWithTheForwardMaterialAndATexture)
{
    const std::string source = std::getenv("OZRA_SOURCE_DIR");
    ozra_test::TempFolder folder;
    test_support::GlRenderer gl(kSize, kSize);
    IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    RenderDevice* rd = renderDevice();
    d3d::IDirect3DDevice9* device = rd->device();
    {
        std::unique_ptr<RenderTexture> diffuse(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 2, 2, "d"));
        std::unique_ptr<RenderTexture> light(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "l"));
        ASSERT_TRUE(diffuse->upload(kTexels, 0));
        ASSERT_TRUE(light->upload(&kLight, 0));

        // The material, and a database holding its plain permutation.
        MaterialValueDesc texture{};
        texture.name = Ozra::internString("TexDiffuse");
        texture.texture = {static_cast<IRenderTexture*>(diffuse.get()), 0, 0, MaterialTexture::kClamp};
        texture.type = MaterialValueDesc::kTexture;
        std::unique_ptr<Material> material(render->createMaterial({{texture}, {{"shader", "mat_Forward.fx"}}}));
        ASSERT_NE(material, nullptr);
        ASSERT_FALSE(material->invalid());
        const ShaderRequest r = material->shader->permutationRequest(0);
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                       programDefines(r.defines, static_cast<Render_DX9*>(render)->deviceSettings),
                                       material->shader->chain()))
            << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        // A quad over the whole target in two clockwise triangles; clip space through an identity camera.
        std::unique_ptr<IRenderMesh> mesh(test_support::createQuadMesh(render, 1, 0.5f));
        ASSERT_NE(mesh, nullptr);
        std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
        queue->setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);

        IFrameRenderer* frame = frameRenderer();
        ASSERT_NE(frame, nullptr);
        frame->prepareQueue(queue.get());
        rd->setCullMode(2);  // the frame's default culling would drop these clockwise triangles
        frame->width = kSize;
        frame->height = kSize;
        frame->targetTextures.light = reinterpret_cast<uintptr_t>(light->deviceTexture());
        RenderWindow* main = rd->window(0);
        rd->setRenderTargets(0, reinterpret_cast<uintptr_t>(main->backBuffer));
        device->Clear(0, nullptr, d3d::D3DCLEAR_TARGET | d3d::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        auto* renderMesh = static_cast<RenderMesh*>(mesh.get());
        ASSERT_TRUE(material->apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, renderMesh->passFeatures, {},
                                    {1, 1, 1, 1}, nullptr, 0));
        renderMesh->drawSubset(0);
        device->EndScene();
        frame->targetTextures = {};
        frame->endFrame();

        const std::vector<uint32_t> actual = gl.readBack(main->backBuffer);
        std::vector<uint32_t> expected(kSize * kSize);
        // Texel times light per channel; pixels next to the texel edges are not compared.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t texel = kTexels[(y * 2 / kSize) * 2 + x * 2 / kSize];
                uint32_t e = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8)
                    e |= ((channel(texel, shift) * channel(kLight, shift) + 127) / 255) << shift;
                expected[size_t(y) * kSize + x] = e;
            }
        test_support::ImageCompare how{kSize, kSize, 2, 1, [](int x, int y) {
                                           return std::abs(2 * x + 1 - kSize) > 2 && std::abs(2 * y + 1 - kSize) > 2;
                                       }};
        EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, "material_gl_common"));
        queue.reset();  // device resources go before the device
    }
}

// A white quad of the forward-lit material (side 1 about the origin in the xy
// plane, facing +z) drawn through a queue's camera into a small target whose
// centre pixel is read back; the database holds the plain and the fog permutations.
class MaterialGlQuad : public testing::Test {
protected:
    void SetUp() override
    {
        render = gl.render();
        ASSERT_NE(render, nullptr);
        rd = renderDevice();
        const uint32_t white = 0xFFFFFFFF, light = 0x00FFFFFF;
        diffuse.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "d"));
        lightBuffer.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "l"));
        ASSERT_TRUE(diffuse->upload(&white, 0));
        ASSERT_TRUE(lightBuffer->upload(&light, 0));
        MaterialValueDesc texture{};
        texture.name = Ozra::internString("TexDiffuse");
        texture.texture = {static_cast<IRenderTexture*>(diffuse.get()), 0, 0, MaterialTexture::kClamp};
        texture.type = MaterialValueDesc::kTexture;
        if (glowMaterial()) {
            // A material with a glow colour and a light-shaft source, for its glow and light-shaft passes.
            MaterialValueDesc glowColor{};
            glowColor.name = Ozra::internString("GlowColor");
            glowColor.vector = {1, 0.5f, 0, 2};
            glowColor.type = MaterialValueDesc::kFloat4;
            MaterialValueDesc shaftSource = glowColor;
            shaftSource.name = Ozra::internString("ShaftSource");
            shaftSource.vector = {1, 0.5f, 0.25f, 2};
            material.reset(render->createMaterial({{texture, glowColor, shaftSource}, {{"shader", glowShader()}}}));
        } else {
            material.reset(render->createMaterial({{texture}, {{"shader", "mat_Forward.fx"}}}));
        }
        ASSERT_FALSE(material->invalid());
        Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
        for (uint32_t permutation : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u, 0x80u}) {
            if (permutation >= 0x40u && !glowMaterial()) continue;
            const ShaderRequest r = material->shader->permutationRequest(permutation);
            ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                           programDefines(r.defines, static_cast<Render_DX9*>(render)->deviceSettings),
                                           material->shader->chain()))
                << builder.error();
        }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        mesh.reset(test_support::createQuadMesh(render, 0.5f, 0));
        ASSERT_NE(mesh, nullptr);
        frameQueue.reset(render->createRenderQueue());
        queue = static_cast<RenderQueue*>(frameQueue.get());
    }
    void TearDown() override
    {
        frameQueue.reset();  // device resources go before the device
        mesh.reset();
        material.reset();
        diffuse.reset();
        lightBuffer.reset();
        fogMap.reset();
    }

    // Draws the quad with the world transform through the queue (camera, fog)
    // onto black and reads back the centre pixel.
    uint32_t drawCentre(const Ozra::float3x4& world)
    {
        IFrameRenderer* frame = frameRenderer();
        frame->prepareQueue(queue);
        frame->pass = pass;
        rd->setCullMode(2);
        frame->width = kSize;
        frame->height = kSize;
        frame->targetTextures.light = reinterpret_cast<uintptr_t>(lightBuffer->deviceTexture());
        frame->targetTextures.effectMap = fogMap ? reinterpret_cast<uintptr_t>(fogMap->deviceTexture()) : 0;
        RenderWindow* main = rd->window(0);
        rd->setRenderTargets(0, reinterpret_cast<uintptr_t>(main->backBuffer));
        d3d::IDirect3DDevice9* device = rd->device();
        EXPECT_EQ(device->Clear(0, nullptr, d3d::D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), d3d::D3D_OK);
        device->BeginScene();
        auto* renderMesh = static_cast<RenderMesh*>(mesh.get());
        const bool applied = material->apply(world, {1, 1, 1, 1}, renderMesh->passFeatures, {}, itemColor, nullptr, 0);
        if (applied) renderMesh->drawSubset(0);
        device->EndScene();
        frame->targetTextures = {};
        frame->pass = 0;
        frame->endFrame();
        EXPECT_TRUE(applied);
        const std::vector<uint32_t> pixels = gl.readBack(main->backBuffer);
        return pixels.empty() ? 0 : pixels[size_t(kSize / 2) * kSize + kSize / 2] | 0xFF000000;
    }
    // The glow material (of glowShader) instead of the plain forward-lit one.
    virtual bool glowMaterial() const { return false; }
    virtual const char* glowShader() const { return "mat_Common.fx"; }
    // The centre pixel of the quad, drawn in each pass given with the item colour (0.5, 0.5, 1),
    // against the colour expected there.
    void expectPassColours(std::initializer_list<std::pair<int32_t, uint32_t>> cases)
    {
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 100.0f);
        queue->setCamera(Ozra::float3x4::identity(), projection, nullptr);
        itemColor = {0.5f, 0.5f, 1, 1};
        for (const auto& [p, expected] : cases) {
            pass = p;
            const uint32_t centre = drawCentre(placed(1, -1));
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int(channel(centre, shift)), int(channel(expected, shift)), 1)
                    << "pass " << p << " " << std::hex << centre;
        }
    }
    // Scales the quad by s and moves it to (0, 0, z).
    static Ozra::float3x4 placed(float s, float z) { return {{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, z}}; }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kSize, kSize};
    IRender* render = nullptr;
    RenderDevice* rd = nullptr;
    std::unique_ptr<RenderTexture> diffuse, lightBuffer, fogMap;
    std::unique_ptr<Material> material;
    std::unique_ptr<IRenderMesh> mesh;
    std::unique_ptr<IRenderQueue> frameQueue;
    RenderQueue* queue = nullptr;
    int32_t pass = 0;  // the frame's pass while drawing
    Ozra::float4 itemColor{1, 1, 1, 1};
};

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// Through a perspective camera (90 degrees, near 0.1, far 100, looking down -z
// from the origin) a quad covering the middle of the view is drawn from just
// past the near plane to just short of the far plane, and not nearer than the near plane.
TEST_F(MaterialGlQuad, QuadsAreDrawnBetweenTheNearAndTheFarPlane)
{
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 100.0f);
    queue->setCamera(Ozra::float3x4::identity(), projection, nullptr);
    struct Case {
        float distance;
        uint32_t centre;
    };
    for (Case c : {Case{0.11f, kWhite}, Case{0.5f, kWhite}, Case{99.0f, kWhite}, Case{0.05f, kBlack}})
        EXPECT_EQ(drawCentre(placed(c.distance, -c.distance)), c.centre) << "quad at " << c.distance;
}

// Fog grows with the distance from the camera to the surface where it is in
// the world: the quad's own vertices lie within 1 of the camera, its world place 50 away.
TEST_F(MaterialGlQuad, DistanceFogFollowsTheWorldPosition)
{
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 100.0f);
    queue->setCamera(Ozra::float3x4::identity(), projection, nullptr);
    queue->distanceFog = 1;
    queue->fogColor = {1, 0, 0};
    queue->fogStart = 10;
    queue->fogEnd = 20;
    queue->fogDensity = 1;
    EXPECT_EQ(drawCentre(placed(50, -50)), 0xFFFF0000u);  // wholly fogged
    queue->fogStart = 70;  // past the quad's corners (about 61 away)
    queue->fogEnd = 80;
    EXPECT_EQ(drawCentre(placed(50, -50)), kWhite);
}

// The lit colour (white) goes towards the fog colour by the distance fog's amount at the
// surface and the height fog's amount in the fog map together: 1 - (1 - a)(1 - m).
TEST_F(MaterialGlQuad, DistanceAndHeightFogMixTheLitColourTowardsTheFogColour)
{
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 100.0f);
    queue->setCamera(Ozra::float3x4::identity(), projection, nullptr);
    queue->fogColor = {1, 0, 0};
    // The quad's corners lie d away (the distance goes with the vertices): the fog grows to half
    // from d - 10 to d + 10, so a quarter there.
    const float d = std::sqrt(25.0f * 25.0f * 2 + 50.0f * 50.0f);
    queue->fogStart = d - 10;
    queue->fogEnd = d + 10;
    queue->fogDensity = 0.5f;
    struct Case {
        bool distance;
        uint8_t map;  // 0: no fog map
        float amount;
    };
    for (const Case c : {Case{true, 0, 0.25f}, Case{false, 102, 0.4f}, Case{true, 102, 1 - 0.75f * 0.6f}}) {
        SCOPED_TRACE(c.amount);
        queue->distanceFog = c.distance;
        queue->fogMap = c.map != 0;
        const uint32_t value = 0xFF000000u | uint32_t(c.map) * 0x010101u;
        fogMap.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "fog"));
        ASSERT_TRUE(fogMap->upload(&value, 0));
        const uint32_t pixel = drawCentre(placed(50, -50));
        const int expected = int(std::lround((1 - c.amount) * 255));
        EXPECT_EQ((pixel >> 16) & 0xFF, 0xFFu);
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), expected, 2);
        EXPECT_NEAR(int(pixel & 0xFF), expected, 2);
    }
}

}  // namespace

namespace {

// The glow pass (5) shows the emissive colour, the diffuse colour times GlowColor.rgb x
// GlowColor.a, times the item's colour; the light-shaft pass (6) the diffuse colour times the
// item's; the colour pass neither.
class MaterialGlGlowQuad : public MaterialGlQuad {
protected:
    bool glowMaterial() const override { return true; }
};

TEST_F(MaterialGlGlowQuad, GlowAndShaftPassesShowTheirColours)
{
    // Glow: (1, 0.5, 0) x 2 x (0.5, 0.5, 1) = (1, 0.5, 0); shafts: (0.5, 0.5, 1).
    expectPassColours({{5, 0xFFFF8000u}, {6, 0xFF8080FFu}, {0, kWhite}});
}

// The forward-lit material's glow pass shows the same emissive colour; its light-shaft pass the
// diffuse colour times ShaftSource.rgb x ShaftSource.a, times the item's colour.
class MaterialGlForwardGlowQuad : public MaterialGlQuad {
protected:
    bool glowMaterial() const override { return true; }
    const char* glowShader() const override { return "mat_Forward.fx"; }
};

TEST_F(MaterialGlForwardGlowQuad, GlowAndShaftPassesShowTheirColours)
{
    ASSERT_EQ(material->drawMode, Material::Solid);
    // Shafts: (1, 0.5, 0.25) x 2 x (0.5, 0.5, 1) = (1, 0.5, 0.5).
    expectPassColours({{5, 0xFFFF8000u}, {6, 0xFFFF8080u}});
}

// The deferred material is alpha-tested (reference 0) and each of its passes tests against the
// reference: a pass drawn before (the occlusion blur's "ScreenSize") may leave a large value in
// the register, under which every pixel would be cut.
TEST_F(MaterialGlGlowQuad, AlphaTestedPassesTestAgainstTheMaterialsReference)
{
    ASSERT_EQ(material->drawMode, Material::AlphaTest);
    Ozra::float4x4 projection;
    Ozra::float4x4::perspective(projection, std::numbers::pi_v<float> / 2, 1.0f, 0.1f, 100.0f);
    queue->setCamera(Ozra::float3x4::identity(), projection, nullptr);
    const float leftover[4] = {320, 240, 1 / 320.0f, 1 / 240.0f};
    for (int32_t p : {0, 5, 6}) {
        pass = p;
        rd->device()->SetPixelShaderConstantF(0, leftover, 1);
        EXPECT_NE(drawCentre(placed(1, -1)), kBlack) << "pass " << p;
    }
}

}  // namespace
