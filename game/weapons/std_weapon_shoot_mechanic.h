// The instant-hit firearm family of a weapon's mechanics ("STD_SHOOTING_MECHANIC"): the fire
// action turned into shots by the firing mode, each shot resolved after its delay as one ray (or
// a cone of rays) through the level runtime's hit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"
#include "game/weapons/ray_hit_setup.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class AvatarMechanic;
class CameraActionStarter;
class Skills;
class WeaponInputInterface;

class StdWeaponShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_SHOOTING_MECHANIC";
    // None is owned; any may be null (no camera actions, no blocked aim and sounds, no skill bonus).
    StdWeaponShootMechanic_Intr(CameraActionStarter* microMoves, AvatarMechanic* avatar, Skills* skills)
        : microMoves_(microMoves),
          avatar_(avatar),
          skills_(skills)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // Null without a "shooting_mode" table. Every other key has a default; a value that cannot be
    // used takes it (the notes go out with the weapon's first instance, naming its file).
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

    CameraActionStarter* microMoves() const { return microMoves_; }
    AvatarMechanic* avatar() const { return avatar_; }
    Skills* skills() const { return skills_; }

private:
    CameraActionStarter* microMoves_;
    AvatarMechanic* avatar_;
    Skills* skills_;
};

// The ray's values (delay, damage, range, force, penetration, particles, splash, decal, camera
// action, weapon parameters) are the instant-hit setup's.
class StdWeaponShootMechanic_Type : public StdWeaponFunctionType, public RayHitSetup {
public:
    // Work per shot is bounded by the file: at most this many shotgun rays.
    static constexpr int kMaxRays = 64;
    // The shot time of a file that gives none that can be used.
    static constexpr float kDefaultShotDuration = 0.1f;

    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;

    float vibrationTime = 0, vibrationPower = 0;
    std::string shootingAnimation;
    float shotDuration = kDefaultShotDuration;
    std::vector<std::string> shootingModes;
    int semiautoShots = 3;
    int rays = 1;
    float rayAngle = 0;
    bool shotgun = false;
    bool spread = false;
    float spreadSpeed = 0, spreadReturnSpeed = 0, spreadAngle = 0;
    std::string cursorMuzzleName;
    float cursorMuzzleSize = -1;
    bool countAccuracy = true, rayAfterDelay = false;
    AvatarMechanic* avatar = nullptr;
    bool emitShotEffects = true, affectCursor = true;

    // What the loader could not use, said once (with the weapon's file) by the first instance.
    std::vector<std::string> notes;
    bool notesSaid = false;
};

class StdWeaponShootMechanic_Inst : public StdWeaponFunctionInstance {
public:
    StdWeaponShootMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                StdWeaponShootMechanic_Type* type, OnRSystem* system);

    void setTransform(const Ozra::float3x4& pose) override;
    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    void showHud(bool show) override;
    StdWeaponFunctionType* type() const override { return type_; }

    // The current mode's text, or null when the list has no entry at modeIndex.
    const std::string* currentMode() const;

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    std::vector<PendingShot> pendingShots;
    bool canFire = true;
    bool clipEmpty = false;
    bool overheated = false;
    bool firing = false;
    float cooldown = -1;
    int burstLeft = 0;
    int modeIndex = 0;
    bool fireRequest = false;
    float spreadFactor = 0;
    Ozra::float3 spreadDirection{0, 1, 0};
    bool firedOnce = false;
    bool cursorBlocked = false;
    OnRSystem* system;

private:
    bool modeIs(const char* text) const;
    void fire(const Ozra::float3& aim, const Ozra::float3x4& view);
    void castRays(const PendingShot& shot, float damageNow);
    // R × L of a fresh cone direction L of the full angle (degrees); L is kept in local.
    Ozra::float3 coneDirection(float angle, Ozra::float3& local) const;
    int player() const;

    StdWeaponShootMechanic_Type* type_;
};
