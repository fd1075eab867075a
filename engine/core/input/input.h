// Input events, the key and device tables and the per-step input pump. The
// window thread turns window messages into time-stamped events; the game
// thread's pump adds controller events and applies every due event to the
// key table, the device slots and the pointer states.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <deque>
#include <span>

#include "engineslowlevel/corelib/common/lock.h"
#include "platform/win/win.h"

namespace Ozra {

class ScreenView;

// One queued input event. The payload is read according to the kind.
struct InputEvent {
    enum Kind : int32_t { kPointer = 1, kKey = 2, kDevice = 4 };

    struct Pointer {
        ScreenView* view = nullptr;
        uint8_t index = 0;
        uint8_t buttons = 0;  // bit 0 left, 1 right, 2 middle
        int16_t x = 0, y = 0;  // window pixels
        int16_t dx = 0, dy = 0;
        int16_t wheel = 0;
    };
    struct Key {
        int32_t code = 0;
        uint8_t down = 0;
    };

    Pointer pointer;
    Key key;
    uint32_t words[12] = {};  // device values: floats, or integers in status events
    uint16_t deviceCode = 0;
    uint8_t deviceSlot = 0;
    int32_t kind = 0;
    int64_t time = 0;  // clock microseconds when the event was made

    float value(int i) const { return std::bit_cast<float>(words[i]); }
    void setValue(int i, float v) { words[i] = std::bit_cast<uint32_t>(v); }
};

using InputQueue = std::deque<InputEvent>;

// The queue and the lock that guards every append and removal.
InputQueue& inputQueue();
CriticalSection& inputLock();

// Builds at most one event from a window message (window thread).
void onWindowMessage(const plat::win::Message& message);
// Once per fixed step on the game thread: release detection, recentring,
// controller polls and the dispatch of due events.
void pumpInput();
// Applies every event whose time has come (the caller holds the input lock).
void dispatchInput();

// The key table's codes of the arrow keys (their window messages' codes are remapped).
constexpr int kKeyUpArrow = 0x82, kKeyDownArrow = 0x83, kKeyLeftArrow = 0x84, kKeyRightArrow = 0x85;

constexpr int kDeviceSlots = 8;
constexpr int kDeviceWords = 203;

namespace detail {
// Counted up by inputTablesChanged only (game thread).
extern uint32_t g_inputTablesVersion;
}  // namespace detail

// A number that changes whenever the key, device or pointer tables may have changed (a dispatch,
// a pointer event, a reset): what a reader worked out from the tables holds while it is the same.
inline uint32_t inputTablesVersion() { return detail::g_inputTablesVersion; }
// Said by whatever writes the tables.
void inputTablesChanged();

uint8_t keyDown(int code);
uint8_t keyDownBefore(int code);
// Which of the keys given are down: bit i for codes[i] in this step, bit 32 + i in the step
// before (the first 32 codes; a code outside the table is never down).
uint64_t keysDown(std::span<const int> codes);
// Whether a key is down that was up before the last dispatch (known from that dispatch's events).
bool anyKeyWentDown();
// The single-value device codes 1..27 (bit c for code c) that the last dispatch wrote on a
// slot: a value that differs from the step before is among them.
uint32_t deviceCodesWritten(int slot);
// The single-value device codes 1..27 (bit c for code c) that read above 0 on a slot, now and
// in the step before: the buttons and triggers held, in one word.
uint32_t deviceCodesDown(int slot);
uint32_t deviceCodesDownBefore(int slot);
float deviceValue(int slot, int word);
float deviceValueBefore(int slot, int word);
void deviceAxisPair(int slot, int code, float* x, float* y);
void deviceAxisPairBefore(int slot, int code, float* x, float* y);
float deviceAxisTriple(int slot, int code);
int32_t deviceId(int slot);
ScreenView* deviceView(int slot);

// Cursor state shared by the window thread and the pump.
struct CursorState {
    std::atomic<int32_t> lastX{-1}, lastY{-1};        // last mouse position in window pixels
    std::atomic<int32_t> virtualX{-1}, virtualY{-1};  // the virtual cursor while captured
    std::atomic<uint8_t> trackedButtons{0};
    std::atomic<uint8_t> wantedVisible{1};
    std::atomic<uint8_t> visible{1};
    std::atomic<uint8_t> captured{0};
    std::atomic<plat::win::Window*> captureWindow{nullptr};
    std::atomic<int32_t> captureWidth{0}, captureHeight{0};
};
CursorState& cursorState();

// Empties the queue and the tables and restores the cursor state.
void resetInputForTests();

}  // namespace Ozra
