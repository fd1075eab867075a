/*
 * Delivers a message by calling the object's script handler between beginScriptCall and
 * finishScriptCall, with the nil sender and the parameter table pushed here, then counts and times
 * the calls that succeeded.
 */
#include "game/scene/objects/object_messages.h"

#include <lua.hpp>

#include "engine/core/scripting/exec_time_log.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/script_call.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

int g_delivered = 0;  // game thread only
float g_totalMs = 0;

}  // namespace

bool sendObjectMessage(ScriptedObjInstance* object, const std::string& messageType, const ScriptParams& params,
                       int paramsRef)
{
    if (!object || !object->ai) return false;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    const ScriptCallFrame frame = beginScriptCall(state, object->ai->scriptPath(), object->ai->name, "OnMessage", nullptr, 0);
    lua_pushnil(state);  // no sender
    if (paramsRef == -1) {
        Ozra::pushScriptParams(state, params, 1);
        lua_pushliteral(state, "type");
        lua_pushlstring(state, messageType.data(), messageType.size());
        // Pops key and value, so the table is on top again as the second argument.
        lua_rawset(state, -3);
    } else {
        // The table goes onto the stack before its reference is freed, so it stays reachable
        // during the call.
        lua_rawgeti(state, LUA_REGISTRYINDEX, paramsRef);
        luaL_unref(state, LUA_REGISTRYINDEX, paramsRef);
    }
    // Read after the arguments are pushed, so building them is not timed.
    const int64_t start = Ozra::clockMicroseconds();
    // The 2 counts the nil and the table.
    const bool called = finishScriptCall(state, frame, 2) == ScriptCall::kCalled;
    lua_settop(state, top);
    if (!called) return false;
    ++g_delivered;
    static const std::string kCategory = "Mapa";
    Ozra::logLuaExecTime(kCategory, object->ai->name, messageType, start, &g_totalMs);
    return true;
}

int deliveredObjectMessages() { return g_delivered; }
