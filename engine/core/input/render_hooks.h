// What the window thread and the screen views need of the renderer: the
// render-window interface and description, and the render system start with
// the render flags word. The renderer fills the two hooks when it exists;
// without it the window runs with no render windows.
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

struct RenderSystemHooks {
    // Starts the render system on the window thread and binds the views' render windows.
    void (*startRenderSystem)(const RenderStartSettings& settings) = nullptr;
    // The render flags word (bit 3 full screen, bit 4 resizable); null reads 0x102.
    uint32_t (*renderFlags)() = nullptr;
};

void setRenderSystemHooks(const RenderSystemHooks& hooks);
void startRenderSystemHook(const RenderStartSettings& settings);
uint32_t renderFlagsHook();

}  // namespace Ozra
