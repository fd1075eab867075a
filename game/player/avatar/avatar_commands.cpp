/*
 * Turns the avatar's script lines into actions on the players' slots and weapons.
 * registerAvatarCommands() gives the runtime a parser for each command name; parse() reads the
 * arguments once into an instance, and execute() later applies them through the mechanic. The
 * helpers at the top hold the shared rules: how arguments are split and converted, and how slots
 * and weapons in hand are visited. Parsers and instances keep a plain pointer to the mechanic,
 * which must stay alive while they can run; with a null one, execute() does nothing.
 */
#include "game/player/avatar/avatar_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/avatar/weapon_type.h"

namespace {

// The instance made from the single argument of a one-argument command; none unless the line
// has exactly one.
template <class Make>
CommandObjInstance* fromSingleArgument(const std::string& text, Make make)
{
    const std::vector<std::string> args = CommandObj::splitCommandArgs(text);
    // The count is checked before make runs, so a refused line allocates no instance.
    return args.size() == 1 ? make(args[0]) : nullptr;
}

// A time, speed or volume: decimal text, 0 when it is no number; a value that is not finite
// (such as "nan" or "1e999") counts as 0 too, so no weapon timer is handed one.
float numberArgument(const std::string& text)
{
    // The bound lies below the largest float, about 3.4e38, so the narrowing cannot overflow:
    // "1e39" is finite as a double and still gives 0.
    const double value = std::atof(text.c_str());
    return std::isfinite(value) && std::fabs(value) <= double(3.0e38f) ? float(value) : 0.0f;
}

// A count: decimal integer text, 0 when it is no number, held in the int range.
int32_t countArgument(const std::string& text)
{
    const long value = std::atol(text.c_str());
    // Where long has 64 bits, 3000000000 is held at 2147483647 instead of wrapping in the cast.
    return int32_t(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// CHANGE_WEAPON's arguments: with a comma the pieces between commas (a name may hold blanks),
// otherwise the usual blank-separated ones.
std::vector<std::string> changeWeaponArguments(const std::string& text)
{
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    // Without an opening bracket before the last closing one the list is empty, and parse() then
    // refuses the line for not having two arguments.
    if (open == std::string::npos || close == std::string::npos || close <= open) return {};
    const std::string inner = text.substr(open + 1, close - open - 1);
    // Splitting "m 4, 1" at its blanks would tear the name apart, so a comma switches to the
    // pieces "m 4" and " 1".
    if (inner.find(',') == std::string::npos) return CommandObj::splitCommandArgs(text);
    std::vector<std::string> pieces;
    Ozra::splitString(inner, ",", pieces, false);
    // Pieces of nothing but blanks are dropped, so a doubled or trailing comma does not upset the
    // count of two.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [](const std::string& piece) { return Ozra::stripBlanks(piece).empty(); }),
                 pieces.end());
    return pieces;
}

// Every player's slot, in player order.
template <class F>
void forEachSlot(AvatarMechanic* avatar, F&& f)
{
    if (!avatar) return;
    for (int p = 0; p < avatar->playerCount(); ++p)
        if (AvatarPlayerSlot* slot = avatar->slot(p)) f(*slot);
}

// Every player's weapon in hand, in player order; players without one are passed over.
template <class F>
void forEachWeaponInHand(AvatarMechanic* avatar, F&& f)
{
    // The weapon is looked up when the command runs: what a player holds at that moment is
    // changed, and the slot's other weapons are not visited.
    forEachSlot(avatar, [&f](AvatarPlayerSlot& slot) {
        if (WeaponInstance* weapon = slot.weaponInHand()) f(*weapon);
    });
}

}  // namespace

void registerAvatarCommands(OnRSystem& runtime, AvatarMechanic* avatar)
{
    runtime.registerCommand("CHANGE_WEAPON", new ChangeWeaponCO(avatar));
    runtime.registerCommand("HIDE_AVATAR", new AvatrVisibilityCO(avatar, true));
    runtime.registerCommand("UNHIDE_AVATAR", new AvatrVisibilityCO(avatar, false));
    runtime.registerCommand("SHOOTING_ON", new ShootingEnableCO(avatar, true));
    runtime.registerCommand("SHOOTING_OFF", new ShootingEnableCO(avatar, false));
    runtime.registerCommand("WEAPON_DOWN", new WeaponHideCO(avatar, true));
    runtime.registerCommand("WEAPON_UP", new WeaponHideCO(avatar, false));
    runtime.registerCommand("WEAPON_COVER", new WeaponCoverCO(avatar, true));
    runtime.registerCommand("WEAPON_UNCOVER", new WeaponCoverCO(avatar, false));
    runtime.registerCommand("ENABLE_BOUNCING", new EnableBouncingCO(avatar));
    runtime.registerCommand("SET_GRENADES_NUM", new SetGrenadesNumCO(avatar));
    runtime.registerCommand("THARROW_STEPS", new TharrowStepsCO(avatar));
    runtime.registerCommand("THARROW_STEPS_SPEED", new TharrowStepsSpeedCO(avatar));
    runtime.registerCommand("THARROW_STEPS_VOLUME", new TharrowStepsVolumeCO(avatar));
    runtime.registerCommand("SET_FULL_AMMO", new WeaponSetFullAmmoCO(avatar));
}

// Besides making the instance, this marks the named type as used at parse time, because
// onLevelLoaded() loads just the marked types; the line must therefore be parsed before that call.
// "std" means going back to the main weapons and is not marked.
CommandObjInstance* ChangeWeaponCO::parse(const std::string& text)
{
    const std::vector<std::string> args = changeWeaponArguments(text);
    if (args.size() != 2) return nullptr;
    // Blanks kept by the comma form go here, so "M 4" becomes "m4", and "STD" is recognised by the
    // test below.
    const std::string name = Ozra::toLower(Ozra::stripBlanks(args[0]));
    // A weapon a script can hand out loads with the level.
    if (name != "std" && avatar) avatar->markWeaponTypeUsed(name);
    return new ChangeWeaponCOI(avatar, name, numberArgument(args[1]));
}

void ChangeWeaponCOI::execute()
{
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) { slot.changeWeapon(name, time); });
}

CommandObjInstance* AvatrVisibilityCO::parse(const std::string&) { return new AvatrVisibilityCOI(avatar, flag); }

void AvatrVisibilityCOI::execute()
{
    // The flag is true for hiding, hence the negation. The weapon itself follows at the next
    // draw(), which combines this with the player's setting.
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) { slot.shown = !flag; });
}

CommandObjInstance* ShootingEnableCO::parse(const std::string&) { return new ShootingEnableCOI(avatar, flag); }

void ShootingEnableCOI::execute()
{
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) { slot.setShootingEnabled(flag); });
}

CommandObjInstance* WeaponHideCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new WeaponHideCOI(avatar, flag, numberArgument(a)); });
}

void WeaponHideCOI::execute()
{
    // Goes through the mechanic instead of the slots, since that also records the state which
    // save() writes.
    if (avatar) avatar->setWeaponsDown(flag, time);
}

CommandObjInstance* WeaponCoverCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new WeaponCoverCOI(avatar, flag, numberArgument(a)); });
}

void WeaponCoverCOI::execute()
{
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) { slot.setCover(flag, time); });
}

CommandObjInstance* EnableBouncingCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new EnableBouncingCOI(avatar, CommandObj::parseBool(a)); });
}

void EnableBouncingCOI::execute()
{
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) {
        // The slot keeps the value as well as the weapon, so it is stored even for a player with
        // empty hands.
        slot.bouncing = value;
        if (WeaponInstance* weapon = slot.weaponInHand()) weapon->setBouncing(value);
    });
}

CommandObjInstance* SetGrenadesNumCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new SetGrenadesNumCOI(avatar, countArgument(a)); });
}

void SetGrenadesNumCOI::execute()
{
    forEachSlot(avatar, [this](AvatarPlayerSlot& slot) { slot.setGrenades(count); });
}

CommandObjInstance* TharrowStepsCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new TharrowStepsCOI(avatar, CommandObj::parseBool(a)); });
}

void TharrowStepsCOI::execute()
{
    // Like the speed and volume commands, this reaches the weapon in hand alone; unlike bouncing,
    // nothing is kept on the slot here.
    forEachWeaponInHand(avatar, [this](WeaponInstance& weapon) { weapon.setStepSounds(value); });
}

CommandObjInstance* TharrowStepsSpeedCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new TharrowStepsSpeedCOI(avatar, numberArgument(a)); });
}

void TharrowStepsSpeedCOI::execute()
{
    forEachWeaponInHand(avatar, [this](WeaponInstance& weapon) { weapon.setStepInterval(value); });
}

CommandObjInstance* TharrowStepsVolumeCO::parse(const std::string& text)
{
    return fromSingleArgument(
        text, [this](const std::string& a) { return new TharrowStepsVolumeCOI(avatar, numberArgument(a)); });
}

void TharrowStepsVolumeCOI::execute()
{
    forEachWeaponInHand(avatar, [this](WeaponInstance& weapon) { weapon.setStepVolume(value); });
}

// The flag is there to suit the shared constructor; execute() does not read it.
CommandObjInstance* WeaponSetFullAmmoCO::parse(const std::string&) { return new WeaponSetFullAmmoCOI(avatar, false); }

void WeaponSetFullAmmoCOI::execute()
{
    forEachWeaponInHand(avatar, [](WeaponInstance& weapon) { weapon.fillAmmo(); });
}
