#include "platform/d3d/d3d_dxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plat::d3d;

namespace {

uint32_t pixel(const std::vector<uint8_t>& out, uint32_t width, uint32_t x, uint32_t y)
{
    uint32_t v;
    std::memcpy(&v, out.data() + (size_t(y) * width + x) * 4, 4);
    return v;
}

// Colour block red (0xF800) / blue (0x001F) or the reverse, with texel k using index k % 4.
std::vector<uint8_t> colourBlock(bool redFirst)
{
    const uint16_t c0 = redFirst ? 0xF800 : 0x001F, c1 = redFirst ? 0x001F : 0xF800;
    return {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0xE4, 0xE4, 0xE4, 0xE4};
}

TEST(DxtDecode, Dxt1FourAndThreeColourBlocks)
{
    std::vector<uint8_t> out(16 * 4);
    ASSERT_TRUE(decodeDxt(D3DFMT_DXT1, 4, 4, colourBlock(true).data(), 8, out.data(), 16));
    EXPECT_EQ(pixel(out, 4, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(pixel(out, 4, 1, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(out, 4, 2, 0), 0xFFAA0055u);  // two thirds red
    EXPECT_EQ(pixel(out, 4, 3, 0), 0xFF5500AAu);
    ASSERT_TRUE(decodeDxt(D3DFMT_DXT1, 4, 4, colourBlock(false).data(), 8, out.data(), 16));
    EXPECT_EQ(pixel(out, 4, 2, 1), 0xFF800080u);  // the mean
    EXPECT_EQ(pixel(out, 4, 3, 1), 0x00000000u);  // transparent black
}

TEST(DxtDecode, AlphaBlocksAndPartialBlocks)
{
    // DXT3: explicit 4-bit alpha 0..15 across the texels; the colour block never has three colours.
    std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    const std::vector<uint8_t> colours = colourBlock(false);
    dxt3.insert(dxt3.end(), colours.begin(), colours.end());
    std::vector<uint8_t> out(5 * 3 * 4, 0xCD);
    // A 5 x 3 picture from one block row of two blocks: only the covered texels are written.
    std::vector<uint8_t> row = dxt3;
    row.insert(row.end(), dxt3.begin(), dxt3.end());
    ASSERT_TRUE(decodeDxt(D3DFMT_DXT3, 5, 3, row.data(), 32, out.data(), 20));
    EXPECT_EQ(pixel(out, 5, 1, 0) >> 24, 0x11u);
    EXPECT_EQ(pixel(out, 5, 3, 2), 0xBBAA0055u);  // texel 11: alpha 11, index 3 of four colours
    EXPECT_EQ(pixel(out, 5, 4, 2) >> 24, 0x88u);  // second block, texel 8

    // DXT5: alphas 255 and 0 interpolated in sevenths; texel 0 index 0, texel 1 index 2.
    std::vector<uint8_t> dxt5 = {255, 0, 0x10, 0, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), colours.begin(), colours.end());
    out.assign(16 * 4, 0);
    ASSERT_TRUE(decodeDxt(D3DFMT_DXT5, 4, 4, dxt5.data(), 16, out.data(), 16));
    EXPECT_EQ(pixel(out, 4, 0, 0) >> 24, 255u);
    EXPECT_EQ(pixel(out, 4, 1, 0) >> 24, 219u);  // (6 x 255 + 3) / 7
    EXPECT_FALSE(decodeDxt(D3DFMT_A8R8G8B8, 4, 4, dxt5.data(), 16, out.data(), 16));
}

}  // namespace
