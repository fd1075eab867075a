// Writers of image files in code: PNG from RGBA pixels, and DDS textures in
// the DXT1 block format from their blocks.
#pragma once

#include <cstdint>
#include <vector>

namespace Ozra {

// A PNG of width x height RGBA pixels (four bytes each, top row first).
std::vector<uint8_t> encodePngRgba(int width, int height, const std::vector<uint8_t>& rgba);

// An RGB565 colour from 8-bit channels.
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b);

// One 4 x 4 DXT1 block: the two end colours and a 2-bit index per pixel, row by
// row (with color0 > color1: 0 color0, 1 color1, 2 and 3 the thirds between).
struct Dxt1Block {
    uint16_t color0 = 0;
    uint16_t color1 = 0;
    uint8_t indices[16] = {};
};

// A one-level DXT1 DDS file; blocks row by row, (width / 4) x (height / 4) of them.
std::vector<uint8_t> writeDdsDxt1(uint32_t width, uint32_t height, const std::vector<Dxt1Block>& blocks);

}  // namespace Ozra
