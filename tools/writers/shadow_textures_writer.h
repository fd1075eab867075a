// The device textures the light shaders read beside the shadow maps: the
// per-pixel turn of the PCF kernel ("shadowmap_rot.dds") and the cube that
// leads a direction from a point light to its face's cell of the shadow
// atlas ("cube_indirect.dds").
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Ozra {

// size x size texels as 0xAARRGGBB, each a turn by an angle a drawn from the
// 15-bit generator (x = x * 214013 + 2531011, (x >> 16) & 0x7FFF) started at
// seed: red (cos a + 1) / 2, green (sin a + 1) / 2, blue 0, alpha 255. The
// light shaders read it at pixel / 64, wrapped: one texel per pixel at 64.
std::vector<uint32_t> shadowRotationTexels(uint32_t size, uint32_t seed);

// One-level 2D DDS of width x height A8R8G8B8 texels (0xAARRGGBB).
std::vector<uint8_t> writeDdsArgb(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels);

// Cube face f's cell of the point-light atlas (3 x 2 square cells, face f in
// column f / 2, row f % 2) in atlas texture coordinates: the corner (u, v)
// and the in-cell scale (1 / 3, 1 / 2), so that a point at (s, t) of the
// face (0..1 each) lies at (u + s x 1 / 3, v + t x 1 / 2).
std::array<float, 4> atlasCellOfFace(int face);

// One-level cube DDS in A16B16G16R16F, size x size texels a face, every
// texel of face f holding atlasCellOfFace(f) as (R, G, B, A).
std::vector<uint8_t> writeCubeIndirectDds(uint32_t size);

}  // namespace Ozra
