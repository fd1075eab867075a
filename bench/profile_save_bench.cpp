// The profile's save and load on a large profile (100 levels, 50 challenges, 6 controller
// entries, 20 settings): the save against writing the same text with plain stdio and the same
// durability, the load with its parse against reading the file and its globals with plain Lua,
// and the two list files the profile's defaults come from.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "game/player/players_data.h"
#include "game/player/save_util.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLevels = 100;
constexpr int kCategories = 5;
constexpr int kPerCategory = 10;
constexpr int kSettings = 20;

// A folder with the lists of a 100-level campaign, and a save folder below it.
const fs::path& benchFolder()
{
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / "ozra_bench_profile_save";
        fs::remove_all(root);
        fs::create_directories(root / "data" / "t_menu");
        fs::create_directories(root / "save");
        std::ofstream levels(root / "data" / "t_menu" / "select_level.lua");
        levels << "select_level = { levels = {\n";
        for (int i = 0; i < kLevels; ++i) levels << "  { name = \"data/levels/level" << i << "\" },\n";
        levels << "} }\n";
        std::ofstream challenges(root / "data" / "t_menu" / "gorrick.lua");
        challenges << "gorrick = { challenges = {\n";
        for (int c = 0; c < kCategories; ++c) {
            challenges << "  {";
            for (int i = 0; i < kPerCategory; ++i) challenges << " \"c" << c << "_" << i << "\",";
            challenges << " },\n";
        }
        challenges << "} }\n";
        return root;
    }();
    return folder;
}

// Runs f with the bench folder as the working folder (the profile reads its lists from there).
template <class F>
void inBenchFolder(F&& f)
{
    const fs::path previous = fs::current_path();
    fs::current_path(benchFolder());
    f();
    fs::current_path(previous);
}

void fillProfile(PlayersData& profile)
{
    profile.resetToDefaults();
    for (size_t i = 0; i < profile.levels.size(); ++i) {
        LevelProgressEntry& level = profile.levels[i];
        level.done = i % 2 == 0;
        level.accessible = true;
        level.onePlayerScore = int32_t(1000 * i + 7);
        level.twoPlayersScore = int32_t(900 * i + 3);
        level.stars = int32_t(i % 4);
    }
    for (int i = 0; profile.settings.size() < size_t(kSettings); ++i)
        profile.settings["bench_setting_" + std::to_string(i)] = i;
    profile.rank = 12;
    profile.experience = 34567;
}

// The save folder's utility and a profile filled once.
struct SaveFixture {
    SaveFixture() : util((benchFolder() / "save").string()), profile(util)
    {
        inBenchFolder([this] { fillProfile(profile); });
    }
    PCSaveUtil util;
    PlayersData profile;
};

SaveFixture& fixture()
{
    static SaveFixture f;
    return f;
}

// The text the profile writes, as the profile's save left it on disk.
std::string savedText()
{
    SaveFixture& f = fixture();
    f.profile.saveProfile(false);
    f.util.status(0);
    std::ifstream in(f.util.path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_ProfileSave(benchmark::State& state)
{
    SaveFixture& f = fixture();
    for (auto _ : state) {
        if (f.profile.saveProfile(false) != 0) state.SkipWithError("the save failed");
        f.util.status(0);
    }
}
BENCHMARK(BM_ProfileSave)->Unit(benchmark::kMicrosecond);

// fopen, fwrite, fflush, fsync, fclose, rename and a sync of the folder.
void BM_PlainStdioSave(benchmark::State& state)
{
    const std::string text = savedText();
    const std::string folder = (benchFolder() / "plain").string();
    fs::create_directories(folder);
    const std::string tmp = folder + "/0.tmp", path = folder + "/0";
    for (auto _ : state) {
        FILE* file = std::fopen(tmp.c_str(), "wb");
        if (!file) {
            state.SkipWithError("no file");
            break;
        }
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
        fsync(fileno(file));
        std::fclose(file);
        std::rename(tmp.c_str(), path.c_str());
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
}
BENCHMARK(BM_PlainStdioSave)->Unit(benchmark::kMicrosecond);

void BM_ProfileLoad(benchmark::State& state)
{
    SaveFixture& f = fixture();
    savedText();
    inBenchFolder([&] {
        for (auto _ : state) {
            f.profile.loadProfile();
            f.profile.onSaveUtilPoll();
        }
    });
    if (f.profile.levels.size() != size_t(kLevels) || f.profile.rank != 12) state.SkipWithError("not read back");
}
BENCHMARK(BM_ProfileLoad)->Unit(benchmark::kMicrosecond);

// Every value of the table on top, nested tables walked too.
void walkTable(lua_State* L, long long& sum)
{
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_istable(L, -1)) walkTable(L, sum);
        else if (lua_isnumber(L, -1)) sum += (long long)lua_tonumber(L, -1);
        else if (lua_isboolean(L, -1)) sum += lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
}

// The file's bytes with plain stdio; false when it does not open.
bool readPlain(const char* path, std::vector<char>& bytes)
{
    bytes.clear();
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return true;
}

// A list file run in a state of its own with the libraries a configuration file may call (as
// the profile's defaults read the level and challenge lists), the table named walked.
void runListPlain(const char* path, const char* global, std::vector<char>& bytes, long long& sum)
{
    if (!readPlain(path, bytes)) return;
    lua_State* L = luaL_newstate();
    struct Library {
        const char* name;
        lua_CFunction open;
    };
    for (const Library library : {Library{"_G", luaopen_base}, Library{LUA_STRLIBNAME, luaopen_string},
                                  Library{LUA_MATHLIBNAME, luaopen_math}, Library{LUA_TABLIBNAME, luaopen_table}}) {
        luaL_requiref(L, library.name, library.open, 1);
        lua_pop(L, 1);
    }
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), path) == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK) {
        lua_getglobal(L, global);
        if (lua_istable(L, -1)) walkTable(L, sum);
        lua_pop(L, 1);
    }
    lua_close(L);
}

// The load must also read what the profile's defaults come from: the level list and the
// challenge list (and look for the configuration file, which this folder does not have).
void BM_PlainLuaLoad(benchmark::State& state)
{
    savedText();
    const std::string path = fixture().util.path();
    const char* const globals[] = {"FREE_SKILL_POINTS", "CAMPAIGN_PROGRESS", "DLC_CAMPAIGN_PROGRESS",
                                   "RANK", "EXP", "SKILLS", "PERKS", "LEVEL_DATA", "GLOBAL_STATS",
                                   "GORRICK_CHALLENGES", "CONTROLLER_SETTINGS", "SETTINGS"};
    long long sum = 0;
    std::vector<char> bytes;
    inBenchFolder([&] {
        for (auto _ : state) {
            runListPlain("data/config.lua", "DATA_SCRIPTTESTER", bytes, sum);
            runListPlain("data/t_menu/select_level.lua", "select_level", bytes, sum);
            runListPlain("data/t_menu/gorrick.lua", "gorrick", bytes, sum);
            if (!readPlain(path.c_str(), bytes)) {
                state.SkipWithError("no file");
                break;
            }
            lua_State* L = luaL_newstate();
            if (luaL_loadbuffer(L, bytes.data(), bytes.size(), "0") == LUA_OK && lua_pcall(L, 0, 0, 0) == LUA_OK) {
                for (const char* name : globals) {
                    lua_getglobal(L, name);
                    if (lua_istable(L, -1)) walkTable(L, sum);
                    else sum += (long long)lua_tonumber(L, -1);
                    lua_pop(L, 1);
                }
            }
            lua_close(L);
        }
    });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainLuaLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
