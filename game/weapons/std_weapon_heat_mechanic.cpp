/*
 * Turns fired rounds into heat and stops the weapon when the heat reaches 1. The parsed type holds
 * the rates and times and is shared by its instances, which also add to its overheat count. Round
 * messages only raise an instance's heat; the next update compares it with the limit, starts two
 * independent timers and broadcasts the stop, and a later update broadcasts the go-ahead. Drawing
 * passes the heat to the HUD, and saving and loading carry the heat, both timers and the flag.
 */
#include "game/weapons/std_weapon_heat_mechanic.h"

#include <cstdlib>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_names.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

std::unique_ptr<StdWeaponFunctionType> StdWeaponHeatMechanic_Intr::parse(lua_State* L, int)
{
    const int table = lua_gettop(L);
    auto type = std::make_unique<StdWeaponHeatMechanic_Type>();
    // Read without a default, so a missing value leaves a note, while the three keys below may be
    // absent silently.
    type->increasePerShot = gun_table::numberWithoutDefault(L, table, "heat_increase_per_shot", false, type->notes);
    // 0 when absent; a value that is no number (or a time below 0, which would keep a timer from
    // ever running out) is 0 too, and said.
    const auto zeroByDefault = [&](const char* key, bool length) {
        // The read is quiet because the note is added here, which also covers a negative time. A
        // negative heat decrease is accepted, since only times pass true for length.
        double value = 0;
        const gun_table::Field field = gun_table::numberField(L, table, key, value, gun_table::Refusal::Quiet);
        if (field == gun_table::Field::Absent) return 0.0f;
        if (field == gun_table::Field::Ok && !(length && value < 0)) return float(value);
        type->notes.push_back(std::string("an unusable ") + key + "; it is 0");
        return 0.0f;
    };
    type->decreasePerSecond = zeroByDefault("heat_decrease_per_second", false);
    type->overheatTime = zeroByDefault("overheat_time", true);
    type->cooldownTime = zeroByDefault("cooldown_time", true);
    // Drops whatever the reads left above the table, so the caller finds the Lua stack as it was.
    lua_settop(L, table);
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponHeatMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                      OnRSystem* system,
                                                                                      MyGameplayScene*)
{
    return std::make_unique<StdWeaponHeatMechanic_Inst>(weapon, firstInstanceInput(weapon, notes, notesSaid), system,
                                                        this);
}

std::string StdWeaponHeatMechanic_Type::countersText() const { return "overheats " + std::to_string(overheats); }

StdWeaponHeatMechanic_Inst::StdWeaponHeatMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                                       OnRSystem* system, StdWeaponHeatMechanic_Type* type)
    : weapon(weapon), input(input), system(system), type_(type)
{
}

void StdWeaponHeatMechanic_Inst::sendHud(const char* function, std::vector<MenuSinkValue> values) const
{
    // The player index goes first in every HUD call, 0 without a weapon.
    values.insert(values.begin(), MenuSinkValue(weapon ? weapon->playerIndex() : 0));
    AvatarMechanic::sendToHud(function, values);
}

void StdWeaponHeatMechanic_Inst::broadcast(int32_t code)
{
    if (weapon) weapon->broadcastMessage(WeaponMessage{code, {}});
}

void StdWeaponHeatMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    if (code == RoundFired) heat += type_->increasePerShot;
}

void StdWeaponHeatMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool)
{
    const float dt = gameFrameTime;
    // -1 means idle. A timer that has run down to 0 or less is handled by the following update, so
    // a configured time of 0 still ends one update after the overheat.
    if (overheatTimer > 0) {
        overheatTimer -= dt;
    } else if (overheatTimer != -1) {
        overheated = false;
        overheatTimer = -1;
    }
    if (cooldownTimer > 0) {
        cooldownTimer -= dt;
    } else if (cooldownTimer != -1) {
        cooldownTimer = -1;
        broadcast(CooledDown);
    }
    // Heat stands still while overheated. It bleeds again in the same update that clears the flag
    // above.
    if (heat > 0 && !overheated) {
        heat -= type_->decreasePerSecond * dt;
        if (heat < 0) heat = 0;
    }
    if (heat >= 1) {
        cooldownTimer = type_->cooldownTime;
        overheatTimer = type_->overheatTime;
        ++type_->overheats;
        broadcast(Overheated);
        overheated = true;
        // Just below the limit, so the next update doesn't overheat again by itself. At a decrease
        // of 0.33 per second, the bar then takes 3 seconds to empty.
        heat = 0.99f;
    }
}

void StdWeaponHeatMechanic_Inst::draw()
{
    // The counter passes at 4, so four draws return and the fifth sends.
    if (heatDrawCounter++ != 4) return;
    sendHud("SetHeat", {heat});
    heatDrawCounter = 0;
}

void StdWeaponHeatMechanic_Inst::showHud(bool show)
{
    if (show) sendHud("SetHeat", {heat});
    sendHud("ShowHeat", {show});
}

void StdWeaponHeatMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponHeatMechanic_Inst", type_, "StdWeaponHeatMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    // load reads these by position, so the order here and there must stay the same.
    for (float value : {heat, cooldownTimer, overheatTimer}) store.putText(key, Ozra::floatToString(value));
    store.putText(key, overheated ? "true" : "false");
}

void StdWeaponHeatMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    // Without an entry the instance keeps its present values.
    if (!store.hasEntry(key)) return;
    const int c = store.getCursor(key);
    heat = float(std::atof(store.getText(key, c).c_str()));
    cooldownTimer = float(std::atof(store.getText(key, c + 1).c_str()));
    overheatTimer = float(std::atof(store.getText(key, c + 2).c_str()));
    overheated = parseBool(store.getText(key, c + 3));
}
