#include "engine/core/scripting/limited_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/scripting/script_runner.h"

using Ozra::LimitedLuaState;

namespace {

std::string globalType(lua_State* state, const char* name)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_getfield(state, -1, name);
    std::string type = lua_typename(state, lua_type(state, -1));
    lua_pop(state, 2);
    return type;
}

// Loops into a global table's __index without end; the read itself must stop.
int readLoopingTable(lua_State* state)
{
    lua_getglobal(state, "T");
    lua_getfield(state, -1, "anything");
    return 0;
}

// A chunk that never ends stops at the limit with the note, whether it is run as text or a read
// of its tables spins; the note of a call replaces the state's.
TEST(LimitedLuaState, EndlessRunsStopAtTheInstructionLimit)
{
    LimitedLuaState limited(LimitedLuaState::Libraries::Config, 100000, 0, "; a note");
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited.runText("while true do end", 17, "=loop"), LUA_ERRRUN);
    EXPECT_EQ(limited.errorText(), "loop:1: ran past 100000 instructions; a note");
    lua_settop(limited.get(), 0);

    const char* table = "T = setmetatable({}, { __index = function(t, k) while true do end end })";
    ASSERT_EQ(limited.runText(table, std::strlen(table), "=table"), LUA_OK);
    EXPECT_EQ(limited.callProtected(&readLoopingTable, nullptr, "; reading"), LUA_ERRRUN);
    EXPECT_EQ(limited.errorText(), "table:1: ran past 100000 instructions; reading");
    lua_settop(limited.get(), 0);
    // Each run has its own budget: a short one after those still runs.
    EXPECT_EQ(limited.runText("X = 1", 5, "=short"), LUA_OK);
}

TEST(LimitedLuaState, GrowingTableStopsAtTheMemoryCap)
{
    LimitedLuaState limited(LimitedLuaState::Libraries::None, 100000000, 1 << 20);
    const char* grow = "T = {} local i = 1 while true do T[i] = i i = i + 1 end";
    EXPECT_EQ(limited.runText(grow, std::strlen(grow), "=grow"), LUA_ERRMEM);
    EXPECT_TRUE(limited.ranOutOfMemory());
    EXPECT_EQ(limited.errorText(), "not enough memory");

    // Without a cap the same state kind only stops at the instruction limit.
    LimitedLuaState uncapped(LimitedLuaState::Libraries::None, 200000);
    const char* small = "T = {} for i = 1, 1000 do T[i] = i end";
    EXPECT_EQ(uncapped.runText(small, std::strlen(small), "=small"), LUA_OK);
    EXPECT_FALSE(uncapped.ranOutOfMemory());
}

TEST(LimitedLuaState, BinaryChunkIsRefused)
{
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    ASSERT_EQ(luaL_dostring(plain, "return string.dump(function() X = 1 end)"), LUA_OK);
    size_t length = 0;
    const char* chunk = lua_tolstring(plain, -1, &length);
    const std::string binary(chunk, length);
    lua_close(plain);

    for (auto libraries : {LimitedLuaState::Libraries::None, LimitedLuaState::Libraries::Config}) {
        LimitedLuaState limited(libraries, 100000);
        EXPECT_EQ(limited.runText(binary.data(), binary.size(), "=bin"), LUA_ERRSYNTAX);
        EXPECT_NE(limited.errorText().find("binary chunk"), std::string::npos) << limited.errorText();
        EXPECT_EQ(globalType(limited.get(), "X"), "nil");
    }
}

// None leaves a chunk nothing to call: it can only assign values. Config has what a
// configuration file uses and nothing that reaches files or runs with the hook off.
TEST(LimitedLuaState, LibrariesGiveOnlyWhatTheKindAllows)
{
    struct Case {
        LimitedLuaState::Libraries libraries;
        const char* name;
        const char* type;
    } cases[] = {
        {LimitedLuaState::Libraries::None, "print", "nil"},   {LimitedLuaState::Libraries::None, "string", "nil"},
        {LimitedLuaState::Libraries::None, "load", "nil"},    {LimitedLuaState::Libraries::None, "setmetatable", "nil"},
        {LimitedLuaState::Libraries::Config, "string", "table"}, {LimitedLuaState::Libraries::Config, "math", "table"},
        {LimitedLuaState::Libraries::Config, "dofile", "nil"},   {LimitedLuaState::Libraries::Config, "io", "nil"},
        {LimitedLuaState::Libraries::Config, "os", "nil"},
    };
    for (const Case& c : cases) {
        LimitedLuaState limited(c.libraries, 100000);
        EXPECT_EQ(globalType(limited.get(), c.name), c.type) << c.name;
    }
    // A finalizer would run with the hook off: a configuration file may set no __gc.
    LimitedLuaState config(LimitedLuaState::Libraries::Config, 100000);
    const char* finalizer =
        "T = setmetatable({}, { __index = {} }) setmetatable({}, { __gc = function() while true do end end })";
    EXPECT_EQ(config.runText(finalizer, std::strlen(finalizer), "=gc"), LUA_ERRRUN);
    EXPECT_EQ(config.errorText(), "gc:1: a configuration file may not set a __gc metamethod");
    EXPECT_EQ(globalType(config.get(), "T"), "table");

    LimitedLuaState none(LimitedLuaState::Libraries::None, 100000);
    EXPECT_EQ(none.runText("RANK = 3 print('x')", 19, "=save"), LUA_ERRRUN);
    EXPECT_EQ(none.errorText(), "save:1: attempt to call global 'print' (a nil value)");
    EXPECT_EQ(globalType(none.get(), "RANK"), "number");  // what ran before the error stays
}

}  // namespace

// A missing file pushes no message: the error text says so instead of reading past the stack.
TEST(LimitedLuaState, MissingFileLeavesNoMessageToRead)
{
    LimitedLuaState limited(LimitedLuaState::Libraries::None, 100000);
    EXPECT_EQ(limited.runFile("no/such/folder/file.lua"), Ozra::kLuaFileMissing);
    EXPECT_EQ(lua_gettop(limited.get()), 0);
    EXPECT_EQ(limited.errorText(), "(no error value)");
}
