/*
 * Runs one player's weapons: it owns the weapon instances in a pending, a main and a temporary
 * list, swaps the one in hand and saves and restores the lot. Requests such as selectWeapon,
 * changeWeapon and startGrenadeThrow only start hiding the current weapon and note a kind and a
 * target. The swap itself happens later in advanceSwitch, which update runs first in each step,
 * and finishSwitch then draws the new weapon. switchState ties them together: 0 is idle, 1 putting
 * down, 2 drawing. Lists may share an instance, so weapons leave their list first and are deleted
 * only if no list still holds them.
 */
#include "game/player/avatar/avatar_player_slot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/weapon_type.h"

namespace {

bool holds(const WeaponList& list, const WeaponInstance* weapon)
{
    return std::find(list.weapons.begin(), list.weapons.end(), weapon) != list.weapons.end();
}

// A null entry counts as invalid too, so callers may dereference the weapon after this check. The
// -1 of an empty list fails the first test.
bool validIndex(const WeaponList& list, int64_t index)
{
    return index >= 0 && uint64_t(index) < list.weapons.size() && list.weapons[size_t(index)];
}

int32_t floatBits(float value)
{
    int32_t bits;
    // Copies the bits without converting the number: 1.0f gives 1065353216, not 1. The integer
    // store keeps it exactly and restore reads it back with readFloat.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// A null store takes the defaults branch of restore, so a new slot and a reset one start from the
// same values.
AvatarPlayerSlot::AvatarPlayerSlot()
{
    restore(nullptr);
    blockadeShown = false;
    bouncing = true;
}

AvatarPlayerSlot::~AvatarPlayerSlot() { releaseWeapons(); }

WeaponInstance* AvatarPlayerSlot::weaponInHand() const { return activeList().currentWeapon(); }

// Puts the player index in front of the values, so callers pass only their own: {2} from player 0
// goes out as {0, 2}. Without an owner nothing is sent.
void AvatarPlayerSlot::sendHud(const std::string& function, std::vector<MenuSinkValue> values) const
{
    if (!owner) return;
    values.insert(values.begin(), MenuSinkValue(int(playerIndex)));
    owner->sendHud(function, values);
}

void AvatarPlayerSlot::update(const Ozra::float3& aim, const Ozra::float3x4& view, float cursorX, float cursorY)
{
    // Has to run before the weapon is fetched: a completed switch changes what weaponInHand
    // returns and may delete the instance held until now.
    advanceSwitch();
    WeaponInstance* weapon = weaponInHand();
    if (weapon) weapon->setCursor(cursorX, cursorY);

    // blockadeShown remembers the mark's state, so these messages go out when shooting changes and
    // not in every step.
    if (!shootingEnabled && !blockadeShown) {
        blockadeShown = true;
        sendHud("SetBlockadeOnCursor", {true});
    } else if (shootingEnabled && blockadeShown) {
        blockadeShown = false;
        sendHud("SetBlockadeOnCursor", {false});
    }

    // The weapon may act only when fully up (hideState 2) with its cover state also at 2.
    // Otherwise it is still updated below, with ready false.
    const bool ready = shootingEnabled && weapon && weapon->hideState() == 2 && weapon->coverState() == 2;

    // The ray starts at the camera; the direction goes through the transform's rotation.
    aimOrigin = view.translation();
    aimDirection = {view(0, 0) * aim.x + view(0, 1) * aim.y + view(0, 2) * aim.z,
                    view(1, 0) * aim.x + view(1, 1) * aim.y + view(1, 2) * aim.z,
                    view(2, 0) * aim.x + view(2, 1) * aim.y + view(2, 2) * aim.z};

    if (weapon) weapon->update(aim, view, ready);
}

// Begins putting the weapon down; the lists stay untouched until advanceSwitch sees it down.
// Hiding takes half of the time given, so 1.0 hides in 0.5, while the later draw uses the type's
// own drawTime. The target is an index into the active list and matters for kSwitchInList only.
void AvatarPlayerSlot::startSwitch(int kind, int target, float time)
{
    switchState = 1;
    if (WeaponInstance* weapon = weaponInHand()) weapon->hide(time * 0.5f);
    switchKind = kind;
    switchTarget = target;
    sendHud("DeactivateCombo", {std::string("clip")});
}

void AvatarPlayerSlot::advanceSwitch()
{
    if (switchState == 2) {
        // Drawing: done once the weapon is fully up (at once when there is none to draw).
        WeaponInstance* weapon = weaponInHand();
        if (!weapon || weapon->hideState() == 2) switchState = 0;
        return;
    }
    if (switchState != 1) return;

    // Putting down: wait until the weapon in hand is down.
    if (WeaponInstance* weapon = weaponInHand()) {
        if (weapon->hideState() != 0) return;
        // The old weapon must be taken off the screen and the HUD here, because after the list
        // change below weaponInHand no longer returns it.
        weapon->setShown(false);
        weapon->showHud(false);
    }

    switch (switchKind) {
    case kSwitchInList: {
        // A target that is no weapon of the list (one gone with a checkpoint) keeps the current.
        WeaponList& list = activeList();
        if (validIndex(list, switchTarget)) {
            list.current = switchTarget;
            sendHud("WeaponChange", {int(switchTarget)});
        }
        break;
    }
    case kSwitchToMain:
        // Leaving the temporary list deletes its weapons. If the main list is already active, the
        // switch merely draws its current weapon again.
        if (!mainListActive) dropList(temporaryList);
        mainListActive = true;
        sendSetWeapons();
        sendHud("SetGrenadesNum", {int(grenades)});
        break;
    case kSwitchToTemporary: {
        // The old temporary weapons must go before the pending ones move in, since dropList
        // empties the list it is given.
        if (!mainListActive) dropList(temporaryList);
        temporaryList.weapons = std::move(pendingList.weapons);
        pendingList.weapons.clear();
        temporaryList.current = temporaryList.weapons.empty() ? -1 : 0;
        for (WeaponInstance* weapon : temporaryList.weapons) {
            if (!weapon) continue;
            weapon->reset();
            weapon->setShown(false);
        }
        mainListActive = false;
        sendSetWeapons();
        sendHud("SetGrenadesNum", {int(grenades)});
        break;
    }
    default:
        break;
    }
    // Runs even when the target was invalid, so the weapon that was put down is raised again.
    finishSwitch();
}

void AvatarPlayerSlot::finishSwitch()
{
    WeaponInstance* weapon = weaponInHand();
    if (weapon) {
        weapon->setShown(avatarSetting && shown);
        weapon->showHud(true);
        weapon->setBouncing(bouncing);
    }
    switchState = 0;
    // While weapons are ordered down the new one stays hidden and the state idle;
    // setWeaponDown(false) raises it later.
    if (weaponsDown || !weapon) return;
    weapon->unhide(weapon->type() ? weapon->type()->drawTime() : 0.0f);
    weapon->uncover(0);
    switchState = 2;
}

// The first value tells the two forms apart: true with an index into the main list, or false with
// the type name of the temporary weapon. With no valid weapon nothing is sent.
void AvatarPlayerSlot::sendSetWeapons() const
{
    if (mainListActive) {
        if (validIndex(mainList, mainList.current)) sendHud("SetWeapons", {true, int(mainList.current)});
        return;
    }
    WeaponInstance* weapon = weaponInHand();
    if (weapon && weapon->type()) sendHud("SetWeapons", {false, weapon->type()->name()});
}

int AvatarPlayerSlot::findThrowWeapon() const
{
    const WeaponList& list = activeList();
    for (size_t i = 0; i < list.weapons.size(); ++i)
        if (list.weapons[i] && list.weapons[i]->hasMechanic(kThrowMechanic)) return int(i);
    return -1;
}

// Ignored during a switch, a throw or while weapons are down, and for lists with fewer than two
// entries, where there is nothing to change to.
void AvatarPlayerSlot::selectWeapon(float time, int choice)
{
    if (switchState != 0 || throwInProgress || weaponsDown) return;
    const WeaponList& list = activeList();
    const int64_t n = int64_t(list.weapons.size());
    if (n < 2) return;
    const int64_t current = list.current;
    int64_t i = choice;
    // The double modulo keeps the index in 0..n-1 even for a negative current. With four weapons,
    // current 1 and the grenade weapon at 2, the result is 3. With two weapons, current 0 and the
    // grenade weapon at 1, it wraps back to 0, which equals current, and nothing happens.
    if (choice == kNextWeapon) {
        // The grenade weapon is never the next one: it is skipped.
        i = ((current + 1) % n + n) % n;
        if (list.weapons[size_t(i)] && list.weapons[size_t(i)]->hasMechanic(kThrowMechanic))
            i = ((current + 2) % n + n) % n;
    }
    if (i == current || !validIndex(list, i)) return;
    startSwitch(kSwitchInList, int(i), time);
}

// Returns the grenades left, unchanged when the throw is refused. The throw is a switch within the
// active list to its first weapon with the throw mechanic; throwInProgress then blocks further
// throws and weapon choices until switchBack.
int AvatarPlayerSlot::startGrenadeThrow()
{
    if (throwInProgress || grenades <= 0 || weaponsDown || !shootingEnabled) return grenades;
    rememberedIndex = activeList().current;
    const int grenadeWeapon = findThrowWeapon();
    if (grenadeWeapon < 0) return grenades;
    switchState = 1;
    if (WeaponInstance* weapon = weaponInHand()) weapon->hide(owner ? owner->beforeThrowTime() : 0.5f);
    // The grenade is paid for when the throw begins, not when it leaves the hand.
    grenades -= 1;
    switchKind = kSwitchInList;
    switchTarget = grenadeWeapon;
    throwInProgress = true;
    return grenades;
}

// Ends a throw by dropping the grenade weapon at once and going back to the index
// startGrenadeThrow remembered. The index is set right here, but state 1 is kept so that the next
// advanceSwitch reports the change to the HUD and draws the weapon.
void AvatarPlayerSlot::switchBack()
{
    if (WeaponInstance* weapon = weaponInHand()) {
        weapon->hide(0);
        weapon->setShown(false);
    }
    switchState = 1;
    switchKind = kSwitchInList;
    switchTarget = rememberedIndex;
    WeaponList& list = activeList();
    if (validIndex(list, rememberedIndex)) list.current = rememberedIndex;
    throwInProgress = false;
}

// Takes ownership of the instances passed in; null entries are tolerated. The first weapon becomes
// current and the main list active.
void AvatarPlayerSlot::setMainWeapons(std::vector<WeaponInstance*> weapons)
{
    // Weapons of an earlier main list that no list keeps go.
    std::vector<WeaponInstance*> earlier = std::move(mainList.weapons);
    mainList.weapons = std::move(weapons);
    // Comes after the new list is in place, so a weapon found in both the old and the new list
    // counts as held and survives.
    deleteUnheld(earlier);
    for (WeaponInstance* weapon : mainList.weapons) {
        if (!weapon) continue;
        weapon->reset();
        weapon->setShown(false);
    }
    mainList.current = mainList.weapons.empty() ? -1 : 0;
    mainListActive = true;
    if (WeaponInstance* first = mainList.currentWeapon()) first->showHud(true);
    if (WeaponInstance* weapon = weaponInHand()) {
        weapon->unhide(0.5f);
        weapon->uncover(0);
        weapon->setShown(avatarSetting && shown);
    }
}

// "std" in any letter case returns to the main list; other names must match a type exactly and
// give a temporary list of one weapon. An unknown name, or a call during a switch, does nothing.
void AvatarPlayerSlot::changeWeapon(const std::string& name, float time)
{
    if (switchState != 0) return;
    if (Ozra::toLower(name) == "std") {
        startSwitch(kSwitchToMain, -1, time);
        return;
    }
    if (!owner) return;
    for (const std::unique_ptr<Weapon_Type>& type : owner->weaponTypes()) {
        if (!type || type->name() != name) continue;
        // Made before the switch starts, so a failed creation leaves the weapon in hand as it was.
        std::unique_ptr<WeaponInstance> weapon = type->createInstance(playerIndex, this, owner->system());
        if (!weapon) return;
        startSwitch(kSwitchToTemporary, -1, time);
        dropList(pendingList);
        pendingList.weapons.push_back(weapon.release());
        return;
    }
}

void AvatarPlayerSlot::setShootingEnabled(bool enabled)
{
    shootingEnabled = enabled;
    if (!enabled) {
        // A grenade held in the hand is thrown at once.
        const int grenadeWeapon = findThrowWeapon();
        if (grenadeWeapon >= 0) activeList().weapons[size_t(grenadeWeapon)]->broadcastMessage({FiringDisabled, {}});
    } else {
        // Only the removal of the mark is sent at once; when shooting is disabled, update shows it
        // in its next step.
        sendHud("SetBlockadeOnCursor", {false});
    }
}

// Also sets shootingEnabled, but directly: unlike setShootingEnabled it sends no FiringDisabled to
// the grenade weapon.
void AvatarPlayerSlot::setWeaponDown(bool down, float time)
{
    weaponsDown = down;
    shootingEnabled = !down;
    WeaponInstance* weapon = weaponInHand();
    if (down) {
        if (weapon) weapon->hide(time);
        return;
    }
    if (weapon) weapon->unhide(time);
    // No switch starts before the weapon is fully drawn.
    switchState = 2;
}

void AvatarPlayerSlot::setCover(bool coverOn, float time)
{
    WeaponInstance* weapon = weaponInHand();
    if (!weapon) return;
    if (coverOn) weapon->cover(time);
    else weapon->uncover(time);
}

// Clamps to 0..grenadeMaximum: with a maximum of 5, a count of 9 becomes 5 and -2 becomes 0.
void AvatarPlayerSlot::setGrenades(int count)
{
    grenades = std::max(0, std::min(count, int(grenadeMaximum)));
    sendHud("SetGrenadesNum", {int(grenades)});
}

void AvatarPlayerSlot::deleteUnheld(const std::vector<WeaponInstance*>& weapons)
{
    for (size_t i = 0; i < weapons.size(); ++i) {
        WeaponInstance* weapon = weapons[i];
        const auto before = weapons.begin() + ptrdiff_t(i);
        // Skips repeats so that no instance is deleted twice: in {a, b, a} the third entry is
        // found at the front and passed over.
        if (!weapon || std::find(weapons.begin(), before, weapon) != before) continue;
        // Callers must take the weapons out of their list beforehand, or they still count as held
        // and are never deleted.
        if (holds(pendingList, weapon) || holds(mainList, weapon) || holds(temporaryList, weapon)) continue;
        delete weapon;
    }
}

void AvatarPlayerSlot::dropList(WeaponList& list)
{
    std::vector<WeaponInstance*> weapons = std::move(list.weapons);
    list.weapons.clear();
    list.current = -1;
    deleteUnheld(weapons);
}

void AvatarPlayerSlot::releaseWeapons()
{
    // All three lists are emptied before anything is deleted, so a weapon shared between them
    // appears twice here but is freed once.
    std::vector<WeaponInstance*> all;
    for (WeaponList* list : {&pendingList, &mainList, &temporaryList}) {
        all.insert(all.end(), list->weapons.begin(), list->weapons.end());
        list->weapons.clear();
        list->current = -1;
    }
    deleteUnheld(all);
}

// Writes the count, then for each weapon its name and player index, with the weapon saving itself
// in between. An entry without a weapon or type is an empty name alone, so {A, null} for player 0
// gives 2, "A", 0, "". restoreList relies on this layout.
void AvatarPlayerSlot::saveList(StateStore& store, WeaponList& list)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(&list);
    store.pushObject("WeaponSet", &list);
    store.putInt(key, int32_t(list.weapons.size()));
    for (WeaponInstance* weapon : list.weapons) {
        if (!weapon || !weapon->type()) {
            store.putText(key, "");
            continue;
        }
        store.putText(key, weapon->type()->name());
        store.putInt(key, weapon->playerIndex());
        weapon->save(store);
    }
}

// The order of values and objects here is the format: restore reads them back by position, so a
// change must be made in both.
void AvatarPlayerSlot::save(StateStore& store)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(this);
    store.link(key);
    store.pushObject("AvatarPlayerData", this);
    store.putInt(key, switchKind);
    store.putInt(key, switchState);
    saveList(store, pendingList);
    saveList(store, mainList);
    saveList(store, temporaryList);
    // saveList leaves out the current index, so it is kept here. The pending list needs none, as
    // its weapons start at 0 once they become the temporary list.
    store.putInt(key, mainList.current);
    store.putInt(key, temporaryList.current);
    store.putBool(key, mainListActive);
    for (bool flag : {shootingEnabled, blockadeShown, avatarSetting, shown, dead, bouncing, instantReload_,
                      infiniteAmmo_})
        store.putBool(key, flag);
    store.putInt(key, floatBits(damageMultiplier_));
    store.putBool(key, throwInProgress);
    store.putInt(key, grenades);
    store.putBool(key, weaponsDown);
}

void AvatarPlayerSlot::restoreList(StateStore& store, WeaponList& list)
{
    const uintptr_t key = store.nextObject();
    const int64_t stored = int64_t(store.valueCount(key));
    // The count is capped by the values really present, so a wrong one cannot run past the end.
    // Reading starts at 1 because value 0 is the count.
    const int64_t count = std::min<int64_t>(store.readInt(key, 0), stored);
    int index = 1;
    for (int64_t i = 0; i < count && index < stored; ++i) {
        const std::string name = store.getText(key, index++);
        // An empty entry took one value and no object, so nothing more may be read for it.
        if (name.empty()) continue;
        const int player = store.readInt(key, index++);
        Weapon_Type* type = nullptr;
        if (owner)
            for (const std::unique_ptr<Weapon_Type>& candidate : owner->weaponTypes())
                if (candidate && candidate->name() == name) {
                    type = candidate.get();
                    break;
                }
        std::unique_ptr<WeaponInstance> weapon =
            type ? type->createInstance(player, this, owner->system()) : std::unique_ptr<WeaponInstance>();
        if (weapon) {
            list.weapons.push_back(weapon.release());
            list.weapons.back()->load(store, owner->system());
            continue;
        }
        // A weapon that cannot be rebuilt still takes its keys (its own, then one per part), so
        // the objects saved after it stay aligned.
        const uintptr_t weaponKey = store.nextObject();
        if (!weaponKey || !store.hasEntry(weaponKey)) continue;
        // atol gives 0 for text that is no number, so the loop below then skips nothing; it also
        // stops when the store runs out of objects.
        long parts = std::atol(store.getText(weaponKey, store.getCursor(weaponKey) + 4).c_str());
        while (parts-- > 0 && store.nextObject() != 0) continue;
    }
}

void AvatarPlayerSlot::restore(StateStore* store)
{
    // weaponChangeAllowed is not saved, so every restore allows changing weapons again.
    weaponsDown = false;
    weaponChangeAllowed = true;
    if (!store) {
        instantReload_ = false;
        infiniteAmmo_ = false;
        damageMultiplier_ = 1.0f;
        // Leaves all three lists empty; the slot has no weapon in hand until new ones are set.
        releaseWeapons();
        throwInProgress = false;
        bouncing = true;
        grenades = grenadeMaximum;
        shootingEnabled = true;
        blockadeShown = false;
        if (playerIndex != -1) sendHud("SetBlockadeOnCursor", {false});
        avatarSetting = true;
        shown = true;
        dead = false;
        switchState = 0;
        mainListActive = true;
        if (playerIndex >= 0) sendHud("SetGrenadesNum", {int(grenades)});
        return;
    }

    const uintptr_t key = store->nextObject();
    store->setLink(key, reinterpret_cast<uintptr_t>(this));
    if (store->hasEntry(key)) {
        // The HUD of the old weapon must be switched off while the instance still exists; the next
        // call deletes it.
        if (WeaponInstance* weapon = weaponInHand()) weapon->showHud(false);
        releaseWeapons();
        // Counts only the slot's own values. The lists are separate objects, so restoring them
        // does not advance it.
        int i = 0;
        switchKind = store->readInt(key, i++);
        switchState = store->readInt(key, i++);
        restoreList(*store, pendingList);
        restoreList(*store, mainList);
        restoreList(*store, temporaryList);
        mainList.current = store->readInt(key, i++);
        temporaryList.current = store->readInt(key, i++);
        mainListActive = store->readBool(key, i++) != 0;
        for (bool* flag : {&shootingEnabled, &blockadeShown, &avatarSetting, &shown, &dead, &bouncing, &instantReload_,
                           &infiniteAmmo_})
            *flag = store->readBool(key, i++) != 0;
        damageMultiplier_ = store->readFloat(key, i++);
        throwInProgress = store->readBool(key, i++) != 0;
        grenades = store->readInt(key, i++);
        weaponsDown = store->readBool(key, i++) != 0;

        if (WeaponInstance* weapon = weaponInHand()) weapon->showHud(true);
        // Sent only when the mark agrees with the shooting flag; if they differ, the next update
        // corrects the mark and sends it.
        if (blockadeShown == !shootingEnabled) sendHud("SetBlockadeOnCursor", {blockadeShown});
        sendSetWeapons();
    }
    if (playerIndex >= 0) sendHud("SetGrenadesNum", {int(grenades)});
}
