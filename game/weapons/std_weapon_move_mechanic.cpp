#include "game/weapons/std_weapon_move_mechanic.h"

std::unique_ptr<StdWeaponFunctionType> StdWeaponMoveMechanic_Intr::parse(lua_State*, int) { return nullptr; }
