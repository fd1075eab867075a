// The engine's fill and copy effects drawn on the OpenGL back end (llvmpipe
// under SDL's offscreen driver), from a database built from data/shaders, and
// read back: each channel within 1/255 away from the edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/render/builtin_effects.h"
#include "engine/render/render.h"
#include "engine/render/render_device.h"
#include "engine/render/render_dx9.h"
#include "engine/render/shader_database.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_window.h"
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
    void drawCopy(const Target& source, const QuadVertex (&quad)[4])
    {
        ShaderProgram* copy = rd->builtinEffects.copy.get();
        ASSERT_TRUE(copy->isReady());
        copy->bind();
        copy->constants[0].setTexture(tagHandle(source.texture, false), 1, d3d::D3DTADDRESS_CLAMP, 0);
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
    ShaderProgram* fill = rd->builtinEffects.fill.get();
    ASSERT_TRUE(fill->isReady());
    fill->bind();
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    fill->constants[0].setFloat4(color, 1);
    drawQuad();
    const std::vector<uint32_t> pixels = readBack(target->surface);
    for (int y = 1; y < 31; ++y)
        for (int x = 1; x < 31; ++x) ASSERT_TRUE(near(pixels[size_t(y) * 32 + x], 0xFF4080BFu, x, y));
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
    ShaderProgram* fill = rd->builtinEffects.fill.get();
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
    const std::vector<uint32_t> pixels = readBack(target->surface);
    for (int y = 1; y < 31; ++y) {
        for (int x = 1; x < 31; ++x) {
            if (x == 15 || x == 16 || y == 15 || y == 16) continue;  // the quadrants' edges
            ASSERT_TRUE(near(pixels[size_t(y) * 32 + x], quadrant[(y / 16) * 2 + x / 16], x, y));
        }
    }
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
    const std::vector<uint32_t> pixels = readBack(target->surface);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(pixels[size_t(y) * 32 + x], ((x + y) & 1) ? 0xFF000000u : 0xFFFFFFFFu) << x << ", " << y;
}

}  // namespace
