// Headless window back end: a message queue fed by tests and a record of what
// the engine asked the window and the cursor to do.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/win_backend.h"

namespace plat::win {

namespace {

// wParam's button flags of a mouse message for the buttons held (bit 0 left, 1 right, 2 middle).
uintptr_t heldButtonFlags(uint32_t mask)
{
    return ((mask & 1) ? MK_LBUTTON : 0) | ((mask & 2) ? MK_RBUTTON : 0) | ((mask & 4) ? MK_MBUTTON : 0);
}

// An entry is one of four kinds. getMessage tests call, then marker, then sent, and returns to its
// caller only an entry with none of them set, so the first one set decides what happens to it.
struct QueuedMessage {
    Message message;
    bool sent = false;
    void (*call)(void*) = nullptr;  // a queued call instead of a message
    void* arg = nullptr;
    std::shared_ptr<EventMarker> marker = nullptr;  // a mark instead of a message
};

// Tests and the engine meet here: the null:: functions and the send methods append to queue,
// getMessage takes entries off its front, and the window and cursor calls write what was asked
// into st, which null::state() copies out. The mutex is not recursive, so a method that holds it
// must not call another that takes it.
class NullBackend : public WinBackend {
public:
    std::mutex mutex;  // guards everything below
    std::condition_variable cv;
    std::deque<QueuedMessage> queue;
    // Held through pointers, so the Window addresses handed out by createWindow stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<Window>> windows;
    WindowProc proc = nullptr;
    bool failClass = false, failWindow = false;
    int frameW = 0, frameH = 0;
    int screenW = 0, screenH = 0;
    null::State st;

    bool registerClass(const char*, WindowProc p) override
    {
        std::lock_guard lk(mutex);
        if (failClass) {
            failClass = false;
            return false;
        }
        proc = p;
        return true;
    }

    void screenRect(Rect* rect) override
    {
        std::lock_guard lk(mutex);
        *rect = {0, 0, screenW, screenH};
    }

    Window* createWindow(const char*, const char* title, uint32_t style, int x, int y, int w, int h) override
    {
        std::lock_guard lk(mutex);
        // Without a registered class there is no window procedure to give the window, so creation
        // fails as it does on request; either way the request is spent.
        if (failWindow || !proc) {
            failWindow = false;
            return nullptr;
        }
        auto win = std::make_unique<Window>();
        win->proc = proc;
        win->style = style;
        win->clientWidth = w;
        win->clientHeight = h;
        st.clientWidth = w;
        st.clientHeight = h;
        st.title = title;
        st.style = style;
        st.x = x;
        st.y = y;
        windows.push_back(std::move(win));
        return windows.back().get();
    }

    void showWindow(Window*) override
    {
        std::lock_guard lk(mutex);
        st.shown = true;
    }

    void destroyWindow(Window* window) override
    {
        std::lock_guard lk(mutex);
        // Messages still queued for the window go before the window itself, or getMessage would
        // later dispatch to a freed Window.
        std::erase_if(queue, [&](const QueuedMessage& q) { return q.message.window == window; });
        std::erase_if(windows, [&](const std::unique_ptr<Window>& w) { return w.get() == window; });
    }

    void shutdown() override {}
    void endThread() override {}

    void frameFor(uint32_t style, int* w, int* h) override
    {
        std::lock_guard lk(mutex);
        bool framed = style & WS_CAPTION;
        *w = framed ? frameW : 0;
        *h = framed ? frameH : 0;
    }

    // The new size arrives as a sent WM_SIZE, as SetWindowPos brings one.
    void setWindowSize(Window* window, int w, int h) override
    {
        std::lock_guard lk(mutex);
        // The window has its new size at once, while the window procedure hears of it only when
        // getMessage reaches the queued message.
        window->clientWidth = w;
        window->clientHeight = h;
        st.clientWidth = w;
        st.clientHeight = h;
        ++st.setSizeCalls;
        queue.push_back({{window, WM_SIZE, SIZE_RESTORED, makeLParam(w, h)}, true});
        cv.notify_all();
    }

    void setWindowText(Window*, const char* title) override
    {
        std::lock_guard lk(mutex);
        st.title = title;
    }

    bool getMessage(Message* out) override
    {
        for (;;) {
            QueuedMessage q;
            {
                // The entry is copied out and the lock dropped before anything runs, because the
                // call or the window procedure may use this back end again and would block on a
                // mutex its own thread holds.
                std::unique_lock lk(mutex);
                cv.wait(lk, [&] { return !queue.empty(); });
                q = queue.front();
                queue.pop_front();
            }
            if (q.call) {
                q.call(q.arg);
                continue;
            }
            if (q.marker) {
                q.marker->reach();
                continue;
            }
            if (q.sent) {
                dispatchMessage(q.message);
                continue;
            }
            *out = q.message;
            // The quit message is copied out too; false only tells the loop to end. A WM_QUIT
            // marked as sent was dispatched above and does not end it.
            return q.message.message != WM_QUIT;
        }
    }

    bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        std::lock_guard lk(mutex);
        queue.push_back({{window, message, wParam, lParam}, false});
        cv.notify_all();
        return true;
    }

    void setCapture(Window*) override
    {
        std::lock_guard lk(mutex);
        st.captured = true;
    }
    void releaseCapture() override
    {
        std::lock_guard lk(mutex);
        st.captured = false;
    }
    void showCursor(bool show) override
    {
        std::lock_guard lk(mutex);
        st.cursorShowCount += show ? 1 : -1;
    }
    void setCursorPos(Window*, int x, int y) override
    {
        std::lock_guard lk(mutex);
        st.cursorX = x;
        st.cursorY = y;
    }
    void* nativeWindow(Window*) override { return nullptr; }

    // The system's events become the messages SDL's would, the key and button state following them.
    void sendKey(Window* window, int vk, bool down) override
    {
        asyncKeys()[vk] = down ? 1 : 0;
        int generic = vk;
        // The generic Shift state is worked out from both sides: with left and right down,
        // releasing VK_RSHIFT leaves VK_SHIFT at 1. A bare VK_SHIFT counts as the left key. The
        // message carries VK_SHIFT whichever side was given.
        if (vk == VK_SHIFT || vk == VK_LSHIFT || vk == VK_RSHIFT) {
            if (vk == VK_SHIFT) asyncKeys()[VK_LSHIFT] = down ? 1 : 0;
            generic = VK_SHIFT;
            asyncKeys()[VK_SHIFT] = (asyncKeys()[VK_LSHIFT] || asyncKeys()[VK_RSHIFT]) ? 1 : 0;
        }
        uint32_t lp = 1;
        if (!down) lp |= 3u << 30;
        postMessage(window, down ? WM_KEYDOWN : WM_KEYUP, static_cast<uintptr_t>(generic), static_cast<intptr_t>(lp));
    }

    void sendMouseMove(Window* window, int x, int y) override
    {
        postMessage(window, WM_MOUSEMOVE, heldButtonFlags(asyncButtons()), makeLParam(x, y));
    }

    void sendButton(Window* window, int button, bool down, int x, int y) override
    {
        static const uint32_t kMessages[3][2] = {
            {WM_LBUTTONUP, WM_LBUTTONDOWN}, {WM_RBUTTONUP, WM_RBUTTONDOWN}, {WM_MBUTTONUP, WM_MBUTTONDOWN}};
        const uint32_t bit = 1u << button;
        // The mask is changed first, so the message shows the state after the event: pressing
        // right (button 1, bit value 2) with left held gives mask 3 and both flags, releasing it
        // gives 1. The button indexes kMessages and must be 0 to 2.
        const uint32_t mask = down ? (asyncButtons() |= bit) : (asyncButtons() &= ~bit);
        postMessage(window, kMessages[button][down ? 1 : 0], heldButtonFlags(mask), makeLParam(x, y));
    }

    void sendFocus(Window* window, bool focused) override
    {
        // Only the message is queued; the window's focused field is changed by
        // null::setForeground.
        postMessage(window, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
    }

    bool queueMarker(std::shared_ptr<EventMarker> marker) override
    {
        std::lock_guard lk(mutex);
        QueuedMessage q;
        q.marker = std::move(marker);
        // The mark is reached when getMessage takes it off, after everything that was queued
        // before it.
        queue.push_back(q);
        cv.notify_all();
        return true;
    }
};

NullBackend& theNull()
{
    static NullBackend b;
    return b;
}

}  // namespace

WinBackend& nullBackend() { return theNull(); }

namespace null {

void injectMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool sent)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    b.queue.push_back({{window, message, wParam, lParam}, sent});
    b.cv.notify_all();
}

void injectCall(void (*call)(void*), void* arg)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    QueuedMessage q;
    q.call = call;
    q.arg = arg;
    b.queue.push_back(q);
    b.cv.notify_all();
}

void setAsyncButtons(uint32_t mask) { asyncButtons() = mask; }

void setAsyncKey(int vk, bool down)
{
    // Codes outside 0 to 255 are ignored. Only the one code is set: setting VK_LSHIFT here leaves
    // VK_SHIFT as it was, unlike sendKey.
    if (vk >= 0 && vk < 256) asyncKeys()[vk] = down ? 1 : 0;
}

void failNextWindow(bool failClass, bool failWindow)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    b.failClass = failClass;
    b.failWindow = failWindow;
}

void setForeground(bool foreground)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    for (auto& w : b.windows) w->focused = foreground ? 1 : 0;
}

void setFrame(int width, int height)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    b.frameW = width;
    b.frameH = height;
}

void setScreen(int width, int height)
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    b.screenW = width;
    b.screenH = height;
}

State state()
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    return b.st;
}

void reset()
{
    NullBackend& b = theNull();
    std::lock_guard lk(b.mutex);
    b.queue.clear();
    b.windows.clear();
    // The windows are freed and the procedure forgotten, so Window pointers from before are dead
    // and registerClass must come before the next createWindow. Queued calls are dropped without
    // being run.
    b.proc = nullptr;
    b.failClass = b.failWindow = false;
    b.frameW = b.frameH = 0;
    b.screenW = b.screenH = 0;
    b.st = State{};
    asyncButtons() = 0;
    for (auto& k : asyncKeys()) k = 0;
}

}  // namespace null

}  // namespace plat::win
