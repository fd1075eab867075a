#include "game/weapons/std_weapon_shoot_mechanic.h"

std::unique_ptr<StdWeaponFunctionType> StdWeaponShootMechanic_Intr::parse(lua_State*, int) { return nullptr; }
