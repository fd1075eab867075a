// The object functions every shared Lua state gets: scripts act on their own object (animation,
// layers, bodies, joints, hits) through its table's "cObject". None raises a Lua error: a wrong
// count or type of argument, or a table whose object died, does nothing and returns nothing.
#pragma once

#include <lua.hpp>

class ScriptedObjInstance;

// Registers the sixteen global functions in state.
void registerScriptObjectFunctions(lua_State* state);

class AiScriptInstance;

// The object of the instance table at index: its live "cObject"'s owner, or null.
ScriptedObjInstance* scriptObjectAt(lua_State* state, int index);
// The live AI instance named by the table's "cObject", or null.
AiScriptInstance* scriptAiAt(lua_State* state, int index);
// The same inside a function registered by registerObjectFunction: the key "cObject" is its upvalue.
AiScriptInstance* scriptAiAtByUpvalue(lua_State* state, int index);
// Registers a global object function with the key "cObject" as its upvalue.
void registerObjectFunction(lua_State* state, const char* name, lua_CFunction function);
