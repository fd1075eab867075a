#include "engine/core/scripting/script_budget.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

namespace {

constexpr const char* kSpinAndShort =
    "function spin()\n  while true do end\nend\nfunction short() local x = 0 for i = 1, 10 do x = x + i end end";

}  // namespace

TEST(ScriptBudget, StatesTakenInTurnKeepTheirOwnBudgets)
{
    LuaState first, second;
    for (lua_State* state : {first.state, second.state}) ASSERT_EQ(luaL_dostring(state, kSpinAndShort), LUA_OK);
    // Each state's call ends at its own limit, whichever state ran last; a short call between
    // them leaves the other state's budget alone.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(callWithBudget(first.state, "spin", 20000), "[string \"function spin()...\"]:2: ran past 20000 instructions (test)");
        EXPECT_EQ(callWithBudget(second.state, "short", 1000), "");
        EXPECT_EQ(callWithBudget(second.state, "spin", 3000), "[string \"function spin()...\"]:2: ran past 3000 instructions (test)");
        EXPECT_EQ(callWithBudget(first.state, "short", 1000), "");
    }
    EXPECT_EQ(lua_gethook(first.state), nullptr);
    EXPECT_EQ(lua_gethook(second.state), nullptr);
}

namespace {

// Called from a script in the first state: a budgeted call into the second state that runs out.
lua_State* g_other = nullptr;
int callOtherState(lua_State* state)
{
    const std::string message = callWithBudget(g_other, "spin", 2000);
    lua_pushstring(state, message.c_str());
    return 1;
}

}  // namespace

TEST(ScriptBudget, CallIntoAnotherStateInsideABudgetedCallLeavesTheOuterBudget)
{
    LuaState first, second;
    g_other = second.state;
    ASSERT_EQ(luaL_dostring(second.state, kSpinAndShort), LUA_OK);
    lua_register(first.state, "callOther", &callOtherState);
    ASSERT_EQ(luaL_dostring(first.state, "function outer()\n  otherError = callOther()\n  while true do end\nend"),
              LUA_OK);
    EXPECT_EQ(callWithBudget(first.state, "outer", 30000), "[string \"function outer()...\"]:3: ran past 30000 instructions (test)");
    lua_getglobal(first.state, "otherError");
    EXPECT_STREQ(lua_tostring(first.state, -1), "[string \"function spin()...\"]:2: ran past 2000 instructions (test)");
    lua_pop(first.state, 1);
    EXPECT_EQ(lua_gethook(second.state), nullptr);
    g_other = nullptr;
}

TEST(ScriptBudget, CoroutineMadeAndResumedInsideTheCallStopsAtItsBudget)
{
    LuaState lua;
    ASSERT_EQ(luaL_dostring(lua.state,
                            "function spinInCoroutine()\n"
                            "  local ok, message = coroutine.resume(coroutine.create(function()\n"
                            "    while true do end\n"
                            "  end))\n"
                            "  error(message, 0)\n"
                            "end\n"
                            "function yieldTwice()\n"
                            "  local co = coroutine.wrap(function() coroutine.yield(1) coroutine.yield(2) end)\n"
                            "  return co() + co()\n"
                            "end"),
              LUA_OK);
    EXPECT_EQ(callWithBudget(lua.state, "spinInCoroutine", 40000),
              "[string \"function spinInCoroutine()...\"]:3: ran past 40000 instructions (test)");
    EXPECT_EQ(callWithBudget(lua.state, "yieldTwice", 40000), "");
    EXPECT_EQ(lua_gethook(lua.state), nullptr);
}

namespace {

// Called from a script that runs without a budget: one budgeted call of "short".
int budgetedShort(lua_State* state)
{
    lua_pushstring(state, callWithBudget(state, "short", 1000).c_str());
    return 1;
}

void countLines(lua_State*, lua_Debug*) {}

}  // namespace

TEST(ScriptBudget, BudgetedCallInsideAnUnbudgetedRunLeavesItUnbudgeted)
{
    LuaState lua;
    ASSERT_EQ(luaL_dostring(lua.state, kSpinAndShort), LUA_OK);
    lua_register(lua.state, "budgetedShort", &budgetedShort);
    // After the budgeted call the run goes on past that call's limit with no hook.
    EXPECT_EQ(luaL_dostring(lua.state, "assert(budgetedShort() == '') local x = 0 for i = 1, 300000 do x = x + i end"),
              LUA_OK)
        << lua_tostring(lua.state, -1);
    EXPECT_EQ(lua_gethook(lua.state), nullptr);
    // A hook of another kind (a debugger's) is put back with its mask and count.
    lua_sethook(lua.state, &countLines, LUA_MASKLINE | LUA_MASKCOUNT, 77);
    EXPECT_EQ(callWithBudget(lua.state, "spin", 5000), "[string \"function spin()...\"]:2: ran past 5000 instructions (test)");
    EXPECT_EQ(lua_gethook(lua.state), &countLines);
    EXPECT_EQ(lua_gethookmask(lua.state), LUA_MASKLINE | LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(lua.state), 77);
}

namespace {

// Frees each block when the next one is freed, and hands the last one freed to the next request
// of its size: a state made right after another is closed takes the closed one's address (its
// block goes last), while the rest of the closed state's memory is freed (a read of it is an error
// under the address sanitizer).
struct ReusingAllocator {
    void* last = nullptr;
    size_t lastSize = 0;
    ~ReusingAllocator() { std::free(last); }
    static void* allocate(void* self, void* block, size_t oldSize, size_t newSize)
    {
        auto& memory = *static_cast<ReusingAllocator*>(self);
        if (newSize == 0) {
            if (block) {
                std::free(memory.last);
                memory.last = block;
                memory.lastSize = oldSize;
            }
            return nullptr;
        }
        if (!block && memory.last && memory.lastSize == newSize) {
            void* reused = memory.last;
            memory.last = nullptr;
            return reused;
        }
        return std::realloc(block, newSize);
    }
};

}  // namespace

TEST(ScriptBudget, StateMadeWhereAClosedOneWasHasABudgetOfItsOwn)
{
    ReusingAllocator memory;
    lua_State* closed = lua_newstate(&ReusingAllocator::allocate, &memory);
    luaL_openlibs(closed);
    ASSERT_EQ(luaL_dostring(closed, kSpinAndShort), LUA_OK);
    EXPECT_EQ(callWithBudget(closed, "spin", 20000), "[string \"function spin()...\"]:2: ran past 20000 instructions (test)");
    lua_close(closed);

    lua_State* state = lua_newstate(&ReusingAllocator::allocate, &memory);
    ASSERT_EQ(state, closed);  // the case under test: the same address
    luaL_openlibs(state);
    ASSERT_EQ(luaL_dostring(state, kSpinAndShort), LUA_OK);
    // Neither the call nor its hook may reach the closed state's budget.
    EXPECT_EQ(callWithBudget(state, "spin", 7000), "[string \"function spin()...\"]:2: ran past 7000 instructions (test)");
    EXPECT_EQ(callWithBudget(state, "short", 1000), "");
    lua_close(state);
}
