// The demo's object scripts as the game folder holds them, where the level's extras meet them: the
// lamp plays its own clip again at the end of each and keeps one alarm at its bulb until that
// trips; the scripted crate counts its hits toward the demolition. Both run clean where the
// level has none of those functions (the map's start-up, the bring-up).
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools/levelgen/said_calls_lua.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGame = OZRA_GAME_DIR;

using LuaState = std::unique_ptr<lua_State, void (*)(lua_State*)>;

// A state with the shared asset scripts, the lamp's and the crate's classes, a lamp and a crate
// made as the engine makes them; with stubs, the extras' functions write their calls to "calls"
// (the object as its name).
LuaState scriptsState(bool stubs)
{
    LuaState state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    luaL_openlibs(L);
    for (const char* file : {"assets/data.ai", "assets/fsm.lua", "assets/global.ai", "assets/misc.lua", "ai/crate.ai",
                             "assets/lamp/lamps/lamp.ai"})
        EXPECT_EQ(luaL_dofile(L, (kGame / "data" / file).string().c_str()), LUA_OK) << lua_tostring(L, -1);
    const std::string made = std::string(kSaidCallsLua) + R"(
if withStubs then
  for _, name in ipairs({ "AddSneakBreaker", "RemoveSneakBreaker", "IncreaseDamageCounter" }) do _G[name] = said(name) end
end
function ReciveCollisionMessages() end
lamp = Lamp:Create("lamp")
crate = Crate:Create("scripted_crate")
crate:Init()
)";
    lua_pushboolean(L, stubs);
    lua_setglobal(L, "withStubs");
    EXPECT_EQ(luaL_dostring(L, made.c_str()), LUA_OK) << lua_tostring(L, -1);
    return state;
}

// Runs code; the calls it made and what it printed.
std::vector<std::string> run(lua_State* L, const std::string& code, std::string* says = nullptr)
{
    EXPECT_EQ(luaL_dostring(L, "calls = {}"), LUA_OK);
    testing::internal::CaptureStdout();
    const int status = luaL_dostring(L, code.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, LUA_OK) << code << ": " << lua_tostring(L, -1);
    if (says) *says = out;
    std::vector<std::string> calls;
    lua_getglobal(L, "calls");
    for (int i = 1; i <= int(lua_rawlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        calls.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
    return calls;
}

TEST(ExtrasScripts, TheLampPlaysItsOwnClipAndKeepsOneAlarmUntilItTrips)
{
    for (bool stubs : {true, false}) {
        SCOPED_TRACE(stubs ? "with the extras' functions" : "without them");
        LuaState state = scriptsState(stubs);
        lua_State* L = state.get();
        // The clip the lamp plays without a script, whatever the alarm does.
        run(L, "speed, clip = lamp:EndAnimation()");
        lua_getglobal(L, "clip");
        EXPECT_STREQ(lua_tostring(L, -1), "loop");
        lua_settop(L, 0);

        const std::vector<std::string> set = {"RemoveSneakBreaker lamp bulb", "AddSneakBreaker lamp bulb 12"};
        EXPECT_EQ(run(L, "lamp:EndAnimation()"), stubs ? set : std::vector<std::string>{});
        std::string says;
        EXPECT_EQ(run(L, "lamp:OnMessage(nil, { type = 'SneakFail', breakerNode = 'bulb' })", &says),
                  stubs ? std::vector<std::string>{"RemoveSneakBreaker lamp bulb"} : std::vector<std::string>{});
        EXPECT_EQ(says, "lamp lamp SneakFail: bulb\n");
        // Tripped: the ends of its clips set no alarm again.
        EXPECT_EQ(run(L, "lamp:EndAnimation()"), std::vector<std::string>{});
        EXPECT_EQ(run(L, "lamp:OnMessage(nil, { type = 'Other' })", &says), std::vector<std::string>{});
        EXPECT_EQ(says, "");
    }
}

TEST(ExtrasScripts, TheCratesHitsCountTowardTheDemolitionWhereOneCanRun)
{
    for (bool stubs : {true, false}) {
        SCOPED_TRACE(stubs ? "with the extras' functions" : "without them");
        LuaState state = scriptsState(stubs);
        std::string says;
        EXPECT_EQ(run(state.get(), "crate:OnMessage(nil, { type = 'OnHit', damage = 25 })", &says),
                  stubs ? std::vector<std::string>{"IncreaseDamageCounter 25"} : std::vector<std::string>{});
        EXPECT_EQ(says, "crate scripted_crate OnHit: damage 25.0\n");
        // A hit without a number adds nothing.
        EXPECT_EQ(run(state.get(), "crate:OnMessage(nil, { type = 'OnHit' })", &says), std::vector<std::string>{});
        EXPECT_EQ(says, "crate scripted_crate OnHit: damage -1.0\n");
    }
}

}  // namespace
