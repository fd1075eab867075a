// An Xbox 360 pad as one controller (type id 1): buttons, triggers and sticks of its device
// slot answer the actions; the aim stick moves the cursor, and the aim assist snaps it onto the
// avatar's targets.
#pragma once

#include <cstdint>
#include <utility>

#include "game/player/controller_instance.h"

class PadX360Controller : public ControllerType {
public:
    PadX360Controller() : ControllerType(1) {}
    ControllerInstance* createInstance() override;
};

class PadX360Instance : public ControllerInstance {
public:
    // The device slot values the pad reads.
    enum Code : int {
        kPadLeft = 2, kPadRight = 3, kPadUp = 4, kPadDown = 5,
        kButtonX = 6, kButtonB = 7, kButtonY = 8, kButtonA = 9,
        kBack = 14, kStart = 15, kLeftShoulder = 16, kRightShoulder = 17,
        kLeftTrigger = 18, kRightTrigger = 19, kLeftStickClick = 20, kRightStickClick = 21,
        kLeftStick = 29, kRightStick = 30,
    };
    enum SnapState : int32_t { kLocked = 0, kApproaching = 1, kFree = 2 };

    static constexpr const char* kConfigFile = "data/controller_config.lua";
    static constexpr float kDefaultCursorSpeed = 1.0f;
    static constexpr float kDefaultSnapStrength = 0.01f;

    explicit PadX360Instance(ControllerType* type);

    using ControllerInstance::update;
    void applySettings(const std::map<std::string, int32_t>& settings) override;
    void update(float aspect) override;
    uint32_t actionStates() override;
    bool fireHeld() override;
    uintptr_t forgetSnapTarget(uintptr_t id) override;
    bool directionPressed(int direction) override;
    bool anyDirectionPressed() override;
    bool ragePressed() override;
    bool acceptPressed() override;
    bool backPressed() override;
    bool action1Pressed() override;
    bool action2Pressed() override;
    bool action3Pressed() override;
    bool tutorialClosePressed() override;
    bool pausePressed() override;
    bool menuLeft() override;
    bool menuRight() override;
    bool menuUp() override;
    bool menuDown() override;
    bool pointerClicked(float& x, float& y) override;
    bool pointerReleased() override { return false; }
    void vibrate(float power, float duration) override;
    void moveVector(float& x, float& y) override;
    void lookVector(float& x, float& y) override;
    float analogValue1() override;
    float analogValue2() override;
    bool debugKey1() override;
    bool debugKey(int n) override;
    bool usedThisStep() override;

    // Reads the cursor speed and the snap strength from data/controller_config.lua; what is
    // missing keeps its default, an unusable cursor speed is said on standard error.
    void loadConfig();
    // The cursor moved by this step's aim stick inside a picture of the aspect given, then the
    // aim assist.
    void updateCursor(float aspect);
    // One step of the aim assist from the cursor p with the stick's linear and cubic parts l
    // and c; returns where the cursor goes.
    std::pair<float, float> snapStep(float px, float py, float lx, float ly, float cx, float cy);
    // The first target whose id is the snap target id, its position noted; null when gone.
    const AimSnapTarget* findSnapTarget();

    float vibrationPower = 0;
    int64_t vibrationEnd = 0;  // clockMicroseconds
    float sensitivity = 1.0f;
    bool invertY = false;
    bool vibrationEnabled = true;
    int32_t snapMode = 1;  // 0 auto, 1 while the left trigger is held, 2 off
    int32_t snapState = kFree;
    float snapPositionX = 0, snapPositionY = 0;
    float snapProgress = 0;
    float snapDistance = 0;  // squared, to the target when it was chosen
    float snapStepSize = 2.0f * kDefaultSnapStrength;
    float snapReleaseThreshold = 0.019f;
    uintptr_t snapTargetId = 0;
    int32_t snapTargetIndex = 0;
    float cursorSpeed = kDefaultCursorSpeed;
    std::map<std::pair<int, int>, RepeatTimer> repeatTimers;  // by (input code, key)

private:
    float value(int code) const;
    bool held(int code) const { return value(code) > 0; }
    bool pressed(int code) const;
    // The menu direction (0 up, 1 down, 2 left, 3 right) from the left stick or its D-pad button.
    bool menuRepeat(int direction, int padButton);
    // The cover stick's direction: left 0, right 1, down 2; -1 for none.
    int coverSector() const;
};
