// The projectile launcher family of a weapon's mechanics ("STD_PROJECTILE_SHOOTING_MECHANIC"):
// each shot launches one projectile of a named type from a node of the weapon's model through
// the projectile system, then runs a shot phase and a loading phase before the next; a limited
// weapon counts its projectiles down on the HUD.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"
#include "engine/renderscene/object_loader.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class CameraActionStarter;
class ExtendedObj;
class ProjectileSystem;
class WeaponInputInterface;

class StdWeaponProjectileShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_PROJECTILE_SHOOTING_MECHANIC";
    // None is owned; any may be null (no launches, no camera actions, no blocked aim).
    StdWeaponProjectileShootMechanic_Intr(ProjectileSystem* projectiles, CameraActionStarter* microMoves,
                                          AvatarMechanic* avatar)
        : projectiles_(projectiles),
          microMoves_(microMoves),
          avatar_(avatar)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // Always a type. The two lengths and the launch power have no default: one the table lacks,
    // or that is no number (a length below 0 too), is 0, said with the weapon's first instance.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    ProjectileSystem* projectiles_;
    CameraActionStarter* microMoves_;
    AvatarMechanic* avatar_;
};

class StdWeaponProjectileShootMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;

    const std::string& shootingAnimationName() const { return shootingAnimation; }
    const std::string& loadingAnimationName() const { return loadingAnimation; }
    const std::string& launchNode() const { return launchNodeName; }
    const std::string& projectile() const { return projectileName; }
    const std::string& mode() const { return shootingMode; }
    const std::string& cameraAction() const { return microMoveAction; }
    // Stores the camera action started at every shot and turns it on.
    void setMicroMoveAction(const std::string& name)
    {
        microMoveAction = name;
        microMove = true;
    }

    std::string shootingAnimation;
    float shootingLength = 0;
    std::string loadingAnimation;
    float loadingLength = 0;
    std::string launchNodeName;
    float launchPower = 0;
    std::string projectileName;
    std::string shootingMode;
    bool microMove = false;
    std::string microMoveAction;
    bool alwaysCanShoot = false;
    int limit = -1;
    Ozra::ScriptParams weaponParams;
    CameraActionStarter* microMoveManager = nullptr;
    AvatarMechanic* avatar = nullptr;
    bool affectCursor = true;
    ProjectileSystem* projectileSystem = nullptr;

    // What the loader could not use, said once (with the weapon's file) by the first instance;
    // a model without the launch node is said once too.
    std::vector<std::string> notes;
    bool notesSaid = false;
    bool missingNodeSaid = false;
};

class StdWeaponProjectileShootMechanic_Inst : public StdWeaponFunctionInstance, public ProjectileHolder {
public:
    // launchNode: the model's node the projectiles leave from; null: the weapon never launches.
    StdWeaponProjectileShootMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input, ExtendedObj* model,
                                          const Ozra::RenderScene::ObjectLoader::Node* launchNode, OnRSystem* system,
                                          StdWeaponProjectileShootMechanic_Type* type);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    // Projectiles left, an unlimited weapon, or a shot cycle still running.
    bool hasProjectiles() const override;

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    bool armed = true;
    float shotTimer = -1;
    float loadTimer = -1;
    bool inCycle = false;
    bool firedOnce = false;
    int projectilesLeft;
    bool blockadeShown = false;
    ExtendedObj* model;
    OnRSystem* system;

private:
    int player() const;
    void broadcast(int32_t code);
    void launch();

    const Ozra::RenderScene::ObjectLoader::Node* launchNode_;
    StdWeaponProjectileShootMechanic_Type* type_;
};
