/*
 * Runs the window thread: it makes the main window, starts the render system and passes messages
 * to the window procedure and the input layer until keepRunning is cleared. The window procedure
 * keeps the active, minimized and drag flags, holds the window to the sizes the screen view allows
 * and starts controller discovery. The resizing flag makes the game thread's pump wait while a
 * drag or resize is under way. Other threads reach the window through atomics, posted messages, a
 * call queue and a title kept under a mutex.
 */
#include "engine/core/input/low_entry.h"

#include <algorithm>
#include <mutex>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/render_hooks.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"

namespace Ozra {

namespace pw = plat::win;

namespace {

std::atomic<uint8_t> g_windowActive{0};
std::atomic<uint8_t> g_minimized{0};
// Set until the first drag of the window ends; WM_SIZE resizes nothing meanwhile.
std::atomic<uint8_t> g_inDrag{1};
// Whether the cursor should stay shown while the window is active; read when the window gains
// activation.
std::atomic<uint8_t> g_cursorShown{0};
std::atomic<pw::Window*> g_window{nullptr};
// The style the window was made with; converts client sizes to window sizes.
std::atomic<uint32_t> g_style{0};

// Held just long enough to copy or replace the values, not across window calls.
std::mutex g_titleMutex;  // guards g_title and g_calls
std::u16string g_title;
std::shared_ptr<plat::os::CallQueue> g_calls;

constexpr uint32_t kResizable = 0x10;
constexpr uint32_t kFullScreen = 0x8;

bool resizable() { return renderFlags() & kResizable; }

// Window titles are UTF-8 on this platform.
std::string toUtf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // Two surrogates make one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        // The increment inside the expression consumes the second unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes, which also covers the replacement character: 0xFFFD becomes EF BF BD.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes: 0x1F600 becomes F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The window style for the render flags: a popup in full screen, else a captioned window.
uint32_t windowStyle(uint32_t flags)
{
    // Full screen wins over the resizable flag, since a popup has no frame to drag.
    if (flags & kFullScreen) return pw::WS_POPUP | pw::WS_VISIBLE;
    uint32_t style = pw::WS_POPUP | pw::WS_VISIBLE | pw::WS_CAPTION | pw::WS_SYSMENU | pw::WS_MINIMIZEBOX;
    if (flags & kResizable) style |= pw::WS_THICKFRAME;
    return style;
}

// The proposed rectangle is the outer window while the limits apply to the client area. The frame
// is therefore taken off first, the client size constrained, and the difference put back on the
// edges being dragged.
intptr_t onSizing(pw::Window* window, uintptr_t edge, pw::Rect* proposed)
{
    if (!proposed) return pw::defWindowProc(window, pw::WM_SIZING, edge, 0);
    pw::Rect outer;
    pw::getWindowRect(window, &outer);
    int cw = 0, ch = 0;
    pw::getClientSize(window, &cw, &ch);
    // An outer width of 816 around a client width of 800 leaves a frame of 16.
    int frameW = (outer.right - outer.left) - cw;
    int frameH = (outer.bottom - outer.top) - ch;
    int32_t w = (proposed->right - proposed->left) - frameW;
    int32_t h = (proposed->bottom - proposed->top) - frameH;
    char letter = 0;
    if (edge == pw::WMSZ_LEFT || edge == pw::WMSZ_RIGHT) letter = 'y';
    if (edge == pw::WMSZ_TOP || edge == pw::WMSZ_BOTTOM) letter = 'x';
    int32_t nw = w, nh = h;
    screenView(0).constrainWindowSize(&nw, &nh, 1.0f, letter);
    int32_t dw = nw - w, dh = nh - h;
    // The dragged edge takes the correction so that the opposite edge stays put: shrinking from
    // 800 to 780 makes dw -20, which moves the left edge 20 to the right.
    if (edge == pw::WMSZ_LEFT || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_BOTTOMLEFT) proposed->left -= dw;
    else proposed->right += dw;
    if (edge == pw::WMSZ_TOP || edge == pw::WMSZ_TOPLEFT || edge == pw::WMSZ_TOPRIGHT) proposed->top -= dh;
    else proposed->bottom += dh;
    // The system reads the corrected rectangle back through this same pointer.
    return pw::defWindowProc(window, pw::WM_SIZING, edge, reinterpret_cast<intptr_t>(proposed));
}

// Reached from WM_SIZE and, with the final client size, from the end of a drag.
intptr_t onSize(pw::Window* window, uintptr_t wParam, intptr_t lParam)
{
    // Stored before the message goes on to the input layer, which reads it to decide whether to
    // capture the cursor.
    g_minimized = wParam == pw::SIZE_MINIMIZED ? 1 : 0;
    if (!g_minimized && !g_inDrag) {
        if (resizable()) {
            int32_t w = pw::loWord(static_cast<uintptr_t>(lParam));
            int32_t h = pw::hiWord(static_cast<uintptr_t>(lParam));
            int32_t cw = w, ch = h;
            screenView(0).constrainWindowSize(&cw, &ch, 1.0f, 0);
            if (cw == w && ch == h) {
                // Reached only when the size already satisfies the constraint, so the render
                // window does not take a size that is about to be corrected.
                if (auto* rw = screenView(0).renderWindow()) rw->setSize(w, h);
            } else {
                // The window takes the constrained size, which brings a new WM_SIZE.
                pw::Rect r{0, 0, cw, ch};
                // Turns the client size into the outer size that setWindowSize takes.
                pw::adjustWindowRect(&r, g_style);
                pw::setWindowSize(window, r.right - r.left, r.bottom - r.top);
            }
        }
        // Lets the waiting pump go on. A minimized window or one still in a drag leaves the flag
        // as it is.
        lowEntry().resizing = 0;
    }
    onWindowMessage({window, pw::WM_SIZE, wParam, lParam});
    return pw::defWindowProc(window, pw::WM_SIZE, wParam, lParam);
}

}  // namespace

LowEntry::LowEntry() : Thread("LowEntry") {}

LowEntry& lowEntry()
{
    static LowEntry* entry = new LowEntry;  // lives for the whole process
    return *entry;
}

// Cases that break go on to the default procedure at the end; those that return have settled the
// message themselves.
intptr_t windowProc(pw::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case pw::WM_CLOSE:
        upperLayers().windowClosed();
        // The process ends here, after the upper layers have been told.
        plat::os::exitProcess(0);
    case pw::WM_SIZING:
        if (!resizable()) break;
        return onSizing(window, wParam, reinterpret_cast<pw::Rect*>(lParam));
    case pw::WM_ENTERSIZEMOVE:
        // Sizes that arrive during the drag leave the render window alone, and the pump waits
        // until the drag is over.
        g_inDrag = 1;
        lowEntry().resizing = 1;
        break;
    case pw::WM_EXITSIZEMOVE:
        // Cleared before onSize is called; otherwise onSize would skip the resize and leave the
        // pump waiting.
        g_inDrag = 0;
        if (screenView(0).renderWindow() && resizable()) {
            int w = 0, h = 0;
            // Sizes were skipped during the drag, so the final one is read from the window and
            // applied once.
            pw::getClientSize(window, &w, &h);
            return onSize(window, pw::SIZE_RESTORED, pw::makeLParam(w, h));
        }
        // Without a resize to perform, the pump is released here instead.
        lowEntry().resizing = 0;
        break;
    case pw::WM_SIZE: return onSize(window, wParam, lParam);
    case pw::WM_ACTIVATE: {
        bool active = pw::loWord(wParam) != pw::WA_INACTIVE;
        // Set before the message is forwarded, because the capture decision reads it.
        g_windowActive = active ? 1 : 0;
        onWindowActivation(active);
        onWindowMessage({window, message, wParam, lParam});
        break;
    }
    case pw::WM_NCLBUTTONDOWN:
        // Left Shift held: the caption click is swallowed, so the window does not move.
        if (pw::getAsyncKeyState(pw::VK_LSHIFT)) return 1;
        break;
    case pw::WM_DEVICECHANGE:
        // Controllers came or went: discover them here, where the enumeration pass runs.
        enumerateDevices();
        break;
    default: break;
    }
    return pw::defWindowProc(window, message, wParam, lParam);
}

// The window is made and shown before the render system starts on it, and ready is set once the
// call queue, the window and the title are in place. An early failure ends the thread and returns
// 1 without setting ready.
int LowEntry::run()
{
    if (!pw::registerClass("render", &windowProc)) {
        pw::endThread();
        return 1;
    }

    uint32_t flags = renderFlags();
    uint32_t style = windowStyle(flags);
    g_style = style;
    int32_t w = screenView(0).virtualWidth();
    int32_t h = screenView(0).virtualHeight();
    if (flags & kResizable) screenView(0).constrainWindowSize(&w, &h, 1.0f, 0);
    pw::Rect r{0, 0, w, h};
    pw::adjustWindowRect(&r, style);

    // Centred on its screen (at the screen's corner when it is as large or larger);
    // at (50, 50) when the screen is not known.
    const int outerW = r.right - r.left, outerH = r.bottom - r.top;
    pw::Rect screen{};
    pw::getScreenRect(&screen);
    int x = 50, y = 50;
    if (screen.right > screen.left && screen.bottom > screen.top) {
        // On a screen 1920 wide, an outer width of 816 gives an offset of 552. A window wider than
        // the screen would give a negative one, which becomes 0 and keeps its left edge visible.
        x = screen.left + std::max(0, (screen.right - screen.left - outerW) / 2);
        y = screen.top + std::max(0, (screen.bottom - screen.top - outerH) / 2);
    }
    pw::Window* window = pw::createWindow("render", toUtf8(windowTitle()).c_str(), style, x, y, outerW, outerH);
    if (!window) {
        pw::endThread();
        return 1;
    }
    pw::showWindow(window);

    openDirectInput();

    RenderStartSettings settings;
    settings.firstWindow = {window, 1, screenView(0).virtualWidth(), screenView(0).virtualHeight(), 1.0f, 0};
    settings.secondWindow = {nullptr, 1, 0, 0, 1.0f, 0};
    upperLayers().startRenderSystem(settings);

    // Calls queued to this thread wake the loop with WM_COMMAND (0, -1).
    std::shared_ptr<plat::os::CallQueue> calls = plat::os::CallQueue::current();
    calls->setWakeHook([window] { pw::postMessage(window, pw::WM_COMMAND, 0, -1); });
    {
        std::lock_guard lk(g_titleMutex);
        g_calls = calls;
    }
    // Published before the title is applied again: a title stored earlier is picked up by the call
    // below, and one stored later finds the window itself.
    g_window = window;
    // A title set while the window was being made.
    pw::setWindowText(window, toUtf8(windowTitle()).c_str());
    ready = 1;

    // The flag is checked between messages, so a thread that clears it may also have to post one
    // to wake the loop.
    while (keepRunning) {
        pw::Message m;
        if (pw::getMessage(&m)) {
            pw::dispatchMessage(m);
            if (m.message == pw::WM_COMMAND) {
                calls->drain();
                onWindowMessage(m);
            } else if (m.message == pw::WM_LBUTTONDBLCLK) {
                // A double click replaces the second button-down message, and the input layer
                // makes no event of it, so it is passed on as a plain press.
                pw::Message copy = m;
                copy.message = pw::WM_LBUTTONDOWN;
                onWindowMessage(copy);
                // The button may already be up by now; the release is then added at once so that
                // it does not stay tracked as held.
                if (!pw::getAsyncKeyState(pw::VK_LBUTTON)) {
                    copy.message = pw::WM_LBUTTONUP;
                    onWindowMessage(copy);
                }
            } else {
                onWindowMessage(m);
            }
        }
    }
    // The hook holds the window pointer and others may still own the queue, so it is removed
    // before the thread ends.
    calls->setWakeHook(nullptr);
    {
        std::lock_guard lk(g_titleMutex);
        g_calls.reset();
    }
    pw::endThread();
    return 0;
}

void LowEntry::closeWindow()
{
    // The exchange clears the pointer before the window is destroyed, so other threads that load
    // it afterwards find no window.
    pw::destroyWindow(g_window.exchange(nullptr));
}

// Needed before a further run, since the last one ends with keepRunning cleared and ready still
// set.
void LowEntry::resetForRun()
{
    keepRunning = 1;
    ready = 0;
    resizing = 0;
}

void onWindowActivation(bool active)
{
    // Losing activation shows the cursor whatever the setting; gaining it hides the cursor unless
    // it was asked to stay shown.
    if (!active) requestCursorVisible(true);
    else if (!g_cursorShown) requestCursorVisible(false);
}

void requestCursorVisible(bool visible)
{
    // Posted rather than done here, so that the capture changes on the window thread. Without a
    // window the request is dropped.
    if (pw::Window* w = g_window.load()) pw::postMessage(w, pw::WM_USER, 0, visible ? 1 : 0);
}

bool isWindowActive() { return g_windowActive; }
bool isWindowMinimized() { return g_minimized; }
bool isWindowInDrag() { return g_inDrag; }
pw::Window* mainWindow() { return g_window; }

float windowAspectRatio()
{
    pw::Window* window = g_window.load();
    if (!window) return 1.0f;
    int width = 0, height = 0;
    pw::getClientSize(window, &width, &height);
    // A client area with no width or height gives 1, which avoids dividing by zero; 1280 by 720
    // gives about 1.78.
    return width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
}

// The title is stored even when there is no window yet; run applies it once the window exists.
void setWindowTitle(const std::u16string& title)
{
    {
        std::lock_guard lk(g_titleMutex);
        g_title = title;
    }
    if (pw::Window* w = g_window.load()) pw::setWindowText(w, toUtf8(title).c_str());
}

std::u16string windowTitle()
{
    std::lock_guard lk(g_titleMutex);
    return g_title;
}

// Takes effect at the next activation; it does not itself show or hide the cursor.
void setCursorShown(bool shown) { g_cursorShown = shown ? 1 : 0; }
bool cursorShown() { return g_cursorShown; }

// Null until the window thread has published its queue, and again once its loop has ended, so
// callers have to check.
std::shared_ptr<plat::os::CallQueue> windowThreadCalls()
{
    std::lock_guard lk(g_titleMutex);
    return g_calls;
}

void resetWindowLayerForTests()
{
    g_windowActive = 0;
    g_minimized = 0;
    g_inDrag = 1;
    g_cursorShown = 0;
    g_window = nullptr;
    lowEntry().resetForRun();
}

}  // namespace Ozra
