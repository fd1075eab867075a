#include "game/player/skills.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"

namespace {

constexpr const char* kSkillsFile = "data/skills.lua";
// The file holds a few short lists: far more than it needs, far less than a runaway script takes.
constexpr size_t kSkillsFileMemoryLimit = 16u << 20;

Skills* g_current = nullptr;  // game thread only

// A number, or a text that reads as one; NaN and every other value count as none.
bool numberAt(lua_State* state, int index, double* out)
{
    int isNumber = 0;
    const double value = lua_tonumberx(state, index, &isNumber);
    if (!isNumber || std::isnan(value)) return false;
    *out = value;
    return true;
}

float floatAt(lua_State* state, int index)
{
    double value = 0;
    return numberAt(state, index, &value) ? Ozra::narrowToFloat(value) : 0.0f;
}

// The global table name read raw (no metamethod runs), left on the stack; false when it is
// no table (the value is popped).
bool pushGlobalTable(lua_State* state, const char* name)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    lua_remove(state, -2);
    if (lua_istable(state, -1)) return true;
    lua_pop(state, 1);
    return false;
}

// What a read of the file gives: the tables and the lines that say what was held to its range.
struct SkillsRead {
    SkillTables tables;
    std::vector<std::string> notes;
};

// Entries 1..#list of the list at key of the table on top of the stack, in order; a value that
// is not a number reads as 0, and one outside [lowest, highest] is held to the nearer end, said.
template <class T>
void readLevelList(lua_State* state, const char* key, double lowest, double highest, std::vector<T>& out,
                   std::vector<std::string>& notes)
{
    lua_pushstring(state, key);
    lua_rawget(state, -2);
    if (lua_istable(state, -1)) {
        const size_t count = lua_rawlen(state, -1);
        out.reserve(count);
        for (size_t i = 1; i <= count; ++i) {
            lua_rawgeti(state, -1, int(i));
            double value = 0;
            numberAt(state, -1, &value);
            lua_pop(state, 1);
            if (value < lowest || value > highest) {
                const double held = value < lowest ? lowest : highest;
                char line[192];
                std::snprintf(line, sizeof line, "SKILLS.%s entry %zu is %g, not from %g to %g; it reads %g", key, i,
                              value, lowest, highest, held);
                notes.emplace_back(line);
                value = held;
            }
            if constexpr (std::is_integral_v<T>) out.push_back(Ozra::truncateToInt(value));
            else out.push_back(Ozra::narrowToFloat(value));
        }
    }
    lua_pop(state, 1);
}

// The kind the perk's first value sets; -1 when it is none of the three (the perk stays empty).
int perkKindOf(lua_State* state, int index)
{
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN: return PerkTable::kFlag;
    case LUA_TNUMBER: return PerkTable::kNumber;
    case LUA_TSTRING: {
        double ignored = 0;
        return numberAt(state, index, &ignored) ? PerkTable::kNumber : PerkTable::kText;
    }
    default: return -1;
    }
}

// The perk list on top of the stack: its kind from the first value, then every value in
// order with the member of that kind set. Other values in a text perk (save numbers, which
// read as their text) give empty text; in a number perk 0; a flag perk takes Lua's truth.
PerkTable readPerkList(lua_State* state)
{
    PerkTable table;
    lua_rawgeti(state, -1, 1);
    const int kind = perkKindOf(state, -1);
    lua_pop(state, 1);
    if (kind < 0) return table;
    table.kind = kind;
    const size_t count = lua_rawlen(state, -1);
    table.values.resize(count);
    for (size_t i = 1; i <= count; ++i) {
        lua_rawgeti(state, -1, int(i));
        PerkValue& value = table.values[i - 1];
        if (kind == PerkTable::kFlag) {
            value.flag = lua_toboolean(state, -1);
        } else if (kind == PerkTable::kNumber) {
            value.value = floatAt(state, -1);
        } else if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
            // The copy on the stack is converted, never the table's own value.
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            value.text.assign(text, length);
        }
        lua_pop(state, 1);
    }
    return table;
}

// Runs protected with the contents as light userdata: SKILLS' nine lists, then PERKS by name.
// The ranges: a player carries at most 99 of a kind and has at most 99 rage bars; a factor lies
// from 0 to 100.
int readSkillsTables(lua_State* state)
{
    auto* skillsRead = static_cast<SkillsRead*>(lua_touserdata(state, 1));
    SkillTables* read = &skillsRead->tables;
    std::vector<std::string>& notes = skillsRead->notes;
    if (pushGlobalTable(state, "SKILLS")) {
        readLevelList(state, "GrenadesMaxNum", 0, 99, read->grenadesMaxNum, notes);
        readLevelList(state, "ExplosiveArrowsMaxNum", 0, 99, read->explosiveArrowsMaxNum, notes);
        readLevelList(state, "DelayedArrowsMaxNum", 0, 99, read->delayedArrowsMaxNum, notes);
        readLevelList(state, "BowStretchingMultiplier", 0, 100, read->bowStretchingMultiplier, notes);
        readLevelList(state, "RecivedDamageMultiplier", 0, 100, read->receivedDamageMultiplier, notes);
        readLevelList(state, "WrathLevel", 0, 99, read->wrathLevel, notes);
        readLevelList(state, "WeaponDamage", 0, 100, read->weaponDamage, notes);
        readLevelList(state, "WeaponAmmo", 0, 100, read->weaponAmmo, notes);
        readLevelList(state, "WeaponReload", 0, 100, read->weaponReload, notes);
        lua_pop(state, 1);
    }
    if (pushGlobalTable(state, "PERKS")) {
        lua_pushnil(state);
        while (lua_next(state, -2)) {
            // Only text keys name perks (a number key must not be converted in place: the walk
            // goes on from it).
            if (lua_type(state, -2) == LUA_TSTRING && lua_istable(state, -1)) {
                size_t length = 0;
                const char* name = lua_tolstring(state, -2, &length);
                const int id = perkIndexFromName(std::string_view(name, length));
                if (id < kPerkCount) read->perks[id] = readPerkList(state);
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    return 0;
}

const PerkTable& emptyPerkTable()
{
    static const PerkTable table;
    return table;
}

}  // namespace

Skills::Skills(SkillsInterface* profile) : profile_(profile)
{
    lua_register(Ozra::getLuaState(), "GetPerkValue", &Skills::getPerkValue);
    g_current = this;
}

Skills::~Skills()
{
    if (g_current == this) g_current = nullptr;
}

Skills* Skills::current() { return g_current; }

void Skills::load()
{
    Ozra::LimitedLuaState state(Ozra::LimitedLuaState::Libraries::Config, Ozra::kConfigFileInstructionLimit,
                                kSkillsFileMemoryLimit, "; the skills file only sets tables");
    SkillsRead read;
    std::string failure;
    if (!state) {
        failure = "no memory for a Lua state";
    } else {
        const int result = state.runFile(kSkillsFile);
        if (result == Ozra::kLuaFileMissing) {
            failure = "not found";
        } else if (result != Ozra::kLuaFileRan) {
            failure = state.errorText();
        } else if (state.callProtected(&readSkillsTables, &read) != LUA_OK) {
            failure = "its tables cannot be read: " + state.errorText();
        }
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: %s; every skill and perk reads its neutral value\n", kSkillsFile, failure.c_str());
        std::fflush(stderr);
        read = SkillsRead{};
    }
    if (!read.notes.empty() && Ozra::isPrintfTagEnabled("load_errors")) {
        for (const std::string& note : read.notes) std::fprintf(stderr, "%s: %s\n", kSkillsFile, note.c_str());
        std::fflush(stderr);
    }
    tables_ = std::move(read.tables);
}

int Skills::grenadesMaxNum() const { return entryAtLevel(tables_.grenadesMaxNum, skillLevel(kSpecialEquipment), 0); }

int Skills::explosiveArrowsMaxNum() const
{
    return entryAtLevel(tables_.explosiveArrowsMaxNum, skillLevel(kSpecialEquipment), 0);
}

int Skills::delayedArrowsMaxNum() const { return entryAtLevel(tables_.delayedArrowsMaxNum, skillLevel(kSpecialEquipment), 0); }

float Skills::bowStretchingMultiplier() const
{
    return entryAtLevel(tables_.bowStretchingMultiplier, skillLevel(kSpecialEquipment), 1.0f);
}

float Skills::receivedDamageMultiplier() const
{
    return entryAtLevel(tables_.receivedDamageMultiplier, skillLevel(kToughness), 1.0f);
}

int Skills::wrathLevel() const { return entryAtLevel(tables_.wrathLevel, skillLevel(kWrath), 0); }

const PerkTable& Skills::perkTable(int id) const
{
    return id >= 0 && id < kPerkCount ? tables_.perks[size_t(id)] : emptyPerkTable();
}

int Skills::perkIntValue(int id) const
{
    const PerkValue* entry = perkEntry(id);
    return entry ? Ozra::truncateToInt(entry->value) : 0;
}

std::string Skills::perkText(int id) const
{
    const PerkValue* entry = perkEntry(id);
    return entry ? entry->text : std::string();
}

// GetPerkValue(name): the value at the player's level of the perk by its kind (false, "" or 0
// when the level has none); nil for an unknown name, another argument count, or no skills.
int Skills::getPerkValue(lua_State* state)
{
    const Skills* skills = g_current;
    if (lua_gettop(state) != 1 || lua_type(state, 1) != LUA_TSTRING || !skills) {
        lua_pushnil(state);
        return 1;
    }
    size_t length = 0;
    const char* name = lua_tolstring(state, 1, &length);
    const int id = perkIndexFromName(std::string_view(name, length));
    if (id >= kPerkCount) {
        lua_pushnil(state);
        return 1;
    }
    const PerkValue* entry = skills->perkEntry(id);
    switch (skills->tables_.perks[size_t(id)].kind) {
    case PerkTable::kFlag: lua_pushboolean(state, entry && entry->flag); break;
    case PerkTable::kText:
        if (entry) lua_pushlstring(state, entry->text.data(), entry->text.size());
        else lua_pushliteral(state, "");
        break;
    default: Ozra::luaPushFloat(state, entry ? entry->value : 0.0f); break;
    }
    return 1;
}
