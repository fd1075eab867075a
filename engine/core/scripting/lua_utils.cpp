#include "engine/core/scripting/lua_utils.h"

#include <charconv>
#include <cmath>

namespace Ozra {

void luaPushFloat(lua_State* state, float value)
{
    if (!std::isfinite(value)) {
        lua_pushnumber(state, double(value));
        return;
    }
    // The shortest text that reads back as this float, read as a double.
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double nearest = double(value);
    std::from_chars(text, end, nearest);
    lua_pushnumber(state, nearest);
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
        out.push_back(text ? std::string(text, length) : std::string());
        lua_pop(state, 1);
    }
    return count;
}

}  // namespace Ozra
