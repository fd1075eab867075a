// A real game window for drawing on the OpenGL device outside the program (the
// test card, the device's tests): the platform started with real back ends and
// a window thread that opens an (offscreen) OpenGL window and pumps its
// messages, as the program's window thread does.
#pragma once

#include <functional>
#include <thread>

#include "platform/win/win.h"

namespace Ozra {

class GameWindowThread {
public:
    // The window runs proc; each message the loop takes goes to onMessage after it
    // (as the program's window thread hands them to the input layer).
    using MessageHook = std::function<void(const plat::win::Message&)>;
    GameWindowThread(int width, int height, plat::win::WindowProc proc = &plat::win::defWindowProc,
                     MessageHook onMessage = {});
    // Ends the window thread and SDL; the platform is headless again.
    ~GameWindowThread();
    GameWindowThread(const GameWindowThread&) = delete;
    GameWindowThread& operator=(const GameWindowThread&) = delete;

    // Null when the platform or the window could not start.
    plat::win::Window* window() const { return window_; }
    // The window's SDL_Window, as the device receives it.
    void* nativeWindow() const { return plat::win::nativeWindow(window_); }

private:
    plat::win::Window* window_ = nullptr;
    std::thread thread_;
};

}  // namespace Ozra
