// What the debug free camera reads each step: the game supplies it (a keyboard stand-in in the
// program, the input sub-module later). Operations in slot order.
#pragma once

class FreeCameraInput {
public:
    virtual ~FreeCameraInput() = default;

    // 0..1: 0 gives the narrowest field of view, 1 the widest.
    virtual float zoom() = 0;
    // Radians.
    virtual float roll() = 0;
    // 0..1 between the slowest and the fastest flight.
    virtual float speedFactor() = 0;
    // 0..1 between the slowest and the fastest turn.
    virtual float turnSpeedFactor() = 0;
    virtual void leftStick(float& x, float& y) = 0;
    virtual void rightStick(float& x, float& y) = 0;
    virtual float riseAmount() = 0;
    virtual float lowerAmount() = 0;
    // True once per press.
    virtual bool togglePressed() = 0;
    // Below 1 asks for slow motion, 1 or more gives it back.
    virtual float slowMotionFactor() = 0;
    // False while the free camera has the view, true when it gives it back.
    virtual void setGameInput(bool enabled) = 0;
};
