// The players' avatars: their weapons, the weapon in hand and the aim. Until the avatar is built
// it keeps the weapon types and each player's weapon names it is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/onr/mechanic_stub.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/std_weapon_type.h"

class AvatarInputInterface;
class OnRCamera;
class Skills;

class AvatarMechanic : public LevelMechanicStub, public ExternalCleaner {
public:
    static constexpr const char* kName = "AVATAR_MECHANIC";

    // weaponLists: one list of weapon names per player.
    AvatarMechanic(OnRSystem* system, OnRCamera* camera, std::vector<std::unique_ptr<StdWeapon_Type>> weaponTypes,
                   std::vector<std::vector<std::string>> weaponLists, AvatarInputInterface* input, Skills* skills);

    std::string name() const override { return kName; }
    void objectRemoved(PhysicalObjInstance*) override {}

    // Every player's weapon names become these.
    void applyWeaponSet(const std::vector<std::string>& names);
    // Gives the input the players' aim snap targets.
    void shareSnapPoints(AvatarInputInterface* input);
    // Deletes every player's weapon instances (there are none yet).
    void releaseWeaponInstances() {}

    const std::vector<std::unique_ptr<StdWeapon_Type>>& weaponTypes() const { return weaponTypes_; }
    const std::vector<std::vector<std::string>>& weaponLists() const { return weaponLists_; }
    OnRSystem* system() const { return system_; }
    OnRCamera* camera() const { return camera_; }
    AvatarInputInterface* input() const { return input_; }
    Skills* skills() const { return skills_; }

private:
    OnRSystem* system_;
    OnRCamera* camera_;
    std::vector<std::unique_ptr<StdWeapon_Type>> weaponTypes_;
    std::vector<std::vector<std::string>> weaponLists_;
    AvatarInputInterface* input_;
    Skills* skills_;
};
