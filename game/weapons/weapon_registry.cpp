/*
 * Keeps the interpreter list and the default input modes as function-local statics, built empty on
 * first use, so calls during static initialization find them ready.
 */
#include "game/weapons/weapon_registry.h"

namespace {

std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>>& registry()
{
    static std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> interpreters;
    return interpreters;
}

std::map<std::string, int>& defaultMechanicInputModes()
{
    static std::map<std::string, int> modes;
    return modes;
}

}  // namespace

void registerWeaponInterpreter(std::unique_ptr<StdWeaponFunctionInterpreter> interpreter)
{
    // A null is dropped, so readers of the list never meet an empty entry.
    if (interpreter) registry().push_back(std::move(interpreter));
}

void clearWeaponInterpreters()
{
    // Popping from the back fixes the destruction order, which vector's clear() does not promise.
    auto& list = registry();
    while (!list.empty()) list.pop_back();
}

const std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>>& weaponInterpreters() { return registry(); }

int inputModeFromName(const std::string& name)
{
    static const char* const kNames[] = {"fire",    "alternative_fire", "reload",
                                         "grenade", "change_mode",      "change_weapon"};
    // The match is case-sensitive: "reload" gives 2, "Reload" falls through to 9.
    for (int i = 0; i < 6; ++i)
        if (name == kNames[i]) return i;
    return 9;
}

void setMechanicInputModes(const std::map<std::string, int>& modes)
{
    // mechanicInputModes() returns this very map, so a caller may pass it back; the copy is then
    // skipped.
    if (&modes != &defaultMechanicInputModes()) defaultMechanicInputModes() = modes;
}

const std::map<std::string, int>& mechanicInputModes() { return defaultMechanicInputModes(); }
