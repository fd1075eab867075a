// The stage fight under decoded input: STAGE, SPAWN_IF_COVER, SET_STAGE_MULTIPLIER,
// INVULNERABILITY, SPAWN_IF_DEAD and SPAWN_IF_ALIVE lines (odd argument counts, NaN and huge
// numbers, bad time codes, unknown node and point names), run from the level script or at once;
// calls of "EnemyDead", "AttackPlayer", "StageMessage" and "GetStageMultiplier" with argument
// lists (nil, booleans, numbers, texts, tables, a live and a dead enemy's table); level frames
// under a fake cover whose point, taken and forced directions the input sets; enemies and
// construct pieces dying, checkpoints and restarts. The stage runs on a bare level runtime over
// stage spawn points with scene layers and side letters from the input and a configuration file
// the input picks. Nothing may crash or raise past a call, the invulnerability counters and the
// run records never go below 0, and once the level is gone the functions do nothing.
#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/files/mem_file.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_numbers.h"
#include "fuzz/physics_only_scene.h"
#include "fuzz/seed_corpus.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/mechanics/combat/cover_control.h"
#include "game/mechanics/minigames/stage.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/player/input_interfaces.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/map/map_file.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/weapons/combat_links.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/xdn_writer.h"

namespace {

namespace fs = std::filesystem;

const char* const kFunctions[] = {"EnemyDead", "AttackPlayer", "StageMessage", "GetStageMultiplier"};
constexpr int kFunctionCount = int(std::size(kFunctions));

// The stage's commands after the runtime's own: the parsers it registers, in its order.
const char* const kCommands[] = {"SPAWN_IF_DEAD",        "SPAWN_IF_ALIVE", "SPAWN_IF_COVER",
                                 "SET_STAGE_MULTIPLIER", "STAGE",          "INVULNERABILITY"};
constexpr int kCommandCount = int(std::size(kCommands));
// An input's command byte: the stage's own four first, then the two conditional spawns.
constexpr size_t kCommandPick[kCommandCount] = {2, 3, 4, 5, 0, 1};

const char* const kWords[] = {"yard",     "YARD",        "y a r d",     "bridge",      "20",          "1",
                              "0",        "-5",          "nan",         "inf",         "1e30",        "-1e30",
                              "0.1",      "2.5",         "cover_l",     "cover_d",     "cover_r",     "NULL",
                              "true",     "false",       "breath",      "Camera01",    "Camera02",    "no_node",
                              "00.00.00", "00.01.50",    "99.99.99",    "00.00",       "a.b.c",       "",
                              "l",        "c",           "r",           "x",           "L",           "lc",
                              "STAGE(YARD)", "STAGE(BRIDGE)", "STAGE()", "(",         "0.0333",      "3",
                              "STAGE(YARD);STAGE(BRIDGE)"};
constexpr int kWordCount = int(std::size(kWords));

// Side letters of the stage's enemies and the scene layers of their points.
const char* const kInfos[] = {"", "l", "c", "r", "lc", "cr", "a", "s", "d", "lcrasd", "L"};
const char* const kLayers[] = {"STAGE(YARD)", "STAGE(YARD)", "STAGE(YARD)", "STAGE(BRIDGE)", "", "(",
                               "STAGE(",      ")",           "STAGE((YARD))", "YARD"};

const char* const kTexts[] = {"RETREAT", "type", "", "cObject", "STAGE(YARD)", "l"};

// Configuration files the input picks from; the last is never written.
const char* const kConfigs[] = {
    "MiniGames = {RespawnTimeMin = 2, RespawnTimeMax = 4, AfterCoverInvulnerability = 1, CoverSpeed = 1}",
    "MiniGames = {RespawnTimeMin = 0, RespawnTimeMax = 0, AfterCoverInvulnerability = 0}",
    "MiniGames = {RespawnTimeMin = 5, RespawnTimeMax = -1, AfterCoverInvulnerability = -3}",
    "MiniGames = {RespawnTimeMin = 0/0, RespawnTimeMax = 1/0, AfterCoverInvulnerability = 1e300}",
    "MiniGames = {RespawnTimeMin = -1/0, RespawnTimeMax = 1e38, AfterCoverInvulnerability = 0/0}",
    "MiniGames = {RespawnTimeMin = '2', RespawnTimeMax = {}, AfterCoverInvulnerability = true}",
    "MiniGames = 5",
    "MiniGames = {RespawnTimeMin = ",
};
constexpr int kConfigCount = int(std::size(kConfigs));

// The level's covers as the input sets them; every index asked about must be a cover point.
struct FakeCover : CoverControl {
    bool currentCover(int& direction) override
    {
        if (!up) return false;
        direction = at;
        return at != -1;
    }
    bool isPointUnprotected(int index) const override
    {
        check(index, "isPointUnprotected");
        return up && (unprotected >> index & 1);
    }
    int takenDirection() const override { return up ? taken : -1; }
    bool forcedTarget(int& index) const override
    {
        if (!up) return false;
        index = forced;
        return forced != -1;
    }
    void forceTarget(OnRObjectInstance*, const ExtendedObjNode&, int index) override
    {
        check(index, "forceTarget");
        if (up) forced = index;
    }
    void releaseForcedTarget() override { forced = -1; }
    bool coverDamage(int index, float, PhysicalObjInstance*) override
    {
        check(index, "coverDamage");
        return !(shootThrough >> index & 1);
    }
    void pushCover(const std::array<CoverPointSpec, 3>&) override
    {
        up = true;
        at = taken = forced = -1;
    }
    void clearCover() override { up = false; }

    static void check(int index, const char* what)
    {
        if (index < 0 || index > 2) {
            std::fprintf(stderr, "%s asked about cover point %d\n", what, index);
            std::abort();
        }
    }

    bool up = false;
    int at = -1, taken = -1, forced = -1;
    uint8_t unprotected = 0, shootThrough = 0;
};

struct FakeHits : PlayerHits {
    int hitPlayerCount() const override { return players; }
    void hitPlayer(int player, int, const std::string&) override
    {
        if (player < 0 || player >= players) {
            std::fprintf(stderr, "hitPlayer for player %d of %d\n", player, players);
            std::abort();
        }
        ++hits;
    }
    int players = 1;
    int hits = 0;
};

struct FakeSkip : StageInputInterface {
    bool stageInputPressed() override { return pressed; }
    bool pressed = false;
};

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

// The enemies' class: each message runs the reaction the input chose, which may call back into
// the stage (REACT); the depth stops a message sending messages without end.
constexpr const char* kEnemyScript = R"(
Enemy = {} Enemy.__index = Enemy
function Enemy:Create(name) return setmetatable({}, Enemy) end
DEPTH = 0
REACTIONS = {
  function(self, p) end,
  function(self, p) EnemyDead(self) end,
  function(self, p) EnemyDead(self, true) DeleteObject(self) end,
  function(self, p) AttackPlayer(self, 0, 10) end,
  function(self, p)
    if DEPTH < 2 then DEPTH = DEPTH + 1 StageMessage(self, {type = "RETREAT", n = 1}) DEPTH = DEPTH - 1 end
  end,
}
REACT = REACTIONS[1]
function Enemy:OnMessage(sender, p) REACT(self, p) end
)";

// A model of light nodes of the given names.
std::vector<uint8_t> lightModel(const std::vector<std::string>& names)
{
    ozra_test::WriterXDN w;
    w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "stage")});
    for (const std::string& name : names) {
        LoaderLight light;
        light.properties =
            std::vector<LoaderProperty>{LoaderProperty("name", name.c_str()), LoaderProperty::makeInt("layer", 0)};
        w.onLight(light);
    }
    return w.bytes();
}

template <class Type>
void loadModel(Type& type, std::vector<uint8_t> bytes, const char* fileName)
{
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, fileName);
    type.ObjectLoader::load(&file, false);
}

struct World {
    fs::path root = fs::temp_directory_path() / ("fuzz_stage_commands_" + std::to_string(::getpid()));
    Layers layers;
    fuzz_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRObject> enemy;    // the stage's enemies
    std::unique_ptr<ScriptedObj> rig;    // camera nodes "Camera01" and "Camera02"
    std::unique_ptr<ScriptedObj> props;  // the cover nodes and a light named "Camera02"
    std::vector<uint8_t> enemyModel;
    lua_State* L = nullptr;

    World()
    {
        fs::create_directories(root / "data/minigames/stage");
        fs::current_path(root);
        std::ofstream("data/minigames/stage/config.lua") << kConfigs[0] << "\n";
        for (int k = 1; k + 1 < kConfigCount; ++k) std::ofstream(configFile(k)) << kConfigs[k] << "\n";

        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        if (luaL_dostring(L, kEnemyScript) != LUA_OK) std::abort();
        lua_settop(L, 0);

        enemy = std::make_unique<OnRObject>(&textures, nullptr);
        loadModel(*enemy, enemyModel = lightModel({"root"}), "enemy.xdn");
        enemy->scriptName = "enemy";
        enemy->variantsLoaded = {""};
        enemy->animations.resize(1);
        enemy->animations[0].name = "ALL";
        enemy->addAiScriptType("enemy_stage", "stage",
                               new OnRAiScripType("data/ai/fuzz_enemy_not_on_disk.lua", "Enemy"));

        rig = std::make_unique<ScriptedObj>(&textures, nullptr);
        loadModel(*rig, ozra_test::cameraRig3DN().bytes(), "rig.3dn");
        props = std::make_unique<ScriptedObj>(&textures, nullptr);
        loadModel(*props, lightModel({"cover_l", "cover_d", "cover_r", "Camera02"}), "props.xdn");


        // A dead enemy's table: its object is gone.
        {
            OnRObjectInstance dead(&scene, enemy.get(), {}, "", "stage", nullptr);
            lua_getglobal(L, dead.ai->name.c_str());
            lua_setglobal(L, "DEAD");
        }
        lua_settop(L, 0);
    }

    static std::string configFile(int k) { return "data/minigames/stage/config_" + std::to_string(k) + ".lua"; }
};

World& world()
{
    static World* w = new World();
    return *w;
}

using Input = FuzzInput;

// One level: the bare runtime holding the stage, its fakes, the level objects and the points.
struct Level {
    FakeCover cover;
    FakeHits hits;
    FakeSkip skip;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    Stage* stage = nullptr;  // the runtime's
    std::vector<CommandObj*> parsers;  // the stage's, in kCommands order
    std::vector<SpawnPoint*> points;
    std::unique_ptr<StateStore> checkpoint;

    Level(World& w, Input& in)
    {
        runtime->spawnScene = &w.scene;
        // The micro-move manager knows no set: the stage's starts and stops find nothing.
        auto* microMoves = new MicroMoveManager(runtime.get(), nullptr, nullptr);
        runtime->mechanics.emplace_back(microMoves);
        auto made = std::make_unique<Stage>(runtime.get(), &cover, &hits, &skip, microMoves);
        stage = made.get();
        runtime->miniGames.push_back(std::move(made));
        const size_t before = runtime->parsers.size();
        runtime->registerBuiltinCommands();
        // The stage registers its six last.
        if (runtime->parsers.size() < before + kCommandCount) std::abort();
        for (size_t k = runtime->parsers.size() - kCommandCount; k < runtime->parsers.size(); ++k)
            parsers.push_back(runtime->parsers[k].get());

        // The construct "tower": three pieces of a type the runtime owns.
        auto piece = std::make_unique<OnRObject>(&w.textures, nullptr);
        loadModel(*piece, w.enemyModel, "piece.xdn");
        piece->scriptName = "piece";
        piece->variantsLoaded = {""};
        piece->animations.resize(1);
        piece->animations[0].name = "ALL";
        piece->addAiScriptType("piece_stage", "stage",
                               new OnRAiScripType("data/ai/fuzz_enemy_not_on_disk.lua", "Enemy"));
        runtime->factoryTypes["piece"] = std::move(piece);
        runtime->constructs["tower\nstage"] = std::vector<ConstructObject>(3, ConstructObject{"piece", "", "stage"});

        // The level objects: the props first, so "Camera02" is a light before it is a camera.
        for (ScriptedObj* type : {w.props.get(), w.rig.get()}) {
            auto* object = new OnRObjectInstance(&w.scene, type, runtime->cleaners, "", "", nullptr);
            runtime->objects.push_back(object);
        }

        const uint8_t config = in.byte();
        hits.players = 1 + (config >> 3 & 1);
        const int pick = config % kConfigCount;
        if (pick == 0)
            stage->onLevelLoaded();
        else
            stage->onLevelLoadedFrom(World::configFile(pick));
        runtime->restoreCheckpoint(nullptr);

        // The stage spawn points: layer, side letters, a construct of three now and then.
        for (int n = 1 + in.byte() % 6; n > 0; --n) {
            const uint8_t b = in.byte();
            SpawnPoint& sp = runtime->addSpawnPoint();
            sp.name = (b & 0x80) ? "STAGE(BRIDGE)" : "STAGE(YARD)";
            sp.sceneLayer = (b & 0x40) ? in.raw(10) : kLayers[b % std::size(kLayers)];
            sp.info = kInfos[in.byte() % std::size(kInfos)];
            sp.defaultType = "enemy";
            sp.defaultAi = "stage";
            sp.types.push_back({w.enemy.get(), ""});
            if (b & 0x20) {
                sp.isConstruct = true;
                sp.constructName = "tower";
            }
            points.push_back(&sp);
        }
    }

    void checkCounters() const
    {
        for (int counter : stage->invulnerability())
            if (counter < 0) {
                std::fprintf(stderr, "an invulnerability counter went below 0\n");
                std::abort();
            }
        for (const StageRecord& r : stage->stageRecords())
            if (r.deaths < 0 || r.respawns < 0 || r.attacksHit < 0 || r.attacksOnCover < 0 ||
                r.attacksStoppedByInvulnerability < 0 || r.lastEnemyFlags < 0) {
                std::fprintf(stderr, "stage %s: a count went below 0\n", r.name.c_str());
                std::abort();
            }
    }
};

// Words, raw bytes now and then, at the count the input gives.
std::string arguments(Input& in)
{
    std::string out;
    const int count = in.byte() % 16;
    for (int i = 0; i < count; ++i) {
        if (i) out += ",";
        const uint8_t pick = in.byte();
        out += pick < 0xF0 ? std::string(kWords[pick % kWordCount]) : in.raw(8);
    }
    return out;
}

// A table that is the object of the stage point the input picks, or null when it has none.
bool pushEnemy(lua_State* L, const Level& level, uint8_t pick)
{
    const SpawnPoint* sp = level.points[pick % level.points.size()];
    if (sp->isEmpty() || !sp->elements[0].object->ai) return false;
    lua_getglobal(L, sp->elements[0].object->ai->name.c_str());
    return true;
}

void pushArgument(lua_State* L, Input& in, const Level& level)
{
    switch (in.byte() % 14) {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, in.byte() & 1); break;
    case 2: lua_pushnumber(L, fuzz_numbers::special(in.byte())); break;
    case 3: lua_pushnumber(L, fuzz_numbers::anyBits([&] { return in.byte(); })); break;
    case 4: lua_pushnumber(L, lua_Number(int(in.byte() % 5) - 1)); break;
    case 5: lua_pushstring(L, kTexts[in.byte() % std::size(kTexts)]); break;
    case 6: lua_newtable(L); break;
    case 7: {
        // A table whose object is no object.
        static int foreign = 0;
        lua_newtable(L);
        lua_pushlightuserdata(L, &foreign);
        lua_setfield(L, -2, "cObject");
        break;
    }
    case 8: {
        // A message: a type of some kind and fields of every kind.
        lua_newtable(L);
        const uint8_t b = in.byte();
        if (b & 1) lua_pushstring(L, "RETREAT");
        else if (b & 2) lua_pushnumber(L, 7);
        else lua_newtable(L);
        lua_setfield(L, -2, "type");
        auto field = [&](const char* name) { lua_setfield(L, -2, name); };
        if (b & 4) {
            lua_pushinteger(L, 3);
            field("count");
        }
        if (b & 8) {
            lua_pushnumber(L, fuzz_numbers::special(in.byte()));
            field("speed");
        }
        if (b & 16) {
            lua_pushstring(L, "left");
            field("side");
        }
        if (b & 32) {
            lua_pushboolean(L, 1);
            field("run");
        }
        if (b & 64) {
            lua_newtable(L);
            field("nested");
        }
        if (b & 128) {
            lua_getglobal(L, "print");
            field("call");
            lua_pushnumber(L, 1);
            lua_rawseti(L, -2, 1);
        }
        break;
    }
    case 9:
    case 10:
        if (!pushEnemy(L, level, in.byte())) lua_getglobal(L, "DEAD");
        break;
    case 11: lua_getglobal(L, "DEAD"); break;
    default: lua_pushnumber(L, 10); break;
    }
}

void call(lua_State* L, int function, int count)
{
    const int base = lua_gettop(L) - count - 1;
    if (lua_pcall(L, count, LUA_MULTRET, 0) != LUA_OK) {
        std::fprintf(stderr, "%s raised: %s\n", kFunctions[function], lua_tostring(L, -1));
        std::abort();
    }
    // "GetStageMultiplier" without arguments answers a number; every call at most one value.
    const int results = lua_gettop(L) - base;
    if (results > 1 || (function == 3 && count == 0 && (results != 1 || !lua_isnumber(L, -1)))) {
        std::fprintf(stderr, "%s returned %d values\n", kFunctions[function], results);
        std::abort();
    }
    lua_settop(L, base);
}

std::vector<std::vector<uint8_t>> seeds()
{
    // Byte 0: the configuration (bits 0-2) and two players (bit 3); byte 1: the point count, then
    // per point its layer byte and its letters; then the script lines (count, then per line the
    // command, the frame step and the arguments); then operations (0-1 a Lua call, 2-4 frames, 5
    // a line executed at once, 6 an enemy's death, 7 other events).
    return {
        // Two points "l" and "cr" on STAGE(YARD) with enemies; STAGE(yard, 20, cover_l, cover_d,
        // cover_r, true, NULL, NULL, NULL, NULL, NULL, 00.00.00, 00.00.00, 2.5) at once; attacks in
        // the left cover; a death and its respawn; the time runs out out of cover; the last die.
        {0, 1, 0, 1, 1, 5, 0, 7, 0, 0, 7, 0, 1, 5, 2, 14, 0, 4, 14, 15, 16, 18, 17, 17, 17, 17, 17, 24, 24, 13, 2, 5,
         192, 0, 1, 3, 9, 0, 4, 1, 12, 0, 1, 3, 9, 1, 4, 1, 12, 6, 0, 2, 5, 192, 2, 5, 192, 2, 5, 192, 2, 5, 192, 2,
         0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192,
         2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 6, 0, 6, 1, 2, 0, 192, 2, 0, 192, 2, 0, 192},
        // SPAWN_IF_COVER(STAGE(YARD), STAGE(YARD), l, Camera01, 0.1) and a STAGE with the micro-move
        // "breath" and a camera at Camera01 from 00.00.00 to 00.01.50 in the script; the player
        // holds the left direction; an attack and a death.
        {0, 1, 0, 1, 1, 5, 2, 0, 0, 5, 36, 36, 30, 21, 12, 2, 1, 14, 0, 4, 14, 15, 16, 18, 20, 17, 17, 17, 21, 24,
         25, 13, 7, 0, 0, 7, 0, 1, 2, 0, 0, 2, 0, 0, 2, 5, 192, 2, 5, 192, 2, 5, 192, 0, 1, 3, 9, 0, 4, 1, 12, 6, 0,
         2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0,
         192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2, 0, 192, 2,
         0, 192},
        // INVULNERABILITY(true), (false), (false); SET_STAGE_MULTIPLIER(2.5); GetStageMultiplier;
        // STAGE(bridge, 20, cover_l, cover_d, cover_r); a StageMessage with a NaN field.
        {8, 0, 0, 0, 0, 5, 3, 1, 18, 5, 3, 1, 19, 5, 3, 1, 19, 5, 1, 1, 13, 0, 3, 0, 5, 2, 5, 3, 4, 14, 15, 16, 7, 0,
         0, 0, 2, 2, 9, 0, 8, 61, 0, 2, 0, 64},
        // A stage of 0.1 s on points of the layers "(" and "(x)": an attack of NaN damage, a
        // message of every kind of field, deaths with force, a checkpoint saved and restored, a
        // restart, then "EnemyDead" of the enemy gone.
        {3, 2, 5, 0, 64, 3, 40, 120, 41, 6, 2, 2, 0, 7, 0, 0, 7, 0, 1, 7, 0, 2, 5, 2, 6, 0, 12, 17, 15, 23, 19, 7, 2,
         0, 1, 3, 9, 1, 2, 0, 2, 0, 0, 2, 2, 9, 2, 8, 255, 4, 6, 128, 7, 1, 2, 6, 1, 2, 134, 56, 2, 134, 56, 7, 3, 2,
         0, 64, 7, 4, 0, 0, 1, 9, 0},
        // Points "STAGE(YARD)" and "STAGE(BRIDGE)" on the layer STAGE(YARD), both with enemies;
        // STAGE(yard, 20, cover_l, cover_d, cover_r); both die; SPAWN_IF_DEAD(STAGE(BRIDGE), -5, 0,
        // STAGE(YARD)) and SPAWN_IF_ALIVE(STAGE(BRIDGE), -5, 0, STAGE(YARD);STAGE(BRIDGE)); frames.
        {0, 1, 0, 0, 130, 0, 0, 7, 0, 0, 7, 0, 1, 5, 2, 5, 0, 4, 14, 15, 16, 6, 0, 6, 1, 5, 4, 4, 37, 7, 6, 36, 5,
         5, 4, 37, 7, 6, 42, 2, 5, 64, 2, 5, 64, 2, 5, 64},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    lua_State* L = w.L;
    Input in{data, size};
    luaL_dostring(L, "REACT = REACTIONS[1] DEPTH = 0");
    lua_settop(L, 0);

    auto level = std::make_unique<Level>(w, in);

    // Script lines: the timeline runs them as their times come, STAGE holding the rest.
    std::vector<std::string> lines;
    int frame = 0;
    for (int n = in.byte() % 8; n > 0; --n) {
        const char* command = kCommands[kCommandPick[in.byte() % kCommandCount]];
        frame = std::min(frame + in.byte() % 30, 59 * 30);
        char time[16];
        std::snprintf(time, sizeof time, "00.%02d.%02d ", (frame / 30) % 100, frame % 30);
        lines.push_back(std::string(time) + command + "(" + arguments(in) + ")");
    }
    level->runtime->timeline.loadLines("fuzz.ls", lines);

    for (int op = 0; op < 160 && in.more(); ++op) {
        const uint8_t kind = in.byte() % 8;
        if (kind <= 1) {
            const int function = in.byte() % kFunctionCount;
            lua_settop(L, 0);
            lua_getglobal(L, kFunctions[function]);
            const int count = in.byte() % 5;
            for (int i = 0; i < count; ++i) pushArgument(L, in, *level);
            call(L, function, count);
        } else if (kind <= 4) {
            // The cover (bits 0-1 the point, 2-3 the direction taken, 4-5 the forced one, 6 the
            // skip), then which points are unprotected and shot through, and the frame count.
            const uint8_t state = in.byte();
            const uint8_t rest = in.byte();
            FakeCover& cover = level->cover;
            if (cover.up) {
                cover.at = int(state & 3) - 1;
                cover.taken = int(state >> 2 & 3) - 1;
                if (state & 0x80) cover.forced = int(state >> 4 & 3) - 1;
            }
            level->skip.pressed = state & 0x40;
            cover.unprotected = rest & 7;
            cover.shootThrough = rest >> 3 & 7;
            for (int f = 1 + (rest >> 6) * 12; f > 0; --f) level->runtime->frame();
            level->skip.pressed = false;
        } else if (kind == 5) {
            // A line executed at once, outside the timeline.
            const size_t command = kCommandPick[in.byte() % kCommandCount];
            const std::string text = std::string(kCommands[command]) + "(" + arguments(in) + ")";
            std::unique_ptr<CommandObjInstance> line(level->parsers[command]->parse(text));
            if (line) line->execute();
        } else if (kind == 6) {
            // An enemy (a construct's piece: bits 3-4) dies as its script reports it: "EnemyDead",
            // with force (bit 7), then it goes unless bit 6 keeps it.
            const uint8_t b = in.byte();
            SpawnPoint* sp = level->points[b % level->points.size()];
            OnRObjectInstance* object =
                sp->isEmpty() ? nullptr : sp->elements[size_t(b >> 3 & 3) % sp->elements.size()].object;
            if (object && object->ai) {
                lua_settop(L, 0);
                lua_getglobal(L, "EnemyDead");
                lua_getglobal(L, object->ai->name.c_str());
                if (b & 0x80) lua_pushboolean(L, 1);
                call(L, 0, (b & 0x80) ? 2 : 1);
                if (!(b & 0x40)) level->runtime->queueObjectDeletion(object);
            }
        } else {
            switch (in.byte() % 6) {
            case 0: {
                // The point the input picks gets an enemy of its own, for good or (top bit) until
                // the timeline runs again.
                const uint8_t b = in.byte();
                level->points[b % level->points.size()]->spawn((b & 0x80) ? 0.0f : -0.1f, false, false);
                break;
            }
            case 1: {
                const int reaction = 1 + in.byte() % 5;
                luaL_dostring(L, ("REACT = REACTIONS[" + std::to_string(reaction) + "]").c_str());
                break;
            }
            case 2:
                level->checkpoint = std::make_unique<StateStore>();
                level->runtime->writeCheckpoint(*level->checkpoint);
                break;
            case 3:
                if (level->checkpoint) level->runtime->restoreCheckpoint(level->checkpoint.get());
                break;
            case 4: level->runtime->restoreCheckpoint(nullptr); break;
            default: level->cover.up = !level->cover.up; break;
            }
        }
        if (lua_gettop(L) != 0) lua_settop(L, 0);
        level->checkCounters();
    }
    level->checkCounters();

    // The level goes; the functions then act on nothing.
    level.reset();
    if (Stage::current() != nullptr) {
        std::fprintf(stderr, "the stage outlived its level\n");
        std::abort();
    }
    for (int function = 0; function < kFunctionCount; ++function) {
        lua_getglobal(L, kFunctions[function]);
        lua_getglobal(L, "DEAD");
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 10);
        if (lua_pcall(L, 3, 0, 0) != LUA_OK) std::abort();
    }
    lua_settop(L, 0);
    return 0;
}
