// The frame's 2D overlay on the null device: which queue records share one
// strip, the strip's vertex order with its joining vertices, the half-pixel
// move, and the program and blending each strip is drawn with.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/materials/material.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// Quads are put into a render queue, one headless frame is rendered, and the result is read back
// from the null device's draw log as triangle strips. The fixture first writes shader declarations
// and a shader database into a temporary folder, so that a strip's program can be recognised by
// its pixel shader pointer. Each test then fills the queue, calls drawStrips() and checks the
// records, unpacking their vertex bytes where the order matters. The queue keeps its records after
// a frame, so tests that draw several cases clear it between them.
constexpr int kWidth = 64, kHeight = 32;

// Holds the renderer, its queue and two textures for one test. The platform controls, the current
// renderer, the declaration cache and the shader database are global, so whatever SetUp changes
// there TearDown has to put back.
class Overlay2DTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
        // An LDR device: the frame draws straight into the output, which the overlay then copies.
        d3d::nullControls().profile = d3d::nullHdrProfile(0, false);
        // Device creation points the declaration cache at the test's folder: put it back after.
        declFolder = ShaderDeclCache::instance().folder();
        // Declarations read by an earlier test must not stand in for the two files written below.
        ShaderDeclCache::instance().clear();
        const std::string materials = folder.file("Engine/shaders/Materials");
        std::filesystem::create_directories(materials);
        ozra_test::writeBytes(materials + "/error.fx", text("/*\nSHADER_DECL\nSHADER_DECL_END\n*/\n"));
        ozra_test::writeBytes(materials + "/mat_dudv.fx",
                              text("/*\nSHADER_DECL\nshader_property DuDv 1\nSHADER_DECL_END\n*/\n"));
        RenderSettings settings;
        settings.firstWindow.width = kWidth;
        settings.firstWindow.height = kHeight;
        settings.engineDataFolder = folder.file("Engine");
        // Capturing standard output keeps device creation messages out of the test log.
        testing::internal::CaptureStdout();
        render.reset(dynamic_cast<Render_DX9*>(createRender(settings)));
        testing::internal::GetCapturedStdout();
        // A failed assertion leaves SetUp at once, but gtest still runs TearDown, which is why the
        // shutdown there checks for a null renderer.
        ASSERT_NE(render, nullptr);
        render->setOutputWindow(render->renderWindow(0));
        // The plain 2D variants (none, "_Tex1", "_DUDV", both), each its own pixel shader.
        Shader2D& cache = renderDevice()->builtinEffects.shader2d;
        // The two low bits choose the defines: 0 has none, 1 has "_Tex1", 2 has "_DUDV" and 3 has
        // both. The key is built from the defines in this order, so the variant's own come first,
        // then the global ones, then "_PC".
        for (uint32_t variant = 0; variant < 4; ++variant) {
            std::vector<ShaderDefine> defines;
            if (variant & 1) defines.push_back({"_Tex1", ""});
            if (variant & 2) defines.push_back({"_DUDV", ""});
            for (const ShaderDefine& d : globalShaderDefines()) defines.push_back(d);
            defines.push_back({"_PC", "1"});
            std::string key;
            buildShaderKey(key, "ozra_2d.fx", "VShader", "PShader", defines, cache.parameters().head());
            // The variant number in the pixel shader text makes the four programs differ, while
            // the vertex shader text is the same for all. In each constant pair the second number
            // is the pixel sampler and -1 means not used.
            writer.add(key, "//!d3dsh vs 1\n2d", "//!d3dsh ps 1\n2d variant " + std::to_string(variant),
                       {{-1, 0}, {-1, 1}});
        }
        useDatabase();
        for (auto& t : textures) t.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 4, 4, "t"));
        queue.reset(render->createRenderQueue());
    }
    // The queue and textures go before the device is shut down, and the global pointer is cleared
    // once the renderer is gone. The database name and declaration folder are restored so that
    // later tests don't look in this test's folder.
    void TearDown() override
    {
        queue.reset();
        for (auto& t : textures) t.reset();
        if (render) render->shutdown();
        render.reset();
        setRender(nullptr);
        shaderDatabase().setBaseName("shaders");
        ShaderDeclCache::instance().clear();
        ShaderDeclCache::instance().setFolder(declFolder);
        d3d::resetNullControls();
    }
    static std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
    // The file holds only what the writer has been given so far, so a test that adds a program
    // must call this again before drawing. The base name is passed without the ".cache" ending.
    void useDatabase()
    {
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }

    // A quad at pixel x (0-based, 4 pixels square) of the top row; its corner
    // colours count up from `first` so that every vertex can be told apart.
    void addQuad(int x, IRenderTexture* texture, IRenderTexture* second, uint32_t flags, uint32_t first = 0)
    {
        // Corners are fractions of the output: x = 8 gives 8/64 = 0.125 to 12/64 = 0.1875, and the
        // height is 4/32 = 0.125.
        const float x0 = float(x) / kWidth, x1 = float(x + 4) / kWidth, y1 = 4.0f / kHeight;
        const Ozra::float2 corners[4] = {{x0, 0}, {x1, 0}, {x1, y1}, {x0, y1}};
        const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {0, 1, 0, 1}};
        Ozra::float4 colours[4];
        // The added half keeps a truncating conversion to bytes on the intended number: first = 10
        // and i = 2 give 12.5/255, which is stored as 12 in red.
        for (int i = 0; i < 4; ++i) colours[i] = {(float(first + uint32_t(i)) + 0.5f) / 255.0f, 0, 0, 1};
        queue->addQuad2D(corners, 0.5f, uv, colours, reinterpret_cast<uintptr_t>(texture),
                         reinterpret_cast<uintptr_t>(second), flags);
    }
    // The strips the frame drew, as their vertices.
    std::vector<d3d::DrawRecord> drawStrips()
    {
        // Without this the log would still hold the draws of earlier frames in the same test.
        d3d::clearNullDrawLog(renderDevice()->device());
        render->renderFrame(queue.get());
        std::vector<d3d::DrawRecord> strips;
        // The frame may log other draws too; only triangle strips count as overlay output. Records
        // are copied, so they outlive the next clearing of the log.
        for (const d3d::DrawRecord& r : d3d::nullDrawLog(renderDevice()->device()))
            if (r.params.primitive == d3d::D3DPT_TRIANGLESTRIP) strips.push_back(r);
        return strips;
    }
    static std::vector<SpriteVertex> vertices(const d3d::DrawRecord& r)
    {
        std::vector<SpriteVertex> v(r.userVertices.size() / sizeof(SpriteVertex));
        // The log keeps raw bytes, so they are copied into real vertices rather than read through
        // a cast pointer.
        std::memcpy(v.data(), r.userVertices.data(), v.size() * sizeof(SpriteVertex));
        return v;
    }

    ozra_test::TempFolder folder;
    std::string declFolder;
    Ozra::ShaderDbWriter writer;
    std::unique_ptr<Render_DX9> render;
    std::unique_ptr<RenderTexture> textures[2];
    std::unique_ptr<IRenderQueue> queue;
};

TEST_F(Overlay2DTest, RecordsOfOneStateShareAStripJoinedByTwoRepeatedVertices)
{
    for (int i = 0; i < 3; ++i) addQuad(8 * i, textures[0].get(), nullptr, 1, uint32_t(10 * i));
    const std::vector<d3d::DrawRecord> strips = drawStrips();
    ASSERT_EQ(strips.size(), 1u);
    // Three quads of 4 vertices and two joins of 2 make 16 vertices, hence 16 - 2 = 14 triangles.
    // Six of them are visible; each join adds four of zero area.
    EXPECT_EQ(strips[0].params.primitiveCount, 14u);
    EXPECT_EQ(strips[0].params.userStride, 32u);
    // Corners 1, 2, 4, 3 of each quad; between quads the last vertex again and the next one's first.
    std::vector<uint32_t> order;
    // Red sits in bits 16 to 23 and carries the number addQuad gave the corner.
    for (const SpriteVertex& v : vertices(strips[0])) order.push_back((v.color >> 16) & 0xFF);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 3, 2, 2, 10, 10, 11, 13, 12, 12, 20, 20, 21, 23, 22}));
    // Half a pixel up and left: the first corner of the first quad at (-0.5, -0.5) pixels.
    const SpriteVertex first = vertices(strips[0])[0];
    EXPECT_FLOAT_EQ(first.x, -0.5f / kWidth);
    EXPECT_FLOAT_EQ(first.y, -0.5f / kHeight);
    EXPECT_FLOAT_EQ(first.z, 0.5f);
    EXPECT_EQ(strips[0].renderState(d3d::D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(strips[0].renderState(d3d::D3DRS_ZENABLE), 0u);
    EXPECT_EQ(strips[0].renderState(d3d::D3DRS_CULLMODE), d3d::DWORD(d3d::D3DCULL_NONE));
}

TEST_F(Overlay2DTest, AChangeOfTextureSecondTextureOrFlagsStartsANewStrip)
{
    IRenderTexture* a = textures[0].get();
    IRenderTexture* b = textures[1].get();
    struct Case {
        const char* what;
        IRenderTexture* secondTexture;
        IRenderTexture* secondSecond;
        uint32_t secondFlags;
        size_t strips;
    };
    // The first quad is the same in each case, with texture a, no second texture and flags 0. Each
    // later row changes one part of that state, so a count of 2 points to that part.
    const Case cases[] = {
        {"same state", a, nullptr, 0, 1},
        {"other texture", b, nullptr, 0, 2},
        {"a second texture", a, b, 0, 2},
        {"other blend mode", a, nullptr, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        queue->clear();
        addQuad(0, a, nullptr, 0);
        addQuad(8, c.secondTexture, c.secondSecond, c.secondFlags);
        EXPECT_EQ(drawStrips().size(), c.strips);
    }
}

TEST_F(Overlay2DTest, AStripTakesRecordsWhileItHoldsAtMost246Vertices)
{
    // 41 joined quads make 4 + 40 x 6 = 244 vertices, so the 42nd still joins (250);
    // the 43rd starts the next strip.
    for (int i = 0; i < 43; ++i) addQuad(i % 15 * 4, textures[0].get(), nullptr, 0);
    const std::vector<d3d::DrawRecord> strips = drawStrips();
    ASSERT_EQ(strips.size(), 2u);
    // The first strip has 42 x 4 + 41 x 2 = 250 vertices, so 248 triangles. The 43rd quad stands
    // alone with 4 vertices and 2 triangles.
    EXPECT_EQ(strips[0].params.primitiveCount, 248u);
    EXPECT_EQ(strips[1].params.primitiveCount, 2u);
}

TEST_F(Overlay2DTest, ProgramVariantAndBlendingFollowTheRecord)
{
    IRenderTexture* a = textures[0].get();
    IRenderTexture* b = textures[1].get();
    struct Case {
        IRenderTexture* second;
        uint32_t blendMode;
        uint32_t variant;  // bit 0 "_Tex1", bit 1 "_DUDV"
        d3d::DWORD blending;
    };
    // A second texture selects "_Tex1" and blend mode 6 selects "_DUDV", even without a second
    // texture. Modes 1 and 2 turn blending on, while 0 and 6 leave it off.
    const Case cases[] = {
        {nullptr, 0, 0, 0},
        {b, 1, 1, 1},
        {nullptr, 6, 2, 0},
        {b, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blendMode);
        queue->clear();
        addQuad(0, a, c.second, c.blendMode);
        const std::vector<d3d::DrawRecord> strips = drawStrips();
        ASSERT_EQ(strips.size(), 1u);
        const ShaderProgram* program = renderDevice()->builtinEffects.shader2d.get(c.variant);
        // Comparing pointers is enough because SetUp gave each variant its own pixel shader.
        EXPECT_EQ(strips[0].pixelShader, program->pixelShader->shader);
        EXPECT_EQ(strips[0].renderState(d3d::D3DRS_ALPHABLENDENABLE), c.blending);
    }
}

TEST_F(Overlay2DTest, LensFlareQuadsAreLeftForTheirOwnPass)
{
    const Ozra::float2 corners[4] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    const Ozra::float4 uv[4] = {};
    const Ozra::float4 colours[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    queue->addDepthTestedQuad2D(corners, 0.1f, uv, colours, reinterpret_cast<uintptr_t>(textures[0].get()), 0,
                                {0, 0, 5}, 1);
    // The ordinary quad has the same corners and texture, so the single strip expected below shows
    // that the overlay was drawn and the depth-tested quad added nothing to it.
    queue->addQuad2D(corners, 0.1f, uv, colours, reinterpret_cast<uintptr_t>(textures[0].get()), 0, 0);
    EXPECT_EQ(drawStrips().size(), 1u);
}

TEST_F(Overlay2DTest, AMaterialThatReadsTheScreenDrawsWithItsProgramAndACopyOfTheScreen)
{
    Material material;
    ASSERT_TRUE(material.build(MaterialDesc{{}, {{"shader", "mat_dudv.fx"}}}));
    // The draw mode comes from the "DuDv" property in the declaration that SetUp wrote for this
    // shader.
    ASSERT_EQ(material.drawMode, Material::DuDv);
    const ShaderRequest r = material.shader->permutationRequest(0);
    std::string key;
    // The key is made from the material's own permutation request and the device settings, so the
    // program must be added after the material is built and before the frame asks for it.
    buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, render->deviceSettings),
                   material.shader->chain());
    // "TexScreenCopy" on pixel sampler 2.
    std::vector<Ozra::ShaderDbConstant> constants(MaterialShader::kFixedCount, {-1, -1});
    constants[MaterialShader::TexScreenCopy] = {-1, 2};
    writer.add(key, "//!d3dsh vs 1\nmaterial", "//!d3dsh ps 1\nmaterial", constants);
    useDatabase();

    const Ozra::float2 corners[4] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    const Ozra::float4 uv[4] = {};
    const Ozra::float4 colours[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    const Ozra::float4 clear{0, 0.5f, 1, 1};
    const int32_t rect[4] = {0, 0, kWidth, kHeight};
    queue->setViewport(rect);
    queue->setClearColor(&clear);
    // The material quad is queued before the plain one, and the strips are expected in that order.
    queue->addMaterialQuad2D(corners, 0.1f, uv, colours, &material, {});
    addQuad(40, textures[0].get(), nullptr, 0);
    const std::vector<d3d::DrawRecord> strips = drawStrips();
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[0].pixelShader, material.shader->program(0)->pixelShader->shader);
    // The screen was copied before the material drew: the copy holds the cleared picture.
    auto* copy = static_cast<d3d::IDirect3DTexture9*>(const_cast<d3d::IDirect3DBaseTexture9*>(strips[0].textures[2]));
    // Slot 2 is the sampler given to "TexScreenCopy" in the database entry above.
    ASSERT_NE(copy, nullptr);
    d3d::IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(copy->GetSurfaceLevel(0, &level), d3d::D3D_OK);
    // The clear colour (0, 0.5, 1) becomes bytes 00, 7F and FF, as 0.5 x 255 = 127.5 is cut to
    // 127. The mask drops alpha. Pixel (3, 3) lies inside the material quad, which covers 32 by 16
    // pixels.
    EXPECT_EQ(d3d::nullSurfacePixel(level, 3, 3) & 0xFFFFFF, 0x007FFFu);
    // GetSurfaceLevel added a reference, which has to be given back before the device is shut
    // down.
    level->Release();
    // The plain quad after the material must return to the built-in program without defines.
    EXPECT_EQ(strips[1].pixelShader, renderDevice()->builtinEffects.shader2d.get(0)->pixelShader->shader);
}

}  // namespace
