#include "game/weapons/std_weapon_reload_mechanic.h"

#include "game/weapons/std_weapon_type.h"

// Stand-in until the reload mechanic is built: a type that never reloads.
std::unique_ptr<StdWeaponFunctionType> StdWeaponReloadMechanic_Intr::parse(lua_State*, int) { return nullptr; }

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponReloadMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                        OnRSystem* system,
                                                                                        MyGameplayScene*)
{
    return std::make_unique<StdWeaponReloadMechanic_Inst>(weapon, nullptr, this, system);
}

StdWeaponReloadMechanic_Inst::StdWeaponReloadMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                                           StdWeaponReloadMechanic_Type* type, OnRSystem* system)
    : weapon(weapon), input(input), system(system), type_(type)
{
}

void StdWeaponReloadMechanic_Inst::onMessage(int32_t, WeaponMessageArgs) {}
void StdWeaponReloadMechanic_Inst::reset() {}
void StdWeaponReloadMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool) {}
void StdWeaponReloadMechanic_Inst::hide(float) {}
void StdWeaponReloadMechanic_Inst::unhide(float) {}
void StdWeaponReloadMechanic_Inst::save(StateStore&) {}
void StdWeaponReloadMechanic_Inst::load(StateStore&, uintptr_t) {}
void StdWeaponReloadMechanic_Inst::showHud(bool) {}
