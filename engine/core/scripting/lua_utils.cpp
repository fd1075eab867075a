/*
 * Moves values between engine types and the Lua stack. Pushing recurses: a table value pushes its
 * entries, and each entry pushes its value in turn. Numbers pass through a 32-bit float both ways,
 * so 0.1 read from a script and pushed back is 0.1 again.
 */
#include "engine/core/scripting/lua_utils.h"

#include <charconv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace Ozra {

void luaPushFloat(lua_State* state, float value)
{
    // Non-finite values, and whole numbers up to 2^24 (whose shortest text is their digits), read
    // back as they are.
    if (!std::isfinite(value) || (std::fabs(value) <= 16777216.0f && float(int32_t(value)) == value)) {
        lua_pushnumber(state, double(value));
        return;
    }
    // The shortest text that reads back as this float, read as a double.
    char text[32];
    // to_chars writes no terminator, so end marks where the parse below stops. For 0.1f the text
    // is "0.1", and the double pushed is 0.1 instead of 0.10000000149.
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double nearest = double(value);
    std::from_chars(text, end, nearest);
    lua_pushnumber(state, nearest);
}

float narrowToFloat(double value)
{
    // Converting a double outside the float range is undefined, hence the tests first. NaN fails
    // both and stays NaN.
    if (value > double(FLT_MAX)) return INFINITY;
    if (value < -double(FLT_MAX)) return -INFINITY;
    return float(value);
}

int32_t truncateToInt(double value)
{
    // NaN would fail both range tests and reach the cast, which is undefined for it. Within the
    // range the fraction is dropped: -2.9 gives -2.
    if (std::isnan(value)) return 0;
    if (value <= -2147483648.0) return INT32_MIN;
    if (value >= 2147483647.0) return INT32_MAX;
    return int32_t(value);
}

void pushScriptValue(lua_State* state, const ScriptValue& value)
{
    // Each case pushes exactly one value, which the fixed index in pushScriptParams depends on.
    switch (value.type) {
    case ScriptValue::kInteger: lua_pushinteger(state, value.integer); break;
    case ScriptValue::kNumber: luaPushFloat(state, narrowToFloat(value.number)); break;
    case ScriptValue::kText: lua_pushlstring(state, value.text.data(), value.text.size()); break;
    case ScriptValue::kTable:
        if (value.nested)
            pushScriptParams(state, *value.nested);
        else
            lua_newtable(state);
        break;
    case ScriptValue::kBoolean: lua_pushboolean(state, value.boolean); break;
    case ScriptValue::kPointer: lua_pushlightuserdata(state, value.pointer); break;
    default: lua_pushnil(state); break;
    }
}

void pushScriptParams(lua_State* state, const ScriptParams& params, int extraFields)
{
    lua_createtable(state, 0, int(params.size()) + extraFields);
    for (const ScriptParam& entry : params) {
        lua_pushlstring(state, entry.name.data(), entry.name.size());
        pushScriptValue(state, entry.value);
        // The table lies under the key and the value, and both are popped here. A nil value
        // removes the field, so a later nil entry erases an earlier one of the same name.
        lua_rawset(state, -3);
    }
}

const void* luaToPointer(lua_State* state, int index) { return lua_topointer(state, index); }

void popLuaValue(ScriptValue& out, lua_State* state)
{
    if (lua_gettop(state) == 0) {
        out = ScriptValue();
        return;
    }
    switch (lua_type(state, -1)) {
    case LUA_TNUMBER: out = ScriptValue(double(luaToFloat(state, -1))); break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        // Copied before the pop, since Lua keeps the text alive only while the value is reachable.
        // The length preserves embedded zeros.
        out = ScriptValue(std::string(text, length));
        break;
    }
    default: out = ScriptValue(); break;
    }
    lua_pop(state, 1);
}

int readLuaArray(lua_State* state, std::vector<std::string>& out)
{
    if (!lua_istable(state, -1)) return 0;
    const int count = int(lua_rawlen(state, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, -1, i);
        size_t length = 0;
        const char* text = lua_tolstring(state, -1, &length);
        // An element without a text, such as a boolean or a table, adds an empty string, so later
        // elements keep their positions. out is appended to, not cleared.
        out.push_back(text ? std::string(text, length) : std::string());
        lua_pop(state, 1);
    }
    return count;
}

}  // namespace Ozra
