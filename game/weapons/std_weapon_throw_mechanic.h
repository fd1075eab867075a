// The grenade family of a weapon's mechanics ("STD_THROW_MECHANIC"): one throw run by the weapon's
// updates, from the prepare animation through a hold while the action stays down to the throw
// animation, releasing a physical grenade object at a set moment of it and switching the player
// back to the weapon held before. The released grenade goes to the projectile system as a timed
// object; its own script explodes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class ExtendedObj;
class ObjectFactory;
class ProjectileSystem;
class WeaponInputInterface;

class StdWeaponThrowMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_THROW_MECHANIC";
    // objects: the game system, which loads the grenade's type. None is owned; any may be null
    // (no type loaded, no switch back, no grenade released).
    StdWeaponThrowMechanic_Intr(ObjectFactory* objects, AvatarMechanic* avatar, ProjectileSystem* projectiles)
        : objects_(objects),
          avatar_(avatar),
          projectiles_(projectiles)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // Always a type; loads the grenade's object type at once. The numbers have no default: one
    // the table lacks, or that is no number (a length below 0 too), is 0, said with the
    // weapon's first instance.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    ObjectFactory* objects_;
    AvatarMechanic* avatar_;
    ProjectileSystem* projectiles_;
};

class StdWeaponThrowMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;

    std::string prepareAnimation;
    float prepareLength = 0;
    std::string throwAnimation;
    float releaseMoment = 0;
    float throwLength = 0;
    float detonationTime = 0;
    float force = 0;
    std::string objectName;
    std::string objectVariant;  // from the '/' on, the '/' included; empty without one
    std::string scriptName;
    std::string launchNodeName;
    std::string bodyNodeName;
    AvatarMechanic* avatar = nullptr;
    ProjectileSystem* projectileSystem = nullptr;

    // What the loader could not use, said once (with the weapon's file) by the first instance.
    std::vector<std::string> notes;
    bool notesSaid = false;
};

class StdWeaponThrowMechanic_Inst : public StdWeaponFunctionInstance {
public:
    // The throw's states.
    enum State { kStart = 0, kPreparing = 1, kHeld = 2, kThrowing = 3, kFinishing = 4 };

    StdWeaponThrowMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input, OnRSystem* system,
                                StdWeaponThrowMechanic_Type* type, ExtendedObj* model);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    // All three arguments are ignored: a throw goes on while the weapon is not ready.
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void hide(float time) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    StdWeaponFunctionType* type() const override { return type_; }

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    int state = kStart;
    bool releaseRequested = false;
    float prepareTimer = -1;
    float throwTimer = -1;
    float detonationTimer = 0;
    OnRSystem* system;
    ExtendedObj* model;

private:
    int player() const;
    // Whether the player has let the throw go this step (see update).
    bool actionUp() const;
    // Makes the grenade, places it, sends it on its way and hands it to the projectile system; a
    // missing launch node, grenade type or body skips it with a message.
    void release();
    void skipRelease(const std::string& why) const;

    StdWeaponThrowMechanic_Type* type_;
};
