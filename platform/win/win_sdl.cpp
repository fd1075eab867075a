// SDL2 window back end. All SDL video, event, window and cursor calls run on
// the window thread; other threads reach it through pushed user events.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/win/glx_context.h"
#include "platform/win/win_backend.h"

namespace plat::win {

namespace {

// The SDL_Window is not freed by this struct's destructor: destroyWindow and shutdown destroy it
// before the entry goes. SDL events name their window by id, which byId turns back into this
// object.
struct SdlWindow : Window {
    SDL_Window* sdl = nullptr;
    uint32_t id = 0;
};

// User event codes: a posted message, or a request for the window thread.
enum : int32_t { kPosted = 1, kSetTitle, kCapture, kRelease, kShowCursor, kCursorPos, kRunCall, kMarker };

// The lock and signal every window-thread call completes under. They live as
// long as the program: the race checker keys locks by address, and a lock that
// ended with its call would lend its identity to whatever lock came there next.
std::mutex& callDoneMutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& callDoneSignal()
{
    static std::condition_variable cv;
    return cv;
}

// A call another thread hands to the window thread, and its completion.
struct WindowCall {
    // The object lives on the stack of the thread waiting in runOnWindowThread. run() therefore
    // touches no member once it has let go of the lock: the waiter may return and end this object
    // the moment it sees done.
    explicit WindowCall(const std::function<void()>* c) : call(c) {}
    const std::function<void()>* call;
    bool done = false;  // guarded by callDoneMutex()

    void run()
    {
        (*call)();
        std::lock_guard lk(callDoneMutex());
        done = true;
        callDoneSignal().notify_all();
    }
};

// Windows virtual-key code of an SDL key: letters and digits follow the layout
// (key code), every other key its position (scan code). 0 when it has none.
int virtualKeyFromSdl(SDL_Keycode sym, SDL_Scancode sc, bool numLock)
{
    // The key code is asked first, so on an AZERTY layout the key at the US Q position, which
    // gives SDLK_a, becomes 'A'. When the layout gives no Latin letter or digit (Cyrillic, or the
    // unshifted French digit row), the position decides below.
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F1 + 12 + (sc - SDL_SCANCODE_F13);
    // The keypad gives digits with Num Lock on and the navigation keys with it off, as on Windows.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) {
        static const int nav[10] = {VK_END, VK_DOWN, VK_NEXT, VK_LEFT, VK_CLEAR,
                                    VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR, VK_INSERT};
        // KP_5 gives i = 4: VK_CLEAR with Num Lock off, VK_NUMPAD0 + 5 with it on. KP_0 comes last
        // at i = 9 and needs its own answer, as VK_NUMPAD0 is the lowest of the digit codes.
        int i = sc - SDL_SCANCODE_KP_1;  // KP_1 .. KP_9, then KP_0
        if (!numLock) return nav[i];
        return i == 9 ? VK_NUMPAD0 : VK_NUMPAD0 + 1 + i;
    }
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    case SDL_SCANCODE_KP_PERIOD: return numLock ? VK_DECIMAL : VK_DELETE;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_LCTRL: case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LSHIFT: case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    default: return 0;
    }
}

// The left/right code of a modifier key, kept in the asynchronous key state beside the generic one.
int sidedVirtualKey(SDL_Scancode sc)
{
    switch (sc) {
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    default: return 0;
    }
}

// The key a recorded virtual-key code stands for: its scan code and the key code it gives, letters
// and digits as on a US layout. SDL_SCANCODE_UNKNOWN when it stands for none.
SDL_Scancode scanCodeFromVirtualKey(int vk, SDL_Keycode* sym)
{
    SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
    *sym = SDLK_UNKNOWN;
    // The key code is filled in by hand instead of being asked of SDL, so the trip back through
    // virtualKeyFromSdl, which looks at the key code first, returns the same letter on every
    // layout. 'C' gives SDLK_c and SDL_SCANCODE_C.
    if (vk >= 'A' && vk <= 'Z') {
        *sym = SDLK_a + (vk - 'A');
        return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    }
    if (vk >= '0' && vk <= '9') {
        *sym = SDLK_0 + (vk - '0');
        return vk == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    }
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: sc = SDL_SCANCODE_LSHIFT; break;
    case VK_RSHIFT: sc = SDL_SCANCODE_RSHIFT; break;
    case VK_SPACE: sc = SDL_SCANCODE_SPACE; break;
    case VK_RETURN: sc = SDL_SCANCODE_RETURN; break;
    case VK_BACK: sc = SDL_SCANCODE_BACKSPACE; break;
    case VK_ESCAPE: sc = SDL_SCANCODE_ESCAPE; break;
    case VK_TAB: sc = SDL_SCANCODE_TAB; break;
    case VK_UP: sc = SDL_SCANCODE_UP; break;
    case VK_DOWN: sc = SDL_SCANCODE_DOWN; break;
    case VK_LEFT: sc = SDL_SCANCODE_LEFT; break;
    case VK_RIGHT: sc = SDL_SCANCODE_RIGHT; break;
    case VK_PAUSE: sc = SDL_SCANCODE_PAUSE; break;
    case VK_END: sc = SDL_SCANCODE_END; break;
    case VK_OEM_1: sc = SDL_SCANCODE_SEMICOLON; break;
    default:
        if (vk >= VK_F1 && vk < VK_F1 + 12) {
            sc = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - VK_F1));
            break;
        }
        // sendKey pushes nothing for such a code. VK_CONTROL and VK_MENU are among them, as are
        // F13 and up.
        return SDL_SCANCODE_UNKNOWN;
    }
    *sym = SDL_GetKeyFromScancode(sc);
    return sc;
}

// SDL's bits run left, middle, right and the program's left, right, middle, so the mask cannot be
// passed on as it is: SDL's right bit 4 becomes 2 and its middle bit 2 becomes 4. The extra
// buttons are dropped.
uint32_t buttonMaskFromSdl(uint32_t sdlState)
{
    uint32_t m = 0;
    if (sdlState & SDL_BUTTON_LMASK) m |= 1;
    if (sdlState & SDL_BUTTON_RMASK) m |= 2;
    if (sdlState & SDL_BUTTON_MMASK) m |= 4;
    return m;
}

// wParam of a mouse message: the buttons held and Shift/Ctrl.
uintptr_t mouseKeyFlags(uint32_t mask)
{
    uintptr_t w = 0;
    if (mask & 1) w |= MK_LBUTTON;
    if (mask & 2) w |= MK_RBUTTON;
    if (mask & 4) w |= MK_MBUTTON;
    if (asyncKeys()[VK_SHIFT]) w |= MK_SHIFT;
    if (asyncKeys()[VK_CONTROL]) w |= MK_CONTROL;
    return w;
}

// One thread, the one that called registerClass, loops in getMessage, which turns SDL events into
// window messages. Other threads reach it with user events made by push: posted messages, small
// requests that runRequest carries out, marks, and whole calls from runOnWindowThread. A payload
// allocated for an event belongs to it once push succeeds, and is freed where the event is handled
// or in dropUserEvents. Where mutex and callMutex are both needed, mutex is taken first.
class SdlBackend : public WinBackend {
public:
    std::mutex mutex;  // guards windows, proc and userEvent
    std::vector<std::unique_ptr<SdlWindow>> windows;
    WindowProc proc = nullptr;
    uint32_t userEvent = 0;
    bool initialised = false;
    bool haptic = false;
    static constexpr uint32_t kSubsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

    void quitSubsystems()
    {
        // SDL counts the starts of each subsystem, so each quit here must answer one successful
        // start; haptics are quit only if they came up.
        if (haptic) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        haptic = false;
        SDL_QuitSubSystem(kSubsystems);
    }
    std::atomic<std::thread::id> windowThread{};  // set by registerClass, read by every caller

    bool onWindowThread() const { return std::this_thread::get_id() == windowThread; }

    std::mutex callMutex;  // guards windowThreadRunning and the pushing of calls
    bool windowThreadRunning = false;

    // Runs a call on the window thread and waits for it. On that thread, or
    // when none runs (not yet, or ended), the call runs on the calling thread.
    void runOnWindowThread(const std::function<void()>& call)
    {
        // The request can stay on this stack because the thread does not leave before done is set.
        // The caller must not hold mutex: the window thread takes it in byId for events queued
        // ahead of the call, and both would wait forever.
        WindowCall request(&call);
        {
            // The check of the flag and the push are one step under callMutex. endThread clears
            // the flag under the same lock, so a call is either queued before that and run by
            // runPendingCalls, or sees the flag down and runs here. Were the step split, a call
            // could be queued after that last sweep and its caller would wait forever.
            std::lock_guard lk(callMutex);
            if (onWindowThread() || !windowThreadRunning || !push(kRunCall, &request, nullptr))
                request.call = nullptr;
        }
        if (!request.call) {
            call();
            return;
        }
        std::unique_lock lk(callDoneMutex());
        callDoneSignal().wait(lk, [&] { return request.done; });
    }

    bool registerClass(const char*, WindowProc p) override
    {
        std::lock_guard lk(mutex);
        if (!initialised) {
            if (!plat::sdlStarted()) {
                std::printf("SDL windows need the platform started with real back ends\n");
                return false;
            }
            // SDL itself belongs to the platform start-up; video and the devices
            // whose events the window thread pumps start here, on that thread.
            if (SDL_InitSubSystem(kSubsystems) != 0) {
                std::printf("SDL could not start: %s\n", SDL_GetError());
                return false;
            }
            // Haptics are optional: rumble also works through the joystick API.
            haptic = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
            userEvent = SDL_RegisterEvents(1);
            if (userEvent == static_cast<uint32_t>(-1)) {
                quitSubsystems();
                return false;
            }
            initialised = true;
        }
        // The caller becomes the window thread, so it must be the one that will run getMessage.
        // The running flag is raised last, when SDL and the event number are ready for pushed
        // calls.
        windowThread = std::this_thread::get_id();
        proc = p;
        std::lock_guard callLock(callMutex);
        windowThreadRunning = true;
        return true;
    }

    Window* createWindow(const char*, const char* title, uint32_t style, int x, int y, int w, int h) override
    {
        std::lock_guard lk(mutex);
        if (!initialised || !proc || w <= 0 || h <= 0) return nullptr;
        uint32_t flags = SDL_WINDOW_HIDDEN;
        if (openGLWindows()) flags |= SDL_WINDOW_OPENGL;
        if (!(style & WS_CAPTION)) flags |= SDL_WINDOW_BORDERLESS;
        if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
        SDL_Window* sdl = SDL_CreateWindow(title, x, y, w, h, flags);
        if (!sdl) {
            std::printf("SDL could not create the window: %s\n", SDL_GetError());
            return nullptr;
        }
        auto win = std::make_unique<SdlWindow>();
        win->sdl = sdl;
        win->id = SDL_GetWindowID(sdl);
        win->proc = proc;
        win->style = style;
        int cw = 0, ch = 0;
        SDL_GetWindowSize(sdl, &cw, &ch);
        win->clientWidth = cw;
        win->clientHeight = ch;
        windows.push_back(std::move(win));
        return windows.back().get();
    }

    void showWindow(Window* window) override { SDL_ShowWindow(static_cast<SdlWindow*>(window)->sdl); }

    void screenRect(Rect* rect) override
    {
        SDL_Rect bounds;
        // If SDL cannot tell, the caller's rect is left as it was. SDL gives a size and Rect wants
        // edges: a display at x 1920 that is 1280 wide has its right edge at 3200.
        if (SDL_GetDisplayBounds(0, &bounds) == 0)
            *rect = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    }

    void destroyWindow(Window* window) override
    {
        std::lock_guard lk(mutex);
        for (auto it = windows.begin(); it != windows.end(); ++it) {
            if (it->get() == window) {
                SDL_DestroyWindow((*it)->sdl);
                windows.erase(it);
                break;
            }
        }
    }

    void shutdown() override
    {
        std::lock_guard lk(mutex);
        if (!initialised) return;
        {
            std::lock_guard callLock(callMutex);
            // Lowered before the queue is emptied, so no further call or mark can be pushed behind
            // dropUserEvents. That function frees payloads but runs no calls; finishing those is
            // the work of endThread on the window thread, which has to come first.
            windowThreadRunning = false;
        }
        dropUserEvents();
        for (auto& w : windows) SDL_DestroyWindow(w->sdl);
        windows.clear();
        quitSubsystems();
        initialised = false;
        proc = nullptr;
    }

    void endThread() override
    {
        if (onWindowThread()) {
            {
                std::lock_guard lk(callMutex);
                // From here new calls run on their own threads, so the single sweep below meets
                // every call that was queued. The lock is released before it, because a pending
                // call may use runOnWindowThread, which takes callMutex.
                windowThreadRunning = false;
            }
            runPendingCalls();
        }
        // SDL keeps error and storage buffers for threads it did not start.
        SDL_TLSCleanup();
    }

    void frameFor(uint32_t, int* w, int* h) override
    {
        *w = 0;
        *h = 0;
    }

    void setWindowSize(Window* window, int w, int h) override
    {
        // SDL_SetWindowSize brings SDL_WINDOWEVENT_SIZE_CHANGED, which becomes the WM_SIZE.
        SDL_SetWindowSize(static_cast<SdlWindow*>(window)->sdl, w, h);
    }

    void setWindowText(Window* window, const char* title) override
    {
        if (onWindowThread()) {
            SDL_SetWindowTitle(static_cast<SdlWindow*>(window)->sdl, title);
            return;
        }
        // The caller's title need not outlive this call, so the event carries a copy. runRequest
        // frees it on the window thread, and a failed push leaves it to be freed here.
        auto* text = new std::string(title);
        if (!push(kSetTitle, window, text)) delete text;
    }

    bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        auto* m = new Message{window, message, wParam, lParam};
        if (push(kPosted, m, nullptr)) return true;
        delete m;
        return false;
    }

    void setCapture(Window* window) override
    {
        if (!onWindowThread()) {
            push(kCapture, window, nullptr);
            return;
        }
        SDL_CaptureMouse(SDL_TRUE);  // refused without focus; then the window keeps plain tracking
    }

    void releaseCapture() override
    {
        if (!onWindowThread()) {
            push(kRelease, nullptr, nullptr);
            return;
        }
        SDL_CaptureMouse(SDL_FALSE);
    }

    void showCursor(bool show) override
    {
        if (!onWindowThread()) {
            // The flag itself travels in the pointer, so nothing has to be freed. SDL's cursor is
            // a switch, not a count: one show undoes two hides.
            push(kShowCursor, reinterpret_cast<void*>(static_cast<uintptr_t>(show)), nullptr);
            return;
        }
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }

    void setCursorPos(Window* window, int x, int y) override
    {
        if (!onWindowThread()) {
            // Both coordinates are packed into one pointer as 16-bit halves, which limits them to
            // -32768 to 32767. runRequest casts each half back to int16_t, so an x of -5, packed
            // as 0xFFFB, is read as -5 and not 65531.
            push(kCursorPos, window, reinterpret_cast<void*>(static_cast<uintptr_t>(makeLParam(x, y))));
            return;
        }
        SDL_WarpMouseInWindow(static_cast<SdlWindow*>(window)->sdl, x, y);
    }

    void* nativeWindow(Window* window) override { return static_cast<SdlWindow*>(window)->sdl; }

    void sendKey(Window* window, int vk, bool down) override
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = static_cast<SdlWindow*>(window)->id;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // The key goes through SDL's queue and translateKey like a real one, so the key state
        // changes when getMessage reaches it, not here. The modifiers stay 0: a sent key counts as
        // pressed without Alt and with Num Lock off.
        e.key.keysym.scancode = scanCodeFromVirtualKey(vk, &e.key.keysym.sym);
        if (e.key.keysym.scancode != SDL_SCANCODE_UNKNOWN) SDL_PushEvent(&e);
    }

    void sendMouseMove(Window* window, int x, int y) override
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = static_cast<SdlWindow*>(window)->id;
        const uint32_t held = asyncButtons();
        e.motion.state = ((held & 1) ? SDL_BUTTON_LMASK : 0) | ((held & 2) ? SDL_BUTTON_RMASK : 0) |
                         ((held & 4) ? SDL_BUTTON_MMASK : 0);
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }

    void sendButton(Window* window, int button, bool down, int x, int y) override
    {
        static const uint8_t kSdlButton[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = static_cast<SdlWindow*>(window)->id;
        // The index must be 0, 1 or 2. asyncButtons is left for translateButton to change when the
        // event is handled.
        e.button.button = kSdlButton[button];
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }

    void sendFocus(Window* window, bool focused) override
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = static_cast<SdlWindow*>(window)->id;
        e.window.event = focused ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        SDL_PushEvent(&e);
    }

    bool queueMarker(std::shared_ptr<EventMarker> marker) override
    {
        std::lock_guard lk(callMutex);
        if (!windowThreadRunning) return false;
        // An event carries raw pointers only, so a shared_ptr on the heap keeps the mark alive
        // until runRequest or dropUserEvents deletes it. callMutex makes the check and the push
        // one step, so no mark is queued once the thread is marked as ended.
        auto* held = new std::shared_ptr<EventMarker>(std::move(marker));
        if (push(kMarker, held, nullptr)) return true;
        delete held;
        return false;
    }

    bool getMessage(Message* out) override
    {
        for (;;) {
            SDL_Event e;
            if (!SDL_WaitEvent(&e)) {
                // SDL_WaitEvent returns 0 on an error; the short sleep keeps a lasting one from
                // spinning the loop.
                SDL_Delay(1);
                continue;
            }
            bool sent = false;
            if (!translate(e, out, &sent)) continue;
            // Window events stand for messages that are sent, not posted, so they go straight to
            // the window procedure and the loop goes on. Posted messages, input and device changes
            // are returned to the caller.
            if (sent) {
                dispatchMessage(*out);
                continue;
            }
            return out->message != WM_QUIT;
        }
    }

private:
    bool push(int32_t code, void* data1, void* data2)
    {
        SDL_Event e{};
        e.type = userEvent;
        e.user.code = code;
        e.user.data1 = data1;
        e.user.data2 = data2;
        // Until registerClass has an event number, userEvent is 0 and nothing is pushed.
        // SDL_PushEvent gives 1 only when the event was queued; 0 (filtered) and errors count as
        // failure, and then the payload still belongs to the caller.
        return userEvent != 0 && SDL_PushEvent(&e) == 1;
    }

    // Frees the payloads of user events nobody will read any more.
    void dropUserEvents()
    {
        SDL_Event e;
        // The range from userEvent to userEvent takes only this back end's own events; keys, mouse
        // and the rest stay queued. A kRunCall points to its caller's stack, so there is nothing
        // to delete for it.
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, userEvent, userEvent) == 1) {
            if (e.user.code == kPosted) delete static_cast<Message*>(e.user.data1);
            if (e.user.code == kSetTitle) delete static_cast<std::string*>(e.user.data2);
            if (e.user.code == kMarker) delete static_cast<std::shared_ptr<EventMarker>*>(e.user.data1);
        }
    }

    // Runs the calls handed to the window thread that it has not reached; the
    // other requests stay queued in their order.
    void runPendingCalls()
    {
        if (userEvent == 0) return;
        // Set aside here and pushed back after the loop; pushed back inside it, they would be
        // taken out again without end.
        std::vector<SDL_Event> others;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, userEvent, userEvent) == 1) {
            if (e.user.code == kRunCall)
                static_cast<WindowCall*>(e.user.data1)->run();
            else
                others.push_back(e);
        }
        for (SDL_Event& other : others) SDL_PushEvent(&other);
    }

    SdlWindow* byId(uint32_t id)
    {
        std::lock_guard lk(mutex);
        for (auto& w : windows)
            if (w->id == id) return w.get();
        return nullptr;
    }

    // The oldest window still open takes the events that name none: device changes, and keys whose
    // window id is unknown.
    SdlWindow* first()
    {
        std::lock_guard lk(mutex);
        return windows.empty() ? nullptr : windows.front().get();
    }

    // Runs a request that another thread sent here.
    void runRequest(const SDL_UserEvent& u)
    {
        // This runs on the window thread, so the methods called here take their direct path and do
        // not push again.
        switch (u.code) {
        case kSetTitle: {
            std::unique_ptr<std::string> text(static_cast<std::string*>(u.data2));
            setWindowText(static_cast<Window*>(u.data1), text->c_str());
            break;
        }
        case kCapture: setCapture(static_cast<Window*>(u.data1)); break;
        case kRelease: releaseCapture(); break;
        case kShowCursor: showCursor(reinterpret_cast<uintptr_t>(u.data1) != 0); break;
        case kCursorPos: {
            auto p = static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(u.data2));
            setCursorPos(static_cast<Window*>(u.data1), static_cast<int16_t>(loWord(p)), static_cast<int16_t>(hiWord(p)));
            break;
        }
        // Not freed here: the request belongs to the waiting caller, and may be gone as soon as
        // run() returns.
        case kRunCall: static_cast<WindowCall*>(u.data1)->run(); break;
        case kMarker: {
            std::unique_ptr<std::shared_ptr<EventMarker>> marker(static_cast<std::shared_ptr<EventMarker>*>(u.data1));
            (*marker)->reach();
            break;
        }
        default: break;
        }
    }

    // Turns one SDL event into the window message it stands for; false when none.
    bool translate(const SDL_Event& e, Message* m, bool* sent)
    {
        // SDL gives this number at run time, so it cannot be a case label below. A posted message
        // is copied out and returned with sent still false; the other requests are finished here
        // and yield no message.
        if (e.type == userEvent) {
            if (e.user.code == kPosted) {
                std::unique_ptr<Message> posted(static_cast<Message*>(e.user.data1));
                *m = *posted;
                return true;
            }
            runRequest(e.user);
            return false;
        }
        switch (e.type) {
        case SDL_WINDOWEVENT: return translateWindowEvent(e.window, m, sent);
        case SDL_KEYDOWN:
        case SDL_KEYUP: return translateKey(e.key, m);
        case SDL_MOUSEMOTION: {
            SdlWindow* w = byId(e.motion.windowID);
            if (!w) return false;
            *m = {w, WM_MOUSEMOVE, mouseKeyFlags(buttonMaskFromSdl(e.motion.state)), makeLParam(e.motion.x, e.motion.y)};
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return translateButton(e.button, m);
        case SDL_MOUSEWHEEL: {
            SdlWindow* w = byId(e.wheel.windowID);
            if (!w) return false;
            int x = 0, y = 0;
            uint32_t state = SDL_GetMouseState(&x, &y);
            // The wheel steps times 120 go in the high word: 1 gives 0x0078, -1 gives 0xFF88.
            // Going through uint16_t first keeps a negative value from filling the bits above that
            // word. Position and buttons are asked of SDL at this moment, not taken from the
            // event.
            uintptr_t wParam = mouseKeyFlags(buttonMaskFromSdl(state)) |
                               (static_cast<uintptr_t>(static_cast<uint16_t>(e.wheel.y * 120)) << 16);
            *m = {w, WM_MOUSEWHEEL, wParam, makeLParam(x, y)};
            return true;
        }
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED: {
            SdlWindow* w = first();
            if (!w) return false;
            *m = {w, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0};
            return true;
        }
        default: return false;
        }
    }

    bool translateWindowEvent(const SDL_WindowEvent& we, Message* m, bool* sent)
    {
        SdlWindow* w = byId(we.windowID);
        if (!w) return false;
        *sent = true;
        uint32_t flags = SDL_GetWindowFlags(w->sdl);
        switch (we.event) {
        case SDL_WINDOWEVENT_CLOSE: *m = {w, WM_CLOSE, 0, 0}; return true;
        case SDL_WINDOWEVENT_MINIMIZED: *m = {w, WM_SIZE, SIZE_MINIMIZED, 0}; return true;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
            int cw = 0, ch = 0;
            // Asked of SDL because restoring and maximising events carry no size. The window's
            // fields are updated before the message goes out, so the window procedure finds them
            // current.
            SDL_GetWindowSize(w->sdl, &cw, &ch);
            w->clientWidth = cw;
            w->clientHeight = ch;
            // Taken from the window's state, not from the event, so a size change of a maximised
            // window still says SIZE_MAXIMIZED.
            uintptr_t kind = (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED;
            *m = {w, WM_SIZE, kind, makeLParam(cw, ch)};
            return true;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            bool active = we.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            w->focused = active ? 1 : 0;
            // Buttons pressed or released over other programs may have brought no events here, so
            // the mask is read afresh. Otherwise a button let go elsewhere would stay held.
            asyncButtons() = buttonMaskFromSdl(SDL_GetGlobalMouseState(nullptr, nullptr));
            uintptr_t minimized = (flags & SDL_WINDOW_MINIMIZED) ? 1 : 0;
            *m = {w, WM_ACTIVATE, (active ? WA_ACTIVE : WA_INACTIVE) | (minimized << 16), 0};
            return true;
        }
        default: return false;
        }
    }

    bool translateKey(const SDL_KeyboardEvent& ke, Message* m)
    {
        SdlWindow* w = byId(ke.windowID);
        if (!w) w = first();
        if (!w) return false;
        bool down = ke.type == SDL_KEYDOWN;
        int vk = virtualKeyFromSdl(ke.keysym.sym, ke.keysym.scancode, (ke.keysym.mod & KMOD_NUM) != 0);
        if (vk == 0) return false;
        int sided = sidedVirtualKey(ke.keysym.scancode);
        if (sided) {
            asyncKeys()[sided] = down ? 1 : 0;
            // The generic code stays down while either side is.
            static const int pairs[3][3] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                                            {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                                            {VK_MENU, VK_LMENU, VK_RMENU}};
            // Left Ctrl released while right Ctrl is down clears VK_LCONTROL but leaves VK_CONTROL
            // at 1; the message is still a key release of VK_CONTROL.
            for (const auto& p : pairs)
                if (p[0] == vk) asyncKeys()[vk] = (asyncKeys()[p[1]] || asyncKeys()[p[2]]) ? 1 : 0;
        } else {
            asyncKeys()[vk] = down ? 1 : 0;
        }
        // Alt, F10 and keys pressed with Alt (without Ctrl) are system keys, as on Windows.
        bool altHeld = (ke.keysym.mod & KMOD_ALT) && !(ke.keysym.mod & KMOD_CTRL);
        // So Alt+Return arrives as WM_SYSKEYDOWN with VK_RETURN, while a letter pressed with Ctrl
        // and Alt together stays an ordinary key.
        bool system = vk == VK_MENU || vk == VK_F10 || altHeld;
        uint32_t msg = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        // lParam: repeat count 1, bit 30 the previous state, bit 31 the transition.
        uint32_t lp = 1;
        if (!down || ke.repeat) lp |= 1u << 30;
        // A first press gives 1, a repeat 0x40000001, a release 0xC0000001. lp is unsigned, so
        // with a 64-bit intptr_t bit 31 stays a plain bit and does not turn the value negative.
        if (!down) lp |= 1u << 31;
        *m = {w, msg, static_cast<uintptr_t>(vk), static_cast<intptr_t>(lp)};
        return true;
    }

    bool translateButton(const SDL_MouseButtonEvent& be, Message* m)
    {
        SdlWindow* w = byId(be.windowID);
        if (!w) return false;
        bool down = be.type == SDL_MOUSEBUTTONDOWN;
        uint32_t bit = 0;
        uint32_t msg = 0;
        switch (be.button) {
        case SDL_BUTTON_LEFT: bit = 1; msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
        case SDL_BUTTON_RIGHT: bit = 2; msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
        case SDL_BUTTON_MIDDLE: bit = 4; msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
        default: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; break;
        }
        // The mask is changed before the flags are made: releasing left with right still held
        // turns 3 into 2, so MK_RBUTTON is the only button flag left. For the extra buttons bit is
        // 0 and the mask stays as it was.
        uint32_t mask = down ? (asyncButtons() |= bit) : (asyncButtons() &= ~bit);
        *m = {w, msg, mouseKeyFlags(mask), makeLParam(be.x, be.y)};
        return true;
    }
};

// Keeps the GL drivers that a context loaded (Mesa's "*_dri.so") resident for
// the process, as platform.cpp keeps the loaders: windows and devices made one
// after another do not load them again, and what they keep until exit stays
// attributable to them.
void keepGlDriversResident()
{
    // Has to run after a context exists, when the driver is loaded. Every loaded object is
    // visited, as the callback's 0 means go on. RTLD_NOLOAD opens only what is already there, and
    // RTLD_NODELETE then keeps it from being unloaded; the returned handle is not needed.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string_view::npos && name.ends_with("_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

SdlBackend& sdl()
{
    static SdlBackend b;
    return b;
}

}  // namespace

WinBackend& sdlBackend() { return sdl(); }

// A context of SDL's own, or one on an X connection of its own (X11 windows).
struct GlContextHandle {
    // createGlContext sets exactly one of the two, and the functions below test own to choose
    // between glx and SDL.
    SDL_GLContext sdl = nullptr;
    glx::Context* own = nullptr;
};

// Returns null on failure, otherwise a handle the caller must give to deleteGlContext. The work
// goes through runOnWindowThread, and the captured references hold because that returns only when
// the work is finished.
void* createGlContext(void* sdlWindow)
{
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    GlContextHandle* handle = nullptr;
    sdl().runOnWindowThread([&] {
        if (glx::Context* own = glx::create(window)) {
            handle = new GlContextHandle{nullptr, own};
            keepGlDriversResident();
            return;
        }
        // SDL reads these attributes when the context is created, so they must be set before it.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GLContext context = SDL_GL_CreateContext(window);
        if (!context) {
            std::printf("SDL could not make an OpenGL 4.5 context for the window: %s\n", SDL_GetError());
            return;
        }
        // Released here: the device's executor thread makes it current there.
        SDL_GL_MakeCurrent(window, nullptr);
        keepGlDriversResident();
        handle = new GlContextHandle{context, nullptr};
    });
    return handle;
}

// Acts on the calling thread, since a context is current per thread. On the SDL path a null window
// or handle passes a null context, which releases the one this thread has.
bool makeGlCurrent(void* sdlWindow, void* context)
{
    auto* handle = static_cast<GlContextHandle*>(context);
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    if (handle && handle->own) return glx::makeCurrent(handle->own, window);
    return SDL_GL_MakeCurrent(window, window && handle ? handle->sdl : nullptr) == 0;
}

void swapGlWindow(void* sdlWindow, void* context)
{
    auto* handle = static_cast<GlContextHandle*>(context);
    if (handle && handle->own)
        glx::swap(handle->own, static_cast<SDL_Window*>(sdlWindow));
    else
        SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdlWindow));
}

void setGlSwapInterval(void* sdlWindow, void* context, int interval)
{
    // SDL applies the interval to the context current on this thread, so on the SDL path
    // makeGlCurrent has to come first; the window is not looked at there.
    auto* handle = static_cast<GlContextHandle*>(context);
    if (handle && handle->own)
        glx::setSwapInterval(handle->own, static_cast<SDL_Window*>(sdlWindow), interval);
    else
        SDL_GL_SetSwapInterval(interval);
}

bool glContextHasOwnConnection(void* context)
{
    return context && static_cast<GlContextHandle*>(context)->own;
}

void deleteGlContext(void* context)
{
    auto* handle = static_cast<GlContextHandle*>(context);
    if (!handle) return;
    // Goes through the window thread as creation did. The handle is deleted only after the call
    // has finished, as the lambda still reads it; a null handle was turned away above.
    sdl().runOnWindowThread([&] {
        if (handle->own) glx::destroy(handle->own);
        if (handle->sdl) SDL_GL_DeleteContext(handle->sdl);
    });
    delete handle;
}

}  // namespace plat::win
