/*
 * Runs a window on a thread of its own: the constructor starts the platform and blocks until that
 * thread reports its window, and the destructor ends the loop, joins and goes back to headless.
 */
#include "tools/testcard/game_window.h"

#include <future>

#include "platform/platform.h"

namespace Ozra {

namespace pw = plat::win;

GameWindowThread::GameWindowThread(int width, int height, pw::WindowProc proc, MessageHook onMessage)
{
    if (!plat::startPlatform(plat::Backends::Real)) return;
    std::promise<pw::Window*> made;
    std::future<pw::Window*> window = made.get_future();
    thread_ = std::thread([&made, width, height, proc, onMessage = std::move(onMessage)] {
        pw::Window* w = nullptr;
        if (pw::registerClass("test", proc))
            w = pw::createWindow("test", "test", pw::WS_CAPTION, 0, 0, width, height);
        // Reached with null too when registration or creation fails, so the constructor's wait
        // still ends.
        made.set_value(w);
        if (w) {
            pw::Message m;
            while (pw::getMessage(&m)) {
                pw::dispatchMessage(m);
                if (onMessage) onMessage(m);
            }
            pw::destroyWindow(w);
        }
        pw::endThread();
    });
    window_ = window.get();
}

GameWindowThread::~GameWindowThread()
{
    // Posted before the join, which waits for the message loop to end.
    if (window_) pw::postMessage(window_, pw::WM_QUIT, 0, 0);
    if (thread_.joinable()) thread_.join();
    pw::shutdown();
    plat::stopPlatform();
    plat::startPlatform(plat::Backends::Headless);
}

}  // namespace Ozra
