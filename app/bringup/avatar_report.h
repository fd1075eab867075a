// The exit report's lines on the players' avatar: the weapon types it loaded, each player's weapon
// lists with the weapon in hand and the grenades, and what the avatar and its player slots saved
// in the level's checkpoint, read back from the store's entries as they wrote them.
#pragma once

#include <string>
#include <vector>

class AvatarMechanic;
class AvatarPlayerSlot;
class StateStore;
class Weapon_Type;

namespace Tharrow {

// "tharrow: weapon type <name>: object <path>, draw time <s> s, mechanics <keys, or none>"; a type
// not made of mechanic modules has none.
std::string weaponTypeReportLine(const Weapon_Type& type);
// "tharrow: player <p> weapons: main [<names>] at <i>, temporary [<names>] at <i>, pending
// [<names>], main active <b>; in hand <name or none>, hide state <n or none>; grenades <g> of <max>"
// (an empty place of a list is "-").
std::string playerWeaponsReportLine(int player, AvatarPlayerSlot& slot);
// "tharrow: avatar checkpoint: " and "none" without a saved checkpoint, "no avatar entry" when the
// store has none for the avatar, else its snap nodes, weapon types, enabled and weapons-down flags
// and per player the slot's switch state, main list's current index, active list, shooting and
// shown flags, grenades, weapons-down flag and the main list's saved weapon names. An entry
// shorter than its counts say is "damaged" rather than read past its end.
std::string avatarCheckpointReportLine(AvatarMechanic& avatar, const StateStore* store);
// The lines above: one per weapon type, one per player, then the checkpoint's.
std::vector<std::string> avatarReportLines(AvatarMechanic& avatar, const StateStore* store);

}  // namespace Tharrow
