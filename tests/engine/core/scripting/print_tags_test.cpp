/*
 * Checks that tags enabled from a Lua table or by name can be queried from C++ and published to
 * scripts as the global PrintfTags. The enabled tags are not tied to a Lua state, so the fixture
 * clears them before and after each test. Tests whose scripts call assert open the standard
 * libraries first, since a new state has no such function.
 */
#include "engine/core/scripting/print_tags.h"

#include <gtest/gtest.h>

using namespace Ozra;

namespace {

struct Tags : testing::Test {
    lua_State* L = luaL_newstate();
    Tags() { clearPrintfTagsForTests(); }
    ~Tags() override
    {
        lua_close(L);
        clearPrintfTagsForTests();
    }
    void run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1); }
};

}  // namespace

TEST_F(Tags, EnablesEveryValueOfPrintfTags)
{
    luaL_openlibs(L);
    run("return { 'default', key = 'kill_cam', 'lua_exec_time', false, {} }");
    enablePrintfTagsFromTable(L, -1);
    EXPECT_EQ(lua_gettop(L), 1);
    for (const char* tag : {"default", "kill_cam", "lua_exec_time"}) EXPECT_TRUE(isPrintfTagEnabled(tag)) << tag;
    // The value counts and not its key, and a tag matches only whole and in the same case.
    EXPECT_FALSE(isPrintfTagEnabled("key"));
    EXPECT_FALSE(isPrintfTagEnabled("Default"));
    EXPECT_FALSE(isPrintfTagEnabled("lua_exec"));

    // PrintfTags holds the tags as entries 1..n.
    pushPrintfTagsTable(L);
    // Checked as a set, since Lua fixes no order for walking a table with named keys.
    run("assert(#PrintfTags == 3) local seen = {} for i = 1, 3 do seen[PrintfTags[i]] = true end "
        "assert(seen.default and seen.kill_cam and seen.lua_exec_time)");
}

TEST_F(Tags, NonTablePrintfTagsEnablesNothing)
{
    run("return 'default'");
    enablePrintfTagsFromTable(L, -1);
    EXPECT_FALSE(isPrintfTagEnabled("default"));
    luaL_openlibs(L);
    pushPrintfTagsTable(L);
    run("assert(type(PrintfTags) == 'table' and next(PrintfTags) == nil)");
}

TEST_F(Tags, PublishesTagsInTheOrderEnabled)
{
    luaL_openlibs(L);
    enablePrintfTag("init");
    enablePrintfTag("default");
    pushPrintfTagsTable(L);
    run("assert(PrintfTags[1] == 'init' and PrintfTags[2] == 'default' and PrintfTags[3] == nil)");
}

// A global table made strict by a script (unknown names raise) takes PrintfTags all the same,
// without a raised error outside protected mode.
TEST_F(Tags, PublishesPastAStrictGlobalTable)
{
    luaL_openlibs(L);
    run("setmetatable(_G, { __index = function(_, k) error('strict read of ' .. k) end, "
        "__newindex = function(_, k) error('strict write of ' .. k) end })");
    enablePrintfTag("default");
    pushPrintfTagsTable(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // rawget passes by __index; assert and rawget themselves are present in _G, so reading them
    // does not raise.
    run("assert(rawget(_G, 'PrintfTags')[1] == 'default')");
}
