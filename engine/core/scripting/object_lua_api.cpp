#include "engine/core/scripting/object_lua_api.h"

#include "engine/core/scripting/script_runner.h"

namespace Ozra {

namespace {

ObjectLuaApiHook& hookSlot()
{
    static ObjectLuaApiHook hook = nullptr;
    return hook;
}

}  // namespace

void setObjectLuaApiHook(ObjectLuaApiHook hook) { hookSlot() = hook; }

void registerObjectLuaApi()
{
    lua_State* state = getLuaState();
    loadAiScriptLibrary(state);
    if (hookSlot()) hookSlot()(state);
}

}  // namespace Ozra
