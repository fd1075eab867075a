// The render device benchmarks write into: the running renderer's, or a null
// device of the headless platform made once for the process.
#pragma once

#include "engine/render/render_device.h"
#include "platform/platform.h"

namespace ozra_bench {

inline Ozra_render::RenderDevice* benchDevice()
{
    static Ozra_render::RenderDevice* device = [] {
        if (Ozra_render::renderDevice()) return Ozra_render::renderDevice();
        plat::startPlatform(plat::Backends::Headless);
        auto* d = new Ozra_render::RenderDevice;
        Ozra_render::RenderSettings settings;
        settings.firstWindow.width = 16;
        settings.firstWindow.height = 16;
        Ozra_render::RenderDeviceSettings caps;
        if (!d->create(settings, caps)) return static_cast<Ozra_render::RenderDevice*>(nullptr);
        Ozra_render::setRenderDevice(d);
        return d;
    }();
    return device;
}

}  // namespace ozra_bench
