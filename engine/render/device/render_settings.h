// The record the renderer is made from (RenderSettings, with the window
// descriptions of the window layer) and the device capability record that
// device creation fills.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/input/render_hooks.h"
#include "platform/d3d/d3d.h"

namespace Ozra_render {

struct RenderSettings {
    RenderWindowDesc firstWindow;
    RenderWindowDesc secondWindow;  // used when both its width and height are non-zero
    int32_t renderMode = 0;
    std::string engineDataFolder = "Engine";
    uint8_t vsync = 0;
    uint8_t flagBit2 = 0;
    uint8_t flagBit1 = 0;
    uint8_t preloadShaders = 0;
};

// What the device supports, read by the frame pipeline and the shader defines.
struct RenderDeviceSettings {
    uint8_t hardwareShadowMaps = 1;
    uint8_t nativeDepth = 0;
    uint8_t hardwareSrgb = 0;
    uint8_t finalLinear = 0;
    int32_t hdrMode = 0;
    int32_t lightBufferMode = 0;
    float hdrScaling = 1.0f;
    plat::d3d::D3DFORMAT depthFormat = plat::d3d::D3DFMT_D24S8;
    plat::d3d::D3DFORMAT ldrFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT hdrFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT depthColorFormat = plat::d3d::D3DFMT_R32F;
    plat::d3d::D3DFORMAT normalFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT lightBufferFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT aoFormat = plat::d3d::D3DFMT_A8R8G8B8;
    plat::d3d::D3DFORMAT alphaAccumulationFormat = plat::d3d::D3DFMT_A8R8G8B8;
    int32_t shadowMapSize[2] = {1024, 1024};
    uint8_t halfResolutionParticles = 0;
    uint8_t textureSkinning = 0;
    int32_t renderQueueCapacity = 100000;
};

}  // namespace Ozra_render
