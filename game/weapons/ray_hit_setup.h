// The instant-hit ray as a weapon file sets it up (delay, damage with the skill bonus, range,
// force, penetration, particles, splash, decal, camera action, weapon parameters), and what the
// instant-hit families (shooting, minigun) do with it: turn the aim into the world, count the
// recorded rays down and hand each to the level's hit.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"

class CameraActionStarter;
class OnRSystem;
class Skills;
class StdWeaponInstance;

struct RayHitSetup {
    float shotDelay = 0;
    float force = 5;
    float damage = 5;  // with the skill bonus
    int penetration = 0;
    float range = 500;
    float particlePower = 5, particleIntensity = 5, particleSize = 5;
    float splashRadius = 0, splashImpulse = 0, splashDamage = 0;
    float decalSize = 1;
    bool microMove = false;
    std::string microMoveAction;
    CameraActionStarter* microMoveManager = nullptr;
    Ozra::ScriptParams weaponParams;

    // Reads "shot_delay", "damage" (times the bonus of the class's weapon damage and the two damage
    // perks), "range", "force", "decal_size", the particle triple, "splash_damage" (a field its
    // table lacks is 0), "micro_move_action" and "additional_parameters" (numbers and texts) from
    // the table at index; a key the file lacks, or a value that is no finite number, keeps the
    // value set before. Penetration is each family's own.
    void read(lua_State* L, int table, const Skills* skills, int weaponClass);
    // One ray from origin along ray (its length the reach) through the level's hit with these
    // values; a ray that is no finite vector casts nothing.
    void castRay(OnRSystem& system, const Ozra::float3& origin, const Ozra::float3& ray, float damageNow,
                 int shooter, int accuracyId, bool emitShotEffects) const;
};

// A recorded shot waiting for its ray.
struct PendingShot {
    float delay;  // seconds left
    Ozra::float3 direction;
    Ozra::float3 origin;
};

namespace ray_hit {

// The rotation part of m times v (row i of m times v gives component i).
inline Ozra::float3 rotate(const Ozra::float3x4& m, const Ozra::float3& v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

inline Ozra::float3 scaled(const Ozra::float3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

bool finite(const Ozra::float3& v);

// The vector over its length; false when it has no usable length.
bool normalise(Ozra::float3& v);

// A ray's damage now: damage times the holding player's damage multiplier.
float damageNow(const StdWeaponInstance* weapon, float damage);

// Counts every recorded shot down by dt, in list order; one whose delay is 0 or less is taken out
// (the last entry moves into its place and is counted next) before resolve gets it, since a
// target's script may reset the weapon meanwhile.
template <class Shot, class Resolve>
void countDown(std::vector<Shot>& pending, float dt, Resolve&& resolve)
{
    size_t i = 0;
    while (i < pending.size()) {
        pending[i].delay -= dt;
        if (pending[i].delay > 0) {
            ++i;
            continue;
        }
        const Shot shot = pending[i];
        pending[i] = pending.back();
        pending.pop_back();
        resolve(shot);
    }
}

}  // namespace ray_hit
