// "GetSettings" and "GetLevelInfo" called from the menu's Lua state, as a menu screen asks for
// them, against C functions that push the same tables with plain lua_ calls from the same
// values held in locals.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "bench/lua_anchor.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"
#include "tools/writers/bundled_menu.h"

namespace {

constexpr const char* kLevel = "data/levels/level01";

// The menu's state, made here when no other benchmark made it; the profile reset from the demo lists.
lua_State* menuState()
{
    static lua_State* state = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ozra_bench_players_data";
        ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "bench");
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        PlayersData::instance().resetToDefaults();
        std::filesystem::current_path(previous);
        if (!MenuLuaVM::instance()) new MenuLuaVM("data/t_menu/!!!no controls");
        return MenuLuaVM::instance()->state();
    }();
    return state;
}

lua_CFunction profileFunction(const char* name)
{
    for (const auto& [n, f] : playersDataMenuFunctions())
        if (n == name) return f;
    return nullptr;
}

// The anchor's data: the default settings and the level's record.
const std::map<std::string, int32_t>& plainSettings()
{
    static const std::map<std::string, int32_t> settings = PlayersData::instance().settings;
    return settings;
}

int plainGetSettings(lua_State* L)
{
    const auto& settings = plainSettings();
    lua_createtable(L, 0, int(settings.size()));
    for (const auto& [key, value] : settings) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushnumber(L, value);
        lua_rawset(L, -3);
    }
    return 1;
}

int plainGetLevelInfo(lua_State* L)
{
    static const LevelProgressEntry level = PlayersData::instance().levels.at(0);
    if (lua_type(L, 1) != LUA_TSTRING || level.name != lua_tostring(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, 0, 5);
    lua_pushboolean(L, level.accessible);
    lua_setfield(L, -2, "accessible");
    lua_pushboolean(L, level.done);
    lua_setfield(L, -2, "done");
    lua_pushnumber(L, level.onePlayerScore);
    lua_setfield(L, -2, "onePlayerScore");
    lua_pushnumber(L, level.twoPlayersScore);
    lua_setfield(L, -2, "twoPlayersScore");
    lua_pushnumber(L, level.stars);
    lua_setfield(L, -2, "stars");
    return 1;
}

// One of each call, protected under a count hook as menu script calls run.
void callPair(lua_State* L, lua_CFunction settings, lua_CFunction levelInfo)
{
    lua_pushcfunction(L, settings);
    if (ozra_bench::budgetedPcall(L, 0, 1) != LUA_OK) lua_pop(L, 1);
    else lua_pop(L, 1);
    lua_pushcfunction(L, levelInfo);
    lua_pushstring(L, kLevel);
    if (ozra_bench::budgetedPcall(L, 1, 1) != LUA_OK) lua_pop(L, 1);
    else lua_pop(L, 1);
}

void BM_ProfileMenuGetSettingsLevelInfo(benchmark::State& state)
{
    lua_State* L = menuState();
    const lua_CFunction settings = profileFunction("GetSettings");
    const lua_CFunction levelInfo = profileFunction("GetLevelInfo");
    for (auto _ : state) callPair(L, settings, levelInfo);
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProfileMenuGetSettingsLevelInfo);

void BM_PlainGetSettingsLevelInfo(benchmark::State& state)
{
    lua_State* L = menuState();
    plainSettings();
    for (auto _ : state) callPair(L, plainGetSettings, plainGetLevelInfo);
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainGetSettingsLevelInfo);

}  // namespace
