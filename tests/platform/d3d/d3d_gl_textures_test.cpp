/*
 * Checks that texel data written through Direct3D locks arrives unchanged in OpenGL textures, for
 * plain, decoded, compressed, cube and volume textures. A test fills a texture through a lock or
 * from an image in memory, then compares bytes taken from one or both of two routes: glLevel asks
 * the back end for the stored level, while pointCopy goes through StretchRect and a render target.
 * The S3TC switch is state outside the fixture, so TearDown puts it back.
 */
#include "platform/d3d/d3d_gl_textures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_backend.h"
#include "platform/d3d/d3d_dxt.h"
#include "platform/d3d/d3dx.h"
#include "tests/support/game_window.h"
#include "tests/support/image_fixtures.h"

using namespace plat::d3d;

namespace {

// Side of the back buffer, the dynamic textures and the copies. pointCopy relies on it, so its
// source must be 16x16 too.
constexpr UINT kSide = 16;

// Textures on an OpenGL device drawing for a game window: uploads at Unlock,
// read back from GL directly or through a point copy into a render target.
class GlTextures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(game.window(), nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = kSide;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        p.hDeviceWindow = game.nativeWindow();
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, p.hDeviceWindow, D3DCREATE_MULTITHREADED, &p, &device), D3D_OK);
    }
    void TearDown() override
    {
        // The DXT1 test ends with S3TC disabled, and the switch outlives the device, so without
        // this line later tests would run on the CPU decoder.
        setGlS3tcDisabledForTests(false);
        if (device) device->Release();
        EXPECT_EQ(lastLeakReport(), "");
        if (d3d) d3d->Release();
    }
    // Writes level 0 of a texture from packed rows.
    void fill(IDirect3DTexture9* t, const std::vector<uint8_t>& bytes, size_t rowBytes, UINT rows)
    {
        // rowBytes and rows describe storage rows, not pixel rows: an 8x8 DXT1 texture has two
        // rows of 16 bytes, one for each row of blocks. A failed ASSERT leaves this helper but not
        // the test that called it.
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch, bytes.data() + y * rowBytes, rowBytes);
        ASSERT_EQ(t->UnlockRect(0), D3D_OK);
    }
    // Level 0 of source copied 1:1 with point filtering into a render target of its format, read back.
    std::vector<uint8_t> pointCopy(IDirect3DTexture9* source, D3DFORMAT format, UINT bytesPerPixel)
    {
        // The target shares the source's format and size, so the copy needs no conversion or
        // scaling and the result can be compared byte for byte with what was written.
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(device->CreateTexture(kSide, kSide, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &target,
                                        nullptr),
                  D3D_OK);
        IDirect3DSurface9 *from = nullptr, *to = nullptr, *copy = nullptr;
        source->GetSurfaceLevel(0, &from);
        target->GetSurfaceLevel(0, &to);
        EXPECT_EQ(device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_POINT), D3D_OK);
        EXPECT_EQ(device->CreateOffscreenPlainSurface(kSide, kSide, format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(to, copy), D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(copy->LockRect(&r, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> pixels;
        for (UINT y = 0; y < kSide; ++y) {
            // Drops any padding after a row, so that the returned bytes are packed like the input
            // of fill.
            const auto* row = static_cast<const uint8_t*>(r.pBits) + size_t(y) * r.Pitch;
            pixels.insert(pixels.end(), row, row + kSide * bytesPerPixel);
        }
        copy->UnlockRect();
        for (IDirect3DSurface9* s : {from, to, copy}) s->Release();
        target->Release();
        return pixels;
    }
    // Reads a level from the back end without drawing or copying through a render target. The
    // bytes come as blue, green, red, alpha, four to a texel, even for L8 and DXT1 textures.
    std::vector<uint8_t> glLevel(IDirect3DBaseTexture9* t, UINT face = 0, UINT level = 0)
    {
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(impl(device)->backend_->readTextureLevel(*impl(t), face, level, bgra));
        return bgra;
    }
    // Direct3D lets a default-pool texture be locked when it is dynamic, which fill depends on.
    // The caller releases the texture.
    IDirect3DTexture9* dynamicTexture(D3DFORMAT format)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(kSide, kSide, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &t, nullptr),
                  D3D_OK);
        return t;
    }

    ozra_test::GameWindowThread game{int(kSide), int(kSide)};
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

TEST_F(GlTextures, PointCopyOfACheckerboardIsExact)
{
    std::vector<uint8_t> board(kSide * kSide * 4);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x) {
            // Odd squares are white; even ones carry their column in red and their row in blue.
            // Pixel (2, 4) is even and becomes 0xFF200040. A shift by one texel, a flip or any
            // blending with neighbours therefore changes the bytes.
            const uint32_t v = ((x ^ y) & 1) ? 0xFFFFFFFFu : 0xFF000000u | (x * 16) << 16 | (y * 16);
            std::memcpy(&board[(y * kSide + x) * 4], &v, 4);
        }
    IDirect3DTexture9* t = dynamicTexture(D3DFMT_A8R8G8B8);
    fill(t, board, kSide * 4, kSide);
    EXPECT_EQ(pointCopy(t, D3DFMT_A8R8G8B8, 4), board);
    t->Release();
}

TEST_F(GlTextures, PngWithAlphaAndL8TexelsArriveAsDecoded)
{
    std::vector<uint8_t> rgba(kSide * kSide * 4);
    // The values wrap at 256 and differ between neighbouring channels: the first pixel is 11, 48,
    // 85, 122. Alpha varies as well, so colours multiplied by alpha would not match.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> png = test_support::makePng(int(kSide), int(kSide), 4, rgba);
    IDirect3DTexture9* image = nullptr;
    // Size and format come from the file and both filters are off, so the decoder's texels are
    // stored without resampling.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, png.data(), UINT(png.size()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                  D3DUSAGE_DYNAMIC, D3DFMT_FROM_FILE, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &image),
              D3D_OK);
    std::vector<uint8_t> expected(rgba.size());
    // PNG data is in red, green, blue, alpha order while A8R8G8B8 lies in memory as blue, green,
    // red, alpha. The first pixel 11, 48, 85, 122 becomes 85, 48, 11, 122.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        expected[i] = rgba[i + 2];
        expected[i + 1] = rgba[i + 1];
        expected[i + 2] = rgba[i];
        expected[i + 3] = rgba[i + 3];
    }
    // The stored level is compared before the copy, so a failure tells whether the upload or the
    // StretchRect route went wrong.
    EXPECT_EQ(glLevel(image), expected);
    EXPECT_EQ(pointCopy(image, D3DFMT_A8R8G8B8, 4), expected);
    image->Release();

    std::vector<uint8_t> luminance(kSide * kSide);
    for (size_t i = 0; i < luminance.size(); ++i) luminance[i] = uint8_t(i * 3);
    IDirect3DTexture9* l8 = dynamicTexture(D3DFMT_L8);
    fill(l8, luminance, kSide, kSide);
    EXPECT_EQ(pointCopy(l8, D3DFMT_L8, 1), luminance);
    const std::vector<uint8_t> stored = glLevel(l8);
    // Texel 5 was written as 5 * 3 = 15 and is looked up at byte 4 * 5 + 2 = 22, as glLevel widens
    // each texel to four bytes.
    EXPECT_EQ(stored[4 * 5 + 2], luminance[5]);  // the stored red channel
    l8->Release();
}

TEST_F(GlTextures, Dxt1DecodesTheSameWithS3tcAndOnTheCpu)
{
    // Two by two blocks of varied endpoints and indices, four-colour and three-colour.
    const uint8_t blocks[4][8] = {{0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x1B, 0x4E, 0xB1},
                                  {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4},
                                  {0xE0, 0x07, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF},
                                  {0xFF, 0xFF, 0x00, 0x00, 0x1B, 0x1B, 0x1B, 0x1B}};
    std::vector<uint8_t> data(blocks[0], blocks[0] + 32);
    std::vector<uint8_t> reference(8 * 8 * 4);
    // The 8x8 image is two blocks wide at 8 bytes a block, hence a source pitch of 16; the decoded
    // rows take 8 * 4 = 32 bytes.
    ASSERT_TRUE(decodeDxt(D3DFMT_DXT1, 8, 8, data.data(), 16, reference.data(), 32));
    for (bool cpu : {false, true}) {
        // Set before the texture is created and filled, so that the whole upload takes the chosen
        // path.
        setGlS3tcDisabledForTests(cpu);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        fill(t, data, 16, 2);
        const std::vector<uint8_t> texels = glLevel(t);
        // Must hold before the loop below, which indexes reference by the size of texels.
        ASSERT_EQ(texels.size(), reference.size());
        int far = 0;
        // OpenGL drivers may round the interpolated colours differently, so a channel may be off
        // by up to 8; a difference of 9 counts as wrong.
        for (size_t i = 0; i < texels.size(); ++i) far += std::abs(int(texels[i]) - int(reference[i])) > 8;
        EXPECT_EQ(far, 0) << (cpu ? "decoded on the CPU" : "S3TC");
        t->Release();
    }
}

TEST_F(GlTextures, CubeFacesVolumeSlicesAndLowerLevelsUpload)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // Level 0 is 4x4 and level 1 is 2x2. Just level 1 of face 3 is written and read back, so a
    // mix-up of face or level would miss these values.
    ASSERT_EQ(device->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(3), 1, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // The low byte, blue, holds x * 64 + y, which tells columns from rows: pixel (1, 0)
            // gives 64 at byte 4, and pixel (0, 1) gives 1 at byte 8.
            const uint32_t v = 0xFF000000u | uint32_t(x * 64 + y);
            std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &v, 4);
        }
    ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(3), 1), D3D_OK);
    const std::vector<uint8_t> face = glLevel(cube, 3, 1);
    ASSERT_EQ(face.size(), 16u);
    EXPECT_EQ(face[4], 64u);       // pixel (1, 0)
    EXPECT_EQ(face[8 + 0], 1u);    // pixel (0, 1)
    cube->Release();

    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(2, 2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    D3DLOCKED_BOX box;
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                // Each coordinate gets its own decimal digit, so blue reads as z, y, x. The
                // largest value is 111, which fits in the byte.
                const uint32_t v = 0xFF000000u | uint32_t(z * 100 + y * 10 + x);
                std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch + x * 4, &v, 4);
            }
    ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
    const std::vector<uint8_t> slices = glLevel(volume);
    ASSERT_EQ(slices.size(), 32u);
    // Slices follow each other without padding, four texels each, so this texel is number 4 + 3 =
    // 7 and its blue byte is at 28.
    EXPECT_EQ(slices[(4 + 3) * 4], 111u);  // slice 1, pixel (1, 1)
    volume->Release();
}

}  // namespace
