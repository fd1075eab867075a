/*
 * Runs a weapon's reload from the key press to the refilled clip. A press either opens a timed
 * window, whose answer picks the animation, time and share of the clip, or skips it when a perfect
 * reload is granted at once. The chosen share is held while the reload timer runs and reaches the
 * clip only at its end. Messages from the firing mechanics take rounds out and decide when a
 * reload may start.
 */
#include "game/weapons/std_weapon_reload_mechanic.h"

#include <lua.hpp>

#include <algorithm>

#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/std_weapon_type.h"

std::unique_ptr<StdWeaponFunctionType> StdWeaponReloadMechanic_Intr::parse(lua_State* L, int weaponClass)
{
    auto type = std::make_unique<StdWeaponReloadMechanic_Type>();
    type->avatar = avatar_;
    type->skills = skills_;
    // A table that readTable refuses gives no type, and so no mechanic.
    if (!type->readTable(L, weaponClass, kKey)) return nullptr;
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
    : ActiveReloadInstance(weapon, input, type, system), type_(type)
{
}

// Leaves the clip alone: the share only waits here until the timer ends, so a reload cut short
// loads nothing.
void StdWeaponReloadMechanic_Inst::beginReload(const std::string& animation, float time, float loaded)
{
    if (weapon) weapon->playAnimation(animation, time);
    reloadTimer = time;
    share = loaded;
}

void StdWeaponReloadMechanic_Inst::onMessage(int32_t code, WeaponMessageArgs)
{
    switch (code) {
    // Reloading is barred from FiringStarted to FiringDone, so it cannot cut into a running shot.
    case FiringDone: reloadAllowed = true; break;
    case FiringStarted: reloadAllowed = false; break;
    case RoundFired:
        // The empty clip is told to every mechanic before the HUD shows 0.
        if (takeRound()) broadcast(ClipEmpty);
        showAmmo();
        break;
    case FillAmmo: fillClip(); break;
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
    findLevelMechanics();
}

void StdWeaponReloadMechanic_Inst::update(const Ozra::float3&, const Ozra::float3x4&, bool ready)
{
    blinkStep();

    if (activeTimer > 0) {
        if (const int answer = windowStep()) {
            const Outcome chosen = outcome(answer);
            beginReload(chosen.animation, chosen.time, chosen.share);
            // The bar gets the full time, because the countdown below takes this step's frame time
            // off only afterwards.
            sendHud("StartReloadProgressBar", {reloadTimer});
            tellOutcome(chosen, "");
        }
    }
    if (windowRanOut()) {
        // No sound: the player did not play.
        closeWindow();
        beginReload(type_->normalAnimation, type_->normalTime, type_->normalShare);
        sendHud("StartReloadProgressBar", {reloadTimer});
        sendHud("ReloadResult", {std::string("NORMAL_RELOAD")});
    }

    if (reloadTimer > 0) {
        // Held at 0 so that an overshoot cannot land on -1, the idle value: 0.5 s less a 1.5 s
        // frame gives 0, and the next step finishes the reload.
        reloadTimer = std::max(reloadTimer - gameFrameTime, 0.0f);
        keepCover();
    } else if (reloadTimer != -1) {
        // Adds the perk's surplus: a factor of 1.25 turns a share of 1 into 1.25, and a factor of
        // 1 changes nothing.
        if (inCover) share += float(type_->perkFactor(reload_perks::kBiggerClipInCover)) - 1;
        clip = clipOf(share, type_->capacity);
        showAmmo();
        reloading = false;
        reloadTimer = -1;
        broadcast(FiringEnabled);
        broadcast(ClipLoaded);
        // Flips at each finished reload; one dropped by unhide does not count.
        secondPerfect = !secondPerfect;
    } else {
        instantReloadStep();
    }

    // Only the start depends on ready; a reload already under way goes on without it.
    if (ready && reloadAllowed && !reloading && reloadPressed()) startReload();
}

void StdWeaponReloadMechanic_Inst::startReload()
{
    reloading = true;
    // Noted at the start, since the cover bonus is settled only when the reload ends.
    inCover = coverNow();
    broadcast(FiringDisabled);
    if (perfectAtOnce()) {
        beginReload(type_->fastAnimation, type_->fastTime, type_->perfectShare);
        tellPerfectAtOnce();
        sendHud("StartReloadProgressBar", {reloadTimer});
        return;
    }
    openWindow();
}

// Drops an unfinished reload and keeps the rounds from before it. ClipLoaded is sent only when
// there is at least one.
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
    saveClip(store, "StdWeaponReloadMechanic_Inst", "StdWeaponReloadMechanic_Type");
}

void StdWeaponReloadMechanic_Inst::load(StateStore& store, uintptr_t key) { loadClip(store, key); }

void StdWeaponReloadMechanic_Inst::showHud(bool show)
{
    if (show) showAmmo();
    else sendHud("SetAmmo", {std::string(" "), type_->capacity});
    sendHud("ShowAmmo", {show});
}
