// Small helpers for moving values between the engine and Lua. The engine's numbers
// are 32-bit floats while this Lua's are doubles: numbers taken from Lua are
// narrowed to float, and a float is pushed as the double nearest its shortest decimal
// form, so scripts print 0.1f as "0.1" as a float Lua would.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"

namespace Ozra {

inline float luaToFloat(lua_State* state, int index) { return float(lua_tonumber(state, index)); }
void luaPushFloat(lua_State* state, float value);

// The identity pointer of the value at index.
const void* luaToPointer(lua_State* state, int index);
// Converts the value on top of the stack and pops it: a number (narrowed to float)
// gives type 1, a string type 2, anything else nil. An empty stack gives nil.
void popLuaValue(ScriptValue& out, lua_State* state);
// With a table on top of the stack, appends the text of its elements 1..#t (numbers
// become text) and returns how many; the table stays. Any other value: 0.
int readLuaArray(lua_State* state, std::vector<std::string>& out);

}  // namespace Ozra
