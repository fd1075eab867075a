// Calls the profile's and the input sub-module's menu functions with arguments decoded from arbitrary bytes (nil,
// booleans, NaN, infinities, huge numbers, texts that name levels, skills, perks, controllers
// and settings, tables shaped as the functions expect and not) against a profile reset from the
// demo lists: no call may raise, crash or leave the stack other than its results, and the lists
// stay within their entries.
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <vector>
#include <string>
#include <unistd.h>

#include "game/player/input_menu_functions.h"
#include "game/player/players_data.h"
#include "game/player/players_data_menu_functions.h"
#include "tools/writers/bundled_menu.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

const char* const kNames[] = {"data/levels/level01", "data/levels/level02", "WRATH", "TOUGHNESS", "wrath",
                              "ScoreMult",           "FasterReload",        "NoSuchPerk", "KM", "X360_PAD",
                              "PS3_PAD",             "SFX",                 "SENSITIVITY", "", "NEW_KEY"};

void pushValue(lua_State* L, Input& in, int depth);

// A table: an array of values, perk-like pairs or challenge-like records, with a stray key.
void pushTable(lua_State* L, Input& in, int depth)
{
    const int count = in.next() % 6;
    const int shape = in.next() % 3;
    lua_createtable(L, count, 1);
    for (int i = 1; i <= count; ++i) {
        if (shape == 0 || depth > 2) {
            pushValue(L, in, depth + 1);
        } else if (shape == 1) {
            lua_createtable(L, 2, 0);
            pushValue(L, in, depth + 1);
            lua_rawseti(L, -2, 1);
            pushValue(L, in, depth + 1);
            lua_rawseti(L, -2, 2);
        } else {
            lua_createtable(L, 0, 4);
            for (const char* field : {"category", "id", "unlocked", "done"}) {
                pushValue(L, in, depth + 1);
                lua_setfield(L, -2, field);
            }
        }
        lua_rawseti(L, -2, i);
    }
    if (in.next() & 1) {
        pushValue(L, in, depth + 1);
        lua_setfield(L, -2, "extra");
    }
}

void pushValue(lua_State* L, Input& in, int depth)
{
    switch (in.next() % 9) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.next() & 1); break;
    case 2: {
        const double special[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300, -1e300,
                                  2147483648.0, -2147483649.0, 0.5, -0.0, 16777217.0};
        lua_pushnumber(L, special[in.next() % 10]);
        break;
    }
    case 3: {
        uint8_t bytes[8];
        for (uint8_t& b : bytes) b = in.next();
        double number;
        std::memcpy(&number, bytes, sizeof number);
        lua_pushnumber(L, number);
        break;
    }
    case 4: lua_pushnumber(L, double(int8_t(in.next()))); break;
    case 5: lua_pushstring(L, kNames[in.next() % (sizeof kNames / sizeof kNames[0])]); break;
    case 6: {
        const size_t length = std::min<size_t>(in.next() % 12, in.size - in.at);
        lua_pushlstring(L, reinterpret_cast<const char*>(in.data + in.at), length);
        in.at += length;
        break;
    }
    case 7:
        if (depth < 4) pushTable(L, in, depth);
        else lua_pushnil(L);
        break;
    default: lua_pushnumber(L, double(in.next() % 20)); break;
    }
}

// The profile's fields, copied back before each input.
struct Fields {
    int32_t freeSkillPoints, campaignProgress, dlcCampaignProgress, rank, experience;
    std::vector<LevelProgressEntry> levels;
    std::array<int32_t, kSkillCount> skills;
    std::array<int32_t, kPerkCount> perks;
    std::array<LevelStats, 2> globalStats;
    std::vector<ChallengeEntry> challenges;
    std::vector<ControllerSettingsEntry> controllerSettings;
    PlayersData::Settings settings;
};

Fields take(const PlayersData& p)
{
    return {p.freeSkillPoints, p.campaignProgress, p.dlcCampaignProgress, p.rank,        p.experience,
            p.levels,          p.skills,           p.perks,               p.globalStats, p.challenges,
            p.controllerSettings, p.settings};
}

void put(PlayersData& p, const Fields& f)
{
    p.freeSkillPoints = f.freeSkillPoints, p.campaignProgress = f.campaignProgress;
    p.dlcCampaignProgress = f.dlcCampaignProgress, p.rank = f.rank, p.experience = f.experience;
    p.levels = f.levels, p.skills = f.skills, p.perks = f.perks, p.globalStats = f.globalStats;
    p.challenges = f.challenges, p.controllerSettings = f.controllerSettings, p.settings = f.settings;
}

// The profile reset from the demo lists once, in a game folder of its own that is the working
// folder only meanwhile (the fuzzer's own paths are relative to where it started); each input
// starts from that profile.
void resetFromDemoLists()
{
    static const Fields reset = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ozra_fuzz_player_menu_" + std::to_string(getpid()));
        if (!ozra_writers::writeBundledMenu(OZRA_SOURCE_DIR_PATH "/data", folder / "data", "fuzz")) std::abort();
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        PlayersData::instance().resetToDefaults();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
        return take(PlayersData::instance());
    }();
    put(PlayersData::instance(), reset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lua_State* L = luaL_newstate();
    static const PlayerMenuFunctions functions = [] {
        PlayerMenuFunctions all = playersDataMenuFunctions();
        all.insert(all.end(), inputMenuFunctions().begin(), inputMenuFunctions().end());
        return all;
    }();
    resetFromDemoLists();
    Input in{data, size};
    for (int calls = 0; in.more() && calls < 32; ++calls) {
        lua_settop(L, 0);
        const auto& function = functions[in.next() % functions.size()];
        lua_pushcfunction(L, function.second);
        const int args = in.next() % 6;
        for (int i = 0; i < args; ++i) pushValue(L, in, 0);
        if (lua_pcall(L, args, LUA_MULTRET, 0) != LUA_OK) std::abort();
        if (lua_gettop(L) > 2) std::abort();
        const PlayersData& p = PlayersData::instance();
        if (p.levels.size() != 1 || p.perks.size() != 25 || p.skills.size() > 5) std::abort();
    }
    lua_settop(L, 0);
    return 0;
}
