// The minigun from the held trigger to the target's "OnHit": 300 volleys of 7 rays, each ray
// recorded with its delay and resolved through OnRSystem::hit (one scripted target ahead), against
// a plain loop making the same hit calls with the same origins and directions.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/shot_level.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/weapons/std_weapon_minigun_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using bench_support::ShotLevel;
using Ozra::float3;

constexpr int kVolleys = 300;
constexpr int kRays = 7;
constexpr int kCalls = kVolleys * kRays;

// The fire action as the loop sets it, one step at a time.
class Trigger : public WeaponInputInterface {
public:
    bool weaponActionDown(int, int action) override { return action == 0 && down; }
    bool weaponActionWasDown(int, int action) override { return action == 0 && wasDown; }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return down; }
    void next(bool held)
    {
        wasDown = down;
        down = held;
    }

    bool down = false, wasDown = false;
};

// Keeps the hits instead of casting them.
class HitRecorder : public OnRSystem {
public:
    struct Call {
        float3 origin, ray;
        int accuracyId;
    };
    void hit(const float3& origin, const float3& ray, float, float, int, const float3&, const float3&, float, int,
             int accuracyId, const Ozra::ScriptParams&, bool) override
    {
        calls.push_back({origin, ray, accuracyId});
    }
    std::vector<Call> calls;
};

// One scripted target 5 units ahead along the view's forward axis.
float3 ahead(int, int) { return {0, 5, 0}; }

const Ozra::float3x4 kView = Ozra::float3x4::identity();
const float3 kAim{0, 1, 0};

// Player 0's minigun over a runtime: no spin-up time, 30 volleys a second of 7 rays on a ring of
// 0.05 around the view axis, each ray 0.1 s after its volley.
struct Minigun {
    Trigger trigger;
    StdWeapon_Type weaponType;
    StdWeaponMinigunShootMechanic_Type type;
    StdWeaponInstance weapon{&weaponType, nullptr, 0};
    StdWeaponMinigunShootMechanic_Inst* gun = nullptr;

    Minigun(OnRSystem* runtime, MyGameplayScene* scene)
        : weaponType("data/mechanics/weapons/", "bench", runtime, nullptr, nullptr, &trigger)
    {
        type.shotsPerSecond = 30;
        type.shotsInShot = kRays;
        type.cursorAcceleration = 360;
        type.shootingRadius = 0.05f;
        type.shotDelay = 0.1f;
        type.damage = 25;
        type.range = 30;
        type.penetration = 255;
        type.particlePower = type.particleIntensity = type.particleSize = 1;
        type.inputMode = 0;
        std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
        mechanics.push_back(type.createInstance(&weapon, runtime, scene));
        gun = static_cast<StdWeaponMinigunShootMechanic_Inst*>(mechanics.back().get());
        weapon.setMechanics(std::move(mechanics));
        weapon.reset();
    }

    // Holds fire for 300 volleys from the cursor at 0, lets go and steps until the last ray is cast.
    void fireVolleys()
    {
        gun->cursorAngle = 0;
        const long target = type.volleys + kVolleys;
        while (type.volleys < target) {
            trigger.next(true);
            weapon.update(kAim, kView, true);
        }
        do {
            trigger.next(false);
            weapon.update(kAim, kView, true);
        } while (!gun->pendingShots.empty() || gun->spinState != StdWeaponMinigunShootMechanic_Inst::Idle);
    }
};

void BM_MinigunVolleys(benchmark::State& state)
{
    ShotLevel level(1, 1, ahead);
    Minigun minigun(level.runtime.get(), level.scene.get());
    for (auto _ : state) {
        minigun.fireVolleys();
        // The runtime keeps every shot id for its statistics until the level's step clears them.
        level.runtime->pendingShots.clear();
    }
    if (level.runtime->onHitSent != int(state.iterations()) * kCalls) state.SkipWithError("not every ray sent OnHit");
}
BENCHMARK(BM_MinigunVolleys);

// The hits of the same volleys, made once beforehand, called in the same order.
void BM_MinigunVolleysPlain(benchmark::State& state)
{
    ShotLevel level(1, 1, ahead);
    HitRecorder recorder;
    Minigun recorded(&recorder, nullptr);
    recorded.fireVolleys();
    if (recorder.calls.size() != size_t(kCalls)) state.SkipWithError("the volleys did not make 2,100 hits");
    const StdWeaponMinigunShootMechanic_Type& t = recorded.type;
    OnRSystem& runtime = *level.runtime;
    const float3 particles{t.particlePower, t.particleIntensity, t.particleSize};
    const float3 splash{t.splashRadius, t.splashImpulse, t.splashDamage};
    for (auto _ : state) {
        for (const HitRecorder::Call& c : recorder.calls)
            runtime.hit(c.origin, c.ray, t.force, t.damage, t.penetration, particles, splash, t.decalSize, 0,
                        c.accuracyId, t.weaponParams, true);
    }
    if (runtime.onHitSent != int(state.iterations()) * kCalls) state.SkipWithError("not every ray sent OnHit");
}
BENCHMARK(BM_MinigunVolleysPlain);

}  // namespace
