/*
 * Gets single numbers out of Lua sources in two ways: by evaluating the right-hand side of one
 * line, or by running the whole file and walking its tables. Each call has its own Lua state with
 * no standard libraries opened, so code that needs them fails. A failure is recorded without
 * ending the test, and the caller goes on with NaN.
 */
#include "tests/support/data_script_numbers.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tools/writers/source_data.h"

namespace ozra_test {

double dataScriptNumber(std::string_view path, std::string_view name)
{
    std::istringstream lines(ozra_writers::sourceDataText(path));
    for (std::string line; std::getline(lines, line);) {
        // The name must stand at the very start of the line, so indented settings are not found.
        if (!line.starts_with(name)) continue;
        std::string_view rest = std::string_view(line).substr(name.size());
        // With only spaces left the search gives npos, which min cuts down to the length.
        rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
        // Also drops longer names: looking for "A.B", the line "A.BC = 3" leaves "C = 3", which
        // does not begin with "=".
        if (!rest.starts_with('=') || rest.starts_with("==")) continue;
        // The expression alone, in a state of its own.
        lua_State* state = luaL_newstate();
        // "A.B = 2 * 3" becomes "return  2 * 3" and gives 6. The first matching line decides, even
        // if it yields no number.
        const std::string chunk = "return " + std::string(rest.substr(1));
        double value = std::nan("");
        if (luaL_loadstring(state, chunk.c_str()) == LUA_OK && lua_pcall(state, 0, 1, 0) == LUA_OK &&
            lua_type(state, -1) == LUA_TNUMBER)
            value = lua_tonumber(state, -1);
        lua_close(state);
        if (std::isnan(value)) ADD_FAILURE() << "data/" << path << " sets " << name << " to no number: " << line;
        return value;
    }
    ADD_FAILURE() << "data/" << path << " has no line setting " << name;
    return std::nan("");
}

double dataTableNumber(std::string_view path, std::initializer_list<const char*> keys)
{
    const std::string text = ozra_writers::sourceDataText(path);
    std::string shown;
    for (const char* key : keys) shown += (shown.empty() ? "" : ".") + std::string(key);
    lua_State* state = luaL_newstate();
    double value = std::nan("");
    // The leading "@" makes Lua treat the name as a file name in its messages.
    const std::string chunkName = "@data/" + std::string(path);
    if (luaL_loadbuffer(state, text.data(), text.size(), chunkName.c_str()) == LUA_OK &&
        lua_pcall(state, 0, 0, 0) == LUA_OK) {
        bool first = true;
        // Each step pushes one value on top of the last. Indexing something that is no table
        // pushes nil instead, because a Lua error here would be outside any protected call.
        for (const char* key : keys) {
            if (first) lua_getglobal(state, key);
            else if (lua_istable(state, -1)) lua_getfield(state, -1, key);
            else lua_pushnil(state);
            first = false;
        }
        // The type is tested first because lua_tonumber would also convert a string such as "5".
        if (lua_type(state, -1) == LUA_TNUMBER) value = lua_tonumber(state, -1);
    }
    lua_close(state);
    if (std::isnan(value)) ADD_FAILURE() << "data/" << path << " has no number at " << shown;
    return value;
}

}  // namespace ozra_test
