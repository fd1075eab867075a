// Window layer: one window class, the window, its message queue, the cursor
// and the asynchronous key state, with the message numbers, wParam/lParam
// packing and virtual-key codes the engine was written against. The SDL back
// end turns SDL events into these messages; the null back end takes messages
// injected by tests. The back end is chosen once, before the first window.
#pragma once

#include <cstdint>
#include <string>

namespace plat::win {

// ---------------------------------------------------------------- messages

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
constexpr uint32_t WM_XBUTTONUP = 0x020C;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_USER = 0x0400;

// WM_SIZE wParam.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;
// WM_ACTIVATE low word of wParam.
constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t WA_ACTIVE = 1;
// WM_SIZING wParam: the dragged edge.
constexpr uintptr_t WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
                    WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;
// WM_DEVICECHANGE wParam: the set of attached devices changed.
constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;
// Mouse message wParam flags.
constexpr uintptr_t MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10;

// lParam of mouse and size messages: low 16 bits and high 16 bits.
inline intptr_t makeLParam(int lo, int hi)
{
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16));
}
inline uint16_t loWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline uint16_t hiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }

// Window styles (only their meaning to this layer: caption, frame, resizing).
constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t WS_SYSMENU = 0x00080000u;
constexpr uint32_t WS_THICKFRAME = 0x00040000u;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;

// ------------------------------------------------------------ virtual keys

constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04;
constexpr int VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
constexpr int VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
constexpr int VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
              VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70, VK_F10 = 0x79;
constexpr int VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
constexpr int VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
              VK_RMENU = 0xA5;
constexpr int VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
              VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
              VK_OEM_102 = 0xE2;

// ----------------------------------------------------------------- windows

struct Window;  // opaque; made by createWindow

struct Message {
    Window* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The back end is chosen by plat::startPlatform (platform/platform.h).

// Registers the one window class (and, on SDL, starts video, joysticks,
// game controllers and haptics on the calling thread, which becomes the
// window thread). False when that fails or the platform has not started SDL.
bool registerClass(const char* className, WindowProc proc);
// Creates a window of the given outer size (see adjustWindowRect) at (x, y)
// on the calling thread (the window thread). Null on failure.
Window* createWindow(const char* className, const char* titleUtf8, uint32_t style, int x, int y, int outerWidth,
                     int outerHeight);
void showWindow(Window* window);
// The screen new windows open on, in desktop pixels (the primary monitor's
// rectangle); all zero when it is not known. Call on the window thread.
void getScreenRect(Rect* rect);
// Destroys a window; call on the window thread or after it has ended.
void destroyWindow(Window* window);
// Destroys the remaining windows and ends what registerClass started (SDL
// itself ends with plat::stopPlatform); call when no window thread runs.
void shutdown();
// Frees what the back end keeps for the calling thread; the window thread calls it last.
void endThread();

// Grows a client rectangle to the window's outer rectangle for the style. On
// SDL the window manager draws the frame outside the size SDL is given, so the
// frame there is empty.
void adjustWindowRect(Rect* rect, uint32_t style);
// Client size in pixels (safe from any thread).
void getClientSize(Window* window, int* width, int* height);
// Window rectangle (outer) and client rectangle of the window.
void getWindowRect(Window* window, Rect* rect);
// Resizes the window to an outer size (SetWindowPos with no move, no z-order,
// no activation); the new size arrives later as WM_SIZE.
void setWindowSize(Window* window, int outerWidth, int outerHeight);
// Sets the window text; from any thread (travels to the window thread).
void setWindowText(Window* window, const char* titleUtf8);

// Waits for the next message of the calling (window) thread. Sent messages
// (size, activation, close) run the window procedure inside and are not
// returned. False when the message is WM_QUIT.
bool getMessage(Message* out);
// Calls the window procedure for a retrieved message.
intptr_t dispatchMessage(const Message& message);
intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Posts a message to the window's queue; from any thread.
bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// --------------------------------------------------------- cursor and keys
// These run on the window thread; called from another thread they travel there.

void setCapture(Window* window);
void releaseCapture();
// Shows or hides the system cursor over the window.
void showCursor(bool show);
// Moves the system cursor to a client position of the window.
void setCursorPos(Window* window, int clientX, int clientY);
// True while the window has the input focus.
bool isForegroundWindow(Window* window);
// High bit (0x8000) set while the key or mouse button is down. Mouse buttons
// read the mask the window thread keeps; keys read the window thread's key state.
int16_t getAsyncKeyState(int virtualKey);

// The SDL_Window of a window for the render back end (null on the null back end).
void* nativeWindow(Window* window);

// ------------------------------------------------------ the system's events
// Recorded input: keyboard and mouse events made as the system makes them for a user, from any
// thread. On SDL they join SDL's event queue (a key by its scan code, the mouse in client pixels)
// and the window thread turns them into messages as it does a user's; on the null back end the
// messages are queued and the asynchronous key and button state follows them.

// A key by its virtual-key code (letters, digits, Shift, Space, Enter, Backspace, Escape, Tab, the
// arrows, F1..F12, Pause, End and the semicolon key VK_OEM_1; other codes send nothing).
void sendSystemKey(Window* window, int virtualKey, bool down);
// The mouse moved to a client position.
void sendSystemMouseMove(Window* window, int clientX, int clientY);
// A mouse button (0 left, 1 right, 2 middle; others send nothing) went down or up at a client position.
void sendSystemButton(Window* window, int button, bool down, int clientX, int clientY);
void sendSystemLeftButton(Window* window, bool down, int clientX, int clientY);
// The window gained (true) or lost the input focus.
void sendSystemFocus(Window* window, bool focused);
// Waits until the window thread has taken (and handled) every event and message queued before;
// false when no window thread reached them within timeoutMs.
bool waitForSystemEvents(int timeoutMs);

// ------------------------------------------------------- null back end only

namespace null {

// Queues a message for the window thread; sent messages run the window
// procedure inside getMessage, as a sent Windows message does.
void injectMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool sent = false);
// Queues a call that the window thread runs inside getMessage when the queue
// reaches it, after every message queued before (tests use it to wait).
void injectCall(void (*call)(void* arg), void* arg);
// Sets the physical state of mouse buttons (bit 0 left, 1 right, 2 middle)
// and of keys, as getAsyncKeyState reports them.
void setAsyncButtons(uint32_t mask);
void setAsyncKey(int virtualKey, bool down);
// Makes the next registerClass or createWindow fail.
void failNextWindow(bool failClass, bool failWindow);
void setForeground(bool foreground);
// Frame added around the client area by adjustWindowRect and getWindowRect.
void setFrame(int width, int height);
// The screen getScreenRect reports (at the origin; 0 x 0: not known).
void setScreen(int width, int height);

// What the window layer was asked to do, for tests.
struct State {
    bool captured = false;
    int cursorShowCount = 0;  // Windows' display counter: 0 shown, -1 hidden
    int cursorX = -1, cursorY = -1;
    int clientWidth = 0, clientHeight = 0;
    int setSizeCalls = 0;
    std::string title;
    uint32_t style = 0;
    int x = 0, y = 0;
    bool shown = false;
};
State state();
// Forgets windows, messages and recorded state.
void reset();

}  // namespace null

}  // namespace plat::win
