// The debug free camera's input in the program until the input sub-module gives it: the keyboard,
// read from the engine's key table once per step. F8 toggles the free camera; W, S, A, D are the
// left stick (W forward); the arrows the right stick (Up looks up, Right turns right); R and C rise
// and lower; Shift flies at full speed; M held asks for slow motion.
#pragma once

#include <functional>

#include "game/onr/free_camera_input.h"

namespace Tharrow {

class KeyboardFreeCameraInput : public FreeCameraInput {
public:
    // Speed factor without Shift: a quarter of the way from the slowest flight to the fastest.
    static constexpr float kCruiseSpeedFactor = 0.25f;
    // Half the way between the slowest turn and the fastest.
    static constexpr float kTurnSpeedFactor = 0.5f;
    // A field of view of about 60 degrees (15 + 145 x zoom).
    static constexpr float kZoom = 0.31f;
    // Height gained or lost per step while R or C is held (rise and lower are not scaled by time).
    static constexpr float kRisePerStep = 0.05f;
    // The slow-motion factor while M is held.
    static constexpr float kSlowMotion = 0.3f;

    // onGameInput receives what the free camera passes on ("set game input": false while it has
    // the view, true when it gives it back); it may be empty.
    explicit KeyboardFreeCameraInput(std::function<void(bool)> onGameInput = {});

    // Reads the keys once per step, after the input pump: a press of F8 is kept for togglePressed.
    // With the print tag "default" a press of F8 is said with the count of steps polled.
    void poll();

    float zoom() override { return kZoom; }
    float roll() override { return 0.0f; }
    float speedFactor() override { return shift_ ? 1.0f : kCruiseSpeedFactor; }
    float turnSpeedFactor() override { return kTurnSpeedFactor; }
    void leftStick(float& x, float& y) override;
    void rightStick(float& x, float& y) override;
    float riseAmount() override { return rise_ ? kRisePerStep : 0.0f; }
    float lowerAmount() override { return lower_ ? kRisePerStep : 0.0f; }
    // True once for each press of F8 since it was last asked.
    bool togglePressed() override;
    float slowMotionFactor() override { return slowMotion_ ? kSlowMotion : 1.0f; }
    void setGameInput(bool enabled) override;

    // The last value "set game input" received (true at creation: the game has the input).
    bool gameInput() const { return gameInput_; }
    int steps() const { return steps_; }

private:
    std::function<void(bool)> onGameInput_;
    bool gameInput_ = true;
    int steps_ = 0;
    bool toggleDown_ = false, togglePending_ = false;
    float leftX_ = 0, leftY_ = 0, rightX_ = 0, rightY_ = 0;
    bool rise_ = false, lower_ = false, shift_ = false, slowMotion_ = false;
};

}  // namespace Tharrow
