// Controllers as the game sees them: the keyboard with the mouse, or one pad. A type makes
// instances; an instance turns the engine's key, pointer and pad tables into named action
// queries, owns its player's cursor, applies the player's stored settings and vibrates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One target the pad's aim assist may snap onto, in picture coordinates (origin at the centre,
// y -1 at the top, x -aspect..aspect).
struct AimSnapTarget {
    float x = 0, y = 0;
    float depth = 0;   // distance from the camera
    float radius = 0;  // on the picture
    uintptr_t id = 0;  // the target object's identity; 0 none
};
using AimSnapTargetList = std::vector<AimSnapTarget>;

struct CursorState {
    float x = 0, y = 0;
    float snapOriginX = 0, snapOriginY = 0;
    float tuning[4] = {0.5f, 0.0f, 0.5f, 0.5f};
};

struct RepeatTimer {
    float timer = 0, delay = 0;
    bool held = false;
};

// The fixed step that controllers count in, unscaled by slow motion.
constexpr float kControllerStep = 1.0f / 30.0f;

// One menu-repeat source asked once per step: true when it was just pressed, then after it has
// been down for 0.4 s, then every step while it stays down.
bool repeatAnswer(RepeatTimer& timer, bool pressed, bool down);
// Once per step: a held source's timer runs on, any other is put back to 0.
void advanceRepeatTimer(RepeatTimer& timer);

class ControllerInstance;

class ControllerType {
public:
    explicit ControllerType(int32_t typeId) : typeId(typeId) {}
    virtual ~ControllerType() = default;
    // A new instance of this kind; the caller owns it.
    virtual ControllerInstance* createInstance() = 0;
    const int32_t typeId;
};

class ControllerInstance {
public:
    explicit ControllerInstance(ControllerType* type);
    virtual ~ControllerInstance() = default;

    // A controller's held inputs of one step in one word: bit a is weapon action a (0..8) down,
    // bit kWasDownBit + a the same in the step before; the cover bits are the cover directions held.
    static constexpr int kWeaponActions = 9;
    static constexpr int kCoverLeftBit = 9, kCoverRightBit = 10, kCoverDownBit = 11;
    static constexpr int kWasDownBit = 16;
    static bool actionState(uint32_t states, int action, bool before)
    {
        return action >= 0 && action < kWeaponActions && ((states >> (before ? action + kWasDownBit : action)) & 1u) != 0;
    }

    // Operations in slot order.
    virtual void applySettings(const std::map<std::string, int32_t>& settings) = 0;
    // One step; the cursor stays inside a picture of the aspect given (its width over its height).
    virtual void update(float aspect) = 0;
    // One step inside the main view's picture.
    void update() { update(pictureAspect()); }
    virtual void startCalibration() {}
    virtual void setCalibrationData(float, float, float, float, bool) {}
    // The word of held inputs, read from the tables in one pass with the layout and the face
    // buttons' reservation as they are.
    virtual uint32_t actionStates() = 0;
    virtual bool weaponActionDown(int action) { return actionState(actionStates(), action, false); }
    virtual bool weaponActionWasDown(int action) { return actionState(actionStates(), action, true); }
    virtual bool fireHeld() = 0;
    // The snap target id; when it equals id the snap is forgotten.
    virtual uintptr_t forgetSnapTarget(uintptr_t id) = 0;
    // 1 up, 2 down, 3 right, 4 left.
    virtual bool directionPressed(int direction) = 0;
    virtual bool anyDirectionPressed() = 0;
    virtual bool coverLeftHeld() { return ((actionStates() >> kCoverLeftBit) & 1u) != 0; }
    virtual bool coverRightHeld() { return ((actionStates() >> kCoverRightBit) & 1u) != 0; }
    virtual bool coverDownHeld() { return ((actionStates() >> kCoverDownBit) & 1u) != 0; }
    virtual bool ragePressed() = 0;
    virtual bool acceptPressed() = 0;
    virtual bool backPressed() = 0;
    virtual bool action1Pressed() = 0;
    virtual bool action2Pressed() = 0;
    virtual bool action3Pressed() = 0;
    virtual bool tutorialClosePressed() = 0;
    virtual bool pausePressed() = 0;
    virtual bool menuLeft() = 0;
    virtual bool menuRight() = 0;
    virtual bool menuUp() = 0;
    virtual bool menuDown() = 0;
    // x, y: pointer 0's position, always written.
    virtual bool pointerClicked(float& x, float& y) = 0;
    virtual bool pointerReleased() = 0;
    virtual void vibrate(float power, float duration) = 0;
    virtual void setFaceButtonsReserved(bool reserved) { faceButtonsReserved = reserved; }
    virtual bool wantsToJoin() { return false; }
    virtual float tuningValue1() { return cursor.tuning[0]; }
    virtual float tuningValue2() { return cursor.tuning[1]; }
    virtual float tuningValue3() { return cursor.tuning[2]; }
    virtual float tuningValue4() { return cursor.tuning[3]; }
    virtual void moveVector(float& x, float& y) = 0;
    virtual void lookVector(float& x, float& y) = 0;
    virtual float analogValue1() = 0;
    virtual float analogValue2() = 0;
    virtual bool debugKey1() = 0;
    virtual float tuningScale();
    // debugKey2 .. debugKey12 as one query: n from 2 to 12.
    virtual bool debugKey(int n) = 0;
    // Whether the player pressed, clicked or moved anything of this controller in this step.
    virtual bool usedThisStep() { return false; }

    // The name of the type id: 0 "KM", 1 "X360_PAD", 3 "PS3_PAD", 4 "MOVE", 5 "NAV"; else "".
    const std::string& controllerName() const;
    // Moves the cursor by v along d with sensitivity s, clamped to the picture.
    void moveCursor(float vx, float vy, float dx, float dy, float s) { moveCursor(vx, vy, dx, dy, s, pictureAspect()); }
    // The same for a caller that already has the picture's aspect.
    void moveCursor(float vx, float vy, float dx, float dy, float s, float aspect)
    {
        if (vx == dx && vy == dy) {
            cursor.x += vx * s;
            cursor.y += vy * s;
        } else {
            // v scaled to one fixed step at 60 units a second; the cursor goes along d by its length.
            vx *= s * 60.0f * kControllerStep;
            vy *= s * 60.0f * kControllerStep;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d != 0) {
                const float k = std::sqrt(vx * vx + vy * vy) / d;
                cursor.x += k * dx;
                cursor.y += k * dy;
            }
        }
        cursor.x = std::clamp(cursor.x, -aspect, aspect);
        cursor.y = std::clamp(cursor.y, -1.0f, 1.0f);
    }
    // The main view's picture width divided by its height: the cursor's x runs from -a to a.
    static float pictureAspect();
    // The process-wide debug tuning scale that tuningScale answers.
    static void setTuningScale(float scale);

    bool active = true;
    int32_t typeId;
    int32_t deviceSlot = -1;
    int32_t layout = 1;
    bool faceButtonsReserved = false;
    CursorState cursor;
    const AimSnapTargetList* snapTargets = nullptr;  // the avatar's; null out of a level
    ControllerType* type;
    bool cursorEnabled = false;
};
