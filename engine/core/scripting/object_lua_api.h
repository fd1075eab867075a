// The object functions of the shared Lua state. The engine loads the AI script
// library; the gameplay scene adds the game's global functions through the hook.
#pragma once

#include <lua.hpp>

namespace Ozra {

using ObjectLuaApiHook = void (*)(lua_State* state);

// Set once by the game before the shared state is first used; null: none.
void setObjectLuaApiHook(ObjectLuaApiHook hook);
// Called by getLuaState right after it creates the shared state: loads the AI script
// library into it, then lets the hook register the game's functions.
void registerObjectLuaApi();

}  // namespace Ozra
