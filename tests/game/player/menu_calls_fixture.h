// A Lua state with a set of the game's menu functions as globals, as the menu's scripts call
// them, and the results of a chunk as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

namespace ozra_test_player {

// A Lua value as text: numbers as %.10g, strings quoted, tables as {k=v,...} in key order.
inline std::string describeLuaValue(lua_State* L, int index)
{
    index = lua_absindex(L, index);
    switch (lua_type(L, index)) {
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER: {
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", lua_tonumber(L, index));
        return text;
    }
    case LUA_TSTRING: return std::string("\"") + lua_tostring(L, index) + "\"";
    case LUA_TTABLE: {
        std::vector<std::string> entries;
        lua_pushnil(L);
        while (lua_next(L, index)) {
            entries.push_back(describeLuaValue(L, -2) + "=" + describeLuaValue(L, -1));
            lua_pop(L, 1);
        }
        std::sort(entries.begin(), entries.end());
        std::string text = "{";
        for (const std::string& e : entries) text += (text.size() > 1 ? "," : "") + e;
        return text + "}";
    }
    default: return lua_typename(L, lua_type(L, index));
    }
}

class MenuCalls {
public:
    explicit MenuCalls(const std::vector<std::pair<std::string, lua_CFunction>>& functions) : L_(luaL_newstate())
    {
        luaL_openlibs(L_);
        for (const auto& [name, function] : functions) {
            lua_pushcfunction(L_, function);
            lua_setglobal(L_, name.c_str());
        }
    }
    ~MenuCalls() { lua_close(L_); }
    MenuCalls(const MenuCalls&) = delete;
    MenuCalls& operator=(const MenuCalls&) = delete;
    // The chunk's results as "(a, b)"; a chunk that raises fails the test.
    std::string run(const std::string& code)
    {
        const int top = lua_gettop(L_);
        if (luaL_loadstring(L_, code.c_str()) != LUA_OK || lua_pcall(L_, 0, LUA_MULTRET, 0) != LUA_OK) {
            ADD_FAILURE() << code << ": " << lua_tostring(L_, -1);
            lua_settop(L_, top);
            return "error";
        }
        std::string text = "(";
        for (int i = top + 1; i <= lua_gettop(L_); ++i) text += (i > top + 1 ? ", " : "") + describeLuaValue(L_, i);
        lua_settop(L_, top);
        return text + ")";
    }

private:
    lua_State* L_;
};

}  // namespace ozra_test_player
