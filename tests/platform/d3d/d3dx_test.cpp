/*
 * Runs the D3DX image loaders and maths helpers against a headless device. Image tests build a
 * DDS, PNG, BMP or TGA file in memory, ask for its info or make a texture from it, then lock the
 * texture and compare bytes with the pixels that went in. The fixture makes a fresh device for
 * each of them and checks the leak report once that device is gone, so whatever a test creates it
 * must also release. The maths test at the end needs no device.
 */
#include "platform/d3d/d3dx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/image_fixtures.h"

using namespace plat::d3d;
using test_support::DdsLayout;
using test_support::makeDds;

namespace {

// Owns the Direct3D object and an 8x8 device for the length of one test. SetUp starts the headless
// platform and resets the null controls before making either, and TearDown releases them in the
// opposite order.
class D3dx : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        resetNullControls();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &device), D3D_OK);
    }
    void TearDown() override
    {
        // The leak report is read after the device's release and must be empty, so a texture that
        // a test still holds at this point counts against that test.
        device->Release();
        EXPECT_EQ(lastLeakReport(), "");
        d3d->Release();
    }
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// Returns byte c of the texel at (x, y) in one level. bpp is the texel size in bytes and has to
// match the texture's format, so this suits formats with whole bytes per texel and not the DXT
// blocks. With x = 1, y = 0, bpp = 4 and c = 2 it reads offset 6 of the level.
uint8_t byteAt(IDirect3DTexture9* t, UINT level, UINT x, UINT y, UINT bpp, UINT c)
{
    D3DLOCKED_RECT r;
    EXPECT_EQ(t->LockRect(level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are stepped by Pitch and not by width times bpp, since a locked row may be longer than
    // its pixels. The byte is copied out before UnlockRect, after which pBits must not be used.
    uint8_t v = static_cast<uint8_t*>(r.pBits)[y * r.Pitch + x * bpp + c];
    t->UnlockRect(level);
    return v;
}

TEST_F(D3dx, ReadsInfoOfEveryDdsKind)
{
    // One DDS layout and what the info call must report for it. levels is the expected count,
    // which need not be the count given to the layout: the second case asks for 2 and expects 1.
    // The first case is a whole chain: 8x4, 4x2, 2x1 and 1x1 make 4.
    struct Case {
        DdsLayout layout;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        UINT levels;
    } cases[] = {
        {{8, 4, 0, 4, false, 0}, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 4},
        {{8, 8, 0, 2, false, 0, 32, false}, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, 1},  // no complex caps: one level
        {{16, 16, 0, 1, true, D3DFMT_DXT1}, D3DRTYPE_CUBETEXTURE, D3DFMT_DXT1, 1},
        {{4, 4, 4, 3, false, D3DFMT_DXT5}, D3DRTYPE_VOLUMETEXTURE, D3DFMT_DXT5, 3},
        {{4, 4, 0, 1, false, 113}, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = makeDds(c.layout);
        // Zeroed in each round, so a field the call leaves unset cannot pass on the value of the
        // case before.
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
        EXPECT_EQ(info.ResourceType, c.type);
        EXPECT_EQ(info.Format, c.format);
        EXPECT_EQ(info.MipLevels, c.levels);
        EXPECT_EQ(info.Width, c.layout.width);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    }
    D3DXIMAGE_INFO info;
    std::vector<uint8_t> file = makeDds({8, 8});
    // 100 bytes end inside the header: a DDS file starts with a 4-byte magic and a 124-byte
    // header, 128 bytes in all.
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), 100, &info), D3DXERR_INVALIDDATA);
    // Offset 76 is the 4-byte magic plus the 72 header bytes before the pixel format, whose first
    // field is its size. The value is little-endian, so changing this one byte turns 32 into 31.
    file[76] = 31;  // pixel format size must be 32
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3DXERR_INVALIDDATA);
}

TEST_F(D3dx, DdsLevelsLandInTheTextureAtItsPitch)
{
    // Two levels of 4-byte pixels: 8x4 takes 128 bytes and 4x2 takes 32. The second argument of
    // makeDds is the first pixel byte's value and later bytes count up from it, so byte n of the
    // pixel data holds 10 + n and a value read back tells where it came from.
    DdsLayout layout{8, 4, 0, 2};
    std::vector<uint8_t> file = makeDds(layout, 10);
    IDirect3DTexture9* t = nullptr;
    // D3DX_FROM_FILE takes the level count from the file. A full chain for 8x4 would have 4
    // levels, so the 2 expected below shows that none were added.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, file.data(), UINT(file.size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                                  D3DX_FROM_FILE, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 2u);
    EXPECT_EQ(byteAt(t, 0, 0, 1, 4, 0), uint8_t(10 + 32));          // row 1 follows the 32 bytes of row 0
    EXPECT_EQ(byteAt(t, 1, 1, 0, 4, 2), uint8_t(10 + 128 + 4 + 2));  // level 1 after the 128 bytes of level 0
    t->Release();

    // A truncated file is refused before anything is made.
    EXPECT_EQ(D3DXCreateTextureFromFileInMemory(device, file.data(), UINT(file.size() - 1), &t), D3DXERR_INVALIDDATA);

    std::vector<uint8_t> cubeFile = makeDds({8, 8, 0, 1, true, D3DFMT_DXT1});
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemory(device, cubeFile.data(), UINT(cubeFile.size()), &cube), D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 1u);  // no smaller DXT levels in the file
    cube->Release();

    // The file holds only the 4x4x2 level, yet the volume ends up with its whole chain, unlike the
    // DXT1 cube above, which keeps the single level its file has.
    std::vector<uint8_t> volumeFile = makeDds({4, 4, 2, 1, false, 0});
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemory(device, volumeFile.data(), UINT(volumeFile.size()), &volume),
              D3D_OK);
    D3DVOLUME_DESC vd;
    volume->GetLevelDesc(0, &vd);
    EXPECT_EQ(vd.Depth, 2u);
    EXPECT_EQ(volume->GetLevelCount(), 3u);  // 4x4x2, 2x2x1, 1x1x1
    volume->Release();
}

TEST_F(D3dx, PngBecomesBgraWithAFilteredChain)
{
    // 2x2 RGB: red, green / blue, white.
    std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> png = test_support::makePng(2, 2, 3, rgb);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.data(), UINT(png.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    // The info describes the file's three-byte pixels. The texture made below without a format
    // request is widened to four bytes, hence the different format there.
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, png.data(), UINT(png.size()), &t), D3D_OK);
    D3DSURFACE_DESC d;
    t->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    ASSERT_EQ(t->GetLevelCount(), 2u);
    EXPECT_EQ(byteAt(t, 0, 0, 0, 4, 2), 255);  // red in byte 2
    EXPECT_EQ(byteAt(t, 0, 0, 1, 4, 0), 255);  // blue in byte 0
    // Green is 0, 255, 0 and 255 over the four pixels; the mean of 127.5 rounds up to 128.
    EXPECT_EQ(byteAt(t, 1, 0, 0, 4, 1), 128);  // the 1x1 level averages green
    t->Release();
}

// Rows stored bottom-up or top-down (a negative height, as many tools write them), and 24-bit,
// 32-bit and 8-bit palettised pixels all give the same picture.
TEST_F(D3dx, BmpLayoutsGiveTheSamePixels)
{
    // BMP rows are padded to a multiple of 4 bytes: three 24-bit pixels take 9 bytes and are
    // stored in 12, three palette indices are stored in 4, and three 32-bit pixels fill 12
    // exactly.
    const UINT w = 3, h = 2;  // 3 pixels make rows that need padding
    // The top row is red, green, blue and the bottom row white, black and (10, 20, 30). All six
    // differ, so a flipped picture, a shifted row or swapped channels cannot pass.
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 10, 20, 30};
    // fileFormat is what the info call reports and stored is what the texture gets when no format
    // is asked for. Palettised and 24-bit files both report R8G8B8 and are stored as X8R8G8B8;
    // 32-bit files keep A8R8G8B8.
    struct Case {
        int bits;
        bool topDown;
        D3DFORMAT fileFormat, stored;
    } cases[] = {
        {24, false, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},   {24, true, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},
        {32, false, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8}, {32, true, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {8, false, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},    {8, true, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits" << (c.topDown ? ", top-down" : ", bottom-up"));
        std::vector<uint8_t> bmp = test_support::makeBmp(int(w), int(h), c.bits, c.topDown, rgb);
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(bmp.size()), &info), D3D_OK);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
        EXPECT_EQ(info.Width, w);
        EXPECT_EQ(info.Height, h);
        EXPECT_EQ(info.Format, c.fileFormat);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device, bmp.data(), UINT(bmp.size()), &t), D3D_OK);
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, c.stored);
        EXPECT_EQ(d.Height, h);
        D3DLOCKED_RECT r;
        ASSERT_EQ(t->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                // Both stored formats take 4 bytes per texel. Pitch is a signed int, so it is cast
                // to keep the offset arithmetic unsigned.
                const uint8_t* texel = static_cast<uint8_t*>(r.pBits) + y * UINT(r.Pitch) + x * 4;
                const uint8_t* want = rgb.data() + (y * w + x) * 3;
                // The source list is in R, G, B order while the texel lies in memory as B, G, R,
                // so the first and third bytes are compared crosswise.
                EXPECT_EQ(texel[0], want[2]) << x << "," << y;
                EXPECT_EQ(texel[1], want[1]) << x << "," << y;
                EXPECT_EQ(texel[2], want[0]) << x << "," << y;
                // The fourth byte has to be opaque in X8R8G8B8 as well, where the file supplies no
                // alpha.
                EXPECT_EQ(texel[3], 0xFF) << x << "," << y;
            }
        t->UnlockRect(0);
        t->Release();
    }

    // The one height with no size of its own is refused.
    std::vector<uint8_t> bmp = test_support::makeBmp(int(w), int(h), 24, false, rgb);
    // Little-endian 0x80000000, the lowest 32-bit signed height. A negative height means top-down
    // rows, but the positive counterpart of this one does not fit in 32 bits.
    const uint8_t smallest[4] = {0, 0, 0, 0x80};
    // The height field starts at byte 22: 14 bytes of file header, then 4 each for the info
    // header's size and the width.
    std::memcpy(bmp.data() + 22, smallest, 4);
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(bmp.data(), UINT(bmp.size()), &info), D3DXERR_INVALIDDATA);
}

// Asked for the file's own format, a picture of three-byte pixels keeps them (B, G, R in
// memory), in every file type, with a filtered chain.
TEST_F(D3dx, FileFormatKeepsThreeBytePixels)
{
    const UINT w = 3, h = 2;
    const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 10, 20, 30};
    // Each entry holds the same picture in another container, so a single set of expected pixels
    // serves them all; name only labels a failure.
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"PNG", test_support::makePng(int(w), int(h), 3, rgb)},
        {"palette PNG", test_support::makePalettePng(int(w), int(h), rgb)},
        {"TGA", test_support::makeTga(int(w), int(h), 3, rgb)},
        {"24-bit BMP", test_support::makeBmp(int(w), int(h), 24, false, rgb)},
        {"palette BMP", test_support::makeBmp(int(w), int(h), 8, true, rgb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* t = nullptr;
        // D3DFMT_FROM_FILE is what keeps the texture at three bytes per pixel. D3DX_DEFAULT for
        // the levels asks for the full chain, which for 3x2 is 3x2 and 1x1.
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, c.file.data(), UINT(c.file.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_FROM_FILE,
                                                      D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0,
                                                      nullptr, nullptr, &t),
                  D3D_OK);
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Format, D3DFMT_R8G8B8);
        // Byte k counts B, G, R while the source counts R, G, B, hence the 2 - k. For x = 2, y =
        // 1, k = 0 the index is 5 * 3 + 2 = 17, the blue value 30.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x)
                for (UINT k = 0; k < 3; ++k)
                    EXPECT_EQ(byteAt(t, 0, x, y, 3, k), rgb[(y * w + x) * 3 + 2 - k]) << x << "," << y << " byte " << k;
        // The 1x1 level averages the top-left 2x2 box: red, green, white and black.
        ASSERT_EQ(t->GetLevelCount(), 2u);
        // Only white has blue, so 255 / 4 = 63.75 rounds to 64. Green and red each occur in two of
        // the four pixels, giving 127.5 and so 128. The third column plays no part.
        EXPECT_EQ(byteAt(t, 1, 0, 0, 3, 0), 64);
        EXPECT_EQ(byteAt(t, 1, 0, 0, 3, 1), 128);
        EXPECT_EQ(byteAt(t, 1, 0, 0, 3, 2), 128);
        t->Release();
    }

    // A 24-bit DDS keeps its bytes as they are; asked for X8R8G8B8 they widen.
    const std::vector<uint8_t> dds = makeDds({w, h, 0, 1, false, 0, 24}, 1);
    for (D3DFORMAT format : {D3DFMT_FROM_FILE, D3DFMT_X8R8G8B8}) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device, dds.data(), UINT(dds.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 1, 0, format, D3DPOOL_MANAGED,
                                                      D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr, &t),
                  D3D_OK);
        D3DSURFACE_DESC d;
        t->GetLevelDesc(0, &d);
        // byteAt needs the texel size of the format that was really made. Widening adds a fourth
        // byte after the first three, so byte 2 of a pixel has the same value in both rounds.
        const UINT bpp = format == D3DFMT_FROM_FILE ? 3 : 4;
        EXPECT_EQ(d.Format, format == D3DFMT_FROM_FILE ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8);
        // Pixel (2, 1) starts at 9 + 6 = 15 in the data, so its byte 2 is at offset 17 and holds
        // 18.
        EXPECT_EQ(byteAt(t, 0, 2, 1, bpp, 2), 18);  // the last byte of the file
        t->Release();
    }
}

TEST(D3dxMaths, HalfConversionAndOrthographicMatrix)
{
    // Round to nearest, ties to even; tiny values become subnormal halves
    // (steps of 2^-24) and large ones infinity.
    struct Case {
        float value;
        uint16_t half;
    };
    // The expected values are bit patterns. For -2.5, which is -1.25 * 2^1, the sign gives 0x8000,
    // the biased exponent 16 gives 0x4000 and the fraction 0.25 gives 0x0100, together 0xC100.
    // Comparing bits also tells -0 from 0.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.5f, 0xC100},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},         // halfway past the largest half: even is infinity
        {1.0f + 0x1p-11f, 0x3C00},  // halfway: stays on the even step
        {1.0f + 0x3p-11f, 0x3C02},  // halfway: goes up to the even step
        {1.0e-7f, 0x0002},          // 1.68 steps of 2^-24
        {0x1p-24f, 0x0001},
        {0x3p-25f, 0x0002},         // 1.5 steps: the even one
        {0x1p-26f, 0x0000},
    };
    const size_t n = std::size(cases);
    float in[std::size(cases)];
    D3DXFLOAT16 out[std::size(cases)];
    for (size_t i = 0; i < n; ++i) in[i] = cases[i].value;
    D3DXFloat32To16Array(out, in, UINT(n));
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], cases[i].half) << "value " << cases[i].value;
    // The way back is exact, because every finite half is also a float. 0x0002 is subnormal: two
    // steps of 2^-24 make 2^-23.
    EXPECT_EQ(halfToFloat(0x0002), 0x1p-23f);
    EXPECT_EQ(halfToFloat(0xC100), -2.5f);
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);

    D3DXMATRIX m;
    // The arguments run left, right, bottom, top, near, far, so bottom = 400 and top = 0 make y
    // grow downwards as on a screen. The x scale is 2 / 400 = 0.005 with an offset of -1, and the
    // y scale is -0.005 with an offset of 1. The offsets sit in row 3 because vectors are
    // multiplied from the left.
    D3DXMatrixOrthoOffCenterLH(&m, 0, 400, 400, 0, 0, 1);
    // (x, y) = (400, 400) maps to clip (1, -1); (0, 0) to (-1, 1).
    EXPECT_FLOAT_EQ(400 * m.m[0][0] + m.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(400 * m.m[1][1] + m.m[3][1], -1.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 1.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
}

}  // namespace
