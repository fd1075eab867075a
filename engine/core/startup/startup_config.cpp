#include "engine/core/startup/startup_config.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/scripting/exec_time_log.h"
#include "engine/core/loop/module.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/script_runner.h"
#include "engineslowlevel/corelib/common/log.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra {

namespace {

constexpr const char* kQualityFile = "data/quality_settings.lua";
constexpr const char* kExecTimeFile = "data/config_exec_time.lua";
constexpr const char* kConfigFile = "data/config.lua";

std::atomic<int> g_qualityLevel{2};
const char* const* g_commandLine = nullptr;

enum class FileRun { Ran, Missing, Failed };

// The last failure of the user's copy of the quality settings that was said: each reader runs
// the file again, and the start says it once.
std::string g_saidUserCopyFailure;

void pushField(lua_State* state, const char* table, const char* key);

// What is wrong with the values a user's copy of the quality settings left (empty when nothing):
// QUALITY_SETTINGS a table whose "settings" names one of the three levels, its switches booleans
// and its resolutions positive sizes, where given.
std::string userQualityFault(lua_State* state)
{
    lua_getglobal(state, "QUALITY_SETTINGS");
    const bool table = lua_istable(state, -1);
    const std::string type = luaL_typename(state, -1);
    lua_pop(state, 1);
    const auto what = [](const std::string& name) { return name == "nil" ? std::string("missing") : "a " + name; };
    if (!table) return "QUALITY_SETTINGS is " + what(type) + ", not a table";
    pushField(state, "QUALITY_SETTINGS", "settings");
    const std::string settings = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "";
    const std::string settingsType = luaL_typename(state, -1);
    lua_pop(state, 1);
    if (settings != "SETTINGS_HIGH" && settings != "SETTINGS_MEDIUM" && settings != "SETTINGS_LOW")
        return "QUALITY_SETTINGS.settings is " +
               (settingsType == "string" ? "\"" + settings + "\"" : what(settingsType)) +
               ", not SETTINGS_HIGH, SETTINGS_MEDIUM or SETTINGS_LOW";
    for (const char* key : {"fullscreen", "v_sync", "preload_shaders"}) {
        pushField(state, "QUALITY_SETTINGS", key);
        const int t = lua_type(state, -1);
        const std::string name = luaL_typename(state, -1);
        lua_pop(state, 1);
        if (t != LUA_TNIL && t != LUA_TBOOLEAN) return std::string("QUALITY_SETTINGS.") + key + " is a " + name + ", not a boolean";
    }
    for (const char* key : {"resolutionX", "resolutionY"}) {
        pushField(state, "QUALITY_SETTINGS", key);
        const int t = lua_type(state, -1);
        const std::string name = luaL_typename(state, -1);
        const double value = t == LUA_TNUMBER ? lua_tonumber(state, -1) : 0;
        lua_pop(state, 1);
        if (t == LUA_TNIL) continue;
        if (t != LUA_TNUMBER) return std::string("QUALITY_SETTINGS.") + key + " is a " + name + ", not a size";
        if (!(value >= 1 && value <= 16384)) {
            char line[128];
            std::snprintf(line, sizeof line, "QUALITY_SETTINGS.%s is %g, not a size from 1 to 16384", key, value);
            return line;
        }
    }
    return {};
}

// Runs the file in a fresh configuration state, with an instruction limit,
// and calls read with the state. A missing or failing file reads as one
// without tables: a failing one is reported (on standard error, naming the
// file that was run) and its half-set globals are dropped. A user's copy that
// fails is said in one line and the game's own file is run in its place.
FileRun withConfigFile(const char* path, const std::function<void(lua_State*)>& read)
{
    const char* note = "; a configuration file only sets tables";
    std::optional<LimitedLuaState> state;
    state.emplace(LimitedLuaState::Libraries::Config, kConfigFileInstructionLimit, 0, note);
    std::string ran;
    int result = state->runFile(path, &ran);
    // A user's copy that runs but leaves values the game cannot take fails as one that does not run.
    std::string fault;
    if (result == kLuaFileRan && ran != path && std::string(path) == kQualityFile) {
        lua_settop(state->get(), 0);
        fault = userQualityFault(state->get());
        if (!fault.empty()) result = kLuaFileFailed;
    }
    if (result == kLuaFileFailed && ran != path) {
        const std::string line = "Script " + ran + " failed: " + (fault.empty() ? state->errorText() : fault) + "; " +
                                 path + " is run instead\n";
        if (line != g_saidUserCopyFailure) {
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            g_saidUserCopyFailure = line;
        }
        state.emplace(LimitedLuaState::Libraries::Config, kConfigFileInstructionLimit, 0, note);
        result = state->runFile(path, &ran, true);
    }
    if (result == kLuaFileFailed) {
        std::fprintf(stderr, "Script %s failed: %s\n", ran.c_str(), state->errorText().c_str());
        std::fflush(stderr);
        state.emplace(LimitedLuaState::Libraries::Config, kConfigFileInstructionLimit, 0, note);
    }
    lua_settop(state->get(), 0);
    read(state->get());
    return result == kLuaFileRan ? FileRun::Ran : result == kLuaFileMissing ? FileRun::Missing : FileRun::Failed;
}

// Pushes field key of global table name (nil when either is missing).
void pushField(lua_State* state, const char* table, const char* key)
{
    lua_getglobal(state, table);
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, key);
        lua_remove(state, -2);
    } else {
        lua_pop(state, 1);
        lua_pushnil(state);
    }
}

bool readBool(lua_State* state, const char* table, const char* key, bool absent)
{
    pushField(state, table, key);
    bool value = lua_isnil(state, -1) ? absent : lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return value;
}

std::optional<bool> readOptionalBool(lua_State* state, const char* table, const char* key)
{
    pushField(state, table, key);
    std::optional<bool> value;
    if (!lua_isnil(state, -1)) value = lua_toboolean(state, -1) != 0;
    lua_pop(state, 1);
    return value;
}

double readNumber(lua_State* state, const char* table, const char* key, double absent)
{
    pushField(state, table, key);
    double value = lua_isnil(state, -1) ? absent : lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

std::optional<std::string> readText(lua_State* state, const char* table, const char* key)
{
    pushField(state, table, key);
    std::optional<std::string> value;
    if (lua_type(state, -1) == LUA_TSTRING) value = lua_tostring(state, -1);
    lua_pop(state, 1);
    return value;
}

// The Lua type name of field key of global table name ("nil" when either is missing).
std::string fieldType(lua_State* state, const char* table, const char* key)
{
    pushField(state, table, key);
    std::string type = luaL_typename(state, -1);
    lua_pop(state, 1);
    return type;
}

int qualityLevelOf(const std::string& name)
{
    if (name == "SETTINGS_HIGH") return 0;
    if (name == "SETTINGS_MEDIUM") return 1;
    return 2;
}

// The level of a quality name; a name that is none of the three is said and reads as SETTINGS_LOW.
int readQualityName(const std::string& name)
{
    if (name != "SETTINGS_HIGH" && name != "SETTINGS_MEDIUM" && name != "SETTINGS_LOW")
        debugPrintf("%s: QUALITY_SETTINGS.settings \"%s\" is not SETTINGS_HIGH, SETTINGS_MEDIUM or SETTINGS_LOW; using "
                    "SETTINGS_LOW", kQualityFile, name.c_str());
    return qualityLevelOf(name);
}

const char* qualityName(int level)
{
    return level == 0 ? "SETTINGS_HIGH" : level == 1 ? "SETTINGS_MEDIUM" : "SETTINGS_LOW";
}

// A required text field that is absent, or holds a value of another type (type, as Lua names it).
bool missing(const char* file, const char* table, const char* key, const std::string& type = "nil")
{
    if (type == "nil")
        std::fprintf(stderr, "%s: %s.%s is missing; the program needs it to start\n", file, table, key);
    else
        std::fprintf(stderr, "%s: %s.%s is a %s, not a text; the program needs it to start\n", file, table, key,
                     type.c_str());
    std::fflush(stderr);
    return false;
}

bool missingFile(const char* file)
{
    std::fprintf(stderr, "%s is missing; the program needs it to start\n", file);
    std::fflush(stderr);
    return false;
}

// The largest texture side the device can make: the window's surfaces are textures.
int32_t deviceMaxTextureSize()
{
    namespace d3d = plat::d3d;
    d3d::IDirect3D9* direct3d = d3d::Direct3DCreate9(d3d::D3D_SDK_VERSION);
    if (!direct3d) return 16384;
    d3d::D3DCAPS9 caps{};
    const bool known = d3d::SUCCEEDED(direct3d->GetDeviceCaps(0, d3d::D3DDEVTYPE_HAL, &caps));
    direct3d->Release();
    if (!known || caps.MaxTextureWidth == 0) return 16384;
    return int32_t(std::min<uint32_t>(std::min(caps.MaxTextureWidth, caps.MaxTextureHeight), 16384));
}

// A resolution that is missing or not positive keeps the start value; one past
// what the device can make is refused and keeps it too.
int32_t readResolution(lua_State* state, const char* key, int32_t fallback, int32_t largest)
{
    double value = readNumber(state, "QUALITY_SETTINGS", key, 0);
    if (value > largest) {
        debugPrintf("%s: QUALITY_SETTINGS.%s %g is larger than the device can make (%d); using %d", kQualityFile, key,
                    value, largest, fallback);
        return fallback;
    }
    if (value >= 1) return int32_t(value);
    debugPrintf("%s: QUALITY_SETTINGS.%s is missing or not a positive size; using %d", kQualityFile, key, fallback);
    return fallback;
}

// BRINGUP.steps: absent reads as the default; any other value that is not a
// positive step count is reported and keeps it.
int readBringUpSteps(lua_State* state, bool& given)
{
    pushField(state, "BRINGUP", "steps");
    const bool absent = lua_isnil(state, -1);
    given = !absent;
    const double value = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : 0;
    lua_pop(state, 1);
    if (absent) return kDefaultBringUpSteps;
    if (value >= 1 && value <= 1e7) return int(value);
    debugPrintf("%s: BRINGUP.steps is not a positive number; using %d", kConfigFile, kDefaultBringUpSteps);
    return kDefaultBringUpSteps;
}

// A Lua number as a float; one beyond the float range becomes an infinity of its sign
// (which the effects refuse with a message) rather than an undefined conversion.
float narrowNumber(double value)
{
    if (std::isfinite(value) && std::fabs(value) > double(FLT_MAX)) return value > 0 ? INFINITY : -INFINITY;
    return float(value);
}

// BRINGUP.effects: entries without a name, and parameters without a name or with a value
// that is not a number, are left out with a message each.
std::vector<BringUpEffect> readBringUpEffects(lua_State* state)
{
    std::vector<BringUpEffect> out;
    pushField(state, "BRINGUP", "effects");
    if (!lua_istable(state, -1)) {
        if (!lua_isnil(state, -1)) debugPrintf("%s: BRINGUP.effects is not a list; no effects", kConfigFile);
        lua_pop(state, 1);
        return out;
    }
    const int count = int(lua_rawlen(state, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, -1, i);
        BringUpEffect effect;
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, "name");
            if (lua_type(state, -1) == LUA_TSTRING) effect.name = lua_tostring(state, -1);
            lua_pop(state, 1);
        }
        if (effect.name.empty()) {
            debugPrintf("%s: BRINGUP.effects[%d] has no name; left out", kConfigFile, i);
            lua_pop(state, 1);
            continue;
        }
        lua_getfield(state, -1, "params");
        const int params = lua_istable(state, -1) ? int(lua_rawlen(state, -1)) : 0;
        for (int k = 1; k <= params; ++k) {
            lua_rawgeti(state, -1, k);
            BringUpEffect::Param param;
            bool ok = lua_istable(state, -1);
            if (ok) {
                lua_rawgeti(state, -1, 1);
                ok = lua_type(state, -1) == LUA_TSTRING;
                if (ok) param.name = lua_tostring(state, -1);
                lua_pop(state, 1);
                for (int c = 0; ok && c < 4; ++c) {
                    lua_rawgeti(state, -1, c + 2);
                    if (lua_type(state, -1) == LUA_TNUMBER) param.value[c] = narrowNumber(lua_tonumber(state, -1));
                    else if (!lua_isnil(state, -1)) ok = false;
                    lua_pop(state, 1);
                }
            }
            if (ok) effect.params.push_back(param);
            else debugPrintf("%s: BRINGUP.effects[%d] (%s) parameter %d is not a name with numbers; left out",
                             kConfigFile, i, effect.name.c_str(), k);
            lua_pop(state, 1);
        }
        lua_pop(state, 2);
        out.push_back(std::move(effect));
    }
    lua_pop(state, 1);
    return out;
}

std::atomic<uint32_t> g_renderFlags{0x206};

}  // namespace

bool readStartupConfig(StartupConfig& out)
{
    programLog().mutedLevel[4] = 0;
    g_saidUserCopyFailure.clear();

    // The required key first: a file without it stops the start before anything else is said.
    bool haveSettings = false;
    std::string settingsType;
    FileRun quality = withConfigFile(kQualityFile, [&](lua_State* state) {
        auto settings = readText(state, "QUALITY_SETTINGS", "settings");
        settingsType = fieldType(state, "QUALITY_SETTINGS", "settings");
        if (!settings) return;
        out.settings = *settings;
        haveSettings = true;
        out.fullscreen = readBool(state, "QUALITY_SETTINGS", "fullscreen", false);
        const int32_t largest = deviceMaxTextureSize();
        out.resolutionX = readResolution(state, "resolutionX", 1280, largest);
        out.resolutionY = readResolution(state, "resolutionY", 720, largest);
        out.vsync = readBool(state, "QUALITY_SETTINGS", "v_sync", false);
        out.preloadShaders = readBool(state, "QUALITY_SETTINGS", "preload_shaders", false);
    });
    if (quality == FileRun::Missing) return missingFile(kQualityFile);
    // A file that failed has said why: one message is enough.
    if (quality == FileRun::Failed) return false;
    if (!haveSettings) return missing(kQualityFile, "QUALITY_SETTINGS", "settings", settingsType);
    out.qualityLevel = readQualityName(out.settings);

    withConfigFile(kExecTimeFile, [&](lua_State* state) {
        out.execTimeThresholdMs = float(readNumber(state, "EXEC_TIME", "mili_sec", 3.0));
        out.saveExecTimeMessages = readBool(state, "EXEC_TIME", "save_messages", false);
    });

    bool haveLevel = false, haveTextures = false;
    std::string levelType, texturesType;
    FileRun config = withConfigFile(kConfigFile, [&](lua_State* state) {
        levelType = fieldType(state, "DATA_SCRIPTTESTER", "level_path");
        texturesType = fieldType(state, "TEXTURES_PATH", qualityName(out.qualityLevel));
        if (auto level = readText(state, "DATA_SCRIPTTESTER", "level_path")) {
            out.levelPath = *level;
            haveLevel = true;
        }
        if (auto textures = readText(state, "TEXTURES_PATH", qualityName(out.qualityLevel))) {
            out.texturesPath = *textures;
            haveTextures = true;
        }
        if (!haveLevel || !haveTextures) return;
        out.mtOpty = readBool(state, "DATA_SCRIPTTESTER", "mt_opty", false);
        out.noMovies = readOptionalBool(state, "DATA_SCRIPTTESTER", "no_movies");
        out.noIngameSounds = readOptionalBool(state, "DATA_SCRIPTTESTER", "no_ingame_sounds");
        pushField(state, "DATA_SCRIPTTESTER", "printf_tags");
        enablePrintfTagsFromTable(state, -1);
        lua_pop(state, 1);
        out.showMenu = readBool(state, "DATA_SCRIPTTESTER", "show_menu", false);
        out.showCursor = readBool(state, "DATA_SCRIPTTESTER", "show_cursor", true);
        out.dopplerAmount = float(readNumber(state, "SOUND_ENGINE", "doppler_amount", 0));
        out.bringUpSteps = readBringUpSteps(state, out.bringUpStepsSet);
        out.bringUpScreenshot = readText(state, "BRINGUP", "screenshot").value_or("");
        out.bringUpInput = readText(state, "BRINGUP", "input").value_or("");
        out.bringUpObjectIds = readBool(state, "BRINGUP", "object_ids", false);
        out.bringUpMap = readBool(state, "BRINGUP", "map", false);
        out.bringUpModule = readBool(state, "BRINGUP", "module", false);
        out.bringUpShots = readBool(state, "BRINGUP", "shots", false);
        const double turn = readNumber(state, "BRINGUP", "camera_turn", 0);
        out.bringUpCameraTurn = std::isfinite(float(turn)) ? float(turn) : 0.0f;
        out.bringUpEffects = readBringUpEffects(state);
    });
    if (config == FileRun::Missing) return missingFile(kConfigFile);
    if (config == FileRun::Failed) return false;
    if (!haveLevel) return missing(kConfigFile, "DATA_SCRIPTTESTER", "level_path", levelType);
    if (!haveTextures) return missing(kConfigFile, "TEXTURES_PATH", qualityName(out.qualityLevel), texturesType);

    setExecTimeSettings(out.saveExecTimeMessages, out.execTimeThresholdMs, out.levelPath);
    setMtOpty(out.mtOpty);
    setNoMovies(out.noMovies.value_or(false));
    g_qualityLevel = out.qualityLevel;

    screenView(0).setVirtualSize(out.resolutionX, out.resolutionY);
    screenView(0).setAspectRange(16.0f / 9.0f, 16.0f / 9.0f);

    out.renderFlags = 0x102 | (out.preloadShaders ? 0x200u : 0u) | (out.fullscreen ? 0x8u : 0u) | (out.vsync ? 0x1u : 0u);
    setRenderFlags(out.renderFlags);
    return true;
}

std::string readLevelPath(std::string& out)
{
    withConfigFile(kConfigFile, [&](lua_State* state) { out = readText(state, "DATA_SCRIPTTESTER", "level_path").value_or(""); });
    return out;
}

bool readShowMenu()
{
    bool value = false;
    withConfigFile(kConfigFile, [&](lua_State* state) { value = readBool(state, "DATA_SCRIPTTESTER", "show_menu", false); });
    return value;
}

bool readShowLsTime()
{
    bool value = false;
    withConfigFile(kConfigFile, [&](lua_State* state) {
        pushField(state, "DATA_SCRIPTTESTER", "show_ls_time");
        value = lua_isboolean(state, -1) && lua_toboolean(state, -1);
        lua_pop(state, 1);
    });
    return value;
}

bool readShowCursor()
{
    bool value = true;
    withConfigFile(kConfigFile, [&](lua_State* state) { value = readBool(state, "DATA_SCRIPTTESTER", "show_cursor", true); });
    return value;
}

bool readFullscreen()
{
    bool value = false;
    withConfigFile(kQualityFile, [&](lua_State* state) { value = readBool(state, "QUALITY_SETTINGS", "fullscreen", false); });
    return value;
}

float readDopplerAmount()
{
    double value = 0;
    withConfigFile(kConfigFile, [&](lua_State* state) { value = readNumber(state, "SOUND_ENGINE", "doppler_amount", 0); });
    return std::isfinite(value) ? float(value) : 0.0f;
}

int readQualityLevel()
{
    int level = 2;
    withConfigFile(kQualityFile, [&](lua_State* state) {
        level = qualityLevelOf(readText(state, "QUALITY_SETTINGS", "settings").value_or(""));
    });
    return level;
}

std::string readQualitySettingsName()
{
    std::string name;
    withConfigFile(kQualityFile, [&](lua_State* state) { name = readText(state, "QUALITY_SETTINGS", "settings").value_or(""); });
    return name;
}

std::string readTexturesPath(int qualityLevel)
{
    std::string path;
    withConfigFile(kConfigFile, [&](lua_State* state) {
        path = readText(state, "TEXTURES_PATH", qualityName(qualityLevel)).value_or("");
    });
    return path;
}

int qualityLevel() { return g_qualityLevel; }

namespace {
std::atomic<bool> g_noMovies{false};
}

bool noMovies() { return g_noMovies.load(std::memory_order_relaxed); }
void setNoMovies(bool on) { g_noMovies.store(on, std::memory_order_relaxed); }
uint32_t renderFlags() { return g_renderFlags; }
void setRenderFlags(uint32_t word) { g_renderFlags = word; }
void setCommandLine(const char* const* argv) { g_commandLine = argv; }
const char* const* commandLine() { return g_commandLine; }

}  // namespace Ozra
