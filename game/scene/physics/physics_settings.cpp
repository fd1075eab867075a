#include "game/scene/physics/physics_settings.h"

#include <lua.hpp>

#include "engine/core/scripting/script_runner.h"

PhysicsSettings& physicsSettings()
{
    static PhysicsSettings settings;
    return settings;
}

void readPhysicsCustomisation()
{
    lua_State* state = Ozra::newConfigLuaState();
    if (Ozra::runLuaFile(state, "data/config.lua") != Ozra::kLuaFileRan) lua_settop(state, 0);
    lua_getglobal(state, "PHYSICS_CUSTOMISATION");
    if (lua_istable(state, -1)) {
        PhysicsSettings& s = physicsSettings();
        auto number = [&](const char* key, float& out) {
            lua_getfield(state, -1, key);
            if (lua_type(state, -1) == LUA_TNUMBER) out = float(lua_tonumber(state, -1));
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
    }
    lua_close(state);
}
