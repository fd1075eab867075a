// The process-wide weapon tables: the mechanic interpreters that parse a weapon's ".gun" file,
// in registration order, and the input mode each mechanic key listens to by default.
#pragma once

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class StdWeaponFunctionType;

// Reads one mechanic family's sub-table of a weapon file and makes the family's type from it.
class StdWeaponFunctionInterpreter {
public:
    // The family's key: the name of its table in GUN_DATA and of its INPUT_MODE entry.
    virtual std::string mechanicKey() const = 0;
    // The family's table is on top of the stack (leave it there); weaponClass 0 light, 1 heavy,
    // 2 other. Null when the table is not usable.
    virtual std::unique_ptr<StdWeaponFunctionType> parse(lua_State* state, int weaponClass) = 0;
    virtual ~StdWeaponFunctionInterpreter() = default;
};

// Appends to the registry, which owns it.
void registerWeaponInterpreter(std::unique_ptr<StdWeaponFunctionInterpreter> interpreter);
// Deletes every registered interpreter, the last first, and empties the registry.
void clearWeaponInterpreters();
const std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>>& weaponInterpreters();

// The action code of an input-mode name: "fire" 0, "alternative_fire" 1, "reload" 2, "grenade" 3,
// "change_mode" 4, "change_weapon" 5, any other text 9.
int inputModeFromName(const std::string& name);
// Replaces the default input modes by mechanic key with a copy of modes.
void setMechanicInputModes(const std::map<std::string, int>& modes);
const std::map<std::string, int>& mechanicInputModes();

// Deletes the list's elements from the last to the first and leaves it empty.
template <class T>
void deleteWeaponInstances(std::vector<std::unique_ptr<T>>& list)
{
    while (!list.empty()) list.pop_back();
}
