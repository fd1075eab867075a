// The move family of a weapon's mechanics ("MOVE_MECHANIC"): the weapon's visible model, placed
// every step in front of the view along the aim, bobbing as the view travels, with footsteps,
// blended toward its cover and hide poses, and playing the animations the other mechanics ask for.
#pragma once

#include <memory>
#include <string>

#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class ExtendedObjInstance;

class StdWeaponMoveMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "MOVE_MECHANIC";
    std::string mechanicKey() const override { return kKey; }
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;
};

// The face the sibling mechanics read of a weapon's move mechanic (found by kKey).
class StdWeaponMoveMechanic_Inst : public StdWeaponFunctionInstance {
public:
    // The visible weapon model (owned by this mechanic); null when it could not be made.
    virtual ExtendedObjInstance* model() const = 0;
};
