/*
 * Holds the avatars' setup data and hands it out unchanged: the weapon types are moved in and
 * owned here, while the system, camera, input and skills stay plain pointers that must outlive
 * their use.
 */
#include "game/mechanics/combat/avatar_mechanic.h"

#include "game/player/input_interfaces.h"

AvatarMechanic::AvatarMechanic(OnRSystem* system, OnRCamera* camera,
                               std::vector<std::unique_ptr<StdWeapon_Type>> weaponTypes,
                               std::vector<std::vector<std::string>> weaponLists, AvatarInputInterface* input,
                               Skills* skills)
    : system_(system),
      camera_(camera),
      weaponTypes_(std::move(weaponTypes)),
      weaponLists_(std::move(weaponLists)),
      input_(input),
      skills_(skills)
{
}

void AvatarMechanic::applyWeaponSet(const std::vector<std::string>& names)
{
    // The number of lists stays as constructed; with no lists the names go nowhere.
    for (std::vector<std::string>& list : weaponLists_) list = names;
}

// No player holds a weapon with snap targets yet: the input aims at none.
void AvatarMechanic::shareSnapPoints(AvatarInputInterface* input)
{
    if (input) input->setSnapTargets(nullptr);
}
