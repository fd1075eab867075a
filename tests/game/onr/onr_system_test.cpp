// The level runtime made with its services: construction and destruction order, the scene it
// makes, the level folder it loads from its config, its preloaded sounds and particle
// configurations, the queries, pause and the level start.
#include "game/onr/onr_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/particles/particle_config.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_manager.h"
#include "game/onr/decals_manager.h"
#include "game/onr/level_files.h"
#include "game/onr/onr_object.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/recording_audio.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/par_writer.h"
#include "tools/writers/sound_writer.h"

namespace {

// What the fakes saw, in order.
std::vector<std::string> g_log;

// Says at its deletion whether the scene, the camera and the decal manager were still there.
void logDeletion(const std::string& who, const OnRSystem& runtime)
{
    g_log.push_back(who + (runtime.scene ? " scene" : "") + (runtime.camera ? " camera" : "") +
                    (runtime.decalsManager() ? " decals" : ""));
}

class FakeMechanic : public ExternalMechanic {
public:
    FakeMechanic(std::string name, const OnRSystem*& runtime) : name_(std::move(name)), runtime_(runtime) {}
    ~FakeMechanic() override { logDeletion(name_, *runtime_); }
    std::string name() const override { return name_; }
    void update() override { g_log.push_back(name_ + " update"); }
    void draw() override {}
    void restore(StateStore* store) override { g_log.push_back(name_ + (store ? " restore" : " restart")); }
    void save(StateStore&) override {}
    void onLevelLoaded() override { g_log.push_back(name_ + " loaded"); }
    void clearLevelData() override {}
    void setPaused(bool paused) override { g_log.push_back(name_ + (paused ? " paused" : " resumed")); }
    void registerCommands(OnRSystem&) override {}

private:
    std::string name_;
    const OnRSystem*& runtime_;
};

class FakeMiniGame : public MiniGame {
public:
    explicit FakeMiniGame(const OnRSystem*& runtime) : runtime_(runtime) {}
    ~FakeMiniGame() override { logDeletion("game", *runtime_); }
    std::string name() const override { return "game"; }
    bool update() override { return true; }
    void draw() override {}
    void reset(StateStore*, bool activate) override { g_log.push_back(activate ? "game start" : "game reset"); }
    void save(StateStore&) override {}
    void onLevelLoaded() override { g_log.push_back("game loaded"); }
    void registerCommands(OnRSystem&) override {}

private:
    const OnRSystem*& runtime_;
};

class FixedMaterials : public PhysicalMaterialLoader {
public:
    void fill(PhysicalMaterialMap& materials) override { materials["metal"].penetrationResistance = 51; }
};

const char* kLevel = "data/levels/l/";

// A config whose table for quality names the three models (or one, as a text) and the level's files.
std::string config(const std::string& table, const std::string& models)
{
    return table + " = { file_name_3dn = " + models +
           ", file_name_scnprop = \"day.scnprop\", file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }\n";
}

const char* kModelAi = R"(
ModelA = {} ModelA.__index = ModelA
function ModelA:Create(name) return setmetatable({}, ModelA) end
function ModelA:Init() end
)";

class LevelRuntimeTest : public scene_props_test::ScenePropsTest {
protected:
    void SetUp() override
    {
        ScenePropsTest::SetUp();
        audio.emplace();
        soundManager.emplace(-4, 100);
        soundCache.emplace(&*soundManager, "data/sounds/");
        Ozra::ArchiveManager::instance().unmountAllForTests();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
        g_log.clear();
        write("data/quality_settings.lua", "QUALITY_SETTINGS = { settings = \"high\" }\n");
        write("data/config.lua", "LIGHT_SHADOWS = { high = true }\n");
        write(std::string(kLevel) + "config", config("SETTINGS_HIGH", "{ \"a.3dn\", \"b.3dn\", \"c.3dn\" }"));
        const std::vector<uint8_t> model =
            script_test::scriptModel({"main"}, {{"gun", 0, {0, 0, 0}}, {"enemy(walker)_ai(x)_name_sp1", 0, {1, 0, 0}}});
        for (const char* name : {"a", "b", "c"})
            writeBytes(std::string(kLevel) + name + ".3dn", ozra_test::Bytes(model.begin(), model.end()));
        write(std::string(kLevel) + "a.ai", kModelAi);
        write(std::string(kLevel) + "day.scnprop", "");
        write(std::string(kLevel) + "l.hf3map", ozra_writers::Hf3mapWriter(true, {"Street"}).text());
        write(std::string(kLevel) + "l.ls", "00.00.50 PRINT(start)\n");
    }
    void TearDown() override
    {
        runtime.reset();
        soundCache.reset();
        soundManager.reset();
        audio.reset();
        Ozra::Particles::setParticleTextureSource(nullptr);
        setFlareTextureSource(nullptr);
        Ozra::closeLuaState();
        Ozra::setUpperLayers(nullptr);
        Ozra::ArchiveManager::instance().unmountAllForTests();
        ScenePropsTest::TearDown();
    }
    // The runtime with the game's two mechanics and one mini-game, its scene made.
    void makeRuntime()
    {
        runtime = std::make_unique<OnRSystem>("level", &particles, &textures, &*soundManager, &*soundCache);
        seen = runtime.get();
        std::vector<std::unique_ptr<ExternalMechanic>> mechanics;
        mechanics.push_back(std::make_unique<FakeMechanic>("first", seen));
        mechanics.push_back(std::make_unique<FakeMechanic>("second", seen));
        std::vector<std::unique_ptr<MiniGame>> games;
        games.push_back(std::make_unique<FakeMiniGame>(seen));
        FixedMaterials materials;
        runtime->createScene({runtime.get()}, std::move(mechanics), std::move(games), materials, 3);
    }
    // loadLevel with standard output and error captured.
    bool load(int quality, std::string* err = nullptr)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool loaded = runtime->loadLevel(kLevel, quality);
        out = testing::internal::GetCapturedStdout();
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return loaded;
    }
    std::vector<std::string> modelNames() const
    {
        std::vector<std::string> names;
        for (OnRObjectInstance* o : runtime->objects) names.push_back(o->scriptedType->getScriptName());
        return names;
    }

    script_test::ObjectFunctionLayers layers;
    particle_test::MemoryConfigManager particles;
    std::optional<ozra_test::ScopedRecordingAudio> audio;
    std::optional<Ozra::SoundManager> soundManager;
    std::optional<Ozra::SoundCache> soundCache;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime;
    const OnRSystem* seen = nullptr;
    std::string out;
};

}  // namespace

// The decal manager comes first and goes last; the game's mechanics and mini-games go before the
// camera and the scene; the shared Lua state closes and the object functions forget the runtime.
TEST_F(LevelRuntimeTest, ConstructionAndDestructionKeepTheirOrder)
{
    makeRuntime();
    ASSERT_EQ(runtime->mechanics.size(), 3u);
    EXPECT_EQ(runtime->mechanics[0]->name(), "DecalsManager");
    EXPECT_EQ(runtime->mechanics[0].get(), runtime->decalsManager());
    EXPECT_EQ(runtime->decalsManager()->scene(), runtime->scene);
    EXPECT_EQ(runtime->mechanics[1]->name(), "first");
    EXPECT_EQ(runtime->mechanics[2]->name(), "second");
    ASSERT_NE(runtime->scene, nullptr);
    EXPECT_TRUE(runtime->scene->lightShadows);
    EXPECT_EQ(runtime->cleaners, (std::vector<ExternalCleaner*>{runtime.get(), runtime->scene}));
    ASSERT_NE(runtime->findPhysicalMaterial("metal"), nullptr);
    EXPECT_EQ(publishedPhysicalMaterials(), &runtime->physicalMaterials);
    EXPECT_EQ(runtime->effectsVolume, 0.35f);
    EXPECT_EQ(runtime->levelFlag, 0);
    runtime->setLevelFlag(reinterpret_cast<intptr_t>(this));
    EXPECT_EQ(reinterpret_cast<void*>(runtime->levelFlag), this);
    EXPECT_TRUE(levelRuntimeAlive);
    EXPECT_EQ(objectFunctionsRuntime(), runtime.get());

    lua_State* state = Ozra::getLuaState();
    lua_pushinteger(state, 1);
    lua_setglobal(state, "MARK");
    runtime.reset();
    EXPECT_EQ(g_log, (std::vector<std::string>{"first scene camera decals", "second scene camera decals",
                                               "game scene camera decals"}));
    EXPECT_FALSE(levelRuntimeAlive);
    EXPECT_EQ(objectFunctionsRuntime(), nullptr);
    EXPECT_EQ(publishedPhysicalMaterials(), nullptr);
    state = Ozra::getLuaState();
    lua_getglobal(state, "MARK");
    EXPECT_TRUE(lua_isnil(state, -1));  // a fresh state
    lua_pop(state, 1);
}

// One text is one model; a table of three is three models and three instances in order, the one
// with a script beside it having that AI; quality 5 reads SETTINGS_LOW.
TEST_F(LevelRuntimeTest, LoadsTheModelsTheConfigNames)
{
    struct Case {
        const char* name;
        std::string config;
        int quality;
        std::vector<std::string> models;
    } cases[] = {
        {"table of three", config("SETTINGS_HIGH", "{ \"a.3dn\", \"b.3dn\", \"c.3dn\" }"), 0, {"a", "b", "c"}},
        {"one text", config("SETTINGS_MEDIUM", "\"b.3dn\""), 1, {"b"}},
        {"quality 5 is low", config("SETTINGS_HIGH", "\"a.3dn\"") + config("SETTINGS_LOW", "{ \"c.3dn\", \"a.3dn\" }"),
         5, {"c", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(std::string(kLevel) + "config", c.config);
        makeRuntime();
        std::string err;
        ASSERT_TRUE(load(c.quality, &err)) << err;
        EXPECT_TRUE(runtime->levelLoaded());
        EXPECT_EQ(modelNames(), c.models);
        ASSERT_EQ(runtime->levelModelTypes().size(), c.models.size());
        for (OnRObjectInstance* o : runtime->objects) {
            const bool scripted = o->scriptedType->getScriptName() == "a";
            EXPECT_EQ(o->ai != nullptr, scripted) << o->scriptedType->getScriptName();
            EXPECT_FALSE(o->stopEmittersOnSeek);
        }
        // Each model's spawn node is a spawn point; the mechanics, then the mini-game, heard of the load.
        EXPECT_EQ(runtime->spawnPoints.size(), c.models.size());
        EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 3),
                  (std::vector<std::string>{"first loaded", "second loaded", "game loaded"}));
        EXPECT_EQ(runtime->levelFolder, kLevel);
        runtime.reset();
        g_log.clear();
    }
}

// What the config lacks or gets wrong is said in one line naming the folder; the level is not
// loaded and the runtime still goes down cleanly.
TEST_F(LevelRuntimeTest, ConfigProblemsAreSaidAndLeaveTheLevelUnloaded)
{
    const std::string full = "file_name_3dn = \"a.3dn\", file_name_scnprop = \"day.scnprop\", "
                             "file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\"";
    struct Case {
        std::string config;
        std::string said;
    } cases[] = {
        {"error('broken')", "\"config\" failed: "},
        {"while true do end", "ran past"},
        {"SETTINGS_LOW = {}", "no table SETTINGS_HIGH"},
        {"SETTINGS_HIGH = \"a.3dn\"", "SETTINGS_HIGH is not a table"},
        {"SETTINGS_HIGH = { file_name_scnprop = \"day.scnprop\", file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }",
         "SETTINGS_HIGH has no file_name_3dn"},
        {"SETTINGS_HIGH = { file_name_3dn = \"a.3dn\", file_name_hf3map = \"l.hf3map\", file_name_ls = \"l.ls\" }",
         "SETTINGS_HIGH has no file_name_scnprop"},
        {"SETTINGS_HIGH = { file_name_3dn = \"a.3dn\", file_name_scnprop = \"day.scnprop\", file_name_ls = \"l.ls\" }",
         "SETTINGS_HIGH has no file_name_hf3map"},
        {"SETTINGS_HIGH = { file_name_3dn = \"a.3dn\", file_name_scnprop = \"day.scnprop\", file_name_hf3map = \"l.hf3map\" }",
         "SETTINGS_HIGH has no file_name_ls"},
        {"SETTINGS_HIGH = { " + full + ", file_name_ls = {} }", "SETTINGS_HIGH.file_name_ls is not a text"},
        {"SETTINGS_HIGH = { file_name_3dn = { \"a.3dn\", 7 }, file_name_scnprop = \"d\", file_name_hf3map = \"m\", "
         "file_name_ls = \"s\" }",
         "SETTINGS_HIGH.file_name_3dn holds a value that is not a text"},
        {"SETTINGS_HIGH = { file_name_3dn = true, file_name_scnprop = \"d\", file_name_hf3map = \"m\", file_name_ls = \"s\" }",
         "SETTINGS_HIGH.file_name_3dn is not a text or a table"},
        {"SETTINGS_HIGH = { " + full + ", file_name_3dn = \"../../x.3dn\" }",
         "SETTINGS_HIGH.file_name_3dn \"../../x.3dn\" refused"},
        {"SETTINGS_HIGH = { " + full + ", file_name_hf3map = \"/etc/passwd\" }",
         "SETTINGS_HIGH.file_name_hf3map \"/etc/passwd\" refused"},
        {"SETTINGS_HIGH = { " + full + ", file_name_ls = \"c:x.ls\" }", "SETTINGS_HIGH.file_name_ls \"c:x.ls\" refused"},
        {"SETTINGS_HIGH = { " + full + ", file_name_scnprop = \"a/../../b\" }",
         "SETTINGS_HIGH.file_name_scnprop \"a/../../b\" refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        write(std::string(kLevel) + "config", c.config);
        makeRuntime();
        std::string err;
        EXPECT_FALSE(load(0, &err));
        EXPECT_FALSE(runtime->levelLoaded());
        EXPECT_EQ(err.find("level data/levels/l/: "), 0u) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_NE(err.find("the level is not loaded\n"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(runtime->objects.empty());
        runtime.reset();
        g_log.clear();
    }
    std::filesystem::remove(folder.file(std::string(kLevel) + "config"));
    makeRuntime();
    std::string err;
    EXPECT_FALSE(load(0, &err));
    EXPECT_EQ(err, "level data/levels/l/: no \"config\"; the level is not loaded\n");
}

// Type loads run smallest model first, equal sizes in the order queued and a model that does not
// open as size 0; the map's own tasks come after every type load.
TEST_F(LevelRuntimeTest, QueuedLoadsRunSmallestModelFirst)
{
    writeBytes("data/assets/big/big.3dn", ozra_test::Bytes(300, 1));
    writeBytes("data/assets/small1/small1.3dn", ozra_test::Bytes(100, 1));
    writeBytes("data/assets/small2/small2.3dn", ozra_test::Bytes(100, 1));
    struct Other : Ozra::BatchTask {
        void run() override {}
    };
    std::vector<std::unique_ptr<Ozra::BatchTask>> tasks;
    auto type = [&](const std::string& name) {
        tasks.push_back(std::make_unique<ScriptedObjLoad>(nullptr, "data/assets/" + name + "/" + name + ".3dn", 1,
                                                          nullptr, nullptr));
    };
    type("big");
    tasks.push_back(std::make_unique<Other>());
    type("small1");
    type("missing");
    type("small2");
    sortLoadTasks(tasks);
    std::vector<std::string> order;
    for (const auto& t : tasks) {
        const auto* load = dynamic_cast<const ScriptedObjLoad*>(t.get());
        order.push_back(load ? load->path() + " " + std::to_string(load->modelSize()) : "other");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"data/assets/missing/missing.3dn 0", "data/assets/small1/small1.3dn 100",
                                               "data/assets/small2/small2.3dn 100", "data/assets/big/big.3dn 300",
                                               "other"}));
}

// Listings are sorted, without "." and "..", disk first; "FOLDERS" keeps the names without a dot.
TEST_F(LevelRuntimeTest, FolderListingsAreSorted)
{
    for (const char* name : {"zeta.wav", "alpha.wav", "Mid.ogg", "sub.d/x"}) write(std::string("data/list/") + name, "");
    std::filesystem::create_directories(folder.file("data/list/inner"));
    EXPECT_EQ(listLevelFolder("data/list", "wav"), (std::vector<std::string>{"alpha.wav", "zeta.wav"}));
    EXPECT_EQ(listLevelFolder("data/list", ""),
              (std::vector<std::string>{"Mid.ogg", "alpha.wav", "inner", "sub.d", "zeta.wav"}));
    EXPECT_EQ(listLevelFolder("data/list", "folders"), (std::vector<std::string>{"inner"}));
}

// A name listed as Shot.wav is found in any case; "Shot.WAV" holds neither "ogg" nor "wav"; a
// name on disk and in an archive holds one reference, released with the runtime.
TEST_F(LevelRuntimeTest, PreloadedSoundsByLowerCaseName)
{
    const std::vector<uint8_t> wav = Ozra::wavPcm16(1, 22050, std::vector<int16_t>(2205, 1000));
    const std::string bytes(wav.begin(), wav.end());
    write("data/sounds/preload/Shot.wav", bytes);
    write("data/sounds/preload/Loud.WAV", bytes);
    write("data/sounds/preload/readme.txt", "no sound");
    Ozra::ArchiveManager::instance().setExpectedDigest("data/scripts.blb", nullptr);
    writeBytes("data/scripts.blb", ozra_test::packArchive({{"data/sounds/preload/Shot.wav", bytes}}));
    Ozra::ArchiveManager::instance().rebuildIndex();
    std::vector<Ozra::DirEntry> listed;
    Ozra::listDirectory("data/sounds/preload/", listed);
    ASSERT_EQ(std::count_if(listed.begin(), listed.end(),
                            [](const Ozra::DirEntry& e) { return Ozra::toLower(e.name) == "shot.wav"; }),
              2);

    makeRuntime();
    ASSERT_EQ(runtime->preloadedSounds.size(), 1u);
    Ozra::SoundSample* shot = runtime->findPreloadedSound("shot.wav");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(runtime->findPreloadedSound("SHOT.WAV"), shot);
    EXPECT_EQ(runtime->findPreloadedSound("loud.wav"), nullptr);
    ASSERT_NE(soundCache->findBySample(shot), nullptr);
    EXPECT_EQ(soundCache->findBySample(shot)->refCount, 1);

    runtime->playPreloadedSound("SHOT.WAV", -1.0f);
    EXPECT_EQ(runtime->scene->soundsStarted(), 1);
    EXPECT_EQ(runtime->scene->timedSoundCount(), 0u);
    runtime->playPreloadedSound("shot.wav", 2.0f);
    EXPECT_EQ(runtime->scene->soundsStarted(), 2);
    EXPECT_EQ(runtime->scene->timedSoundCount(), 1u);
    runtime->playPreloadedSound("loud.wav", -1.0f);
    EXPECT_EQ(runtime->scene->soundsStarted(), 2);

    runtime.reset();
    const Ozra::SoundCacheEntry* entry = soundCache->findBySample(shot);
    EXPECT_TRUE(entry == nullptr || entry->refCount == 0);
}

// Particle names are taken once each; a name that would leave "data/particle/" is refused with a
// line naming it; the configurations load at the end of the level's load.
TEST_F(LevelRuntimeTest, ParticleConfigurationsOfTheLevel)
{
    particles.files["data/particle/sparks/new_config.par"] = ozra_writers::writePar(particle_test::simpleEffect());
    makeRuntime();
    runtime->addParticleNames({"sparks", "", "sparks", "../secret", "none"});
    EXPECT_EQ(runtime->particleNames, (std::vector<std::string>{"sparks", "", "../secret", "none"}));
    std::string err;
    ASSERT_TRUE(load(0, &err)) << err;
    EXPECT_NE(err.find("particle configuration \"../secret\" refused"), std::string::npos) << err;
    EXPECT_NE(runtime->findParticleConfig("sparks"), nullptr);
    EXPECT_EQ(runtime->findParticleConfig("none"), nullptr);
    EXPECT_EQ(runtime->findParticleConfig("../secret"), nullptr);
    EXPECT_TRUE(runtime->particleNames.empty());
    runtime.reset();
    EXPECT_EQ(particles.entryCount(), 0u);  // the runtime's reference was the last
}

// The materials' sound files come from the sound cache when the level loads, one reference per
// name (an empty name takes none, a missing file is said by the cache) given back with the
// runtime; their particle effects are preloaded with the level's.
TEST_F(LevelRuntimeTest, MaterialSoundsAndParticlesLoadWithTheLevel)
{
    const std::vector<uint8_t> wav = Ozra::wavPcm16(1, 22050, std::vector<int16_t>(2205, 1000));
    write("data/sounds/thud.wav", std::string(wav.begin(), wav.end()));
    particles.files["data/particle/sparks/new_config.par"] = ozra_writers::writePar(particle_test::simpleEffect());
    makeRuntime();
    PhysicalMaterial& crate = runtime->physicalMaterials["crate"];
    crate.sounds.files = {"thud.wav", "", "missing.wav"};
    crate.stepSounds.files = {"thud.wav"};
    crate.collisionParticles = {{"sparks"}};
    std::string err;
    ASSERT_TRUE(load(0, &err)) << err;
    EXPECT_NE((out + err).find("data/sounds/missing.wav: not found"), std::string::npos) << out << err;
    ASSERT_EQ(crate.sounds.handles.size(), 1u);
    EXPECT_EQ(crate.stepSounds.handles, crate.sounds.handles);
    EXPECT_TRUE(crate.collisionSounds.handles.empty());
    Ozra::SoundSample* thud = crate.sounds.handles[0];
    ASSERT_NE(soundCache->findBySample(thud), nullptr);
    EXPECT_EQ(soundCache->findBySample(thud)->refCount, 2);
    EXPECT_NE(runtime->findParticleConfig("sparks"), nullptr);

    runtime.reset();
    const Ozra::SoundCacheEntry* entry = soundCache->findBySample(thud);
    EXPECT_TRUE(entry == nullptr || entry->refCount == 0);
}

// Model lookups ignore case but need an AI; a node lookup finds the first model with it; pause
// has no counter; the level start resets the scripts and calls "ResetGlobalsVars" when it is a
// function, leaving the stack as it was.
TEST_F(LevelRuntimeTest, QueriesPauseAndLevelStart)
{
    makeRuntime();
    std::string err;
    ASSERT_TRUE(load(0, &err)) << err;
    std::string script = "unchanged";
    EXPECT_FALSE(runtime->findObjectByModel("B.3DN", script));  // no AI
    EXPECT_EQ(script, "unchanged");
    ASSERT_TRUE(runtime->findObjectByModel("A.3dn", script));
    EXPECT_EQ(script, runtime->objects[0]->ai->name);
    EXPECT_FALSE(runtime->findObjectByModel("a", script));

    OnRObjectInstance* object = nullptr;
    ExtendedObjNode node;
    ASSERT_TRUE(runtime->findNodesByName("gun", object, node));
    EXPECT_EQ(object, runtime->objects[0]);
    EXPECT_EQ(node.getName(), "gun");
    EXPECT_FALSE(runtime->findNodesByName("nothing", object, node));
    EXPECT_EQ(runtime->findObjectWithNode("nothing"), nullptr);
    EXPECT_EQ(runtime->findObjectWithNode("gun"), runtime->objects[0]);

    g_log.clear();
    runtime->pause();
    runtime->pause();
    EXPECT_TRUE(runtime->isPaused());
    EXPECT_TRUE(runtime->timeline.paused());
    runtime->resume();
    EXPECT_FALSE(runtime->isPaused());
    EXPECT_FALSE(runtime->timeline.paused());
    EXPECT_EQ(g_log, (std::vector<std::string>{"first paused", "second paused", "first paused", "second paused",
                                               "first resumed", "second resumed"}));

    lua_State* state = Ozra::getLuaState();
    for (const char* reset : {"", "ResetGlobalsVars = 5", "function ResetGlobalsVars() error('no') end",
                              "function ResetGlobalsVars() while true do end end",
                              "function ResetGlobalsVars() CALLS = (CALLS or 0) + 1 end"}) {
        SCOPED_TRACE(reset);
        ASSERT_EQ(luaL_dostring(state, reset), LUA_OK);
        runtime->objects[0]->ai->initialised = true;
        runtime->nextShotId = 12;
        runtime->frameCount = 40;
        runtime->statistics = {{{"kills", 3}}, {}};
        runtime->newShotId(1);
        OnRSystem::frameNumber = 9;
        runtime->requestSlowMotion(0.5f, false, -1, 0.0f);
        runtime->timeScale = 0.5f;
        gameStepRate = 60;
        runtime->pause();
        g_log.clear();
        runtime->restoreCheckpoint(nullptr);
        // The scene's restore empties the shared stack; the call of "ResetGlobalsVars" leaves nothing.
        EXPECT_EQ(lua_gettop(state), 0);
        EXPECT_FALSE(runtime->objects[0]->ai->initialised);
        EXPECT_FALSE(runtime->isPaused());
        EXPECT_EQ(runtime->nextShotId, 0);
        EXPECT_EQ(runtime->frameCount, 0);
        EXPECT_EQ(OnRSystem::frameNumber, 0);
        EXPECT_TRUE(runtime->pendingShots.empty());
        EXPECT_EQ(runtime->shotsFired[1], 0);
        // The game sized the statistics: two players, both emptied.
        EXPECT_EQ(runtime->statistics, (std::vector<std::map<std::string, int>>(2)));
        EXPECT_TRUE(runtime->slowMotionRequests.empty());
        EXPECT_EQ(runtime->activeSlowMotionRequest, -1);
        EXPECT_EQ(OnRSystem::nextSlowMotionRequestId, 0);
        EXPECT_EQ(runtime->timeScale, 1.0f);
        EXPECT_EQ(gameFrameTime, 1.0f / 30.0f);
        EXPECT_EQ(gameStepRate, 30);
        // Every mechanic and mini-game back to its start, in list order.
        EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + std::min<size_t>(g_log.size(), 3)),
                  (std::vector<std::string>{"first restart", "second restart", "game reset"}));
    }
    lua_getglobal(state, "CALLS");
    EXPECT_EQ(lua_tointeger(state, -1), 1);
    lua_pop(state, 1);
}

// The least update: timeline, spawn points, the scene and the camera, then the mechanics.
TEST_F(LevelRuntimeTest, UpdateEndsWithTheMechanics)
{
    makeRuntime();
    std::string err;
    ASSERT_TRUE(load(0, &err)) << err;
    g_log.clear();
    runtime->frame();
    EXPECT_EQ(g_log, (std::vector<std::string>{"first update", "second update"}));
}

// A direction through the screen is of unit length; the centre looks along the camera's axis and
// a point to the right leans right.
TEST_F(LevelRuntimeTest, ScreenToWorldDirectionIsAUnitVector)
{
    makeRuntime();
    Ozra::float3 centre, right;
    runtime->screenToWorldDirection(0.0f, 0.0f, centre);
    runtime->screenToWorldDirection(0.5f, 0.0f, right);
    for (const Ozra::float3& d : {centre, right})
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 1.0f, 1e-5f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-6f);
    EXPECT_GT(right.x, 0.0f);
}

// A level whose model, map and script are missing still loads what it has; each missing file is
// said once, naming it.
TEST_F(LevelRuntimeTest, MissingLevelFilesAreSaidAndTheRestLoads)
{
    for (const char* name : {"b.3dn", "l.hf3map", "l.ls"}) std::filesystem::remove(folder.file(std::string(kLevel) + name));
    makeRuntime();
    std::string err;
    ASSERT_TRUE(load(0, &err)) << err;
    EXPECT_TRUE(runtime->levelLoaded());
    EXPECT_EQ(modelNames(), (std::vector<std::string>{"a", "b", "c"}));
    const std::string all = out + err;
    for (const char* said : {"level data/levels/l/: model data/levels/l/b.3dn not found", "data/levels/l/l.hf3map: map not loaded",
                             "data/levels/l/l.ls: LS script not found"}) {
        const size_t at = all.find(said);
        EXPECT_NE(at, std::string::npos) << said << "\n" << all;
        EXPECT_EQ(all.find(said, at + 1), std::string::npos) << said << "\n" << all;
    }
}

// Without "data/sounds/preload/" nothing is preloaded; under "load_errors" that is said once.
TEST_F(LevelRuntimeTest, MissingPreloadFolderIsSaidUnderLoadErrors)
{
    Ozra::enablePrintfTag("load_errors");
    testing::internal::CaptureStderr();
    makeRuntime();
    const std::string err = testing::internal::GetCapturedStderr();
    Ozra::clearPrintfTagsForTests();
    EXPECT_TRUE(runtime->preloadedSounds.empty());
    EXPECT_EQ(err, "data/sounds/preload/: no sounds to preload (the folder is missing or empty)\n");
}
