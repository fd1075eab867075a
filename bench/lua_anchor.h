// The least an anchor's Lua call does when the measured side must run under an instruction
// budget: a count hook set before the protected call and taken off after it.
#pragma once

#include <lua.hpp>

namespace ozra_bench {

inline void countSlice(lua_State*, lua_Debug*) {}

inline int budgetedPcall(lua_State* L, int nargs, int nresults)
{
    lua_sethook(L, &countSlice, LUA_MASKCOUNT, 1000);
    const int status = lua_pcall(L, nargs, nresults, 0);
    lua_sethook(L, nullptr, 0, 0);
    return status;
}

}  // namespace ozra_bench
