// The object functions of the shared Lua state. The engine loads the AI script
// library; the gameplay scene adds the game's global functions (UpperLayers).
#pragma once

#include <lua.hpp>

namespace Ozra {

// Called by getLuaState right after it creates the shared state: loads the AI script
// library into it, then lets the upper layers register the game's functions.
void registerObjectLuaApi();

}  // namespace Ozra
