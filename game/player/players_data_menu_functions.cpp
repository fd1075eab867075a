/*
 * Gives menu scripts access to the profile through a table of Lua C functions, which
 * playersDataMenuFunctions pairs with their script names. A call checks its arguments, works on
 * the one PlayersData instance and leaves its results on the Lua stack. A setter whose required
 * arguments do not fit changes nothing, and a getter that takes a name answers nil when that
 * argument does not fit. The setters for whole lists collect every entry locally first, so a bad
 * one cannot leave the profile half changed. Changes stay in memory until the profile is saved,
 * which among these functions only saveProfile does.
 */
#include "game/player/players_data_menu_functions.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "game/player/menu_lua_args.h"
#include "game/player/players_data.h"
#include "game/player/skill_names.h"

// Argument tables are read raw: a script's metatable never runs from here, so nothing raises
// through these functions.
namespace {

PlayersData& profile() { return PlayersData::instance(); }

// Field name of the table at index, pushed (raw).
void rawField(lua_State* L, int index, const char* name)
{
    // Made absolute because the name pushed next shifts relative indexes: -1 would then mean the
    // name and not the table.
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    // Replaces the name with the value, so one push remains for the caller to pop. A missing field
    // gives nil.
    lua_rawget(L, index);
}

// Expects the table on top of the stack and leaves it there. It is used on tables just created
// here, which have no metatable, so lua_setfield runs no script code.
void setNumberField(lua_State* L, const char* name, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

void setBoolField(lua_State* L, const char* name, bool value)
{
    lua_pushboolean(L, value);
    lua_setfield(L, -2, name);
}

// Leaves the new table on top, ready to be returned or stored as a field of another table.
void pushSettings(lua_State* L, const PlayersData::Settings& settings)
{
    lua_createtable(L, 0, int(settings.size()));
    for (const auto& [key, value] : settings) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushnumber(L, value);
        lua_rawset(L, -3);
    }
}

int setFreeSkillPoints(lua_State* L)
{
    if (int32_t points = 0; intArg(L, 1, points)) profile().freeSkillPoints = points;
    return 0;
}

int getFreeSkillPoints(lua_State* L)
{
    lua_pushnumber(L, profile().freeSkillPoints);
    return 1;
}

// With a true flag the DLC's progress, whose first level follows the campaign's sixteen.
int setCampaignProgress(lua_State* L)
{
    int32_t progress = 0;
    if (!intArg(L, 1, progress)) return 0;
    // Only the boolean true selects the DLC; a number, a text or a missing argument means the
    // campaign.
    const bool dlc = lua_type(L, 2) == LUA_TBOOLEAN && lua_toboolean(L, 2);
    PlayersData& p = profile();
    int64_t position;
    if (dlc) {
        p.dlcCampaignProgress = progress;
        // Turns progress, which counts from 1, into a list index: DLC progress 1 opens index 16,
        // campaign progress 1 opens index 0. The 64-bit sum cannot overflow for a very large
        // progress.
        position = int64_t(progress) + 15;
    } else {
        p.campaignProgress = progress;
        position = int64_t(progress) - 1;
    }
    // The test is on progress and not on position, since DLC progress 0 would give index 15, a
    // campaign level. Progress past the end of the list is still stored but opens nothing.
    if (progress > 0 && position < int64_t(p.levels.size())) p.levels[size_t(position)].accessible = true;
    return 0;
}

int getCampaignProgress(lua_State* L)
{
    const bool dlc = lua_type(L, 1) == LUA_TBOOLEAN && lua_toboolean(L, 1);
    lua_pushnumber(L, dlc ? profile().dlcCampaignProgress : profile().campaignProgress);
    return 1;
}

int getRank(lua_State* L)
{
    lua_pushnumber(L, profile().rank);
    lua_pushnumber(L, profile().experience);
    return 2;
}

int setRank(lua_State* L)
{
    int32_t rank = 0, experience = 0;
    // Both arguments must fit before either is stored, so rank and experience change together or
    // not at all.
    if (!intArg(L, 1, rank) || !intArg(L, 2, experience)) return 0;
    profile().rank = rank;
    profile().experience = experience;
    return 0;
}

int setSkillLevel(lua_State* L)
{
    std::string name;
    int32_t level = 0;
    if (!textArg(L, 1, name) || !intArg(L, 2, level)) return 0;
    // An index of kSkillCount or more has no place in the array, so the call is ignored.
    if (const int id = skillIndexFromName(name); id < kSkillCount) profile().skills[size_t(id)] = level;
    return 0;
}

int getSkillLevel(lua_State* L)
{
    std::string name;
    if (!textArg(L, 1, name)) {
        lua_pushnil(L);
        return 1;
    }
    // An index outside the skills reads as 0 through the range check in skillLevel; nil is left
    // for an argument that textArg refuses.
    lua_pushnumber(L, profile().skillLevel(skillIndexFromName(name)));
    return 1;
}

int getLevelInfo(lua_State* L)
{
    std::string name;
    // An unusable argument and an unknown level both end up as an empty result, so the script gets
    // nil for either.
    const auto found = textArg(L, 1, name) ? profile().findLevel(name) : std::nullopt;
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    const LevelProgressEntry& level = *found->first;
    lua_createtable(L, 0, 5);
    setBoolField(L, "accessible", level.accessible);
    setBoolField(L, "done", level.done);
    setNumberField(L, "onePlayerScore", level.onePlayerScore);
    setNumberField(L, "twoPlayersScore", level.twoPlayersScore);
    setNumberField(L, "stars", level.stars);
    return 1;
}

int setLevelStars(lua_State* L)
{
    std::string name;
    int32_t stars = 0;
    if (textArg(L, 1, name) && intArg(L, 2, stars)) profile().setLevelStars(name, stars);
    return 0;
}

int getLevelsStars(lua_State* L)
{
    const std::vector<LevelProgressEntry>& levels = profile().levels;
    lua_createtable(L, int(levels.size()), 0);
    for (size_t i = 0; i < levels.size(); ++i) {
        lua_pushnumber(L, levels[i].stars);
        // Lua lists count from 1, so levels[0] becomes entry 1 and the script sees the order of
        // the level list.
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int saveProfile(lua_State*)
{
    // Asks for the on-screen notice. The write status is dropped, so the script is not told of a
    // failure.
    profile().saveProfile(true);
    return 0;
}

int getActivePerks(lua_State* L)
{
    lua_newtable(L);
    // Counts only the perks that are listed, so the result has no gaps: if just perks 4 and 7 are
    // active, they become entries 1 and 2. Each is a {name, level} pair, the shape setActivePerks
    // takes.
    int n = 0;
    const auto& perks = profile().perks;
    for (int id = 0; id < kPerkCount; ++id) {
        const int32_t level = perks[size_t(id)];
        if (level <= 0) continue;
        lua_createtable(L, 2, 0);
        const std::string name = perkNameFromIndex(id);
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, level);
        lua_rawseti(L, -2, 2);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// Entries 1..n, each {perk name, level}; one of another shape makes the call wrong. Unknown
// names are left out.
int setActivePerks(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    std::vector<std::pair<int, int32_t>> list;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, 1, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        std::string name;
        int32_t level = 0;
        bool ok = lua_type(L, -1) == LUA_TTABLE;
        if (ok) {
            lua_rawgeti(L, -1, 1);
            // The same entry as in the line before, now at -2 because the name has been pushed on
            // top of it.
            lua_rawgeti(L, -2, 2);
            ok = textArg(L, -2, name) && intArg(L, -1, level);
            // The pops come before the result is checked, so the stack is level whether or not the
            // entry fits.
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
        // Nothing has reached the profile yet, so the perks active until now remain.
        if (!ok) return 0;
        list.emplace_back(perkIndexFromName(name), level);
    }
    // An id outside the perk range is dropped inside this call. An empty list is valid and
    // switches every perk off.
    profile().setActivePerks(list);
    return 0;
}

// Entries 1..n, each {category, id, unlocked, done} with numbers and booleans; one of another
// shape makes the call wrong.
int setGorrickChallenges(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    std::vector<ChallengeEntry> list;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, 1, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        ChallengeEntry entry;
        bool ok = lua_type(L, -1) == LUA_TTABLE;
        if (ok) {
            // Each field read pushes one value and moves the entry down by one, so its index goes
            // from -1 to -4. Afterwards category is at -4, id at -3, unlocked at -2 and done at
            // -1.
            rawField(L, -1, "category");
            rawField(L, -2, "id");
            rawField(L, -3, "unlocked");
            rawField(L, -4, "done");
            ok = intArg(L, -4, entry.typ) && intArg(L, -3, entry.id) && lua_type(L, -2) == LUA_TBOOLEAN &&
                 lua_type(L, -1) == LUA_TBOOLEAN;
            // Read even when the checks above failed: lua_toboolean accepts a value of whatever
            // type, and a refused entry is thrown away below.
            entry.unlocked = lua_toboolean(L, -2) != 0;
            entry.done = lua_toboolean(L, -1) != 0;
            lua_pop(L, 4);
        }
        lua_pop(L, 1);
        if (!ok) return 0;
        list.push_back(entry);
    }
    // Replaces the whole list without comparing it with the challenge script. After a save and a
    // load, only challenges that script defines come back.
    profile().challenges = std::move(list);
    return 0;
}

// Gives entries with the same four fields that setGorrickChallenges reads, so a script can change
// the list and hand it back.
int getGorrickChallenges(lua_State* L)
{
    const std::vector<ChallengeEntry>& challenges = profile().challenges;
    lua_createtable(L, int(challenges.size()), 0);
    for (size_t i = 0; i < challenges.size(); ++i) {
        lua_createtable(L, 0, 4);
        setNumberField(L, "category", challenges[i].typ);
        setNumberField(L, "id", challenges[i].id);
        setBoolField(L, "unlocked", challenges[i].unlocked);
        setBoolField(L, "done", challenges[i].done);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int getDlcList(lua_State* L)
{
    // The folder is listed anew at each call, so a change on disk shows up the next time a script
    // asks.
    const std::vector<std::string> names = profile().listDlcFolders();
    lua_createtable(L, int(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int getControllerSettings(lua_State* L)
{
    const std::vector<ControllerSettingsEntry>& entries = profile().controllerSettings;
    lua_createtable(L, int(entries.size()), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The layout is not among the fields; a script gets it from getControllerLayout.
        lua_createtable(L, 0, 3);
        setNumberField(L, "player", entries[i].player);
        lua_pushlstring(L, entries[i].controller.data(), entries[i].controller.size());
        lua_setfield(L, -2, "controller");
        pushSettings(L, entries[i].settings);
        lua_setfield(L, -2, "settings");
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

int getSettings(lua_State* L)
{
    pushSettings(L, profile().settings);
    return 1;
}

int changeSetting(lua_State* L)
{
    std::string key;
    int32_t value = 0;
    if (textArg(L, 1, key) && intArg(L, 2, value)) profile().changeSetting(key, value);
    return 0;
}

int setControllerLayout(lua_State* L)
{
    int32_t player = 0, layout = 0;
    std::string controller;
    if (intArg(L, 1, player) && textArg(L, 2, controller) && intArg(L, 3, layout))
        profile().setControllerLayout(player, controller, layout);
    return 0;
}

int getControllerLayout(lua_State* L)
{
    int32_t player = 0;
    std::string controller;
    // The entry is looked up first so that a missing one gives the script nil and not the -1 that
    // controllerLayout would return.
    if (!intArg(L, 1, player) || !textArg(L, 2, controller) || !profile().findControllerSettings(player, controller)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, profile().controllerLayout(player, controller));
    return 1;
}

}  // namespace

// The table is built on the first call and lasts as long as the process, so the reference may be
// kept. The texts are the names scripts call, and their case counts: the first two begin with a
// small letter, the others with a capital.
const PlayerMenuFunctions& playersDataMenuFunctions()
{
    static const PlayerMenuFunctions functions = {
        {"setFreeSkillPoints", setFreeSkillPoints},
        {"getFreeSkillPoints", getFreeSkillPoints},
        {"SetCampaignProgress", setCampaignProgress},
        {"GetCampaignProgress", getCampaignProgress},
        {"GetRank", getRank},
        {"SetRank", setRank},
        {"SetSkillLevel", setSkillLevel},
        {"GetSkillLevel", getSkillLevel},
        {"GetLevelInfo", getLevelInfo},
        {"SetLevelStars", setLevelStars},
        {"GetLevelsStars", getLevelsStars},
        {"SaveProfile", saveProfile},
        {"GetActivePerks", getActivePerks},
        {"SetActivePerks", setActivePerks},
        {"SetGorrickChallenges", setGorrickChallenges},
        {"GetGorrickChallenges", getGorrickChallenges},
        {"GetDlcList", getDlcList},
        {"GetControllerSettings", getControllerSettings},
        {"GetSettings", getSettings},
        {"ChangeSetting", changeSetting},
        {"SetControllerLayout", setControllerLayout},
        {"GetControllerLayout", getControllerLayout},
    };
    return functions;
}
