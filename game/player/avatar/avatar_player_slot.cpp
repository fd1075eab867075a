#include "game/player/avatar/avatar_player_slot.h"

#include "game/player/avatar/weapon_type.h"

AvatarPlayerSlot::AvatarPlayerSlot() {}
AvatarPlayerSlot::~AvatarPlayerSlot() { releaseWeapons(); }
WeaponInstance* AvatarPlayerSlot::weaponInHand() const { return activeList().currentWeapon(); }
void AvatarPlayerSlot::update(const Ozra::float3&, const Ozra::float3x4&, float, float) {}
void AvatarPlayerSlot::selectWeapon(float, int) {}
int AvatarPlayerSlot::startGrenadeThrow() { return grenades; }
void AvatarPlayerSlot::switchBack() {}
void AvatarPlayerSlot::setMainWeapons(std::vector<WeaponInstance*> weapons)
{
    for (WeaponInstance* weapon : weapons) delete weapon;
}
void AvatarPlayerSlot::changeWeapon(const std::string&, float) {}
void AvatarPlayerSlot::setShootingEnabled(bool) {}
void AvatarPlayerSlot::setWeaponDown(bool, float) {}
void AvatarPlayerSlot::setCover(bool, float) {}
void AvatarPlayerSlot::setGrenades(int) {}
void AvatarPlayerSlot::releaseWeapons() {}
void AvatarPlayerSlot::save(StateStore&) {}
void AvatarPlayerSlot::restore(StateStore*) {}
