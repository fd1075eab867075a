// The rotary gun of a weapon's mechanics ("STD_MINIGUN_SHOOTING_MECHANIC"): the held fire action
// spins the barrels up, then fires volleys at a fixed rate, each a ring of instant-hit rays around
// the view axis turned with the HUD cursor; letting go, an empty clip or overheating spins them
// down.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/weapons/ray_hit_setup.h"
#include "game/weapons/std_weapon_mechanic.h"
#include "game/weapons/weapon_registry.h"

class CameraActionStarter;
class Skills;
class WeaponInputInterface;

class StdWeaponMinigunShootMechanic_Intr : public StdWeaponFunctionInterpreter {
public:
    static constexpr const char* kKey = "STD_MINIGUN_SHOOTING_MECHANIC";
    // Neither is owned; either may be null (no camera actions, no skill bonus).
    StdWeaponMinigunShootMechanic_Intr(CameraActionStarter* microMoves, Skills* skills)
        : microMoves_(microMoves), skills_(skills)
    {
    }
    std::string mechanicKey() const override { return kKey; }
    // Always a type. A number the file lacks or cannot use takes 0 (the notes go out with the
    // weapon's first instance, naming its file); without volleys per second and rays per volley
    // of 1 or more the gun spins but fires no volleys.
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) override;

private:
    CameraActionStarter* microMoves_;
    Skills* skills_;
};

// The ray's values (delay, damage, range, force, penetration, particles, splash, decal, camera
// action, weapon parameters) are the instant-hit setup's; penetration is handed on unscaled.
class StdWeaponMinigunShootMechanic_Type : public StdWeaponFunctionType, public RayHitSetup {
public:
    // Work per volley is bounded by the file: at most this many rays.
    static constexpr int kMaxRays = 64;

    StdWeaponMinigunShootMechanic_Type() { decalSize = 0.1f; }
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance* weapon, OnRSystem* system,
                                                              MyGameplayScene* scene) override;
    // "volleys N, rays N, spin-downs N" over every player's instance.
    std::string countersText() const override;
    // Volleys per second and rays per volley both 1 or more.
    bool firesVolleys() const { return shotsPerSecond > 0 && shotsInShot > 0; }

    std::string accelerationAnimation, decelerationAnimation;
    float spinUpTime = 0;
    std::string shootingAnimation;
    float shootingAnimationLength = 0;
    int shotsPerSecond = 0, shotsInShot = 0;  // 0: the file gave none that can be used
    float cursorAcceleration = 0;
    float shootingRadius = 0;

    // What the loader could not use, said once (with the weapon's file) by the first instance.
    std::vector<std::string> notes;
    bool notesSaid = false;
    // Counted by the instances for the exit report.
    long volleys = 0, rays = 0, spinDowns = 0;
};

// A recorded ray waiting for its delay; a ray restored from a checkpoint has the accuracy id -1.
struct MinigunShot : PendingShot {
    int accuracyId;
};

class StdWeaponMinigunShootMechanic_Inst : public StdWeaponFunctionInstance {
public:
    enum SpinState { Idle = 0, SpinningUp = 1, Firing = 2, SpinningDown = 3 };

    StdWeaponMinigunShootMechanic_Inst(OnRSystem* system, StdWeaponInstance* weapon,
                                       StdWeaponMinigunShootMechanic_Type* type, WeaponInputInterface* input);

    void onMessage(int32_t code, WeaponMessageArgs args) override;
    void reset() override;
    void update(const Ozra::float3& aim, const Ozra::float3x4& view, bool ready) override;
    void draw() override;
    void save(StateStore& store) override;
    void load(StateStore& store, uintptr_t key) override;
    StdWeaponFunctionType* type() const override { return type_; }

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    std::vector<MinigunShot> pendingShots;
    bool canFire = true;
    bool overheated = false;
    int spinState = Idle;
    float spinTime = 0;
    float volleyTimer = 0;
    float shootingAnimTimer = 0;
    float cursorSpeed = 0;
    float cursorAngle = 0;
    float intervalFactor = 1;
    bool firedOnce = false;
    OnRSystem* system;

private:
    int player() const;
    void fireStep(const Ozra::float3& aim, const Ozra::float3x4& view, float dt);
    void volley(const Ozra::float3& aim, const Ozra::float3x4& view);
    void spinDownStep(float dt);
    // spinTime over spinUpTime; 1 when the spin takes no time.
    float spinFraction() const;
    void advanceCursor(float dt);

    StdWeaponMinigunShootMechanic_Type* type_;
};
