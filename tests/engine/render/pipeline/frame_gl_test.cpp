// The frame renderer on the OpenGL back end (llvmpipe under SDL's offscreen
// driver), read back: the object-ID frame of a small scene (a ground quad and
// the front face of a box) and the G-buffer bindings drawing the same items
// into "Normal" and "FloatDepth"; each pixel is compared with what the camera
// computes for it, away from the silhouettes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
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
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 10.0f;
constexpr uint32_t kGroundId = 40, kBoxId = 200;
const Ozra::float3 kEye{0.3f, -4, 3}, kTarget{0, 0, 0.5f}, kUp{0, 0, 1};

// The scene: the ground z = 0 (|x|, |y| <= 3, normal +z) and the box's front
// face y = -0.5 (|x| <= 0.75, 0 <= z <= 1.2, normal -y), nearer the camera.
struct Hit {
    uint32_t id = 0;  // 0: nothing
    float depth = 0;  // view depth
    Ozra::float3 normal{};
};

class FrameGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);
        test_support::makeWhiteMaterial(render, "mat_Common.fx", diffuse, material);
        if (HasFatalFailure()) return;

        ground.reset(quad({{-3, 3, 0}, {3, 3, 0}, {-3, -3, 0}, {3, -3, 0}}, {0, 0, 1}));
        box.reset(quad({{-0.75f, -0.5f, 1.2f}, {0.75f, -0.5f, 1.2f}, {-0.75f, -0.5f, 0}, {0.75f, -0.5f, 0}},
                       {0, -1, 0}));
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(box, nullptr);

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, kUp);
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        for (const auto& [mesh, id] : {std::pair{ground.get(), kGroundId}, std::pair{box.get(), kBoxId}})
            queue->addMesh(Ozra::float3x4::identity(), mesh, 0, material.get(), {}, {1, 1, 1, 1}, nullptr,
                           id * 256 + 2);
    }
    void TearDown() override
    {
        queue.reset();
        ground.reset();
        box.reset();
        material.reset();
        diffuse.reset();
        shaderDatabase().setBaseName("shaders");
    }

    // A quad in two triangles with one normal for all four corners (top left, top right, bottom left, bottom right).
    IRenderMesh* quad(std::vector<Ozra::float3> corners, Ozra::float3 normal)
    {
        Ozra::float3 normals[4] = {normal, normal, normal, normal};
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

    // A database with the programs of the given caches for the material's variant.
    void useDatabase(std::initializer_list<ShaderVariantCache*> caches, std::initializer_list<BuiltinEffect*> effects = {})
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        const uint32_t variant = material->passFeatures.words[0] |
                                 static_cast<RenderMesh*>(ground.get())->passFeatures.words[0];
        for (ShaderVariantCache* cache : caches) {
            const ShaderRequest r = cache->variantRequest(variant);
            ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                           programDefines(r.defines, render->deviceSettings), cache->parameters().head()))
                << builder.error();
        }
        for (BuiltinEffect* effect : effects)
            ASSERT_TRUE(builder.addProgram(effect->file(), effect->vertexEntry(), effect->pixelEntry(),
                                           programDefines({}, render->deviceSettings), effect->parameters().head()))
                << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }

    // What the ray through screen point (px, py) meets first; pixel centres lie at
    // whole coordinates, as Direct3D 9 samples them.
    static Hit hitAt(float px, float py)
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, kUp);
        const Ozra::float3 s{view.m[0], view.m[1], view.m[2]}, u{view.m[4], view.m[5], view.m[6]};
        const Ozra::float3 f{-view.m[8], -view.m[9], -view.m[10]};
        const float c = 1.0f / std::tan(kFov * 0.5f), aspect = float(kWidth) / kHeight;
        const float x = (px / kWidth) * 2 - 1, y = 1 - (py / kHeight) * 2;
        const Ozra::float3 d = s * (x * aspect / c) + u * (y / c) + f;
        Hit best;
        float bestT = 1e30f;
        // The box face: y = -0.5.
        if (d.y != 0) {
            const float t = (-0.5f - kEye.y) / d.y;
            const Ozra::float3 p = kEye + d * t;
            if (t > 0 && std::fabs(p.x) <= 0.75f && p.z >= 0 && p.z <= 1.2f && t < bestT) {
                bestT = t;
                best = {kBoxId, t, {0, -1, 0}};
            }
        }
        if (d.z != 0) {
            const float t = -kEye.z / d.z;
            const Ozra::float3 p = kEye + d * t;
            if (t > 0 && std::fabs(p.x) <= 3 && std::fabs(p.y) <= 3 && t < bestT) {
                bestT = t;
                best = {kGroundId, t, {0, 0, 1}};
            }
        }
        // t runs along d, whose part along the view direction is 1: t is the view depth.
        return best;
    }
    // Pixels whose neighbourhood (a pixel and a half around the centre) sees one surface only.
    static bool awayFromEdges(int px, int py)
    {
        const uint32_t id = hitAt(float(px), float(py)).id;
        for (float dy : {-1.5f, 0.0f, 1.5f})
            for (float dx : {-1.5f, 0.0f, 1.5f})
                if (hitAt(px + dx, py + dy).id != id) return false;
        return px > 0 && py > 0 && px < kWidth - 1 && py < kHeight - 1;
    }

    // A surface's pixels, 32 bits each, through a system-memory copy of its format.
    template <class T>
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
                            size_t(desc.Width) * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderTexture> diffuse;
    std::unique_ptr<Material> material;
    std::unique_ptr<IRenderMesh> ground, box;
    std::unique_ptr<RenderQueue> queue;
};

uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST_F(FrameGl, ObjectIdFrameReadsBackTheRenderIdsAndZeroElsewhere)
{
    useDatabase({&renderDevice()->builtinEffects.objectId});
    render->setOutputWindow(render->renderWindow(0));
    render->renderObjectIds(queue.get());
    const std::vector<uint32_t> actual = gl.readBackBuffer();
    ASSERT_EQ(actual.size(), size_t(kWidth) * kHeight);

    int compared = 0, wrong = 0, seen[2] = {};
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            if (!awayFromEdges(px, py)) continue;
            const uint32_t id = hitAt(float(px), float(py)).id;
            const uint32_t pixel = actual[size_t(py) * kWidth + size_t(px)];
            ++compared;
            if (id == kGroundId) ++seen[0];
            if (id == kBoxId) ++seen[1];
            const bool ok = std::abs(int(channel(pixel, 16)) - int(id)) <= 2 && channel(pixel, 8) <= 2 &&
                            channel(pixel, 0) <= 2;
            if (!ok && ++wrong <= 5) ADD_FAILURE() << "pixel " << px << "," << py << ": " << std::hex << pixel;
        }
    EXPECT_EQ(wrong, 0) << " of " << compared;
    if (wrong) {
        std::string map;
        for (int py = 0; py < kHeight; ++py, map += '\n')
            for (int px = 0; px < kWidth; ++px) {
                const uint32_t r = channel(actual[size_t(py) * kWidth + size_t(px)], 16);
                const uint32_t e = hitAt(float(px), float(py)).id;
                map += r == kGroundId ? (e == kGroundId ? 'g' : 'G') : r == kBoxId ? (e == kBoxId ? 'b' : 'B') : (e ? 'X' : '.');
            }
        std::printf("%s", map.c_str());
    }
    // The scene covers part of the frame with each item and leaves some of it empty.
    EXPECT_GT(seen[0], 100);
    EXPECT_GT(seen[1], 50);
    EXPECT_GT(compared - seen[0] - seen[1], 50);
}

// The G-buffer pass draws both items into "Normal" (the view-space normal,
// scaled by the normal fit, as 0.5 + n / 2) and "FloatDepth" (view depth /
// far); where nothing is drawn "FloatDepth" holds the far distance.
TEST_F(FrameGl, GBufferPassDrawsNormalsAndViewDepths)
{
    ASSERT_EQ(render->deviceSettings.nativeDepth, 0);
    RenderDevice* rd = renderDevice();
    useDatabase({&rd->builtinEffects.zpass}, {&rd->builtinEffects.fill});
    frame->beginWindowFrame(render->renderWindow(0));
    frame->prepareQueue(queue.get());
    TargetSet* set = frame->targets;
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->floatDepth, nullptr);
    EXPECT_EQ(frame->buckets[2].size(), 2u);  // the common material: alpha-tested, deferred
    const int32_t rect[4] = {0, 0, kWidth, kHeight};
    frame->viewport = rect;
    ASSERT_TRUE(frame->beginGBuffer());
    frame->renderGBuffer();
    frame->pass = 0;
    const std::vector<uint32_t> normals = readSurface<uint32_t>(set->normal->surface);
    const std::vector<float> depths = readSurface<float>(set->floatDepth->surface);
    frame->endFrame();
    rd->resetState();
    ASSERT_EQ(normals.size(), size_t(kWidth) * kHeight);
    ASSERT_EQ(depths.size(), size_t(kWidth) * kHeight);

    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, kEye, kTarget, kUp);
    int compared = 0, wrong = 0, background = 0;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            const Hit hit = hitAt(float(px), float(py));
            if (!awayFromEdges(px, py)) continue;
            const size_t i = size_t(py) * kWidth + size_t(px);
            if (!hit.id) {
                ++background;
                if (std::fabs(depths[i] - kFar) > kFar * 1e-5f && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << ": background depth " << depths[i];
                continue;
            }
            ++compared;
            // The stored normal's direction is the view-space normal.
            const Ozra::float3 n = hit.normal;
            const Ozra::float3 expected{view.m[0] * n.x + view.m[1] * n.y + view.m[2] * n.z,
                                        view.m[4] * n.x + view.m[5] * n.y + view.m[6] * n.z,
                                        view.m[8] * n.x + view.m[9] * n.y + view.m[10] * n.z};
            Ozra::float3 stored{channel(normals[i], 16) / 255.0f * 2 - 1, channel(normals[i], 8) / 255.0f * 2 - 1,
                                channel(normals[i], 0) / 255.0f * 2 - 1};
            const float length = Ozra::float3::length(stored);
            stored = stored * (length > 0 ? 1.0f / length : 0.0f);
            const Ozra::float3 diff = stored - expected;
            const bool normalOk = Ozra::float3::length(diff) < 4.0f / 255.0f * 2;
            const bool depthOk = std::fabs(depths[i] - hit.depth / kFar) <= 2.0f / 255.0f;
            if ((!normalOk || !depthOk) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << px << "," << py << ": normal " << stored.x << " " << stored.y << " "
                              << stored.z << " (" << expected.x << " " << expected.y << " " << expected.z
                              << "), depth " << depths[i] << " (" << hit.depth / kFar << ")";
        }
    EXPECT_EQ(wrong, 0) << " of " << compared;
    EXPECT_GT(compared, 500);
    EXPECT_GT(background, 50);
}

// After a resize the window's set is made again at the new size over the new
// back buffer and depth, every target at its size and format, and the
// object-ID frame draws into it.
TEST_F(FrameGl, AResizedWindowBorrowsItsNewSurfaces)
{
    useDatabase({&renderDevice()->builtinEffects.objectId});
    IRenderWindow* window = render->renderWindow(0);
    render->setOutputWindow(window);
    render->renderObjectIds(queue.get());
    ASSERT_EQ(frame->targetSets().size(), 1u);
    std::vector<std::pair<std::string, d3d::D3DFORMAT>> formats;
    for (const auto& t : frame->targetSets()[0]->allTargets) formats.push_back({t->name(), t->format});

    window->setSize(40, 30);
    ASSERT_TRUE(render->isDeviceLost());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(render->resetDevice());
    testing::internal::GetCapturedStdout();
    render->renderObjectIds(queue.get());
    ASSERT_EQ(frame->targetSets().size(), 1u);
    const TargetSet& set = *frame->targetSets()[0];
    RenderWindow* main = renderDevice()->window(0);
    EXPECT_EQ(set.output->surface, main->backBuffer);
    EXPECT_EQ(set.depth->surface, main->depthSurface);
    ASSERT_EQ(set.allTargets.size(), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        const RenderTarget& t = *set.allTargets[i];
        d3d::D3DSURFACE_DESC desc{};
        ASSERT_NE(t.surface, nullptr) << t.name();
        t.surface->GetDesc(&desc);
        EXPECT_EQ(t.name(), formats[i].first);
        if (i) {  // the first is the back buffer
            EXPECT_EQ(desc.Format, formats[i].second) << t.name();
        }
        const bool half = t.name() == "Ambient" || t.name() == "Particles", one = t.name() == "HDRCfg";
        EXPECT_EQ(desc.Width, one ? 1u : half ? 20u : 40u) << t.name();
        EXPECT_EQ(desc.Height, one ? 1u : half ? 15u : 30u) << t.name();
    }
    // The ground covers the bottom rows of the smaller frame too.
    const std::vector<uint32_t> ids = readSurface<uint32_t>(main->backBuffer);
    ASSERT_EQ(ids.size(), 40u * 30u);
    EXPECT_EQ(channel(ids[29 * 40 + 20], 16), kGroundId);
    EXPECT_EQ(channel(ids[0], 16), 0u);
}

}  // namespace
