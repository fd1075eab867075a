#include "game/weapons/std_weapon_reload_mechanic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/input_interfaces.h"
#include "game/player/menu_sink.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/combat_links.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

// Perk ids.
constexpr int kBiggerAmmoClips = 4;
constexpr int kActiveReloadLasting = 6;
constexpr int kWrathFromPerfectReload = 10;
constexpr int kPerfectReloadEverySecond = 11;
constexpr int kBiggerClipInCover = 21;
constexpr int kFasterReload = 24;

// Rage a perfect reload gives with the wrath perk, and what a jammed one takes (the whole meter).
constexpr float kPerfectRage = 5.0f;
constexpr float kJammedRage = -100000.0f;

// The answers "FinishActiveReload" gives.
constexpr int kJammed = 1, kPerfect = 2;

using gun_table::Field;
using gun_table::kNumberLimit;
using gun_table::numberField;
using gun_table::subTable;
using gun_table::textField;

// A perk factor; one the skills file does not give, or that is no finite number, is neutral.
double perkFactor(const Skills* skills, int id)
{
    const double value = skills ? skills->perkValue(id, 1.0f) : 1.0;
    return std::isfinite(value) ? value : 1.0;
}

bool perkFlag(const Skills* skills, int id) { return skills && skills->perkFlag(id); }

// share × capacity truncated toward zero, held to what an int holds (never below 0).
int clipOf(double share, int capacity)
{
    const double rounds = std::trunc(share * capacity);
    if (!(rounds > 0)) return 0;
    return rounds >= double(INT_MAX) ? INT_MAX : int(rounds);
}

// The outcome of a "FinishActiveReload" answer: its first value as an integer (a float
// truncated), or 0 when there is none that reads as one.
int outcomeOf(const std::vector<MenuSinkValue>& answer)
{
    if (answer.empty()) return 0;
    if (const int* n = std::get_if<int>(&answer.front())) return *n;
    if (const float* f = std::get_if<float>(&answer.front())) {
        if (std::isfinite(*f) && std::fabs(*f) < 1e6f) return int(*f);
    }
    return 0;
}

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponReloadMechanic_Intr::parse(lua_State* L, int weaponClass)
{
    const int table = lua_gettop(L);

    const std::string weapon = gun_table::weaponLabel(L);

    double capacity = 0;
    const Field capacityField = numberField(L, table, "capacity", capacity);
    double ammoBonus = skills_ ? double(skills_->weaponAmmo(weaponClass)) + perkFactor(skills_, kBiggerAmmoClips) - 1
                               : 1.0;
    if (!std::isfinite(ammoBonus)) ammoBonus = 1.0;
    const double rounds = std::floor(capacity * ammoBonus + 0.5);
    if (capacityField != Field::Ok || !(rounds >= 1)) {
        std::fprintf(stderr, "%s: STD_RELOAD_MECHANIC has %s capacity; the weapon has no reload\n", weapon.c_str(),
                     capacityField == Field::Absent ? "no" : "an unusable");
        return nullptr;
    }

    auto type = std::make_unique<StdWeaponReloadMechanic_Type>();
    type->capacity = int(std::min(rounds, kNumberLimit));
    type->avatar = avatar_;
    type->skills = skills_;

    const double faster = perkFactor(skills_, kFasterReload);
    // A time the file does not give, or one that is no number of seconds at or above 0, is 1 s.
    const auto time = [&](const char* key, double factor) {
        double seconds = 1.0;
        const Field field = numberField(L, table, key, seconds);
        if (field != Field::Ok || seconds < 0) {
            seconds = 1.0;
            type->notes.push_back(std::string(field == Field::Absent ? "no " : "an unusable ") + key + "; it is 1 s");
        }
        return float(std::clamp(seconds * factor, 0.0, kNumberLimit));
    };
    textField(L, table, "normal_reload_anim", type->normalAnimation);
    type->normalTime = time("normal_reload_speed", faster);
    textField(L, table, "fast_reload_anim", type->fastAnimation);
    type->fastTime = time("fast_reload_speed", faster);
    textField(L, table, "jammed_reload_anim", type->jammedAnimation);
    type->jammedTime = time("jammed_reload_speed", faster);
    type->activeReloadTime = time("active_reload_lasting", faster + perkFactor(skills_, kActiveReloadLasting) - 1);

    double first = 0, second = 0, third = 0;
    if (const int zones = subTable(L, table, "active_reload_zones")) {
        numberField(L, zones, "first", first);
        numberField(L, zones, "second", second);
        numberField(L, zones, "third", third);
    } else {
        type->notes.push_back("no active_reload_zones table; the zones are 0");
    }
    lua_settop(L, table);
    // The skill widens the perfect zone backwards: its end stays where the file puts it.
    double widen = skills_ ? double(skills_->weaponReload(weaponClass)) : 1.0;
    if (!std::isfinite(widen)) widen = 1.0;
    type->zoneFirst = float(std::clamp(first - (widen - 1) * second, -kNumberLimit, kNumberLimit));
    type->zoneSecond = float(std::clamp(second * widen, -kNumberLimit, kNumberLimit));
    type->zoneThird = float(third);

    if (const int shares = subTable(L, table, "capacity_multiplier")) {
        double jam = 0, normal = 0, perfect = 0;
        numberField(L, shares, "jam", jam);
        numberField(L, shares, "normal", normal);
        numberField(L, shares, "perfect", perfect);
        type->jamShare = float(jam);
        type->normalShare = float(normal);
        type->perfectShare = float(perfect);
    }
    lua_settop(L, table);
    return type;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponReloadMechanic_Type::createInstance(StdWeaponInstance* weapon,
                                                                                        OnRSystem* system,
                                                                                        MyGameplayScene*)
{
    return std::make_unique<StdWeaponReloadMechanic_Inst>(weapon, firstInstanceInput(weapon, notes, notesSaid), this,
                                                          system);
}

StdWeaponReloadMechanic_Inst::StdWeaponReloadMechanic_Inst(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                                           StdWeaponReloadMechanic_Type* type, OnRSystem* system)
    : weapon(weapon), input(input), system(system), clip(type->capacity), type_(type)
{
}

int StdWeaponReloadMechanic_Inst::player() const { return weapon ? weapon->playerIndex() : 0; }

void StdWeaponReloadMechanic_Inst::sendHud(const char* function, std::vector<MenuSinkValue> values) const
{
    values.insert(values.begin(), MenuSinkValue(player()));
    AvatarMechanic::sendToHud(function, values);
}

std::vector<MenuSinkValue> StdWeaponReloadMechanic_Inst::askHud(const char* function) const
{
    MenuSink* sink = AvatarMechanic::menuSink();
    if (!sink) return {};
    return sink->callComponentFunction("hud", function, {player()}, 1);
}

void StdWeaponReloadMechanic_Inst::broadcast(int32_t code)
{
    if (weapon) weapon->broadcastMessage(WeaponMessage{code, {}});
}

void StdWeaponReloadMechanic_Inst::showAmmo() { sendHud("SetAmmo", {clip, type_->capacity}); }

bool StdWeaponReloadMechanic_Inst::coverNow() const
{
    int direction = -1;
    return coverManager && coverManager->currentCover(direction);
}

bool StdWeaponReloadMechanic_Inst::reloadPressed() const
{
    const int p = player();
    return input && input->weaponActionDown(p, type_->inputMode) && !input->weaponActionWasDown(p, type_->inputMode);
}

void StdWeaponReloadMechanic_Inst::playSound(int outcome) const
{
    if (type_->avatar) type_->avatar->playActiveReloadSound(outcome);
}

void StdWeaponReloadMechanic_Inst::addRage(float amount) const
{
    if (rage && perkFlag(type_->skills, kWrathFromPerfectReload)) rage->addRage(amount);
}

void StdWeaponReloadMechanic_Inst::beginReload(const std::string& animation, float time, float loaded)
{
    if (weapon) weapon->playAnimation(animation, time);
    reloadTimer = time;
    share = loaded;
}

void StdWeaponReloadMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    switch (code) {
    case FiringDone: reloadAllowed = true; break;
    case FiringStarted: reloadAllowed = false; break;
    case RoundFired: {
        const AvatarPlayerSlot* slot = weapon ? weapon->playerSlot() : nullptr;
        // A round reported on an empty clip (a shot already under way) leaves it empty.
        if (!(slot && slot->infiniteAmmo())) {
            if (clip > 0) --clip;
            if (clip == 0) broadcast(ClipEmpty);
        }
        showAmmo();
        break;
    }
    case FillAmmo:
        clip = std::max(clip, type_->capacity);
        showAmmo();
        break;
    default: break;
    }
}

void StdWeaponReloadMechanic_Inst::reset()
{
    reloadAllowed = true;
    activeTimer = -1;
    reloadTimer = -1;
    clip = type_->capacity;
    hidden = true;
    blinking = false;
    reloading = false;
    coverManager = system ? dynamic_cast<CoverQuery*>(system->findMechanic("CoverManager")) : nullptr;
    rage = system ? dynamic_cast<RageAdder*>(system->findMechanic("RAGE_MECHANIC")) : nullptr;
}

void StdWeaponReloadMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool ready)
{
    const float dt = gameFrameTime;

    if (!hidden) {
        const float filled = float(clip) / float(type_->capacity);
        if (filled <= 0.1f && !blinking) {
            sendHud("BlinkReload", {true});
            blinking = true;
        } else if (filled > 0.1f && blinking) {
            sendHud("BlinkReload", {false});
            blinking = false;
        }
    }

    // The timers stop at 0 on their way down: -1 means "not running".
    if (activeTimer > 0) {
        activeTimer = std::max(activeTimer - dt, 0.0f);
        if (inCover && !coverNow()) inCover = false;
        if (reloadPressed()) {
            finishWindow(outcomeOf(askHud("FinishActiveReload")));
            activeTimer = -1;
        }
    }
    if (activeTimer <= 0 && activeTimer != -1) {
        askHud("HideActiveReload");
        sendHud("DeactivateCombo", {std::string("clip")});
        beginReload(type_->normalAnimation, type_->normalTime, type_->normalShare);
        sendHud("StartReloadProgressBar", {reloadTimer});
        activeTimer = -1;
        sendHud("ReloadResult", {std::string("NORMAL_RELOAD")});
    }

    if (reloadTimer > 0) {
        reloadTimer = std::max(reloadTimer - dt, 0.0f);
        if (inCover && !coverNow()) inCover = false;
    } else if (reloadTimer != -1) {
        if (inCover) share += float(perkFactor(type_->skills, kBiggerClipInCover)) - 1;
        clip = clipOf(share, type_->capacity);
        showAmmo();
        reloading = false;
        reloadTimer = -1;
        broadcast(FiringEnabled);
        broadcast(ClipLoaded);
        secondPerfect = !secondPerfect;
    } else {
        const AvatarPlayerSlot* slot = weapon ? weapon->playerSlot() : nullptr;
        if (slot && slot->instantReload() && slot->infiniteAmmo() && clip != type_->capacity) {
            broadcast(FiringEnabled);
            broadcast(ClipLoaded);
            clip = type_->capacity;
            showAmmo();
        }
    }

    if (ready && reloadAllowed && !reloading && reloadPressed()) startReload();
}

void StdWeaponReloadMechanic_Inst::finishWindow(int outcome)
{
    const StdWeaponReloadMechanic_Type& t = *type_;
    switch (outcome) {
    case kJammed:
        settle(t.jammedAnimation, t.jammedTime, t.jamShare, 0, kJammedRage, "JAM_RELOAD", "DeactivateCombo");
        break;
    case kPerfect:
        settle(t.fastAnimation, t.fastTime, t.perfectShare, 2, kPerfectRage, "PERFECT_RELOAD", "ActivateCombo");
        break;
    default:
        // No answer, or one that is none of the three, goes on as a normal reload: leaving the
        // reload unfinished would keep firing blocked.
        settle(t.normalAnimation, t.normalTime, t.normalShare, 1, 0, "NORMAL_RELOAD", "DeactivateCombo");
        break;
    }
}

void StdWeaponReloadMechanic_Inst::settle(const std::string& animation, float time, float loaded, int sound,
                                          float rageAmount, const char* result, const char* combo)
{
    beginReload(animation, time, loaded);
    playSound(sound);
    if (rageAmount != 0) addRage(rageAmount);
    sendHud("StartReloadProgressBar", {reloadTimer});
    sendHud("ReloadResult", {std::string(result)});
    sendHud(combo, {std::string("clip")});
}

void StdWeaponReloadMechanic_Inst::startReload()
{
    reloading = true;
    inCover = coverNow();
    broadcast(FiringDisabled);
    if (secondPerfect && perkFlag(type_->skills, kPerfectReloadEverySecond)) {
        beginReload(type_->fastAnimation, type_->fastTime, type_->perfectShare);
        playSound(2);
        addRage(kPerfectRage);
        sendHud("ExcelentReload", {});
        sendHud("StartReloadProgressBar", {reloadTimer});
        return;
    }
    activeTimer = type_->activeReloadTime;
    sendHud("StartActiveReload", {type_->zoneFirst * 0.01f, type_->zoneSecond * 0.01f, type_->zoneThird * 0.01f,
                                  type_->activeReloadTime});
}

void StdWeaponReloadMechanic_Inst::hide(float)
{
    sendHud("BlinkReload", {false});
    blinking = false;
    hidden = true;
}

void StdWeaponReloadMechanic_Inst::unhide(float)
{
    hidden = false;
    reloading = false;
    activeTimer = -1;
    reloadTimer = -1;
    if (clip >= 1) broadcast(ClipLoaded);
}

void StdWeaponReloadMechanic_Inst::save(StateStore& store)
{
    saveMechanicHeader(store, this, "StdWeaponReloadMechanic_Inst", type_, "StdWeaponReloadMechanic_Type");
    const auto key = reinterpret_cast<uintptr_t>(this);
    store.putText(key, std::to_string(clip));
    store.putBool(key, hidden ? 1 : 0);
    store.putBool(key, blinking ? 1 : 0);
}

void StdWeaponReloadMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return;
    // The saved clip is passed over: a restored weapon always has a full clip.
    const int c = store.getCursor(key);
    hidden = store.readBool(key, c + 1) != 0;
    clip = type_->capacity;
    blinking = false;
    if (!hidden) sendHud("BlinkReload", {false});
    store.setCursor(key, c + 3);
}

void StdWeaponReloadMechanic_Inst::showHud(bool show)
{
    if (show) showAmmo();
    else sendHud("SetAmmo", {std::string(" "), type_->capacity});
    sendHud("ShowAmmo", {show});
}
