/*
 * Fills the shared Lua state: the AI script library first, the game's own functions after it.
 */
#include "engine/core/scripting/object_lua_api.h"

#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"

namespace Ozra {

void registerObjectLuaApi()
{
    lua_State* state = getLuaState();
    loadAiScriptLibrary(state);
    upperLayers().registerGameLuaApi(state);
}

}  // namespace Ozra
