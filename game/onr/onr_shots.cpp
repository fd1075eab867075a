// Shots and splash damage.
#include "game/onr/onr_system.h"

void OnRSystem::hit(const Ozra::float3&, const Ozra::float3&, float, float, int, const Ozra::float3&,
                    const Ozra::float3&, float, int, int, const Ozra::ScriptParams&, bool)
{
}

void OnRSystem::shootRay(const Ozra::float3& from, const Ozra::float3& direction, float damage, bool flag)
{
    shots.push_back({from, direction, damage, flag});
}

void OnRSystem::splashDamage(const Ozra::float3& centre, float halfSize, float force, float damage,
                             ScriptedObjInstance* owner, int shooter, int accuracyId)
{
    splashes.push_back({centre, halfSize, force, damage, owner, shooter, accuracyId});
}
