// Decoding of DXT1 to DXT5 blocks on the CPU, for back ends without S3TC.
// Only the layer includes this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/d3d/d3d.h"

namespace plat::d3d {

// Decodes a width x height picture of 4x4 blocks (block rows at blockPitch)
// into A8R8G8B8 pixels (B, G, R, A bytes) with rows at outPitch. DXT2 and
// DXT4 decode as DXT3 and DXT5. False for other formats.
bool decodeDxt(D3DFORMAT format, uint32_t width, uint32_t height, const uint8_t* blocks, size_t blockPitch,
               uint8_t* out, size_t outPitch);

}  // namespace plat::d3d
