// The keyboard together with the mouse as one controller (type id 0): keys and pointer 0's
// buttons answer the actions; the cursor follows the mouse.
#pragma once

#include "game/player/controller_instance.h"

class KeyboardAndMouseController : public ControllerType {
public:
    KeyboardAndMouseController() : ControllerType(0) {}
    ControllerInstance* createInstance() override;
};

class KeyboardAndMouseInstance : public ControllerInstance {
public:
    explicit KeyboardAndMouseInstance(ControllerType* type);

    using ControllerInstance::update;
    void applySettings(const std::map<std::string, int32_t>& settings) override;
    void update(float aspect) override;
    uint32_t actionStates() override;
    bool fireHeld() override;
    uintptr_t forgetSnapTarget(uintptr_t) override { return 0; }
    bool directionPressed(int direction) override;
    bool anyDirectionPressed() override;
    bool ragePressed() override;
    bool acceptPressed() override;
    bool backPressed() override;
    bool action1Pressed() override;
    bool action2Pressed() override { return false; }
    bool action3Pressed() override { return false; }
    bool tutorialClosePressed() override;
    bool pausePressed() override;
    bool menuLeft() override;
    bool menuRight() override;
    bool menuUp() override;
    bool menuDown() override;
    bool pointerClicked(float& x, float& y) override;
    bool pointerReleased() override;
    void vibrate(float, float) override {}
    void moveVector(float& x, float& y) override;
    void lookVector(float& x, float& y) override;
    float analogValue1() override;
    float analogValue2() override;
    bool debugKey1() override;
    bool debugKey(int n) override;
    bool usedThisStep() override;

    // From now on the cursor is pointer 0's position instead of summing the mouse's movement.
    void enableAbsoluteCursor() { absoluteCursor = true; }

    float sensitivity = 1.0f;
    bool absoluteCursor = false;
    std::map<int, RepeatTimer> repeatTimers;  // by key code

private:
    // Arrow first; the letter only when the arrow gives nothing this step.
    bool menuRepeat(int arrow, int letter);
    bool keyRepeat(int code);
};
