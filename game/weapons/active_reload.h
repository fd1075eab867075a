// What the magazine reload ("STD_RELOAD_MECHANIC") and the shell-by-shell reload
// ("STD_SHOTGUN_RELOAD_MECHANIC") share: the clip and reload keys of their tables with the skills'
// and perks' adjustments, and one player's side of the active-reload timing game judged by the
// HUD (its calls, the outcome, covers, rage, sounds, the low-ammo blink, the instant reload and
// the checkpoint values).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/player/menu_sink.h"
#include "game/weapons/std_weapon_mechanic.h"

struct lua_State;
class AvatarMechanic;
class CoverQuery;
class RageAdder;
class Skills;

// The configuration both reload families read.
class ActiveReloadType : public StdWeaponFunctionType {
public:
    // Reads the shared keys of the family's table (at the top of the stack, GUN_DATA at index 1):
    // false, said in one line naming key, for a missing or unusable "capacity" (below 1 after the
    // bonus). A missing or unusable time takes 1 s and a missing zone table zones of 0, noted;
    // shares not given keep what the type holds.
    bool readTable(lua_State* L, int weaponClass, const char* key);
    // A perk's factor; one the skills file does not give, or that is no finite number, is 1.
    double perkFactor(int id) const;
    bool perkFlag(int id) const;

    int capacity = 0;
    std::string normalAnimation;
    float normalTime = 1.0f;
    std::string fastAnimation;
    float fastTime = 1.0f;
    std::string jammedAnimation;
    float jammedTime = 1.0f;
    float activeReloadTime = 1.0f;
    float zoneFirst = 0, zoneSecond = 0, zoneThird = 0;  // percent of the window
    AvatarMechanic* avatar = nullptr;
    Skills* skills = nullptr;
    float jamShare = 0.5f, normalShare = 1.0f, perfectShare = 2.0f;

    // What the loader could not use, said once (with the weapon's file) by the first instance.
    std::vector<std::string> notes;
    bool notesSaid = false;
};

// Perk ids the reloads read.
namespace reload_perks {
constexpr int kFasterReload = 24;
constexpr int kBiggerClipInCover = 21;
}  // namespace reload_perks

// share × capacity truncated toward zero, held to what an int holds (never below 0).
int clipOf(double share, int capacity);

// One player's reload of either family.
class ActiveReloadInstance : public StdWeaponFunctionInstance {
public:
    // The answers "FinishActiveReload" gives.
    static constexpr int kJammed = 1, kPerfect = 2, kNormal = 3;

    // What the HUD's judgement of the window chose: the animation and time, the share, the sound
    // (0 fail, 1 ok, 2 perfect), the rage given with the wrath perk (0: none), the result and the
    // combo call.
    struct Outcome {
        const std::string& animation;
        float time;
        float share;
        int sound;
        float rage;
        const char* result;
        const char* combo;
    };

    ActiveReloadInstance(StdWeaponInstance* weapon, WeaponInputInterface* input, ActiveReloadType* type,
                         OnRSystem* system);

    void hide(float time) override;

    StdWeaponInstance* weapon;
    WeaponInputInterface* input;
    float activeTimer = -1;  // the active-reload window; -1 when closed
    OnRSystem* system;
    int clip = 0;
    bool reloadAllowed = true;
    bool blinking = false;
    bool hidden = false;
    float share = 1.0f;
    bool secondPerfect = false;
    bool inCover = false;
    CoverQuery* coverManager = nullptr;
    // The level's rage meter ("RAGE_MECHANIC"), looked up at reset with the covers; null: no rage.
    RageAdder* rage = nullptr;

protected:
    int player() const;
    // A "hud" call with the player index before the values.
    void sendHud(const char* function, std::vector<MenuSinkValue> values) const;
    // A "hud" function asked for one result with the player index; no menu: no answer.
    std::vector<MenuSinkValue> askHud(const char* function) const;
    void broadcast(int32_t code);
    void showAmmo() const;
    bool coverNow() const;
    // Drops the cover bonus once the player has left cover.
    void keepCover();
    bool reloadPressed() const;
    // The covers and the rage meter of the level (at reset).
    void findLevelMechanics();

    // One round reported: counted unless the player's ammunition is infinite (an empty clip stays
    // empty); true when the clip is empty after a counted round.
    bool takeRound();
    // The clip topped up to the capacity (a fuller one is kept) and shown.
    void fillClip();
    // The low-ammo blink of a shown weapon: on at 10 % or less, off above.
    void blinkStep();
    // With the rage's instant reload and infinite ammunition, an unfull clip is refilled at once.
    void instantReloadStep();

    // The window's step: counts it down, drops the cover bonus on leaving cover; a press closes it
    // and answers the HUD's outcome, else 0.
    int windowStep();
    // The window ran out without a press.
    bool windowRanOut() const { return activeTimer <= 0 && activeTimer != -1; }
    // Hides the timed-out window and its combo.
    void closeWindow();
    // "StartActiveReload" with the zones as fractions and the window's length.
    void openWindow();
    // The outcome's choice: 1 jammed, 2 perfect, anything else normal.
    Outcome outcome(int answer) const;
    // The outcome's sound and, with the wrath perk, its rage.
    void soundAndRage(const Outcome& chosen) const;
    // The outcome's sound, rage, result (with the family's suffix) and combo.
    void tellOutcome(const Outcome& chosen, const char* resultSuffix);
    // With "PerfectReloadCoDwa", every second reload is perfect without the window.
    bool perfectAtOnce() const;
    // The perfect reload without the window: its sound, rage and "ExcelentReload".
    void tellPerfectAtOnce();

    // The clip (as text), then whether the weapon is put away and blinks (a byte each).
    void saveClip(StateStore& store, const char* instanceClass, const char* typeClass);
    // Reads what saveClip wrote: the clip comes back full and the blink off; false without an entry.
    bool loadClip(StateStore& store, uintptr_t key);

    ActiveReloadType* base_;
};
