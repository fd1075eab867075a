#include "engine/core/scripting/script_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LuaState {
    lua_State* state = luaL_newstate();
    LuaState() { luaL_openlibs(state); }
    ~LuaState() { lua_close(state); }
};

// Calls global name with the given budget; returns the error text, or "" when it ran.
std::string callWithBudget(lua_State* state, const char* name, int limit)
{
    lua_getglobal(state, name);
    if (Ozra::pcallWithBudget(state, 0, 0, 0, limit, " (test)") == LUA_OK) return "";
    std::string message = lua_tostring(state, -1);
    lua_pop(state, 1);
    return message;
}

// Called from a script: runs the global "inner" with a budget of its own and returns its error text.
int callInner(lua_State* state)
{
    const std::string message = callWithBudget(state, "inner", 1000);
    lua_pushstring(state, message.c_str());
    return 1;
}

}  // namespace

TEST(ScriptBudget, LoopStopsWithItsLineAndAShortRunFinishes)
{
    LuaState lua;
    ASSERT_EQ(luaL_dostring(lua.state, "function spin()\n  while true do end\nend\nfunction short() local x = 0 for i = 1, 10 do x = x + i end end"), LUA_OK);
    EXPECT_EQ(callWithBudget(lua.state, "spin", 100000), "[string \"function spin()...\"]:2: ran past 100000 instructions (test)");
    EXPECT_EQ(callWithBudget(lua.state, "short", 100000), "");
    // The hook is gone after the call: an unbudgeted run of many instructions finishes.
    EXPECT_EQ(lua_gethook(lua.state), nullptr);
    EXPECT_EQ(luaL_dostring(lua.state, "local x = 0 for i = 1, 300000 do x = x + i end"), LUA_OK);
}

TEST(ScriptBudget, NestedCallHasItsOwnBudgetAndTheOuterOneComesBack)
{
    LuaState lua;
    lua_register(lua.state, "callInner", &callInner);
    ASSERT_EQ(luaL_dostring(lua.state,
                            "function inner() while true do end end\n"
                            "function outer() innerError = callInner() while true do end end"),
              LUA_OK);
    const std::string outer = callWithBudget(lua.state, "outer", 50000);
    EXPECT_NE(outer.find("ran past 50000 instructions"), std::string::npos) << outer;
    lua_getglobal(lua.state, "innerError");
    const std::string inner = lua_tostring(lua.state, -1);
    EXPECT_NE(inner.find("ran past 1000 instructions (test)"), std::string::npos) << inner;
}

namespace {

// Called from a script: runs the global "short" with a budget of its own, as a handler would.
int callShort(lua_State* state)
{
    callWithBudget(state, "short", 1000);
    return 0;
}

}  // namespace

TEST(ScriptBudget, OuterLoopOfBudgetedCallsStillEndsAtItsOwnLimit)
{
    LuaState lua;
    lua_register(lua.state, "callShort", &callShort);
    ASSERT_EQ(luaL_dostring(lua.state,
                            "function short() end\n"
                            "function outer()\n  while true do callShort() end\nend"),
              LUA_OK);
    // One position in the message: the looping line's.
    EXPECT_EQ(callWithBudget(lua.state, "outer", 50000),
              "[string \"function short() end...\"]:3: ran past 50000 instructions (test)");
}
