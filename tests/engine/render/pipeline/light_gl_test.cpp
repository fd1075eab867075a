// The light pass on the OpenGL back end (llvmpipe, offscreen): a small scene's
// G-buffer is drawn, then one light's pass, and "Light" is read back and
// compared with the value each pixel's ground point gets from the light, as
// computed here, away from the ground's edges and the shadow's outline.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_pass.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/render_device.h"
#include "engine/render/render_dx9.h"
#include "engine/render/render_mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader_database.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;
using Ozra::float3;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 10.0f;
constexpr float kGround = 3.0f;  // the ground z = 0 spans |x|, |y| <= 3
const float3 kEye{0.3f, -4, 3}, kTarget{0, 0, 0.5f};

class LightGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);
        render->deviceSettings.shadowMapSize[0] = render->deviceSettings.shadowMapSize[1] = 256;
        test_support::makeWhiteMaterial(render, "mat_Common.fx", diffuse, material);
        if (HasFatalFailure()) return;
        ground.reset(quad(kGround, 0));
        caster.reset(quad(0.75f, 1));
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(caster, nullptr);

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->addMesh(Ozra::float3x4::identity(), ground.get(), 0, material.get(), {}, {1, 1, 1, 1}, nullptr, 2);
        useDatabase();
    }
    void TearDown() override
    {
        queue.reset();
        ground.reset();
        caster.reset();
        material.reset();
        diffuse.reset();
        shaderDatabase().setBaseName("shaders");
    }
    IRenderMesh* quad(float half, float z)
    {
        float3 corners[4] = {{-half, half, z}, {half, half, z}, {-half, -half, z}, {half, -half, z}};
        float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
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
    // The G-buffer program of the material, the fill and geometry programs,
    // every light variant and the casters' variants.
    void useDatabase()
    {
        Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
        RenderDevice* rd = renderDevice();
        const uint32_t meshBits = static_cast<RenderMesh*>(ground.get())->passFeatures.words[0];
        auto add = [&](ShaderVariantCache& cache, uint32_t v) {
            const ShaderRequest r = cache.variantRequest(v);
            ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                           programDefines(r.defines, render->deviceSettings), cache.parameters().head()))
                << builder.error();
        };
        add(rd->builtinEffects.zpass, material->passFeatures.words[0] | meshBits);
        LightShaders& shaders = *frame->lightShaders;
        for (ShaderVariantCache* cache : {static_cast<ShaderVariantCache*>(&shaders.sun),
                                          static_cast<ShaderVariantCache*>(&shaders.spot),
                                          static_cast<ShaderVariantCache*>(&shaders.point)})
            for (uint32_t v = 0; v < cache->variants(); ++v) add(*cache, v);
        for (uint32_t v : {0u, 16u}) add(shaders.caster, v | material->passFeatures.words[1]);
        for (BuiltinEffect* effect : {&rd->builtinEffects.fill, &rd->builtinEffects.geometry})
            ASSERT_TRUE(builder.addProgram(effect->file(), effect->vertexEntry(), effect->pixelEntry(),
                                           programDefines({}, render->deviceSettings), effect->parameters().head()))
                << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    // Adds the light; the ground and the small quad above it cast into every view.
    void addLight(const LightDesc& desc)
    {
        const int32_t index = queue->addLight(desc, nullptr, nullptr);
        for (IRenderMesh* mesh : {ground.get(), caster.get()})
            queue->addShadowCaster(index, Ozra::float3x4::identity(), mesh, 0, material.get(), {}, {1, 1, 1, 1},
                                   nullptr, 2, 0x3F);
    }
    // The G-buffer, then the light pass; "Light" read back as floats (RGBA per pixel).
    std::vector<float> drawLights()
    {
        frame->beginWindowFrame(render->renderWindow(0));
        frame->prepareQueue(queue.get());
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        frame->viewport = rect;
        std::vector<float> out;
        if (!frame->beginGBuffer()) return out;
        frame->renderGBuffer();
        frame->pass = 0;
        renderLightPass(*frame, rect);
        out = readHalfFloats(frame->targets->light->surface);
        frame->endFrame();
        renderDevice()->resetState();
        return out;
    }
    static std::vector<float> readHalfFloats(d3d::IDirect3DSurface9* surface)
    {
        d3d::IDirect3DDevice9* device = renderDevice()->device();
        d3d::D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        std::vector<float> out;
        if (desc.Format != d3d::D3DFMT_A16B16G16R16F) return out;
        d3d::IDirect3DSurface9* copy = nullptr;
        if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                                nullptr) != d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        if (device->GetRenderTargetData(surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            for (uint32_t y = 0; y < desc.Height; ++y) {
                const auto* row = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (uint32_t i = 0; i < desc.Width * 4; ++i) out.push_back(d3d::halfToFloat(row[i]));
            }
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }
    // Where the ray through pixel (px, py) meets the ground; false when it misses it.
    static bool groundAt(float px, float py, float3& p)
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, {0, 0, 1});
        const float3 s{view.m[0], view.m[1], view.m[2]}, u{view.m[4], view.m[5], view.m[6]};
        const float3 f{-view.m[8], -view.m[9], -view.m[10]};
        const float c = 1.0f / std::tan(kFov * 0.5f), aspect = float(kWidth) / kHeight;
        const float x = (px / kWidth) * 2 - 1, y = 1 - (py / kHeight) * 2;
        const float3 d = s * (x * aspect / c) + u * (y / c) + f;
        if (d.z >= 0) return false;
        p = kEye + d * (-kEye.z / d.z);
        return std::fabs(p.x) <= kGround && std::fabs(p.y) <= kGround;
    }
    // Compares "Light" with value(p) (RGB, 0 for pixels off the ground), pixels
    // whose neighbourhood leaves the ground or crosses an outline left out.
    void expectLight(const std::vector<float>& light, const std::function<float3(const float3&)>& value,
                     const std::function<bool(const float3&)>& nearOutline, const std::string& name)
    {
        ASSERT_EQ(light.size(), size_t(kWidth) * kHeight * 4);
        std::vector<uint32_t> actual, expected;
        auto pack = [](float r, float g, float b) {
            auto byte = [](float v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255)); };
            return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
        };
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const float* l = &light[(size_t(py) * kWidth + size_t(px)) * 4];
                actual.push_back(pack(l[0], l[1], l[2]));
                float3 p;
                const float3 v = groundAt(float(px), float(py), p) ? value(p) : float3{0, 0, 0};
                expected.push_back(pack(v.x, v.y, v.z));
            }
        test_support::ImageCompare how;
        how.width = kWidth;
        how.height = kHeight;
        how.tolerance = 2;
        how.margin = 1;
        how.compared = [&](int x, int y) {
            float3 p;
            const bool on = groundAt(float(x), float(y), p);
            for (float dy : {-1.5f, 0.0f, 1.5f})
                for (float dx : {-1.5f, 0.0f, 1.5f}) {
                    float3 q;
                    if (groundAt(x + dx, y + dy, q) != on || (on && nearOutline(q))) return false;
                }
            return on;
        };
        EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, name));
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderTexture> diffuse;
    std::unique_ptr<Material> material;
    std::unique_ptr<IRenderMesh> ground, caster;
    std::unique_ptr<RenderQueue> queue;
};

LightDesc sunDesc(const float3& direction, int cascades)
{
    LightDesc d;
    d.type = LightDesc::kDirectional;
    d.directional = 1;
    d.secondPoint = direction;
    d.color = {0.9f, 0.7f, 0.5f, 1};
    d.shadowFlags = cascades;
    d.range = 12;
    d.firstFactor = 0;
    return d;
}

float3 times(const float3& colour, float s) { return colour * s; }

// A shadowless sun lights the whole ground with N.L times its colour.
TEST_F(LightGl, ShadowlessSunLightsTheWholeGround)
{
    const float3 direction = Ozra::normalizeSafe(float3{0.3f, 0.2f, -1});
    addLight(sunDesc(direction, 0));
    const float3 colour{0.9f, 0.7f, 0.5f};
    expectLight(drawLights(), [&](const float3&) { return times(colour, -direction.z); },
                [](const float3&) { return false; }, "light_sun");
}

// A cascaded sun behind the small quad leaves the quad's shadow on the ground
// unlit while the rest of the ground (shadowed by nothing but itself) is fully lit.
TEST_F(LightGl, CasterShadowsTheGroundUnderACascadedSun)
{
    const float3 direction = Ozra::normalizeSafe(float3{0.3f, 0.2f, -1});
    addLight(sunDesc(direction, 2));
    const float3 colour{0.9f, 0.7f, 0.5f};
    // The point of the caster's plane (z = 1) towards the sun from ground point p.
    auto shadowed = [&](const float3& p, float grow) {
        const float3 q = p - direction * (1.0f / -direction.z);
        return std::fabs(q.x) <= 0.75f + grow && std::fabs(q.y) <= 0.75f + grow;
    };
    int inShadow = 0;
    const auto light = drawLights();
    expectLight(light, [&](const float3& p) { return shadowed(p, 0) ? float3{0, 0, 0} : times(colour, -direction.z); },
                [&](const float3& p) { return shadowed(p, 0.2f) != shadowed(p, -0.2f); }, "light_sun_shadow");
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            float3 p;
            if (groundAt(float(px), float(py), p) && shadowed(p, -0.2f)) ++inShadow;
        }
    EXPECT_GT(inShadow, 20);
}

// A point light: N.L times its colour times (1 - d / range)^2, nothing beyond its range.
TEST_F(LightGl, PointLightFallsOffToItsRange)
{
    LightDesc d;
    d.type = LightDesc::kPoint;
    d.position = {0.5f, 0.5f, 0.8f};
    d.color = {1, 0.8f, 0.6f, 1};
    d.range = 3;
    addLight(d);
    expectLight(drawLights(),
                [&](const float3& p) {
                    const float3 l = d.position - p;
                    const float dist = Ozra::float3::length(l);
                    const float a = std::fmax(1 - dist / d.range, 0.0f);
                    return times({1, 0.8f, 0.6f}, l.z / dist * a * a);
                },
                [](const float3&) { return false; }, "light_point");
}

// A spot lights inside its cone, falls off between its angles and leaves the outside unlit.
TEST_F(LightGl, SpotLightsItsConeAndFallsOffBetweenItsAngles)
{
    LightDesc d;
    d.type = LightDesc::kSpot;
    d.position = {-0.5f, 0, 3};
    d.secondPoint = {0, 0, -1};
    d.color = {0.6f, 0.9f, 1, 1};
    d.range = 12;
    d.innerCone = 0.5f;
    d.outerCone = 1.0f;
    addLight(d);
    const float ci = std::cos(0.25f), co = std::cos(0.5f);
    int lit = 0, dark = 0;
    auto value = [&](const float3& p) {
        const float3 l = d.position - p;
        const float dist = Ozra::float3::length(l);
        const float a = std::fmax(1 - dist / d.range, 0.0f);
        const float cone = std::fmin(std::fmax((l.z / dist - co) / (ci - co), 0.0f), 1.0f);
        return times({0.6f, 0.9f, 1}, l.z / dist * a * a * cone);
    };
    expectLight(drawLights(), value, [](const float3&) { return false; }, "light_spot");
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            float3 p;
            if (!groundAt(float(px), float(py), p)) continue;
            const float v = value(p).x;
            lit += v > 0.3f;
            dark += v == 0;
        }
    EXPECT_GT(lit, 30);
    EXPECT_GT(dark, 30);
}

// A shadowed spot and a shadowed point light above the small quad: the
// quad's shadow (seen from the light) stays unlit, the rest of the ground gets
// the light's value; the point light's shadow comes from its atlas cell.
TEST_F(LightGl, ShadowedSpotAndPointLeaveTheCastersShadowUnlit)
{
    struct Case {
        const char* name;
        int32_t type;
        float3 position;
    };
    const Case cases[] = {{"light_spot_shadow", LightDesc::kSpot, {0.3f, 0.2f, 2.5f}},
                          {"light_point_shadow", LightDesc::kPoint, {0.3f, 0.2f, 2.0f}}};
    for (const Case& c : cases) {
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->addMesh(Ozra::float3x4::identity(), ground.get(), 0, material.get(), {}, {1, 1, 1, 1}, nullptr, 2);
        LightDesc d;
        d.type = c.type;
        d.position = c.position;
        d.secondPoint = {0, 0, -1};
        d.color = {1, 1, 1, 1};
        d.range = 8;
        d.innerCone = 2.0f;
        d.outerCone = 2.2f;
        d.shadowFlags = 1;
        d.nearDistance = 0.2f;
        addLight(d);
        const float ci = std::cos(1.0f), co = std::cos(1.1f);
        // The point of the quad's plane (z = 1) on the way from ground point p to the light.
        auto shadowed = [&](const float3& p, float grow) {
            const float3 q = p + (c.position - p) * (1.0f / c.position.z);
            return std::fabs(q.x) <= 0.75f + grow && std::fabs(q.y) <= 0.75f + grow;
        };
        int inShadow = 0;
        auto value = [&](const float3& p) {
            if (shadowed(p, 0)) return float3{0, 0, 0};
            const float3 l = c.position - p;
            const float dist = Ozra::float3::length(l);
            const float a = std::fmax(1 - dist / d.range, 0.0f);
            float cone = 1;
            if (c.type == LightDesc::kSpot) cone = std::fmin(std::fmax((l.z / dist - co) / (ci - co), 0.0f), 1.0f);
            return float3{1, 1, 1} * (l.z / dist * a * a * cone);
        };
        expectLight(drawLights(), value, [&](const float3& p) { return shadowed(p, 0.2f) != shadowed(p, -0.2f); },
                    c.name);
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                float3 p;
                if (groundAt(float(px), float(py), p) && shadowed(p, -0.2f)) ++inShadow;
            }
        EXPECT_GT(inShadow, 20) << c.name;
    }
}

}  // namespace
