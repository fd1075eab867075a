// A level folder's "config" (Lua): the tables SETTINGS_HIGH, SETTINGS_MEDIUM and SETTINGS_LOW, each
// naming the level's model files, scene-properties file, map and LS script; the demo level's, and
// damaged ones for the tests. The game's settings of a level follow them in the same file:
// LEVEL_SETTINGS (the weapons every player starts with), SCORE_TRESSHOLDS (the scores of one, two
// and three stars) and AUDIO_SETTINGS (the level's compressor and limiter).
#pragma once

#include <string>
#include <vector>

namespace ozra_writers {

// What one settings table names.
struct LevelFiles {
    std::vector<std::string> models;  // file_name_3dn
    std::string scnprop;              // file_name_scnprop
    std::string hf3map;               // file_name_hf3map
    std::string ls;                   // file_name_ls
};

// The demo level's: "rig.3dn", "world.3dn", "paths.3dn"; "day.scnprop"; "level01.hf3map"; "level01.ls".
LevelFiles demoLevelFiles();

// The three tables, each naming files (file_name_3dn a table of the models in order).
std::string levelConfig(const LevelFiles& files = demoLevelFiles());
// The same with per-table files: high, medium, low.
std::string levelConfig(const LevelFiles& high, const LevelFiles& medium, const LevelFiles& low);
// The three tables with file_name_3dn the one text model instead of a table.
std::string levelConfigWithModelText(const std::string& model, const LevelFiles& files = demoLevelFiles());

// Configs that do not give a level what it needs, each with what is wrong with it.
struct DamagedLevelConfig {
    std::string name;   // a short name for the test's report
    std::string text;   // the config
    std::string table;  // the table the fault is in; empty: every table, or the script itself
    std::string wrong;  // the table or key missing or wrong ("SETTINGS_HIGH", "file_name_ls"), or "config"
};
// A missing table (SETTINGS_HIGH), a missing key of each of the four (from every table), a text
// where the table belongs, non-text model names, a script that fails after its tables, and one
// that never ends.
std::vector<DamagedLevelConfig> damagedLevelConfigs();
// The demo config less one table, or less one key in every table.
std::string levelConfigWithoutTable(const std::string& table);
std::string levelConfigWithoutKey(const std::string& key);

// One dynamics effect of AUDIO_SETTINGS: threshold and makeup gain in dB, the inverse of the ratio
// (the slope above the threshold), attack and release in milliseconds, peak or RMS detection.
struct LevelDynamics {
    float threshold;     // tresshold
    float inverseRatio;  // inv_ratio
    float makeupGain;    // makeup_gain
    float attackTime;    // attack_time
    float releaseTime;   // release_time
    bool peakMode;       // peak_mode
};

struct LevelGameSettings {
    std::vector<std::string> weapons;  // LEVEL_SETTINGS.std_weapon_set
    int stars[3];                      // SCORE_TRESSHOLDS.one_stars, two_stars, three_stars
    LevelDynamics compressor;          // AUDIO_SETTINGS.compressor
    LevelDynamics limiter;             // AUDIO_SETTINGS.limiter
};

// The three tables, to be appended to a config.
std::string levelGameSettings(const LevelGameSettings& settings);

}  // namespace ozra_writers
