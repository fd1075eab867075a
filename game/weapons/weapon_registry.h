// The process-wide weapon tables: the mechanic interpreters that parse a weapon's ".gun" file,
// in registration order, and the input mode each mechanic key listens to by default.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

// Reads one mechanic family's sub-table of a weapon file. The families fill in the parsing;
// meanwhile an interpreter knows its class name and its key.
class StdWeaponFunctionInterpreter {
public:
    StdWeaponFunctionInterpreter(std::string name, std::string key) : name_(std::move(name)), key_(std::move(key)) {}
    virtual ~StdWeaponFunctionInterpreter() = default;
    const std::string& name() const { return name_; }
    const std::string& key() const { return key_; }

private:
    std::string name_, key_;
};

// Appends to the registry, which owns it.
void registerWeaponInterpreter(std::unique_ptr<StdWeaponFunctionInterpreter> interpreter);
// Deletes every registered interpreter (a new weapon type starts the list again).
void clearWeaponInterpreters();
const std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>>& weaponInterpreters();

// The action code of an input-mode name: "fire" 0, "alternative_fire" 1, "reload" 2, "grenade" 3,
// "change_mode" 4, "change_weapon" 5, any other text 9.
int inputModeFromName(const std::string& name);
// Replaces the default input modes by mechanic key with a copy of modes.
void setMechanicInputModes(const std::map<std::string, int>& modes);
const std::map<std::string, int>& mechanicInputModes();
