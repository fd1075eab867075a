/*
 * Builds the game system of a level, loads the level's settings and gathers its results. The
 * constructor makes the weapon types, interpreters, mechanics and mini games, hands them one
 * another's bare pointers and passes the mechanics and mini games on to createScene; the system
 * keeps shortcuts to use them afterwards. Configuration files go through readConfig, whose
 * protected readers fill plain structs that are applied outside the Lua call. Loading a level runs
 * in a fixed order: particle settings, level config, skills, the level itself, then the decal
 * places that need its decal set. resetLevel starts the level afresh or restores a checkpoint, and
 * fillLevelReport turns the counters into the report.
 */
#include "game/mechanics/tharrow_system.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/mechanics/combat/cover_manager.h"
#include "game/mechanics/combat/demolition.h"
#include "game/mechanics/combat/rage_mechanic.h"
#include "game/mechanics/combat/sneak_breaker.h"
#include "game/mechanics/game_menu.h"
#include "game/mechanics/hud/basic_mech_visualizer.h"
#include "game/mechanics/hud/checkpoint_mechanic.h"
#include "game/mechanics/hud/hud_display.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "game/mechanics/media/music_player.h"
#include "game/mechanics/media/overlay_image_manager.h"
#include "game/mechanics/media/subtitle_mechanic.h"
#include "game/mechanics/media/tutorial_mechanic.h"
#include "game/mechanics/minigames/gesture_blocker.h"
#include "game/mechanics/minigames/movie_player.h"
#include "game/mechanics/minigames/path_chooser.h"
#include "game/mechanics/minigames/stage.h"
#include "game/mechanics/minigames/wait_for_accept.h"
#include "game/mechanics/qte/input_listener.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_physical_material_loader.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/values/menu_value.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"
#include "game/onr/onr_object.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"
#include "game/player/skills.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"
#include "game/weapons/std_weapon_bow_mechanic.h"
#include "game/weapons/std_weapon_heat_mechanic.h"
#include "game/weapons/std_weapon_minigun_shoot_mechanic.h"
#include "game/weapons/std_weapon_move_mechanic.h"
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"
#include "game/weapons/std_weapon_reload_mechanic.h"
#include "game/weapons/std_weapon_shells_mechanic.h"
#include "game/weapons/std_weapon_shotgun_reload_mechanic.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_throw_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"

namespace {

// The kill cam hides the HUD through the level module and gives back what it remembered.
class LevelModuleHud : public KillCamHud {
public:
    bool hudWanted() const override { return TharrowLevelModule::instance().hudWanted(); }
    void setHudVisible(bool visible) override { TharrowLevelModule::instance().setHudVisible(visible, false); }
};
// Has static lifetime, as the projectile system is handed its bare address and nobody there owns
// it.
LevelModuleHud g_killCamHud;

// The system made last, or null. The destructor clears it only when it still points to the one
// being destroyed, so a successor made earlier than that stays current.
TharrowSystem* g_current = nullptr;
// Stands in for the player's input as the free camera's source. It is read once, in the
// constructor, so setting it later changes nothing for a system that already exists.
FreeCameraInput* g_freeCameraInput = nullptr;

constexpr const char* kDataConfig = "data/config.lua";
// Ends in a slash because names are appended directly: the folder, "ak47" and ".gun" make the path
// in the missing-weapon message.
constexpr const char* kWeaponsFolder = "data/mechanics/weapons/";
constexpr const char* kWeaponsConfig = "data/mechanics/weapons/config.lua";
constexpr const char* kProjectilesFolder = "data/mechanics/projectiles/";
// Serves both as folder and as file name of the reaction type:
// "Data/assets/__reactions/__reactions.3dn".
constexpr const char* kReactionsType = "__reactions";

// A weapon name that no ".gun" file of the weapons folder gives: the players go without it, said
// once per name under "load_errors".
void sayMissingWeapons(const std::vector<std::string>& names, const std::vector<std::unique_ptr<Weapon_Type>>& types)
{
    // Asked first, so the searches below cost nothing while the tag is off.
    if (!Ozra::isPrintfTagEnabled("load_errors")) return;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Looks for the name among those before it, so a repeat is passed over: in {"ak47", "bow",
        // "bow"} the third entry finds the second and is not said again.
        if (std::find(names.begin(), names.begin() + long(i), name) != names.begin() + long(i)) continue;
        const bool found = std::any_of(types.begin(), types.end(), [&](const auto& type) { return type->name() == name; });
        if (!found)
            std::fprintf(stderr, "%s%s.gun: no such weapon file; the players have no weapon %s\n", kWeaponsFolder,
                         name.c_str(), name.c_str());
    }
    std::fflush(stderr);
}

// A number field of the table on top of the stack, or the fallback when the field is no number.
double numberField(lua_State* state, const char* key, double fallback)
{
    // Expects the table at -1 and leaves it there, so calls can follow one another. The type test
    // is strict: a text such as "0.5" gives the fallback, although Lua could convert it.
    lua_getfield(state, -1, key);
    const double value = lua_type(state, -1) == LUA_TNUMBER ? lua_tonumber(state, -1) : fallback;
    lua_pop(state, 1);
    return value;
}

// A number as a 32-bit count: the fraction cut, out-of-range values held at the ends, NaN 0.
int32_t toInt32(double value)
{
    // NaN is the one value unequal to itself. It must go first: both range tests below are false
    // for it, and casting it to an integer is undefined.
    if (!(value == value)) return 0;
    // The ends are tested as doubles, which hold both exactly, before the cast, since casting an
    // out-of-range value is undefined. So 3e9 gives 2147483647, while 1500.9 reaches the cast and
    // gives 1500.
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

// data/config.lua's answers, read under protection.
struct DataConfigRead {
    // Set by the caller before the read; it points at a string literal, so nothing owns or frees
    // it.
    const char* qualityTable = "SETTINGS_HIGH";
    // These three start at the defaults, so a file without DATA_PARTICLE or without the quality's
    // table leaves usable values.
    float nearPlaneStart = TharrowSystem::kDefaultNearPlaneStart;
    float nearPlaneEnd = TharrowSystem::kDefaultNearPlaneEnd;
    float globalCountMultiplier = TharrowSystem::kDefaultGlobalCountMultiplier;
    // Tells an empty weapons table from a missing one: the empty table counts as an answer and
    // brings no fallback weapon.
    bool hasWeapons = false;
    std::vector<std::string> weapons;
};

// The early returns may leave values on the stack; Lua drops them when a C function returns 0
// results.
int readParticleSettings(lua_State* state)
{
    auto* read = static_cast<DataConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "DATA_PARTICLE");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, read->qualityTable);
    if (!lua_istable(state, -1)) return 0;
    // Each field falls back by itself, so a table that gives just one of the three still leaves
    // the other two at their defaults.
    read->nearPlaneStart = float(numberField(state, "nearPlaneStart", TharrowSystem::kDefaultNearPlaneStart));
    read->nearPlaneEnd = float(numberField(state, "nearPlaneEnd", TharrowSystem::kDefaultNearPlaneEnd));
    read->globalCountMultiplier =
        float(numberField(state, "globalCountMultiplier", TharrowSystem::kDefaultGlobalCountMultiplier));
    return 0;
}

int readScriptTesterWeapons(lua_State* state)
{
    auto* read = static_cast<DataConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, "DATA_SCRIPTTESTER");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, "weapons");
    if (!lua_istable(state, -1)) return 0;
    // Set as soon as the table is found, whatever it holds, so an empty list is kept as the
    // config's answer.
    read->hasWeapons = true;
    Ozra::readLuaArray(state, read->weapons);
    return 0;
}

// One compressor's six values of AUDIO_SETTINGS.
struct CompressorRead {
    // Stays false when the table is missing; applyCompressor then leaves both the effect and the
    // menu as they are, instead of sending zeros.
    bool present = false;
    float threshold = 0, inverseRatio = 0, makeupGain = 0, attackTime = 0, releaseTime = 0;
    bool peakMode = false;
};

// The level config's three tables, read under protection.
struct LevelConfigRead {
    // The one field that goes into the read: the caller clears it when a weapon set was given from
    // outside, and the level's own set is then not looked at.
    bool readWeaponSet = false;
    bool hasWeaponSet = false;
    std::vector<std::string> weaponSet;
    bool hasThresholds = false;
    ScoreThresholds thresholds;
    CompressorRead compressor, limiter;
};

// Expects the AUDIO_SETTINGS table on top of the stack and leaves it there, so the limiter can be
// read right after the compressor.
void readCompressor(lua_State* state, const char* key, CompressorRead& out)
{
    lua_getfield(state, -1, key);
    if (lua_istable(state, -1)) {
        out.present = true;
        // The key is matched letter by letter as "tresshold"; a table that spells it otherwise
        // reads 0 here.
        out.threshold = float(numberField(state, "tresshold", 0));
        out.inverseRatio = float(numberField(state, "inv_ratio", 0));
        out.makeupGain = float(numberField(state, "makeup_gain", 0));
        out.attackTime = float(numberField(state, "attack_time", 0));
        out.releaseTime = float(numberField(state, "release_time", 0));
        lua_getfield(state, -1, "peak_mode");
        // Follows Lua's truth: a missing key or false gives false, while any other value, even the
        // number 0, gives true.
        out.peakMode = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

// The three tables are independent, so each block pops what it pushed and goes on. A missing table
// must not return early here, or the ones after it would go unread.
int readLevelSettingsTables(lua_State* state)
{
    auto* read = static_cast<LevelConfigRead*>(lua_touserdata(state, 1));
    if (read->readWeaponSet) {
        lua_getglobal(state, "LEVEL_SETTINGS");
        if (lua_istable(state, -1)) {
            lua_getfield(state, -1, "std_weapon_set");
            if (lua_istable(state, -1)) {
                read->hasWeaponSet = true;
                Ozra::readLuaArray(state, read->weaponSet);
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    lua_getglobal(state, "SCORE_TRESSHOLDS");
    if (lua_istable(state, -1)) {
        read->hasThresholds = true;
        // Once the table exists it replaces all three thresholds together: a key it lacks becomes
        // 0 and does not keep an earlier value.
        read->thresholds.oneStars = toInt32(numberField(state, "one_stars", 0));
        read->thresholds.twoStars = toInt32(numberField(state, "two_stars", 0));
        read->thresholds.threeStars = toInt32(numberField(state, "three_stars", 0));
    }
    lua_pop(state, 1);
    lua_getglobal(state, "AUDIO_SETTINGS");
    if (lua_istable(state, -1)) {
        readCompressor(state, "compressor", read->compressor);
        readCompressor(state, "limiter", read->limiter);
    }
    lua_pop(state, 1);
    return 0;
}

int readWeaponInputModes(lua_State* state)
{
    auto* modes = static_cast<std::map<std::string, std::string>*>(lua_touserdata(state, 1));
    lua_getglobal(state, "INPUT_MODE");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, "MECHANICS");
    if (!lua_istable(state, -1)) return 0;
    // The nil key starts the walk; lua_next takes the key off the stack and pushes the next key
    // with its value.
    lua_pushnil(state);
    while (lua_next(state, -2)) {
        // Only text keys and text names: converting anything else in place would upset the walk.
        if (lua_type(state, -2) == LUA_TSTRING && lua_type(state, -1) == LUA_TSTRING)
            (*modes)[lua_tostring(state, -2)] = lua_tostring(state, -1);
        // Drops the value and keeps the key, which the next lua_next needs to go on.
        lua_pop(state, 1);
    }
    return 0;
}

// Runs a configuration file with its reader; a file that fails is said in one line.
bool readConfig(const std::string& path, lua_CFunction read, void* data, const char* what)
{
    std::string error;
    const int result = Ozra::readConfigFileProtected(path.c_str(), read, data, &error);
    // Only a failed run is printed. Any other result that is not a completed run gives false
    // without a word, so callers must handle false as "nothing read".
    if (result == Ozra::kLuaFileFailed) {
        std::fprintf(stderr, "%s: %s not read: %s\n", path.c_str(), what, error.c_str());
        std::fflush(stderr);
    }
    return result == Ozra::kLuaFileRan;
}

void applyCompressor(Ozra::AudioCompressor* effect, const char* menuFunction, const CompressorRead& values)
{
    if (!values.present) return;
    // The effect may be null when there is no sound manager; the menu below is told the values all
    // the same.
    if (effect)
        effect->setParameters(values.threshold, values.inverseRatio, values.makeupGain, values.attackTime,
                              values.releaseTime, values.peakMode);
    if (MenuManager* menu = gameMenu()) {
        MenuArgs args;
        // The arguments go by position, in the same order as in setParameters, so a change to one
        // list must be made in both.
        args.addFloat(values.threshold)
            .addFloat(values.inverseRatio)
            .addFloat(values.makeupGain)
            .addFloat(values.attackTime)
            .addFloat(values.releaseTime)
            .addBool(values.peakMode);
        menu->sendToComponent("audio_compressor", menuFunction, args);
    }
}

// Made, and kept in the system's shortcut.
template <class T, class... Args>
std::unique_ptr<T> makeKept(T*& shortcut, Args&&... args)
{
    // The shortcut is set after the constructor of T has returned, so T cannot reach itself
    // through the system while it is being made. Moving the unique_ptr later leaves the object in
    // place, so the shortcut stays valid.
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    shortcut = made.get();
    return made;
}

// The list of the items in the order given.
template <class Base, class... Items>
std::vector<std::unique_ptr<Base>> listOf(std::unique_ptr<Items>... items)
{
    // Filled by pushing, since an initializer list copies its elements and a unique_ptr cannot be
    // copied. The comma fold runs from left to right, which keeps the order given.
    std::vector<std::unique_ptr<Base>> list;
    (list.push_back(std::move(items)), ...);
    return list;
}

}  // namespace

TharrowSystem* TharrowSystem::current() { return g_current; }

void TharrowSystem::setFreeCameraInput(FreeCameraInput* input) { g_freeCameraInput = input; }

TharrowSystem::TharrowSystem(const std::string& dataFolder, Ozra::Particles::ConfigManager* particles,
                             Ozra_render::ITextureMap* textures, int playerCount, std::vector<std::string> weaponSet)
    : OnRSystem(dataFolder, particles, textures, Ozra::soundManager(), Ozra::soundCache()), playerCount_(playerCount)
{
    // Set before the parts are made, so current() already answers this system while their
    // constructors run, though it is then still half built.
    g_current = this;
    NewInputSubModule* input = NewInputSubModule::instance();
    // Made ahead of the avatar, the interpreters and the mechanics, which receive it as a bare
    // pointer.
    skills_ = std::make_unique<Skills>(&PlayersData::instance());

    auto projectiles = makeKept(projectiles_, kProjectilesFolder, this, camera.get());
    projectiles_->setKillCamHud(&g_killCamHud);
    auto microMoves = makeKept(microMoves_, this, textures, nullptr);
    camera->setFreeCameraInput(g_freeCameraInput ? g_freeCameraInput : static_cast<FreeCameraInput*>(input), this);

    // The weapon types, one per ".gun" file in listing order (a new type empties the interpreter
    // registry, so the types come first).
    std::vector<std::unique_ptr<Weapon_Type>> weaponTypes;
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory(kWeaponsFolder, entries);
    for (const Ozra::DirEntry& entry : entries) {
        std::vector<std::string> captures;
        // The text matched by the star becomes the type's name, so "ak47.gun" gives "ak47". The
        // test for an empty result keeps captures[0] from reading past the end.
        if (entry.kind == 1 || !Ozra::wildcardMatch(entry.name, "*.gun", captures) || captures.empty()) continue;
        weaponTypes.push_back(std::make_unique<StdWeapon_Type>(kWeaponsFolder, captures[0], this, textures,
                                                               Ozra::soundCache(), input));
    }

    std::vector<std::vector<std::string>> weaponLists = playerWeaponLists(weaponSet);
    // Copied now because the lists are moved into the avatar next. The players' lists are all
    // alike, so the first one is enough for the check; with no players there is nothing to say.
    const std::vector<std::string> weaponNames = weaponLists.empty() ? std::vector<std::string>() : weaponLists[0];
    auto avatar = makeKept(avatar_, this, camera.get(), std::move(weaponTypes), std::move(weaponLists), input,
                           skills_.get());
    // Asks the avatar for the types, since the local list was moved into it.
    sayMissingWeapons(weaponNames, avatar_->weaponTypes());
    Skills* skills = skills_.get();

    // The mechanic families' interpreters in their order (move, shooting, minigun shooting,
    // projectile shooting, reload, shotgun reload, shells, bow, heat, throwing, tank); a table of a
    // weapon file that no interpreter takes is passed over.
    registerWeaponInterpreter(std::make_unique<StdWeaponMoveMechanic_Intr>());
    // The shortcuts handed over here must be set already, so the projectile system, micro moves
    // and avatar are made before this block.
    registerWeaponInterpreter(std::make_unique<StdWeaponShootMechanic_Intr>(microMoves_, avatar_, skills));
    registerWeaponInterpreter(std::make_unique<StdWeaponMinigunShootMechanic_Intr>(microMoves_, skills));
    registerWeaponInterpreter(
        std::make_unique<StdWeaponProjectileShootMechanic_Intr>(projectiles_, microMoves_, avatar_));
    registerWeaponInterpreter(std::make_unique<StdWeaponReloadMechanic_Intr>(avatar_, skills));
    registerWeaponInterpreter(std::make_unique<StdWeaponShotgunReloadMechanic_Intr>(avatar_, skills));
    registerWeaponInterpreter(std::make_unique<StdWeaponShellMechanic_Intr>());
    registerWeaponInterpreter(std::make_unique<StdWeaponBowMechanic_Intr>(projectiles_, skills, avatar_));
    registerWeaponInterpreter(std::make_unique<StdWeaponHeatMechanic_Intr>());
    registerWeaponInterpreter(std::make_unique<StdWeaponThrowMechanic_Intr>(this, avatar_, projectiles_));
    registerWeaponInterpreter(std::make_unique<StdTankMoveAndShootMechanic_Intr>(projectiles_, microMoves_));
    avatar_->setProjectileQuery(stdWeaponProjectileQuery());

    // From here the order of making follows the constructor arguments: the covers come before
    // score and health, which takes them, and score and health before rage.
    auto covers = makeKept(covers_, this, input, skills);
    auto scoreAndHealth = makeKept(scoreAndHealth_, this, playerCount_, std::make_unique<PlayerDataFactory>(),
                                   microMoves_, avatar_, covers_, skills);
    auto overlays = makeKept(overlays_);
    auto inputListener = makeKept(inputListener_, this, input, skills);
    auto rage = makeKept(rage_, playerCount_, input, scoreAndHealth_, this, avatar_, skills);
    auto hud = makeKept(hud_, this, std::make_unique<HudElementFactory>());
    auto sneakBreaker = makeKept(sneakBreaker_, this);
    auto tutorial = makeKept(tutorial_, this, input);
    auto checkpointNotice = makeKept(checkpointNotice_, this);
    auto subtitles = makeKept(subtitles_, this);
    auto objectRotation = makeKept(objectRotation_, this);
    auto warnings = makeKept(warnings_, this);
    auto demolition = makeKept(demolition_, this, playerCount_);
    auto music = makeKept(musicPlayer_, this);
    // The order of this list is the one createScene gets, and it differs from the order of making:
    // the input listener stands before the projectiles here although it was made later. The moves
    // empty the local pointers, so the code below uses the shortcuts.
    auto mechanicList = listOf<ExternalMechanic>(
        std::move(microMoves), std::move(inputListener), std::move(projectiles), std::move(avatar),
        std::move(overlays), std::move(covers), std::move(scoreAndHealth), std::move(music), std::move(warnings),
        std::move(demolition), std::move(rage), std::move(hud), std::move(sneakBreaker), std::move(tutorial),
        std::move(checkpointNotice), std::move(subtitles), std::move(objectRotation));

    // The mini games come after the mechanics because they take covers, score and health, HUD and
    // subtitles as bare pointers.
    auto stage = makeKept(stage_, this, covers_, scoreAndHealth_, input, microMoves_);
    auto pathChooser = makeKept(pathChooser_, this, input);
    auto waitForAccept = makeKept(waitForAccept_, this, hud_, input);
    auto gestureBlocker = makeKept(gestureBlocker_, this, input);
    auto moviePlayer = makeKept(moviePlayer_, this, input, subtitles_);
    auto gameList = listOf<MiniGame>(std::move(gestureBlocker), std::move(stage), std::move(pathChooser),
                                     std::move(waitForAccept), std::move(moviePlayer));

    // Bare pointers without ownership; the system itself and its camera stand among them, between
    // the mechanics.
    const std::vector<ExternalCleaner*> listeners = {projectiles_, warnings_,      inputListener_, avatar_,
                                                     sneakBreaker_, camera.get(),  this,           hud_,
                                                     rage_,         objectRotation_};
    // A local that lives until the constructor ends. Its fill leads back to loadPhysicalMaterials
    // of this system.
    TharrowPhysicalMaterialLoader materials(this);
    createScene(listeners, std::move(mechanicList), std::move(gameList), materials, kLevelSoundGroup);

    const auto& settings = PlayersData::instance().settings;
    const auto sfx = settings.find("SFX");
    // The setting is a percentage, and a missing one counts as 100: 50 gives half of
    // kFullEffectsVolume. It is set after the mini games are made, so the movie player gets it
    // too.
    setSoundEffectsVolume(float(sfx != settings.end() ? sfx->second : 100) / 100.0f * kFullEffectsVolume);

    loadWeaponInputModes();
}

TharrowSystem::~TharrowSystem()
{
    // The projectiles' hinges may join bodies of the level's models, which the runtime deletes
    // before its mechanics: they go now, while every object lives.
    projectiles_->endLevel();
    stopLevelSounds();
    // The qualified name calls the base version and passes by this class's override; the music is
    // paused by its own call below.
    OnRSystem::setLevelSoundsPaused(true, true);
    musicPlayer_->setMusicPaused(true);
    moviePlayer_->reset(nullptr, true);
    pathChooser_->reset(nullptr, false);
    avatar_->releaseWeaponInstances();
    // A newer system may have taken the place already, and its pointer must not be cleared.
    if (g_current == this) g_current = nullptr;
    skills_.reset();
    NewInputSubModule::instance()->resetAimAssist();
    challengeStats_.weaponNames.clear();
    // The interpreters hold this level's mechanics: they go with it.
    clearWeaponInterpreters();
}

std::vector<std::vector<std::string>> TharrowSystem::playerWeaponLists(const std::vector<std::string>& weaponSet)
{
    // Remembered for applyLevelConfig: a set given from outside wins over the level's
    // std_weapon_set, which is then not read at all.
    weaponSetGiven_ = !weaponSet.empty();
    std::vector<std::string> names = weaponSet;
    if (!weaponSetGiven_) {
        DataConfigRead read;
        // The fallback replaces whatever a failed read may have left in the list. A config that
        // has the table but no entries keeps its empty list.
        if (!readConfig(kDataConfig, &readScriptTesterWeapons, &read, "DATA_SCRIPTTESTER.weapons") || !read.hasWeapons)
            read.weapons = {"ak47"};
        names = read.weapons;
    }
    // Each player gets a copy of the same names: two players and {"ak47"} give two lists of one
    // name. The guard matters because a negative count cast to size_t would ask for a huge vector.
    return std::vector<std::vector<std::string>>(size_t(playerCount_ > 0 ? playerCount_ : 0), names);
}

void TharrowSystem::loadPhysicalMaterials(PhysicalMaterialMap& materials)
{
    // Brings in the names only; their places in the decal set follow in loadLevelSettings, once
    // the scene has that set.
    readPhysicalMaterialsFile(kPhysicalMaterialsFile, materials);
}

void TharrowSystem::loadWeaponInputModes()
{
    std::map<std::string, std::string> names;
    std::map<std::string, int> modes;
    // The protected read collects plain texts, and the names are turned into modes outside it.
    // When the read gives nothing, the empty map is still handed on.
    if (readConfig(kWeaponsConfig, &readWeaponInputModes, &names, "INPUT_MODE"))
        for (const auto& [key, name] : names) modes[key] = inputModeFromName(name);
    setMechanicInputModes(modes);
}

void TharrowSystem::loadParticleSettings(int quality)
{
    DataConfigRead read;
    // 0 picks the high table and 1 the medium one; every other number, negative ones included,
    // picks the low one.
    read.qualityTable = quality == 0 ? "SETTINGS_HIGH" : quality == 1 ? "SETTINGS_MEDIUM" : "SETTINGS_LOW";
    // A file that fails reads as one that says nothing.
    if (!readConfig(kDataConfig, &readParticleSettings, &read, "DATA_PARTICLE")) read = DataConfigRead{};
    // Without a scene there is no particle system to take the values, so they are dropped and
    // nothing is kept for later.
    if (!scene) return;
    Ozra::Particles::ParticleSystem* particles = scene->getParticleSystem();
    particles->setNearFade(read.nearPlaneStart, read.nearPlaneEnd);
    particles->globalCountMultiplier = read.globalCountMultiplier;
}

void TharrowSystem::applyLevelConfig(const std::string& levelFolder)
{
    LevelConfigRead read;
    read.readWeaponSet = !weaponSetGiven_;
    // The folder must end in its slash, as "config" is appended directly. Returning here leaves
    // weapons, thresholds and compressors as they were.
    if (!readConfig(levelFolder + "config", &readLevelSettingsTables, &read, "the level settings")) return;
    if (read.hasWeaponSet) {
        for (int player = 0; player < playerCount_; ++player) avatar_->applyWeaponSet(read.weaponSet);
        sayMissingWeapons(read.weaponSet, avatar_->weaponTypes());
    }
    // A level without the table keeps the thresholds held so far.
    if (read.hasThresholds) scoreThresholds_ = read.thresholds;
    Ozra::SoundManager* sounds = soundManager();
    // The inner compressor pairs with the menu's "SetCompressor" and the outer one with
    // "SetLimiter"; swapping one side alone would show the values of the wrong effect.
    applyCompressor(sounds ? sounds->innerCompressor() : nullptr, "SetCompressor", read.compressor);
    applyCompressor(sounds ? sounds->outerCompressor() : nullptr, "SetLimiter", read.limiter);
}

bool TharrowSystem::loadLevelSettings(const std::string& levelFolder, int quality)
{
    loadParticleSettings(quality);
    applyLevelConfig(levelFolder);
    skills_->load();
    // A level that does not load ends here, before the decal lookup and the reaction type.
    if (!loadLevel(levelFolder, quality)) return false;
    // The scene has read the level's decal set only now.
    if (scene) resolveMaterialDecals(physicalMaterials, scene->decals());
    // Looked for ahead of loadType so that a missing reaction type gets its own message. The
    // object made from the type comes later, in resetLevel.
    if (!Ozra::dataFiles().exists(std::string("Data/assets/") + kReactionsType + "/" + kReactionsType + ".3dn")) {
        std::fprintf(stderr, "Data/assets/%s: there is no reaction type; the camera gets no reaction object\n",
                     kReactionsType);
        std::fflush(stderr);
        return false;
    }
    return loadType(kReactionsType, {}, false, nullptr) != nullptr;
}

void TharrowSystem::resetLevel(StateStore* store)
{
    if (MenuManager* menu = gameMenu()) {
        MenuArgs args;
        // True tells the HUD that a checkpoint is being restored, false that the level starts
        // afresh.
        args.addBool(store != nullptr);
        menu->sendToComponent("hud", "InstantReset", args);
    }
    // Called in both cases; a null store marks the fresh start, and just that case goes on to
    // clear the counters below.
    restoreCheckpoint(store);
    if (!store) {
        Ozra::clearLuaStack();
        // Gives each player a new empty map, which also drops the challenge marks that
        // fillLevelReport reads from the first one.
        statistics.assign(size_t(playerCount_ > 0 ? playerCount_ : 0), {});
        // The reaction object: an instance of the reaction type with the script "basic".
        if (factoryTypes.count(kReactionsType))
            camera->setReactionObject(
                static_cast<OnRObjectInstance*>(createInstance(kReactionsType, 0, "", "basic", false, 0)));
        challengeStats_.reset();
    }
    // Comes last, so that what the reset has let go of can be collected in the same pass.
    Ozra::collectLuaGarbage();
}

void TharrowSystem::collectPlayerStats(LevelReport& report)
{
    // A name the player's map does not hold counts 0 (and is not added); so does a missing map.
    const auto stat = [this](int player, const char* name) -> int32_t {
        // The list of maps may be shorter than the number of players, so the index is checked
        // before it is used.
        if (player >= int(statistics.size())) return 0;
        const auto found = statistics[player].find(name);
        return found == statistics[player].end() ? 0 : found->second;
    };
    // The same whole seconds for every player, counted in unscaled fixed steps.
    const int32_t seconds = saturatedInt32(double(float(frameCount) * 0.033333335f));

    report.experience = 0;
    report.players.assign(playerCount_ > 0 ? size_t(playerCount_) : 0, LevelStats{});
    // Summed in 64 bits and brought down to 32 once at the end, so adding several large 32-bit
    // values does not overflow on the way.
    int64_t experience = 0;
    for (int i = 0; i < int(report.players.size()); ++i) {
        LevelStats& s = report.players[i];
        // -1 stands for "no score" when there is no score mechanic, which keeps it apart from a
        // real score of 0.
        s.score = scoreAndHealth_ ? scoreAndHealth_->playerScore(i) : -1;
        experience += scoreAndHealth_ ? scoreAndHealth_->playerExperience(i) : -1;
        // The same number for each player: 900 frames times 0.033333335 come to about 30 seconds.
        s.time = seconds;
        s.kills = stat(i, "KilledEnemies");
        s.headshots = stat(i, "Headshots");
        s.accuracyHits = stat(i, "Accuracy");
        // Shots are counted for the first two players; the test keeps a third one from indexing
        // shotsFired and gives 0 instead.
        s.accuracyShots = i < 2 ? shotsFired[i] : 0;
        s.longestKillChain = stat(i, "KillChain");
    }
    report.experience = saturatedInt32(double(experience));
    report.oneStars = scoreThresholds_.oneStars;
    report.twoStars = scoreThresholds_.twoStars;
    report.threeStars = scoreThresholds_.threeStars;
}

void TharrowSystem::fillLevelReport(LevelReport& report)
{
    // Fills the report itself; the rest of this method updates challengeStats_ and leaves the
    // report alone.
    collectPlayerStats(report);
    if (const BasicMechPlayerData* first = scoreAndHealth_ ? scoreAndHealth_->healthRecord() : nullptr)
        challengeStats_.health = saturatedInt32(double(first->health()));
    // The first player's map alone holds the challenge marks.
    if (statistics.empty()) return;
    const std::map<std::string, int>& marks = statistics[0];
    // Uses find, as operator[] would add a missing name and cannot be used on a const map; a
    // missing mark counts 0.
    const auto mark = [&marks](const char* name) {
        const auto found = marks.find(name);
        return found == marks.end() ? 0 : found->second;
    };
    challengeStats_.justiceShots = mark("justice_shot");
    challengeStats_.redBarrels = mark("red_barrel");
    // The presence of the key decides, not its number, so a mark stored with 0 counts too. The
    // flag is only ever lowered here; the reset in resetLevel without a store is what starts the
    // marks over.
    if (marks.count("civil_killed")) challengeStats_.noCivilianKilled = false;
    if (marks.count("policeman_killed")) challengeStats_.noPolicemanKilled = false;
}

void TharrowSystem::setLevelSoundsPaused(bool paused, bool withMusic)
{
    // The base gets true whatever withMusic says; the parameter decides just whether the music
    // player below is paused or resumed as well.
    OnRSystem::setLevelSoundsPaused(paused, true);
    if (!withMusic) return;
    musicPlayer_->setMusicPaused(paused);
}

void TharrowSystem::setSoundEffectsVolume(float volume)
{
    OnRSystem::setSoundEffectsVolume(volume);
    // The movie player has a volume of its own and must follow the effects volume; the test allows
    // a call while there is no movie player.
    if (moviePlayer_) moviePlayer_->setVolume(volume);
}

std::vector<std::string> TharrowSystem::mechanicNames() const
{
    std::vector<std::string> names;
    // The names come in the order in which the mechanics are held, not sorted.
    for (const auto& mechanic : mechanics) names.push_back(mechanic->name());
    return names;
}

std::vector<std::string> TharrowSystem::miniGameNames() const
{
    std::vector<std::string> names;
    for (const auto& game : miniGames) names.push_back(game->name());
    return names;
}
