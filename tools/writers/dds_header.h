// The 128-byte header of an uncompressed or FourCC DDS file with one mip level.
#pragma once

#include <cstdint>
#include <vector>

namespace Ozra {

struct DdsLayout {
    uint32_t width = 1, height = 1;
    uint32_t depth = 0;   // slices of a volume texture; 0 for a flat or cube texture
    bool cube = false;    // six faces follow, each width x height
    uint32_t fourcc = 0;  // a FourCC or Direct3D format code; 0 for A8R8G8B8
};

// The header: "DDS ", the 124-byte description of the layout; the texels follow it.
std::vector<uint8_t> ddsHeader(const DdsLayout& layout);

// Appends 32-bit words in little-endian order (A8R8G8B8 texels as ARGB words).
void appendWords(std::vector<uint8_t>& out, const std::vector<uint32_t>& words);

}  // namespace Ozra
