/*
 * Loads physics tuning from a Lua table into one process-wide settings object. The public read
 * copies the current settings into a scratch record and passes it with a callback to the protected
 * config reader, and the callback overwrites the fields it finds usable. The scratch values go
 * back to the shared object only after the whole run succeeded.
 */
#include "game/scene/physics/physics_settings.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/scripting/script_runner.h"

namespace {

constexpr const char* kConfigFile = "data/config.lua";

// The read of PHYSICS_CUSTOMISATION, under protection: values land in a copy of the settings
// and the keys holding a number that is not finite are noted, so a read that raises changes nothing.
struct PhysicsRead {
    PhysicsSettings values;
    // Seven keys go through number(), so eight slots suffice; the entries point at string literals
    // and outlive the Lua state.
    const char* notFinite[8] = {};
    int notFiniteCount = 0;
};

int readPhysicsTable(lua_State* state)
{
    auto* read = static_cast<PhysicsRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "PHYSICS_CUSTOMISATION");
    // Without the table the read still succeeds, and the unchanged copy is written back.
    if (!lua_istable(state, -1)) return 0;
    PhysicsSettings& s = read->values;
    auto number = [&](const char* key, float& out) {
        lua_getfield(state, -1, key);
        if (lua_type(state, -1) == LUA_TNUMBER) {
            // Narrowed before the check, so 1e39, finite as a double but beyond float range, is
            // noted as not finite.
            const float value = float(lua_tonumber(state, -1));
            if (std::isfinite(value)) out = value;
            else if (read->notFiniteCount < 8) read->notFinite[read->notFiniteCount++] = key;
        }
        lua_pop(state, 1);
    };
    number("linearDamping", s.linearDamping);
    number("angularDamping", s.angularDamping);
    number("linearSleepingTreshold", s.linearSleepingTreshold);
    number("angularSleepingTreshold", s.angularSleepingTreshold);
    lua_getfield(state, -1, "ragdollsAdditionalDamping");
    if (lua_type(state, -1) == LUA_TBOOLEAN) s.ragdollsAdditionalDamping = lua_toboolean(state, -1) ? 1 : 0;
    lua_pop(state, 1);
    number("additionalLinearDampingTreshold", s.additionalLinearDampingTreshold);
    number("additionalAngularDampingTreshold", s.additionalAngularDampingTreshold);
    number("additionalDampingFactor", s.additionalDampingFactor);
    return 0;
}

}  // namespace

PhysicsSettings& physicsSettings()
{
    static PhysicsSettings settings;
    return settings;
}

void readPhysicsCustomisation()
{
    PhysicsRead read;
    // Starting from the current settings is what lets absent or mistyped fields keep their values.
    read.values = physicsSettings();
    std::string error;
    const int result = Ozra::readConfigFileProtected(kConfigFile, &readPhysicsTable, &read, &error);
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: PHYSICS_CUSTOMISATION not read, the physics settings stay as they were: %s\n",
                     kConfigFile, error.c_str());
        std::fflush(stderr);
        return;
    }
    if (result != Ozra::kLuaFileRan) return;
    for (int i = 0; i < read.notFiniteCount; ++i)
        std::fprintf(stderr, "%s: PHYSICS_CUSTOMISATION.%s is not a finite number; the value stays as it was\n",
                     kConfigFile, read.notFinite[i]);
    std::fflush(stderr);
    physicsSettings() = read.values;
}
