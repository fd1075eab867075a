/*
 * Runs a reload as a chain of countdowns stepped by update. The outcome of the timing window fixes
 * the animation, time and share of the insertions, and from then on loading hands control to
 * sequenceStep, where beforeTimer, shellTimer and afterTimer follow one another. Messages steer
 * the chain from outside: firing blocks a new reload, and a shot attempt during an insertion ends
 * the chain early. The parsed type holds the times, animations and counters its instances share,
 * while the timers belong to one instance.
 */
#include "game/weapons/std_weapon_shotgun_reload_mechanic.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/gun_table_fields.h"
#include "game/weapons/std_weapon_type.h"

namespace {

// The opening or closing time: 0 when the file does not give it (that phase ends at its first
// step), and 0 with a note for one that is no number of seconds at or above 0.
float phaseTime(lua_State* L, int table, const char* key, StdWeaponShotgunReloadMechanic_Type& type)
{
    double seconds = 0;
    const gun_table::Field field = gun_table::numberField(L, table, key, seconds, gun_table::Refusal::Quiet);
    if (field == gun_table::Field::Absent) return 0;
    if (field == gun_table::Field::Bad || seconds < 0) {
        type.notes.push_back(std::string("an unusable ") + key + "; it is 0");
        return 0;
    }
    // The perk factor is applied once, when the table is read: 0.5 s with a factor of 0.8 is
    // stored as 0.4 s. The clamp runs in double, before the narrowing to float.
    return float(std::clamp(seconds * type.perkFactor(reload_perks::kFasterReload), 0.0, gun_table::kNumberLimit));
}

}  // namespace

std::unique_ptr<StdWeaponFunctionType> StdWeaponShotgunReloadMechanic_Intr::parse(lua_State* L, int weaponClass)
{
    auto type = std::make_unique<StdWeaponShotgunReloadMechanic_Type>();
    type->avatar = avatar_;
    type->skills = skills_;
    if (!type->readTable(L, weaponClass, kKey)) return nullptr;
    const int table = lua_gettop(L);
    gun_table::textField(L, table, "before_reload_anim", type->beforeAnimation);
    type->beforeTime = phaseTime(L, table, "before_reload_speed", *type);
    gun_table::textField(L, table, "after_reload_anim", type->afterAnimation);
    type->afterTime = phaseTime(L, table, "after_reload_speed", *type);
    return type;
}

StdWeaponShotgunReloadMechanic_Type::StdWeaponShotgunReloadMechanic_Type()
{
    // Shells per insertion: one, or two for a perfect reload.
    jamShare = 1;
    normalShare = 1;
    perfectShare = 2;
}

std::unique_ptr<StdWeaponFunctionInstance> StdWeaponShotgunReloadMechanic_Type::createInstance(
    StdWeaponInstance* weapon, OnRSystem* system, MyGameplayScene*)
{
    return std::make_unique<StdWeaponShotgunReloadMechanic_Inst>(weapon, firstInstanceInput(weapon, notes, notesSaid),
                                                                 this, system);
}

std::string StdWeaponShotgunReloadMechanic_Type::countersText() const
{
    return "shells inserted " + std::to_string(shellsInserted) + ", reload break-offs " + std::to_string(breakOffs);
}

StdWeaponShotgunReloadMechanic_Inst::StdWeaponShotgunReloadMechanic_Inst(StdWeaponInstance* weapon,
                                                                         WeaponInputInterface* input,
                                                                         StdWeaponShotgunReloadMechanic_Type* type,
                                                                         OnRSystem* system)
    : ActiveReloadInstance(weapon, input, type, system), type_(type)
{
}

void StdWeaponShotgunReloadMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    switch (code) {
    case FiringDone: reloadAllowed = true; break;
    case FiringStarted: reloadAllowed = false; break;
    case RoundFired: {
        const bool empty = takeRound();
        showAmmo();
        if (empty) broadcast(ClipEmpty);
        break;
    }
    // Every shot attempt tells it, also while this reload keeps firing off; it counts only
    // during an insertion.
    case TriggerPulled:
        // The flag only marks the wish: the running insertion still finishes and its shells go in
        // before insertShells turns to closing. With shellTimer at 0 or -1 the attempt is ignored.
        if (loading && shellTimer > 0) breakOff = true;
        break;
    case FillAmmo: fillClip(); break;
    default: break;
    }
}

void StdWeaponShotgunReloadMechanic_Inst::reset()
{
    // With the timers at -1 and loading false, sequenceStep has nothing left to do, so a reload
    // under way is dropped without its closing messages.
    activeTimer = -1;
    shellTimer = -1;
    beforeTimer = -1;
    afterTimer = -1;
    breakOff = false;
    reloadAllowed = true;
    loading = false;
    blinking = false;
    hidden = true;
    findLevelMechanics();
}

void StdWeaponShotgunReloadMechanic_Inst::chooseInsertion(const Outcome& chosen)
{
    // Kept for the whole sequence, as each insertion reuses them: with a share of 2, a clip of 2
    // out of 8 takes three insertions (4, 6, 8).
    shellAnimation = chosen.animation;
    shellTime = chosen.time;
    share = chosen.share;
}

void StdWeaponShotgunReloadMechanic_Inst::openWeapon()
{
    loading = true;
    if (weapon) weapon->playAnimation(type_->beforeAnimation, type_->beforeTime);
    // With a time of 0 no animation plays and the timer starts at 0, which is not -1, so the next
    // sequenceStep goes straight on to the first insertion.
    beforeTimer = type_->beforeTime;
}

void StdWeaponShotgunReloadMechanic_Inst::startInsertion()
{
    if (weapon) weapon->playAnimation(shellAnimation, shellTime);
    sendHud("StartReloadProgressBar", {shellTime});
    shellTimer = shellTime;
}

void StdWeaponShotgunReloadMechanic_Inst::insertShells()
{
    // At least one shell per insertion, so a share below one still fills the clip in the end.
    const double shells = std::max(1.0, std::trunc(double(share)));
    const int limit = clipOf(inCover ? type_->perkFactor(reload_perks::kBiggerClipInCover) : 1.0, type_->capacity);
    const int before = clip;
    // The limit caps the sum: 7 shells in a clip of 8 plus 2 gives 8, and one is counted. If the
    // limit has shrunk below the clip, the clip comes down to it and the check below keeps the
    // counter from falling.
    clip = int(std::min(double(clip) + shells, double(limit)));
    if (clip > before) type_->shellsInserted += clip - before;
    showAmmo();
    if (breakOff || clip >= limit) {
        // -1 ends the insertions. The closing starts counting in the next sequenceStep, since the
        // afterTimer block has already been passed in this one.
        shellTimer = -1;
        afterTimer = type_->afterTime;
        if (weapon) weapon->playAnimation(type_->afterAnimation, type_->afterTime);
    } else {
        startInsertion();
    }
}

void StdWeaponShotgunReloadMechanic_Inst::sequenceStep()
{
    // The timers stop at 0 on their way down: -1 means "not running".
    const float dt = gameFrameTime;
    // A timer that reaches 0 waits there for the next step to act on it: 0.5 s at 0.2 s a frame
    // goes 0.3, 0.1, 0, and the fourth step starts the insertion. The shell timer set then already
    // loses this frame's time further down.
    if (beforeTimer > 0) {
        beforeTimer = std::max(beforeTimer - dt, 0.0f);
        keepCover();
    } else if (beforeTimer != -1) {
        beforeTimer = -1;
        startInsertion();
        secondPerfect = !secondPerfect;
    }

    if (afterTimer > 0) {
        afterTimer = std::max(afterTimer - dt, 0.0f);
    } else if (afterTimer != -1) {
        afterTimer = -1;
        // Cleared before the messages go out, so a mechanic that reacts to them finds the sequence
        // over.
        loading = false;
        if (breakOff) {
            broadcast(FireRequest);
            ++type_->breakOffs;
        }
        breakOff = false;
        broadcast(FiringEnabled);
        broadcast(ClipLoaded);
        reloadAllowed = true;
    }

    // Leaving cover between insertions takes the cover's bigger clip away for the rest.
    if (shellTimer > 0) {
        shellTimer = std::max(shellTimer - dt, 0.0f);
        keepCover();
    } else if (shellTimer != -1) {
        insertShells();
    }
}

void StdWeaponShotgunReloadMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool ready)
{
    blinkStep();

    if (activeTimer > 0) {
        if (const int answer = windowStep()) {
            const Outcome chosen = outcome(answer);
            chooseInsertion(chosen);
            tellOutcome(chosen, "_SHOTGUN");
            openWeapon();
            broadcast(FiringDisabled);
        }
    }
    if (windowRanOut()) {
        closeWindow();
        chooseInsertion(outcome(kNormal));
        openWeapon();
        broadcast(FiringDisabled);
        sendHud("ReloadResult", {std::string("NORMAL_RELOAD_SHOTGUN")});
    }

    if (loading) sequenceStep();
    else instantReloadStep();

    // Comes last, so a reload begun here takes its first step in the next update, while one that
    // ended above can be followed by a new one at once.
    if (ready && reloadAllowed && reloadPressed()) startReload();
}

void StdWeaponShotgunReloadMechanic_Inst::startReload()
{
    broadcast(FiringDisabled);
    reloadAllowed = false;
    inCover = coverNow();
    if (perfectAtOnce()) {
        chooseInsertion(outcome(kPerfect));
        tellPerfectAtOnce();
        openWeapon();
        activeTimer = -1;
        return;
    }
    openWindow();
}

void StdWeaponShotgunReloadMechanic_Inst::unhide(float) { hidden = false; }

void StdWeaponShotgunReloadMechanic_Inst::save(StateStore& store)
{
    saveClip(store, "StdWeaponShotgunReloadMechanic_Inst", "StdWeaponShotgunReloadMechanic_Type");
}

void StdWeaponShotgunReloadMechanic_Inst::load(StateStore& store, uintptr_t key)
{
    if (loadClip(store, key)) showAmmo();
}

void StdWeaponShotgunReloadMechanic_Inst::showHud(bool show)
{
    if (show) showAmmo();
    sendHud("ShowAmmo", {show});
}
