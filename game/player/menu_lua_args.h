// Argument checks of the player layer's menu Lua functions: a wrong type answers false and the
// function then does nothing.
#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// A finite number, truncated toward zero and held at the int32 bounds.
inline bool intArg(lua_State* L, int index, int32_t& out)
{
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    const double value = lua_tonumber(L, index);
    if (!std::isfinite(value)) return false;
    if (value >= double(std::numeric_limits<int32_t>::max())) out = std::numeric_limits<int32_t>::max();
    else if (value <= double(std::numeric_limits<int32_t>::min())) out = std::numeric_limits<int32_t>::min();
    else out = int32_t(value);
    return true;
}

inline bool textArg(lua_State* L, int index, std::string& out)
{
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    out.assign(text, length);
    return true;
}
