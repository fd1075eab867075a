// The light pass on the OpenGL back end (llvmpipe, offscreen): a small scene's
// G-buffer is drawn, then one light's pass, and "Light" is read back and
// compared with the value each pixel's ground point gets from the light, as
// computed here, away from the ground's edges and the shadow's outline.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_lists.h"
#include "engine/render/pipeline/light_pass.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/pipeline/shadow_maps.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/shaders/shader_database.h"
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
    // A new queue seen from eye towards target, with the ground in it.
    void lookFrom(const float3& from, const float3& at)
    {
        eye = from;
        target = at;
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, eye, target, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->addMesh(Ozra::float3x4::identity(), ground.get(), 0, material.get(), {}, {1, 1, 1, 1}, nullptr, 2);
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
        return quad({float3{-half, half, z}, float3{half, half, z}, float3{-half, -half, z}, float3{half, -half, z}}, {0, 0, 1});
    }
    IRenderMesh* quad(std::array<float3, 4> corners, const float3& normal)
    {
        float3 normals[4] = {normal, normal, normal, normal};
        Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        MeshIndexList list{indices, 6};
        MeshCreateInfo info;
        info.positions = corners.data();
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
    void addLight(const LightDesc& desc) { addLight(desc, caster.get()); }
    void addLight(const LightDesc& desc, IRenderMesh* other)
    {
        const int32_t index = queue->addLight(desc, nullptr, nullptr);
        for (IRenderMesh* mesh : {ground.get(), other})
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
    bool groundAt(float px, float py, float3& p) const
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, eye, target, {0, 0, 1});
        const float3 s{view.m[0], view.m[1], view.m[2]}, u{view.m[4], view.m[5], view.m[6]};
        const float3 f{-view.m[8], -view.m[9], -view.m[10]};
        const float c = 1.0f / std::tan(kFov * 0.5f), aspect = float(kWidth) / kHeight;
        const float x = (px / kWidth) * 2 - 1, y = 1 - (py / kHeight) * 2;
        const float3 d = s * (x * aspect / c) + u * (y / c) + f;
        if (d.z >= 0) return false;
        p = eye + d * (-eye.z / d.z);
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
    float3 eye = kEye, target = kTarget;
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

// The shadow maps' depth bias (0.00003, slope 4) under a cascaded sun and a
// shadowed spot, with a wall standing on the ground: the lit ground is fully
// lit everywhere (no acne) and the wall's shadow begins close to its foot.
// The slope term moves the wall's depth by 4 texels' worth of its slope,
// which leaves a lit strip of about 4 cos^2 a ground texels (a the light's
// angle to the wall; about 3 here): never more than 4.
TEST_F(LightGl, DepthBiasLeavesNoAcneAndOnlyTheSlopeStripAtACastersFoot)
{
    render->deviceSettings.shadowMapSize[0] = render->deviceSettings.shadowMapSize[1] = 64;
    // The wall: x = 0, |y| <= 1, 0 <= z <= 1 (a caster only: the ground is seen through it).
    std::unique_ptr<IRenderMesh> wall(quad({float3{0, 1, 1}, float3{0, -1, 1}, float3{0, 1, 0}, float3{0, -1, 0}}, {1, 0, 0}));
    ASSERT_NE(wall, nullptr);
    struct Case {
        const char* name;
        bool sun;
    };
    for (const Case& c : {Case{"light_bias_sun", true}, Case{"light_bias_spot", false}}) {
        lookFrom({1.3f, -1.4f, 1.3f}, {0.3f, 0, 0});
        LightDesc d = sunDesc(Ozra::normalizeSafe(float3{0.5f, 0.15f, -1}), 2);
        if (!c.sun) {
            d.type = LightDesc::kSpot;
            d.color = {1, 1, 1, 1};
            d.position = {-1.2f, 0.2f, 2.2f};
            d.secondPoint = Ozra::normalizeSafe(float3{0.3f, 0, 0} - d.position);
            d.innerCone = 1.4f;
            d.outerCone = 1.6f;
            d.range = 8;
            d.nearDistance = 0.2f;
            d.shadowFlags = 1;
        }
        addLight(d, wall.get());
        // The size of a shadow-map texel on the ground at the wall's foot.
        const auto& lists = *static_cast<const PipelineLightLists*>(queue->lightLists());
        float texel = 0;
        if (c.sun) {
            ASSERT_EQ(lists.suns.size(), 1u);
            const SunLightRecord& sun = lists.suns[0];
            const float footDepth = Ozra::float3::length(float3{0, 0, 0} - eye);
            int k = 0;
            while (k + 1 < sun.cascadeCount && footDepth > sun.cascades[k].sliceFar) ++k;
            texel = (sun.cascades[k].right - sun.cascades[k].left) / 64.0f / -d.secondPoint.z;
        } else {
            ASSERT_EQ(lists.spots.size(), 1u);
            const float3 toFoot = float3{0, 0, 0} - d.position;
            const float along = Ozra::dot(toFoot, d.secondPoint);
            texel = 2 * along * std::tan(d.outerCone * 0.5f) / 64.0f / (-toFoot.z / Ozra::float3::length(toFoot));
        }
        ASSERT_GT(texel, 0.01f) << c.name;

        // Where the wall hides the light: the point of the plane x = 0 on the way to the light.
        auto wallPoint = [&](const float3& p) {
            const float3 toLight = c.sun ? d.secondPoint * -1.0f : d.position - p;
            return p + toLight * (-p.x / toLight.x);
        };
        auto behindWall = [&](const float3& p, float grow) {
            const float3 q = wallPoint(p);
            return std::fabs(q.y) <= 1 + grow && q.z <= 1 + grow;
        };
        auto shadowed = [&](const float3& p) { return p.x > 0 && behindWall(p, 0); };
        const float3 colour = c.sun ? float3{0.9f, 0.7f, 0.5f} : float3{1, 1, 1};
        const float ci = std::cos(d.innerCone * 0.5f), co = std::cos(d.outerCone * 0.5f);
        auto lit = [&](const float3& p) {
            if (c.sun) return colour * -d.secondPoint.z;
            const float3 l = d.position - p;
            const float dist = Ozra::float3::length(l);
            const float a = std::fmax(1 - dist / d.range, 0.0f);
            const float cosAngle = -Ozra::dot(l, d.secondPoint) / dist;
            const float cone = std::fmin(std::fmax((cosAngle - co) / (ci - co), 0.0f), 1.0f);
            return colour * (l.z / dist * a * a * cone);
        };
        const auto light = drawLights();
        // Left out: the strip at the foot and the shadow's other edges.
        expectLight(light, [&](const float3& p) { return shadowed(p) ? float3{0, 0, 0} : lit(p); },
                    [&](const float3& p) {
                        return std::fabs(p.x) < 4 * texel || (p.x > 0 && behindWall(p, 0.1f) != behindWall(p, -0.1f));
                    },
                    c.name);
        // The widest lit strip in front of the foot, in texels, and the shadowed pixels seen.
        float gap = 0;
        int inShadow = 0;
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                float3 p;
                if (!groundAt(float(px), float(py), p) || p.x <= 0 || !behindWall(p, -0.1f)) continue;
                ++inShadow;
                const float* l = &light[(size_t(py) * kWidth + size_t(px)) * 4];
                if (l[0] > 0.5f * lit(p).x) gap = std::fmax(gap, p.x / texel);
            }
        EXPECT_GT(inShadow, 100) << c.name;
        EXPECT_LE(gap, 4.0f) << c.name << ": lit " << gap << " texels past the foot";
        frame->endFrame();
    }
}

// Each face of a shadowed point light writes its atlas cell with the depth of
// what it sees first (the small quad, else the ground, else nothing: the
// cleared 1), through the face's own view: the atlas, read back as raw depth,
// matches the depth computed here for every texel, within the depth bias.
TEST_F(LightGl, PointFacesWriteTheDepthTheySeeIntoTheirCells)
{
    constexpr uint32_t kCell = 32;
    render->deviceSettings.shadowMapSize[0] = render->deviceSettings.shadowMapSize[1] = kCell;
    LightDesc d;
    d.type = LightDesc::kPoint;
    d.position = {0.3f, 0.2f, 2.0f};
    d.color = {1, 1, 1, 1};
    d.range = 8;
    d.shadowFlags = 1;
    d.nearDistance = 0.2f;
    addLight(d);
    const auto& lists = *static_cast<const PipelineLightLists*>(queue->lightLists());
    ASSERT_EQ(lists.points.size(), 1u);
    const PointLightRecord record = lists.points[0];
    ASSERT_FALSE(drawLights().empty());

    // The atlas copied texel for texel into a float target.
    ShadowMapSet* set = shadowMapSet();
    ASSERT_TRUE(set && set->pointAtlas.surface && set->pointAtlas.surface->texture);
    const uint32_t w = 3 * kCell, h = 2 * kCell;
    ASSERT_EQ(set->pointAtlas.width, w);
    d3d::IDirect3DDevice9* device = renderDevice()->device();
    const char vsText[] = "//!d3dsh vs 1\nvoid main() { gl_Position = vec4(d3d_POSITION0.xy, 0.5, 1.0); }\n";
    const char psText[] =
        "//!d3dsh ps 1\nuniform sampler2D d3d_s0;\n"
        "void main() { d3d_COLOR0 = vec4(texelFetch(d3d_s0, ivec2(gl_FragCoord.xy), 0).r, 0.0, 0.0, 1.0); }\n";
    d3d::IDirect3DVertexShader9* vs = nullptr;
    d3d::IDirect3DPixelShader9* ps = nullptr;
    d3d::IDirect3DTexture9* copy = nullptr;
    d3d::IDirect3DSurface9 *copySurface = nullptr, *readable = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsText, sizeof vsText - 1, &vs), d3d::D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psText, sizeof psText - 1, &ps), d3d::D3D_OK);
    ASSERT_EQ(device->CreateTexture(w, h, 1, d3d::D3DUSAGE_RENDERTARGET, d3d::D3DFMT_R32F, d3d::D3DPOOL_DEFAULT, &copy,
                                    nullptr),
              d3d::D3D_OK);
    copy->GetSurfaceLevel(0, &copySurface);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(w, h, d3d::D3DFMT_R32F, d3d::D3DPOOL_SYSTEMMEM, &readable, nullptr),
              d3d::D3D_OK);
    device->SetRenderTarget(0, copySurface);
    device->SetDepthStencilSurface(nullptr);
    device->SetRenderState(d3d::D3DRS_ZENABLE, 0);
    device->SetRenderState(d3d::D3DRS_STENCILENABLE, 0);
    device->SetRenderState(d3d::D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(d3d::D3DRS_CULLMODE, d3d::D3DCULL_NONE);
    device->SetRenderState(d3d::D3DRS_COLORWRITEENABLE, 0xF);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetVertexDeclaration(nullptr);
    device->SetFVF(d3d::D3DFVF_XYZ);
    device->SetTexture(0, set->pointAtlas.surface->texture);
    const float triangle[9] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};  // covers the target
    device->BeginScene();
    device->DrawPrimitiveUP(d3d::D3DPT_TRIANGLELIST, 1, triangle, 12);
    device->EndScene();
    std::vector<float> depth(size_t(w) * h);
    ASSERT_EQ(device->GetRenderTargetData(copySurface, readable), d3d::D3D_OK);
    d3d::D3DLOCKED_RECT locked{};
    ASSERT_EQ(readable->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY), d3d::D3D_OK);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&depth[size_t(y) * w], static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                    w * 4);
    readable->UnlockRect();
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    readable->Release();
    copySurface->Release();
    copy->Release();
    vs->Release();
    ps->Release();
    renderDevice()->resetState();

    // Face f's cell: column f / 2, row f % 2. Texel (i, j) of a cell is seen
    // along the face's view ray through (i / s x 2 - 1, 1 - j / s x 2).
    auto expectedDepth = [&](int face, float i, float j) {
        const RenderView& v = record.faces[face].view;
        const float x = i / kCell * 2 - 1, y = 1 - j / kCell * 2;
        const float3 r0{v.view.m[0], v.view.m[1], v.view.m[2]}, r1{v.view.m[4], v.view.m[5], v.view.m[6]},
            r2{v.view.m[8], v.view.m[9], v.view.m[10]};
        const float3 ray = r0 * (x / v.projection.m[0]) + r1 * (y / v.projection.m[5]) - r2;
        float nearest = -1;
        for (const auto& [z, half] : {std::pair{1.0f, 0.75f}, std::pair{0.0f, kGround}}) {
            if (ray.z >= 0) continue;
            const float t = (z - d.position.z) / ray.z;
            const float3 p = d.position + ray * t;
            if (std::fabs(p.x) <= half && std::fabs(p.y) <= half && (nearest < 0 || t < nearest)) nearest = t;
        }
        if (nearest < 0) return 1.0f;
        const float3 p = d.position + ray * nearest;
        const float* m = v.depthViewProjection.m;
        const float cz = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
        const float cw = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
        return cz / cw > 1.0f ? 1.0f : cz / cw;
    };
    int checked = 0, mismatched = 0;
    for (int face = 0; face < 6; ++face)
        for (uint32_t j = 1; j + 1 < kCell; ++j)
            for (uint32_t i = 1; i + 1 < kCell; ++i) {
                const float z = expectedDepth(face, float(i), float(j));
                // The steepest change to a neighbour; texels on an outline are left out.
                float slope = 0;
                for (const auto& [di, dj] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
                    slope = std::fmax(slope, std::fabs(expectedDepth(face, float(i) + di, float(j) + dj) - z));
                if (slope > 0.01f || (z == 1.0f) != (slope == 0.0f && z == 1.0f)) continue;
                const uint32_t x = uint32_t(face / 2) * kCell + i, y = uint32_t(face % 2) * kCell + j;
                const float actual = depth[size_t(y) * w + x];
                ++checked;
                if (actual < z - slope - 1e-5f || actual > z + 0.00003f + 6 * slope + 1e-5f) {
                    if (++mismatched <= 5)
                        ADD_FAILURE() << "face " << face << " texel " << i << "," << j << ": " << actual << " for " << z;
                }
            }
    EXPECT_EQ(mismatched, 0);
    EXPECT_GT(checked, int(6 * kCell * kCell / 2));
}

}  // namespace
