/*
 * Puts a level's Lua config together as text. The settings tables come from table(), which can
 * leave out one key or take another text for the model list, and the whole and damaged configs
 * differ in how they use those two switches and which tables they join. Some damaged ones also add
 * Lua written by hand. The game's settings are a text of their own, made to follow the tables.
 */
#include "tools/writers/level_config_writer.h"

#include <cstdio>
#include <cstdlib>

namespace ozra_writers {

namespace {

// The order high, medium, low is relied on where the tables are picked by index.
const char* const kTables[] = {"SETTINGS_HIGH", "SETTINGS_MEDIUM", "SETTINGS_LOW"};

// Nothing is escaped, so the text must hold no quotation mark, backslash or line break.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// One table; a key named in skip is left out, and modelsText (when not empty) stands for the
// model list as it is written.
std::string table(const std::string& name, const LevelFiles& files, const std::string& skip = "",
                  const std::string& modelsText = "")
{
    // A given text is used verbatim and may be any Lua expression, a quoted name or "{ 1, true }";
    // only an empty one falls back to the list built from files.models.
    std::string models = modelsText;
    if (models.empty()) {
        models = "{ ";
        for (size_t i = 0; i < files.models.size(); ++i) models += (i ? ", " : "") + quoted(files.models[i]);
        models += " }";
    }
    std::string out = name + " = {\n";
    if (skip != "file_name_3dn") out += "    file_name_3dn = " + models + ",\n";
    if (skip != "file_name_scnprop") out += "    file_name_scnprop = " + quoted(files.scnprop) + ",\n";
    if (skip != "file_name_hf3map") out += "    file_name_hf3map = " + quoted(files.hf3map) + ",\n";
    if (skip != "file_name_ls") out += "    file_name_ls = " + quoted(files.ls) + ",\n";
    return out + "}\n";
}

std::string header() { return "-- The level's files at each quality: its models, scene properties, map and timeline.\n"; }

}  // namespace

LevelFiles demoLevelFiles() { return {{"rig.3dn", "world.3dn", "paths.3dn"}, "day.scnprop", "level01.hf3map", "level01.ls"}; }

std::string levelConfig(const LevelFiles& files) { return levelConfig(files, files, files); }

std::string levelConfig(const LevelFiles& high, const LevelFiles& medium, const LevelFiles& low)
{
    return header() + table(kTables[0], high) + table(kTables[1], medium) + table(kTables[2], low);
}

std::string levelConfigWithModelText(const std::string& model, const LevelFiles& files)
{
    std::string out = header();
    // quoted() gives at least its two quotation marks, so even an empty model counts as given and
    // does not bring the list back.
    for (const char* name : kTables) out += table(name, files, "", quoted(model));
    return out;
}

// A name that is none of the three leaves every table in place.
std::string levelConfigWithoutTable(const std::string& tableName)
{
    std::string out = header();
    for (const char* name : kTables)
        if (tableName != name) out += table(name, demoLevelFiles());
    return out;
}

// The key is passed on as skip, so it goes missing from all three tables; an unknown key removes
// nothing.
std::string levelConfigWithoutKey(const std::string& key)
{
    std::string out = header();
    for (const char* name : kTables) out += table(name, demoLevelFiles(), key);
    return out;
}

namespace {

// A number as Lua reads it back exactly: a whole one as it is, another in the fewest digits.
std::string number(float value)
{
    // The range is checked before the cast because converting a float beyond int's range is
    // undefined. 12.0 is written as "12".
    if (value > -1e9f && value < 1e9f && value == float(int(value))) return std::to_string(int(value));
    char text[32];
    // Tries ever more digits until the text reads back as the same float: 0.25 gives "0.2" with
    // one digit, which differs, then "0.25" with two. Nine significant digits are enough for every
    // finite float.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// One entry of AUDIO_SETTINGS, indented to sit inside it. Lua allows a comma after the last field,
// so entries can follow one another without special treatment of the last. The key "tresshold"
// must keep its spelling, since Lua matches keys letter by letter.
std::string dynamics(const char* name, const LevelDynamics& d)
{
    return std::string("    ") + name + " = {\n        tresshold = " + number(d.threshold) +
           ",\n        inv_ratio = " + number(d.inverseRatio) + ",\n        makeup_gain = " + number(d.makeupGain) +
           ",\n        attack_time = " + number(d.attackTime) + ",\n        release_time = " + number(d.releaseTime) +
           ",\n        peak_mode = " + (d.peakMode ? "true" : "false") + ",\n    },\n";
}

}  // namespace

std::string levelGameSettings(const LevelGameSettings& settings)
{
    std::string weapons;
    for (size_t i = 0; i < settings.weapons.size(); ++i) weapons += (i ? ", " : "") + quoted(settings.weapons[i]);
    // The leading line break leaves an empty line between the tables before it and this text. With
    // no weapons the set is written as an empty table.
    return "\n-- The game's settings of the level: the weapons every player starts with, the scores of one,\n"
           "-- two and three stars, and the level's compressor and limiter (dB, the slope above the\n"
           "-- threshold, ms).\n"
           "LEVEL_SETTINGS = {\n    std_weapon_set = { " + weapons + " },\n}\n"
           "SCORE_TRESSHOLDS = {\n    one_stars = " + std::to_string(settings.stars[0]) +
           ",\n    two_stars = " + std::to_string(settings.stars[1]) +
           ",\n    three_stars = " + std::to_string(settings.stars[2]) + ",\n}\n"
           "AUDIO_SETTINGS = {\n" + dynamics("compressor", settings.compressor) +
           dynamics("limiter", settings.limiter) + "}\n";
}

std::vector<DamagedLevelConfig> damagedLevelConfigs()
{
    const LevelFiles files = demoLevelFiles();
    std::vector<DamagedLevelConfig> out;
    out.push_back({"no high table", levelConfigWithoutTable("SETTINGS_HIGH"), "SETTINGS_HIGH", "SETTINGS_HIGH"});
    // The table field stays empty because the key is missing from all three tables, not from one.
    for (const char* key : {"file_name_3dn", "file_name_scnprop", "file_name_hf3map", "file_name_ls"})
        out.push_back({std::string("no ") + key, levelConfigWithoutKey(key), "", key});
    // This is valid Lua and the other two tables are whole, so the script runs and the fault shows
    // only when the high table is used as a table.
    out.push_back({"text for the high table",
                   header() + "SETTINGS_HIGH = \"world.3dn\"\n" + table(kTables[1], files) + table(kTables[2], files),
                   "SETTINGS_HIGH", "SETTINGS_HIGH"});
    // The list is still a table, but its entries are a number and a boolean, so a check that looks
    // only at the list's type would not notice.
    out.push_back({"model names that are no texts",
                   header() + table(kTables[0], files, "", "{ 1, true }") + table(kTables[1], files) + table(kTables[2], files),
                   "SETTINGS_HIGH", "file_name_3dn"});
    // Indexing nil raises an error at run time, after the three complete tables have been set.
    out.push_back({"failing script", levelConfig() + "local missing = nil\nmissing.field = 1\n", "", "config"});
    // The loop never returns, so whoever runs this text needs a limit on the script's running
    // time.
    out.push_back({"endless script", levelConfig() + "while true do end\n", "", "config"});
    return out;
}

}  // namespace ozra_writers
