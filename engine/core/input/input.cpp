/*
 * Collects window messages and controller readings in one queue of time-stamped events and applies
 * the due ones to the key table, the device slots and the pointer states. The window thread enters
 * through onWindowMessage, which appends under the input lock; the game thread calls pumpInput,
 * which polls the controllers and dispatches while holding that lock. A dispatch first copies the
 * current tables to the before tables, so readers can compare two consecutive steps. The table
 * readers take no lock and belong on the dispatching thread. The cursor state is shared by both
 * threads through atomics.
 */
#include "engine/core/input/input.h"

#include <algorithm>
#include <cstring>

#include "engine/core/input/input_devices.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engineslowlevel/corelib/common/log.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Ozra {

namespace {

// Word 0 is the id, words 1..27 the single values, 28..33 the pairs of codes 28..30, 34..42 the
// triples of codes 31..33, and 43..66 two blocks of twelve for codes 34 and 35. Words 67..195 hold
// the triples of codes 38..80, and 196..201 those of codes 36 and 37.
struct DeviceSlot {
    uint32_t words[kDeviceWords - 1] = {};  // words 0..201; word 202, the view, is kept as a pointer
    ScreenView* view = nullptr;
    uint32_t down = 0;  // bit c: the single-value code c (1..27) reads above 0
};

// Written only by the dispatch on the game thread.
uint8_t g_keys[256];
// The tables as they stood when the last dispatch began; a key differs from this copy only through
// that dispatch's events or a reset.
uint8_t g_keysBefore[256];
DeviceSlot g_devices[kDeviceSlots];
DeviceSlot g_devicesBefore[kDeviceSlots];
// What the last dispatch changed: the keys it gave an event (one bit a code), the single-value
// device codes 1..27 it wrote on each slot, and whether a key went down.
uint64_t g_keysTouched[4];
uint32_t g_deviceCodesWritten[kDeviceSlots];
bool g_keyWentDown = false;

bool validSlot(int slot) { return slot >= 0 && slot < kDeviceSlots; }

// A bad slot or word reads as 0. Word 0 is stored as an integer, so its bits make no useful float;
// deviceId reads it instead.
float wordValue(const DeviceSlot* table, int slot, int word)
{
    if (!validSlot(slot) || word < 0 || word >= kDeviceWords - 1) return 0.0f;
    return std::bit_cast<float>(table[slot].words[word]);
}

// First word of the pair of codes 28..30, of the triple of codes 31..33, 36..37 and 38..80.
int pairWord(int code) { return 28 + 2 * (code - 28); }
// The caller checks that the code has a triple. Code 31 gives word 34, code 36 gives 3 * 36 + 88 =
// 196, code 38 gives 3 * 38 - 47 = 67, and code 80 gives 193, so its triple ends just before that
// of code 36.
int tripleWord(int code)
{
    if (code >= 31 && code <= 33) return 34 + 3 * (code - 31);
    if (code >= 36 && code <= 37) return 3 * code + 88;
    return 3 * code - 47;
}

// The arrow keys enter events as 0x82..0x85.
int32_t remapKey(uintptr_t vk)
{
    switch (vk) {
    case plat::win::VK_UP: return kKeyUpArrow;
    case plat::win::VK_DOWN: return kKeyDownArrow;
    case plat::win::VK_LEFT: return kKeyLeftArrow;
    case plat::win::VK_RIGHT: return kKeyRightArrow;
    default: return static_cast<int32_t>(vk);
    }
}

// Fills the part shared by mouse messages and the pump's release event. The buttons are read here,
// so trackedButtons has to be up to date before the call; position and movement stay 0 until the
// caller sets them.
InputEvent pointerEvent(int64_t time)
{
    InputEvent ev;
    ev.kind = InputEvent::kPointer;
    ev.time = time;
    ev.pointer.view = &screenView(0);
    ev.pointer.index = 0;
    ev.pointer.buttons = cursorState().trackedButtons;
    return ev;
}

void append(const InputEvent& ev)
{
    ScopedLock lock(inputLock());
    inputQueue().push_back(ev);
}

// The capture trace's log: muted, so the program's log (shown on standard error by the program
// and the tools) keeps to failures; a developer unmutes its level 4 to follow the capture.
LogRecord& captureLog()
{
    static LogRecord log = [] {
        LogRecord r;
        r.mutedLevel[4] = 1;
        return r;
    }();
    return log;
}

// Hides and captures the cursor while the window is active and the cursor is not wanted (window thread).
void updateCapture(plat::win::Window* window)
{
    CursorState& c = cursorState();
    logPrintf(captureLog(), "Capture: %s %s %s\n", c.wantedVisible ? "show" : "hide",
              isWindowActive() ? "active" : "inactive", isWindowMinimized() ? "minimized" : "restored");
    bool wanted = !c.wantedVisible && isWindowActive() && !isWindowMinimized();
    // Acting on changes only keeps the capture and release calls paired, however often the size,
    // activation and cursor messages repeat.
    if (wanted == static_cast<bool>(c.captured)) return;
    if (wanted) {
        plat::win::setCapture(window);
        if (c.visible) {
            plat::win::showCursor(false);
            c.visible = 0;
        }
        int w = 0, h = 0;
        plat::win::getClientSize(window, &w, &h);
        c.captureWidth = w;
        c.captureHeight = h;
        c.captureWindow = window;
        // The virtual cursor starts at the last real position, so the pointer does not jump when
        // the capture begins.
        c.virtualX = c.lastX.load();
        c.virtualY = c.lastY.load();
        // Set after the virtual position, because the pump reads that position once it sees this
        // flag.
        c.captured = 1;
    } else {
        plat::win::releaseCapture();
        if (!c.visible) {
            plat::win::showCursor(true);
            c.visible = 1;
        }
        // The last position and the real cursor both take the virtual position, so the next
        // movement is measured from where the user last saw the pointer.
        c.lastX = c.virtualX.load();
        c.lastY = c.virtualY.load();
        plat::win::setCursorPos(c.captureWindow, c.virtualX, c.virtualY);
        c.captured = 0;
    }
}

void applyDevice(const InputEvent& ev)
{
    int s = ev.deviceSlot;
    int c = ev.deviceCode;
    if (!validSlot(s)) return;
    DeviceSlot& slot = g_devices[s];
    if (c == 0) {
        slot.words[0] = ev.words[0];
        slot.view = &screenView(ev.words[1] != 0 ? 1 : 0);
        // Id 0 means the controller has gone: clearing the whole slot also drops held buttons,
        // axes and the view, so nothing stays pressed.
        if (slot.words[0] == 0) slot = DeviceSlot{};
    } else if (c <= 27) {
        slot.words[c] = ev.words[0];
        // Marked even when the value is unchanged; a reader that wants changes has to compare with
        // the step before.
        g_deviceCodesWritten[s] |= 1u << c;
        if (ev.value(0) > 0) slot.down |= 1u << c;
        else slot.down &= ~(1u << c);
    } else if (c <= 30) {
        // Code 29, for example, fills words 30 and 31.
        slot.words[pairWord(c)] = ev.words[0];
        slot.words[pairWord(c) + 1] = ev.words[1];
    } else if ((c >= 31 && c <= 33) || (c >= 36 && c <= 37) || (c >= 71 && c <= 80)) {
        std::memcpy(&slot.words[tripleWord(c)], ev.words, 3 * sizeof(uint32_t));
    } else if (c >= 34 && c <= 35) {
        // Code 34 fills words 43..54 and code 35 words 55..66.
        std::memcpy(&slot.words[43 + 12 * (c - 34)], ev.words, 12 * sizeof(uint32_t));
    } else if (c >= 38 && c <= 70) {
        uint32_t* triple = &slot.words[tripleWord(c)];
        if (s == 0 && g_devices[0].words[0] == 1) {
            // Copied out before the triple is overwritten, so the pointer code gets both the
            // stored values and the new event.
            float previous[3] = {std::bit_cast<float>(triple[0]), std::bit_cast<float>(triple[1]),
                                 std::bit_cast<float>(triple[2])};
            onPointerMessage(ev, previous, slot.view);
        }
        std::memcpy(triple, ev.words, 3 * sizeof(uint32_t));
        // With a view, the first two words are kept as normalized coordinates while the third
        // stays as sent; without one, all three stay raw.
        if (slot.view) {
            float x, y;
            slot.view->windowToNormalized(ev.value(0), ev.value(1), &x, &y);
            triple[0] = std::bit_cast<uint32_t>(x);
            triple[1] = std::bit_cast<uint32_t>(y);
        }
    }
}

}  // namespace

// Built at the first call, so its use does not depend on the order in which source files
// initialise their statics.
InputQueue& inputQueue()
{
    static InputQueue queue;
    return queue;
}

CriticalSection& inputLock()
{
    static CriticalSection lock;
    return lock;
}

CursorState& cursorState()
{
    static CursorState state;
    return state;
}

// Size, activation and cursor requests only update the capture, and keys append their own event.
// Mouse buttons and moves break out of the switch to the shared pointer code below it.
void onWindowMessage(const plat::win::Message& m)
{
    using namespace plat::win;
    int64_t now = clockMicroseconds();
    CursorState& c = cursorState();
    switch (m.message) {
    case WM_SIZE:
    case WM_ACTIVATE: updateCapture(m.window); return;
    case WM_USER:
        c.wantedVisible = m.lParam != 0 ? 1 : 0;
        updateCapture(m.window);
        return;
    case WM_KEYDOWN:
    case WM_KEYUP: {
        InputEvent ev;
        ev.kind = InputEvent::kKey;
        ev.time = now;
        ev.key.code = remapKey(m.wParam);
        ev.key.down = m.message == WM_KEYDOWN ? 1 : 0;
        append(ev);
        return;
    }
    case WM_LBUTTONDOWN: c.trackedButtons |= 1; break;
    // The complement is an int, so the cast brings it back to the byte 0xFE. The operation is
    // atomic because the pump may clear the same byte from its own thread.
    case WM_LBUTTONUP: c.trackedButtons &= static_cast<uint8_t>(~1); break;
    case WM_RBUTTONDOWN: c.trackedButtons |= 2; break;
    case WM_RBUTTONUP: c.trackedButtons &= static_cast<uint8_t>(~2); break;
    case WM_MBUTTONDOWN: c.trackedButtons |= 4; break;
    case WM_MBUTTONUP: c.trackedButtons &= static_cast<uint8_t>(~4); break;
    case WM_MOUSEMOVE: break;
    default: return;  // the wheel, double clicks and everything else make no event
    }
    InputEvent ev = pointerEvent(now);
    // The halves are signed: a captured mouse can lie left of or above the window, where 0xFFFF
    // means -1, not 65535.
    auto x = static_cast<int16_t>(loWord(static_cast<uintptr_t>(m.lParam)));
    auto y = static_cast<int16_t>(hiWord(static_cast<uintptr_t>(m.lParam)));
    ev.pointer.x = x;
    ev.pointer.y = y;
    // (-1, -1) stands for no position yet, so the first message reports no movement.
    if (c.lastX != -1 || c.lastY != -1) {
        ev.pointer.dx = static_cast<int16_t>(x - c.lastX);
        ev.pointer.dy = static_cast<int16_t>(y - c.lastY);
    }
    c.lastX = x;
    c.lastY = y;
    if (c.captured) {
        // The bounds are the client size taken when the capture began, both ends included: from
        // 790 with a movement of 30 and a width of 800, the result is 800.
        c.virtualX = std::clamp<int32_t>(c.virtualX + ev.pointer.dx, 0, c.captureWidth);
        c.virtualY = std::clamp<int32_t>(c.virtualY + ev.pointer.dy, 0, c.captureHeight);
        ev.pointer.x = static_cast<int16_t>(c.virtualX.load());
        ev.pointer.y = static_cast<int16_t>(c.virtualY.load());
    }
    append(ev);
}

// The game thread waits first while the window thread is resizing. The release event and the
// recentring come before the lock; polling and dispatch then share one hold of it, so the fresh
// controller events are applied in this same step.
void pumpInput()
{
    using namespace plat::win;
    CursorState& c = cursorState();
    while (lowEntry().resizing) sleepMs(1);

    // A release outside the window never arrived: release the tracked buttons here.
    bool anyDown = getAsyncKeyState(VK_LBUTTON) || getAsyncKeyState(VK_RBUTTON) || getAsyncKeyState(VK_MBUTTON);
    if (!anyDown && c.trackedButtons != 0) {
        c.trackedButtons = 0;
        InputEvent ev = pointerEvent(clockMicroseconds());
        ev.pointer.buttons = 0;
        // While captured, the real cursor sits near the centre, so the release is reported at the
        // virtual position. Its movement stays 0.
        ev.pointer.x = static_cast<int16_t>(c.captured ? c.virtualX.load() : c.lastX.load());
        ev.pointer.y = static_cast<int16_t>(c.captured ? c.virtualY.load() : c.lastY.load());
        append(ev);
    }

    // Recentre the captured cursor so the next movement is measured from the centre.
    Window* window = c.captureWindow;
    if (c.captured && isForegroundWindow(window)) {
        int w = 0, h = 0;
        getClientSize(window, &w, &h);
        // The reference moves together with the cursor: in an 800 by 600 client area it becomes
        // (400, 300), and a mouse message at 410 then gives a movement of 10.
        c.lastX = w / 2;
        c.lastY = h / 2;
        setCursorPos(window, w / 2, h / 2);
    }

    ScopedLock lock(inputLock());
    pollXInput(inputQueue(), deviceSlotMask());
    pollDirectInput(inputQueue(), deviceSlotMask());
    dispatchInput();
}

void dispatchInput()
{
    // The pump already holds this lock, so the lock has to let its owner enter again.
    ScopedLock lock(inputLock());
    inputTablesChanged();
    beginPointerFrame();
    // Taken before any event is applied; a later copy would hide this step's changes.
    std::memcpy(g_keysBefore, g_keys, sizeof g_keys);
    std::copy(std::begin(g_devices), std::end(g_devices), std::begin(g_devicesBefore));
    std::fill(std::begin(g_keysTouched), std::end(g_keysTouched), 0);
    std::fill(std::begin(g_deviceCodesWritten), std::end(g_deviceCodesWritten), 0);
    int64_t now = clockMicroseconds();
    InputQueue& q = inputQueue();
    // The queue is applied in order and stops at the first event stamped later than now, which
    // stays queued with those behind it.
    while (!q.empty() && q.front().time <= now) {
        InputEvent ev = q.front();
        q.pop_front();
        switch (ev.kind) {
        case InputEvent::kPointer: onPointerEvent(ev, true); break;
        case InputEvent::kKey:
            if (ev.key.code >= 0 && ev.key.code < 256) {
                g_keys[ev.key.code] = ev.key.down;
                // Code 0x82, which is 130, sets bit 2 of word 2.
                g_keysTouched[ev.key.code >> 6] |= uint64_t(1) << (ev.key.code & 63);
            }
            break;
        case InputEvent::kDevice: applyDevice(ev); break;
        default: break;
        }
    }
    // Only a key this dispatch gave an event can have gone down.
    g_keyWentDown = false;
    for (int w = 0; w < 4 && !g_keyWentDown; ++w) {
        // Clearing the lowest set bit visits just the touched keys. A key pressed and released
        // within one dispatch ends up, so it does not count as gone down, nor does a repeated
        // key-down.
        for (uint64_t bits = g_keysTouched[w]; bits != 0; bits &= bits - 1) {
            const int code = w * 64 + std::countr_zero(bits);
            if (g_keys[code] && !g_keysBefore[code]) {
                g_keyWentDown = true;
                break;
            }
        }
    }
}

uint32_t detail::g_inputTablesVersion = 0;
void inputTablesChanged() { ++detail::g_inputTablesVersion; }

uint8_t keyDown(int code) { return code >= 0 && code < 256 ? g_keys[code] : 0; }
uint8_t keyDownBefore(int code) { return code >= 0 && code < 256 ? g_keysBefore[code] : 0; }
// Walks the codes from last to first and shifts left, so codes[0] ends in bit 0: with the first
// and third of three keys down, the low half is 5.
uint64_t keysDown(std::span<const int> codes)
{
    uint32_t now = 0, before = 0;
    for (size_t i = std::min<size_t>(codes.size(), 32); i-- > 0;) {
        const int code = codes[i];
        const bool inTable = code >= 0 && code < 256;
        now = now << 1 | uint32_t(inTable && g_keys[code] != 0);
        before = before << 1 | uint32_t(inTable && g_keysBefore[code] != 0);
    }
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return now | uint64_t(before) << 32;
}
bool anyKeyWentDown() { return g_keyWentDown; }
uint32_t deviceCodesWritten(int slot) { return validSlot(slot) ? g_deviceCodesWritten[slot] : 0; }
uint32_t deviceCodesDown(int slot) { return validSlot(slot) ? g_devices[slot].down : 0; }
uint32_t deviceCodesDownBefore(int slot) { return validSlot(slot) ? g_devicesBefore[slot].down : 0; }
float deviceValue(int slot, int word) { return wordValue(g_devices, slot, word); }
float deviceValueBefore(int slot, int word) { return wordValue(g_devicesBefore, slot, word); }

// Both outputs are written in every case; a code outside 28..30 or a bad slot gives 0.
void deviceAxisPair(int slot, int code, float* x, float* y)
{
    bool ok = code >= 28 && code <= 30;
    *x = ok ? deviceValue(slot, pairWord(code)) : 0.0f;
    *y = ok ? deviceValue(slot, pairWord(code) + 1) : 0.0f;
}

void deviceAxisPairBefore(int slot, int code, float* x, float* y)
{
    bool ok = code >= 28 && code <= 30;
    *x = ok ? deviceValueBefore(slot, pairWord(code)) : 0.0f;
    *y = ok ? deviceValueBefore(slot, pairWord(code) + 1) : 0.0f;
}

// Returns just the first word of the triple: word 67 for code 38. Other codes give 0.
float deviceAxisTriple(int slot, int code)
{
    return code >= 38 && code <= 80 ? deviceValue(slot, tripleWord(code)) : 0.0f;
}

int32_t deviceId(int slot) { return validSlot(slot) ? static_cast<int32_t>(g_devices[slot].words[0]) : 0; }
ScreenView* deviceView(int slot) { return validSlot(slot) ? g_devices[slot].view : nullptr; }

void resetInputForTests()
{
    ScopedLock lock(inputLock());
    inputTablesChanged();
    inputQueue().clear();
    std::memset(g_keys, 0, sizeof g_keys);
    std::memset(g_keysBefore, 0, sizeof g_keysBefore);
    for (int i = 0; i < kDeviceSlots; ++i) g_devices[i] = g_devicesBefore[i] = DeviceSlot{};
    std::fill(std::begin(g_keysTouched), std::end(g_keysTouched), 0);
    std::fill(std::begin(g_deviceCodesWritten), std::end(g_deviceCodesWritten), 0);
    g_keyWentDown = false;
    CursorState& c = cursorState();
    // Back to no known position, so the next mouse message reports no movement.
    c.lastX = c.lastY = c.virtualX = c.virtualY = -1;
    c.trackedButtons = 0;
    c.wantedVisible = c.visible = 1;
    c.captured = 0;
    c.captureWindow = nullptr;
    c.captureWidth = c.captureHeight = 0;
    resetPointersForTests();
}

}  // namespace Ozra
