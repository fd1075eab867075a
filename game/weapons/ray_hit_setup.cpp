/*
 * Fills an instant-hit ray's values from a weapon's Lua table and passes rays on to the level's
 * hit. Reading folds the skill bonus into the stored damage, while the holding player's multiplier
 * is left to damageNow, so it can differ from shot to shot. castRay therefore takes the damage as
 * an argument and uses the stored force, penetration, splash and particle values. Range and delay
 * are not applied here: the ray's length must already be the reach.
 */
#include "game/weapons/ray_hit_setup.h"

#include <algorithm>
#include <cmath>

#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/skills.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

constexpr int kBulletDamagePerk = 19;
constexpr int kMoreDamagePerk = 14;
using gun_table::kNumberLimit;
using gun_table::numberField;
using gun_table::subTable;
using gun_table::textField;

// Starts from the present value, so a key that numberField does not accept leaves the field as it
// was.
void readNumber(lua_State* L, int table, const char* key, float& value)
{
    double read = value;
    numberField(L, table, key, read);
    value = float(read);
}

}  // namespace

void RayHitSetup::read(lua_State* L, int table, const Skills* skills, int weaponClass)
{
    readNumber(L, table, "shot_delay", shotDelay);

    double configured = damage;
    numberField(L, table, "damage", configured);
    // Three factors are added and 2 taken off, so neutral ones give 1: 1.2, 1.1 and 1 make 1.3,
    // and a damage of 10 becomes 13.
    double bonus = 1;
    if (skills) {
        // The two perks are factors: one the skills file does not give (no file, no level entry)
        // is neutral, 1, rather than 0, which would turn the damage negative.
        bonus = double(skills->weaponDamage(weaponClass)) + skills->perkValue(kBulletDamagePerk, 1.0f) +
                skills->perkValue(kMoreDamagePerk, 1.0f) - 2;
        if (!std::isfinite(bonus)) bonus = 1;
    }
    // Clamped as a double, before the narrowing to float.
    damage = float(std::clamp(configured * bonus, -kNumberLimit, kNumberLimit));

    readNumber(L, table, "range", range);
    readNumber(L, table, "force", force);
    readNumber(L, table, "decal_size", decalSize);
    readNumber(L, table, "particle_power", particlePower);
    readNumber(L, table, "particle_intensity", particleIntensity);
    readNumber(L, table, "particle_size", particleSize);
    if (const int splash = subTable(L, table, "splash_damage")) {
        // Once the table exists, its missing fields count as 0 instead of keeping earlier values.
        splashRadius = splashImpulse = splashDamage = 0;
        readNumber(L, splash, "radius", splashRadius);
        readNumber(L, splash, "impulse", splashImpulse);
        readNumber(L, splash, "damage", splashDamage);
        // Drops the sub-table from the stack; this requires table to be an absolute index.
        lua_settop(L, table);
    }
    microMove = textField(L, table, "micro_move_action", microMoveAction);
    if (const int params = subTable(L, table, "additional_parameters")) {
        lua_pushnil(L);
        while (lua_next(L, params)) {
            // Only named entries: a converted key would upset the walk.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const std::string name = lua_tostring(L, -2);
                if (lua_type(L, -1) == LUA_TNUMBER) {
                    weaponParams.push_back({name, Ozra::ScriptValue(double(lua_tonumber(L, -1)))});
                } else if (lua_type(L, -1) == LUA_TSTRING) {
                    size_t length = 0;
                    const char* text = lua_tolstring(L, -1, &length);
                    weaponParams.push_back({name, Ozra::ScriptValue(std::string(text, length))});
                }
            }
            // Removes the value but leaves the key, which lua_next needs to find the next entry.
            lua_pop(L, 1);
        }
        lua_settop(L, table);
    }
}

void RayHitSetup::castRay(OnRSystem& system, const Ozra::float3& origin, const Ozra::float3& ray, float damageNow,
                          int shooter, int accuracyId, bool emitShotEffects) const
{
    // An aim or pose that gives no usable direction casts nothing rather than a broken ray.
    if (!ray_hit::finite(ray)) return;
    system.hit(origin, ray, force, damageNow, penetration, {particlePower, particleIntensity, particleSize},
               {splashRadius, splashImpulse, splashDamage}, decalSize, shooter, accuracyId, weaponParams,
               emitShotEffects);
}

namespace ray_hit {

bool finite(const Ozra::float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool normalise(Ozra::float3& v)
{
    const float length = Ozra::float3::length(v);
    // The negated test also refuses NaN, and v is left unchanged on false. For example (3,0,4) has
    // length 5 and becomes (0.6,0,0.8).
    if (!(length > 1e-12f) || !std::isfinite(length)) return false;
    v = scaled(v, 1.0f / length);
    return true;
}

float damageNow(const StdWeaponInstance* weapon, float damage)
{
    // Without a weapon or a player slot the factor is 1.
    const AvatarPlayerSlot* slot = weapon ? weapon->playerSlot() : nullptr;
    return damage * (slot ? slot->damageMultiplier() : 1.0f);
}

}  // namespace ray_hit
