/*
 * Turns a PlayersData into Lua assignments and such text back into a SavedProfile. Writing appends
 * to one string, and its section and field names have to match kKeyNames, because the reader finds
 * values by those names alone. Reading has a fixed order: makeKeys stores the key strings, the
 * chunk runs, then GlobalsReader walks the globals and copies what it finds into C++ values before
 * the state goes away. The reader's helpers share one Lua stack, so each must leave it at the
 * height its callers expect. The first type or range fault is remembered and marks the result as
 * not clean, but the values read are still returned.
 */
#include "game/player/profile_text.h"

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "engine/core/scripting/limited_state.h"
#include "game/player/skill_names.h"

namespace {

// ---- Writing ----

void appendInt(std::string& out, int32_t value)
{
    // The longest int32, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room. to_chars writes no terminating zero, hence the append by range.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendBool(std::string& out, bool value) { out += value ? "true" : "false"; }

// A Lua string literal: quote and backslash escaped, control bytes as three decimal digits (so a
// digit after one cannot join it).
void appendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for being
        // below 0x20. As unsigned they reach the last branch, so UTF-8 text is written unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte == 0x7f) {
            // A newline, byte 10, gives the digits 0, 1, 0 and so the four characters \010; byte
            // 127 gives \127. The array has no terminator, so its size is exactly what is
            // appended.
            const char escape[] = {'\\', char('0' + byte / 100), char('0' + byte / 10 % 10), char('0' + byte % 10)};
            out.append(escape, sizeof escape);
        } else {
            out += ch;
        }
    }
    out += '"';
}

bool isReservedWord(std::string_view word)
{
    static constexpr std::string_view kReserved[] = {
        "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto", "if",
        "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};
    for (const std::string_view reserved : kReserved)
        if (word == reserved) return true;
    return false;
}

bool isLuaName(std::string_view text)
{
    // Checked before text[0] is read, which an empty view does not have. An empty key is therefore
    // written in the bracketed form.
    if (text.empty()) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(text[0])) return false;
    for (const char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    // A word such as end has the shape of a name, but written bare as a key it would be a syntax
    // error and the whole save would fail to load.
    return !isReservedWord(text);
}

// A table key: bare when it is a Lua name, else ["key"].
void appendKey(std::string& out, std::string_view key)
{
    if (isLuaName(key)) {
        out += key;
        return;
    }
    out += '[';
    appendQuoted(out, key);
    out += ']';
}

// ---- Reading ----

// Every key the reader looks up, made in the state before the chunk runs: looking a key up then
// takes no memory, so the globals can be read even after the chunk ran out of it.
enum Key : int {
    // Numbering starts at 1 because each value is also the key string's index in the Lua table
    // that makeKeys fills.
    kFreeSkillPoints = 1,
    kCampaignProgress,
    kDlcCampaignProgress,
    kRank,
    kExp,
    kSkills,
    kPerks,
    kLevelData,
    kGlobalStats,
    kGorrickChallenges,
    kControllerSettings,
    kSettingsGlobal,
    kName,
    kDone,
    kAccessible,
    kOnePlayerScore,
    kTwoPlayerScore,
    kStars,
    kScore,
    kTime,
    kDeaths,
    kKills,
    kHeadshots,
    kAccuracyGood,
    kAccuracyTotal,
    kKillChain,
    kTyp,
    kId,
    kUnlocked,
    kPlayer,
    kController,
    kLayout,
    kSettingsField,
    kKeyEnd
};

// Indexed by Key, so the order here must follow the enum exactly; the null fills the unused slot
// 0. A swapped pair would make the reader take one field's value for another's.
constexpr const char* kKeyNames[kKeyEnd] = {
    nullptr,          "FREE_SKILL_POINTS", "CAMPAIGN_PROGRESS", "DLC_CAMPAIGN_PROGRESS", "RANK",
    "EXP",            "SKILLS",            "PERKS",             "LEVEL_DATA",            "GLOBAL_STATS",
    "GORRICK_CHALLENGES", "CONTROLLER_SETTINGS", "SETTINGS",    "name",                  "done",
    "accessible",     "one_player_score",  "two_player_score",  "stars",                 "score",
    "_time",          "deaths",            "kills",             "headshots",             "accuracy_good",
    "accuracy_total", "kill_chain",        "typ",               "id",                    "unlocked",
    "player",         "controller",        "layout",            "settings"};

// Runs under callProtected because creating the table and strings allocates and can raise. The
// argument is the address of the int that receives the registry reference; that reference keeps
// the strings from being collected while the chunk runs.
int makeKeys(lua_State* L)
{
    int* ref = static_cast<int*>(lua_touserdata(L, 1));
    lua_createtable(L, kKeyEnd, 0);
    for (int key = 1; key < kKeyEnd; ++key) {
        lua_pushstring(L, kKeyNames[key]);
        lua_rawseti(L, -2, key);
    }
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

// A finite number truncated toward zero and held in the int32 range; none for anything else.
std::optional<int32_t> toInt(lua_State* L, int index)
{
    // The exact type is tested because lua_isnumber would also accept a string such as "12".
    if (lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
    const double value = lua_tonumber(L, index);
    if (!std::isfinite(value)) return std::nullopt;
    // The bounds are handled before the cast, since converting a double outside the int32 range is
    // undefined in C++. So 3e9 becomes 2147483647, while -2.9 passes both tests and becomes -2.
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

std::string toText(lua_State* L, int index)
{
    // The value must already be a string: lua_tolstring converts a number in place, which
    // allocates and would upset a running lua_next if done to its key. Callers check the type
    // first. The explicit length keeps embedded zero bytes.
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// Reads the state's globals without allocating in it: raw gets of interned keys, integer
// indices and lua_next only, so nothing here can raise.
class GlobalsReader {
public:
    // keys is the absolute stack index of the table makeKeys built, which has to stay in that slot
    // for as long as the reader is used.
    GlobalsReader(lua_State* L, int keys) : L_(L), keys_(keys) {}
    // The first value of a wrong type or out of its range, as "RANK is a string, not a number";
    // empty when every value read fits.
    std::string fault;

    // Pushes table[key] (raw) for the table at index t.
    void push(int t, Key key)
    {
        // Made absolute first, because pushing the key shifts what a negative index refers to.
        // lua_rawget then replaces the key with the value, so the net effect is one pushed slot,
        // nil when the field is missing.
        t = lua_absindex(L_, t);
        lua_rawgeti(L_, keys_, key);
        lua_rawget(L_, t);
    }
    std::optional<int32_t> number(int t, Key key)
    {
        push(t, key);
        // A value out of its range is not taken.
        const bool fits =
            checkNumber(-1, kKeyNames[key], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        // A missing value also counts as fitting, and toInt then yields none for the nil, so
        // absence is no fault. A fraction within the range is truncated: 2.7 gives 2.
        const std::optional<int32_t> value = fits ? toInt(L_, -1) : std::nullopt;
        lua_pop(L_, 1);
        return value;
    }
    // Whether the value at index is absent or a number within [low, high]; the first one that is
    // not becomes the fault.
    bool checkNumber(int index, const std::string& name, double low, double high)
    {
        const int type = lua_type(L_, index);
        // Nil passes without a fault, so a save that lacks a field is not treated as damaged for
        // it.
        if (type == LUA_TNIL) return true;
        if (type != LUA_TNUMBER) {
            if (fault.empty()) fault = name + " is a " + lua_typename(L_, type) + ", not a number";
            return false;
        }
        const double value = lua_tonumber(L_, index);
        // NaN and the infinities fail here whatever the bounds are.
        if (std::isfinite(value) && value >= low && value <= high) return true;
        if (fault.empty()) {
            char said[128];
            // For EXP = 3e9 the fault reads "EXP is 3e+09, not a number from -2147483648 to
            // 2147483647".
            std::snprintf(said, sizeof said, " is %g, not a number from %.0f to %.0f", value, low, high);
            fault = name + said;
        }
        return false;
    }
    // A level list's entries (SKILLS, PERKS): levels from 0 to kMaxSkillLevel.
    void levels(int t, size_t count, Key key, std::vector<std::optional<int32_t>>& out)
    {
        list(t, count, [&](int v) {
            // The result is ignored on purpose of the next steps: a level out of range sets the
            // fault and is still clamped and kept. out.size() + 1 is the entry's Lua index, as
            // each visited entry adds one element.
            checkNumber(v, std::string(kKeyNames[key]) + "[" + std::to_string(out.size() + 1) + "]", 0, kMaxSkillLevel);
            std::optional<int32_t> level = toInt(L_, v);
            if (level) level = std::clamp(*level, 0, kMaxSkillLevel);
            // An unusable entry is added as none so later ones keep their places: { 1, "x", 2 }
            // gives 1, none, 2 and a fault naming entry 2.
            out.push_back(level);
        });
    }
    bool flag(int t, Key key)
    {
        push(t, key);
        // Lua truth applies: nil and false give false, and any other value gives true, the number
        // 0 included. No fault is set for a value that is not a boolean.
        const bool value = lua_toboolean(L_, -1) != 0;
        lua_pop(L_, 1);
        return value;
    }
    // Pushes table[key] when it is a table (true); pushes nothing otherwise.
    bool table(int t, Key key)
    {
        push(t, key);
        // On true the table stays on top of the stack and the caller must pop it; on false the
        // stack is as before.
        if (lua_istable(L_, -1)) return true;
        if (fault.empty() && !lua_isnil(L_, -1))
            fault = std::string(kKeyNames[key]) + " is a " + lua_typename(L_, lua_type(L_, -1)) + ", not a table";
        lua_pop(L_, 1);
        return false;
    }
    // Calls each(index) with every value t[1], t[2], ... until the first nil or count values.
    template <class Each>
    void list(int t, size_t count, Each each)
    {
        t = lua_absindex(L_, t);
        for (size_t i = 1; i <= count; ++i) {
            // count must not exceed the largest int, or this cast would no longer give the index
            // meant.
            lua_rawgeti(L_, t, int(i));
            const bool end = lua_isnil(L_, -1);
            // The callback gets an absolute index, so it can push values without losing its entry.
            // It must pop what it pushed, because the single pop below is meant for the entry.
            if (!end) each(lua_gettop(L_));
            lua_pop(L_, 1);
            if (end) break;
        }
    }
    // The text keys of the table at t with their number values.
    void numberMap(int t, std::map<std::string, int32_t>& out)
    {
        t = lua_absindex(L_, t);
        lua_pushnil(L_);
        // lua_next replaces the key on top with the next key and its value. Popping only the value
        // leaves the key for the next round, and after the last pair nothing is left.
        while (lua_next(L_, t)) {
            const std::optional<int32_t> value = toInt(L_, -1);
            // Entries with other keys or values are skipped without a fault, and numbers beyond
            // int32 are held at its bounds by toInt. The key's type is tested before toText
            // touches it.
            if (value && lua_type(L_, -2) == LUA_TSTRING) out[toText(L_, -2)] = *value;
            lua_pop(L_, 1);
        }
    }

    void readAll(size_t levelCount, SavedProfile& out);

private:
    lua_State* L_;
    int keys_;
};

void GlobalsReader::readAll(size_t levelCount, SavedProfile& out)
{
    // The cap for lists with no fixed length; being the largest int, it keeps the index cast in
    // list valid.
    constexpr size_t kAll = size_t(std::numeric_limits<int>::max());
    // The globals table is taken from the registry and read raw, like the tables below it. It
    // stays at index g until the last pop, and every section restores the stack to that height.
    lua_rawgeti(L_, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    const int g = lua_gettop(L_);
    out.freeSkillPoints = number(g, kFreeSkillPoints);
    out.campaignProgress = number(g, kCampaignProgress);
    out.dlcCampaignProgress = number(g, kDlcCampaignProgress);
    out.rank = number(g, kRank);
    out.experience = number(g, kExp);

    if (table(g, kSkills)) {
        levels(-1, kSkillCount, kSkills, out.skills);
        lua_pop(L_, 1);
    }
    if (table(g, kPerks)) {
        levels(-1, kPerkCount, kPerks, out.perks);
        lua_pop(L_, 1);
    }
    if (table(g, kLevelData)) {
        list(-1, levelCount, [&](int e) {
            // Added before the type check, so a bad entry remains as none and later levels keep
            // their positions. The reference stays valid because nothing else grows the vector
            // during this callback.
            std::optional<SavedLevel>& level = out.levels.emplace_back();
            if (!lua_istable(L_, e)) {
                if (fault.empty())
                    fault = "LEVEL_DATA[" + std::to_string(out.levels.size()) + "] is a " +
                            lua_typename(L_, lua_type(L_, e)) + ", not a table";
                return;
            }
            level.emplace();
            LevelProgressEntry& entry = level->entry;
            push(e, kName);
            level->named = lua_type(L_, -1) == LUA_TSTRING;
            if (level->named) entry.name = toText(L_, -1);
            lua_pop(L_, 1);
            entry.done = flag(e, kDone);
            entry.accessible = flag(e, kAccessible);
            // Within an entry that is a table, a missing or unfit number becomes 0, whereas the
            // top-level numbers above stay absent.
            entry.onePlayerScore = number(e, kOnePlayerScore).value_or(0);
            entry.twoPlayersScore = number(e, kTwoPlayerScore).value_or(0);
            entry.stars = number(e, kStars).value_or(0);
        });
        lua_pop(L_, 1);
    }
    if (table(g, kGlobalStats)) {
        list(-1, 2, [&](int e) {
            std::optional<LevelStats>& row = out.globalStats.emplace_back();
            // The row was already added, so a first entry that is no table stays absent and the
            // second keeps its place.
            if (!lua_istable(L_, e)) return;
            row.emplace();
            row->score = number(e, kScore).value_or(0);
            row->time = number(e, kTime).value_or(0);
            row->deaths = number(e, kDeaths).value_or(0);
            row->kills = number(e, kKills).value_or(0);
            row->headshots = number(e, kHeadshots).value_or(0);
            row->accuracyHits = number(e, kAccuracyGood).value_or(0);
            row->accuracyShots = number(e, kAccuracyTotal).value_or(0);
            row->longestKillChain = number(e, kKillChain).value_or(0);
        });
        lua_pop(L_, 1);
    }
    if (table(g, kGorrickChallenges)) {
        list(-1, kAll, [&](int e) {
            if (!lua_istable(L_, e)) return;
            const std::optional<int32_t> typ = number(e, kTyp);
            const std::optional<int32_t> id = number(e, kId);
            // Both numbers are needed, otherwise the entry is dropped. Positions in the vector can
            // therefore differ from those in the save, unlike with levels and stats.
            if (typ && id) out.challenges.push_back({*typ, *id, flag(e, kUnlocked), flag(e, kDone)});
        });
        lua_pop(L_, 1);
    }
    if (table(g, kControllerSettings)) {
        // Created before any entry is read, so an empty table gives a present but empty list,
        // distinct from a missing one.
        std::vector<ControllerSettingsEntry>& entries = out.controllerSettings.emplace();
        list(-1, kAll, [&](int e) {
            if (!lua_istable(L_, e)) return;
            // The controller value stays on the stack while the other fields are read, and the pop
            // at the end of the callback removes it. Entries whose controller is not a string add
            // nothing.
            push(e, kController);
            const bool named = lua_type(L_, -1) == LUA_TSTRING;
            if (named) {
                ControllerSettingsEntry& entry = entries.emplace_back();
                entry.controller = toText(L_, -1);
                entry.player = number(e, kPlayer).value_or(0);
                entry.layout = number(e, kLayout).value_or(0);
                // A missing settings table leaves the entry's map empty; the entry itself is kept.
                if (table(e, kSettingsField)) {
                    numberMap(-1, entry.settings);
                    lua_pop(L_, 1);
                }
            }
            lua_pop(L_, 1);
        });
        lua_pop(L_, 1);
    }
    if (table(g, kSettingsGlobal)) {
        numberMap(-1, out.settings);
        lua_pop(L_, 1);
    }
    lua_pop(L_, 1);
}

}  // namespace

void writeProfileText(const PlayersData& p, std::string& out)
{
    // Room for the usual profile at once; long lists grow the text as they go.
    out.reserve(out.size() + 1024 + p.levels.size() * 160 + p.challenges.size() * 56 +
                p.controllerSettings.size() * 160 + p.settings.size() * 24);
    out += "FREE_SKILL_POINTS = ";
    appendInt(out, p.freeSkillPoints);
    out += "\n\nCAMPAIGN_PROGRESS = ";
    appendInt(out, p.campaignProgress);
    out += "\n\nDLC_CAMPAIGN_PROGRESS = ";
    appendInt(out, p.dlcCampaignProgress);
    out += "\n\nRANK = ";
    appendInt(out, p.rank);
    out += "\n\nEXP = ";
    appendInt(out, p.experience);
    out += "\n\nSKILLS = { ";
    // Lua accepts a comma after the last element, so no element needs special handling: levels 1
    // and 0 give "{ 1, 0, }", and an empty list gives "{ }".
    for (const int32_t level : p.skills) {
        appendInt(out, level);
        out += ", ";
    }
    out += "}\n\nPERKS = { ";
    for (const int32_t level : p.perks) {
        appendInt(out, level);
        out += ", ";
    }
    out += "}\n\nLEVEL_DATA = {\n";
    // Entries are written without an index, so their order in the list is what the reader gets
    // back as positions.
    for (const LevelProgressEntry& level : p.levels) {
        out += "\t{ name = ";
        appendQuoted(out, level.name);
        out += ", done = ";
        appendBool(out, level.done);
        out += ", accessible = ";
        appendBool(out, level.accessible);
        out += ", one_player_score = ";
        appendInt(out, level.onePlayerScore);
        out += ", two_player_score = ";
        appendInt(out, level.twoPlayersScore);
        out += ", stars = ";
        appendInt(out, level.stars);
        out += " },\n";
    }
    out += "}\n\nGLOBAL_STATS = {\n";
    for (const LevelStats& row : p.globalStats) {
        out += "\t{ score = ";
        appendInt(out, row.score);
        out += ", _time = ";
        // The field is _time in the text though the member is time; the reader looks up the same
        // spelling.
        appendInt(out, row.time);
        out += ", deaths = ";
        appendInt(out, row.deaths);
        out += ", kills = ";
        appendInt(out, row.kills);
        out += ", headshots = ";
        appendInt(out, row.headshots);
        out += ", accuracy_good = ";
        appendInt(out, row.accuracyHits);
        out += ", accuracy_total = ";
        appendInt(out, row.accuracyShots);
        out += ", kill_chain = ";
        appendInt(out, row.longestKillChain);
        out += " },\n";
    }
    out += "}\n\nGORRICK_CHALLENGES = {\n";
    for (const ChallengeEntry& challenge : p.challenges) {
        out += "\t{ typ = ";
        appendInt(out, challenge.typ);
        out += ", id = ";
        appendInt(out, challenge.id);
        out += ", unlocked = ";
        appendBool(out, challenge.unlocked);
        out += ", done = ";
        appendBool(out, challenge.done);
        out += " },\n";
    }
    out += "}\n\nCONTROLLER_SETTINGS = {\n";
    for (const ControllerSettingsEntry& entry : p.controllerSettings) {
        out += "\t{ player = ";
        appendInt(out, entry.player);
        out += ", controller = ";
        appendQuoted(out, entry.controller);
        out += ", layout = ";
        appendInt(out, entry.layout);
        out += ", settings = { ";
        // The map iterates in key order, so equal settings give equal text. A key such as "move
        // up" is no Lua name and is written as ["move up"].
        for (const auto& [key, value] : entry.settings) {
            appendKey(out, key);
            out += " = ";
            appendInt(out, value);
            out += ", ";
        }
        out += "} },\n";
    }
    out += "}\n\nSETTINGS = {\n";
    for (const auto& [key, value] : p.settings) {
        out += '\t';
        appendKey(out, key);
        out += " = ";
        appendInt(out, value);
        out += ",\n";
    }
    out += "}";
}

ProfileTextRead readProfileText(const char* text, size_t length, size_t levelCount)
{
    ProfileTextRead read;
    Ozra::LimitedLuaState state(Ozra::LimitedLuaState::Libraries::None, kSaveInstructionLimit, kSaveMemoryLimit);
    if (!state) {
        read.error = "no memory for a Lua state";
        return read;
    }
    lua_State* L = state.get();
    int keysRef = LUA_NOREF;
    // Done before the chunk runs, while the state's memory is still unused by it. On failure
    // nothing has been read, and the values stay empty.
    if (state.callProtected(&makeKeys, &keysRef) != LUA_OK) {
        read.error = state.errorText();
        return read;
    }
    // The leading = makes Lua use the rest of the chunk name as it stands in messages, so an error
    // begins with "save:" and its line.
    if (state.runText(text, length, "=save") == LUA_OK) {
        read.clean = true;
    } else {
        // The limit is shifted from bytes to MiB, giving 16 in the message.
        read.error = state.ranOutOfMemory()
                         ? "save: ran past the memory limit of " + std::to_string(kSaveMemoryLimit >> 20) + " MiB"
                         : state.errorText();
        lua_pop(L, 1);
    }
    // The chunk's stack is gone; the few slots the reader uses are there whatever the chunk did.
    if (!lua_checkstack(L, 8)) return read;
    // The eight slots checked above cover the deepest path: key table, globals,
    // CONTROLLER_SETTINGS, its entry, the controller name, the settings table, and lua_next's key
    // and value. A deeper read needs a larger check.
    lua_rawgeti(L, LUA_REGISTRYINDEX, keysRef);
    GlobalsReader reader(L, lua_gettop(L));
    // Runs after a failed chunk too, so assignments made before the error survive: RANK = 5
    // followed by a runtime error still gives rank 5. A chunk that does not compile assigns
    // nothing.
    reader.readAll(levelCount, read.values);
    // A value of a wrong type or out of its range makes the save damaged as an error does: it is
    // kept aside before anything is written over it.
    if (read.clean && !reader.fault.empty()) {
        // Only a run that succeeded gets here, so an error from the chunk itself is never replaced
        // by a fault found in its leftovers.
        read.clean = false;
        read.error = "save: " + reader.fault;
    }
    return read;
}
