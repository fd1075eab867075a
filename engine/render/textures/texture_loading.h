// Reading DDS files from a chosen mip level on, and copying a texture
// without its top levels: how texture memory is kept within a limit.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d_device.h"

namespace Ozra_render {

// Sides above this are refused by the DDS reader.
constexpr uint32_t kMaxDdsSide = 16384;

// Builds a texture from DDS file bytes, starting at the first level whose
// width fits 2^mipLimit (-1: every level). The out sizes are those of the
// first kept level. False, with nothing created, for files it cannot read.
bool loadDDS(const uint8_t* data, uint64_t length, plat::d3d::IDirect3DBaseTexture9** texture,
             plat::d3d::IDirect3DDevice9* device, plat::d3d::DWORD usage, plat::d3d::D3DPOOL pool, uint32_t* width,
             uint32_t* height, int32_t mipLimit);

// Copies a 2D or cube texture into a new one without the levels above the limit.
bool copyTextureReduced(plat::d3d::IDirect3DBaseTexture9* source, plat::d3d::IDirect3DBaseTexture9** texture,
                        plat::d3d::IDirect3DDevice9* device, bool cube, uint32_t* width, uint32_t* height,
                        int32_t mipLimit);

}  // namespace Ozra_render
