// The start-up configuration: data/quality_settings.lua (QUALITY_SETTINGS),
// data/config_exec_time.lua (EXEC_TIME) and data/config.lua
// (DATA_SCRIPTTESTER, TEXTURES_PATH, SOUND_ENGINE, BRINGUP), each run in a
// fresh Lua state with an instruction limit and closed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Ozra {

constexpr int kDefaultBringUpSteps = 90;

// One entry of BRINGUP.effects: { name = "Fog", params = { {"color", 0.6, 0.7, 0.8}, {"distance.enabled", 1} } },
// each parameter a name and up to four numbers (missing ones 0), in the order given.
struct BringUpEffect {
    struct Param {
        std::string name;
        float value[4] = {0, 0, 0, 0};
    };
    std::string name;
    std::vector<Param> params;
};

struct StartupConfig {
    bool fullscreen = false;
    int32_t resolutionX = 1280;
    int32_t resolutionY = 720;
    bool vsync = false;
    bool preloadShaders = false;
    std::string settings;   // the quality level's name
    int qualityLevel = 2;   // 0 high, 1 medium, 2 low
    float execTimeThresholdMs = 3.0f;
    bool saveExecTimeMessages = false;
    std::string levelPath;
    bool mtOpty = false;
    std::optional<bool> noMovies;        // applied as the process-wide noMovies flag
    std::optional<bool> noIngameSounds;  // applied by the sound code when present
    bool showMenu = false;
    bool showCursor = true;
    std::string texturesPath;  // TEXTURES_PATH entry of the quality level
    float dopplerAmount = 0.0f;
    int bringUpSteps = kDefaultBringUpSteps;  // "steps" of BRINGUP: the run's steps (the bring-up module's by default)
    bool bringUpStepsSet = false;             // "steps" of BRINGUP given: the developer end of the level and menu paths
    std::string bringUpScreenshot;            // "screenshot" of BRINGUP: a PNG of the last frame (empty: none)
    std::string bringUpInput;                 // "input" of BRINGUP: a recorded input file played a line a step (empty: none)
    bool bringUpMap = false;                  // "map" of BRINGUP: the demo level from its map, with checkpoints
    bool bringUpObjectIds = false;            // "object_ids" of BRINGUP: the object-ID frame instead of the picture
    bool bringUpModule = false;               // "module" of BRINGUP: the bring-up module runs in place of the level loop
    bool bringUpShots = false;                // "shots" of BRINGUP: the level is shot at every 3 s
    float bringUpCameraTurn = 0.0f;           // "camera_turn" of BRINGUP: degrees per second the demo camera turns (0 unless a finite number)
    std::vector<BringUpEffect> bringUpEffects;  // "effects" of BRINGUP, in list order
    // Bit 0 v-sync, bit 1 always, bit 3 full screen, bit 8 always, bit 9 preload shaders.
    uint32_t renderFlags = 0x102;
};

// Reads the three files and applies what they set: the log's level 4 is
// unmuted, the execution-time log settings, mt_opty, the print tags, the main
// view's size and aspect range, the quality level and the render flags word.
// A file that fails to run (or runs past the instruction limit) is reported
// on standard error and reads as one without tables; a user's copy of the
// quality settings that fails is said in one line naming it and the error, and
// the game's own file is read instead. Returns false, after one
// message on standard error naming the file (and the key), when
// data/quality_settings.lua or data/config.lua is missing, or level_path,
// settings or the quality level's TEXTURES_PATH entry is.
bool readStartupConfig(StartupConfig& out);

// Single values, each read from its file again.
std::string readLevelPath(std::string& out);
bool readShowMenu();
// show_ls_time of DATA_SCRIPTTESTER: true only for the boolean true.
bool readShowLsTime();
// True when absent.
bool readShowCursor();
// fullscreen of QUALITY_SETTINGS (false when absent).
bool readFullscreen();
// doppler_amount of SOUND_ENGINE (0 when absent or not a finite number).
float readDopplerAmount();
int readQualityLevel();
// settings of QUALITY_SETTINGS as the file gives it ("" when absent or not a text); a user's
// copy that fails gives way to the game's own file, as at start-up.
std::string readQualitySettingsName();
// The TEXTURES_PATH entry of a level: 0 "SETTINGS_HIGH", 1 "SETTINGS_MEDIUM", else "SETTINGS_LOW".
std::string readTexturesPath(int qualityLevel);

// The quality level start-up chose (read by the level module when it loads a level).
int qualityLevel();
// The render flags word start-up computed (0x206 until then); the window
// thread and the render system read it.
uint32_t renderFlags();
void setRenderFlags(uint32_t word);
// DATA_SCRIPTTESTER.no_movies as start-up read it (false when absent): while set, menu units
// play no movies.
bool noMovies();
void setNoMovies(bool on);
// The process command line, kept and never read.
void setCommandLine(const char* const* argv);
const char* const* commandLine();

}  // namespace Ozra
