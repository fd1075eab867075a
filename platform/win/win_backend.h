// What each window back end implements behind platform/win/win.h, and the
// state both share (the window record and the asynchronous key state).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win/win.h"

namespace plat::win {

// One window; back ends extend it with their own handles.
struct Window {
    virtual ~Window() = default;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    std::atomic<int> clientWidth{0};
    std::atomic<int> clientHeight{0};
    std::atomic<uint8_t> focused{0};
};

// A mark queued behind events: the window thread reaches it once it has handled them.
struct EventMarker {
    std::mutex mutex;  // guards reached
    std::condition_variable cv;
    bool reached = false;
    void reach()
    {
        std::lock_guard lk(mutex);
        reached = true;
        cv.notify_all();
    }
};

class WinBackend {
public:
    virtual ~WinBackend() = default;
    virtual bool registerClass(const char* className, WindowProc proc) = 0;
    virtual Window* createWindow(const char* className, const char* title, uint32_t style, int x, int y, int w,
                                 int h) = 0;
    virtual void showWindow(Window* window) = 0;
    virtual void screenRect(Rect* rect) = 0;
    virtual void destroyWindow(Window* window) = 0;
    virtual void shutdown() = 0;
    virtual void endThread() = 0;
    // Width and height the frame adds around the client area for a style.
    virtual void frameFor(uint32_t style, int* width, int* height) = 0;
    virtual void setWindowSize(Window* window, int w, int h) = 0;
    virtual void setWindowText(Window* window, const char* title) = 0;
    virtual bool getMessage(Message* out) = 0;
    virtual bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void setCapture(Window* window) = 0;
    virtual void releaseCapture() = 0;
    virtual void showCursor(bool show) = 0;
    virtual void setCursorPos(Window* window, int x, int y) = 0;
    virtual void* nativeWindow(Window* window) = 0;
    // The system's events (see sendSystemKey and the others in win.h).
    virtual void sendKey(Window* window, int virtualKey, bool down) = 0;
    virtual void sendMouseMove(Window* window, int x, int y) = 0;
    virtual void sendButton(Window* window, int button, bool down, int x, int y) = 0;  // 0 left, 1 right, 2 middle
    virtual void sendFocus(Window* window, bool focused) = 0;
    // Queues the mark behind everything queued so far; false when no window thread will reach it.
    virtual bool queueMarker(std::shared_ptr<EventMarker> marker) = 0;
};

enum class Backend { Sdl, Null };
// Chosen by plat::startPlatform only.
void selectBackend(Backend backend);
Backend currentBackend();
// Windows made after this are OpenGL windows, so that an OpenGL device can
// present into them (no GL driver is loaded for plain windows).
void setOpenGLWindows(bool on);
bool openGLWindows();

WinBackend& sdlBackend();

// OpenGL context (4.5 core) of an OpenGL window of the SDL back end, made on
// the window thread, where SDL video calls stay (an X11 window's context has an
// X connection of its own, so GL traffic does not wake the window thread); another thread's request
// travels there and waits. The context is left current on no thread, for the
// device's executor to take. Null with a printed message on failure.
void* createGlContext(void* sdlWindow);
// Deletes a context made by createGlContext, on the window thread as well.
void deleteGlContext(void* context);
// Makes the context current on the calling thread with the window (null: current on none).
bool makeGlCurrent(void* sdlWindow, void* context);
void swapGlWindow(void* sdlWindow, void* context);
void setGlSwapInterval(void* sdlWindow, void* context, int interval);
// Whether the context talks to the X server on a connection of its own.
bool glContextHasOwnConnection(void* context);
WinBackend& nullBackend();

// Asynchronous key state written by the window thread (or tests), read anywhere.
std::array<std::atomic<uint8_t>, 256>& asyncKeys();
// Mouse buttons held, bit 0 left, 1 right, 2 middle.
std::atomic<uint32_t>& asyncButtons();

}  // namespace plat::win
