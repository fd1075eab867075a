#include "game/weapons/std_weapon_type.h"

#include "game/weapons/weapon_registry.h"

StdWeapon_Type::StdWeapon_Type(const std::string& folder, const std::string& name, OnRSystem*,
                               Ozra_render::ITextureMap*, Ozra::SoundCache*, WeaponInputInterface*)
    : folder_(folder), name_(name)
{
    clearWeaponInterpreters();
}
