// The window thread: it owns the window, the DirectInput object and the
// render system start, runs the message loop and the window procedure, and
// runs the calls other threads queue to it when they wake it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engineslowlevel/corelib/common/thread.h"
#include "platform/os/os.h"
#include "platform/win/win.h"

namespace Ozra {

class LowEntry : public Thread {
public:
    LowEntry();

    // Flags written by the window thread (keep-running by the shut-down path) and read anywhere.
    std::atomic<uint8_t> keepRunning{1};
    std::atomic<uint8_t> ready{0};
    std::atomic<uint8_t> resizing{0};

    // Destroys the window once the thread has ended (tests, shut-down).
    void closeWindow();
    // Puts the flags back to their start values for another run (tests).
    void resetForRun();

protected:
    int run() override;
};

// The process-wide window thread, "LowEntry".
LowEntry& lowEntry();

intptr_t windowProc(plat::win::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Cursor policy on activation: visible when inactive, hidden when active unless it is to stay shown.
void onWindowActivation(bool active);
// Posts WM_USER to the window; the input layer applies it on the window thread.
void requestCursorVisible(bool visible);
bool isWindowActive();
bool isWindowMinimized();
bool isWindowInDrag();
// The main window once the render system has started; null before.
plat::win::Window* mainWindow();
// The main window's client width divided by its height; 1 without a window (or one of no area).
float windowAspectRatio();
// Stores the title and, once the window exists, shows it.
void setWindowTitle(const std::u16string& title);
std::u16string windowTitle();
// Set by start-up when the system cursor stays visible (windowed with show_cursor).
void setCursorShown(bool shown);
bool cursorShown();
// The window thread's call queue (null before it is ready). A call queued to
// it wakes the message loop, which runs it.
std::shared_ptr<plat::os::CallQueue> windowThreadCalls();

// Puts the window layer's process-wide flags back to their start values (tests).
void resetWindowLayerForTests();

}  // namespace Ozra
