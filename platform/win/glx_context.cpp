// OpenGL contexts for X11 windows on an X connection of their own. The GL thread's requests
// and their replies (Mesa's software rasteriser asks for the window's size and waits for each
// image it puts) then travel on that connection, and do not wake the window thread, which
// waits for events on SDL's connection.
#include "platform/win/glx_context.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/glx.h>

#include <cstdio>

namespace plat::win::glx {

struct Context {
    Display* display = nullptr;
    GLXContext context = nullptr;
    int screen = 0;
};

namespace {

// X errors of the calls made here are answered with a failed result, not an exit.
bool g_failed = false;
int recordError(Display*, XErrorEvent*)
{
    g_failed = true;
    return 0;
}

// The window's X id (0 when it is not an X11 window).
Window windowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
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
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* display = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display) return nullptr;
    auto* c = new Context{display, nullptr, 0};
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
    return c;
}

bool makeCurrent(Context* c, SDL_Window* window)
{
    if (!window) return glXMakeCurrent(c->display, None, nullptr);
    const Window id = windowOf(window);
    return id && glXMakeCurrent(c->display, id, c->context);
}

void swap(Context* c, SDL_Window* window)
{
    if (const Window id = windowOf(window)) glXSwapBuffers(c->display, id);
}

void setSwapInterval(Context* c, SDL_Window* window, int interval)
{
    const Window id = windowOf(window);
    if (id && epoxy_has_glx_extension(c->display, c->screen, "GLX_EXT_swap_control"))
        glXSwapIntervalEXT(c->display, id, interval);
    else if (epoxy_has_glx_extension(c->display, c->screen, "GLX_MESA_swap_control"))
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
