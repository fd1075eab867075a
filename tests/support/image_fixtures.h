// Writers of small image files for texture tests: DDS files of any layout
// the readers accept, PNG files and BMP files.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

struct DdsLayout {
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t depth = 0;        // non-zero makes a volume texture
    uint32_t mipLevels = 1;    // written with the mip-map flags when above 1
    bool cube = false;
    uint32_t fourCC = 0;       // DXT codes or a numeric format; 0 writes RGB
    uint32_t rgbBits = 32;     // with fourCC 0: 32-bit A8R8G8B8
    bool complexCaps = true;   // DDSCAPS_COMPLEX with the mip-map caps
};

// The header, then for every face every level filled with byte values that
// count up from `seed`, level after level.
std::vector<uint8_t> makeDds(const DdsLayout& layout, uint8_t seed = 1);
// Bytes of one level of the layout's format (all slices).
uint32_t ddsLevelBytes(const DdsLayout& layout, uint32_t level);

// A PNG of the given channels (1 to 4), pixels row by row.
std::vector<uint8_t> makePng(int width, int height, int channels, const std::vector<uint8_t>& pixels);
// A TGA of the given channels (3 or 4), pixels row by row.
std::vector<uint8_t> makeTga(int width, int height, int channels, const std::vector<uint8_t>& pixels);
// An 8-bit palette PNG (colour type 3) of RGB pixels row by row, the palette in order of first use.
std::vector<uint8_t> makePalettePng(int width, int height, const std::vector<uint8_t>& rgb);

// A BMP of 24 or 32 bits per pixel, or 8 with a palette of the picture's colours, from RGB
// pixels row by row (top row first). Rows are stored bottom-up, or top-down (a negative
// height) when topDown is set.
std::vector<uint8_t> makeBmp(int width, int height, int bits, bool topDown, const std::vector<uint8_t>& rgb);

}  // namespace test_support
