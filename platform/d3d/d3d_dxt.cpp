/*
 * Unpacks block-compressed pictures into 32-bit pixels, one 4x4 block at a time. For a block, the
 * decoder first builds a table of four colours and, where alpha is interpolated, a table of eight
 * alphas. It then walks the sixteen texels, using two index bits to pick the colour and replacing
 * the alpha where the format carries its own. No state outlives a call, and the caller owns both
 * buffers.
 */
#include "platform/d3d/d3d_dxt.h"

#include <cstring>

namespace plat::d3d {

namespace {

// The four colours of a colour block as B, G, R, A; three and transparent black
// when the first colour is not above the second and three are allowed.
void colourTable(const uint8_t* block, bool allowThree, uint8_t (*colours)[4])
{
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    // Copying the top bits into the low ones stretches a channel to the full byte: 31 becomes 248
    // | 7 = 255, and 16 becomes 128 | 4 = 132.
    auto expand = [](uint16_t c, uint8_t* bgra) {
        const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
        bgra[0] = uint8_t(b << 3 | b >> 2);
        bgra[1] = uint8_t(g << 2 | g >> 4);
        bgra[2] = uint8_t(r << 3 | r >> 2);
        bgra[3] = 255;
    };
    expand(c0, colours[0]);
    expand(c1, colours[1]);
    for (int k = 0; k < 3; ++k) {
        if (c0 > c1 || !allowThree) {
            // Adding 1 before dividing by 3 rounds to nearest: end points 255 and 0 give 511 / 3 =
            // 170 here and 256 / 3 = 85 below.
            colours[2][k] = uint8_t((2 * colours[0][k] + colours[1][k] + 1) / 3);
            colours[3][k] = uint8_t((colours[0][k] + 2 * colours[1][k] + 1) / 3);
        } else {
            colours[2][k] = uint8_t((colours[0][k] + colours[1][k] + 1) / 2);
            colours[3][k] = 0;
        }
    }
    colours[2][3] = 255;
    colours[3][3] = (c0 > c1 || !allowThree) ? 255 : 0;
}

// The eight alpha values of a DXT5 alpha block.
void alphaTable(const uint8_t* block, uint8_t* alphas)
{
    alphas[0] = block[0];
    alphas[1] = block[1];
    // The order of the end points selects the mode. 255 then 0 gives six steps between them, the
    // first (6 * 255 + 3) / 7 = 219; equal or ascending values give four steps plus fixed 0 and
    // 255.
    if (alphas[0] > alphas[1]) {
        for (int i = 1; i < 7; ++i) alphas[i + 1] = uint8_t(((7 - i) * alphas[0] + i * alphas[1] + 3) / 7);
    } else {
        for (int i = 1; i < 5; ++i) alphas[i + 1] = uint8_t(((5 - i) * alphas[0] + i * alphas[1] + 2) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

}  // namespace

bool decodeDxt(D3DFORMAT format, uint32_t width, uint32_t height, const uint8_t* blocks, size_t blockPitch,
               uint8_t* out, size_t outPitch)
{
    const bool dxt1 = format == D3DFMT_DXT1;
    const bool explicitAlpha = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
    const bool interpolatedAlpha = format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
    if (!dxt1 && !explicitAlpha && !interpolatedAlpha) return false;
    const size_t blockBytes = dxt1 ? 8 : 16;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            const uint8_t* block = blocks + by * blockPitch + bx * blockBytes;
            const uint8_t* colourBlock = dxt1 ? block : block + 8;
            uint8_t colours[4][4];
            colourTable(colourBlock, dxt1, colours);
            uint8_t alphas[8];
            if (interpolatedAlpha) alphaTable(block, alphas);
            uint64_t alphaBits = 0;
            // Sixteen 3-bit indices fill these 48 bits, so the bytes are widened before shifting.
            // DXT1 blocks also have bytes 2 to 7, but the result is not used for them.
            for (int i = 0; i < 6; ++i) alphaBits |= uint64_t(block[2 + i]) << (8 * i);
            const uint32_t indices = uint32_t(colourBlock[4]) | uint32_t(colourBlock[5]) << 8 |
                                     uint32_t(colourBlock[6]) << 16 | uint32_t(colourBlock[7]) << 24;
            for (uint32_t py = 0; py < 4; ++py) {
                for (uint32_t px = 0; px < 4; ++px) {
                    const uint32_t x = bx * 4 + px, y = by * 4 + py;
                    // Edge blocks are stored whole but may overhang the picture: at width 5 the
                    // second block column writes only its first texel column.
                    if (x >= width || y >= height) continue;
                    const uint32_t texel = py * 4 + px;
                    uint8_t* p = out + y * outPitch + x * 4;
                    std::memcpy(p, colours[indices >> (2 * texel) & 3], 4);
                    if (explicitAlpha) {
                        // Two texels share a byte, the lower nibble first: texel 5 is the high
                        // nibble of byte 2. Repeating the nibble maps 15 to 255 and 8 to 136.
                        const uint32_t a = block[texel / 2] >> (4 * (texel & 1)) & 15;
                        p[3] = uint8_t(a << 4 | a);
                    } else if (interpolatedAlpha) {
                        p[3] = alphas[alphaBits >> (3 * texel) & 7];
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace plat::d3d
