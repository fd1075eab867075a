/*
 * Implements the parts of an active reload that the reload families share. At load, readTable
 * turns a weapon's Lua table and the player's skills into capacity, times, zones and clip shares.
 * At run time an instance opens a timed window on the HUD, steps it each frame until a press or a
 * timeout, and maps the HUD's verdict to an animation, time, share, sound, rage and combo call.
 * The instance also counts rounds, drives the low-ammo blink and writes its state to checkpoints.
 * The type is shared configuration that the instance reads through base_, so it has to outlive the
 * instance.
 */
#include "game/weapons/active_reload.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/input_interfaces.h"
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

// Rage a perfect reload gives with the wrath perk, and what a jammed one takes (the whole meter).
constexpr float kPerfectRage = 5.0f;
constexpr float kJammedRage = -100000.0f;

using gun_table::Field;
using gun_table::kNumberLimit;
using gun_table::numberField;
using gun_table::subTable;
using gun_table::textField;

// The outcome of a "FinishActiveReload" answer: its first value as an integer (a float
// truncated), or 0 when there is none that reads as one.
int outcomeOf(const std::vector<MenuSinkValue>& answer)
{
    if (answer.empty()) return 0;
    if (const int* n = std::get_if<int>(&answer.front())) return *n;
    if (const float* f = std::get_if<float>(&answer.front())) {
        // The bound comes before the cast because converting a NaN or a float outside the int
        // range is undefined.
        if (std::isfinite(*f) && std::fabs(*f) < 1e6f) return int(*f);
    }
    return 0;
}

}  // namespace

// A share of 0.5 with capacity 7 gives 3.5, so 3 rounds. The negated test also sends NaN to 0, and
// the upper check keeps the cast within int.
int clipOf(double share, int capacity)
{
    const double rounds = std::trunc(share * capacity);
    if (!(rounds > 0)) return 0;
    return rounds >= double(INT_MAX) ? INT_MAX : int(rounds);
}

double ActiveReloadType::perkFactor(int id) const
{
    const double value = skills ? skills->perkValue(id, 1.0f) : 1.0;
    return std::isfinite(value) ? value : 1.0;
}

bool ActiveReloadType::perkFlag(int id) const { return skills && skills->perkFlag(id); }

bool ActiveReloadType::readTable(lua_State* L, int weaponClass, const char* key)
{
    // Keeps the table's absolute index, which stays valid while values are pushed above it and
    // serves as the level to restore the stack to.
    const int table = lua_gettop(L);

    const std::string weapon = gun_table::weaponLabel(L);

    double configured = 0;
    const Field capacityField = numberField(L, table, "capacity", configured, gun_table::Refusal::Quiet);
    // Skill and perk bonuses add rather than multiply: 1.2 and 1.1 give 1.3, so a configured 30
    // becomes 39 after rounding to nearest.
    double ammoBonus = skills ? double(skills->weaponAmmo(weaponClass)) + perkFactor(kBiggerAmmoClips) - 1 : 1.0;
    if (!std::isfinite(ammoBonus)) ammoBonus = 1.0;
    const double rounds = std::floor(configured * ammoBonus + 0.5);
    // Written as a negation so that NaN is refused too. Blinking divides by the capacity, so one
    // below 1 must not get through; 0.4 rounds to 0 and is refused here.
    if (capacityField != Field::Ok || !(rounds >= 1)) {
        std::fprintf(stderr, "%s: %s has %s capacity; the weapon has no reload\n", weapon.c_str(), key,
                     capacityField == Field::Absent ? "no" : "an unusable");
        return false;
    }
    capacity = int(std::min(rounds, kNumberLimit));

    const double faster = perkFactor(reload_perks::kFasterReload);
    // A time the file does not give, or one that is no number of seconds at or above 0, is 1 s.
    const auto time = [&](const char* name, double factor) {
        double seconds = 1.0;
        const Field field = numberField(L, table, name, seconds, gun_table::Refusal::Quiet);
        if (field != Field::Ok || seconds < 0) {
            seconds = 1.0;
            notes.push_back(std::string(field == Field::Absent ? "no " : "an unusable ") + name + "; it is 1 s");
        }
        return float(std::clamp(seconds * factor, 0.0, kNumberLimit));
    };
    textField(L, table, "normal_reload_anim", normalAnimation);
    normalTime = time("normal_reload_speed", faster);
    textField(L, table, "fast_reload_anim", fastAnimation);
    fastTime = time("fast_reload_speed", faster);
    textField(L, table, "jammed_reload_anim", jammedAnimation);
    jammedTime = time("jammed_reload_speed", faster);
    // The window's two perk factors combine additively as well: 0.8 for faster reloads and 1.5 for
    // a longer window give 1.3 times the configured length.
    activeReloadTime = time("active_reload_lasting", faster + perkFactor(kActiveReloadLasting) - 1);

    double first = 0, second = 0, third = 0;
    if (const int zones = subTable(L, table, "active_reload_zones")) {
        numberField(L, zones, "first", first);
        numberField(L, zones, "second", second);
        numberField(L, zones, "third", third);
    } else {
        notes.push_back("no active_reload_zones table; the zones are 0");
    }
    // Drops the zones table and anything read from it, so the next subTable call starts from the
    // same stack level.
    lua_settop(L, table);
    // The skill widens the perfect zone backwards: its end stays where the file puts it.
    double widen = skills ? double(skills->weaponReload(weaponClass)) : 1.0;
    if (!std::isfinite(widen)) widen = 1.0;
    // With first 40, second 10 and a skill factor of 1.5, the zone starts at 35 and is 15 wide, so
    // it still ends at 50.
    zoneFirst = float(std::clamp(first - (widen - 1) * second, -kNumberLimit, kNumberLimit));
    zoneSecond = float(std::clamp(second * widen, -kNumberLimit, kNumberLimit));
    zoneThird = float(third);

    // Without this table the shares stay at the type's own values, and no note is added.
    if (const int shares = subTable(L, table, "capacity_multiplier")) {
        double jam = 0, normal = 0, perfect = 0;
        numberField(L, shares, "jam", jam);
        numberField(L, shares, "normal", normal);
        numberField(L, shares, "perfect", perfect);
        jamShare = float(jam);
        normalShare = float(normal);
        perfectShare = float(perfect);
    }
    lua_settop(L, table);
    return true;
}

// The clip starts full, so the type must be non-null and its table already read.
ActiveReloadInstance::ActiveReloadInstance(StdWeaponInstance* weapon, WeaponInputInterface* input,
                                           ActiveReloadType* type, OnRSystem* system)
    : weapon(weapon), input(input), system(system), clip(type->capacity), base_(type)
{
}

int ActiveReloadInstance::player() const { return weapon ? weapon->playerIndex() : 0; }

// The values are taken by copy so the player index can be put in front, where the HUD functions
// expect it.
void ActiveReloadInstance::sendHud(const char* function, std::vector<MenuSinkValue> values) const
{
    values.insert(values.begin(), MenuSinkValue(player()));
    AvatarMechanic::sendToHud(function, values);
}

std::vector<MenuSinkValue> ActiveReloadInstance::askHud(const char* function) const
{
    MenuSink* sink = AvatarMechanic::menuSink();
    if (!sink) return {};
    return sink->callComponentFunction("hud", function, {player()}, 1);
}

void ActiveReloadInstance::broadcast(int32_t code)
{
    if (weapon) weapon->broadcastMessage(WeaponMessage{code, {}});
}

void ActiveReloadInstance::showAmmo() const { sendHud("SetAmmo", {clip, base_->capacity}); }

bool ActiveReloadInstance::coverNow() const
{
    int direction = -1;
    return coverManager && coverManager->currentCover(direction);
}

// This can only clear the bonus; re-entering cover does not bring it back here.
void ActiveReloadInstance::keepCover()
{
    if (inCover && !coverNow()) inCover = false;
}

// True only on the frame the action goes down, so holding the button counts as one press.
bool ActiveReloadInstance::reloadPressed() const
{
    const int p = player();
    return input && input->weaponActionDown(p, base_->inputMode) && !input->weaponActionWasDown(p, base_->inputMode);
}

// A mechanic that is not found, or is of another class, leaves a null pointer, which coverNow and
// soundAndRage both check. The pointers are not owned.
void ActiveReloadInstance::findLevelMechanics()
{
    coverManager = system ? dynamic_cast<CoverQuery*>(system->findMechanic("CoverManager")) : nullptr;
    rage = system ? dynamic_cast<RageAdder*>(system->findMechanic("RAGE_MECHANIC")) : nullptr;
}

// A weapon without a player slot counts its rounds as finite. A clip of 1 drops to 0 and returns
// true; infinite ammunition returns false without touching the clip.
bool ActiveReloadInstance::takeRound()
{
    const AvatarPlayerSlot* slot = weapon ? weapon->playerSlot() : nullptr;
    if (slot && slot->infiniteAmmo()) return false;
    // A round reported on an empty clip (a shot already under way) leaves it empty.
    if (clip > 0) --clip;
    return clip == 0;
}

void ActiveReloadInstance::fillClip()
{
    clip = std::max(clip, base_->capacity);
    showAmmo();
}

// The blinking flag limits HUD calls to changes of state. With capacity 30 the blink starts at 3
// rounds and stops at 4; with capacity 5 only an empty clip blinks, since one round is already 20
// %.
void ActiveReloadInstance::blinkStep()
{
    if (hidden) return;
    const float filled = float(clip) / float(base_->capacity);
    if (filled <= 0.1f && !blinking) {
        sendHud("BlinkReload", {true});
        blinking = true;
    } else if (filled > 0.1f && blinking) {
        sendHud("BlinkReload", {false});
        blinking = false;
    }
}

void ActiveReloadInstance::instantReloadStep()
{
    const AvatarPlayerSlot* slot = weapon ? weapon->playerSlot() : nullptr;
    // Both slot states are needed. The test is for a difference, so a clip above capacity is also
    // set back to it, whereas fillClip would keep it.
    if (slot && slot->instantReload() && slot->infiniteAmmo() && clip != base_->capacity) {
        broadcast(FiringEnabled);
        broadcast(ClipLoaded);
        clip = base_->capacity;
        showAmmo();
    }
}

// Call this only while the window is open: a closed timer of -1 would be raised to 0 and
// windowRanOut would then report a timeout. A press on the frame the timer reaches 0 still counts,
// because the input is read after the countdown and sets the timer to -1.
int ActiveReloadInstance::windowStep()
{
    // The timers stop at 0 on their way down: -1 means "not running".
    activeTimer = std::max(activeTimer - gameFrameTime, 0.0f);
    keepCover();
    if (!reloadPressed()) return 0;
    activeTimer = -1;
    // No answer, or one that is none of the three, goes on as a normal reload: leaving the reload
    // unfinished would keep firing blocked.
    const int answer = outcomeOf(askHud("FinishActiveReload"));
    return answer == kJammed || answer == kPerfect ? answer : kNormal;
}

// Setting -1 makes windowRanOut false again, so one timeout is handled once. The HUD's answer to
// the hide call is not used.
void ActiveReloadInstance::closeWindow()
{
    askHud("HideActiveReload");
    sendHud("DeactivateCombo", {std::string("clip")});
    activeTimer = -1;
}

void ActiveReloadInstance::openWindow()
{
    const ActiveReloadType& t = *base_;
    activeTimer = t.activeReloadTime;
    // The zones are held as percentages and sent as fractions, so a start of 35 goes out as 0.35;
    // the length stays in seconds.
    sendHud("StartActiveReload",
            {t.zoneFirst * 0.01f, t.zoneSecond * 0.01f, t.zoneThird * 0.01f, t.activeReloadTime});
}

// The animation is a reference into the type's strings, so a result must not be kept longer than
// the type. Sound and rage are fixed per outcome, while times and shares come from the weapon's
// table.
ActiveReloadInstance::Outcome ActiveReloadInstance::outcome(int answer) const
{
    const ActiveReloadType& t = *base_;
    switch (answer) {
    case kJammed: return {t.jammedAnimation, t.jammedTime, t.jamShare, 0, kJammedRage, "JAM_RELOAD", "DeactivateCombo"};
    case kPerfect:
        return {t.fastAnimation, t.fastTime, t.perfectShare, 2, kPerfectRage, "PERFECT_RELOAD", "ActivateCombo"};
    default: return {t.normalAnimation, t.normalTime, t.normalShare, 1, 0, "NORMAL_RELOAD", "DeactivateCombo"};
    }
}

void ActiveReloadInstance::soundAndRage(const Outcome& chosen) const
{
    if (base_->avatar) base_->avatar->playActiveReloadSound(chosen.sound);
    // A normal reload carries 0 rage and never reaches the meter. A jam's large negative amount
    // goes through the same call as a perfect reload's gain.
    if (chosen.rage != 0 && rage && base_->perkFlag(kWrathFromPerfectReload)) rage->addRage(chosen.rage);
}

void ActiveReloadInstance::tellOutcome(const Outcome& chosen, const char* resultSuffix)
{
    soundAndRage(chosen);
    sendHud("ReloadResult", {std::string(chosen.result) + resultSuffix});
    sendHud(chosen.combo, {std::string("clip")});
}

bool ActiveReloadInstance::perfectAtOnce() const
{
    return secondPerfect && base_->perkFlag(kPerfectReloadEverySecond);
}

// Borrows just the sound and rage of the perfect outcome; the ReloadResult and combo calls that
// tellOutcome makes are not sent.
void ActiveReloadInstance::tellPerfectAtOnce()
{
    soundAndRage(outcome(kPerfect));
    sendHud("ExcelentReload", {});
}

// The blink is switched off before hidden is set, and blinkStep then does nothing while hidden
// stays true, so the HUD is not left blinking for a weapon put away.
void ActiveReloadInstance::hide(float)
{
    sendHud("BlinkReload", {false});
    blinking = false;
    hidden = true;
}

// The object's address is the key. loadClip reads by position, so the order of clip, hidden and
// blinking must change in both places together.
void ActiveReloadInstance::saveClip(StateStore& store, const char* instanceClass, const char* typeClass)
{
    saveMechanicHeader(store, this, instanceClass, base_, typeClass);
    const auto key = reinterpret_cast<uintptr_t>(this);
    store.putText(key, std::to_string(clip));
    store.putBool(key, hidden ? 1 : 0);
    store.putBool(key, blinking ? 1 : 0);
}

bool ActiveReloadInstance::loadClip(StateStore& store, uintptr_t key)
{
    if (!store.hasEntry(key)) return false;
    // The saved clip is passed over: a restored weapon always has a full clip.
    const int c = store.getCursor(key);
    // The cursor stands at the clip text, so hidden is one further on. The saved blink at c + 2 is
    // passed over as well, since a full clip has nothing to blink for, and c + 3 leaves the cursor
    // after all three values for whatever is read next.
    hidden = store.readBool(key, c + 1) != 0;
    clip = base_->capacity;
    blinking = false;
    if (!hidden) sendHud("BlinkReload", {false});
    store.setCursor(key, c + 3);
    return true;
}
