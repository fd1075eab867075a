// What the window thread and the screen views need of the renderer: the
// render-window interface and description, and the settings record of the
// render system start (called through UpperLayers, startup/upper_layers.h).
#pragma once

#include <cstdint>

#include "platform/win/win.h"

namespace Ozra_render {

// One output window's description: handle, windowed flag, size in pixels, the
// pixel aspect (1.0 for square pixels) and the back buffer's format code.
struct RenderWindowDesc {
    plat::win::Window* window = nullptr;
    uint32_t windowed = 1;
    int32_t width = 0;
    int32_t height = 0;
    float pixelAspect = 1.0f;
    uint32_t format = 0;
};

// A window or surface the renderer presents to.
class IRenderWindow {
public:
    virtual ~IRenderWindow() = default;
    virtual const RenderWindowDesc* description() = 0;
    // The requested size is written by the window thread and read by the
    // runners: both go through these two calls, which are safe across threads.
    virtual void setSize(int32_t width, int32_t height) = 0;
    virtual void requestedSize(int32_t* width, int32_t* height) const = 0;
};

}  // namespace Ozra_render

namespace Ozra {

// The settings record the window thread hands to the render system start.
struct RenderStartSettings {
    Ozra_render::RenderWindowDesc firstWindow;
    Ozra_render::RenderWindowDesc secondWindow;
    uint32_t startupOption = 0;
    int32_t renderMode = 0;
};

}  // namespace Ozra
