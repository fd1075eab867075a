// The demo level as levelgen and soundgen write it into the game folder: its config names files
// the level folder holds, at every quality, and gives the game's settings of the level (and the
// bundled data/config.lua the game's particle and weapon settings); the damaged configs are broken only where they say;
// the world model has the sign board on its layer "signs"; the preload folder holds the level's
// two sounds.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/renderscene/object_loader.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/level_config_writer.h"

namespace {

namespace fs = std::filesystem;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";
const char* const kTables[] = {"SETTINGS_HIGH", "SETTINGS_MEDIUM", "SETTINGS_LOW"};
const char* const kKeys[] = {"file_name_3dn", "file_name_scnprop", "file_name_hf3map", "file_name_ls"};

// A config run in a fresh state, as a level's loading runs it.
class Config {
public:
    explicit Config(const std::string& text) : state_(luaL_newstate())
    {
        luaL_openlibs(state_);
        // An endless script is stopped as the configuration states stop one.
        ran_ = luaL_loadstring(state_, text.c_str()) == LUA_OK &&
               Ozra::pcallWithBudget(state_, 0, 0, 0, 1000000) == LUA_OK;
    }
    ~Config() { lua_close(state_); }
    bool ran() const { return ran_; }
    // The texts of table.key: one for a text, each value for a table of texts; nothing when the
    // table or the key is missing, or a value is no text.
    std::vector<std::string> texts(const char* table, const char* key) const
    {
        std::vector<std::string> out;
        lua_getglobal(state_, table);
        if (lua_istable(state_, -1)) {
            lua_getfield(state_, -1, key);
            if (lua_type(state_, -1) == LUA_TSTRING) out.push_back(lua_tostring(state_, -1));
            if (lua_istable(state_, -1)) {
                for (int i = 1;; ++i) {
                    lua_rawgeti(state_, -1, i);
                    const bool text = lua_type(state_, -1) == LUA_TSTRING;
                    if (text) out.push_back(lua_tostring(state_, -1));
                    const bool end = lua_isnil(state_, -1);
                    lua_pop(state_, 1);
                    if (end) break;
                    if (!text) return {};
                }
            }
            lua_pop(state_, 1);
        }
        lua_pop(state_, 1);
        return out;
    }

    // The Lua type name of a global or of a field below it ("nil" where the path ends early), and
    // the value as a number (0 when it is none) or a boolean.
    std::string kind(std::initializer_list<const char*> path) const
    {
        const std::string name = push(path) ? luaL_typename(state_, -1) : "nil";
        lua_settop(state_, 0);
        return name;
    }
    double number(std::initializer_list<const char*> path) const
    {
        const double value = push(path) ? lua_tonumber(state_, -1) : 0.0;
        lua_settop(state_, 0);
        return value;
    }
    bool boolean(std::initializer_list<const char*> path) const
    {
        const bool value = push(path) && lua_toboolean(state_, -1);
        lua_settop(state_, 0);
        return value;
    }

private:
    bool push(std::initializer_list<const char*> path) const
    {
        lua_settop(state_, 0);
        bool first = true;
        for (const char* key : path) {
            if (first)
                lua_getglobal(state_, key);
            else if (lua_istable(state_, -1))
                lua_getfield(state_, -1, key);
            else
                return false;
            first = false;
        }
        return true;
    }

    lua_State* state_;
    bool ran_ = false;
};

std::string readText(const fs::path& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.string().c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

TEST(LevelContent, TheConfigNamesTheLevelsFilesAtEveryQuality)
{
    const Config config(readText(kLevel / "config"));
    ASSERT_TRUE(config.ran());
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        EXPECT_EQ(config.texts(table, "file_name_3dn"), (std::vector<std::string>{"rig.3dn", "world.3dn", "paths.3dn"}));
        for (const char* key : kKeys)
            for (const std::string& name : config.texts(table, key))
                EXPECT_TRUE(fs::is_regular_file(kLevel / name)) << key << " names " << name;
        EXPECT_EQ(config.texts(table, "file_name_scnprop"), std::vector<std::string>{"day.scnprop"});
        EXPECT_EQ(config.texts(table, "file_name_hf3map"), std::vector<std::string>{"level01.hf3map"});
        EXPECT_EQ(config.texts(table, "file_name_ls"), std::vector<std::string>{"level01.ls"});
    }
    // The world's physics and library beside it, and the paths' script beside the paths.
    for (const char* file : {"world.bullet", "world.3dnmat", "sign.png", "paths.ai"})
        EXPECT_TRUE(fs::is_regular_file(kLevel / file)) << file;
    // One text for the models: that one model.
    const Config single(ozra_writers::levelConfigWithModelText("world.3dn"));
    EXPECT_EQ(single.texts("SETTINGS_LOW", "file_name_3dn"), std::vector<std::string>{"world.3dn"});
}

// After the files, the game's settings of the level: the weapons, the three star scores in
// order, and the compressor and limiter with every value of the kind the game reads.
TEST(LevelContent, TheConfigGivesTheGamesSettingsOfTheLevel)
{
    const Config config(readText(kLevel / "config"));
    ASSERT_TRUE(config.ran());
    EXPECT_EQ(config.texts("LEVEL_SETTINGS", "std_weapon_set"), std::vector<std::string>{"pistol"});
    double last = 0;
    for (const char* stars : {"one_stars", "two_stars", "three_stars"}) {
        ASSERT_EQ(config.kind({"SCORE_TRESSHOLDS", stars}), "number") << stars;
        EXPECT_GT(config.number({"SCORE_TRESSHOLDS", stars}), last) << stars;
        last = config.number({"SCORE_TRESSHOLDS", stars});
    }
    for (const char* effect : {"compressor", "limiter"}) {
        for (const char* key : {"tresshold", "inv_ratio", "makeup_gain", "attack_time", "release_time"})
            EXPECT_EQ(config.kind({"AUDIO_SETTINGS", effect, key}), "number") << effect << "." << key;
        EXPECT_EQ(config.kind({"AUDIO_SETTINGS", effect, "peak_mode"}), "boolean") << effect;
        const double slope = config.number({"AUDIO_SETTINGS", effect, "inv_ratio"});
        EXPECT_TRUE(slope > 0 && slope < 1) << effect << " compresses";
        EXPECT_LE(config.number({"AUDIO_SETTINGS", effect, "tresshold"}), 0) << effect;
    }
}

// Written settings read back as given: numbers exactly (fractions, small and large ones), whole
// numbers as they are, any weapon list.
TEST(LevelContent, GameSettingsReadBackAsWritten)
{
    const ozra_writers::LevelGameSettings cases[] = {
        ozra_writers::demoLevelGameSettings(),
        {{}, {0, -5, 2147483647}, {0.1f, 1.0f / 3.0f, -0.3f, 1e-3f, 12345.5f, true},
         {-60.0f, 1e-7f, 7e8f, 3e9f, 0.0f, false}},
        {{"m16", "shotgun", "bow"}, {1, 1, 1}, {}, {}},
    };
    for (const auto& settings : cases) {
        const Config config(ozra_writers::levelConfig() + ozra_writers::levelGameSettings(settings));
        ASSERT_TRUE(config.ran());
        EXPECT_EQ(config.texts("LEVEL_SETTINGS", "std_weapon_set"), settings.weapons);
        EXPECT_EQ(config.kind({"LEVEL_SETTINGS", "std_weapon_set"}), "table");
        EXPECT_EQ(config.number({"SCORE_TRESSHOLDS", "one_stars"}), settings.stars[0]);
        EXPECT_EQ(config.number({"SCORE_TRESSHOLDS", "two_stars"}), settings.stars[1]);
        EXPECT_EQ(config.number({"SCORE_TRESSHOLDS", "three_stars"}), settings.stars[2]);
        for (const auto& [effect, d] : {std::pair{"compressor", settings.compressor}, std::pair{"limiter", settings.limiter}}) {
            SCOPED_TRACE(effect);
            EXPECT_EQ(float(config.number({"AUDIO_SETTINGS", effect, "tresshold"})), d.threshold);
            EXPECT_EQ(float(config.number({"AUDIO_SETTINGS", effect, "inv_ratio"})), d.inverseRatio);
            EXPECT_EQ(float(config.number({"AUDIO_SETTINGS", effect, "makeup_gain"})), d.makeupGain);
            EXPECT_EQ(float(config.number({"AUDIO_SETTINGS", effect, "attack_time"})), d.attackTime);
            EXPECT_EQ(float(config.number({"AUDIO_SETTINGS", effect, "release_time"})), d.releaseTime);
            EXPECT_EQ(config.boolean({"AUDIO_SETTINGS", effect, "peak_mode"}), d.peakMode);
        }
        // The level's files are still there.
        EXPECT_EQ(config.texts("SETTINGS_LOW", "file_name_ls"), std::vector<std::string>{"level01.ls"});
    }
}

// The bundled data/config.lua: the demo's weapon list, and the particle settings of each quality,
// fading nearer and emitting less from high to low.
TEST(LevelContent, TheBundledConfigGivesTheDemosWeaponsAndEveryQualitysParticles)
{
    const Config config(readText(fs::path(OZRA_GAME_DIR) / "data/config.lua"));
    ASSERT_TRUE(config.ran());
    EXPECT_EQ(config.texts("DATA_SCRIPTTESTER", "weapons"), std::vector<std::string>{"pistol"});
    double lastMultiplier = 2;
    for (const char* table : kTables) {
        SCOPED_TRACE(table);
        for (const char* key : {"nearPlaneStart", "nearPlaneEnd", "globalCountMultiplier"})
            ASSERT_EQ(config.kind({"DATA_PARTICLE", table, key}), "number") << key;
        EXPECT_LT(config.number({"DATA_PARTICLE", table, "nearPlaneStart"}),
                  config.number({"DATA_PARTICLE", table, "nearPlaneEnd"}));
        const double multiplier = config.number({"DATA_PARTICLE", table, "globalCountMultiplier"});
        EXPECT_TRUE(multiplier > 0 && multiplier < lastMultiplier) << multiplier;
        lastMultiplier = multiplier;
    }
}

// Each damaged config lacks or spoils what it says and keeps the rest: a test of a level that
// refuses it then sees that one fault.
TEST(LevelContent, EachDamagedConfigIsBrokenOnlyWhereItSays)
{
    for (const ozra_writers::DamagedLevelConfig& damaged : ozra_writers::damagedLevelConfigs()) {
        SCOPED_TRACE(damaged.name);
        const Config config(damaged.text);
        if (damaged.wrong == "config") {
            EXPECT_FALSE(config.ran());
            continue;
        }
        ASSERT_TRUE(config.ran());
        for (const char* table : kTables)
            for (const char* key : kKeys) {
                const bool spoilt = (damaged.table.empty() || damaged.table == table) &&
                                    (damaged.wrong == table || damaged.wrong == key);
                EXPECT_EQ(config.texts(table, key).empty(), spoilt) << table << "." << key;
            }
    }
}

TEST(LevelContent, TheWorldHasTheSignBoardOnItsLayerSignsAndTheBlastNode)
{
    Ozra::DataFile file = Ozra::dataFiles().open((kLevel / "world.3dn").string());
    ASSERT_TRUE(file);
    DummyResourceManager textures;
    Ozra::RenderScene::ObjectLoader world(&textures);
    world.load(file.file.get(), false);
    ASSERT_EQ(world.layers, (std::vector<std::string>{"default", "signs"}));
    std::vector<std::string> onSigns;
    bool ground = false, blast = false;
    for (const auto* node : world.nodes) {
        if (!node) continue;
        if (node->layer == 1) onSigns.push_back(node->name);
        ground |= node->name == "ground" && node->layer == 0;
        // The script's splash finds its centre in a node made in the scene: one with a mesh.
        if (node->name == "blast") {
            blast = node->layer == 0 && node->kind() == Ozra::RenderScene::ObjectLoader::Node::kObject;
            Ozra::float3x4 at;
            node->worldTransformAt(at, 0.0f);
            EXPECT_EQ(at.translation().y, ozra_writers::DemoWorldLayout::kBlast.y);
        }
    }
    EXPECT_EQ(onSigns, (std::vector<std::string>{"sign_post", "sign"}));
    EXPECT_TRUE(ground);
    EXPECT_TRUE(blast);
}

// The runtime preloads the names that hold "wav" or "ogg" as listed: Thud.wav, not Shot.WAV.
TEST(LevelContent, ThePreloadFolderHoldsTheLevelsTwoSounds)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(OZRA_GAME_DIR) / "data/sounds/preload"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Shot.WAV", "Thud.wav"}));
}

}  // namespace
