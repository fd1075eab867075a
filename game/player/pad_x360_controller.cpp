/*
 * Turns the values of one device slot into answers for movement, aim, menus, weapon actions and
 * vibration. The config file is read once at construction, and applySettings later overlays the
 * player's options. Each update moves the cursor by the aim stick, lets the aim assist pull it
 * towards a target, then advances the menu repeat timers. The assist is a small state machine,
 * free, approaching, locked, whose state lives in the instance between steps. Without a device
 * slot the inputs read as zero, so queries stay quiet instead of failing.
 */
#include "game/player/pad_x360_controller.h"

#include <lua.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "engine/core/input/input.h"
#include "engine/core/input/input_devices.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/scripting/script_runner.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace {

// Applied to each axis on its own for the cursor; shapeStick uses the same 0.15 as a circle,
// squared to 0.0225.
constexpr float kDeadZone = 0.15f;
constexpr float kMenuStickThreshold = 0.6f;
constexpr float kLongestVibration = 3600.0f;  // seconds

float lengthOf(float x, float y) { return std::sqrt(x * x + y * y); }

// A file's number that is finite as a float too.
bool fitsFloat(double v) { return std::isfinite(v) && std::fabs(v) <= double(std::numeric_limits<float>::max()); }

// The PAD table's two numbers as the file gives them, under protection.
struct PadConfigRead {
    // kAbsent keeps the default silently, while kOther marks a value that is there but is not a
    // number.
    enum Field { kAbsent, kNumber, kOther };
    Field cursorSpeed = kAbsent, snapStrength = kAbsent;
    double cursorSpeedValue = 0, snapStrengthValue = 0;
};

// Runs as a Lua C function: the result goes out through the pointer passed as the first argument,
// so it returns no Lua values. If PAD is no table, both fields stay kAbsent.
int readPadTable(lua_State* state)
{
    auto* read = static_cast<PadConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "PAD");
    if (!lua_istable(state, -1)) return 0;
    auto field = [&](const char* key, PadConfigRead::Field& kind, double& value) {
        lua_getfield(state, -1, key);
        // The exact type is tested, so a string such as "2" counts as kOther although Lua could
        // convert it.
        if (lua_type(state, -1) == LUA_TNUMBER) {
            kind = PadConfigRead::kNumber;
            value = lua_tonumber(state, -1);
        } else if (!lua_isnil(state, -1)) {
            kind = PadConfigRead::kOther;
        }
        // Takes the value off again so that PAD is back at index -1 for the next field.
        lua_pop(state, 1);
    };
    field("cursor_speed", read->cursorSpeed, read->cursorSpeedValue);
    field("snap_strength", read->snapStrength, read->snapStrengthValue);
    return 0;
}

// A stick pair shaped for moveVector and lookVector: a dead zone, then the unit direction
// scaled by the fourth power of the squared deflection, at most 1.
void shapeStick(float& x, float& y)
{
    // Works on the squared length. Half deflection gives r2 = 0.25 and a scale of 0.25^4, about
    // 0.004; 0.9 gives 0.81^4, about 0.43. Small pushes are therefore very fine, and a corner with
    // r2 above 1 is capped at 1.
    float r2 = x * x + y * y;
    if (r2 < 0.0225f) {
        x = y = 0;
        r2 = 0;
    }
    const float r = std::sqrt(r2);
    // After the dead zone the length is 0, and dividing by it would give NaN.
    if (r > 0.000001f) {
        x /= r;
        y /= r;
    }
    const float k = std::min(1.0f, r2 * r2 * r2 * r2);
    x *= k;
    y *= k;
}

}  // namespace

ControllerInstance* PadX360Controller::createInstance() { return new PadX360Instance(this); }

PadX360Instance::PadX360Instance(ControllerType* type) : ControllerInstance(type) { loadConfig(); }

void PadX360Instance::loadConfig()
{
    PadConfigRead read;
    std::string error;
    // The read is protected, so a script error comes back as a result with its text. On failure
    // nothing gathered in read is used, even if one field had been filled.
    const int result = Ozra::readConfigFileProtected(kConfigFile, &readPadTable, &read, &error);
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: PAD not read, the cursor speed and snap strength keep their defaults: %s\n",
                     kConfigFile, error.c_str());
        std::fflush(stderr);
        return;
    }
    if (result != Ozra::kLuaFileRan) return;
    // The stick is divided by the cursor speed: 0, a value that is no number or one that is
    // not finite as a float would send the cursor off the picture.
    if (read.cursorSpeed == PadConfigRead::kNumber) {
        const double speed = read.cursorSpeedValue;
        // The zero test comes after the cast: a speed of 1e-60 is not zero as a double but becomes
        // 0 as a float, and is refused.
        if (fitsFloat(speed) && static_cast<float>(speed) != 0) cursorSpeed = static_cast<float>(speed);
        else
            std::fprintf(stderr, "%s: PAD.cursor_speed %g is not a usable speed; the cursor speed stays %g\n",
                         kConfigFile, read.cursorSpeedValue, double(cursorSpeed));
    } else if (read.cursorSpeed == PadConfigRead::kOther) {
        std::fprintf(stderr, "%s: PAD.cursor_speed is not a number; the cursor speed stays %g\n", kConfigFile,
                     double(cursorSpeed));
    }
    if (read.snapStrength == PadConfigRead::kNumber) {
        const double strength = read.snapStrengthValue;
        // The product is what gets tested, because the step size, not the raw strength, is what
        // the assist uses.
        if (fitsFloat(strength * 60.0 * kControllerStep))
            snapStepSize = static_cast<float>(strength) * 60.0f * kControllerStep;
        else
            std::fprintf(stderr, "%s: PAD.snap_strength %g is not a finite number; the snap strength stays %g\n",
                         kConfigFile, read.snapStrengthValue, double(kDefaultSnapStrength));
    }
    std::fflush(stderr);
}

void PadX360Instance::applySettings(const std::map<std::string, int32_t>& settings)
{
    for (const auto& [name, value] : settings) {
        if (name == "SENSITIVITY") {
            // Linear from 0.5 upwards: 0 gives 0.5, 20 gives 1.0 and 100 gives 3.0.
            sensitivity = static_cast<float>(value) * 2.5f / 100.0f + 0.5f;
        } else if (name == "INVERT_Y") {
            // Only 2 means off here and for VIBRA; every other value means on.
            invertY = value != 2;
        } else if (name == "VIBRA") {
            vibrationEnabled = value != 2;
        } else if (name == "SNAP") {
            // Changing the mode restarts the assist from the current cursor, so an approach or
            // lock begun under the old mode does not carry over.
            snapState = kFree;
            snapPositionX = cursor.x;
            snapPositionY = cursor.y;
            snapProgress = snapStepSize;
            cursor.snapOriginX = cursor.x;
            cursor.snapOriginY = cursor.y;
            // Settings count from 1 and snapMode from 0: 1 is auto, 2 is with the left trigger, 3
            // is off.
            snapMode = value - 1;
        }
    }
}

float PadX360Instance::value(int code) const { return deviceSlot < 0 ? 0.0f : Ozra::deviceValue(deviceSlot, code); }

bool PadX360Instance::pressed(int code) const
{
    return deviceSlot >= 0 && Ozra::deviceValue(deviceSlot, code) > 0 && Ozra::deviceValueBefore(deviceSlot, code) == 0;
}

// A button or trigger going down, or a stick pushed well past its dead zone.
bool PadX360Instance::usedThisStep()
{
    if (deviceSlot < 0) return false;
    // A button can only have gone down if the step wrote its value.
    constexpr uint32_t kButtons = ((1u << (kRightStickClick + 1)) - 1) & ~((1u << kPadLeft) - 1);
    for (uint32_t written = Ozra::deviceCodesWritten(deviceSlot) & kButtons; written != 0; written &= written - 1)
        if (pressed(std::countr_zero(written))) return true;
    for (int stick : {kLeftStick, kRightStick}) {
        float x = 0, y = 0;
        Ozra::deviceAxisPair(deviceSlot, stick, &x, &y);
        if (std::fabs(x) > kMenuStickThreshold || std::fabs(y) > kMenuStickThreshold) return true;
    }
    return false;
}

void PadX360Instance::update(float aspect)
{
    updateCursor(aspect);
    // A timer exists only once menuRepeat has asked for its key; timers are advanced here, not in
    // the menu queries.
    for (auto& [key, timer] : repeatTimers) advanceRepeatTimer(timer);
}

void PadX360Instance::updateCursor(float a)
{
    float sx = 0, sy = 0;
    // Layout 1 aims with the right stick and layout 2 with the left; any other layout leaves the
    // cursor still.
    if (deviceSlot >= 0 && (layout == 1 || layout == 2))
        Ozra::deviceAxisPair(deviceSlot, layout == 1 ? kRightStick : kLeftStick, &sx, &sy);

    // Past the dead zone on either axis, both axes pass unfiltered.
    float lx = 0, ly = 0, cx = 0, cy = 0;
    const bool xCounts = sx < -kDeadZone || sx > kDeadZone;
    const bool yCounts = sy < -kDeadZone || sy > kDeadZone;
    if (xCounts || yCounts) {
        auto response = [this](float v, float& linear, float& cubic) {
            const float sign = v > 0 ? 1.0f : -1.0f;
            // With a cursor speed of 1, a push of 0.5 gives a linear part of 0.5 and a cubic part
            // of 0.125. A larger cursorSpeed makes both smaller.
            linear = std::fabs(v) / cursorSpeed * sign;
            cubic = std::fabs(v * v * v) / cursorSpeed * sign;
        };
        response(sx, lx, cx);
        response(sy, ly, cy);
    }
    if (invertY) {
        ly = -ly;
        cy = -cy;
    }
    moveCursor(cx, cy, lx, ly, sensitivity, a);
    // Taken after the move and before any snapping. The picture spans -a to a across and -1 to 1
    // down, and touching its border breaks the snap.
    const bool atEdge = cursor.y >= 1 || cursor.y <= -1 || cursor.x >= a || cursor.x <= -a;

    if (!snapTargets || snapMode == 2) return;
    const bool hasTargets = !snapTargets->empty();
    const bool idle = lx == 0 && ly == 0;
    auto snap = [&] {
        auto [x, y] = snapStep(cursor.x, cursor.y, lx, ly, cx, cy);
        cursor.x = x;
        cursor.y = y;
    };
    if (snapMode == 0) {
        // A lock keeps calling snapStep even while the stick moves, since that is where the pull
        // is weighed and the lock dragged or released. An approach goes on only while the stick is
        // idle.
        if (((hasTargets && idle) || snapState == kLocked) && !atEdge) snap();
        else if ((hasTargets && !idle) || atEdge) snapState = kFree;
    } else if (snapMode == 1) {
        if (snapState == kLocked && !atEdge) snap();
        else if (atEdge) snapState = kFree;
        // Letting go of the trigger frees the snap, even if the lock was just served above.
        if (value(kLeftTrigger) == 0) snapState = kFree;
        else if (!hasTargets || atEdge) {
            if (atEdge) snapState = kFree;
        } else {
            snap();
        }
    }
}

// Looks up by id because a target's place in the list may differ between steps; the index is
// refreshed on each hit. Callers treat null as a lost target and go back to kFree.
const AimSnapTarget* PadX360Instance::findSnapTarget()
{
    if (!snapTargets) return nullptr;
    for (size_t i = 0; i < snapTargets->size(); ++i) {
        if ((*snapTargets)[i].id == snapTargetId) {
            snapTargetIndex = static_cast<int32_t>(i);
            return &(*snapTargets)[i];
        }
    }
    return nullptr;
}

std::pair<float, float> PadX360Instance::snapStep(float px, float py, float lx, float ly, float cx, float cy)
{
    // Id 0 means no target, which is how forgetSnapTarget makes the next step start over.
    if (snapTargetId == 0) snapState = kFree;
    if (snapState == kFree) {
        snapPositionX = px;
        snapPositionY = py;
        cursor.snapOriginX = px;
        cursor.snapOriginY = py;
        snapProgress = snapStepSize;
        // The candidate nearest the camera among the circles holding the cursor; the first on a tie.
        const AimSnapTarget* chosen = nullptr;
        size_t chosenIndex = 0;
        if (snapTargets) {
            for (size_t i = 0; i < snapTargets->size(); ++i) {
                const AimSnapTarget& t = (*snapTargets)[i];
                const float dx = t.x - px, dy = t.y - py;
                if (dx * dx + dy * dy > t.radius * t.radius) continue;
                if (!chosen || t.depth < chosen->depth) {
                    chosen = &t;
                    chosenIndex = i;
                }
            }
        }
        if (!chosen) return {px, py};
        // Squared and fixed at the choice; it is not updated when the target moves during the
        // approach.
        snapDistance = (chosen->x - px) * (chosen->x - px) + (chosen->y - py) * (chosen->y - py);
        snapTargetIndex = static_cast<int32_t>(chosenIndex);
        snapTargetId = chosen->id;
        snapState = kApproaching;
    }
    // A target chosen just above falls through to here, so the first step is taken in the same
    // call.
    if (snapState == kApproaching) {
        const AimSnapTarget* target = findSnapTarget();
        if (!target) {
            snapState = kFree;
            return {px, py};
        }
        // Compares the path covered with the distance at the choice. With a step of 0.02 and a
        // target 0.05 away, 0.0025 exceeds 0.0004 and then 0.0016, giving two steps; at 0.06 the
        // square is 0.0036, so the third call jumps to the centre and locks.
        if (snapDistance - snapProgress * snapProgress > 0) {
            float dx = target->x - px, dy = target->y - py;
            const float d = lengthOf(dx, dy);
            // A target that moved onto the cursor gives no direction: stay.
            dx = d > 0 ? dx / d : 0.0f;
            dy = d > 0 ? dy / d : 0.0f;
            snapProgress += snapStepSize;
            snapPositionX = px + snapStepSize * dx;
            snapPositionY = py + snapStepSize * dy;
            cursor.snapOriginX = px;
            cursor.snapOriginY = py;
            return {snapPositionX, snapPositionY};
        }
        snapState = kLocked;
        return {target->x, target->y};
    }
    // Locked: pulled away, dragged towards the stick, or held on the centre.
    const AimSnapTarget* target = findSnapTarget();
    if (!target) {
        snapState = kFree;
        return {px, py};
    }
    // Uses the cubic parts, so a light touch hardly counts against the lock.
    const float m = std::fabs(cx) + std::fabs(cy);
    // Only auto mode can be pulled loose by the stick, and holding the left trigger prevents it.
    if (m > snapReleaseThreshold && snapMode == 0 && value(kLeftTrigger) == 0) {
        snapState = kFree;
        return {px, py};
    }
    if (m > 0.1f * snapReleaseThreshold * snapReleaseThreshold) {
        // The offset grows with the pull as a share of the target's radius: m = 0.01 gives
        // ln(1.5), about 0.41. From about 0.029 it stays at 0.9, which keeps the cursor inside the
        // circle.
        const float k = std::min(0.9f, std::log(m / 0.02f + 1.0f));
        const float l = lengthOf(lx, ly);
        const float ux = l > 0 ? lx / l : 0.0f, uy = l > 0 ? ly / l : 0.0f;
        const float w = Ozra::windowAspectRatio();
        const float r = std::fabs(target->radius);
        return {std::clamp(target->x + k * r * ux, -w, w), std::clamp(target->y + k * r * uy, -1.0f, 1.0f)};
    }
    snapPositionX = target->x;
    snapPositionY = target->y;
    return {target->x, target->y};
}

// Returns the id held before the call, whether or not it matched, so the caller can tell if its
// target was the one dropped.
uintptr_t PadX360Instance::forgetSnapTarget(uintptr_t id)
{
    const uintptr_t current = snapTargetId;
    if (current == id) snapTargetId = 0;
    return current;
}

namespace {

// The weapon actions' bits from the codes held, now (bit c for code c) and before (bit 32 + c)
// in one pass: action a at bit a and 32 + a. The face buttons' actions count only while they are
// not reserved.
uint64_t padActions(uint64_t held, bool faceButtonsReserved)
{
    using P = PadX360Instance;
    constexpr uint64_t kBoth = 1u | uint64_t(1) << 32;
    // Shifting by the code brings both samples down together: for code 18, bits 18 and 50 land on
    // bits 0 and 32.
    auto bit = [held](int code) { return (held >> code) & kBoth; };
    const uint64_t face = faceButtonsReserved ? 0u : kBoth;
    return bit(P::kRightTrigger) | bit(P::kLeftShoulder) << 1 |
           (bit(P::kRightShoulder) | (face & bit(P::kButtonX))) << 2 | (face & bit(P::kButtonB)) << 3 |
           bit(P::kPadDown) << 4 | (face & bit(P::kButtonY)) << 5 | bit(P::kPadRight) << 6 |
           bit(P::kPadLeft) << 7 | bit(P::kPadUp) << 8;
}

}  // namespace

uint32_t PadX360Instance::actionStates()
{
    if (deviceSlot < 0) return 0;
    const uint64_t held =
        Ozra::deviceCodesDown(deviceSlot) | uint64_t(Ozra::deviceCodesDownBefore(deviceSlot)) << 32;
    const uint64_t actions = padActions(held, faceButtonsReserved);
    // Folds the two halves into one word: the present states from bit 0, the previous ones from
    // kWasDownBit.
    uint32_t states = uint32_t(actions) | uint32_t(actions >> 32) << kWasDownBit;
    if (const int sector = coverSector(); sector >= 0) states |= 1u << (kCoverLeftBit + sector);
    return states;
}

bool PadX360Instance::fireHeld() { return value(kRightTrigger) > 0.5f; }

// Directions 1 to 4 are Y, A, B and X. The other three must read 0, so two buttons pressed in the
// same step answer for neither.
bool PadX360Instance::directionPressed(int direction)
{
    static constexpr int kButtons[4] = {kButtonY, kButtonA, kButtonB, kButtonX};
    if (direction < 1 || direction > 4) return false;
    for (int i = 0; i < 4; ++i)
        if (i != direction - 1 && value(kButtons[i]) != 0) return false;
    return pressed(kButtons[direction - 1]);
}

bool PadX360Instance::anyDirectionPressed()
{
    return pressed(kButtonX) || pressed(kButtonB) || pressed(kButtonY) || pressed(kButtonA);
}

int PadX360Instance::coverSector() const
{
    if (deviceSlot < 0 || (layout != 1 && layout != 2)) return -1;
    float x = 0, y = 0;
    Ozra::deviceAxisPair(deviceSlot, layout == 1 ? kLeftStick : kRightStick, &x, &y);
    // A squared length under 0.25 means less than half deflection.
    if (x * x + y * y < 0.25f) return -1;
    constexpr float pi = std::numbers::pi_v<float>;
    // Adding pi moves the angle into 0 to 2 pi. Left lies at both ends, hence the "or" below;
    // right is at pi, and y = 1 gives 3 pi / 2, sector 2. The quarter around pi / 2 belongs to no
    // sector.
    const float theta = std::atan2(y, x) + pi;
    if (theta > 7 * pi / 4 || theta < pi / 4) return 0;
    if (theta > 3 * pi / 4 && theta < 5 * pi / 4) return 1;
    if (theta >= 5 * pi / 4 && theta <= 7 * pi / 4) return 2;
    return -1;
}

bool PadX360Instance::ragePressed() { return !faceButtonsReserved && pressed(kButtonA); }
bool PadX360Instance::acceptPressed() { return pressed(kButtonA); }
bool PadX360Instance::backPressed() { return pressed(kButtonB); }
bool PadX360Instance::action1Pressed() { return pressed(kButtonA); }
bool PadX360Instance::action2Pressed() { return pressed(kButtonX); }
bool PadX360Instance::action3Pressed() { return pressed(kButtonY); }
bool PadX360Instance::tutorialClosePressed() { return pressed(kBack); }
bool PadX360Instance::pausePressed() { return pressed(kStart); }

bool PadX360Instance::menuRepeat(int direction, int padButton)
{
    auto beyond = [direction](float x, float y) {
        switch (direction) {
        case 0: return y <= -kMenuStickThreshold;
        case 1: return y >= kMenuStickThreshold;
        case 2: return x < -kMenuStickThreshold;
        default: return x > kMenuStickThreshold;
        }
    };
    float x = 0, y = 0, bx = 0, by = 0;
    if (deviceSlot >= 0) {
        Ozra::deviceAxisPair(deviceSlot, kLeftStick, &x, &y);
        Ozra::deviceAxisPairBefore(deviceSlot, kLeftStick, &bx, &by);
    }
    const bool stickDown = beyond(x, y);
    // Both sources are asked every time so that each keeps its own timer.
    const bool stick = repeatAnswer(repeatTimers[{kLeftStick, direction}], stickDown && !beyond(bx, by), stickDown);
    const bool pad = repeatAnswer(repeatTimers[{padButton, 1}], pressed(padButton), held(padButton));
    return stick || pad;
}

bool PadX360Instance::menuUp() { return menuRepeat(0, kPadUp); }
bool PadX360Instance::menuDown() { return menuRepeat(1, kPadDown); }
bool PadX360Instance::menuLeft() { return menuRepeat(2, kPadLeft); }
bool PadX360Instance::menuRight() { return menuRepeat(3, kPadRight); }

// Reports where the pointer is but never a click; the pad confirms through its buttons.
bool PadX360Instance::pointerClicked(float& x, float& y)
{
    x = Ozra::pointerX(0);
    y = Ozra::pointerY(0);
    return false;
}

void PadX360Instance::vibrate(float power, float duration)
{
    if (!vibrationEnabled) return;
    // The engine reads a negative duration as an hour and wraps a power outside 0..1: only
    // finite values in range go on.
    power = std::isnan(power) ? 0.0f : std::clamp(power, 0.0f, 1.0f);
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    // The engine's longest vibration is an hour; a longer one would overflow its microsecond clock.
    duration = std::min(duration, kLongestVibration);
    const int64_t now = Ozra::clockMicroseconds();
    // A weaker vibration never cuts a stronger one short.
    if (now < vibrationEnd && vibrationPower > power) return;
    vibrationPower = power;
    vibrationEnd = now + static_cast<int64_t>(static_cast<double>(duration) * 1'000'000.0);
    Ozra::vibrate(deviceSlot, 0, power, duration);
    Ozra::vibrate(deviceSlot, 1, power, duration);
}

void PadX360Instance::moveVector(float& x, float& y)
{
    x = y = 0;
    if (deviceSlot >= 0) Ozra::deviceAxisPair(deviceSlot, kLeftStick, &x, &y);
    shapeStick(x, y);
}

void PadX360Instance::lookVector(float& x, float& y)
{
    x = y = 0;
    if (deviceSlot >= 0) Ozra::deviceAxisPair(deviceSlot, kRightStick, &x, &y);
    shapeStick(x, y);
}

float PadX360Instance::analogValue1() { return value(kLeftTrigger) * 0.25f; }
float PadX360Instance::analogValue2() { return value(kRightTrigger) * 0.25f; }

// Reads the keyboard's F9, so it works without a device slot.
bool PadX360Instance::debugKey1() { return Ozra::keyDown(plat::win::VK_F1 + 8) && !Ozra::keyDownBefore(plat::win::VK_F1 + 8); }

bool PadX360Instance::debugKey(int n)
{
    switch (n) {
    case 3: return pressed(kLeftStickClick);
    case 4: return pressed(kRightStickClick);
    // A chord: D-pad left must already be down or go down in the same step as X.
    case 9: return held(kPadLeft) && pressed(kButtonX);
    default: return false;
    }
}
