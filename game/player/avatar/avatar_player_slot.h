// One player's weapons: the main, temporary and pending lists, the weapon in hand (the current
// weapon of the active list), switching with its put-down and draw moves, grenades and the throw's
// switch to the grenade weapon and back, the aiming ray, and the flags the weapons read. It tells
// the HUD ("hud") through its owner; the first argument of every message is the player index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/player/menu_sink.h"

class AvatarMechanic;
class StateStore;
class WeaponInstance;

// An ordered list of weapons and the index of the current one (-1 none). The slot owns the
// weapons of its three lists; one instance may stand in more than one list and is deleted once.
struct WeaponList {
    std::vector<WeaponInstance*> weapons;
    int32_t current = -1;

    // The current weapon, or null when the index is outside the list.
    WeaponInstance* currentWeapon() const
    {
        return current >= 0 && size_t(current) < weapons.size() ? weapons[size_t(current)] : nullptr;
    }
};

class AvatarPlayerSlot {
public:
    // The mechanic that makes a weapon a grenade weapon.
    static constexpr const char* kThrowMechanic = "STD_THROW_MECHANIC";
    // Switch kinds.
    static constexpr int kSwitchInList = 0;
    static constexpr int kSwitchToMain = 1;
    static constexpr int kSwitchToTemporary = 2;
    // Choice for selectWeapon: the next weapon.
    static constexpr int kNextWeapon = -2;

    // Empty lists, player index -1, the default state (no HUD message with player -1).
    AvatarPlayerSlot();
    // Releases the weapons.
    ~AvatarPlayerSlot();
    // A copy of the lists' pointers would delete twice: slots are made in place.
    AvatarPlayerSlot(const AvatarPlayerSlot&) = delete;
    AvatarPlayerSlot& operator=(const AvatarPlayerSlot&) = delete;

    // The weapon in hand, or null when the active list has none (a weapon name that named no type
    // leaves a list empty): every operation on the weapon in hand then does nothing.
    WeaponInstance* weaponInHand() const;
    WeaponList& activeList() { return mainListActive ? mainList : temporaryList; }
    const WeaponList& activeList() const { return mainListActive ? mainList : temporaryList; }

    // Every step: the switch, the cursor, the blockade mark, the ready flag, the aiming ray
    // (origin and direction through the aim transform) and the weapon in hand's update.
    void update(const Ozra::float3& aimDirection, const Ozra::float3x4& aimTransform, float cursorX, float cursorY);
    // choice: kNextWeapon or an index of the active list.
    void selectWeapon(float time, int choice);
    // Returns the grenade count (unchanged when the throw is refused).
    int startGrenadeThrow();
    // The end of a throw: back to the weapon held before.
    void switchBack();
    // The slot takes the weapons over.
    void setMainWeapons(std::vector<WeaponInstance*> weapons);
    // CHANGE_WEAPON: "std" (any case) goes back to the main list; another name gives the first of
    // the owner's types with that name as a temporary weapon once the weapon in hand is down.
    void changeWeapon(const std::string& name, float time);
    void setShootingEnabled(bool enabled);
    void setWeaponDown(bool down, float time);
    void setCover(bool cover, float time);
    // The smaller of count and the maximum, never below 0.
    void setGrenades(int count);
    // Deletes every weapon of the three lists once and empties them.
    void releaseWeapons();
    void save(StateStore& store);
    // null: the default state.
    void restore(StateStore* store);
    // Sends a "hud" function with the player index before the values (nothing without an owner).
    void sendHud(const std::string& function, std::vector<MenuSinkValue> values) const;

    bool instantReload() const { return instantReload_; }
    bool infiniteAmmo() const { return infiniteAmmo_; }
    float damageMultiplier() const { return damageMultiplier_; }

    // Fields, in the order the design lists them; the mechanic sets several directly.
    AvatarMechanic* owner = nullptr;
    int32_t switchTarget = 0;
    int32_t switchKind = 0;
    int32_t switchState = 0;  // 0 idle, 1 putting down, 2 drawing
    WeaponList pendingList;
    bool shootingEnabled = true;
    bool blockadeShown = false;
    bool avatarSetting = true;
    bool shown = true;
    bool dead = false;
    bool bouncing = true;
    Ozra::float3 aimOrigin{0, 0, 0};
    Ozra::float3 aimDirection{0, 0, 0};
    float damageMultiplier_ = 1.0f;
    bool instantReload_ = false;
    bool infiniteAmmo_ = false;
    WeaponList mainList;
    WeaponList temporaryList;
    bool mainListActive = true;
    int32_t grenades = 0;
    int32_t grenadeMaximum = 0;
    bool throwInProgress = false;
    int32_t rememberedIndex = -1;
    bool weaponsDown = false;
    int32_t playerIndex = -1;
    bool weaponChangeAllowed = true;

private:
    void startSwitch(int kind, int target, float time);
    void advanceSwitch();
    // The weapon in hand comes up after a switch: shown, its HUD, bouncing, then drawn unless the
    // weapons are down.
    void finishSwitch();
    // "SetWeapons" for the active list; nothing while it has no weapon in hand (no index or name
    // outside the list is sent).
    void sendSetWeapons() const;
    // Index of the first weapon of the active list with the throw mechanic, or -1.
    int findThrowWeapon() const;
    // Deletes each of the weapons once, unless one of the slot's lists holds it.
    void deleteUnheld(const std::vector<WeaponInstance*>& weapons);
    // Empties the list and deletes its weapons that no other list of the slot holds.
    void dropList(WeaponList& list);
    void saveList(StateStore& store, WeaponList& list);
    void restoreList(StateStore& store, WeaponList& list);
};
