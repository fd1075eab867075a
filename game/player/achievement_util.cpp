/*
 * Keeps the one achievement utility the game talks to and reads the achievement thresholds from a
 * Lua file. achievementUtil() hands out the installed object, or the built-in one while none is
 * installed. loadAchievementThresholds() runs the file with readThresholds(), which fills a local
 * array that is copied out on success.
 */
#include "game/player/achievement_util.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

#include "engine/core/scripting/script_runner.h"

namespace {

// Not owned: an installed object must outlive its use here.
IAchievementUtil* g_util = nullptr;  // game thread only

struct ThresholdsRead {
    AchievementThresholds* values;
    // Tells an empty table, accepted as all zeros, from one that is not there.
    bool table = false;
};

// Reads under the runner's protection: ACHIEVEMENTS and its thresholds are taken raw.
int readThresholds(lua_State* state)
{
    auto* read = static_cast<ThresholdsRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "ACHIEVEMENTS");
    if (lua_istable(state, -1)) {
        lua_pushstring(state, "thresholds");
        lua_rawget(state, -2);
        if (lua_istable(state, -1)) {
            read->table = true;
            for (int i = 0; i < kAchievementCount; ++i) {
                lua_rawgeti(state, -1, i + 1);
                // The type test keeps a text such as "50" from being converted: it reads 0. The
                // number 40000.7 ends as 32767 and 12.9 as 12.
                const double value = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : 0.0;
                (*read->values)[size_t(i)] =
                    value == value ? int16_t(std::clamp(value, double(INT16_MIN), double(INT16_MAX))) : int16_t(0);
                lua_pop(state, 1);
            }
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
    return 0;
}

}  // namespace

PCAchievementUtil& PCAchievementUtil::instance()
{
    static PCAchievementUtil util;
    return util;
}

IAchievementUtil& achievementUtil() { return g_util ? *g_util : PCAchievementUtil::instance(); }

void setAchievementUtil(IAchievementUtil* util) { g_util = util; }

void loadAchievementThresholds(AchievementThresholds& thresholds, const std::string& path)
{
    thresholds.fill(0);
    // A local array, so a run that fails halfway leaves the caller's zeros whole.
    AchievementThresholds values{};
    ThresholdsRead read{&values};
    std::string error;
    const int result = Ozra::readConfigFileProtected(path.c_str(), &readThresholds, &read, &error);
    const char* why = result == Ozra::kLuaFileMissing ? "missing"
                      : result != Ozra::kLuaFileRan   ? error.c_str()
                      : !read.table                   ? "ACHIEVEMENTS.thresholds is not a table"
                                                      : nullptr;
    if (why) {
        std::fprintf(stderr, "%s: %s; the achievement thresholds stay 0\n", path.c_str(), why);
        std::fflush(stderr);
        return;
    }
    thresholds = values;
}
