#include "app/bringup/avatar_report.h"

#include <cstdint>
#include <cstdio>

#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/avatar/weapon_type.h"
#include "game/weapons/std_weapon_type.h"

namespace Tharrow {

namespace {

const char* yesNo(bool value) { return value ? "true" : "false"; }

uintptr_t keyOf(const void* object) { return reinterpret_cast<uintptr_t>(object); }

// "[a, b]" of a list's weapons by their types' names; "-" for an empty place.
std::string names(const WeaponList& list)
{
    std::string text;
    for (const WeaponInstance* weapon : list.weapons) {
        if (!text.empty()) text += ", ";
        text += weapon && weapon->type() ? weapon->type()->name() : "-";
    }
    return "[" + text + "]";
}

// The saved weapon names of a weapon list's entry: its count, then per weapon its type's name and
// the player index, or an empty name alone for an empty place. False when the entry is missing or
// ends before its count says.
bool savedNames(const StateStore& store, uintptr_t key, std::string& out)
{
    if (!store.hasEntry(key)) return false;
    const size_t values = store.valueCount(key);
    const int32_t count = store.readInt(key, 0);
    if (count < 0 || size_t(count) >= values) return false;
    std::string text;
    size_t at = 1;
    for (int32_t i = 0; i < count; ++i) {
        if (at >= values) return false;
        const std::string name = store.getText(key, int(at++));
        if (!text.empty()) text += ", ";
        if (name.empty()) {
            text += "-";
            continue;
        }
        if (at >= values) return false;
        ++at;  // the player index
        text += name;
    }
    out = "[" + text + "]";
    return true;
}

// The slot's entry in the order the slot writes it: switch kind and state, the three lists (in
// entries of their own), both lists' current indexes, the active list, eight flags, the damage
// multiplier, the throw, the grenades and the weapons-down flag.
struct SlotEntry {
    static constexpr int kSwitchState = 1, kMainCurrent = 2, kMainActive = 4, kShootingEnabled = 5, kShown = 8,
                         kGrenades = 15, kWeaponsDown = 16, kValues = 17;
};

std::string slotCheckpoint(const StateStore& store, int player, AvatarPlayerSlot& slot)
{
    const uintptr_t key = keyOf(&slot);
    std::string text = "player " + std::to_string(player) + ": ";
    if (!store.hasEntry(key)) return text + "no entry";
    if (store.valueCount(key) < size_t(SlotEntry::kValues)) return text + "damaged entry";
    using E = SlotEntry;
    char line[256];
    std::snprintf(line, sizeof line,
                  "switch state %d, main current %d, main active %s, shooting enabled %s, shown %s, grenades %d, "
                  "weapons down %s",
                  int(store.readInt(key, E::kSwitchState)), int(store.readInt(key, E::kMainCurrent)),
                  yesNo(store.readBool(key, E::kMainActive)), yesNo(store.readBool(key, E::kShootingEnabled)),
                  yesNo(store.readBool(key, E::kShown)), int(store.readInt(key, E::kGrenades)),
                  yesNo(store.readBool(key, E::kWeaponsDown)));
    text += line;
    std::string main;
    return text + ", main " + (savedNames(store, keyOf(&slot.mainList), main) ? main : "not saved");
}

}  // namespace

std::string weaponTypeReportLine(const Weapon_Type& type)
{
    std::string mechanics;
    if (const auto* modular = dynamic_cast<const StdWeapon_Type*>(&type))
        for (const auto& mechanic : modular->mechanicTypes())
            mechanics += (mechanics.empty() ? "" : ", ") + (mechanic ? mechanic->key : std::string("-"));
    char drawTime[32];
    std::snprintf(drawTime, sizeof drawTime, "%.2f", double(type.drawTime()));
    return "tharrow: weapon type " + type.name() + ": object " + type.objectPath() + ", draw time " + drawTime +
           " s, mechanics " + (mechanics.empty() ? "none" : mechanics);
}

std::string playerWeaponsReportLine(int player, AvatarPlayerSlot& slot)
{
    WeaponInstance* inHand = slot.weaponInHand();
    const std::string hand = inHand && inHand->type() ? inHand->type()->name() : inHand ? "-" : "none";
    const std::string hideState = inHand ? std::to_string(inHand->hideState()) : "none";
    return "tharrow: player " + std::to_string(player) + " weapons: main " + names(slot.mainList) + " at " +
           std::to_string(slot.mainList.current) + ", temporary " + names(slot.temporaryList) + " at " +
           std::to_string(slot.temporaryList.current) + ", pending " + names(slot.pendingList) + ", main active " +
           yesNo(slot.mainListActive) + "; in hand " + hand + ", hide state " + hideState + "; grenades " +
           std::to_string(slot.grenades) + " of " + std::to_string(slot.grenadeMaximum);
}

std::string avatarCheckpointReportLine(AvatarMechanic& avatar, const StateStore* store)
{
    std::string text = "tharrow: avatar checkpoint: ";
    if (!store) return text + "none";
    const uintptr_t key = keyOf(&avatar);
    if (!store->hasEntry(key)) return text + "no avatar entry";
    // The snap nodes' count, three values a node (object, node index, radius), the weapon types'
    // count, enabled and weapons down.
    const size_t values = store->valueCount(key);
    const int32_t snapNodes = store->readInt(key, 0);
    if (snapNodes < 0 || values < 4 || size_t(snapNodes) > (values - 4) / 3) return text + "damaged avatar entry";
    const int after = 1 + 3 * int(snapNodes);
    char line[160];
    std::snprintf(line, sizeof line, "snap nodes %d, weapon types %d, enabled %s, weapons down %s", int(snapNodes),
                  int(store->readInt(key, after)), yesNo(store->readBool(key, after + 1)),
                  yesNo(store->readBool(key, after + 2)));
    text += line;
    for (int p = 0; p < avatar.playerCount(); ++p)
        if (AvatarPlayerSlot* slot = avatar.slot(p)) text += "; " + slotCheckpoint(*store, p, *slot);
    return text;
}

std::vector<std::string> avatarReportLines(AvatarMechanic& avatar, const StateStore* store)
{
    std::vector<std::string> lines;
    for (const auto& type : avatar.weaponTypes())
        if (type) lines.push_back(weaponTypeReportLine(*type));
    for (int p = 0; p < avatar.playerCount(); ++p)
        if (AvatarPlayerSlot* slot = avatar.slot(p)) lines.push_back(playerWeaponsReportLine(p, *slot));
    lines.push_back(avatarCheckpointReportLine(avatar, store));
    return lines;
}

}  // namespace Tharrow
