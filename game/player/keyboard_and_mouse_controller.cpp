/*
 * Turns keyboard and mouse state into the answers a controller gives the game. Press queries
 * compare this step's state with that of the step before, so a press shows only in the step where
 * it begins, while held queries look at the present alone. update moves the cursor, which
 * lookVector reads, and advances the repeat timers, which the menu queries consult. actionStates
 * packs the weapon and cover inputs into one word.
 */
#include "game/player/keyboard_and_mouse_controller.h"

#include <bit>
#include <cmath>

#include "engine/core/input/input.h"
#include "engine/core/input/screen_view.h"

namespace {

namespace pw = plat::win;

constexpr uint8_t kLeftButton = 1, kRightButton = 2, kMiddleButton = 4;

bool keyPressed(int code) { return Ozra::keyDown(code) && !Ozra::keyDownBefore(code); }
bool keyHeld(int code) { return Ozra::keyDown(code) != 0; }

// The keys read each step: those of weapon actions 2..8, then cover left, right and down.
constexpr int kStateKeys[] = {'R', 'G', 'F', 'Q', '1', '2', '3', 'A', 'D', 'S'};

// The weapon actions' bits from pointer 0's buttons and the state keys (bit i for kStateKeys[i]),
// now (bits 0..31) and before (bits 32..63) in one pass: action a at bit a and 32 + a.
uint64_t kmActions(uint64_t buttons, uint64_t keys, int layout)
{
    // One bit for now and the same bit 32 places up for before, so each shift below moves both
    // moments together.
    constexpr uint64_t kBoth = 1u | uint64_t(1) << 32;
    auto button = [buttons](uint8_t mask) { return (buttons >> std::countr_zero(mask)) & kBoth; };
    // Layout 2 swaps the right and middle buttons; the front end uses only layouts 1 and 2.
    const uint8_t alternative = layout == 2 ? kRightButton : kMiddleButton;
    const uint8_t reload = layout == 2 ? kMiddleButton : kRightButton;
    // Keys 1..6 of kStateKeys answer actions 3..8.
    constexpr uint64_t kKeys1To6 = 0x3Fu | uint64_t(0x3F) << 32;
    // Left gives action 0, the alternative button action 1, the reload button or R action 2. G is
    // bit 1 of keys: shifted down to 0 and up by 3 it lands on bit 3, its earlier state on bit 35.
    // The mask drops the cover keys and R's earlier state, which the down shift brings from bit 32
    // to bit 31.
    return button(kLeftButton) | button(alternative) << 1 | (button(reload) | (keys & kBoth)) << 2 |
           ((keys >> 1) & kKeys1To6) << 3;
}

}  // namespace

ControllerInstance* KeyboardAndMouseController::createInstance() { return new KeyboardAndMouseInstance(this); }

KeyboardAndMouseInstance::KeyboardAndMouseInstance(ControllerType* type) : ControllerInstance(type)
{
    cursor.tuning[2] = 7.0f;
    cursorEnabled = true;
}

void KeyboardAndMouseInstance::applySettings(const std::map<std::string, int32_t>& settings)
{
    // Other names are skipped, and without a SENSITIVITY entry the old value stays. A setting of 0
    // gives 0.5, 20 gives 1.0 and 100 gives 3.0.
    for (const auto& [name, value] : settings)
        if (name == "SENSITIVITY") sensitivity = static_cast<float>(value) * 2.5f / 100.0f + 0.5f;
}

void KeyboardAndMouseInstance::update(float aspect)
{
    if (absoluteCursor) {
        cursor.x = Ozra::pointerX(0);
        cursor.y = Ozra::pointerY(0);
    } else {
        const float dx = Ozra::pointerDeltaX(0), dy = Ozra::pointerDeltaY(0);
        moveCursor(dx, dy, dx, dy, sensitivity, aspect);
    }
    // Only keys already asked about through keyRepeat have a timer, since its lookup creates it.
    for (auto& [code, timer] : repeatTimers) advanceRepeatTimer(timer);
}

// A key or button going down, or the pointer moving.
bool KeyboardAndMouseInstance::usedThisStep()
{
    if (Ozra::anyKeyWentDown()) return true;
    // Buttons down now but not in the last step; one that is merely held does not count.
    if ((Ozra::pointerButtons(0) & ~Ozra::pointerButtonsBefore(0)) != 0) return true;
    return Ozra::pointerDeltaX(0) != 0.0f || Ozra::pointerDeltaY(0) != 0.0f;
}

uint32_t KeyboardAndMouseInstance::actionStates()
{
    const uint64_t keys = Ozra::keysDown(kStateKeys);
    const uint64_t buttons = Ozra::pointerButtons(0) | uint64_t(Ozra::pointerButtonsBefore(0)) << 32;
    const uint64_t actions = kmActions(buttons, keys, layout);
    // The low half is now; the high half is before, moved to start at kWasDownBit. Bits 7 to 9 of
    // keys (A, D and S) go to kCoverLeftBit and up, with their present state only.
    return uint32_t(actions) | uint32_t(actions >> 32) << kWasDownBit | uint32_t((keys >> 7) & 7u) << kCoverLeftBit;
}

bool KeyboardAndMouseInstance::fireHeld() { return (Ozra::pointerButtons(0) & kLeftButton) != 0; }

bool KeyboardAndMouseInstance::directionPressed(int direction)
{
    static constexpr int kKeys[4] = {'W', 'S', 'D', 'A'};
    if (direction < 1 || direction > 4) return false;
    // Another direction key still held spoils the press: D going down while W is held answers
    // false for direction 3.
    for (int i = 0; i < 4; ++i)
        if (i != direction - 1 && keyHeld(kKeys[i])) return false;
    return keyPressed(kKeys[direction - 1]);
}

bool KeyboardAndMouseInstance::anyDirectionPressed()
{
    // Unlike directionPressed, other direction keys held at the same time do not matter.
    return keyPressed('A') || keyPressed('D') || keyPressed('W') || keyPressed('S');
}

bool KeyboardAndMouseInstance::ragePressed() { return keyPressed('E'); }
bool KeyboardAndMouseInstance::acceptPressed() { return keyPressed(pw::VK_RETURN); }
bool KeyboardAndMouseInstance::backPressed() { return keyPressed(pw::VK_BACK); }
bool KeyboardAndMouseInstance::action1Pressed() { return keyPressed(pw::VK_RETURN); }
bool KeyboardAndMouseInstance::tutorialClosePressed() { return keyPressed('T'); }
bool KeyboardAndMouseInstance::pausePressed() { return keyPressed(pw::VK_ESCAPE); }

bool KeyboardAndMouseInstance::keyRepeat(int code)
{
    return repeatAnswer(repeatTimers[code], keyPressed(code), keyHeld(code));
}

bool KeyboardAndMouseInstance::menuRepeat(int arrow, int letter) { return keyRepeat(arrow) || keyRepeat(letter); }

bool KeyboardAndMouseInstance::menuLeft() { return menuRepeat(Ozra::kKeyLeftArrow, 'A'); }
bool KeyboardAndMouseInstance::menuRight() { return menuRepeat(Ozra::kKeyRightArrow, 'D'); }
bool KeyboardAndMouseInstance::menuUp() { return menuRepeat(Ozra::kKeyUpArrow, 'W'); }
bool KeyboardAndMouseInstance::menuDown() { return menuRepeat(Ozra::kKeyDownArrow, 'S'); }

bool KeyboardAndMouseInstance::pointerClicked(float& x, float& y)
{
    // The position is written on every call, clicked or not.
    x = Ozra::pointerX(0);
    y = Ozra::pointerY(0);
    return (Ozra::pointerButtons(0) & kLeftButton) && !(Ozra::pointerButtonsBefore(0) & kLeftButton);
}

bool KeyboardAndMouseInstance::pointerReleased()
{
    return !(Ozra::pointerButtons(0) & kLeftButton) && (Ozra::pointerButtonsBefore(0) & kLeftButton);
}

void KeyboardAndMouseInstance::moveVector(float& x, float& y)
{
    // Opposite arrows cancel out; one alone gives 0.5 in size, with right and down positive.
    x = (float(keyHeld(Ozra::kKeyRightArrow)) - float(keyHeld(Ozra::kKeyLeftArrow))) * 0.5f;
    y = (float(keyHeld(Ozra::kKeyDownArrow)) - float(keyHeld(Ozra::kKeyUpArrow))) * 0.5f;
}

void KeyboardAndMouseInstance::lookVector(float& x, float& y)
{
    // The dead zone is a square and applies only when both axes are inside it: (0.4, 0.1) gives
    // (0.2, 0.05), while (0.2, 0.2) gives (0, 0).
    const bool centred = std::fabs(cursor.x) < 0.3f && std::fabs(cursor.y) < 0.3f;
    x = centred ? 0.0f : cursor.x * 0.5f;
    y = centred ? 0.0f : cursor.y * 0.5f;
}

float KeyboardAndMouseInstance::analogValue1() { return keyHeld('I') ? 0.25f : 0.0f; }
float KeyboardAndMouseInstance::analogValue2() { return keyHeld('Y') ? 0.25f : 0.0f; }

bool KeyboardAndMouseInstance::debugKey1() { return keyPressed(pw::VK_F1); }

bool KeyboardAndMouseInstance::debugKey(int n)
{
    // The numbers do not match the F keys: 2 is F3, 4 is F5, 5 is F8, 10 is F2 and 11 is F4.
    // Number 3 answers as long as its key is held, the others only in the step of the press.
    switch (n) {
    case 2: return keyPressed(pw::VK_F1 + 2);
    case 3: return keyHeld('0');
    case 4: return keyPressed(pw::VK_F1 + 4);
    case 5: return keyPressed(pw::VK_F1 + 7);
    case 6: return keyPressed('Z');
    case 7: return keyPressed('X');
    case 8: return keyPressed(pw::VK_PAUSE);
    case 9: return keyPressed(pw::VK_END);
    case 10: return keyPressed(pw::VK_F1 + 1);
    case 11: return keyPressed(pw::VK_F1 + 3);
    case 12: return keyPressed(0xBA);  // ';' on a US keyboard
    default: return false;
    }
}
