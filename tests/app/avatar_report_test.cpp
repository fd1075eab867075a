// The exit report's avatar lines: a weapon type's line, a player's lists with the weapon in hand,
// and the checkpoint line read back from entries laid out as the avatar and its slots save them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/bringup/avatar_report.h"
#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/avatar/weapon_type.h"
#include "tests/game/player/avatar/fake_weapon.h"

namespace {

using namespace Tharrow;

using fake_weapon::FakeWeapon;
using fake_weapon::FakeWeaponType;

// An avatar of two players without a level (no system, camera, input or skills).
std::unique_ptr<AvatarMechanic> twoPlayers()
{
    return std::make_unique<AvatarMechanic>(nullptr, nullptr, std::vector<std::unique_ptr<Weapon_Type>>{},
                                            std::vector<std::vector<std::string>>{{"pistol"}, {"pistol"}}, nullptr,
                                            nullptr);
}

TEST(AvatarReport, AWeaponTypeSaysItsModelDrawTimeAndMechanics)
{
    FakeWeaponType pistol("pistol", 0.4f);
    pistol.objectPath_ = "data/models/weapons/pistol/pistol.3dn";
    EXPECT_EQ(weaponTypeReportLine(pistol), "tharrow: weapon type pistol: object data/models/weapons/pistol/pistol.3dn, "
                                            "draw time 0.40 s, mechanics none");
}

// The lists by their weapons' names, an empty place as "-"; the weapon in hand is the active list's
// current one, and there is none when that index is outside the list.
TEST(AvatarReport, APlayersLineSaysItsListsTheWeaponInHandAndTheGrenades)
{
    auto avatar = twoPlayers();
    AvatarPlayerSlot& slot = *avatar->slot(1);
    FakeWeaponType pistol("pistol"), rifle("rifle");
    FakeWeapon a(&pistol, "pistol", 1, &slot, nullptr), b(&rifle, "rifle", 1, &slot, nullptr),
        c(&pistol, "pistol", 1, &slot, nullptr);
    b.hideAnswer = 1;
    slot.mainList = {{&a, nullptr, &b}, 2};
    slot.pendingList = {{&c}, 0};
    slot.grenades = 2;
    slot.grenadeMaximum = 3;
    EXPECT_EQ(playerWeaponsReportLine(1, slot),
              "tharrow: player 1 weapons: main [pistol, -, rifle] at 2, temporary [] at -1, pending [pistol], main "
              "active true; in hand rifle, hide state 1; grenades 2 of 3");
    slot.mainListActive = false;
    EXPECT_EQ(playerWeaponsReportLine(1, slot),
              "tharrow: player 1 weapons: main [pistol, -, rifle] at 2, temporary [] at -1, pending [pistol], main "
              "active false; in hand none, hide state none; grenades 2 of 3");
    // The weapons are the test's: the slot must not delete them.
    slot.mainList = {};
    slot.pendingList = {};
}

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The avatar's entry: snap nodes (object, node, radius), the types' count, enabled, weapons down.
void saveAvatarEntry(StateStore& store, const AvatarMechanic& avatar, int snapNodes, int valuesLeftOut = 0)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(&avatar);
    store.pushObject("Avatar", key);
    store.putInt(key, snapNodes);
    for (int i = 0; i < snapNodes; ++i) {
        store.putInt64(key, int64_t(0x7f0000001000) + i);
        store.putInt(key, i);
        store.putInt(key, int32_t(bitsOf(0.5f)));
    }
    const int tail = 3 - valuesLeftOut;
    if (tail > 0) store.putInt(key, 1);
    if (tail > 1) store.putBool(key, 1);
    if (tail > 2) store.putBool(key, 0);
}

// A slot's entry and its main list's, as the slot writes them; mainNames "" is an empty place.
// claimedCount (when not -1) is written as the main list's count instead of its names' count.
void saveSlotEntry(StateStore& store, AvatarPlayerSlot& slot, const std::vector<std::string>& mainNames,
                   int grenades, bool shootingEnabled, int32_t claimedCount = -1)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(&slot);
    store.pushObject("AvatarPlayerData", key);
    store.putInt(key, 0);  // switch kind
    store.putInt(key, 2);  // switch state
    for (WeaponList* list : {&slot.pendingList, &slot.mainList, &slot.temporaryList}) {
        const uintptr_t listKey = reinterpret_cast<uintptr_t>(list);
        store.pushObject("WeaponSet", listKey);
        const std::vector<std::string> saved = list == &slot.mainList ? mainNames : std::vector<std::string>{};
        store.putInt(listKey, list == &slot.mainList && claimedCount != -1 ? claimedCount : int32_t(saved.size()));
        for (const std::string& name : saved) {
            store.putText(listKey, name);
            if (!name.empty()) store.putInt(listKey, 0);
        }
    }
    store.putInt(key, 1);   // main current
    store.putInt(key, -1);  // temporary current
    store.putBool(key, 1);  // main active
    for (bool flag : {shootingEnabled, false, true, true, false, true, false, false}) store.putBool(key, flag);
    store.putInt(key, int32_t(bitsOf(1.0f)));
    store.putBool(key, 0);  // throw in progress
    store.putInt(key, grenades);
    store.putBool(key, 1);  // weapons down
}

TEST(AvatarReport, TheCheckpointLineReadsTheAvatarsAndEachSlotsEntries)
{
    auto avatar = twoPlayers();
    EXPECT_EQ(avatarCheckpointReportLine(*avatar, nullptr), "tharrow: avatar checkpoint: none");
    StateStore empty;
    EXPECT_EQ(avatarCheckpointReportLine(*avatar, &empty), "tharrow: avatar checkpoint: no avatar entry");

    // Two snap nodes (their 8-byte objects among the values), player 0 with a pistol and an empty
    // place in its main list, player 1 saved nothing.
    StateStore store;
    saveAvatarEntry(store, *avatar, 2);
    saveSlotEntry(store, *avatar->slot(0), {"pistol", ""}, 3, false);
    EXPECT_EQ(avatarCheckpointReportLine(*avatar, &store),
              "tharrow: avatar checkpoint: snap nodes 2, weapon types 1, enabled true, weapons down false; player 0: "
              "switch state 2, main current 1, main active true, shooting enabled false, shown true, grenades 3, "
              "weapons down true, main [pistol, -]; player 1: no entry");
}

// The avatar's own save read back: at the level's start each player gets the pistol from the main
// list; the second player's grenades and shooting flag changed before the checkpoint.
TEST(AvatarReport, TheCheckpointLineReadsWhatTheAvatarSaved)
{
    std::vector<std::unique_ptr<Weapon_Type>> types;
    types.push_back(std::make_unique<FakeWeaponType>("pistol"));
    AvatarMechanic avatar(nullptr, nullptr, std::move(types), {{"pistol"}, {"pistol", "rifle"}}, nullptr, nullptr);
    avatar.restore(nullptr);
    avatar.slot(1)->grenades = 2;
    avatar.slot(1)->setShootingEnabled(false);
    StateStore store;
    avatar.save(store);
    EXPECT_EQ(avatarCheckpointReportLine(avatar, &store),
              "tharrow: avatar checkpoint: snap nodes 0, weapon types 1, enabled true, weapons down false; player 0: "
              "switch state 0, main current 0, main active true, shooting enabled true, shown true, grenades 0, "
              "weapons down false, main [pistol]; player 1: switch state 0, main current 0, main active true, "
              "shooting enabled false, shown true, grenades 2, weapons down false, main [pistol]");
}

// Counts that promise more than the entry holds are said, not read past.
TEST(AvatarReport, EntriesShorterThanTheirCountsAreDamaged)
{
    auto avatar = twoPlayers();
    const uintptr_t avatarKey = reinterpret_cast<uintptr_t>(avatar.get());
    {
        StateStore store;
        saveAvatarEntry(store, *avatar, 1, 1);
        EXPECT_EQ(avatarCheckpointReportLine(*avatar, &store), "tharrow: avatar checkpoint: damaged avatar entry");
    }
    for (int32_t count : {-1, 2, 1000000, INT32_MAX}) {
        StateStore store;
        for (int32_t value : {count, 0, 0, 0, 0, 0, 0}) store.putInt(avatarKey, value);
        EXPECT_EQ(avatarCheckpointReportLine(*avatar, &store), "tharrow: avatar checkpoint: damaged avatar entry")
            << count;
    }
    // Player 0's entry stops after its switch state; player 1's main list claims five names and
    // holds one.
    StateStore store;
    saveAvatarEntry(store, *avatar, 0);
    const uintptr_t slot0 = reinterpret_cast<uintptr_t>(avatar->slot(0));
    store.putInt(slot0, 0);
    store.putInt(slot0, 2);
    saveSlotEntry(store, *avatar->slot(1), {"pistol"}, 0, true, 5);
    const std::string line = avatarCheckpointReportLine(*avatar, &store);
    EXPECT_NE(line.find("; player 0: damaged entry; player 1: switch state 2, "), std::string::npos) << line;
    EXPECT_NE(line.find(", weapons down true, main not saved"), std::string::npos) << line;
}

}  // namespace
