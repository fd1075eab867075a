#include "tools/writers/color_cube_writer.h"

#include <algorithm>
#include <cmath>

namespace Ozra {

namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t channel(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

std::vector<uint32_t> colorCubeTexels(uint32_t size, const ColorMapping& map)
{
    std::vector<uint32_t> texels;
    texels.reserve(size_t(size) * size * size);
    const float last = size > 1 ? float(size - 1) : 1.0f;
    for (uint32_t z = 0; z < size; ++z)
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const std::array<float, 3> c = map(float(x) / last, float(y) / last, float(z) / last);
                texels.push_back(0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]));
            }
    return texels;
}

std::vector<uint8_t> writeDdsVolume(uint32_t size, const std::vector<uint32_t>& texels)
{
    std::vector<uint8_t> out(128, 0);
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put32(out, 4, 124);
    put32(out, 8, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x800000);  // caps, height, width, pitch, format, depth
    put32(out, 12, size);
    put32(out, 16, size);
    put32(out, 20, size * 4);
    put32(out, 24, size);
    put32(out, 28, 1);
    put32(out, 76, 32);
    put32(out, 80, 0x40 | 0x1);  // RGB with alpha
    put32(out, 88, 32);
    put32(out, 92, 0xFF0000);
    put32(out, 96, 0xFF00);
    put32(out, 100, 0xFF);
    put32(out, 104, 0xFF000000u);
    put32(out, 108, 0x1000 | 0x8);  // texture, complex
    put32(out, 112, 0x200000);      // volume
    for (uint32_t t : texels)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t >> (8 * i)));
    return out;
}

std::array<float, 3> identityColor(float r, float g, float b) { return {r, g, b}; }

std::array<float, 3> warmColor(float r, float g, float b)
{
    // More red, a little less blue, brightness about kept.
    return {r * 1.12f + 0.03f, g * 1.02f, b * 0.82f};
}

}  // namespace Ozra
