// Lens flares through the whole deferred frame on the OpenGL back end
// (llvmpipe under SDL's offscreen driver): a crate-like box left of the
// middle and a tall pillar at the right edge, drawn deferred; flare points in
// the open, behind and in front of the boxes. The visibility pass writes one
// texel per distinct flare position (read back from "Flare visibility"), and a
// flare configuration's quads show scaled by their texel. The scene's depth
// reaches the visibility pass as "FloatDepth", view depth / far (this device
// has no native depth). Expected values are computed here from the boxes'
// projected outlines; pixels are compared away from every edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/core/input/screen_view.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "tests/support/fake_render_window.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/flare_writer.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 20.0f;
constexpr uint32_t kAlbedo = 0xFF80C040;
constexpr float kAmbient = 0.5f;
const Ozra::float4 kClear{0.2f, 0.4f, 0.6f, 1.0f};
// The visibility pass tests a square of 5 x 5 taps two pixels apart centred on the point.
constexpr int kTaps = 5;
constexpr float kTapStep = 2.0f;
// Flare points lie this far in front of the eye; the boxes are nearer, the pillar's near
// face nearest.
constexpr float kFlareDepth = 10.0f;
constexpr float kPillarNear = 4.0f;

struct Box {
    Ozra::float3 low, high;  // camera space (the camera sits at the origin looking down -z)
};
// The crate: about columns 6 to 29, rows 17 to 39. The pillar: from column 51.5 to past the
// right edge, taller than the picture (its left outline is its far face's edge).
const Box kCrate{{-3.5f, -2.0f, -6.5f}, {-0.5f, 1.0f, -6.0f}};
Box pillarBox(float leftColumn, const float* projection)
{
    // The far face at depth 5 puts its left edge on leftColumn.
    const float x = (2.0f * leftColumn / kWidth - 1.0f) * 5.0f / projection[0];
    return {{x, -20.0f, -5.0f}, {x + 6.0f, 20.0f, -kPillarNear}};
}

// Screen pixels (x right, y down, pixel centres at .5) of a camera-space point.
Ozra::float2 pixelOf(const Ozra::float3& p, const float* m)
{
    const float x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    const float y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    return {(0.5f + 0.5f * x / w) * kWidth, (0.5f - 0.5f * y / w) * kHeight};
}
// The camera-space point at `depth` that shows at screen pixel (px, py).
Ozra::float3 pointAt(float px, float py, float depth, const float* m)
{
    return {(2.0f * px / kWidth - 1.0f) * depth / m[0], (1.0f - 2.0f * py / kHeight) * depth / m[5], -depth};
}

// An axis-aligned box's outline on the screen: the bounds of its projected corners. Its edges
// along x and y project to horizontal and vertical lines, so the bounds are exact away from
// the corners, where the depth edges cut them.
struct Outline {
    float left, top, right, bottom;
    bool inside(float x, float y, float margin) const
    {
        return x > left + margin && x < right - margin && y > top + margin && y < bottom - margin;
    }
    bool near(float x, float y, float margin) const
    {
        return x > left - margin && x < right + margin && y > top - margin && y < bottom + margin &&
               !inside(x, y, margin);
    }
};
Outline outlineOf(const Box& b, const float* m)
{
    Outline o{1e9f, 1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 8; ++i) {
        const Ozra::float2 p = pixelOf({i & 1 ? b.high.x : b.low.x, i & 2 ? b.high.y : b.low.y,
                                        i & 4 ? b.high.z : b.low.z},
                                       m);
        o.left = std::min(o.left, p.x);
        o.right = std::max(o.right, p.x);
        o.top = std::min(o.top, p.y);
        o.bottom = std::max(o.bottom, p.y);
    }
    return o;
}

// The part of a point's tap square that sees past the boxes (the scene's depth there lies
// beyond the point), as the visibility pass measures it. Points nearer than every box see
// everything; a point off the screen sees nothing.
float expectedVisibility(const Ozra::float3& point, const std::vector<Outline>& boxes, const float* m)
{
    const Ozra::float2 c = pixelOf(point, m);
    if (c.x < 0 || c.y < 0 || c.x > kWidth || c.y > kHeight) return 0.0f;
    if (-point.z < kPillarNear) return 1.0f;
    int seen = 0;
    for (int j = 0; j < kTaps; ++j)
        for (int i = 0; i < kTaps; ++i) {
            const float x = c.x + (float(i) - (kTaps - 1) / 2.0f) * kTapStep;
            const float y = c.y + (float(j) - (kTaps - 1) / 2.0f) * kTapStep;
            bool hidden = false;
            for (const Outline& o : boxes) {
                // Taps are placed well inside or outside the outlines, never on them.
                EXPECT_FALSE(o.near(x, y, 0.4f)) << "tap " << x << "," << y << " on an outline";
                hidden = hidden || o.inside(x, y, 0.0f);
            }
            seen += hidden ? 0 : 1;
        }
    return float(seen) / float(kTaps * kTaps);
}

int channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
uint32_t pixel(const Ozra::float3& rgb)
{
    auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return 0xFF000000 | byte(rgb.x) << 16 | byte(rgb.y) << 8 | byte(rgb.z);
}
Ozra::float3 colourOf(uint32_t argb)
{
    return {float(channel(argb, 16)) / 255.0f, float(channel(argb, 8)) / 255.0f, float(channel(argb, 0)) / 255.0f};
}

// Hands the flare elements the test's white texture, whatever they name.
struct WhiteTextures : ITextureMap {
    IRenderTexture* getTexture(const char*, uint32_t) override { return white; }
    void releaseTexture(IRenderTexture*) override {}
    IRenderTexture* white = nullptr;
};

class FlareVisibilityGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);
        albedo = texture(kAlbedo);
        white = texture(0xFFFFFFFF);
        MaterialValueDesc value{};
        value.name = Ozra::internString("TexDiffuse");
        value.texture = {static_cast<IRenderTexture*>(albedo.get()), 0, 0, MaterialTexture::kClamp};
        value.type = MaterialValueDesc::kTexture;
        deferred.reset(render->createMaterial({{value}, {{"shader", "mat_Common.fx"}}}));
        ASSERT_NE(deferred, nullptr);
        ASSERT_FALSE(deferred->invalid());
        deferred->flags |= MaterialFlags::TwoSided;

        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        Ozra::float4x4::lookAt(view, {0, 0, 0}, {0, 0, -1}, {0, 1, 0});
        Ozra::float3 p;
        Ozra::float3x4::transformPoint(view, p, {1, 2, -3});
        ASSERT_NEAR(p.x, 1, 1e-5f);  // camera space is world space
        ASSERT_NEAR(p.y, 2, 1e-5f);
        ASSERT_NEAR(p.z, -3, 1e-5f);
        pillar = pillarBox(kPillarEdge, projection.m);
        crateMesh.reset(boxMesh(kCrate));
        pillarMesh.reset(boxMesh(pillar));
        ASSERT_TRUE(crateMesh && pillarMesh);
        outlines = {outlineOf(kCrate, projection.m), outlineOf(pillar, projection.m)};
        ASSERT_NEAR(outlines[1].left, kPillarEdge, 1e-3f);
        useDatabase();

        // Flares take their aspect from the current view's picture.
        screenWindow = std::make_unique<OzraTest::FakeRenderWindow>(kWidth, kHeight);
        screen.setRenderWindow(screenWindow.get());
        previousView = Ozra::renderSystem().currentView;
        Ozra::renderSystem().currentView = &screen;
        textures.white = white.get();
        setFlareTextureSource(&textures);
    }
    void TearDown() override
    {
        setFlareTextureSource(nullptr);
        Ozra::renderSystem().currentView = previousView;
        queue.reset();
        crateMesh.reset();
        pillarMesh.reset();
        deferred.reset();
        albedo.reset();
        white.reset();
        shaderDatabase().setBaseName("shaders");
    }

    std::unique_ptr<RenderTexture> texture(uint32_t argb)
    {
        std::unique_ptr<RenderTexture> t(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "t"));
        EXPECT_TRUE(t->upload(&argb, 0));
        return t;
    }
    IRenderMesh* boxMesh(const Box& b)
    {
        const Ozra::float3 l = b.low, h = b.high;
        // Four corners per face, each face with its own normal.
        const Ozra::float3 faces[6][4] = {
            {{l.x, l.y, h.z}, {h.x, l.y, h.z}, {h.x, h.y, h.z}, {l.x, h.y, h.z}},  // near
            {{l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z}, {h.x, l.y, l.z}},  // far
            {{l.x, l.y, l.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {l.x, h.y, l.z}},  // left
            {{h.x, l.y, l.z}, {h.x, h.y, l.z}, {h.x, h.y, h.z}, {h.x, l.y, h.z}},  // right
            {{l.x, h.y, l.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z}, {h.x, h.y, l.z}},  // top
            {{l.x, l.y, l.z}, {h.x, l.y, l.z}, {h.x, l.y, h.z}, {l.x, l.y, h.z}},  // bottom
        };
        const Ozra::float3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
        std::vector<Ozra::float3> positions, normalList;
        std::vector<Ozra::float2> uvs;
        std::vector<uint32_t> indices;
        for (int f = 0; f < 6; ++f) {
            const uint32_t base = uint32_t(positions.size());
            for (int c = 0; c < 4; ++c) {
                positions.push_back(faces[f][c]);
                normalList.push_back(normals[f]);
                uvs.push_back({c == 1 || c == 2 ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f});
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
        }
        MeshIndexList list{indices.data(), uint32_t(indices.size())};
        MeshCreateInfo info;
        info.positions = positions.data();
        info.normals = normalList.data();
        info.texCoords[0] = uvs.data();
        info.vertexCount = uint32_t(positions.size());
        info.indexLists = &list;
        info.indexListCount = 1;
        return render->createMesh(info);
    }
    void useDatabase()
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        const uint32_t bits = deferred->passFeatures.words[0] | static_cast<RenderMesh*>(crateMesh.get())->passFeatures.words[0];
        std::string error;
        ASSERT_TRUE(test_support::addFramePrograms(builder, render->deviceSettings, {bits}, error)) << error;
        for (uint32_t p = 0; p < 64; ++p) {
            const ShaderRequest r = deferred->shader->permutationRequest(p);
            ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                           programDefines(r.defines, render->deviceSettings), deferred->shader->chain()))
                << builder.error();
        }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    // A fresh queue holding the camera, the ambient and both boxes.
    void newFrame()
    {
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->setClearColor(&kClear);
        queue->ambientParams = {kAmbient, kAmbient, kAmbient, 1};
        for (IRenderMesh* mesh : {crateMesh.get(), pillarMesh.get()})
            queue->addMesh(Ozra::float3x4::identity(), mesh, 0, deferred.get(), {}, {1, 1, 1, 1}, nullptr, 2);
    }
    void drawFrame()
    {
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
    }
    // The first `count` texels of "Flare visibility".
    std::vector<float> visibilityTexels(size_t count)
    {
        std::vector<float> out;
        if (!frame->flareVisibility || !frame->flareVisibility->surface) return out;
        d3d::IDirect3DDevice9* device = renderDevice()->device();
        d3d::IDirect3DSurface9* copy = nullptr;
        if (device->CreateOffscreenPlainSurface(256, 1, d3d::D3DFMT_R32F, d3d::D3DPOOL_SYSTEMMEM, &copy, nullptr) !=
            d3d::D3D_OK)
            return out;
        d3d::D3DLOCKED_RECT locked{};
        if (device->GetRenderTargetData(frame->flareVisibility->surface, copy) == d3d::D3D_OK &&
            copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY) == d3d::D3D_OK) {
            out.resize(count);
            std::memcpy(out.data(), locked.pBits, count * sizeof(float));
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    // The pillar's left outline: the middle of pixel 51, between two columns of taps.
    static constexpr float kPillarEdge = 51.5f;

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderTexture> albedo, white;
    std::unique_ptr<Material> deferred;
    Ozra::float3x4 view;
    Ozra::float4x4 projection;
    Box pillar{};
    std::unique_ptr<IRenderMesh> crateMesh, pillarMesh;
    std::vector<Outline> outlines;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<OzraTest::FakeRenderWindow> screenWindow;
    Ozra::ScreenView screen;
    Ozra::ScreenView* previousView = nullptr;
    WhiteTextures textures;
};

// Each distinct flare position gets the next texel, which holds the part of its tap square
// where the scene lies beyond it: 1 in the open (four quads of one flare share texel 0), 0
// behind the crate, 1 in front of it, a fraction where the pillar's edge crosses the square,
// 0 for a point off the screen.
TEST_F(FlareVisibilityGl, EachFlarePositionGetsATexelHoldingHowMuchOfItTheSceneLeavesInSight)
{
    const float* m = projection.m;
    struct Case {
        const char* what;
        Ozra::float3 point;
        int quads;
    };
    const Case cases[] = {
        {"in the open", pointAt(36.5f, 27.5f, kFlareDepth, m), 4},
        {"behind the crate", pointAt(17.5f, 27.5f, kFlareDepth, m), 1},
        {"in front of the crate", pointAt(17.5f, 27.5f, 3.0f, m), 1},
        {"partly behind the pillar", pointAt(52.5f, 27.5f, kFlareDepth, m), 1},
        {"in the open again", pointAt(36.5f, 9.5f, kFlareDepth, m), 2},
        {"off the screen", pointAt(-8.0f, 27.5f, kFlareDepth, m), 1},
    };
    newFrame();
    // Any quad on the screen will do: the points decide the texels.
    const Ozra::float2 corners[4] = {{0.4f, 0.4f}, {0.6f, 0.4f}, {0.6f, 0.6f}, {0.4f, 0.6f}};
    const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    const Ozra::float4 colours[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const uintptr_t texture = reinterpret_cast<uintptr_t>(static_cast<IRenderTexture*>(white.get()));
    for (const Case& c : cases)
        for (int q = 0; q < c.quads; ++q)
            queue->addDepthTestedQuad2D(corners, 0.1f, uv, colours, texture, 0, c.point, 2);
    drawFrame();

    const std::vector<float> texels = visibilityTexels(std::size(cases));
    ASSERT_EQ(texels.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const float want = expectedVisibility(cases[i].point, outlines, m);
        EXPECT_NEAR(texels[i], want, 1e-4f) << cases[i].what;
    }
    // The pillar's edge leaves two of five tap columns in sight.
    EXPECT_NEAR(expectedVisibility(cases[3].point, outlines, m), 0.4f, 1e-6f);
}

// A flare configuration's element (a 0.25 x 0.25 quad of colour (0.5, 0.25, 0.125) and the
// default alpha 1 - d/100, added) drawn by Flare::render through the frame: in the open beside
// the crate it adds its full colour; partly behind the pillar it is faded by its visibility v
// (colour and alpha both scaled, so an added quad brings v² of its colour); behind the crate it
// is gone.
TEST_F(FlareVisibilityGl, AFlareShowsInTheOpenFadesBehindThePillarsEdgeAndHidesBehindTheCrate)
{
    FlareSystem configuration;
    const ozra_writers::FlareConfigDesc desc{{},
                                             {{"core",
                                               {{"image_path:", "white.png"},
                                                {"ScX:", "0.25"},
                                                {"ScY:", "0.25"},
                                                {"R:", "0.5"},
                                                {"G:", "0.25"},
                                                {"B:", "0.125"},
                                                {"blend_mode:", "additive"}}}}};
    ASSERT_TRUE(configuration.loadFromMemory(ozra_writers::writeFlareConfig(desc), "core.flare"));
    std::unique_ptr<Flare> flare(configuration.createFlare());
    const float* m = projection.m;
    const Ozra::float3 background = colourOf(pixel({kClear.x, kClear.y, kClear.z}));
    const Ozra::float3 lit = colourOf(kAlbedo) * kAmbient;
    struct Case {
        const char* what;
        float column, row;  // where the flare shows
    };
    for (const Case c : {Case{"in the open beside the crate", 36.5f, 27.5f},
                         Case{"partly behind the pillar", 52.5f, 27.5f}, Case{"behind the crate", 17.5f, 27.5f}}) {
        SCOPED_TRACE(c.what);
        const Ozra::float3 point = pointAt(c.column, c.row, kFlareDepth, m);
        const float visibility = expectedVisibility(point, outlines, m);
        newFrame();
        // As a scene flare hands its point over: x over [-aspect, aspect], y down.
        const float aspect = float(kWidth) / kHeight;
        flare->render(point, (2.0f * c.column / kWidth - 1.0f) * aspect, 2.0f * c.row / kHeight - 1.0f, 1.0f / 30,
                      {1, 1, 1, 1}, queue.get(), {1, 1, 1, 1});
        ASSERT_EQ(queue->quads2D().size(), 1u);
        drawFrame();

        const float alpha = 1.0f - Ozra::float3::length(point) / 100.0f;
        const Ozra::float3 added = Ozra::float3{0.5f, 0.25f, 0.125f} * (alpha * visibility * visibility);
        // The quad is 12 pixels square about (column, row); its edge pixels and the pillar's
        // edge column are left out.
        const std::vector<uint32_t> actual = gl.readBackBuffer();
        ASSERT_EQ(actual.size(), size_t(kWidth) * kHeight);
        std::vector<uint32_t> want(actual.size());
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                if (std::fabs(px - c.column) > 4.5f || std::fabs(py - c.row) > 4.5f) continue;
                bool edge = false, onBox = false;
                for (const Outline& o : outlines) {
                    edge = edge || o.near(px, py, 1.0f);
                    onBox = onBox || o.inside(px, py, 0.0f);
                }
                if (!edge) want[size_t(y) * kWidth + size_t(x)] = pixel((onBox ? lit : background) + added);
            }
        test_support::ImageCompare how{kWidth, kHeight, 2, 0,
                                       [&want](int x, int y) { return want[size_t(y) * kWidth + size_t(x)] != 0; }};
        EXPECT_TRUE(test_support::imagesMatch(actual, want, how, "flare_through_frame"));
        const std::vector<float> texels = visibilityTexels(1);
        ASSERT_EQ(texels.size(), 1u);
        EXPECT_NEAR(texels[0], visibility, 1e-4f);
    }
}

}  // namespace
