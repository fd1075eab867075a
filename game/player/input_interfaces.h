// The faces the gameplay mechanics read the players' input through: each asks only the few
// questions it needs. The input sub-module implements every one of them; a mechanic never sees
// a controller, a key or a button. Operations in slot order.
//
// A player operation takes a player index (0 the first player) and asks that player's
// controller; a player outside the list or without a controller answers false, (0, 0), or
// leaves the text as it was. Any-player operations ask every player's controller in order;
// any-slot operations ask every active controller, whether or not it belongs to a player.
#pragma once

#include <cstdint>
#include <string>

#include "game/onr/free_camera_input.h"
#include "game/player/controller_instance.h"

class StageInputInterface {
public:
    virtual bool stageInputPressed() = 0;
    virtual ~StageInputInterface() = default;
};

class AvatarInputInterface {
public:
    // Weapon action codes 0..8 (fire .. weapon choice 3); a held test now or in the previous step.
    virtual bool weaponActionDown(int player, int action) = 0;
    virtual bool weaponActionWasDown(int player, int action) = 0;
    // In a level the player's cursor; out of a level the argument is a controller slot.
    virtual void cursorPosition(int player, float& x, float& y) = 0;
    // Every player's controller aims at these targets (null: none); the list must outlive the use.
    virtual void setSnapTargets(const AimSnapTargetList* targets) = 0;
    virtual void forgetSnapTarget(uintptr_t id) = 0;
    virtual bool debugTogglePressed() = 0;
    virtual ~AvatarInputInterface() = default;
};

class WeaponInputInterface : public AvatarInputInterface {
public:
    virtual bool fireHeld(int player) = 0;
    // Shakes the player's controller with the power (0..1) for the seconds; none by default.
    virtual void vibrate(int /*player*/, float /*power*/, float /*seconds*/) {}
};

class CGInput {
public:
    // 1 up, 2 down, 3 right, 4 left.
    virtual bool directionPressed(int direction, int player) = 0;
    virtual bool anyDirectionPressed(int player) = 0;
    // The type name of the player's controller. Player -1: "X360_PAD" when an active slot holds
    // a pad, else "KM" when one holds the keyboard and mouse, else "".
    virtual void controllerName(int player, std::string& name) = 0;
    virtual void setFaceButtonsReserved(int player, bool reserved) = 0;
    virtual ~CGInput() = default;
};

class CoverInput {
public:
    virtual bool coverLeftHeld() = 0;
    virtual bool coverRightHeld() = 0;
    virtual bool coverDownHeld() = 0;
    virtual ~CoverInput() = default;
};

class RageInputInterface {
public:
    // The first player pressing rage, while rage input is allowed this step.
    virtual bool ragePressedBy(int& player) = 0;
    virtual ~RageInputInterface() = default;
};

class WaitForAcceptInput {
public:
    virtual bool anyAcceptPressed() = 0;
    virtual ~WaitForAcceptInput() = default;
};

class PathChooserInput {
public:
    virtual bool chooseLeftPressed() = 0;
    virtual bool chooseRightPressed() = 0;
    virtual ~PathChooserInput() = default;
};

class TutorialMechanicInput {
public:
    virtual bool anyTutorialClosePressed() = 0;
    virtual ~TutorialMechanicInput() = default;
};

// Every face at once.
class AllActionsInterFace : public StageInputInterface,
                            public WeaponInputInterface,
                            public CGInput,
                            public CoverInput,
                            public FreeCameraInput,
                            public RageInputInterface,
                            public WaitForAcceptInput,
                            public PathChooserInput,
                            public TutorialMechanicInput {
public:
    ~AllActionsInterFace() override = default;
};
