// Forwards the window layer to the back end chosen at start-up and keeps the
// state both back ends share.
#include <chrono>

#include "platform/win/win_backend.h"

namespace plat::win {

namespace {
// Starts as Null, so calls made before selectBackend runs go to the null back end. It is atomic
// because some forwarded calls may come from any thread.
std::atomic<Backend> g_backend{Backend::Null};

// The choice is looked up again on each call, so a switch takes effect at once, even for windows
// that already exist. It therefore has to be settled before the first window is made.
WinBackend& backend()
{
    return g_backend.load() == Backend::Sdl ? sdlBackend() : nullBackend();
}
}  // namespace

std::array<std::atomic<uint8_t>, 256>& asyncKeys()
{
    // Built on first use and zeroed, so every key reads as up until something is written. Callers
    // get a reference to the one shared array, not a copy.
    static std::array<std::atomic<uint8_t>, 256> keys{};
    return keys;
}

std::atomic<uint32_t>& asyncButtons()
{
    static std::atomic<uint32_t> buttons{0};
    return buttons;
}

void selectBackend(Backend b) { g_backend = b; }
Backend currentBackend() { return g_backend; }

namespace {
std::atomic<bool> g_openGLWindows{false};
}
void setOpenGLWindows(bool on) { g_openGLWindows = on; }
bool openGLWindows() { return g_openGLWindows; }

bool registerClass(const char* className, WindowProc proc) { return backend().registerClass(className, proc); }

Window* createWindow(const char* className, const char* titleUtf8, uint32_t style, int x, int y, int outerWidth,
                     int outerHeight)
{
    int fw = 0, fh = 0;
    // Back ends take client sizes, so the frame comes off first: an outer 816 x 639 with a 16 x 39
    // frame asks for 800 x 600. The result is not clamped, so an outer size smaller than the frame
    // goes through as negative.
    backend().frameFor(style, &fw, &fh);
    return backend().createWindow(className, titleUtf8 ? titleUtf8 : "", style, x, y, outerWidth - fw,
                                  outerHeight - fh);
}

void showWindow(Window* window)
{
    if (window) backend().showWindow(window);
}

void getScreenRect(Rect* rect)
{
    *rect = {};
    backend().screenRect(rect);
}

void destroyWindow(Window* window)
{
    if (window) backend().destroyWindow(window);
}

void shutdown() { backend().shutdown(); }
void endThread() { backend().endThread(); }

void adjustWindowRect(Rect* rect, uint32_t style)
{
    int fw = 0, fh = 0;
    backend().frameFor(style, &fw, &fh);
    // The frame is split evenly around the client area, the caption on top.
    rect->left -= fw / 2;
    // The right side takes the remainder, so an odd width loses no pixel: fw = 5 moves left by 2
    // and right by 3. With a 16 x 39 frame the sides and bottom grow by 8 and the top by 31.
    rect->right += fw - fw / 2;
    rect->top -= fh - fw / 2;
    rect->bottom += fw / 2;
}

void getClientSize(Window* window, int* width, int* height)
{
    *width = window ? window->clientWidth.load() : 0;
    *height = window ? window->clientHeight.load() : 0;
}

void getWindowRect(Window* window, Rect* rect)
{
    // The client area is placed at (0, 0), so the result gives the frame's extent around it and
    // not a desktop position. A null window yields an all-zero rectangle.
    int w = 0, h = 0;
    getClientSize(window, &w, &h);
    *rect = Rect{0, 0, w, h};
    if (window) adjustWindowRect(rect, window->style);
}

void setWindowSize(Window* window, int outerWidth, int outerHeight)
{
    if (!window) return;
    int fw = 0, fh = 0;
    backend().frameFor(window->style, &fw, &fh);
    backend().setWindowSize(window, outerWidth - fw, outerHeight - fh);
}

void setWindowText(Window* window, const char* titleUtf8)
{
    if (window) backend().setWindowText(window, titleUtf8 ? titleUtf8 : "");
}

bool getMessage(Message* out) { return backend().getMessage(out); }

intptr_t dispatchMessage(const Message& m)
{
    if (!m.window || !m.window->proc) return 0;
    return m.window->proc(m.window, m.message, m.wParam, m.lParam);
}

// No message has a default effect here, WM_CLOSE included; the window procedure must act on
// whatever it cares about.
intptr_t defWindowProc(Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return window && backend().postMessage(window, message, wParam, lParam);
}

void setCapture(Window* window)
{
    if (window) backend().setCapture(window);
}
void releaseCapture() { backend().releaseCapture(); }
void showCursor(bool show) { backend().showCursor(show); }
void setCursorPos(Window* window, int x, int y)
{
    if (window) backend().setCursorPos(window, x, y);
}
bool isForegroundWindow(Window* window) { return window && window->focused.load(); }

int16_t getAsyncKeyState(int vk)
{
    bool down = false;
    // Button codes are tested before the general range because they also lie within 0..255 and
    // would otherwise read the key array. Codes outside that range report up.
    if (vk == VK_LBUTTON) down = asyncButtons() & 1;
    else if (vk == VK_RBUTTON) down = asyncButtons() & 2;
    else if (vk == VK_MBUTTON) down = asyncButtons() & 4;
    else if (vk >= 0 && vk < 256) down = asyncKeys()[vk].load();
    return down ? static_cast<int16_t>(0x8000) : 0;
}

void* nativeWindow(Window* window) { return window ? backend().nativeWindow(window) : nullptr; }

namespace {
// The keys recorded input can press (both back ends know them).
bool sendableKey(int vk)
{
    // Letters and digits share their ASCII codes, upper case only: 'p' is 0x70, which is VK_F1.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return true;
    if (vk >= VK_F1 && vk < VK_F1 + 12) return true;
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: case VK_SPACE: case VK_RETURN: case VK_BACK: case VK_ESCAPE:
    case VK_TAB: case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_PAUSE: case VK_END: case VK_OEM_1:
        return true;
    default: return false;
    }
}
}  // namespace

void sendSystemKey(Window* window, int virtualKey, bool down)
{
    if (window && sendableKey(virtualKey)) backend().sendKey(window, virtualKey, down);
}

void sendSystemMouseMove(Window* window, int clientX, int clientY)
{
    if (window) backend().sendMouseMove(window, clientX, clientY);
}

void sendSystemButton(Window* window, int button, bool down, int clientX, int clientY)
{
    if (window && button >= 0 && button <= 2) backend().sendButton(window, button, down, clientX, clientY);
}

void sendSystemLeftButton(Window* window, bool down, int clientX, int clientY)
{
    sendSystemButton(window, 0, down, clientX, clientY);
}

void sendSystemFocus(Window* window, bool focused)
{
    if (window) backend().sendFocus(window, focused);
}

bool waitForSystemEvents(int timeoutMs)
{
    // Shared ownership lets the mark outlive this call when the wait times out while it is still
    // queued. If it is reached before the wait begins, the predicate sees the flag and returns at
    // once.
    auto marker = std::make_shared<EventMarker>();
    if (!backend().queueMarker(marker)) return false;
    std::unique_lock lk(marker->mutex);
    return marker->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                               [&] { return marker->reached; });
}

}  // namespace plat::win
