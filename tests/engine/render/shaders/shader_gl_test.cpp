// The engine's fill and copy effects drawn on the OpenGL back end (llvmpipe
// under SDL's offscreen driver), from a database built from data/shaders, and
// read back: each channel within 1/255 away from the edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/core/files/mem_file.h"
#include "engine/render/shaders/builtin_effects.h"
#include "engine/render/render.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3d_dxt.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_window.h"
#include "tests/support/image_compare.h"
#include "tests/support/image_fixtures.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// Position in clip space and one texture coordinate.
struct QuadVertex {
    float x, y, z, u, v;
};
const VertexStreamFormat kQuadFormat[] = {{0, d3d::D3DDECLTYPE_FLOAT3}, {8, d3d::D3DDECLTYPE_FLOAT2}, {kStreamFormatEnd, 0}};
// A clockwise strip over the whole target (Direct3D culls counter-clockwise by default).
const QuadVertex kQuad[4] = {{-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}};

class ShaderGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process keeps one Direct3D object: this test makes its own on the
        // OpenGL back end and releases it again for the null-device tests after it.
        releaseDirect3DForTests();
        game = std::make_unique<ozra_test::GameWindowThread>(32, 32);
        ASSERT_NE(game->window(), nullptr);
        ASSERT_EQ(d3d::selectedBackend(), d3d::BackendKind::OpenGL);
        RenderSettings settings;
        settings.firstWindow.window = game->window();
        settings.firstWindow.width = 32;
        settings.firstWindow.height = 32;
        render = createRender(settings);
        ASSERT_NE(render, nullptr);
        rd = renderDevice();
        // The database of the two effects, with the renderer's global defines.
        const RenderDeviceSettings& caps = static_cast<Render_DX9*>(render)->deviceSettings;
        Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
        for (BuiltinEffect* e : {&rd->builtinEffects.fill, &rd->builtinEffects.copy})
            ASSERT_TRUE(builder.addProgram(e->file(), e->vertexEntry(), e->pixelEntry(), programDefines({}, caps),
                                           e->parameters().head()))
                << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
        declaration = rd->findVertexDeclaration(kQuadFormat);
        ASSERT_NE(declaration, nullptr);
    }
    void TearDown() override
    {
        if (render) {
            render->shutdown();
            delete render;
        }
        setRender(nullptr);
        shaderDatabase().setBaseName("shaders");
        releaseDirect3DForTests();
        game.reset();
    }
    // A square render-target texture and its level-0 surface, released together.
    struct Target {
        d3d::IDirect3DTexture9* texture = nullptr;
        d3d::IDirect3DSurface9* surface = nullptr;
        ~Target()
        {
            if (surface) surface->Release();
            if (texture) texture->Release();
        }
    };
    // Makes a target and binds it as colour target 0.
    std::unique_ptr<Target> bindTarget(d3d::UINT size)
    {
        auto t = std::make_unique<Target>();
        EXPECT_EQ(rd->device()->CreateTexture(size, size, 1, d3d::D3DUSAGE_RENDERTARGET, d3d::D3DFMT_A8R8G8B8,
                                              d3d::D3DPOOL_DEFAULT, &t->texture, nullptr),
                  d3d::D3D_OK);
        if (t->texture) t->texture->GetSurfaceLevel(0, &t->surface);
        rd->setRenderTargets(0, reinterpret_cast<uintptr_t>(t->surface));
        return t;
    }
    // Draws quad with the copy effect, point-sampling source, untinted.
    void drawCopy(const Target& source, const QuadVertex (&quad)[4]) { drawCopy(source.texture, quad); }
    void drawCopy(d3d::IDirect3DBaseTexture9* source, const QuadVertex (&quad)[4])
    {
        ShaderProgram* copy = rd->builtinEffects.copy.program();
        ASSERT_TRUE(copy->isReady());
        copy->bind();
        copy->constants[0].setTexture(tagHandle(source, false), 1, d3d::D3DTADDRESS_CLAMP, 0);
        const float white[4] = {1, 1, 1, 1};
        copy->constants[1].setFloat4(white, 1);
        rd->setVertexDeclaration(declaration);
        rd->drawUP(d3d::D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
        rd->device()->SetTexture(0, nullptr);
    }
    void drawQuad()
    {
        rd->setVertexDeclaration(declaration);
        rd->drawUP(d3d::D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(QuadVertex));
    }
    // The pixels of a 32 x 32 target as 0xAARRGGBB.
    std::vector<uint32_t> readBack(d3d::IDirect3DSurface9* target)
    {
        d3d::IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(rd->device()->CreateOffscreenPlainSurface(32, 32, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_SYSTEMMEM, &copy,
                                                            nullptr),
                  d3d::D3D_OK);
        EXPECT_EQ(rd->device()->GetRenderTargetData(target, copy), d3d::D3D_OK);
        d3d::D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, d3d::D3DLOCK_READONLY), d3d::D3D_OK);
        std::vector<uint32_t> pixels(32 * 32);
        for (int y = 0; y < 32; ++y)
            std::memcpy(&pixels[size_t(y) * 32], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 32 * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    ozra_test::TempFolder folder;
    std::unique_ptr<ozra_test::GameWindowThread> game;
    IRender* render = nullptr;
    RenderDevice* rd = nullptr;
    VertexDeclaration* declaration = nullptr;
};

// Each channel of a pixel within one step of the expected colour.
::testing::AssertionResult near(uint32_t actual, uint32_t expected, int x, int y)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 1)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex << actual
                                                 << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(ShaderGl, FillEffectCoversTheTarget)
{
    auto target = bindTarget(32);
    rd->clear(1, 0, 0, 0xFF000000u, 1.0f, 0);
    ShaderProgram* fill = rd->builtinEffects.fill.program();
    ASSERT_TRUE(fill->isReady());
    fill->bind();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    fill->constants[0].setFloat4(color, 1);
    drawQuad();
    EXPECT_TRUE(test_support::imagesMatch(readBack(target->surface), std::vector<uint32_t>(32 * 32, 0xFF4080BFu),
                                          {32, 32, 1, 1, {}}, "fill"));
    // A changed register reaches the next draw.
    const float green[4] = {0, 1, 0, 0.5f};
    fill->constants[0].setFloat4(green, 1);
    drawQuad();
    EXPECT_TRUE(near(readBack(target->surface)[16 * 32 + 16], 0x8000FF00u, 16, 16));
}

TEST_F(ShaderGl, AlphaTestDiscardsInTheFragmentEpilogue)
{
    auto target = bindTarget(32);
    rd->clear(1, 0, 0, 0xFF000000u, 1.0f, 0);
    ShaderProgram* fill = rd->builtinEffects.fill.program();
    fill->bind();
    rd->setAlphaTest({1, 0.5f, d3d::D3DCMP_GREATER});
    const float faint[4] = {1, 1, 1, 0.25f};
    fill->constants[0].setFloat4(faint, 1);
    drawQuad();
    EXPECT_TRUE(near(readBack(target->surface)[16 * 32 + 16], 0xFF000000u, 16, 16));
    const float strong[4] = {1, 1, 1, 0.75f};
    fill->constants[0].setFloat4(strong, 1);
    drawQuad();
    EXPECT_TRUE(near(readBack(target->surface)[16 * 32 + 16], 0xBFFFFFFFu, 16, 16));
    rd->setAlphaTest({0, 0, d3d::D3DCMP_ALWAYS});
}

// A blob that does not compile fails the creation; a pair that does not link
// draws nothing and is reported once.
TEST_F(ShaderGl, CompileAndLinkFailures)
{
    d3d::IDirect3DDevice9* device = rd->device();
    const std::string broken = "//!d3dsh ps 1\nvoid main() { d3d_COLOR0 = undefined; }\n";
    d3d::IDirect3DPixelShader9* ps = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->CreatePixelShader(broken.data(), d3d::UINT(broken.size()), &ps), d3d::D3DERR_INVALIDCALL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("pixel shader does not compile"), std::string::npos);
    EXPECT_EQ(ps, nullptr);

    const std::string vsText = "//!d3dsh vs 1\nvoid main() { gl_Position = vec4(d3d_POSITION0.xyz, 1.0); }\n";
    const std::string psText = "//!d3dsh ps 1\nin vec4 v_never_written;\nvoid main() { d3d_COLOR0 = v_never_written; }\n";
    d3d::IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsText.data(), d3d::UINT(vsText.size()), &vs), d3d::D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psText.data(), d3d::UINT(psText.size()), &ps), d3d::D3D_OK);
    CompiledShader compiledVs{0, vs}, compiledPs{0, ps};
    auto target = bindTarget(32);
    rd->clear(1, 0, 0, 0xFF102030u, 1.0f, 0);
    rd->setVertexShader(&compiledVs);
    rd->setPixelShader(&compiledPs);
    testing::internal::CaptureStderr();
    drawQuad();
    drawQuad();
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t first = log.find("shaders do not link");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("shaders do not link", first + 1), std::string::npos) << log;
    EXPECT_EQ(readBack(target->surface)[16 * 32 + 16], 0xFF102030u);
    rd->setVertexShader(nullptr);
    rd->setPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(ShaderGl, CopyEffectScalesATexture)
{
    // A 16 x 16 source with four coloured quadrants, cleared by rectangle.
    auto source = bindTarget(16);
    const uint32_t quadrant[4] = {0xFFFF0000u, 0xFF00FF00u, 0x800000FFu, 0xFF102030u};
    for (int q = 0; q < 4; ++q) {
        const d3d::RECT r{(q % 2) * 8, (q / 2) * 8, (q % 2) * 8 + 8, (q / 2) * 8 + 8};
        rd->device()->Clear(1, &r, d3d::D3DCLEAR_TARGET, quadrant[q], 1.0f, 0);
    }
    auto target = bindTarget(32);
    drawCopy(*source, kQuad);
    std::vector<uint32_t> expected(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) expected[size_t(y) * 32 + x] = quadrant[(y / 16) * 2 + x / 16];
    // The quadrants' edges are left out.
    const auto inside = [](int x, int y) { return x != 15 && x != 16 && y != 15 && y != 16; };
    EXPECT_TRUE(test_support::imagesMatch(readBack(target->surface), expected, {32, 32, 1, 1, inside}, "copy_scaled"));
}

// Direct3D 9 samples at whole pixel coordinates: a quad moved by half a pixel
// up and left copies a point-sampled checkerboard one to one, exactly.
TEST_F(ShaderGl, HalfPixelQuadCopiesACheckerboardExactly)
{
    auto source = bindTarget(32);
    rd->clear(1, 0, 0, 0xFF000000u, 1.0f, 0);
    std::vector<d3d::RECT> white;
    for (int y = 0; y < 32; ++y)
        for (int x = (y & 1); x < 32; x += 2) white.push_back({x, y, x + 1, y + 1});
    rd->device()->Clear(d3d::DWORD(white.size()), white.data(), d3d::D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    auto target = bindTarget(32);
    const float h = 1.0f / 32;  // half a pixel in clip units
    const QuadVertex quad[4] = {{-1 - h, 1 + h, 0, 0, 0}, {1 - h, 1 + h, 0, 1, 0}, {-1 - h, -1 + h, 0, 0, 1},
                                {1 - h, -1 + h, 0, 1, 1}};
    drawCopy(*source, quad);
    std::vector<uint32_t> expected(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) expected[size_t(y) * 32 + x] = ((x + y) & 1) ? 0xFF000000u : 0xFFFFFFFFu;
    EXPECT_TRUE(test_support::imagesMatch(readBack(target->surface), expected, {32, 32, 0, 0, {}}, "checkerboard"));
}

// Textures loaded the engine's way (a DXT1 DDS, a PNG with alpha, an L8
// texture written through a lock) and copied one to one with point sampling
// read back as their decoded texels.
TEST_F(ShaderGl, LoadedTexturesCopyAsTheirDecodedTexels)
{
    const float h = 1.0f / 32;
    const QuadVertex oneToOne[4] = {{-1 - h, 1 + h, 0, 0, 0}, {1 - h, 1 + h, 0, 1, 0}, {-1 - h, -1 + h, 0, 0, 1},
                                    {1 - h, -1 + h, 0, 1, 1}};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<uint32_t> expected;  // 0xAARRGGBB, 32 x 32
        int tolerance;
    };
    std::vector<Case> cases;

    // DXT1: blocks of counting bytes (both colour orders, so both block modes
    // occur), expected as the CPU decoder reads them.
    test_support::DdsLayout dxt;
    dxt.width = dxt.height = 32;
    dxt.fourCC = uint32_t(d3d::D3DFMT_DXT1);
    std::vector<uint8_t> dds = test_support::makeDds(dxt, 7);
    std::vector<uint32_t> dxtTexels(32 * 32);
    const size_t headerBytes = dds.size() - test_support::ddsLevelBytes(dxt, 0);
    ASSERT_TRUE(d3d::decodeDxt(d3d::D3DFMT_DXT1, 32, 32, dds.data() + headerBytes, 8 * 8,
                               reinterpret_cast<uint8_t*>(dxtTexels.data()), 32 * 4));
    // Hardware S3TC and the CPU decoder may round the interpolated colours apart.
    cases.push_back({"DXT1", std::move(dds), dxtTexels, 8});

    // PNG with alpha: every texel a different colour and alpha.
    std::vector<uint8_t> rgba(32 * 32 * 4);
    std::vector<uint32_t> pngTexels(32 * 32);
    for (uint32_t i = 0; i < 32 * 32; ++i) {
        const uint8_t r = uint8_t(i * 7), g = uint8_t(i * 13 + 5), b = uint8_t(255 - i), a = uint8_t(i * 3 + 1);
        rgba[i * 4] = r, rgba[i * 4 + 1] = g, rgba[i * 4 + 2] = b, rgba[i * 4 + 3] = a;
        pngTexels[i] = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
    cases.push_back({"PNG", test_support::makePng(32, 32, 4, rgba), pngTexels, 1});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ozra::MemFile file(c.file.data(), uint32_t(c.file.size()), Ozra::kFileRead, c.name);
        IRenderTexture* texture = render->loadTexture(&file, 0, 0xFFFFFFFFu);
        ASSERT_NE(texture, nullptr);
        auto target = bindTarget(32);
        rd->clear(1, 0, 0, 0xFF000000u, 1.0f, 0);
        drawCopy(static_cast<RenderTexture*>(texture)->deviceTexture(), oneToOne);
        EXPECT_TRUE(test_support::imagesMatch(readBack(target->surface), c.expected, {32, 32, c.tolerance, 0, {}},
                                              std::string("loaded_") + c.name));
        delete texture;
    }

    // L8: luminance to all three colour channels, alpha one.
    d3d::IDirect3DTexture9* l8 = nullptr;
    ASSERT_EQ(rd->device()->CreateTexture(32, 32, 1, 0, d3d::D3DFMT_L8, d3d::D3DPOOL_MANAGED, &l8, nullptr), d3d::D3D_OK);
    d3d::D3DLOCKED_RECT locked{};
    ASSERT_EQ(l8->LockRect(0, &locked, nullptr, 0), d3d::D3D_OK);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = uint8_t(y * 32 + x);
    ASSERT_EQ(l8->UnlockRect(0), d3d::D3D_OK);
    auto target = bindTarget(32);
    drawCopy(l8, oneToOne);
    std::vector<uint32_t> expected(32 * 32);
    for (uint32_t i = 0; i < 32 * 32; ++i) expected[i] = 0xFF000000u | uint8_t(i) * 0x010101u;
    EXPECT_TRUE(test_support::imagesMatch(readBack(target->surface), expected, {32, 32, 1, 0, {}}, "loaded_L8"));
    l8->Release();
}

}  // namespace
