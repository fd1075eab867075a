/*
 * Draws small 16 x 16 frames through the Direct3D 9 interface, which here runs on OpenGL, and
 * checks the pixels that come back. The fixture makes a window, a device and a plain
 * position-and-colour program before each test, and binds one colour target and one depth surface.
 * A test changes states, shaders or buffers, draws quads given in clip space, then copies the
 * target to system memory and compares one or more pixels with values worked out on the CPU.
 * Objects made by a test are released by that test, because the fixture's teardown expects an
 * empty leak report once the device has gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/d3d_objects.h"
#include "platform/d3d/d3dx.h"
#include "tests/support/game_window.h"
#include "tests/support/image_fixtures.h"

using namespace plat::d3d;

namespace {

// Side in pixels of the window, the back buffer and the targets. Pixel coordinates written as
// literals rest on it: 4 and 12 lie inside the left and right halves, 8 lies just past the centre,
// and one shader divides by 16.0. A new size means going through those literals as well.
constexpr UINT kSize = 16;

// A vertex of the test quads: clip-space position and a colour as four floats.
struct Vertex {
    // The three position floats take 12 bytes, which is the colour's offset in the declaration
    // made by SetUp. The whole vertex, 28 bytes, is the stride given to the draws, so a changed
    // field must be matched there.
    float x, y, z;
    float r, g, b, a;
};

// The inputs are named after the usages in the vertex declaration. W is set to 1, so x, y and z
// pass through undivided, and a quad at z 0.25 is tested at depth 0.25 under the full 0 to 1
// viewport range. Callers pass sizeof minus 1, which leaves the terminating zero out of the
// length.
const char kVertexShader[] =
    "//!d3dsh vs 1\n"
    "out vec4 v_color;\n"
    "void main()\n{\n    gl_Position = vec4(d3d_POSITION0.xyz, 1.0);\n    v_color = d3d_COLOR0;\n}\n";
const char kPixelShader[] =
    "//!d3dsh ps 1\n"
    "in vec4 v_color;\n"
    "void main()\n{\n    d3d_COLOR0 = v_color;\n}\n";
// Two targets at once: the colour, and its inverse.
const char kTwoTargetShader[] =
    "//!d3dsh ps 1\n"
    "in vec4 v_color;\n"
    "void main()\n{\n    d3d_COLOR0 = v_color;\n    d3d_COLOR1 = vec4(1.0) - v_color;\n}\n";

// A device on the OpenGL back end with the quad program bound, drawing into small targets.
class GlDraw : public ::testing::Test {
protected:
    // Each failed ASSERT returns from here at once, and GoogleTest then skips the test body but
    // still runs TearDown. The members therefore start as null and teardown checks them before
    // use.
    void SetUp() override
    {
        // The device is created on this window's native handle, so a missing window has to end the
        // set-up first.
        ASSERT_NE(game.window(), nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        // The braces zero the fields that are not set below, among them the automatic depth
        // surface, so the fixture creates and binds its own.
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = kSize;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        p.hDeviceWindow = game.nativeWindow();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_MULTITHREADED, &p, &device), D3D_OK);
        ASSERT_EQ(device->CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, &vs), D3D_OK);
        ASSERT_EQ(device->CreatePixelShader(kPixelShader, sizeof kPixelShader - 1, &ps), D3D_OK);
        // Position is three floats at offset 0 and colour four floats at offset 12, both in stream
        // 0, in step with the layout of Vertex.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_COLOR, 0},
                                              D3DDECL_END};
        ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->SetVertexDeclaration(declaration);
        // A failure inside target() is only recorded there and gives null, so the two checks below
        // are what stop the set-up before a null surface is bound.
        depth = target(D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL);
        color = target(D3DFMT_A8R8G8B8);
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(color, nullptr);
        device->SetRenderTarget(0, color);
        device->SetDepthStencilSurface(depth);
    }
    // Bindings are cleared first, then the objects are released, then the device, and last the
    // Direct3D object. A binding can hold a reference of its own, so an object left bound could
    // outlive its last Release here.
    void TearDown() override
    {
        if (device) {
            IDirect3DSurface9* back = nullptr;
            device->GetRenderTarget(0, &back);
            device->SetRenderTarget(0, back);
            if (back) back->Release();
            // Slots 1 to 3 accept null, so a second target left bound by a test that stopped early
            // is let go here as well.
            for (DWORD i = 1; i < 4; ++i) device->SetRenderTarget(i, nullptr);
            device->SetDepthStencilSurface(nullptr);
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetVertexDeclaration(nullptr);
            device->SetStreamSource(0, nullptr, 0, 0);
            device->SetIndices(nullptr);
            device->SetTexture(0, nullptr);
        }
        // Either surface may still be null when SetUp ended early.
        for (IDirect3DSurface9* s : {color, depth})
            if (s) s->Release();
        if (declaration) declaration->Release();
        if (vs) vs->Release();
        if (ps) ps->Release();
        if (device) device->Release();
        // Read after the device's release and before the Direct3D object's. An object that a test
        // created and did not release is what this expectation is there to catch.
        EXPECT_EQ(lastLeakReport(), "");
        if (d3d) d3d->Release();
    }

    // Makes a one-level texture in the default pool and returns its level 0 surface, with one
    // reference that the caller must release. The texture's own reference is dropped here, as the
    // surface keeps its container alive. A failed creation returns null and is recorded with
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The usage argument
    // replaces the default, so a depth surface passes the depth usage alone.
    IDirect3DSurface9* target(D3DFORMAT format, DWORD usage = D3DUSAGE_RENDERTARGET)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(kSize, kSize, 1, usage, format, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
        IDirect3DSurface9* s = nullptr;
        if (t) {
            t->GetSurfaceLevel(0, &s);
            t->Release();
        }
        return s;
    }
    // One pixel of a render target (A8R8G8B8).
    uint32_t pixel(IDirect3DSurface9* rt, UINT x, UINT y)
    {
        // A default-pool render target cannot be locked directly, so its contents go through a
        // system-memory surface. GetRenderTargetData wants the same size and format on both sides,
        // which limits this helper to kSize x kSize targets of A8R8G8B8.
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
        D3DLOCKED_RECT r;
        copy->LockRect(&r, nullptr, D3DLOCK_READONLY);
        uint32_t value = 0;
        // Rows are stepped by the pitch of the lock, which may be larger than the 64 bytes of 16
        // pixels. Copying with memcpy avoids reading the bytes through a pointer of another type.
        std::memcpy(&value, static_cast<uint8_t*>(r.pBits) + y * UINT(r.Pitch) + x * 4, 4);
        copy->UnlockRect();
        copy->Release();
        return value;
    }
    // A quad over the rectangle (clip space) at depth z, as two triangles.
    static std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const float (&c)[4])
    {
        // With x0 < x1 and y0 < y1 the corners are top left, top right, bottom right and bottom
        // left, as clip-space y points up.
        Vertex a{x0, y1, z, c[0], c[1], c[2], c[3]}, b{x1, y1, z, c[0], c[1], c[2], c[3]},
            d{x1, y0, z, c[0], c[1], c[2], c[3]}, e{x0, y0, z, c[0], c[1], c[2], c[3]};
        // Both triangles run clockwise on screen, so they survive the default cull mode, which
        // removes counter-clockwise ones. Swapping just one pair of bounds, such as x0 and x1,
        // would reverse the winding and the quad would vanish.
        return {a, b, d, a, d, e};
    }
    // Sends the vertices straight from memory as a triangle list, so the count should be a
    // multiple of three; a remainder is dropped by the division. In Direct3D 9 a DrawPrimitiveUP
    // call leaves stream 0 unset, so a test that draws from a buffer must set its stream after
    // calling this. A failed ASSERT here leaves this helper only, and the calling test goes on.
    void drawVertices(const std::vector<Vertex>& v)
    {
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(Vertex)), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }
    // Fills the current viewport, which is the whole target only while no smaller viewport is set.
    void fullQuad(float z, const float (&c)[4]) { drawVertices(quad(-1, -1, 1, 1, z, c)); }

    // Being a member, the window exists before SetUp runs and is destroyed after TearDown, so it
    // outlives the device that presents to it.
    ozra_test::GameWindowThread game{int(kSize), int(kSize)};
    // These pointers are owning references, null until SetUp fills them and released by TearDown.
    // A test that binds something else puts the fixture's object back through them.
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // The A8R8G8B8 target bound to slot 0 when a test starts, and the one that most checks read.
    IDirect3DSurface9* color = nullptr;
    // D24S8 surface bound when a test starts. SetUp does not clear it, so a test that relies on
    // depth clears it before its first depth-tested draw.
    IDirect3DSurface9* depth = nullptr;
};

// Channels of an A8R8G8B8 word as 0..1 values (r, g, b, a).
void channels(uint32_t p, float out[4])
{
    // The word holds alpha, red, green, blue from the top byte down, while the array is ordered r,
    // g, b, a. For example 0x80C04020 gives 192, 64, 32 and 128, each divided by 255.
    out[0] = float((p >> 16) & 0xFF) / 255.0f;
    out[1] = float((p >> 8) & 0xFF) / 255.0f;
    out[2] = float(p & 0xFF) / 255.0f;
    out[3] = float(p >> 24) / 255.0f;
}

// The reverse of channels(): clamps to 0..1 and rounds to the nearest byte. The colour {0.2, 0.6,
// 0.4, 0.5} becomes bytes 51, 153, 102 and 128 (127.5 rounds up), so the word is 0x80339966.
uint32_t packed(const float (&c)[4])
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Allows two steps of an 8-bit channel, about 0.0078, plus a little for float error, so that
// differences in the rounding of blends and filters pass. Tests whose colours are only 0 or 1
// compare whole words exactly instead.
void expectNear(uint32_t actual, const float (&expected)[4], const std::string& what)
{
    float a[4];
    channels(actual, a);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], expected[i], 2.0f / 255.0f + 1e-4f) << what << " channel " << i << std::hex << " " << actual;
}

// The blend factor of Direct3D 9 for one channel.
float factor(DWORD f, const float* src, const float* dst, int ch)
{
    // For channel 3 the colour factors pick the alpha value, because src[ch] and src[3] are then
    // the same element. The listed cases cover each value that the blend test runs through.
    switch (f) {
    case D3DBLEND_ZERO: return 0;
    case D3DBLEND_ONE: return 1;
    case D3DBLEND_SRCCOLOR: return src[ch];
    case D3DBLEND_INVSRCCOLOR: return 1 - src[ch];
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return 1 - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return 1 - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[ch];
    case D3DBLEND_INVDESTCOLOR: return 1 - dst[ch];
    default: return 1;
    }
}

// Takes source and destination already multiplied by their factors, or untouched for minimum and
// maximum. The result may lie outside 0..1; clamping is left to the caller. Subtract is source
// minus destination and the reverse form is destination minus source, so swapping the two gives a
// different sign.
float combine(DWORD op, float s, float d)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s - d;
    case D3DBLENDOP_REVSUBTRACT: return d - s;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return s + d;
    }
}

// Draws one quad per case over a known destination and compares the centre pixel with the same
// equation computed by factor() and combine(). For source alpha against inverse source alpha with
// add, red is 0.8 x 0.6 + 0.2 x 0.4 = 0.56.
TEST_F(GlDraw, BlendedQuadsFollowTheBlendEquation)
{
    struct Case {
        // The last three fields matter only when separate is set. Cases without it carry zeros
        // there, and the colour factors and operation then apply to alpha too.
        DWORD src, dst, op;
        bool separate;
        DWORD srcA, dstA, opA;
    };
    std::vector<Case> cases;
    // Every blend value as source and as destination, every operation, and separate alpha.
    for (DWORD f = D3DBLEND_ZERO; f <= D3DBLEND_INVDESTCOLOR; ++f) {
        // The other factor stays at one, so a wrong result points to the factor under test. The
        // loop relies on the blend constants being consecutive.
        cases.push_back({f, D3DBLEND_ONE, D3DBLENDOP_ADD, false, 0, 0, 0});
        cases.push_back({D3DBLEND_ONE, f, D3DBLENDOP_ADD, false, 0, 0, 0});
    }
    // Source alpha and its inverse differ from one, so an implementation that wrongly applied them
    // to minimum or maximum would give another colour.
    for (DWORD op = D3DBLENDOP_ADD; op <= D3DBLENDOP_MAX; ++op)
        cases.push_back({D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, op, false, 0, 0, 0});
    // Alpha uses zero and one here, so the destination's alpha survives while the colour is
    // blended as premultiplied: red is 0.8 + 0.2 x 0.4 = 0.88.
    cases.push_back({D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, D3DBLEND_ZERO, D3DBLEND_ONE,
                     D3DBLENDOP_ADD});
    // Colour is multiplied by the destination, while alpha is destination minus source: 0.502 -
    // 0.6 is negative and has to end at 0.
    cases.push_back({D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, D3DBLEND_ONE, D3DBLEND_ONE,
                     D3DBLENDOP_REVSUBTRACT});

    const float src[4] = {0.8f, 0.4f, 0.2f, 0.6f};
    const float dstColor[4] = {0.2f, 0.6f, 0.4f, 0.5f};
    // Packing and unpacking gives the values that an 8-bit target can hold. Alpha 0.5 is stored as
    // 128, which reads back as 0.502, and the expected colours are computed from that.
    const uint32_t dstWord = packed(dstColor);
    float dst[4];
    channels(dstWord, dst);  // the destination as the target holds it
    for (const Case& c : cases) {
        // Each draw overwrites the destination, so it is laid down afresh for every case; Clear
        // itself is not subject to blending.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, dstWord, 1.0f, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, c.separate);
        device->SetRenderState(D3DRS_SRCBLENDALPHA, c.srcA);
        device->SetRenderState(D3DRS_DESTBLENDALPHA, c.dstA);
        device->SetRenderState(D3DRS_BLENDOPALPHA, c.opA);
        fullQuad(0.5f, src);
        float expected[4];
        for (int ch = 0; ch < 4; ++ch) {
            // Only channel 3 switches to the alpha set, and only when the case asks for it.
            bool alpha = ch == 3 && c.separate;
            DWORD fs = alpha ? c.srcA : c.src, fd = alpha ? c.dstA : c.dst, op = alpha ? c.opA : c.op;
            bool factorless = op == D3DBLENDOP_MIN || op == D3DBLENDOP_MAX;  // factors are ignored
            float s = factorless ? src[ch] : src[ch] * factor(fs, src, dst, ch);
            float d = factorless ? dst[ch] : dst[ch] * factor(fd, src, dst, ch);
            // The target stores values from 0 to 1 only. One plus one with add gives an alpha of
            // 0.6 + 0.502 = 1.102, which is stored as 1.
            expected[ch] = std::clamp(combine(op, s, d), 0.0f, 1.0f);
        }
        expectNear(pixel(color, 8, 8), expected,
                   "blend " + std::to_string(c.src) + " " + std::to_string(c.dst) + " op " + std::to_string(c.op) +
                       (c.separate ? " separate" : ""));
    }
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

// The near green quad at 0.25 must win over the red one at 0.75 whether the far quad is rejected
// by the depth test or is painted over later.
TEST_F(GlDraw, NearerQuadHidesFartherOneInEitherOrder)
{
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (bool nearFirst : {true, false}) {
        // Depth 1.0 is the farthest value, so whichever quad comes first passes the test and
        // stores its depth.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        if (nearFirst) {
            fullQuad(0.25f, green);
            fullQuad(0.75f, red);
        } else {
            fullQuad(0.75f, red);
            fullQuad(0.25f, green);
        }
        EXPECT_EQ(pixel(color, 8, 8), 0xFF00FF00u) << nearFirst;
    }
    // Without depth writes the second quad is not hidden by the first.
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // The loop's last round left depth 0.25 behind, so this clear must reach the depth buffer
    // although depth writes are off. Direct3D's Clear does not depend on that state, while glClear
    // obeys the depth mask. If the old depth stayed, the red quad at 0.75 would be rejected.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    fullQuad(0.25f, green);
    fullQuad(0.75f, red);
    EXPECT_EQ(pixel(color, 8, 8), 0xFFFF0000u);
    device->SetRenderState(D3DRS_ZENABLE, 0);
}

// The cull mode names the winding that is removed, so D3DCULL_CCW keeps clockwise triangles. One
// oversized triangle, with corners at (-1, 1), (3, 1) and (-1, -3), covers the whole target, so
// the centre pixel shows directly whether it was drawn.
TEST_F(GlDraw, CullModesRemoveTheWindingDirect3DRemoves)
{
    const float white[4] = {1, 1, 1, 1};
    // Clockwise on screen (y runs down the target), and the same triangle counter-clockwise.
    Vertex cw[3] = {{-1, 1, 0.5f, 1, 1, 1, 1}, {3, 1, 0.5f, 1, 1, 1, 1}, {-1, -3, 0.5f, 1, 1, 1, 1}};
    // Swapping the last two corners keeps the same area and reverses only the winding.
    Vertex ccw[3] = {cw[0], cw[2], cw[1]};
    (void)white;
    struct Case {
        DWORD mode;
        bool drawsClockwise, drawsCounterClockwise;
    };
    for (Case c : {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}}) {
        device->SetRenderState(D3DRS_CULLMODE, c.mode);
        for (bool clockwise : {true, false}) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            drawVertices(clockwise ? std::vector<Vertex>(cw, cw + 3) : std::vector<Vertex>(ccw, ccw + 3));
            bool drawn = clockwise ? c.drawsClockwise : c.drawsCounterClockwise;
            EXPECT_EQ(pixel(color, 8, 8), drawn ? 0xFFFFFFFFu : 0xFF000000u) << c.mode << " " << clockwise;
        }
    }
    // Counter-clockwise culling is the Direct3D default, which the quads of this fixture are wound
    // for.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// Once a frame is presented the back buffer is the window's own framebuffer. A frame drawn
// there (clears, viewports off the centre, culling, pixel positions, a copy into it) reads back as
// the same frame drawn into an offscreen target, row 0 at the top: before its present, after it,
// and presented again with nothing drawn; so does a frame that a depth-tested draw takes off the
// window midway.
TEST_F(GlDraw, BackBufferFramesReadBackAsOffscreenFramesDo)
{
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // The back buffer was handed out with its own reference, so the chain's can go at once.
    chain->Release();
    // Writes the pixel's own position as a colour, so a frame whose rows are counted from the
    // bottom gives a different green in each row.
    const char kPositionShader[] = "//!d3dsh ps 1\n"
                                   "void main()\n{\n    d3d_COLOR0 = vec4(gl_FragCoord.xy / 16.0, 0.25, 1.0);\n}\n";
    IDirect3DPixelShader9* position = nullptr;
    ASSERT_EQ(device->CreatePixelShader(kPositionShader, sizeof kPositionShader - 1, &position), D3D_OK);
    // The copy's source: blue, with a yellow 2 x 1 corner at its top left.
    IDirect3DSurface9* source = target(D3DFMT_A8R8G8B8);
    // Binding a target to slot 0 also resets the viewport to the full surface, so the blue clear
    // covers all of it.
    device->SetRenderTarget(0, source);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    const D3DVIEWPORT9 corner{0, 0, 2, 1, 0.0f, 1.0f};
    // Clear is confined to the viewport, so the next one colours only the two pixels at the top
    // left. An asymmetric corner shows a copy that is turned over or shifted.
    device->SetViewport(&corner);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFF00u, 1.0f, 0);

    const float white[4] = {1, 1, 1, 1}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Runs the same steps on either target, so the offscreen result can serve as the reference for
    // the window's. The rectangles are off the centre and unequal in size, so a vertical flip
    // would move them: rows 2 to 8 of the first would land on rows 7 to 13. The optional
    // depth-tested quad comes last, after the window has received the rest of the frame.
    auto frame = [&](IDirect3DSurface9* rt, bool depthTested) {
        // This also restores the full viewport, which the previous frame left small; without that
        // the background clear below would cover only a part.
        device->SetRenderTarget(0, rt);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030u, 1.0f, 0);
        const D3DVIEWPORT9 cleared{1, 2, 4, 7, 0.0f, 1.0f}, culled{5, 1, 6, 9, 0.0f, 1.0f},
            positions{11, 3, 5, 10, 0.0f, 1.0f}, tested{2, 10, 8, 5, 0.0f, 1.0f};
        device->SetViewport(&cleared);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFC08040u, 1.0f, 0);
        // The upper-left half clockwise on screen (kept), the lower-right half counter-clockwise (culled).
        device->SetViewport(&culled);
        // The default cull mode is relied on here. Any red in the result means that the second
        // triangle was not removed.
        drawVertices({{-1, 1, 0.5f, white[0], white[1], white[2], white[3]},
                      {1, 1, 0.5f, white[0], white[1], white[2], white[3]},
                      {-1, -1, 0.5f, white[0], white[1], white[2], white[3]},
                      {1, -1, 0.5f, red[0], red[1], red[2], red[3]},
                      {1, 1, 0.5f, red[0], red[1], red[2], red[3]},
                      {-1, -1, 0.5f, red[0], red[1], red[2], red[3]}});
        device->SetViewport(&positions);
        device->SetPixelShader(position);
        fullQuad(0.5f, white);
        device->SetPixelShader(ps);
        // Right and bottom edges are exclusive, so four by two pixels go to rows 13 and 14 without
        // scaling. The yellow pair belongs at (0, 13) and (1, 13), with blue around it.
        const RECT from{0, 0, 4, 2}, into{0, 13, 4, 15};
        ASSERT_EQ(device->StretchRect(source, &from, rt, &into, D3DTEXF_POINT), D3D_OK);
        if (depthTested) {
            device->SetViewport(&tested);
            // The frame's first clear set depth to 1.0, so the quad at 0.5 passes. The test is
            // switched off again to leave the next frame's other draws without it.
            device->SetRenderState(D3DRS_ZENABLE, 1);
            fullQuad(0.5f, green);
            device->SetRenderState(D3DRS_ZENABLE, 0);
        }
    };
    // Every pixel's colour (alpha left out: the back buffer has none).
    auto pixels = [&](IDirect3DSurface9* rt) {
        // The copy must have the target's own format, and the back buffer is X8R8G8B8 while the
        // offscreen target is A8R8G8B8. Both hold four bytes a pixel with the colours in the same
        // places, so one loop reads either.
        D3DSURFACE_DESC desc{};
        rt->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(rt, copy), D3D_OK);
        D3DLOCKED_RECT r;
        copy->LockRect(&r, nullptr, D3DLOCK_READONLY);
        std::vector<uint32_t> out(kSize * kSize);
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                std::memcpy(&out[y * kSize + x], static_cast<uint8_t*>(r.pBits) + y * UINT(r.Pitch) + x * 4, 4);
                // Drops the top byte, which is alpha in one format and undefined in the other.
                out[y * kSize + x] &= 0xFFFFFFu;
            }
        copy->UnlockRect();
        copy->Release();
        return out;
    };
    // Names the first pixel that differs, as x, y and both colours, or returns an empty string
    // when the frames agree. Comparing that string with "" makes a failure print the place instead
    // of 256 words.
    auto difference = [](const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
        for (UINT i = 0; i < kSize * kSize; ++i)
            if (got[i] != want[i]) {
                char text[64];
                std::snprintf(text, sizeof text, "%u,%u: %06x, not %06x", i % kSize, i / kSize, got[i], want[i]);
                return std::string(text);
            }
        return std::string();
    };

    // Indexed by the flag: 0 for the frame without the depth-tested quad, 1 for the frame with it.
    std::vector<uint32_t> expected[2];
    for (bool depthTested : {false, true}) {
        frame(color, depthTested);
        expected[depthTested] = pixels(color);
    }
    // The offscreen frame is as drawn: the cleared rectangle, the kept half and not the culled one,
    // the positions counted from the top, the copy's corner, the depth-tested quad.
    EXPECT_EQ(expected[0][2 * kSize + 1], 0xC08040u);
    // First pixel of the second viewport, inside the kept half.
    EXPECT_EQ(expected[0][1 * kSize + 5], 0xFFFFFFu);
    // Last pixel of the same viewport, inside the culled half, so the background shows.
    EXPECT_EQ(expected[0][9 * kSize + 10], 0x102030u);
    // Pixel (11, 3) has its centre at (11.5, 3.5). 11.5 / 16 x 255 is 183.3 or 0xB7, 3.5 / 16 x
    // 255 is 55.8 or 0x38, and the fixed 0.25 gives 0x40.
    EXPECT_EQ(expected[0][3 * kSize + 11], 0xB73840u);
    // Row 13 is the copy's upper row and yellow, and the row below it is blue; a copy turned over
    // would exchange them.
    EXPECT_EQ(expected[0][13 * kSize + 1], 0xFFFF00u);
    EXPECT_EQ(expected[0][14 * kSize + 1], 0x0000FFu);
    EXPECT_EQ(expected[1][10 * kSize + 2], 0x00FF00u);
    for (bool depthTested : {false, true}) {
        SCOPED_TRACE(depthTested ? "a depth-tested draw last" : "drawn in the window alone");
        // The first present shows the window is as large as the back buffer.
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // This frame is read before it is presented. The next one is presented before any read, so
        // that no readback comes between its drawing and its present.
        frame(back, depthTested);
        EXPECT_EQ(difference(pixels(back), expected[depthTested]), "") << "before its present";
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        frame(back, depthTested);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(difference(pixels(back), expected[depthTested]), "") << "presented";
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(difference(pixels(back), expected[depthTested]), "") << "presented again";
    }
    source->Release();
    position->Release();
    back->Release();
}

// A target of this format takes part in a pass but contributes no colour, so only depth is filled.
// The colour target is then drawn against that depth.
TEST_F(GlDraw, DepthOnlyPassIntoTheNullFormat)
{
    ASSERT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                     D3DFMT_NULL),
              D3D_OK);
    IDirect3DSurface9* none = target(D3DFMT_NULL);
    ASSERT_NE(none, nullptr);
    // The fixture's colour target is still bound, so this gives it its blue background, and sets
    // depth to 1.0, before the depth-only pass replaces it.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    // Depth only: the left half at 0.25.
    device->SetRenderTarget(0, none);
    device->SetDepthStencilSurface(depth);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    const float red[4] = {1, 0, 0, 1};
    // Clip-space x from -1 to 0 is the left half, columns 0 to 7. Depth there becomes 0.25 and
    // stays 1.0 on the right.
    drawVertices(quad(-1, -1, 0, 1, 0.25f, red));
    // Then colour behind it: only the right half passes the depth test.
    device->SetRenderTarget(0, color);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // At 0.5 this quad fails against 0.25 on the left, where blue remains, and passes against 1.0
    // on the right.
    fullQuad(0.5f, red);
    EXPECT_EQ(pixel(color, 4, 8), 0xFF0000FFu);
    EXPECT_EQ(pixel(color, 12, 8), 0xFFFF0000u);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    none->Release();
}

// One draw writes the colour to slot 0 and one minus it to slot 1. The colour's channels differ
// from their inverses, so exchanged or duplicated outputs are noticed.
TEST_F(GlDraw, TwoTargetsWrittenAtOnce)
{
    IDirect3DPixelShader9* two = nullptr;
    ASSERT_EQ(device->CreatePixelShader(kTwoTargetShader, sizeof kTwoTargetShader - 1, &two), D3D_OK);
    IDirect3DSurface9* second = target(D3DFMT_A8R8G8B8);
    device->SetRenderTarget(1, second);
    device->SetPixelShader(two);
    const float c[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    fullQuad(0.5f, c);
    expectNear(pixel(color, 8, 8), c, "target 0");
    const float inverse[4] = {0.8f, 0.6f, 0.2f, 0.0f};
    expectNear(pixel(second, 8, 8), inverse, "target 1");
    // The slot is emptied and the plain shader bound again before the test gives up its own
    // references.
    device->SetRenderTarget(1, nullptr);
    device->SetPixelShader(ps);
    second->Release();
    two->Release();
}

// Indexed draws from vertex buffers: 16- and 32-bit indices with a start
// index, colours as unswizzled bytes, half-float and packed attributes.
TEST_F(GlDraw, IndexedDrawsReadPackedAttributesFromBuffers)
{
    // Vertex constant 0 chooses the attribute that becomes the colour: x for the texture
    // coordinates and blend indices, y for the normal, neither for the colour bytes. The indices
    // arrive as whole numbers and are divided by 255, so 51 and 204 become 0.2 and 0.8. The normal
    // is moved from -1..1 to 0..1.
    const char vsText[] =
        "//!d3dsh vs 1\n"
        "out vec4 v_color;\n"
        "void main()\n{\n    gl_Position = vec4(d3d_POSITION0.xy, 0.5, 1.0);\n"
        "    v_color = VC(0).x > 0.5 ? vec4(d3d_TEXCOORD0.xy, d3d_BLENDINDICES0.xy / 255.0)\n"
        "            : VC(0).y > 0.5 ? vec4(d3d_NORMAL0.xyz * 0.5 + 0.5, 1.0) : d3d_COLOR0;\n}\n";
    IDirect3DVertexShader9* attributes = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsText, sizeof vsText - 1, &attributes), D3D_OK);
    // 20-byte vertices: position (2 floats), colour bytes, half-float pair, UBYTE4; normals (DEC3N) in stream 1.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 8, D3DDECLTYPE_UBYTE4N, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT16_2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          {0, 16, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
                                          {1, 0, D3DDECLTYPE_DEC3N, 0, D3DDECLUSAGE_NORMAL, 0},
                                          D3DDECL_END};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);

    // The fields take 8, 4, 4 and 4 bytes without padding, so their offsets 0, 8, 12 and 16 match
    // the declaration above.
    struct Packed {
        float x, y;
        uint8_t bgra[4];
        uint16_t uv[2];
        uint8_t bones[4];
    };
    // Both values are exact in half precision, so the conversion adds no error to the comparison.
    float uv[2] = {0.25f, 0.75f};
    uint16_t half[2];
    D3DXFloat32To16Array(half, uv, 2);
    // Four corners of the whole target, then two unused vertices before them.
    std::vector<Packed> vertices;
    // These lie outside the clip volume and are black. If a draw ignored the base vertex, indices
    // 0 and 1 would pick them, and the quad would lose its shape and colour.
    for (int i = 0; i < 2; ++i) vertices.push_back({5, 5, {0, 0, 0, 0}, {0, 0}, {0, 0, 0, 0}});
    for (auto [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}})
        vertices.push_back({x, y, {0x40, 0x80, 0xC0, 0xFF}, {half[0], half[1]}, {51, 204, 0, 0}});
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Packed)), D3DUSAGE_WRITEONLY, 0,
                                         D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    // Offset and size of zero lock the whole buffer.
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(Packed));
    vb->Unlock();
    // Normal (1, 0, -1) as 2-10-10-10: x = 511, y = 0, z = -511.
    const uint32_t normal = 511u | (0u << 10) | ((uint32_t(-511) & 0x3FF) << 20);
    // Both streams are read with the same vertex index, so the unused vertices at the front need
    // entries here too. Every entry is equal, and the shader should see (1, 0, -1), which it turns
    // into (1, 0.5, 0).
    std::vector<uint32_t> normals(vertices.size(), normal);
    IDirect3DVertexBuffer9* nb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(UINT(normals.size() * 4), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &nb, nullptr),
              D3D_OK);
    nb->Lock(0, 0, &data, 0);
    std::memcpy(data, normals.data(), normals.size() * 4);
    nb->Unlock();

    device->SetVertexShader(attributes);
    device->SetVertexDeclaration(decl);
    device->SetStreamSource(0, vb, 0, sizeof(Packed));
    device->SetStreamSource(1, nb, 0, 4);
    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        // Three junk indices, then the quad from vertex 2 on (base vertex 2).
        const uint32_t idx[] = {7, 7, 7, 0, 1, 2, 0, 2, 3};
        // Bytes per index, used for the buffer size and for choosing how the indices are written.
        UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device->CreateIndexBuffer(9 * size, D3DUSAGE_WRITEONLY, format, D3DPOOL_MANAGED, &ib, nullptr),
                  D3D_OK);
        ib->Lock(0, 0, &data, 0);
        for (int i = 0; i < 9; ++i) {
            if (size == 4) std::memcpy(static_cast<uint8_t*>(data) + i * 4, &idx[i], 4);
            else {
                // The list is kept as 32-bit numbers; the 16-bit buffer needs each one narrowed
                // and packed two bytes apart.
                uint16_t v = uint16_t(idx[i]);
                std::memcpy(static_cast<uint8_t*>(data) + i * 2, &v, 2);
            }
        }
        ib->Unlock();
        device->SetIndices(ib);
        for (int mode = 0; mode < 3; ++mode) {
            // Mode 0 leaves both selectors at zero and shows the colour bytes, mode 1 shows
            // coordinates and indices, and mode 2 the normal.
            const float select[4] = {mode == 1 ? 1.0f : 0.0f, mode == 2 ? 1.0f : 0.0f, 0, 0};
            device->SetVertexShaderConstantF(0, select, 1);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            // The arguments are base vertex 2, lowest index 0, four vertices, start index 3 and
            // two triangles. The start is counted in indices, so it skips 6 or 12 bytes. Index 0
            // then reads vertex 2; a junk 7 would read vertex 9 of a buffer that holds six.
            ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 3, 2), D3D_OK);
            device->EndScene();
            const float colours[3][4] = {{0xC0 / 255.0f, 0x80 / 255.0f, 0x40 / 255.0f, 1.0f},  // (B, G, R, A) bytes
                                         {0.25f, 0.75f, 0.2f, 0.8f},
                                         {1.0f, 0.5f, 0.0f, 1.0f}};
            // UBYTE4N passes the bytes in memory order, so the first one, 0x40, arrives as red.
            // The type D3DCOLOR would have exchanged red and blue, and this array undoes that
            // order of the table.
            float bgra[4] = {colours[0][2], colours[0][1], colours[0][0], colours[0][3]};
            const float(&expected)[4] = mode == 0 ? bgra : colours[mode];
            expectNear(pixel(color, 8, 8), expected, "mode " + std::to_string(mode) + " index size " +
                                                         std::to_string(size));
        }
        device->SetIndices(nullptr);
        ib->Release();
    }
    // TearDown unsets stream 0 only, so stream 1 has to be emptied here.
    device->SetStreamSource(1, nullptr, 0, 0);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(vs);
    decl->Release();
    attributes->Release();
    vb->Release();
    nb->Release();
}

// A dynamic buffer relocked with discard draws its new contents, and a
// render-target texture is sampled as last drawn.
TEST_F(GlDraw, DynamicBufferContentsFollowTheirLocksAndTargetTexturesAreSampled)
{
    // Multiplies one texel by the vertex colour, so both a stale texture and stale vertices alter
    // the result.
    const char psText[] =
        "//!d3dsh ps 1\n"
        "in vec4 v_color;\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = texture(d3d_s0, vec2(0.25, 0.25)) * v_color;\n}\n";
    IDirect3DPixelShader9* textured = nullptr;
    ASSERT_EQ(device->CreatePixelShader(psText, sizeof psText - 1, &textured), D3D_OK);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                    nullptr),
              D3D_OK);
    IDirect3DSurface9* source = nullptr;
    t->GetSurfaceLevel(0, &source);
    // Draws into the texture by clearing it as a target, then binds the fixture's target again, so
    // the texture is not read and written in the same draw. It stays set on sampler 0 all the
    // while, and the next draw must see the new contents without another SetTexture.
    auto fillTexture = [&](uint32_t value) {
        device->SetRenderTarget(0, source);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, value, 1.0f, 0);
        device->SetRenderTarget(0, color);
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    // Dynamic buffers belong in the default pool, as the managed pool does not take that usage.
    ASSERT_EQ(device->CreateVertexBuffer(6 * sizeof(Vertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                         &vb, nullptr),
              D3D_OK);
    device->SetPixelShader(textured);
    device->SetTexture(0, t);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetStreamSource(0, vb, 0, sizeof(Vertex));
    struct Step {
        float shade;
        uint32_t texel;
    };
    // The second step changes only the vertices and the third brings a new texel as well. Green at
    // shade 0.5 must give (0, 0.5, 0, 1); the first step's full green would mean that the old
    // buffer contents were drawn.
    for (Step s : {Step{1.0f, 0xFF00FF00u}, Step{0.5f, 0xFF00FF00u}, Step{1.0f, 0xFFFF0000u}}) {
        fillTexture(s.texel);
        const float c[4] = {s.shade, s.shade, s.shade, 1};
        std::vector<Vertex> v = quad(-1, -1, 1, 1, 0.5f, c);
        void* data = nullptr;
        // A discard gives up the previous contents, so all six vertices are written again.
        ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(data, v.data(), v.size() * sizeof(Vertex));
        vb->Unlock();
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        device->EndScene();
        float texel[4];
        channels(s.texel, texel);
        const float expected[4] = {texel[0] * s.shade, texel[1] * s.shade, texel[2] * s.shade, 1};
        expectNear(pixel(color, 8, 8), expected, "shade " + std::to_string(s.shade));
    }
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    device->SetPixelShader(ps);
    vb->Release();
    source->Release();
    t->Release();
    textured->Release();
}

// A lock of part of a buffer changes that part of what is drawn and keeps the rest, in static
// and dynamic buffers; a read-only lock changes nothing; a discard of a part draws that part.
TEST_F(GlDraw, PartialLocksUpdateTheirRangeOnly)
{
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1}, grey[4] = {0.5f, 0.5f, 0.5f, 1};
    // Six vertices of 28 bytes make 168 bytes, which is both the size of one quad and the offset
    // of the right one.
    const UINT half = 6 * sizeof(Vertex);  // one quad
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic ? "dynamic" : "static");
        IDirect3DVertexBuffer9* vb = nullptr;
        // The static variant is a managed buffer and the dynamic one lives in the default pool, so
        // the same steps run on both kinds.
        ASSERT_EQ(device->CreateVertexBuffer(2 * half, D3DUSAGE_WRITEONLY | (dynamic ? D3DUSAGE_DYNAMIC : 0), 0,
                                             dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &vb, nullptr),
                  D3D_OK);
        device->SetStreamSource(0, vb, 0, sizeof(Vertex));
        // Locks the given byte range and copies the vertices to its start; an empty list locks and
        // unlocks without writing anything. The list must not be longer than the locked range.
        auto write = [&](UINT offset, UINT size, DWORD flags, const std::vector<Vertex>& v) {
            void* data = nullptr;
            ASSERT_EQ(vb->Lock(offset, size, &data, flags), D3D_OK);
            if (!v.empty()) std::memcpy(data, v.data(), v.size() * sizeof(Vertex));
            vb->Unlock();
        };
        auto draw = [&](UINT triangles) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
            device->EndScene();
        };
        // Vertices 0 to 5 are the left quad and 6 to 11 the right one, so four triangles draw both
        // and two draw the left alone.
        std::vector<Vertex> both = quad(-1, -1, 0, 1, 0.5f, red), right = quad(0, -1, 1, 1, 0.5f, green);
        both.insert(both.end(), right.begin(), right.end());
        write(0, 0, 0, both);
        draw(4);
        expectNear(pixel(color, 4, 8), red, "left, first fill");
        expectNear(pixel(color, 12, 8), green, "right, first fill");

        // No-overwrite is a flag for dynamic buffers, hence the plain lock for static ones. The
        // left quad lies outside the range and must stay red.
        write(half, half, dynamic ? D3DLOCK_NOOVERWRITE : 0, quad(0, -1, 1, 1, 0.5f, blue));
        draw(4);
        expectNear(pixel(color, 4, 8), red, "left after the right half's lock");
        expectNear(pixel(color, 12, 8), blue, "right after its lock");

        write(0, 0, D3DLOCK_READONLY, {});
        draw(4);
        expectNear(pixel(color, 12, 8), blue, "right after a read-only lock");

        if (dynamic) {
            // After a discard, the bytes outside the written half are undefined, so only the left
            // quad's two triangles are drawn. For the same reason this step comes last.
            write(0, half, D3DLOCK_DISCARD, quad(-1, -1, 0, 1, 0.5f, grey));
            draw(2);
            expectNear(pixel(color, 4, 8), grey, "left after a discard of its half");
        }
        device->SetStreamSource(0, nullptr, 0, 0);
        vb->Release();
    }
}

// A texture of three-byte pixels, made from a 24-bit file in the file's own format, is sampled
// as the file's colours.
TEST_F(GlDraw, ThreeBytePixelTextureDrawsTheFilesColours)
{
    // Fetches the texel with the pixel's own coordinates, without filtering or normalised
    // coordinates, so texel and pixel correspond one to one. The quad's colour is not used.
    const char psText[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = texelFetch(d3d_s0, ivec2(gl_FragCoord.xy), 0);\n}\n";
    IDirect3DPixelShader9* fetch = nullptr;
    ASSERT_EQ(device->CreatePixelShader(psText, sizeof psText - 1, &fetch), D3D_OK);
    std::vector<uint8_t> rgb(kSize * kSize * 3);
    // The step 29 is odd, so 256 bytes pass before the sequence repeats, and neighbouring
    // channels, pixels and rows differ. The first pixel is 7, 36, 65; exchanged channels or a
    // wrong row length change what is read.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 29 + 7);
    const std::vector<uint8_t> png = test_support::makePng(int(kSize), int(kSize), 3, rgb);
    IDirect3DTexture9* t = nullptr;
    // One level, the file's own format and no filter keep the texels as they are in the file. The
    // sides are powers of two, so the default size brings no scaling.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                  0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                  D3DX_FILTER_NONE, 0, nullptr, nullptr, &t),
              D3D_OK);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_R8G8B8);
    device->SetPixelShader(fetch);
    device->SetTexture(0, t);
    const float white[4] = {1, 1, 1, 1};
    fullQuad(0.5f, white);
    for (UINT y = 0; y < kSize; ++y)
        for (UINT x = 0; x < kSize; ++x) {
            const uint8_t* p = rgb.data() + (y * kSize + x) * 3;
            // The bytes are red, green, blue, and the missing alpha reads as 1. The first pixel
            // must be 0xFF072441.
            EXPECT_EQ(pixel(color, x, y), 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                << x << "," << y;
        }
    device->SetTexture(0, nullptr);
    device->SetPixelShader(ps);
    t->Release();
    fetch->Release();
}

// Render-target textures of the frame's formats, cleared and then sampled:
// missing channels read as 1, L8 as (l, l, l, 1), a depth texture as its depth;
// a cube face drawn into is sampled in that face's direction.
TEST_F(GlDraw, RenderTargetTexturesOfTheFrameFormatsAreSampledAsCleared)
{
    // The textures are cleared to a single colour, so any coordinate would do; the centre is used.
    const char sample2D[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = texture(d3d_s0, vec2(0.5, 0.5));\n}\n";
    const char sampleDepth[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = vec4(texture(d3d_s0, vec2(0.5, 0.5)).r, 0.0, 0.0, 1.0);\n}\n";
    // The direction points straight down the negative y axis, which selects face 3.
    const char sampleCube[] =
        "//!d3dsh ps 1\n"
        "uniform samplerCube d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = texture(d3d_s0, vec3(0.0, -1.0, 0.0));\n}\n";
    IDirect3DPixelShader9 *flat = nullptr, *depthRead = nullptr, *cubeRead = nullptr;
    ASSERT_EQ(device->CreatePixelShader(sample2D, sizeof sample2D - 1, &flat), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(sampleDepth, sizeof sampleDepth - 1, &depthRead), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(sampleCube, sizeof sampleCube - 1, &cubeRead), D3D_OK);
    for (DWORD state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) device->SetSamplerState(0, D3DSAMPLERSTATETYPE(state), D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    const float white[4] = {1, 1, 1, 1};

    struct Case {
        D3DFORMAT format;
        float expected[4];
    };
    // Cleared to A8R8G8B8 0x80C04020: r 0.753, g 0.251, b 0.125, a 0.502.
    const float r = 192 / 255.0f, g = 64 / 255.0f, b = 32 / 255.0f, a = 128 / 255.0f;
    // Each row gives what a shader should read after the same clear. Two bits of alpha hold 0, 1,
    // 2 or 3 thirds: 0.502 x 3 is about 1.5 and is stored as 2, hence 2 / 3. The L8 target keeps
    // the red value.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {r, g, b, a}},       {D3DFMT_A2R10G10B10, {r, g, b, 2 / 3.0f}},
        {D3DFMT_A16B16G16R16F, {r, g, b, a}}, {D3DFMT_R32F, {r, 1, 1, 1}},
        {D3DFMT_G32R32F, {r, g, 1, 1}},       {D3DFMT_R16F, {r, 1, 1, 1}},
        {D3DFMT_L8, {r, r, r, 1}},
    };
    device->SetPixelShader(flat);
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, c.format, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK)
            << c.format;
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        device->SetRenderTarget(0, s);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80C04020u, 1.0f, 0);
        // The texture leaves the target slot before it is sampled, since reading a surface while
        // drawing into it gives undefined results.
        device->SetRenderTarget(0, color);
        device->SetTexture(0, t);
        fullQuad(0.5f, white);
        expectNear(pixel(color, 8, 8), c.expected, "format " + std::to_string(c.format));
        device->SetTexture(0, nullptr);
        s->Release();
        t->Release();
    }

    // A depth texture cleared to 0.25, sampled once it is no longer the bound depth.
    IDirect3DTexture9* depthTexture = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT,
                                    &depthTexture, nullptr),
              D3D_OK);
    IDirect3DSurface9* sampledDepth = nullptr;
    depthTexture->GetSurfaceLevel(0, &sampledDepth);
    // Bound as the depth surface just long enough to be cleared; the fixture's own surface takes
    // its place before the texture is read.
    device->SetDepthStencilSurface(sampledDepth);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
    device->SetDepthStencilSurface(depth);
    device->SetPixelShader(depthRead);
    device->SetTexture(0, depthTexture);
    fullQuad(0.5f, white);
    const float quarter[4] = {0.25f, 0, 0, 1};
    expectNear(pixel(color, 8, 8), quarter, "depth");
    device->SetTexture(0, nullptr);
    depthTexture->Release();
    sampledDepth->Release();

    // Face 3 (-y) of a cube target.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube,
                                        nullptr),
              D3D_OK);
    // Only face 3 is green, so a lookup that reached another face, or faces stored in another
    // order, would read red.
    for (UINT face = 0; face < 6; ++face) {
        IDirect3DSurface9* s = nullptr;
        cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &s);
        device->SetRenderTarget(0, s);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, face == 3 ? 0xFF00FF00u : 0xFFFF0000u, 1.0f, 0);
        s->Release();
    }
    // Face 5 is still the bound target after the loop and must be replaced before the cube is
    // sampled.
    device->SetRenderTarget(0, color);
    device->SetPixelShader(cubeRead);
    device->SetTexture(0, cube);
    fullQuad(0.5f, white);
    const float green[4] = {0, 1, 0, 1};
    expectNear(pixel(color, 8, 8), green, "cube face 3");
    device->SetTexture(0, nullptr);
    cube->Release();

    device->SetPixelShader(ps);
    for (IDirect3DPixelShader9* p : {flat, depthRead, cubeRead}) p->Release();
}

// A depth texture read through a sampler2DShadow compares the lookup's third
// coordinate with its depth (less or equal lights), and with linear filtering
// blends the four nearest results; the same texture and sampler states read
// through a sampler2D give the raw depth. Each program gets what its sampler's
// type asks for, whichever was linked first.
TEST_F(GlDraw, DepthTexturesCompareThroughShadowSamplersAndReadRawOtherwise)
{
    // Pixel constant 0 holds the lookup: x and y are the coordinates and z the depth to compare.
    // The sampler's type alone asks for the comparison, and the program below reads the same
    // texture without one.
    const char compare[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2DShadow d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = vec4(texture(d3d_s0, PC(0).xyz), 0.0, 0.0, 1.0);\n}\n";
    const char raw[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = vec4(texture(d3d_s0, PC(0).xy).r, 0.0, 0.0, 1.0);\n}\n";
    IDirect3DPixelShader9 *compared = nullptr, *rawRead = nullptr;
    ASSERT_EQ(device->CreatePixelShader(compare, sizeof compare - 1, &compared), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(raw, sizeof raw - 1, &rawRead), D3D_OK);

    // Columns 0..7 at depth 0.25, columns 8..15 at 0.75.
    IDirect3DTexture9* map = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &map, nullptr),
              D3D_OK);
    IDirect3DSurface9* mapSurface = nullptr;
    map->GetSurfaceLevel(0, &mapSurface);
    device->SetDepthStencilSurface(mapSurface);
    // Right and bottom are exclusive, so the two rectangles meet between columns 7 and 8 without
    // overlapping.
    const RECT left{0, 0, int32_t(kSize / 2), int32_t(kSize)}, right{int32_t(kSize / 2), 0, int32_t(kSize), int32_t(kSize)};
    device->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
    device->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
    device->SetDepthStencilSurface(depth);
    // The lookup quads should reach the target whatever the fixture's depth surface holds.
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetTexture(0, map);
    for (DWORD a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) device->SetSamplerState(0, D3DSAMPLERSTATETYPE(a), D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);

    struct Case {
        const char* name;
        IDirect3DPixelShader9* shader;
        DWORD filter;
        // The raw cases leave z unused. The row coordinate 0.5 falls between two rows, which does
        // not matter because all rows are alike.
        float u, z;  // lookup at (u, 0.5) against depth z
        float expected;
    };
    // One texel in texture coordinates. Column 3 has its centre at 3.5 texels and column 12 at
    // 12.5, so those lookups stay clear of the edge.
    const float texel = 1.0f / kSize;
    // At depth 0.5 the near half (0.25) gives 0 and the far half (0.75) gives 1. A linear lookup
    // at 8.0 texels lies midway between the centres 7.5 and 8.5, so it gives 0.5. At 7.75 only a
    // quarter of the weight falls on column 8, so it gives 0.25. Blending the depths before
    // comparing would give 0 or 1 instead.
    const Case cases[] = {
        {"raw depth, near half", rawRead, D3DTEXF_POINT, 3.5f * texel, 0.5f, 0.25f},
        {"raw depth, far half", rawRead, D3DTEXF_POINT, 12.5f * texel, 0.5f, 0.75f},
        {"compare behind the near half", compared, D3DTEXF_POINT, 3.5f * texel, 0.5f, 0},
        {"compare in front of the far half", compared, D3DTEXF_POINT, 12.5f * texel, 0.5f, 1},
        {"compare at the map's depth", compared, D3DTEXF_POINT, 12.5f * texel, 0.75f, 1},
        {"compare behind both halves", compared, D3DTEXF_POINT, 12.5f * texel, 0.9f, 0},
        {"2 x 2 filter on the edge", compared, D3DTEXF_LINEAR, 8.0f * texel, 0.5f, 0.5f},
        {"2 x 2 filter a quarter over", compared, D3DTEXF_LINEAR, 7.75f * texel, 0.5f, 0.25f},
        {"2 x 2 filter, in front of both", compared, D3DTEXF_LINEAR, 8.0f * texel, 0.1f, 1},
        {"raw depth, linear filter keeps the value", rawRead, D3DTEXF_LINEAR, 12.5f * texel, 0.5f, 0.75f},
    };
    const float white[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        device->SetPixelShader(c.shader);
        // The filter changes from case to case on the same texture, and both programs take turns
        // with it.
        for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) device->SetSamplerState(0, D3DSAMPLERSTATETYPE(f), c.filter);
        const float lookup[4] = {c.u, 0.5f, c.z, 0};
        device->SetPixelShaderConstantF(0, lookup, 1);
        fullQuad(0.5f, white);
        const float expected[4] = {c.expected, 0, 0, 1};
        expectNear(pixel(color, 8, 8), expected, c.name);
    }

    device->SetTexture(0, nullptr);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetPixelShader(ps);
    mapSurface->Release();
    map->Release();
    for (IDirect3DPixelShader9* p : {compared, rawRead}) p->Release();
}

// The depth bias moves a flat polygon's depth by the bias itself (a depth
// difference, whatever units the driver counts polygon offset in).
TEST_F(GlDraw, DepthBiasMovesAFlatPolygonByTheBias)
{
    // Subtracts the quad's own depth and enlarges the rest a hundredfold, since a bias of 0.001 is
    // less than one step of an 8-bit channel. With that scale the tolerance of expectNear is about
    // 0.00008 in depth.
    const char readDepth[] =
        "//!d3dsh ps 1\n"
        "uniform sampler2D d3d_s0;\n"
        "void main()\n{\n    d3d_COLOR0 = vec4((texture(d3d_s0, vec2(0.5, 0.5)).r - 0.5) * 100.0, 0.0, 0.0, 1.0);\n}\n";
    IDirect3DPixelShader9* reader = nullptr;
    ASSERT_EQ(device->CreatePixelShader(readDepth, sizeof readDepth - 1, &reader), D3D_OK);
    IDirect3DTexture9* map = nullptr;
    ASSERT_EQ(device->CreateTexture(kSize, kSize, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &map, nullptr),
              D3D_OK);
    IDirect3DSurface9* mapSurface = nullptr;
    map->GetSurfaceLevel(0, &mapSurface);
    for (DWORD f : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) device->SetSamplerState(0, D3DSAMPLERSTATETYPE(f), D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    const float white[4] = {1, 1, 1, 1};
    // (depth - 0.5) x 100 for a quad at 0.5 drawn with each bias.
    for (float bias : {0.0f, 0.001f, 0.002f}) {
        device->SetDepthStencilSurface(mapSurface);
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        // Depth is written only while the depth test is enabled, so it is switched on and its
        // comparison set to pass always.
        device->SetRenderState(D3DRS_ZENABLE, 1);
        device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
        DWORD bits;
        // The render state takes a DWORD that holds the float's bit pattern, so converting the
        // value to an integer would turn each of these biases into 0.
        std::memcpy(&bits, &bias, 4);
        device->SetRenderState(D3DRS_DEPTHBIAS, bits);
        device->SetPixelShader(ps);
        fullQuad(0.5f, white);
        // The bias and the comparison are put back before the second quad, which only shows the
        // stored depth.
        device->SetRenderState(D3DRS_DEPTHBIAS, 0);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // The map stops being the depth surface before it is set as a texture, and is taken off
        // the sampler again before the next round draws depth into it.
        device->SetDepthStencilSurface(depth);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetPixelShader(reader);
        device->SetTexture(0, map);
        fullQuad(0.5f, white);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ZENABLE, 1);
        // The polygon is flat, so no slope enters: a bias of 0.002 stores 0.502, and the reader
        // shows 0.2.
        const float expected[4] = {bias * 100, 0, 0, 1};
        expectNear(pixel(color, 8, 8), expected, "bias " + std::to_string(bias));
    }
    device->SetPixelShader(ps);
    mapSurface->Release();
    map->Release();
    reader->Release();
}

}  // namespace
