// A weapon's shot from the held trigger to the target's "OnHit": the shooting mechanic of a weapon
// in "AUTO" with a shot time of 0 fires and resolves one ray per step through OnRSystem::hit (one
// scripted target, effects off), against the ray cast directly and the same "OnHit" table sent.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/shot_level.h"
#include "game/onr/onr_system.h"
#include "game/player/input_interfaces.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"

namespace {

using bench_support::nodeName;
using bench_support::point;
using bench_support::ShotLevel;
using Ozra::float3;
using Ozra::ScriptParam;
using Ozra::ScriptParams;
using Ozra::ScriptValue;

// The fire action held all the time.
class HeldFire : public WeaponInputInterface {
public:
    bool weaponActionDown(int, int action) override { return action == 0; }
    bool weaponActionWasDown(int, int action) override { return action == 0; }
    void cursorPosition(int, float& x, float& y) override { x = y = 0; }
    void setSnapTargets(const AimSnapTargetList*) override {}
    void forgetSnapTarget(uintptr_t) override {}
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int) override { return true; }
};

// One scripted target: a box body 5 units down x.
Ozra::float3 ahead(int, int) { return {5, 0, 0}; }

void BM_WeaponShot(benchmark::State& state)
{
    ShotLevel level(1, 1, ahead);
    HeldFire input;
    StdWeapon_Type weaponType("data/mechanics/weapons/", "bench", level.runtime.get(), nullptr, nullptr, &input);
    StdWeaponShootMechanic_Type shooting;
    shooting.shootingModes = {"AUTO"};
    shooting.shotDuration = 0;
    shooting.damage = 25;
    shooting.range = 30;
    shooting.penetration = 255;
    shooting.particlePower = shooting.particleIntensity = shooting.particleSize = 1;
    shooting.emitShotEffects = false;
    shooting.affectCursor = false;
    shooting.inputMode = 0;
    StdWeaponInstance weapon(&weaponType, nullptr, 0);
    std::vector<std::unique_ptr<StdWeaponFunctionInstance>> mechanics;
    mechanics.push_back(shooting.createInstance(&weapon, level.runtime.get(), level.scene.get()));
    weapon.setMechanics(std::move(mechanics));
    weapon.reset();

    const Ozra::float3x4 view = Ozra::float3x4::identity();
    const float3 aim{1, 0, 0};
    for (auto _ : state) {
        weapon.update(aim, view, true);
        // The runtime keeps every shot id for its statistics until the level's step clears them.
        if (level.runtime->pendingShots.size() > 4096) level.runtime->pendingShots.clear();
    }
    if (level.runtime->onHitSent != int(state.iterations())) state.SkipWithError("not every shot sent OnHit");
}
BENCHMARK(BM_WeaponShot);

void BM_WeaponShotPlain(benchmark::State& state)
{
    ShotLevel level(1, 1, ahead);
    OnRSystem& runtime = *level.runtime;
    std::vector<PhysicsScene::CollisionResult> results;
    int sent = 0;
    int id = 0;
    for (auto _ : state) {
        results.clear();
        level.scene->ray({0, 0, 0}, {30, 0, 0}, results, &runtime, 5, 255);
        for (const PhysicsScene::CollisionResult& r : results) {
            auto* object = static_cast<ScriptedObjInstance*>(r.body->owner);
            const std::string& node = nodeName(r.body);
            ScriptParams extra = {{node, point(r.point)}};
            ScriptParams params = {ScriptParam::fromText("target", node), ScriptParam::fromFloat("damage", 25),
                                   ScriptParam::fromInt("shooter", 0), ScriptParam::fromInt("accuracyID", ++id),
                                   {"extraHitNodes", ScriptValue::makeTable(std::move(extra))},
                                   {"hit_point", point(r.point)}};
            if (object->sendMessage(object, "OnHit", params, -1)) ++sent;
        }
    }
    if (sent != int(state.iterations())) state.SkipWithError("not every ray sent OnHit");
}
BENCHMARK(BM_WeaponShotPlain);

}  // namespace
