// The OpenGL device presenting into an X11 window. Runs where SDL's video driver is x11
// (scripts/test runs it under Xvfb); skipped elsewhere.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d/d3d_device.h"
#include "platform/win/win.h"
#include "platform/win/win_backend.h"
#include "tests/support/game_window.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace plat::d3d;

namespace {

TEST(GlDeviceOnX11, PresentsIntoTheWindowThroughAConnectionOfItsOwn)
{
    ozra_test::GameWindowThread game{64, 48};
    ASSERT_NE(game.window(), nullptr);
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) GTEST_SKIP() << "SDL's video driver is not x11";
    plat::win::showWindow(game.window());  // the server keeps the contents of shown windows only
    auto* window = static_cast<SDL_Window*>(game.nativeWindow());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));

    // The window's context has its own X connection.
    void* context = plat::win::createGlContext(window);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(plat::win::glContextHasOwnConnection(context));
    plat::win::deleteGlContext(context);

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.Windowed = 1;
    p.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MULTITHREADED, &p, &device), D3D_OK);
    // Two frames, so the window shows the second and the first swap's buffer is not what is read.
    for (D3DCOLOR colour : {0xFF102030u, 0xFFC83C5Au}) {
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    // What the X server holds for the window, read on a third connection.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XImage* image = XGetImage(display, info.info.x11.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int wrong = 0;
    unsigned long first = XGetPixel(image, 0, 0);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != 0xC83C5Au;
    }
    EXPECT_EQ(wrong, 0) << std::hex << first;
    XDestroyImage(image);
    XCloseDisplay(display);
    device->Release();
    d3d->Release();
}

}  // namespace
