/*
 * Exercises Direct3D 9 calls end to end on the OpenGL back end, from device creation to the pixels
 * that come back. The fixture builds a 64x64 device on a game window; its tests clear render
 * targets, copy them to system memory and compare the colours. Two further tests make devices of
 * their own, one to present and one to be refused. The last test needs no device: it turns shader
 * blobs into GLSL and lets an external compiler judge the text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3d/d3d_backend.h"
#include "platform/d3d/d3d_device.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/game_window.h"

using namespace plat::d3d;

namespace {

// A device on the OpenGL back end (llvmpipe under SDL's offscreen driver in CI)
// drawing for a game window.
class GlDevice : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // both pointers for null.
    void SetUp() override
    {
        ASSERT_NE(game.window(), nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 64;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        p.hDeviceWindow = game.nativeWindow();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_MULTITHREADED, &p, &device),
                  D3D_OK);
    }
    void TearDown() override
    {
        if (device) device->Release();
        // The report is read after the device's release and must be empty, so each test gives back
        // its own surfaces before it ends.
        EXPECT_EQ(lastLeakReport(), "");
        if (d3d) d3d->Release();
    }
    // Returns a 64x64 render target that the caller must release. The texture's own reference is
    // dropped here, so the surface's reference is what keeps the storage alive.
    IDirect3DSurface9* target()
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        t->Release();
        return s;
    }
    // The pixels of a render target, through a system-memory copy.
    std::vector<uint32_t> readBack(IDirect3DSurface9* rt)
    {
        // GetRenderTargetData wants a system-memory surface of the same size and format, so this
        // helper suits just the surfaces made by target().
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(64 * 64);
        // Rows are copied one at a time because Pitch may be larger than the 256 bytes of pixels
        // in a row.
        for (int y = 0; y < 64; ++y)
            std::memcpy(&pixels[size_t(y) * 64], static_cast<uint8_t*>(r.pBits) + y * r.Pitch, 64 * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    // The window lives as long as the fixture object, so it is still there when TearDown releases
    // the device that draws for it.
    ozra_test::GameWindowThread game{64, 64};
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(GlDevice, ClearedTargetSurvivesStretchRectAndReadBack)
{
    IDirect3DSurface9* a = target();
    IDirect3DSurface9* b = target();
    ASSERT_EQ(device->SetRenderTarget(0, a), D3D_OK);
    // The four bytes of this colour all differ, so a swapped channel on the way through the copy
    // would show up as a wrong pixel.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->StretchRect(a, nullptr, b, nullptr, D3DTEXF_POINT), D3D_OK);
    std::vector<uint32_t> pixels = readBack(b);
    int wrong = 0;
    for (uint32_t p : pixels) wrong += p != 0xFF20C040u;
    EXPECT_EQ(wrong, 0) << std::hex << pixels[0];
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // b is still bound when the test drops its references, so the device has to let go of it on
    // its own release for the leak report to stay empty.
    device->SetRenderTarget(0, b);
    a->Release();
    b->Release();
}

TEST_F(GlDevice, ViewportClearLeavesTheRestAndKeepsRowOrder)
{
    IDirect3DSurface9* rt = target();
    device->SetRenderTarget(0, rt);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // Covers columns 16 to 35 and rows 8 to 31. It is off centre on purpose of the check: with the
    // rows upside down the rectangle would land on rows 32 to 55.
    D3DVIEWPORT9 v{16, 8, 20, 24, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&v), D3D_OK);
    // With colour writes masked off the next Clear must still write. OpenGL's own clear obeys the
    // colour mask, so the back end cannot simply leave this state in force.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0);
    std::vector<uint32_t> pixels = readBack(rt);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            bool inside = x >= 16 && x < 36 && y >= 8 && y < 32;
            ASSERT_EQ(pixels[size_t(y) * 64 + x], inside ? 0x80FF0000u : 0xFF000000u) << x << "," << y;
        }
    }
    device->SetRenderTarget(0, rt);  // back to the full viewport
    rt->Release();
}

// Clears do not wait for the executor: each must still clear the targets of its own call, in
// order, before anything later reads them, and a target released right after its clear goes safely.
TEST_F(GlDevice, ClearsKeepTheTargetsOfTheirCallAndTheirOrder)
{
    IDirect3DSurface9* a = target();
    IDirect3DSurface9* b = target();
    IDirect3DSurface9* gone = target();
    // The device moves on to a before the test drops its reference to gone, so the white clear may
    // still be pending when that reference goes.
    device->SetRenderTarget(0, gone);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    device->SetRenderTarget(0, a);
    gone->Release();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    device->SetRenderTarget(0, b);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    device->SetRenderTarget(0, a);
    // Set after the switch back to a, since SetRenderTarget resets the viewport to the whole
    // target. The blue clear then covers columns and rows 4 to 11; were it run before the red one,
    // the red would wipe it out.
    D3DVIEWPORT9 v{4, 4, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&v), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    // Both targets are read with b bound, so a's pixels have to come from the surface passed in
    // and not from the current target.
    device->SetRenderTarget(0, b);
    const std::vector<uint32_t> pixelsA = readBack(a), pixelsB = readBack(b);
    int wrongA = 0, wrongB = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
            wrongA += pixelsA[size_t(y) * 64 + x] != (inside ? 0xFF0000FFu : 0xFFFF0000u);
            wrongB += pixelsB[size_t(y) * 64 + x] != 0xFF00FF00u;
        }
    }
    EXPECT_EQ(wrongA, 0) << std::hex << pixelsA[0];
    EXPECT_EQ(wrongB, 0) << std::hex << pixelsB[0];
    a->Release();
    b->Release();
}

// Presents twice, so the second call runs after a buffer swap has already happened. The test
// judges by the return codes and by nothing being written to stderr during the two calls; it reads
// no pixels.
TEST(GlPresent, ShowsTheBackBufferInAnOpenGlWindow)
{
    ozra_test::GameWindowThread game(32, 32);
    ASSERT_NE(game.window(), nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 32;
    p.hDeviceWindow = game.nativeWindow();
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, 0, &p, &device), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    device->Release();
    d3d->Release();
}

// The device draws for a game window: without one it is refused with a message.
TEST(GlPresent, DeviceWithoutAWindowIsRefused)
{
    // A window does exist, but its handle goes neither into p nor into CreateDevice, so the
    // refusal shows that the back end does not look for one by itself.
    ozra_test::GameWindowThread game(32, 32);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 32;
    IDirect3DDevice9* device = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "d3d gl: the device needs the game window to draw for\n");
    EXPECT_EQ(device, nullptr);
    d3d->Release();
}

// Outcome of one compiler run: the exit code, or -1 if the command did not exit normally, and
// stdout and stderr joined.
struct Compiled {
    int code;
    std::string output;
};

// Runs glslangValidator on the text, saved with the stage's extension ("vert", "frag").
Compiled compileGlsl(const std::string& text, const std::string& stage)
{
    ozra_test::TempFolder folder;
    const std::string source = folder.file("shader." + stage);
    const std::string out = folder.file("output.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // validator opens it.
    std::ofstream(source) << text;
    int status = std::system(("glslangValidator '" + source + "' > '" + out + "' 2>&1").c_str());
    std::stringstream output;
    output << std::ifstream(out).rdbuf();
    // std::system returns a wait status, which must be unpacked to get the exit code. A shell that
    // cannot find the program exits with 127.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output.str()};
}

// The prelude declares the constants, inputs and outputs the bodies use, and the
// epilogues compile with them; a body naming something undeclared is refused.
TEST(GlslOfShaderBlob, BlobsBecomeTextThatCompiles)
{
    // The last case must fail to compile. It differs from valid code by one undeclared name, which
    // proves that the validator really checks the bodies.
    const struct {
        bool vertex;
        const char* stage;
        const char* blob;
        bool compiles;
    } cases[] = {
        {true, "vert",
         "//!d3dsh vs 1\n"
         "out vec2 uv;\n"
         "void main() {\n"
         "    gl_Position = vec4(dot(d3d_POSITION0, VC(0)), dot(d3d_POSITION0, VC(1)), 0.0, 1.0);\n"
         "    uv = d3d_TEXCOORD0.xy + d3d_NORMAL0.xy * d3d_COLOR0.zy;\n"
         "}\n",
         true},
        {false, "frag",
         "//!d3dsh ps 1\n"
         "uniform sampler2D d3d_s0;\n"
         "in vec2 uv;\n"
         "void main() { d3d_COLOR0 = texture(d3d_s0, uv) * PC(0); d3d_COLOR1 = PC(223); }\n",
         true},
        {true, "vert", "//!d3dsh vs 1\nvoid main() { gl_Position = VC(0) * d3d_undeclared; }\n", false},
    };
    for (const auto& c : cases) {
        const std::string text = glslOfShaderBlob(c.vertex, c.blob);
        const Compiled r = compileGlsl(text, c.stage);
        // Checked first because a missing validator also gives a nonzero code, which the case that
        // expects a refusal would take for success.
        ASSERT_NE(r.code, 127) << "glslangValidator is missing: scripts/setup installs it (Debian glslang-tools)\n"
                               << r.output;
        EXPECT_EQ(r.code == 0, c.compiles) << "exit " << r.code << "\n" << r.output << "\n" << text;
    }
}

}  // namespace
