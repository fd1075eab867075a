// OpenGL contexts for X11 windows on an X connection of their own. The GL thread's requests
// and their replies (Mesa's software rasteriser asks for the window's size and waits for each
// image it puts) then travel on that connection, and do not wake the window thread, which
// waits for events on SDL's connection.
#include "platform/win/glx_context.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

namespace plat::win::glx {

// How the swap interval is set: neither extension, GLX_EXT_swap_control, GLX_MESA_swap_control.
enum class SwapControl { Absent, Ext, Mesa };

struct Context {
    Display* display = nullptr;
    GLXContext context = nullptr;
    int screen = 0;
    SDL_Window* window = nullptr;  // the window it was made for, and its X id
    Window windowId = 0;
    SwapControl swapControl = SwapControl::Absent;
};

namespace {

// X errors of the calls made here are answered with a failed result, not an exit.
bool g_failed = false;
int recordError(Display*, XErrorEvent*)
{
    g_failed = true;
    return 0;
}

// SDL's description of an X11 window (false for other windows).
bool x11Info(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// The window's X id (0 when it is not an X11 window); the context's own window is known.
Window windowOf(const Context* c, SDL_Window* window)
{
    if (window == c->window) return c->windowId;
    SDL_SysWMinfo info;
    return x11Info(window, info) ? info.info.x11.window : 0;
}

// The frame buffer configuration of the window's visual, for a window and RGBA rendering.
GLXFBConfig configOf(Display* display, Window window, int& screen)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return nullptr;
    screen = XScreenNumberOfScreen(attributes.screen);
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    GLXFBConfig found = nullptr;
    for (int i = 0; i < count && !found; ++i) {
        int id = 0, render = 0, drawable = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
        glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawable);
        if (VisualID(id) == visual && (render & GLX_RGBA_BIT) && (drawable & GLX_WINDOW_BIT)) found = configs[i];
    }
    if (configs) XFree(configs);
    return found;
}

}  // namespace

Context* create(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return nullptr;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return nullptr;
    auto* c = new Context{display, nullptr, 0, window, info.info.x11.window, SwapControl::Absent};
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(recordError);
    g_failed = false;
    GLXFBConfig config = configOf(display, info.info.x11.window, c->screen);
    if (config && epoxy_has_glx_extension(display, c->screen, "GLX_ARB_create_context_profile")) {
        const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                                  GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
        c->context = glXCreateContextAttribsARB(display, config, nullptr, True, attributes);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!c->context || g_failed) {
        destroy(c);
        return nullptr;
    }
    if (epoxy_has_glx_extension(display, c->screen, "GLX_EXT_swap_control"))
        c->swapControl = SwapControl::Ext;
    else if (epoxy_has_glx_extension(display, c->screen, "GLX_MESA_swap_control"))
        c->swapControl = SwapControl::Mesa;
    return c;
}

bool makeCurrent(Context* c, SDL_Window* window)
{
    if (!window) return glXMakeCurrent(c->display, None, nullptr);
    const Window id = windowOf(c, window);
    return id && glXMakeCurrent(c->display, id, c->context);
}

void swap(Context* c, SDL_Window* window)
{
    if (const Window id = windowOf(c, window)) glXSwapBuffers(c->display, id);
}

void setSwapInterval(Context* c, SDL_Window* window, int interval)
{
    const Window id = windowOf(c, window);
    if (id && c->swapControl == SwapControl::Ext)
        glXSwapIntervalEXT(c->display, id, interval);
    else if (c->swapControl == SwapControl::Mesa)
        glXSwapIntervalMESA(static_cast<unsigned>(interval));
}

void destroy(Context* c)
{
    if (!c) return;
    if (c->context) glXDestroyContext(c->display, c->context);
    XCloseDisplay(c->display);
    delete c;
}

}  // namespace plat::win::glx
