// The engine's DDS reader with a mip limit, on a null device. The first input
// byte picks the limit; the rest follows the "DDS " magic.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/render/textures/texture_loading.h"
#include "fuzz/null_device.h"

using namespace plat::d3d;

using ozra_fuzz::nullDevice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t limit = data[0] == 0xFF ? -1 : int32_t(data[0] % 16);
    std::vector<uint8_t> file(4 + size - 1);
    std::memcpy(file.data(), "DDS ", 4);
    if (size > 1) std::memcpy(file.data() + 4, data + 1, size - 1);
    IDirect3DBaseTexture9* texture = nullptr;
    uint32_t w = 0, h = 0;
    if (Ozra_render::loadDDS(file.data(), file.size(), &texture, nullDevice(), 0, D3DPOOL_MANAGED, &w, &h, limit))
        texture->Release();
    return 0;
}
