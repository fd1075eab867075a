// The demo level as levelgen and soundgen write it into the game folder: its config names files
// the level folder holds, at every quality, and gives the game's settings of the level (and the
// bundled data/config.lua the game's particle and weapon settings); the damaged configs are broken only where they say;
// the world model has the sign board on its layer "signs"; the preload folder holds the level's
// sounds; the pistol's, the harpoon gun's, the grenade's, the minigun's, the shotgun's and the
// tank's and the bow's weapon files, their models, the harpoon's, the shell's and the arrows'
// projectile files and the
// weapons' and the avatar's configurations name what the game folder holds.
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
#include "engine/sound/sound_loader.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/bow_content_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/family_weapons_writer.h"
#include "tools/writers/level_config_writer.h"
#include "tools/writers/tank_content_writer.h"
#include "tools/writers/weapon_content_writer.h"

namespace {

using ozra_test::readText;

namespace fs = std::filesystem;

const fs::path kLevel = fs::path(OZRA_GAME_DIR) / "data/levels/level01";
const char* const kTables[] = {"SETTINGS_HIGH", "SETTINGS_MEDIUM", "SETTINGS_LOW"};
const char* const kKeys[] = {"file_name_3dn", "file_name_scnprop", "file_name_hf3map", "file_name_ls"};

// A config run in a fresh state, as a level's loading runs it.
class Config {
public:
    // libraries false: a state without the standard libraries, as a weapon file is run.
    explicit Config(const std::string& text, bool libraries = true) : state_(luaL_newstate())
    {
        if (libraries) luaL_openlibs(state_);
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
    // The text at the path, or "" when it is no text.
    std::string text(std::initializer_list<const char*> path) const
    {
        const std::string value = push(path) && lua_type(state_, -1) == LUA_TSTRING ? lua_tostring(state_, -1) : "";
        lua_settop(state_, 0);
        return value;
    }
    // The texts of the array at the path, up to the first value that is no text.
    std::vector<std::string> list(std::initializer_list<const char*> path) const
    {
        std::vector<std::string> out;
        if (push(path) && lua_istable(state_, -1))
            for (int i = 1;; ++i) {
                lua_rawgeti(state_, -1, i);
                const bool more = lua_type(state_, -1) == LUA_TSTRING;
                if (more) out.push_back(lua_tostring(state_, -1));
                lua_pop(state_, 1);
                if (!more) break;
            }
        lua_settop(state_, 0);
        return out;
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
    EXPECT_EQ(config.texts("LEVEL_SETTINGS", "std_weapon_set"), (std::vector<std::string>{"pistol", "harpoon", "grenade", "minigun", "shotgun", "bow"}));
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
        {{"pistol", "harpoon"}, {100, 250, 500}, {-12.0f, 0.5f, 2.0f, 5.0f, 100.0f, false},
         {-0.5f, 0.1f, 0.0f, 2.0f, 40.0f, true}},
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

// The runtime preloads the names that hold "wav" or "ogg" as listed: Thud.wav and the grenade's
// boom.wav, not Shot.WAV.
TEST(LevelContent, ThePreloadFolderHoldsTheLevelsSounds)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(OZRA_GAME_DIR) / "data/sounds/preload"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Shot.WAV", "Thud.wav", "boom.wav"}));
}

const fs::path kGame = OZRA_GAME_DIR;

// A sound the content names, from the sound folder: a 16-bit mono WAV of 0.02 s to 2 s.
void expectShortSound(const std::string& name)
{
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    Ozra::DataFile file = Ozra::dataFiles().open((kGame / "data/sounds" / name).string());
    ASSERT_TRUE(file);
    Ozra::WAVLoader loader;
    ASSERT_TRUE(loader.attach(file.file.release(), true));
    EXPECT_EQ(loader.channels(), 1);
    ASSERT_GT(loader.rate(), 0);
    const double seconds = double(loader.lengthFrames()) / loader.rate();
    EXPECT_TRUE(seconds >= 0.02 && seconds <= 2.0) << seconds;
}

// The pistol's weapon file runs without the standard libraries, as weapon files are run, and
// gives what the weapon families read: the model, the class, the draw time, and the move,
// shooting and reload tables. Every name it gives the model (layer, poses, animations) is there,
// with a camera node and the muzzle, and the shot's sound event names a sound that is bundled.
TEST(LevelContent, ThePistolsWeaponFileAndModelNameOneAnother)
{
    using P = ozra_writers::PistolLayout;
    const Config gun(readText(kGame / "data/mechanics/weapons/pistol.gun"), false);
    ASSERT_TRUE(gun.ran());
    EXPECT_EQ(gun.text({"GUN_DATA", "object_path"}), P::kObjectPath);
    EXPECT_EQ(gun.text({"GUN_DATA", "type"}), "LIGHT");
    EXPECT_GT(gun.number({"GUN_DATA", "draw_time"}), 0);

    EXPECT_EQ(gun.list({"GUN_DATA", "MOVE_MECHANIC", "layers"}), std::vector<std::string>{P::kLayer});
    for (const char* key : {"hide_box", "cover_box", "cursor", "idle_anim"})
        EXPECT_EQ(gun.kind({"GUN_DATA", "MOVE_MECHANIC", key}), "string") << key;
    EXPECT_EQ(gun.list({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shooting_mode"}), std::vector<std::string>{"SINGLE"});
    EXPECT_DOUBLE_EQ(gun.number({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shooting_speed"}), 0.2);
    EXPECT_EQ(gun.number({"GUN_DATA", "STD_SHOOTING_MECHANIC", "damage"}), 25);
    EXPECT_EQ(gun.text({"GUN_DATA", "STD_SHOOTING_MECHANIC", "micro_move_action"}), "recoil");
    // The reload's numbers as pistol.gun sets them: a thirty-round clip, the three reloads'
    // seconds and a 1.5 s window whose zones are 40, 20 and 40 percent (the recorded inputs press
    // the second R in the perfect zone; the tests that time them read the file).
    const struct {
        const char* key;
        double value;
    } reload[] = {{"capacity", 30},
                  {"normal_reload_speed", 1.2},
                  {"fast_reload_speed", 0.6},
                  {"jammed_reload_speed", 2.0},
                  {"active_reload_lasting", 1.5}};
    for (const auto& r : reload)
        EXPECT_FLOAT_EQ(float(gun.number({"GUN_DATA", "STD_RELOAD_MECHANIC", r.key})), float(r.value)) << r.key;
    const struct {
        const char* zone;
        float value;
    } zones[] = {{"first", 40.0f}, {"second", 20.0f}, {"third", 40.0f}};
    double sum = 0;
    for (const auto& z : zones) {
        ASSERT_EQ(gun.kind({"GUN_DATA", "STD_RELOAD_MECHANIC", "active_reload_zones", z.zone}), "number") << z.zone;
        const double value = gun.number({"GUN_DATA", "STD_RELOAD_MECHANIC", "active_reload_zones", z.zone});
        EXPECT_FLOAT_EQ(float(value), z.value) << z.zone;
        sum += value;
    }
    EXPECT_LE(sum, 100) << "the zones are percent of the window";

    // The model as the game opens it: from the game folder, with its events file.
    DummyResourceManager textures;
    ExtendedObj model(&textures, nullptr);
    testing::internal::CaptureStdout();
    model.load((kGame / P::kObjectPath).string(), false, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(model.layerNames, std::vector<std::string>{P::kLayer});
    for (const char* key : {"hide_box", "cover_box"}) {
        const std::string node = gun.text({"GUN_DATA", "MOVE_MECHANIC", key});
        EXPECT_GE(model.getNodeId(node), 0) << key << " names " << node;
    }
    EXPECT_GE(model.getNodeId(P::kMuzzle), 0);
    bool camera = false;
    for (const auto* node : model.nodes) camera |= node && node->kind() == Ozra::RenderScene::ObjectLoader::Node::kCamera;
    EXPECT_TRUE(camera);
    const std::string animations[] = {
        gun.text({"GUN_DATA", "MOVE_MECHANIC", "idle_anim"}),
        gun.text({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shooting_anim"}),
        gun.text({"GUN_DATA", "STD_RELOAD_MECHANIC", "normal_reload_anim"}),
        gun.text({"GUN_DATA", "STD_RELOAD_MECHANIC", "fast_reload_anim"}),
        gun.text({"GUN_DATA", "STD_RELOAD_MECHANIC", "jammed_reload_anim"}),
    };
    for (const std::string& name : animations) {
        const int index = model.findAnimation(name);
        ASSERT_GE(index, 0) << name;
        const AnimationRange range = model.getAnimationRange(index);
        EXPECT_LT(range.start, range.end) << name;
        EXPECT_LE(range.end, float(P::kFrames - 1)) << name;
    }
    const auto& shoot = model.animations[size_t(model.findAnimation(P::kShoot))];
    ASSERT_EQ(shoot.events.size(), 1u);
    EXPECT_EQ(shoot.events[0].kind, AnimationEvent::kSound);
    EXPECT_EQ(shoot.events[0].node, model.getNodeId(P::kMuzzle));
    ASSERT_EQ(shoot.events[0].sounds.size(), 1u);
    expectShortSound(shoot.events[0].sounds[0].name);
}

// The weapons' shared configuration: the shooting listens to fire and the reload to reload; the
// bob's three numbers; the active reload's three sounds and the empty clip's, each a bundled
// sound. The avatar's: its death sound, the time before a throw and the one-metre blocking ray
// with the materials that block.
TEST(LevelContent, TheWeaponsAndAvatarConfigurationsNameBundledSounds)
{
    const Config weapons(readText(kGame / "data/mechanics/weapons/config.lua"));
    ASSERT_TRUE(weapons.ran());
    EXPECT_EQ(weapons.text({"INPUT_MODE", "MECHANICS", "STD_SHOOTING_MECHANIC"}), "fire");
    EXPECT_EQ(weapons.text({"INPUT_MODE", "MECHANICS", "STD_RELOAD_MECHANIC"}), "reload");
    EXPECT_EQ(weapons.text({"INPUT_MODE", "MECHANICS", "STD_THROW_MECHANIC"}), "grenade");
    for (const char* key : {"WavesPerMeter", "WaveHight", "BetweenStepSoundTime"})
        EXPECT_EQ(weapons.kind({"WAVE_DATA", key}), "number") << key;
    for (const char* key : {"sound_fail", "sound_ok", "sound_perfect"})
        expectShortSound(weapons.text({"ACTIVE_RELOAD_DATA", key}));
    const double volume = weapons.number({"ACTIVE_RELOAD_DATA", "volume"});
    EXPECT_TRUE(volume > 0 && volume <= 1) << volume;
    expectShortSound(weapons.text({"SHOOT_SOUND", "empty_magazine_sound"}));

    const Config avatar(readText(kGame / "data/mechanics/avatar/config.lua"));
    ASSERT_TRUE(avatar.ran());
    expectShortSound(avatar.text({"SOUNDS", "death_sound"}));
    EXPECT_EQ(avatar.kind({"GRENADES", "before_throw_weapon_down_time"}), "number");
    EXPECT_EQ(avatar.number({"SHOOTING_BLOCKING", "ray_range"}), 1);
    const std::vector<std::string> materials = avatar.list({"SHOOTING_BLOCKING", "materials"});
    EXPECT_NE(std::find(materials.begin(), materials.end(), "crate"), materials.end());
    EXPECT_EQ(std::find(materials.begin(), materials.end(), "ground"), materials.end()) << "the ground never blocks";
    // The pistol's shot is bundled too.
    expectShortSound(ozra_writers::WeaponSoundNames::kPistolShot);
}

// A model of the game folder as the game opens it; its node ids by name.
struct LoadedModel {
    explicit LoadedModel(const std::string& path)
    {
        testing::internal::CaptureStdout();
        model.load((kGame / path).string(), false, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
    }
    bool has(const std::string& node) const { return model.getNodeId(node) >= 0; }
    bool hasLayer(const std::string& name) const
    {
        for (int i = 0; i < model.getLayerCount(); ++i)
            if (model.getLayerName(i) == name) return true;
        return false;
    }
    bool animates(const std::string& name) const
    {
        const int index = model.findAnimation(name);
        if (index < 0) return false;
        const AnimationRange range = model.getAnimationRange(index);
        return range.start < range.end;
    }
    DummyResourceManager textures;
    ExtendedObj model{&textures, nullptr};
};

// The projectile weapons' files name one another: the harpoon gun's projectile type is a .prj of
// the projectiles folder whose object type has its stabbing node and its shaft; the guns' launch
// nodes, poses and animations are in their models; the grenade's body node is in its type's
// model; the object types the range's map entries and the weapons name have their scripts.
TEST(LevelContent, TheProjectileWeaponsFilesNameOneAnother)
{
    const Config harpoon(readText(kGame / "data/mechanics/weapons/harpoon.gun"), false);
    ASSERT_TRUE(harpoon.ran());
    const auto shooting = [&](const char* key) { return harpoon.text({"GUN_DATA", "STD_PROJECTILE_SHOOTING_MECHANIC", key}); };
    EXPECT_EQ(shooting("shooting_mode"), "SINGLE");
    // A load of five harpoons, as harpoon.gun sets it.
    EXPECT_EQ(harpoon.number({"GUN_DATA", "STD_PROJECTILE_SHOOTING_MECHANIC", "limit"}), 5);
    for (const char* key : {"shooting_length", "loading_length", "launch_initial_power"})
        EXPECT_EQ(harpoon.kind({"GUN_DATA", "STD_PROJECTILE_SHOOTING_MECHANIC", key}), "number") << key;
    const LoadedModel gun(harpoon.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(gun.has(shooting("launch_node_name")));
    EXPECT_TRUE(gun.animates(shooting("shooting_anim")));
    EXPECT_TRUE(gun.animates(shooting("loading_anim")));

    const Config prj(readText(kGame / ("data/mechanics/projectiles/" + shooting("projectile_name") + ".prj")));
    ASSERT_TRUE(prj.ran());
    const std::string object = prj.text({"PROJECTILE_DATA", "object"});
    EXPECT_EQ(prj.text({"PROJECTILE_DATA", "script_name"}), object);
    EXPECT_TRUE(fs::is_regular_file(kGame / ("data/assets/" + object + "/" + object + ".ai")));
    EXPECT_EQ(prj.number({"PROJECTILE_DATA", "stab", "max_drag_distance"}), 6);
    EXPECT_EQ(prj.number({"PROJECTILE_DATA", "stab", "after_stab_lifetime"}), 20);
    const LoadedModel bolt("data/assets/" + object + "/" + object + ".3dn");
    EXPECT_TRUE(bolt.has(prj.text({"PROJECTILE_DATA", "stab", "physic_box_name"})));
    EXPECT_TRUE(bolt.has("tip"));

    const Config grenade(readText(kGame / "data/mechanics/weapons/grenade.gun"), false);
    ASSERT_TRUE(grenade.ran());
    const auto throwing = [&](const char* key) { return grenade.text({"GUN_DATA", "STD_THROW_MECHANIC", key}); };
    const auto throwNumber = [&](const char* key) { return grenade.number({"GUN_DATA", "STD_THROW_MECHANIC", key}); };
    // The throw's seconds as grenade.gun sets them.
    const struct {
        const char* key;
        float value;
    } throwTimes[] = {{"prepare_anim_length", 0.4f}, {"throw_anim_length", 0.6f}, {"release_moment", 0.5f},
                      {"detonation_time", 2.5f}};
    for (const auto& t : throwTimes) EXPECT_FLOAT_EQ(float(throwNumber(t.key)), t.value) << t.key;
    EXPECT_GT(throwNumber("force"), 0);
    const LoadedModel hand(grenade.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(hand.has(throwing("launch_node_name")));
    EXPECT_TRUE(hand.animates(throwing("prepare_anim")));
    EXPECT_TRUE(hand.animates(throwing("throw_anim")));
    for (const char* key : {"hide_box", "cover_box"}) {
        EXPECT_TRUE(gun.has(harpoon.text({"GUN_DATA", "MOVE_MECHANIC", key}))) << key;
        EXPECT_TRUE(hand.has(grenade.text({"GUN_DATA", "MOVE_MECHANIC", key}))) << key;
    }
    const std::string thrown = throwing("object_name");
    EXPECT_EQ(throwing("script_name"), thrown);
    EXPECT_TRUE(fs::is_regular_file(kGame / ("data/assets/" + thrown + "/" + thrown + ".ai")));
    EXPECT_TRUE(LoadedModel("data/assets/" + thrown + "/" + thrown + ".3dn").has(throwing("rb_node_name")));

    // The range's scripted objects and the wall, each with its model and physics.
    for (const char* type : {"barrel", "bush", "wall"}) {
        const fs::path folder = kGame / "data/assets" / type;
        EXPECT_TRUE(LoadedModel("data/assets/" + std::string(type) + "/" + type + ".3dn").has(type)) << type;
        EXPECT_TRUE(fs::is_regular_file(folder / (std::string(type) + ".bullet"))) << type;
        EXPECT_EQ(fs::is_regular_file(folder / (std::string(type) + ".ai")), std::string(type) != "wall") << type;
    }
}

// The shotgun's and the minigun's weapon files give their families the numbers of the demo, and
// name the layers, poses and animations their models have: the shotgun's shell on a layer of its
// own, with its two flights, the minigun's spin-up, spin-down and firing.
TEST(LevelContent, TheShotgunAndMinigunFilesNameTheirModels)
{
    using S = ozra_writers::ShotgunLayout;
    using M = ozra_writers::MinigunLayout;
    const Config shotgun(readText(kGame / "data/mechanics/weapons/shotgun.gun"), false);
    ASSERT_TRUE(shotgun.ran());
    const auto reload = [&](const char* key) { return shotgun.number({"GUN_DATA", "STD_SHOTGUN_RELOAD_MECHANIC", key}); };
    // The demo's numbers as shotgun.gun sets them: six shells, a shell's seconds by the timing
    // game's outcome, a cone of eight pellets.
    const struct {
        const char* key;
        float value;
    } reloadNumbers[] = {{"capacity", 6.0f},
                         {"before_reload_speed", 0.3f},
                         {"after_reload_speed", 0.4f},
                         {"normal_reload_speed", 0.35f},
                         {"fast_reload_speed", 0.25f},
                         {"jammed_reload_speed", 0.6f}};
    for (const auto& n : reloadNumbers) EXPECT_FLOAT_EQ(float(reload(n.key)), n.value) << n.key;
    EXPECT_EQ(shotgun.list({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shooting_mode"}), std::vector<std::string>{"SINGLE"});
    EXPECT_EQ(shotgun.number({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shotgun_options", "rays"}), 8);
    EXPECT_EQ(shotgun.list({"GUN_DATA", "STD_SHELLS_MECHANIC", "layers"}), std::vector<std::string>{"shell"});
    const std::vector<std::string> flights = shotgun.list({"GUN_DATA", "STD_SHELLS_MECHANIC", "shells_anim"});
    EXPECT_EQ(flights, (std::vector<std::string>{"shell_a", "shell_b"}));
    EXPECT_EQ(shotgun.kind({"GUN_DATA", "STD_SHELLS_MECHANIC", "shells_speed"}), "table");
    EXPECT_FLOAT_EQ(float(shotgun.number({"GUN_DATA", "STD_SHELLS_MECHANIC", "delay"})), 0.05f);
    const LoadedModel gun(shotgun.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(gun.hasLayer(shotgun.list({"GUN_DATA", "MOVE_MECHANIC", "layers"}).at(0)));
    EXPECT_TRUE(gun.hasLayer("shell"));
    EXPECT_TRUE(gun.has(S::kShellNode));
    for (const std::string& name : flights) EXPECT_TRUE(gun.animates(name)) << name;
    for (const char* key : {"normal_reload_anim", "fast_reload_anim", "jammed_reload_anim", "before_reload_anim",
                            "after_reload_anim"})
        EXPECT_TRUE(gun.animates(shotgun.text({"GUN_DATA", "STD_SHOTGUN_RELOAD_MECHANIC", key}))) << key;
    EXPECT_TRUE(gun.animates(shotgun.text({"GUN_DATA", "STD_SHOOTING_MECHANIC", "shooting_anim"})));

    const Config minigun(readText(kGame / "data/mechanics/weapons/minigun.gun"), false);
    ASSERT_TRUE(minigun.ran());
    const auto shooting = [&](const char* key) { return minigun.number({"GUN_DATA", "STD_MINIGUN_SHOOTING_MECHANIC", key}); };
    EXPECT_FLOAT_EQ(float(shooting("acceleration_anim_length")), 1.0f);
    EXPECT_EQ(shooting("shots_per_second"), 10);
    EXPECT_EQ(shooting("shots_in_shot"), 3);
    EXPECT_FLOAT_EQ(float(shooting("shooting_radius")), 0.05f);
    EXPECT_FLOAT_EQ(float(shooting("cursor_acceleration")), 360.0f);
    const auto heat = [&](const char* key) { return float(minigun.number({"GUN_DATA", "STD_HEAT_MECHANIC", key})); };
    EXPECT_FLOAT_EQ(heat("heat_increase_per_shot"), 0.02f);
    EXPECT_FLOAT_EQ(heat("heat_decrease_per_second"), 0.2f);
    EXPECT_FLOAT_EQ(heat("overheat_time"), 1.0f);
    EXPECT_FLOAT_EQ(heat("cooldown_time"), 2.0f);
    const LoadedModel rotary(minigun.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(rotary.hasLayer(M::kLayer));
    for (const char* key : {"acceleration_anim", "deceleration_anim", "shooting_anim"})
        EXPECT_TRUE(rotary.animates(minigun.text({"GUN_DATA", "STD_MINIGUN_SHOOTING_MECHANIC", key}))) << key;
    for (const char* key : {"hide_box", "cover_box"}) {
        EXPECT_TRUE(gun.has(shotgun.text({"GUN_DATA", "MOVE_MECHANIC", key}))) << key;
        EXPECT_TRUE(rotary.has(minigun.text({"GUN_DATA", "MOVE_MECHANIC", key}))) << key;
    }
}

// The tank's weapon file names what its model has: the turret's layer, the second gun's layer "0",
// a camera node, the barrel's end and the animations; its shell's projectile file names an object
// type with a script.
TEST(LevelContent, TheTankFileNamesItsModelAndItsShell)
{
    using T = ozra_writers::TankLayout;
    const Config tank(readText(kGame / "data/mechanics/weapons/tank.gun"), false);
    ASSERT_TRUE(tank.ran());
    const auto text = [&](const char* key) { return tank.text({"GUN_DATA", "TANK_MOVE_AND_SHOOT_MECHANIC", key}); };
    const auto number = [&](const char* key) {
        return float(tank.number({"GUN_DATA", "TANK_MOVE_AND_SHOOT_MECHANIC", key}));
    };
    EXPECT_EQ(tank.list({"GUN_DATA", "TANK_MOVE_AND_SHOOT_MECHANIC", "layers"}), std::vector<std::string>{"turret"});
    EXPECT_EQ(text("cursor"), "tank_cursor");
    EXPECT_FLOAT_EQ(number("shooting_length"), 1.0f);
    EXPECT_FLOAT_EQ(number("cooldown"), 0.5f);
    EXPECT_FLOAT_EQ(number("speed"), 2.0f);
    EXPECT_EQ(tank.kind({"GUN_DATA", "TANK_MOVE_AND_SHOOT_MECHANIC", "launch_initial_power"}), "number");
    EXPECT_EQ(text("launch_node_name"), "barrel_end");
    EXPECT_EQ(text("projectile_name"), "tank_shell");
    const LoadedModel model(tank.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(model.hasLayer("turret"));
    EXPECT_TRUE(model.hasLayer("0"));
    EXPECT_TRUE(model.has("camera"));
    EXPECT_TRUE(model.has(text("launch_node_name")));
    for (const std::string& name : {text("idle_anim"), text("shooting_anim"), std::string(T::kSecondGunShot)})
        EXPECT_TRUE(model.animates(name)) << name;

    const Config prj(readText(kGame / ("data/mechanics/projectiles/" + text("projectile_name") + ".prj")));
    ASSERT_TRUE(prj.ran());
    const std::string object = prj.text({"PROJECTILE_DATA", "object"});
    EXPECT_EQ(prj.text({"PROJECTILE_DATA", "script_name"}), object);
    EXPECT_GT(prj.number({"PROJECTILE_DATA", "gravity"}), 0);
    EXPECT_TRUE(fs::is_regular_file(kGame / ("data/assets/" + object + "/" + object + ".ai")));
    EXPECT_TRUE(LoadedModel("data/assets/" + object + "/" + object + ".3dn").has("body"));
}

// The bow's weapon file gives its two arrow types (plain without a limit, explosive from the skills),
// the spread and the block after a shot, and names what its model has; each arrow's projectile file
// is a stab whose tip and box its model carries, with a script.
TEST(LevelContent, TheBowFileNamesItsModelAndItsArrows)
{
    using B = ozra_writers::BowLayout;
    // The arrow types' tables as globals of their own, for the lookups by name.
    const Config bow(readText(kGame / "data/mechanics/weapons/bow.gun") +
                         "\nARROW_1 = GUN_DATA.STD_BOW_MECHANIC.animations[1]"
                         "\nARROW_2 = GUN_DATA.STD_BOW_MECHANIC.animations[2]\n",
                     false);
    ASSERT_TRUE(bow.ran());
    EXPECT_FLOAT_EQ(float(bow.number({"GUN_DATA", "STD_BOW_MECHANIC", "spread", "duration"})), 1.0f);
    EXPECT_FLOAT_EQ(float(bow.number({"GUN_DATA", "STD_BOW_MECHANIC", "spread", "max_angle"})), 6.0f);
    EXPECT_FLOAT_EQ(float(bow.number({"GUN_DATA", "STD_BOW_MECHANIC", "block_next_arrow_time"})), 0.3f);
    const LoadedModel model(bow.text({"GUN_DATA", "object_path"}));
    EXPECT_TRUE(model.has(bow.text({"GUN_DATA", "STD_BOW_MECHANIC", "launch_node_name"})));
    EXPECT_TRUE(model.hasLayer(bow.list({"GUN_DATA", "MOVE_MECHANIC", "layers"}).at(0)));
    for (const char* key : {"hide_box", "cover_box"})
        EXPECT_TRUE(model.has(bow.text({"GUN_DATA", "MOVE_MECHANIC", key}))) << key;
    EXPECT_TRUE(model.animates(bow.list({"GUN_DATA", "STD_BOW_MECHANIC", "after_shot_anim"}).at(0)));

    // The arrow types in order: "arrow" unlimited, "arrow_explosive" limited by the skills' "exp".
    const struct {
        const char* table;
        const char* projectile;
        const char* limit;  // the kind of "arrow_limit"
        const char* type;
    } types[] = {{"ARROW_1", B::kArrow, "nil", ""}, {"ARROW_2", B::kExplosiveArrow, "boolean", "exp"}};
    for (const auto& t : types) {
        EXPECT_EQ(bow.text({t.table, "projectile_name"}), t.projectile);
        EXPECT_EQ(bow.kind({t.table, "arrow_limit"}), t.limit) << t.projectile;
        EXPECT_EQ(bow.boolean({t.table, "arrow_limit"}), std::string(t.limit) == "boolean") << t.projectile;
        EXPECT_EQ(bow.text({t.table, "type"}), t.type) << t.projectile;
        for (const char* anim : {"shooting_anim", "load_anim_low", "load_anim_raised", "tighten_anim"})
            EXPECT_TRUE(model.animates(bow.list({t.table, anim}).at(0))) << t.projectile << " " << anim;

        const Config prj(readText(kGame / ("data/mechanics/projectiles/" + std::string(t.projectile) + ".prj")));
        ASSERT_TRUE(prj.ran()) << t.projectile;
        const std::string object = prj.text({"PROJECTILE_DATA", "object"});
        EXPECT_EQ(prj.text({"PROJECTILE_DATA", "script_name"}), object);
        EXPECT_EQ(prj.text({"PROJECTILE_DATA", "stab", "physic_box_name"}), B::kBoxNode) << t.projectile;
        EXPECT_TRUE(fs::is_regular_file(kGame / ("data/assets/" + object + "/" + object + ".ai")));
        EXPECT_TRUE(fs::is_regular_file(kGame / ("data/assets/" + object + "/" + object + ".bullet")));
        const LoadedModel arrow("data/assets/" + object + "/" + object + ".3dn");
        EXPECT_TRUE(arrow.has(B::kTipNode)) << object;
        EXPECT_TRUE(arrow.has(B::kBoxNode)) << object;
    }
}

}  // namespace
