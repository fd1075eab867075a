/*
 * Drives the null Direct3D 9 back end through its public interfaces and checks the rules it
 * enforces: locking, creation, targets and clears, copies, reset and loss, scenes and draws,
 * threads, buffer writes and leak reports. The fixture builds a fresh device before a test and
 * releases it afterwards, then reads the leak report, so a test must give back the references it
 * takes unless it says otherwise. Failures and lost devices are injected through the shared
 * nullControls(), while results are read back through locks, nullSurfacePixel and the device's
 * draw, clear and copy logs. Those controls are process-wide state, which is why they are reset on
 * both sides of a test.
 */
#include "platform/d3d/d3d_null.h"
#include "platform/d3d/d3d_objects.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#include <vector>

using namespace plat::d3d;

namespace {

// A null device with a 64x48 back buffer; checks at the end that nothing leaked.
class NullDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        // Clears switches a previous test may have left, such as failCreations or a narrowed
        // profile, before they can affect the creation calls below.
        resetNullControls();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 48;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        // The multithreaded flag matters to AnyThreadMayCreateLockAndRelease, which calls this
        // same device from four threads at once.
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MULTITHREADED, &p, &device), D3D_OK);
    }
    void TearDown() override
    {
        // Null when the test released the device itself and cleared the pointer, or when SetUp
        // failed before creating it. The release has to come before the report is read, since it
        // is the device's release that produces the report.
        if (device) device->Release();
        if (expectNoLeaks) {
            EXPECT_EQ(lastLeakReport(), "");
        }
        d3d->Release();
        resetNullControls();
    }
    // Returns the reference to the caller, who must release it. A failed creation is recorded as a
    // test failure but doesn't stop the test, so the result can then be null.
    IDirect3DTexture9* texture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, levels, usage, format, pool, &t, nullptr), D3D_OK);
        return t;
    }
    // Trades the caller's texture reference for one on its top level: the texture pointer must not
    // be used afterwards, and releasing the surface is all the cleanup left to do.
    IDirect3DSurface9* level0(IDirect3DTexture9* t)
    {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        t->Release();  // the surface keeps the texture
        return s;
    }
    // Gives a render target surface with a single owner, the caller. It lives in the default pool,
    // the pool the device accepts for render targets.
    IDirect3DSurface9* target(UINT w, UINT h, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        return level0(texture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT));
    }

    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    // Cleared by a test that leaves objects alive on purpose, so that TearDown skips the
    // empty-report check.
    bool expectNoLeaks = true;
};

TEST_F(NullDevice, RowsArePaddedAndDxtPitchCountsBlockRows)
{
    IDirect3DTexture9* t = texture(10, 6, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    D3DLOCKED_RECT r;
    ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    // Ten pixels of 4 bytes make 40, so a strictly larger pitch proves padding. Code that steps
    // rows by width times pixel size instead of Pitch would fail here.
    EXPECT_GT(r.Pitch, 40);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    t->Release();

    IDirect3DTexture9* dxt = texture(16, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(dxt->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_GE(whole.Pitch, 4 * 8);  // four blocks of 8 bytes per block row
    dxt->UnlockRect(0);
    // In 4x4 blocks this rectangle is the second block of the second block row, so its data starts
    // one pitch (one row of blocks, not of pixels) plus one 8-byte block after the start of the
    // level.
    RECT rect{4, 4, 8, 8};
    ASSERT_EQ(dxt->LockRect(0, &part, &rect, 0), D3D_OK);
    // Compares addresses from two separate locks, so it also relies on the level keeping its
    // storage in place between them.
    EXPECT_EQ(static_cast<uint8_t*>(part.pBits) - static_cast<uint8_t*>(whole.pBits), whole.Pitch + 8);
    dxt->UnlockRect(0);
    // A left edge of 2 falls inside a block. Compressed data can't be addressed there, so the lock
    // is refused rather than rounded to the block edge.
    RECT unaligned{2, 0, 8, 4};
    EXPECT_EQ(dxt->LockRect(0, &part, &unaligned, 0), D3DERR_INVALIDCALL);
    dxt->Release();
}

TEST_F(NullDevice, RenderTargetsDepthAndStaticDefaultTexturesCannotBeLocked)
{
    // Pairs a usage, format and pool with the result its lock must give. In the default pool the
    // dynamic usage is what makes the difference: the same A8R8G8B8 texture is refused without it
    // and lockable with it.
    struct Case {
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT lock;
    } cases[] = {
        {D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, D3D_OK},
        {0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
        {0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, D3D_OK},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = texture(8, 8, 1, c.usage, c.format, c.pool);
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), c.lock) << c.usage << " " << c.pool;
        // Unlocks only after a successful lock, so that locks and unlocks stay paired.
        if (c.lock == D3D_OK) t->UnlockRect(0);
        t->Release();
    }
}

TEST_F(NullDevice, CreationRefusesOversizedChainsZeroSizesAndUnsupportedFormats)
{
    IDirect3DTexture9* t = nullptr;
    // An 8x4 texture has four levels down to 1x1, so asking for five is one too many.
    EXPECT_EQ(device->CreateTexture(8, 4, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
    // Size and format are fine here; the managed pool is what a render target may not use.
    EXPECT_EQ(device->CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_INVALIDCALL);
    // Zero levels asks for the full chain, unlike the zero width above and the zero depth below,
    // which are errors.
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    t->Release();
    IDirect3DVolumeTexture9* v = nullptr;
    EXPECT_EQ(device->CreateVolumeTexture(4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &v, nullptr),
              D3DERR_INVALIDCALL);

    // Narrows what the pretend hardware supports to one target format. The capability query and
    // the creation call must then agree about L8: a query that said yes to a format creation
    // refuses would mislead callers.
    nullControls().profile.renderTargets = {D3DFMT_A8R8G8B8};
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                     D3DFMT_L8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT, &t, nullptr),
              D3DERR_INVALIDCALL);

    // A count that is used up: the next creation fails with out of video memory, and the identical
    // call after it succeeds.
    nullControls().failCreations = 1;
    EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    // A failing format fails every creation of it, and only of it.
    nullControls().profile = fullNullProfile();
    // Unlike failCreations this is not used up. The loop fails twice for the same format, and the
    // cube texture shows that the rule covers other kinds of resource too.
    nullControls().failFormats = {D3DFMT_R32F};
    IDirect3DTexture9* refused = nullptr;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &refused, nullptr),
                  D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_EQ(device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &cube, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // Failed creations leave the output pointer as it was, so a caller that starts from null can
    // test the pointer.
    EXPECT_EQ(refused, nullptr);
    // Counts down like failCreations: one lock is refused, then the same call works.
    nullControls().failLocks = 1;
    D3DLOCKED_RECT r;
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
    t->UnlockRect(0);
    t->Release();
}

TEST_F(NullDevice, SettingTargetZeroResetsTheViewport)
{
    IDirect3DSurface9* rt = target(32, 16);
    // A viewport unlike both the back buffer and the new target, so the values read back below can
    // only come from the reset to 32x16.
    D3DVIEWPORT9 small{2, 2, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, rt), D3D_OK);
    D3DVIEWPORT9 v;
    device->GetViewport(&v);
    EXPECT_EQ(v.X, 0u);
    EXPECT_EQ(v.Width, 32u);
    EXPECT_EQ(v.Height, 16u);
    // Set again because binding slot 0 has just replaced it; without this the slot 1 check would
    // have nothing to preserve.
    device->SetViewport(&small);
    device->SetRenderTarget(1, rt);  // other slots leave it alone
    device->GetViewport(&v);
    EXPECT_EQ(v.Width, 4u);
    // Slot 0 can't be emptied, while the next line shows that slot 1 can.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    device->SetRenderTarget(1, nullptr);
    rt->Release();
}

TEST_F(NullDevice, ClearCoversTheViewportAndEveryChannel)
{
    IDirect3DSurface9* rt = target(16, 16);
    device->SetRenderTarget(0, rt);
    D3DVIEWPORT9 v{4, 4, 8, 8, 0.0f, 1.0f};
    device->SetViewport(&v);
    // Turns off colour writes for draws. The clear must still write all four channels, as it
    // ignores this mask.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    // With no rectangle list the clear fills the viewport, x and y from 4 to 11 inclusive. The
    // pixels checked sit just inside and just outside that edge; the ones outside keep the zero a
    // new target starts with.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80102030u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(nullSurfacePixel(rt, 4, 4), 0x80102030u);
    EXPECT_EQ(nullSurfacePixel(rt, 11, 11), 0x80102030u);
    EXPECT_EQ(nullSurfacePixel(rt, 3, 4), 0u);
    EXPECT_EQ(nullSurfacePixel(rt, 12, 11), 0u);
    // Rectangles are cut to the viewport.
    RECT r{0, 0, 6, 6};
    // The rectangle covers 0 to 5 and the viewport starts at 4, so only pixels 4 and 5 on each
    // axis change: (5, 5) turns white and (2, 2) stays zero.
    device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    EXPECT_EQ(nullSurfacePixel(rt, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(nullSurfacePixel(rt, 2, 2), 0u);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // no depth surface

    IDirect3DSurface9* depth = level0(texture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT));
    device->SetDepthStencilSurface(depth);
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0x5A);
    // Depth fills the upper 24 bits and stencil the low byte: a depth of 1.0 becomes 0xFFFFFF and
    // the stencil value 0x5A follows it.
    EXPECT_EQ(nullSurfacePixel(depth, 6, 6), 0xFFFFFF5Au);
    device->SetDepthStencilSurface(nullptr);
    depth->Release();
    rt->Release();
}

TEST_F(NullDevice, StretchRectIsNearestAndRenderTargetDataReadsBack)
{
    IDirect3DSurface9* small = target(2, 2);
    IDirect3DSurface9* big = target(8, 8);
    device->SetRenderTarget(0, small);
    // Right and bottom edges are exclusive, so these are the two columns of the 2x2 surface, one
    // red and one blue.
    RECT left{0, 0, 1, 2}, right{1, 0, 2, 2};
    device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    device->Clear(1, &right, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    // Asks for linear filtering, yet the null device picks the nearest source pixel. Scaling 2 to
    // 8 makes each source column four pixels wide: x 0 to 3 are red and 4 to 7 blue, with no blend
    // at the seam.
    ASSERT_EQ(device->StretchRect(small, nullptr, big, nullptr, D3DTEXF_LINEAR), D3D_OK);

    // The log keeps clears (rectangle, flags, values, targets) and copies in their place among the draws.
    const std::vector<ClearRecord> clears = nullClearLog(device);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[1].rect.left, 1);
    EXPECT_EQ(clears[1].rect.right, 2);
    EXPECT_EQ(clears[1].rect.bottom, 2);
    EXPECT_EQ(clears[1].flags, DWORD(D3DCLEAR_TARGET));
    EXPECT_EQ(clears[1].color, 0xFF0000FFu);
    EXPECT_EQ(clears[1].targets[0], small);
    EXPECT_EQ(clears[1].depth, nullptr);
    // Places the clear among the draws: zero means that no draw had been logged before it.
    EXPECT_EQ(clears[1].drawsBefore, 0u);
    const std::vector<CopyRecord> copies = nullCopyLog(device);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].source, small);
    EXPECT_EQ(copies[0].dest, big);
    // A null destination rectangle is logged as the full surface, not as an empty one.
    EXPECT_EQ(copies[0].destRect.right, 8);
    // One call empties the clear and copy logs along with the draws.
    clearNullDrawLog(device);
    EXPECT_TRUE(nullClearLog(device).empty());
    EXPECT_TRUE(nullCopyLog(device).empty());

    IDirect3DSurface9* copy = nullptr;
    // Render targets can't be locked, so pixels are read by copying into a system memory surface
    // and locking that.
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(big, copy), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto pixel = [&](int x, int y) {
        uint32_t v;
        // Steps rows by the pitch, which may exceed 8 * 4 bytes, and copies the bytes out instead
        // of casting the pointer, which avoids alignment and aliasing trouble.
        std::memcpy(&v, static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, 4);
        return v;
    };
    EXPECT_EQ(pixel(3, 5), 0xFFFF0000u);
    EXPECT_EQ(pixel(4, 0), 0xFF0000FFu);
    copy->UnlockRect();
    // The destination must be system memory of the same size and format.
    EXPECT_EQ(device->GetRenderTargetData(small, copy), D3DERR_INVALIDCALL);
    // A system memory surface is no valid source for StretchRect; GetRenderTargetData goes the
    // other way, from target to system memory.
    EXPECT_EQ(device->StretchRect(copy, nullptr, big, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    device->SetRenderTarget(0, big);
    copy->Release();
    big->Release();
    small->Release();
}

// Copies between colour formats of different pixel sizes convert each pixel
// (an LDR picture into a half-float target and a float channel, and back).
TEST_F(NullDevice, StretchRectConvertsBetweenColourFormats)
{
    IDirect3DSurface9* ldr = target(2, 1);
    device->SetRenderTarget(0, ldr);
    // The channels differ (red 0x33, green 0x66, blue 0x99), so a swapped channel order shows up
    // in the checks. As fractions of 255 they are 0.2, 0.4 and 0.6.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    IDirect3DSurface9* half = target(2, 1, D3DFMT_A16B16G16R16F);
    IDirect3DSurface9* single = target(2, 1, D3DFMT_R32F);
    IDirect3DSurface9* back = target(2, 1);
    ASSERT_EQ(device->StretchRect(ldr, nullptr, half, nullptr, D3DTEXF_POINT), D3D_OK);
    // The single-channel target takes red, so 0x33 must arrive as 0.2.
    ASSERT_EQ(device->StretchRect(ldr, nullptr, single, nullptr, D3DTEXF_POINT), D3D_OK);
    ASSERT_EQ(device->StretchRect(half, nullptr, back, nullptr, D3DTEXF_POINT), D3D_OK);
    // Copies the first bytes of the surface through a system memory surface of the same size and
    // format. The callers pass the size of one pixel, so just the left one of the two is compared.
    auto read = [&](IDirect3DSurface9* surface, D3DFORMAT format, size_t bytes) {
        std::vector<uint8_t> out(bytes);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(2, 1, format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(surface, copy), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), r.pBits, bytes);
        copy->UnlockRect();
        copy->Release();
        return out;
    };
    const std::vector<uint8_t> h = read(half, D3DFMT_A16B16G16R16F, 8);
    const float expected[4] = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        uint16_t v;
        std::memcpy(&v, &h[size_t(2 * i)], 2);
        // Half floats between 0.5 and 1 are about 0.0005 apart, so 0.6 can't be exact and the
        // tolerance has to leave room for that.
        EXPECT_NEAR(halfToFloat(v), expected[i], 1e-3f) << i;
    }
    float red;
    // The temporary vector lives until the end of the full expression, which is long enough for
    // memcpy to read it.
    std::memcpy(&red, read(single, D3DFMT_R32F, 4).data(), 4);
    EXPECT_FLOAT_EQ(red, 0x33 / 255.0f);
    uint32_t again;
    std::memcpy(&again, read(back, D3DFMT_A8R8G8B8, 4).data(), 4);
    // The half-float error is far below half an 8-bit step (about 0.002), so rounding restores the
    // exact bytes.
    EXPECT_EQ(again, 0xFF336699u);
    device->SetRenderTarget(0, back);
    for (IDirect3DSurface9* s : {ldr, half, single}) s->Release();
    device->SetRenderTarget(0, nullptr);
    back->Release();
}

TEST_F(NullDevice, ResetRefusedWhileADefaultPoolTextureLives)
{
    IDirect3DTexture9* rt = texture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    // Stays alive through the successful reset below: managed textures don't block it, default
    // pool ones do.
    IDirect3DTexture9* managed = texture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 32;
    p.BackBufferHeight = 20;
    p.Windowed = 1;
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    rt->Release();
    // The back buffer held by the caller counts too.
    IDirect3DSwapChain9* chain = nullptr;
    IDirect3DSurface9* back = nullptr;
    device->GetSwapChain(0, &chain);
    chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    back->Release();
    // Succeeds once the texture and the back buffer are released, even though the caller still
    // holds the swap chain and the managed texture.
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    // The chain obtained before the reset stays usable and now hands out a back buffer of the new
    // size.
    chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    D3DSURFACE_DESC d;
    back->GetDesc(&d);
    EXPECT_EQ(d.Width, 32u);
    // The reset parameters left the format at zero, so the back buffer keeps the X8R8G8B8 it was
    // created with.
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    back->Release();
    chain->Release();
    managed->Release();
}

TEST_F(NullDevice, TestAndResetOnlyOnTheCreatingThread)
{
    // Both start as success, so the checks fail if the thread never stores its results.
    HRESULT test = D3D_OK, reset = D3D_OK;
    std::thread other([&] {
        test = device->TestCooperativeLevel();
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 16;
        reset = device->Reset(&p);
    });
    // Must come before the results are read: it ends the thread's use of the two variables and
    // makes its writes visible here.
    other.join();
    EXPECT_EQ(test, D3DERR_INVALIDCALL);
    EXPECT_EQ(reset, D3DERR_INVALIDCALL);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(NullDevice, InjectedLossIsLostUntilAllowedThenNotResetUntilReset)
{
    // Walks the loss sequence a renderer has to follow. While lost, Present, the level test and
    // Reset all report the loss; once resetAllowed is set the test answers "not reset", and a
    // successful Reset brings the device back.
    nullControls().deviceLost = true;
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    // Resetting too early is refused with the loss code, so callers should poll
    // TestCooperativeLevel until it answers D3DERR_DEVICENOTRESET.
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    nullControls().resetAllowed = true;
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(NullDevice, DrawsOnlyInsideASceneAndTheLogKeepsWhatWasBound)
{
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    device->SetFVF(D3DFVF_XYZ);
    // Refused since no scene is open, and a refused draw leaves no record: the log further down
    // holds one entry, not two.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);

    const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    device->SetVertexShaderConstantF(4, constants, 2);
    device->SetPixelShaderConstantF(0, constants, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Vertex samplers have their own index range starting at this constant. Index 17 on the next
    // line lies past the 16 pixel samplers and outside that range.
    device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(device->SetSamplerState(17, D3DSAMP_MAGFILTER, 1), D3DERR_INVALIDCALL);
    // Two registers from 255 would reach 256, one past the last, so the whole call is refused.
    EXPECT_EQ(device->SetVertexShaderConstantF(255, constants, 2), D3DERR_INVALIDCALL);
    // The first line names the shader stage, which is why the same text is refused as a pixel
    // shader below. The length passed leaves out the terminating zero.
    const char vsText[] = "//!d3dsh vs 1\nvoid main() {}\n";
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsText, sizeof vsText - 1, &vs), D3D_OK);
    EXPECT_EQ(device->CreatePixelShader(vsText, sizeof vsText - 1, nullptr), D3DERR_INVALIDCALL);
    device->SetVertexShader(vs);

    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);

    std::vector<DrawRecord> log = nullDrawLog(device);
    ASSERT_EQ(log.size(), 1u);
    const DrawRecord& d = log[0];
    EXPECT_EQ(d.params.kind, DrawParams::Kind::UserPointer);
    EXPECT_EQ(d.params.primitive, D3DPT_TRIANGLELIST);
    EXPECT_EQ(d.params.primitiveCount, 1u);
    EXPECT_EQ(d.params.vertexCount, 3u);
    // The log holds a copy of the caller's vertices: one triangle is 3 vertices of 12 bytes, 36 in
    // all.
    ASSERT_EQ(d.userVertices.size(), 36u);
    EXPECT_EQ(std::memcmp(d.userVertices.data(), vertices, 36), 0);
    EXPECT_EQ(d.fvf, D3DFVF_XYZ);
    EXPECT_EQ(d.vertexShader, vs);
    EXPECT_EQ(d.viewport.Width, 64u);
    EXPECT_EQ(d.renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(d.samplerState(3, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(d.samplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
    // Registers set together are logged as one run, here start 4 with eight floats for registers 4
    // and 5. Registers that were never set don't appear.
    ASSERT_EQ(d.vertexConstants.size(), 1u);
    EXPECT_EQ(d.vertexConstants[0].start, 4u);
    EXPECT_EQ(d.vertexConstants[0].values, std::vector<float>(constants, constants + 8));
    ASSERT_EQ(d.pixelConstants.size(), 1u);
    EXPECT_EQ(d.pixelConstants[0].values.size(), 4u);
    device->SetVertexShader(nullptr);
    vs->Release();
}

TEST_F(NullDevice, ConstantsAndSamplerStatesOutliveShaderChanges)
{
    const char vsText[] = "//!d3dsh vs 1\n";
    IDirect3DVertexShader9* a = nullptr;
    IDirect3DVertexShader9* b = nullptr;
    device->CreateVertexShader(vsText, sizeof vsText - 1, &a);
    device->CreateVertexShader(vsText, sizeof vsText - 1, &b);
    const float c[4] = {9, 8, 7, 6};
    device->SetVertexShader(a);
    // Set while the first shader is bound but drawn with the second, so the constants must belong
    // to the device and not to the shader.
    device->SetVertexShaderConstantF(10, c, 1);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    device->SetVertexShader(b);
    IDirect3DTexture9* t = texture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    // Binding and unbinding a texture on sampler 0 must leave its address mode alone.
    device->SetTexture(0, t);
    device->SetTexture(0, nullptr);
    device->SetFVF(D3DFVF_XYZ);
    device->BeginScene();
    // One point with a stride of 16 bytes, so the four floats serve as its vertex data.
    device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, c, 16);
    device->EndScene();
    std::vector<DrawRecord> log = nullDrawLog(device);
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].vertexConstants.size(), 1u);
    EXPECT_EQ(log[0].vertexConstants[0].start, 10u);
    EXPECT_EQ(log[0].samplerState(0, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_BORDER));
    device->SetVertexShader(nullptr);
    t->Release();
    a->Release();
    b->Release();
}

// A draw whose shaders read a register holding a NaN or an infinity is
// flagged in its record (named by the source's "@register" line); registers
// the shaders do not read, or read only in lines their defines leave out, are
// not, whatever they hold.
TEST_F(NullDevice, DrawsReadingNonFiniteConstantsAreFlagged)
{
    // The space in the last register index checks that the scan copes with it. The register line
    // names c0 alone, so the other matrix rows are reported without a name.
    const char vsText[] =
        "//!d3dsh vs 1\n#define D3D_VS 1\n// @register WorldMatrix vs c0\n"
        "void main() { gl_Position = d3d_POSITION0 * mat4(VC(0), VC(1), VC(2), VC( 3)); }\n";
    const char psText[] =
        "//!d3dsh ps 1\n#define _SHADOWS\n// @register LightColor ps c2\n// @register Size ps c5\n"
        "// @register Kernel ps c8\n// @register Fade ps c4\n"
        "void main() {\n    vec4 c = PC(2); // PC(7) in a comment\n"
        "#ifdef _PCF\n    c *= PC(5).y;\n#else\n    c *= PC(4).x;\n#endif\n"
        "#ifndef _SHADOWS\n    c *= PC(6);\n#endif\n"
        "    for (int i = 0; i < 2; ++i) c += PC(8 + i);\n    d3d_COLOR0 = c;\n}\n";
    const ShaderReads vsReads = shaderReadsOf(true, vsText);
    EXPECT_EQ(vsReads.registers, (std::vector<UINT>{0, 1, 2, 3}));
    const ShaderReads psReads = shaderReadsOf(false, psText);
    // c5 drops out because _PCF is not defined, c6 because _SHADOWS is, and c7 because it stands
    // in a comment. PC(8 + i) counts as its first register, 8, without following the loop to 9.
    EXPECT_EQ(psReads.registers, (std::vector<UINT>{2, 4, 8}));
    // Vertex constants are read through VC and pixel constants through PC, so scanning the vertex
    // text as a pixel shader finds none.
    EXPECT_EQ(shaderReadsOf(false, vsText).registers, std::vector<UINT>{});

    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vsText, sizeof vsText - 1, &vs), D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(psText, sizeof psText - 1, &ps), D3D_OK);
    device->SetVertexShader(vs);
    device->SetPixelShader(ps);
    device->SetFVF(D3DFVF_XYZ);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        bool vertex;
        UINT reg;
        float value;
        std::vector<std::string> flagged;  // "vs c0 WorldMatrix" per flagged register
    };
    const Case cases[] = {
        {"finite everywhere", false, 2, 1.0f, {}},
        {"colour NaN", false, 2, nan, {"ps c2 LightColor"}},
        {"size infinite, read only with _PCF", false, 5, inf, {}},
        {"infinity in a register read only under #ifndef of a defined name", false, 6, inf, {}},
        {"infinity in a register named in a comment only", false, 7, inf, {}},
        {"the loop's first register", false, 8, -inf, {"ps c8 Kernel"}},
        {"fade infinite", false, 4, inf, {"ps c4 Fade"}},
        {"matrix row NaN", true, 3, nan, {"vs c3"}},
        {"vertex register past the matrix", true, 4, nan, {}},
    };
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float finite[4] = {1, 1, 1, 1};
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        // Constants persist on the device between cases, so both stages are made finite first;
        // otherwise the previous case's bad value would be flagged again.
        for (UINT r = 0; r < 10; ++r) {
            device->SetVertexShaderConstantF(r, finite, 1);
            device->SetPixelShaderConstantF(r, finite, 1);
        }
        // The bad value sits in the second component. The check covers whole registers: c4 is
        // flagged although the shader reads just its x, which is 0 here.
        const float value[4] = {0, c.value, 0, 0};
        c.vertex ? device->SetVertexShaderConstantF(c.reg, value, 1) : device->SetPixelShaderConstantF(c.reg, value, 1);
        clearNullDrawLog(device);
        device->BeginScene();
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12);
        device->EndScene();
        const std::vector<DrawRecord> log = nullDrawLog(device);
        ASSERT_EQ(log.size(), 1u) << c.name;
        std::vector<std::string> flagged;
        for (const DrawRecord::NonFiniteConstant& f : log[0].nonFiniteConstants)
            flagged.push_back(std::string(f.vertex ? "vs" : "ps") + " c" + std::to_string(f.reg) +
                              (f.name.empty() ? "" : " " + f.name));
        EXPECT_EQ(flagged, c.flagged) << c.name;
    }
    // The same fault again is flagged in the record but said once.
    const float bad[4] = {nan, 0, 0, 0};
    // The "colour NaN" case above has already reported this register, so after two more draws the
    // captured text must still mention it once.
    device->SetPixelShaderConstantF(2, bad, 1);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12);
    device->EndScene();
    const std::string said = testing::internal::GetCapturedStderr();
    size_t count = 0;
    // Moves on one character after a match, so repeated messages would be counted separately.
    for (size_t at = said.find("ps c2 LightColor"); at != std::string::npos; at = said.find("ps c2 LightColor", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << said;
    EXPECT_NE(said.find("d3d null: a draw reads a non-finite constant: ps c8 Kernel"), std::string::npos) << said;
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(NullDevice, AnyThreadMayCreateLockAndRelease)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Takes i by value, since the loop variable changes while the threads run. A failed ASSERT
        // inside the lambda ends that thread's work, not the test.
        threads.emplace_back([this, i] {
            for (int n = 0; n < 20; ++n) {
                IDirect3DTexture9* t = nullptr;
                ASSERT_EQ(device->CreateTexture(8 + i, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK)
                    << "thread " << i << " texture " << n;
                D3DLOCKED_RECT r;
                ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK) << "thread " << i << " texture " << n;
                // Fills one whole row, padding included; the pitch bounds what may be written for
                // it.
                std::memset(r.pBits, i, size_t(r.Pitch));
                t->UnlockRect(0);
                IDirect3DVertexBuffer9* vb = nullptr;
                EXPECT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK)
                    << "thread " << i << " buffer " << n;
                void* data = nullptr;
                // The creation check above doesn't stop the thread on failure, so the pointer may
                // still be null here.
                if (vb) {
                    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
                    vb->Unlock();
                    vb->Release();
                }
                t->Release();
            }
        });
    }
    // The threads use the fixture's device, so they must finish before TearDown releases it.
    for (auto& t : threads) t.join();
}

// What a back end uploads: the bytes written under locks since it last took them, as one
// range; read-only locks write nothing; a discard among them lets the back end drop the rest.
TEST_F(NullDevice, BuffersGatherTheRangesTheirLocksWrote)
{
    struct Lock {
        UINT offset, size;
        DWORD flags;
    };
    // Expected ranges are the smallest span covering the writes, gaps included: {32, 16} and {128,
    // 8} give 32 to 136, although 48 to 127 were untouched. A lock size of 0 means up to the end
    // of the 256-byte buffer.
    struct Case {
        const char* name;
        std::vector<Lock> locks;
        size_t begin, end;
        bool discard;
    } cases[] = {
        {"whole", {{0, 0, 0}}, 0, 256, false},
        {"from an offset to the end", {{64, 0, D3DLOCK_NOOVERWRITE}}, 64, 256, false},
        {"two ranges", {{32, 16, 0}, {128, 8, 0}}, 32, 136, false},
        {"read-only", {{0, 0, D3DLOCK_READONLY}}, 0, 0, false},
        {"read-only beside a write", {{0, 0, D3DLOCK_READONLY}, {100, 10, 0}}, 100, 110, false},
        {"a discard, then a write", {{0, 64, D3DLOCK_DISCARD}, {200, 8, D3DLOCK_NOOVERWRITE}}, 0, 208, true},
    };
    for (const Case& c : cases) {
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(256, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb,
                                             nullptr),
                  D3D_OK);
        for (const Lock& l : c.locks) {
            void* data = nullptr;
            ASSERT_EQ(vb->Lock(l.offset, l.size, &data, l.flags), D3D_OK) << c.name;
            vb->Unlock();
        }
        const D3DBuffer::Writes w = impl(vb)->takeWrites();
        // An empty range has no meaningful start, so it is compared as 0 and its actual begin is
        // left open.
        EXPECT_EQ(w.end > w.begin ? w.begin : 0, c.begin) << c.name;
        EXPECT_EQ(w.end, c.end) << c.name;
        EXPECT_EQ(w.discard, c.discard) << c.name;
        // Taking the writes also resets them, so a second take without new locks finds nothing and
        // the same bytes aren't uploaded twice.
        EXPECT_EQ(impl(vb)->takeWrites().end, 0u) << c.name << ": taken once";
        vb->Release();
    }
}

TEST_F(NullDevice, ReleaseReportsWhatIsStillAlive)
{
    IDirect3DTexture9* kept = texture(8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
    IDirect3DIndexBuffer9* ib = nullptr;
    device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr);
    (void)kept;
    // Releases the device while the texture and the index buffer are still held, to make it report
    // both.
    device->Release();
    // Stops TearDown from releasing the device a second time.
    device = nullptr;
    std::string report = lastLeakReport();
    EXPECT_NE(report.find("2 objects alive"), std::string::npos) << report;
    EXPECT_NE(report.find("texture 8x4 1 levels A8R8G8B8 managed pool"), std::string::npos) << report;
    EXPECT_NE(report.find("index buffer 12 bytes default pool"), std::string::npos) << report;
    expectNoLeaks = false;
}

}  // namespace
