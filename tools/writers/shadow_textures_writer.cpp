/*
 * Generates texture data for shadows: a repeatable table of random rotations, and a cube map whose
 * faces name their cell in an atlas. The DDS functions start from a header made by ddsHeader and
 * append the texels; the rotation texels are returned bare, ready for writeDdsArgb.
 */
#include "tools/writers/shadow_textures_writer.h"

#include "tools/writers/dds_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Ozra {

namespace {

uint32_t channel(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// IEEE half of a value in 0..1, rounded to nearest.
uint16_t half(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == 0.0f) return 0;
    int exponent = 0;
    const float mantissa = std::frexp(v, &exponent);  // v = mantissa x 2^exponent, mantissa in [0.5, 1)
    // frexp gives a mantissa from 0.5, while a half counts from 1, hence the exponent less one,
    // plus the bias of 15. For 0.5 this gives 14 and no fraction bits, 0x3800.
    int biased = exponent - 1 + 15;
    if (biased <= 0) return uint16_t(std::lround(v * 16777216.0f));  // subnormal: units of 2^-24
    uint32_t bits = uint32_t(std::lround((mantissa * 2.0f - 1.0f) * 1024.0f));
    // Rounding can carry the fraction up to a full 1024, which belongs in the exponent.
    if (bits == 1024) {
        bits = 0;
        ++biased;
    }
    return uint16_t(uint32_t(biased) << 10 | bits);
}

}  // namespace

std::vector<uint32_t> shadowRotationTexels(uint32_t size, uint32_t seed)
{
    std::vector<uint32_t> texels;
    texels.reserve(size_t(size) * size);
    uint32_t x = seed;
    for (size_t i = 0; i < size_t(size) * size; ++i) {
        // A linear congruential step with 32-bit wraparound, so a seed always gives the same
        // texels.
        x = x * 214013u + 2531011u;
        const float a = float((x >> 16) & 0x7FFF) / 32767.0f * 2.0f * std::numbers::pi_v<float>;
        // Cosine goes to red and sine to green, moved from -1..1 to 0..1; angle 0 gives
        // 0xFFFF8000.
        texels.push_back(0xFF000000u | channel((std::cos(a) + 1) * 0.5f) << 16 | channel((std::sin(a) + 1) * 0.5f) << 8);
    }
    return texels;
}

std::vector<uint8_t> writeDdsArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
{
    std::vector<uint8_t> out = ddsHeader({width, height});
    appendWords(out, texels);
    return out;
}

std::array<float, 4> atlasCellOfFace(int face)
{
    // Offset, then size, in a grid of three columns and two rows: face 3 starts at (1/3, 1/2).
    return {float(face / 2) / 3.0f, float(face % 2) / 2.0f, 1.0f / 3.0f, 1.0f / 2.0f};
}

std::vector<uint8_t> writeCubeIndirectDds(uint32_t size)
{
    std::vector<uint8_t> out = ddsHeader({size, size, 0, true, 113});  // A16B16G16R16F
    for (int face = 0; face < 6; ++face) {
        const std::array<float, 4> cell = atlasCellOfFace(face);
        // All texels of a face hold the same cell, so any lookup within the face finds it.
        for (size_t i = 0; i < size_t(size) * size; ++i)
            for (float v : cell) {
                const uint16_t h = half(v);
                out.push_back(uint8_t(h));
                out.push_back(uint8_t(h >> 8));
            }
    }
    return out;
}

}  // namespace Ozra
