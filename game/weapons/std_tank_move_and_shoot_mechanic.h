// The tank family of a weapon's mechanics ("TANK_MOVE_AND_SHOOT_MECHANIC"): a vehicle gun made of
// two copies of the weapon's model. The turret follows a cursor of its own that chases the
// player's at a bounded speed, owns the weapon's transform and fires projectiles, each shot
// followed by a cooldown; the second gun shows the layers named "0", points along the aim at once
// and plays the "MG_SHOT" animations that reach the weapon.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "engine/renderscene/object_loader.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class CameraActionStarter;
class ExtendedObjInstance;
class ExtendedObjScene;
class ProjectileSystem;
class StdTankMoveAndShootMechanic_Inst;

class StdTankMoveAndShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "TANK_MOVE_AND_SHOOT_MECHANIC";
    // Neither is owned; either may be null (no launches, no camera actions).
    StdTankMoveAndShootMechanic_Intr(ProjectileSystem* projectiles, CameraActionStarter* microMoves)
        : projectiles_(projectiles), microMoves_(microMoves)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // None without a "layers" table. The shot's length, the cooldown and the launch power have no
    // default: one the table lacks, or that is no number (a time below 0 too), is 0, said with the
    // weapon's first instance.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    ProjectileSystem* projectiles_;
    CameraActionStarter* microMoves_;
};

class StdTankMoveAndShootMechanic_Type : public StdWeaponFunctionType {
public:
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // The same in any scene an extended object lives in; with no scene, or a weapon type without
    // a model, the mechanic has no objects and every operation leaves them out.
    std::unique_ptr<StdTankMoveAndShootMechanic_Inst> createTankInstance(StdWeaponInstance* weapon,
                                                                        OnRSystem* system, ExtendedObjScene* scene);
    // "shots N" over every player's instance.
    std::string countersText() const override;

    std::vector<std::string> layers;
    std::string cursor, idleAnimation, shootingAnimation;
    float shootingLength = 0, cooldown = 0;
    std::string launchNodeName;
    float launchInitialPower = 0;
    std::string projectileName, shootingMode;
    // Screen units the turret cursor moves per update at most; 0: it never moves.
    float cursorStep = 0;
    // "speed" was given as 0 or less: the turret cursor lands on its target at once.
    bool instantCursor = false;
    bool hasMicroMoveAction = false;
    std::string microMoveAction;
    bool anotherShootingEnabled = false;
    std::string secondCursor;
    Ozra::ScriptParams additionalParameters;
    // The inverse of the model's first camera node turned to the weapon's axes (made anew at each
    // creation); identity without one.
    Ozra::float3x4 cameraNodeInverse = Ozra::float3x4::identity();
    CameraActionStarter* microMoveManager = nullptr;
    ProjectileSystem* projectileSystem = nullptr;

    // What the loader could not use, said once (with the weapon's file) by the first instance; a
    // model without the launch node is said once too.
    std::vector<std::string> notes;
    bool notesSaid = false;
    bool missingNodeSaid = false;
    // Counted by the instances for the exit report.
    long shots = 0;
};

class StdTankMoveAndShootMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdTankMoveAndShootMechanic_Inst(OnRSystem* system, ExtendedObjInstance* object, ExtendedObjInstance* secondObject,
                                     StdWeaponInstance* weapon, StdTankMoveAndShootMechanic_Type* type,
                                     WeaponInputInterface* input,
                                     const Ozra::RenderScene::ObjectLoader::Node* launchNode);
    ~StdTankMoveAndShootMechanic_Inst() override;
    StdTankMoveAndShootMechanic_Inst(const StdTankMoveAndShootMechanic_Inst&) = delete;
    StdTankMoveAndShootMechanic_Inst& operator=(const StdTankMoveAndShootMechanic_Inst&) = delete;

    void setTransform(const Ozra::float3x4& m) override;
    void playAnimation(const std::string& name, float duration) override;
    void scaleAnimationSpeed(float factor) override;
    void showAnimationFrame(const std::string& name, float fraction) override;
    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void draw() override;
    void setShown(bool shown) override;
    bool isCoverMoving() override { return false; }
    bool isHideMoving() override { return false; }
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    void setCursor(float x, float y) override;
    StdWeaponFunctionType* type() const override { return type_; }

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    float mainAnimationRate = 0;
    float secondAnimationRate = 0;
    ExtendedObjInstance* object;
    ExtendedObjInstance* secondObject;
    std::string savedLayerMask;
    bool canFire = true;
    float shotTimer = -1;
    float cooldownTimer = -1;
    bool busy = false;
    Ozra::float2 turretCursor = {0, 0};
    Ozra::float2 targetCursor = {0, 0};
    bool weaponNameRecorded = false;
    OnRSystem* system;
    // The poses of the last update: the turret's and the second gun's.
    Ozra::float3x4 turretPose = Ozra::float3x4::identity();
    Ozra::float3x4 secondPose = Ozra::float3x4::identity();

private:
    int player() const;
    void shoot();
    // Sends "ChangeCursorMode" to the player's cursor component: the ready look or the busy look.
    void cursorLook(bool ready) const;

    StdTankMoveAndShootMechanic_Type* type_;
    // The launch node of the model, null when it has none (no launches).
    const Ozra::RenderScene::ObjectLoader::Node* launchNode_ = nullptr;
};

// The aim frame of a direction (world z up): columns r = f x (0, 0, 1) normalised, f and
// u = r x f normalised, no translation. A vertical f, which has no r of its own, takes r = (1, 0, 0).
Ozra::float3x4 tankAimFrame(const Ozra::float3& f);
