// The instant-hit firearm family of a weapon's mechanics ("STD_SHOOTING_MECHANIC"): the fire
// action turned into shots by the firing mode, each shot resolved after its delay as one ray (or
// a cone of rays) through the level runtime's hit.
#pragma once

#include <memory>
#include <string>

#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class CameraActionStarter;
class Skills;

class StdWeaponShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_SHOOTING_MECHANIC";
    // None is owned; any may be null (no camera actions, no blocked aim and sounds, no skill bonus).
    StdWeaponShootMechanic_Intr(CameraActionStarter* microMoves, AvatarMechanic* avatar, Skills* skills)
        : microMoves_(microMoves),
          avatar_(avatar),
          skills_(skills)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

    CameraActionStarter* microMoves() const { return microMoves_; }
    AvatarMechanic* avatar() const { return avatar_; }
    Skills* skills() const { return skills_; }

private:
    CameraActionStarter* microMoves_;
    AvatarMechanic* avatar_;
    Skills* skills_;
};
