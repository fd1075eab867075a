// Small helpers for moving values between the engine and Lua. The engine's numbers
// are 32-bit floats while this Lua's are doubles: numbers taken from Lua are
// narrowed to float, and a float is pushed as the double nearest its shortest decimal
// form, so scripts print 0.1f as "0.1" as a float Lua would.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"

namespace Ozra {

inline float luaToFloat(lua_State* state, int index) { return float(lua_tonumber(state, index)); }
void luaPushFloat(lua_State* state, float value);
// A double narrowed to the nearest float; beyond the float range an infinity.
float narrowToFloat(double value);
// A Lua number truncated to a 32-bit integer; NaN gives 0 and values past the range its ends.
int32_t truncateToInt(double value);

// Pushes one value: an integer or a number (through a 32-bit float) as a number, a text with
// its length, a table as pushScriptParams, a boolean, a pointer as light userdata. A nil value
// pushes nil, so the values after it keep their places in an argument list.
void pushScriptValue(lua_State* state, const ScriptValue& value);
// Pushes one new table holding the entries in list order (a later entry of a name wins), with
// room for extraFields more named fields the caller sets.
// Neither raises a Lua error short of running out of memory: fields are set raw.
void pushScriptParams(lua_State* state, const ScriptParams& params, int extraFields = 0);

// The identity pointer of the value at index.
const void* luaToPointer(lua_State* state, int index);
// Converts the value on top of the stack and pops it: a number (narrowed to float)
// gives type 1, a string type 2, anything else nil. An empty stack gives nil.
void popLuaValue(ScriptValue& out, lua_State* state);
// With a table on top of the stack, appends the text of its elements 1..#t (numbers
// become text) and returns how many; the table stays. Any other value: 0.
int readLuaArray(lua_State* state, std::vector<std::string>& out);

}  // namespace Ozra
