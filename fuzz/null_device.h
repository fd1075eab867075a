// One Direct3D device on the null back end for the image fuzz targets, made on first use.
#pragma once

#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"

namespace ozra_fuzz {

inline plat::d3d::IDirect3DDevice9* nullDevice()
{
    using namespace plat::d3d;
    static IDirect3DDevice9* device = [] {
        plat::startPlatform(plat::Backends::Headless);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 4;
        IDirect3DDevice9* d = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &p, &d);
        return d;
    }();
    return device;
}

}  // namespace ozra_fuzz
