// Image files in memory through D3DX: the DDS reader and stb_image, on a null device.
#include <cstddef>
#include <cstdint>

#include "fuzz/null_device.h"
#include "platform/d3d/d3dx.h"

using namespace plat::d3d;

using ozra_fuzz::nullDevice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IDirect3DDevice9* device = nullDevice();
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info))) return 0;
    // Pictures too large for a fuzzing run's memory are only described.
    if (uint64_t(info.Width) * info.Height * info.Depth > (1u << 20)) return 0;
    if (info.ResourceType == D3DRTYPE_CUBETEXTURE) {
        IDirect3DCubeTexture9* t = nullptr;
        if (SUCCEEDED(D3DXCreateCubeTextureFromFileInMemory(device, data, UINT(size), &t))) t->Release();
    } else if (info.ResourceType == D3DRTYPE_VOLUMETEXTURE) {
        IDirect3DVolumeTexture9* t = nullptr;
        if (SUCCEEDED(D3DXCreateVolumeTextureFromFileInMemory(device, data, UINT(size), &t))) t->Release();
    } else {
        IDirect3DTexture9* t = nullptr;
        if (SUCCEEDED(D3DXCreateTextureFromFileInMemory(device, data, UINT(size), &t))) t->Release();
    }
    return 0;
}
