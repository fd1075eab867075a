// Colour cubes (3D lookup textures of the colour-correction effect) in code:
// the texels of a cube from a colour mapping, and an uncompressed A8R8G8B8
// volume DDS file of them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace Ozra {

using ColorMapping = std::function<std::array<float, 3>(float r, float g, float b)>;

// size³ texels as 0xAARRGGBB, red along x, green along y (rows), blue along z
// (slices); texel (x, y, z) holds map(x / (size - 1), y / (size - 1), z / (size - 1)),
// each channel held to 0..1, alpha 255.
std::vector<uint32_t> colorCubeTexels(uint32_t size, const ColorMapping& map);

// One-level volume DDS of size x size x size texels as colorCubeTexels makes them.
std::vector<uint8_t> writeDdsVolume(uint32_t size, const std::vector<uint32_t>& texels);

// The cubes the demo content bundles: the identity and a warm tint.
std::array<float, 3> identityColor(float r, float g, float b);
std::array<float, 3> warmColor(float r, float g, float b);

}  // namespace Ozra
