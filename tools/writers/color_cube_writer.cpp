/*
 * Samples a colour mapping over a cube of texels and wraps the result as a volume DDS, the header
 * first and the texels straight after it.
 */
#include "tools/writers/color_cube_writer.h"

#include "tools/writers/dds_header.h"

#include <algorithm>
#include <cmath>

namespace Ozra {

namespace {

// Rounds to the nearest step, so 0.5 gives 128; the clamp catches mappings that overshoot, as
// warmColor does with red 1 (1.15).
uint32_t channel(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

std::vector<uint32_t> colorCubeTexels(uint32_t size, const ColorMapping& map)
{
    std::vector<uint32_t> texels;
    texels.reserve(size_t(size) * size * size);
    // A cube of one texel would otherwise divide 0 by 0.
    const float last = size > 1 ? float(size - 1) : 1.0f;
    // x runs fastest, then y, then z, the order in which a volume DDS stores its texels.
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
    std::vector<uint8_t> out = ddsHeader({size, size, size});
    appendWords(out, texels);
    return out;
}

std::array<float, 3> identityColor(float r, float g, float b) { return {r, g, b}; }

std::array<float, 3> warmColor(float r, float g, float b)
{
    // More red, a little less blue, brightness about kept.
    return {r * 1.12f + 0.03f, g * 1.02f, b * 0.82f};
}

}  // namespace Ozra
