// Picks the back ends of every platform layer and owns SDL's start and end.
#include "platform/platform.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/d3d/d3d_backend.h"
#include "platform/input/input_backend.h"
#include "platform/win/win_backend.h"

namespace plat {

namespace {
std::mutex g_mutex;  // guards g_sdlStarted across start and stop
bool g_sdlStarted = false;
std::atomic<Backends> g_backends{Backends::Headless};
}  // namespace

bool parseBackends(const char* text, Backends* out, std::string* message)
{
    if (text && std::strcmp(text, "real") == 0) {
        *out = Backends::Real;
        return true;
    }
    if (text && std::strcmp(text, "headless") == 0) {
        *out = Backends::Headless;
        return true;
    }
    if (message)
        *message = std::string("unknown platform back ends \"") + (text ? text : "") +
                   "\" (expected \"real\" or \"headless\")";
    return false;
}

bool startPlatform(Backends backends)
{
    const bool real = backends == Backends::Real;
    if (real) {
        std::lock_guard lk(g_mutex);
        if (!g_sdlStarted) {
            SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            SDL_SetHint(SDL_HINT_VIDEO_HIGHDPI_DISABLED, "1");
            SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
            // Only SDL's core and its event queue here: video, joysticks and
            // controllers start on the window thread, which pumps their events.
            if (SDL_Init(SDL_INIT_EVENTS) != 0) {
                std::printf("SDL could not start: %s\n", SDL_GetError());
                return false;
            }
            // The GL loaders stay resident for the process: windows and devices made
            // one after another do not load the driver again, and what the driver
            // keeps until exit stays attributable to it.
            for (const char* lib : {"libEGL.so.1", "libGL.so.1"}) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
            g_sdlStarted = true;
        }
    }
    win::selectBackend(real ? win::Backend::Sdl : win::Backend::Null);
    input::selectBackend(real ? input::Backend::Sdl : input::Backend::Null);
    d3d::selectBackend(real ? d3d::BackendKind::OpenGL : d3d::BackendKind::Null);
    win::setOpenGLWindows(real);
    g_backends = backends;
    return true;
}

void stopPlatform()
{
    std::lock_guard lk(g_mutex);
    if (!g_sdlStarted) return;
    // SDL keeps error and storage buffers for the threads it did not start, this one included.
    SDL_TLSCleanup();
    SDL_Quit();
    SDL_TLSCleanup();
    g_sdlStarted = false;
}

Backends platformBackends() { return g_backends; }

bool sdlStarted()
{
    std::lock_guard lk(g_mutex);
    return g_sdlStarted;
}

}  // namespace plat
