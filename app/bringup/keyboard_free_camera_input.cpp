#include "app/bringup/keyboard_free_camera_input.h"

#include "engine/core/input/input.h"
#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Tharrow {

namespace {

// The free camera's toggle: a function key that no game action reads (F is the bow's arrow type).
constexpr int kToggleKey = plat::win::VK_F1 + 7;  // F8

// -1, 0 or 1 from a pair of opposite keys of the key table.
float axis(int negative, int positive)
{
    return (Ozra::keyDown(positive) ? 1.0f : 0.0f) - (Ozra::keyDown(negative) ? 1.0f : 0.0f);
}

}  // namespace

KeyboardFreeCameraInput::KeyboardFreeCameraInput(std::function<void(bool)> onGameInput)
    : onGameInput_(std::move(onGameInput))
{
}

void KeyboardFreeCameraInput::poll()
{
    ++steps_;
    const bool toggle = Ozra::keyDown(kToggleKey);
    if (toggle && !toggleDown_) {
        togglePending_ = true;
        if (Ozra::isPrintfTagEnabled("default")) Ozra::debugPrintf("free camera input: F8 pressed at step %d", steps_);
    }
    toggleDown_ = toggle;
    // Stick y is negative forward and up, as a pad's.
    leftX_ = axis('A', 'D');
    leftY_ = axis('W', 'S');
    rightX_ = axis(Ozra::kKeyLeftArrow, Ozra::kKeyRightArrow);
    rightY_ = axis(Ozra::kKeyUpArrow, Ozra::kKeyDownArrow);
    rise_ = Ozra::keyDown('R');
    lower_ = Ozra::keyDown('C');
    shift_ = Ozra::keyDown(plat::win::VK_SHIFT);
    slowMotion_ = Ozra::keyDown('M');
}

void KeyboardFreeCameraInput::leftStick(float& x, float& y)
{
    x = leftX_;
    y = leftY_;
}

void KeyboardFreeCameraInput::rightStick(float& x, float& y)
{
    x = rightX_;
    y = rightY_;
}

bool KeyboardFreeCameraInput::togglePressed()
{
    const bool pressed = togglePending_;
    togglePending_ = false;
    return pressed;
}

void KeyboardFreeCameraInput::setGameInput(bool enabled)
{
    gameInput_ = enabled;
    if (onGameInput_) onGameInput_(enabled);
}

}  // namespace Tharrow
