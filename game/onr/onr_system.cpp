/*
 * Runs an on-rails level: it builds the scene, reads the level's config, loads models, map,
 * timeline and effects, answers lookups by name and tears it all down. createScene has to come
 * before loadLevel, which refuses to run without a scene. During loading, object types requested
 * through loadType put their models on a shared queue, while particle names collect in a list that
 * is resolved once the queue has run. Teardown follows the pointers between the parts: instances
 * go before their types, and the shared Lua state closes last. A bare runtime, made without
 * managers, has a shorter teardown and leaves the map's objects alive.
 */
#include "game/onr/onr_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/startup_config.h"
#include "engine/particles/config_manager.h"
#include "engine/particles/particle_config.h"
#include "engine/sound/sound_cache.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/decals_manager.h"
#include "game/onr/level_files.h"
#include "game/onr/onr_object.h"
#include "game/onr/timeline/builtin_commands.h"
#include "game/onr/timeline/level_object_commands.h"
#include "game/onr/timeline/spawn_commands.h"
#include "game/onr/timeline/scene_commands.h"
#include "game/onr/timeline/slow_motion_commands.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/map/construct_file.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_call.h"

ObjectLuaFunctions::ObjectLuaFunctions(OnRSystem* runtime) : runtime_(runtime) { registerObjectLuaFunctions(runtime); }

ObjectLuaFunctions::~ObjectLuaFunctions()
{
    // Another runtime may have registered itself since; its registration must survive the end of
    // this one.
    if (objectFunctionsRuntime() == runtime_) registerObjectLuaFunctions(nullptr);
}

OnRSystem::OnRSystem()
{
    // Object destructors read this flag to learn whether they may still call their runtime.
    levelRuntimeAlive = true;
    Ozra::getLuaState();
    luaFunctions_ = std::make_unique<ObjectLuaFunctions>(this);
    camera = std::make_unique<OnRCamera>(this);
}

OnRSystem::OnRSystem(const std::string&, Ozra::Particles::ConfigManager* particleManager,
                     Ozra_render::ITextureMap* textureLoader, Ozra::SoundManager* soundManager,
                     Ozra::SoundCache* soundCache)
    : OnRSystem()
{
    // Picks the full teardown in the destructor. The delegated constructor has already made the
    // Lua functions and the camera.
    levelRuntime_ = true;
    particleManager_ = particleManager;
    textures = textureLoader;
    sounds = soundCache;
    sounds_ = soundManager;
    auto decals = std::make_unique<DecalsManager>(this);
    // The list takes ownership on the next line, so the plain pointer is taken first. The manager
    // sits at the front, ahead of the mechanics that createScene appends.
    decals_ = decals.get();
    mechanics.insert(mechanics.begin(), std::move(decals));
    preloadSounds();
}

void OnRSystem::preloadSounds()
{
    const std::string folder = "data/sounds/preload/";
    const std::vector<std::string> names = listLevelFolder(folder, "");
    if (names.empty() && Ozra::isPrintfTagEnabled("load_errors")) {
        std::fprintf(stderr, "%s: no sounds to preload (the folder is missing or empty)\n", folder.c_str());
        std::fflush(stderr);
    }
    for (const std::string& listed : names) {
        // The test is on the name as listed: "Shot.WAV" holds neither.
        if (listed.find("ogg") == std::string::npos && listed.find("wav") == std::string::npos) continue;
        // Keys are lower case because findPreloadedSound lowers the name it is asked for:
        // "Shot.wav" is stored and found as "shot.wav". A sample that cannot be acquired gets no
        // entry. A stored one holds a reference that destroyLevel gives back.
        const std::string name = Ozra::toLower(listed);
        // A file on disk and in an archive is listed twice: one reference per name.
        if (preloadedSounds.contains(name) || !sounds) continue;
        if (Ozra::SoundSample* sound = sounds->acquirePath(folder + name, false)) preloadedSounds[name] = sound;
    }
}

OnRSystem::~OnRSystem()
{
    // Comes before any object is deleted: from here on, their destructors no longer call
    // dropMessagesFor on a runtime that is being taken apart.
    levelRuntimeAlive = false;
    // The saved checkpoint's table references go while the shared Lua state is still open.
    releaseAllCheckpointTables();
    // destroyLevel also deletes the objects and closes the Lua state, so the steps below must not
    // run after it.
    if (levelRuntime_) {
        destroyLevel();
        return;
    }
    camera.reset();
    dropAllMessages();
    // Deleted while the spawn points still exist, since a spawned object's destructor calls its
    // spawn point.
    for (OnRObjectInstance* o : objects) delete o;
    // The map's instances outlive the bare runtime only when their map is cleared later: they
    // no longer name it.
    for (OnRObjectInstance* o : mapInstances) {
        // Both links have to go: the pointer is used by the instance's own destructor, the
        // listener entry when its death is announced.
        o->runtime = nullptr;
        std::erase(o->deathListeners, static_cast<ExternalCleaner*>(this));
    }
    mapInstances.clear();
    spawnPoints.clear();
    luaFunctions_.reset();
}

void OnRSystem::destroyLevel()
{
    if (scene) scene->stopSounds();
    // The timeline holds plain pointers to the command parsers, so it lets go of them before
    // parsers is cleared.
    timeline.unload();
    // The published pointer leads into this runtime's own map. It is withdrawn before the map is
    // emptied, unless another runtime has published its materials since.
    if (publishedPhysicalMaterials() == &physicalMaterials) publishPhysicalMaterials(nullptr);
    for (auto& [name, material] : physicalMaterials)
        for (MaterialSoundSet* set : {&material.sounds, &material.collisionSounds, &material.stepSounds})
            for (Ozra::SoundSample* sound : set->handles)
                if (sounds) sounds->release(sound);
    physicalMaterials.clear();
    // Waiting messages point at the objects that are to receive them, so they go before those
    // objects are deleted.
    dropAllMessages();
    parsers.clear();
    for (OnRObjectInstance* o : objects) delete o;
    objects.clear();
    // The instances deleted above were built on these types, which therefore had to outlive them.
    levelModelTypes_.clear();
    for (auto& [name, sound] : preloadedSounds) sounds->release(sound);
    preloadedSounds.clear();
    // A configuration whose count falls to zero is destroyed by its manager.
    for (auto& [name, config] : particleConfigs_)
        if (config->refCount && Ozra::atomicDecrement(config->refCount) == 0 && config->manager)
            config->manager->release(config, config->refCount);
    particleConfigs_.clear();
    // Comes after the objects, whose destructors may still take them off their spawn points.
    spawnPoints.clear();
    // The decal manager leaves the list first and goes last: the scene's bodies still reach it
    // while the scene goes.
    std::unique_ptr<ExternalMechanic> decals;
    for (auto it = mechanics.begin(); it != mechanics.end(); ++it)
        if ((*it)->name() == "DecalsManager") {
            // Moving the owner leaves the manager at the same address, so decals_ stays valid
            // until it is set to null below. The erase ends the use of the iterator, hence the
            // break.
            decals = std::move(*it);
            mechanics.erase(it);
            break;
        }
    while (!mechanics.empty()) mechanics.erase(mechanics.begin());
    while (!miniGames.empty()) miniGames.erase(miniGames.begin());
    // Must come before the Lua state closes, because giving up the registration may still touch
    // that state.
    luaFunctions_.reset();
    camera.reset();
    // The map's objects go with the scene, before their types.
    ownedScene_.reset();
    scene = nullptr;
    // The list owns nothing: these instances were destroyed with the scene, and just their stale
    // pointers are dropped.
    mapInstances.clear();
    factoryTypes.clear();
    decals_ = nullptr;
    decals.reset();
    // Nothing the runtime made keeps a reference into the shared state past this.
    Ozra::closeLuaState();
}

void OnRSystem::createScene(const std::vector<ExternalCleaner*>& givenCleaners,
                            std::vector<std::unique_ptr<ExternalMechanic>> newMechanics,
                            std::vector<std::unique_ptr<MiniGame>> newMiniGames, PhysicalMaterialLoader& materials,
                            int soundGroup)
{
    // Appended, so the decal manager put in by the constructor keeps its first place. The mini
    // games, in contrast, replace the former list.
    for (auto& m : newMechanics) mechanics.push_back(std::move(m));
    miniGames = std::move(newMiniGames);
    LevelResources resources;
    resources.textures = textures;
    resources.particleConfigs = particleManager_;
    ownedScene_ = std::make_unique<MyGameplayScene>(this, new MySceneProperties, resources, sounds_, soundGroup);
    scene = ownedScene_.get();
    // The decal manager was made before there was a scene, so it learns of the scene here.
    if (decals_) decals_->setScene(scene);
    scene->setLightShadows(lightShadowsEnabled());
    materials.fill(physicalMaterials);
    // What is published is the address of the member map, not a copy, so the map must stay in
    // place until destroyLevel withdraws it.
    publishPhysicalMaterials(&physicalMaterials);
    cleaners = givenCleaners;
    cleaners.push_back(scene);
    // Needs the sound manager, which may come from the scene; before the scene exists there might
    // be none to set.
    setSoundEffectsVolume(0.35f);
}

namespace {

// What loadLevel reads from the level's config, under protection.
struct LevelConfigRead {
    // Borrowed: readLevelConfig points it at a string literal, and it doubles as the prefix of the
    // problem texts.
    const char* table = nullptr;
    std::vector<std::string> models;
    std::string scenePropsFile, mapFile, lsFile;
    std::string problem;  // what is missing or wrong; empty when all four keys were read
};

// A text key of the settings table on top of the stack; false with the problem set otherwise.
bool readTextKey(lua_State* state, LevelConfigRead& read, const char* key, std::string& out)
{
    lua_getfield(state, -1, key);
    // The exact type is asked for because lua_isstring would also accept numbers: a key set to 12
    // is reported as not a text.
    const int type = lua_type(state, -1);
    if (type == LUA_TNIL) {
        read.problem = std::string(read.table) + " has no " + key;
    } else if (type != LUA_TSTRING) {
        read.problem = std::string(read.table) + "." + key + " is not a text";
    } else {
        out = lua_tostring(state, -1);
    }
    // Popped on all three paths, so the settings table is on top again for the next key.
    lua_pop(state, 1);
    return read.problem.empty();
}

int readLevelConfigTable(lua_State* state)
{
    // Runs as a C function inside Lua's protected call, so the record arrives as a userdata
    // argument. Early returns may leave values on the stack, since Lua discards what a C function
    // leaves there.
    auto* read = static_cast<LevelConfigRead*>(lua_touserdata(state, 1));
    lua_getglobal(state, read->table);
    if (!lua_istable(state, -1)) {
        read->problem = lua_isnil(state, -1) ? std::string("no table ") + read->table
                                              : std::string(read->table) + " is not a table";
        return 0;
    }
    lua_getfield(state, -1, "file_name_3dn");
    // One text means one model; a table gives one model per value, in the unspecified order of
    // lua_next. An empty table is accepted and gives no models.
    if (lua_type(state, -1) == LUA_TSTRING) {
        read->models.push_back(lua_tostring(state, -1));
    } else if (lua_istable(state, -1)) {
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            if (lua_type(state, -1) != LUA_TSTRING) {
                read->problem = std::string(read->table) + ".file_name_3dn holds a value that is not a text";
                return 0;
            }
            read->models.push_back(lua_tostring(state, -1));
            // Takes the value off and leaves the key, which lua_next needs to find the following
            // pair.
            lua_pop(state, 1);
        }
    } else {
        read->problem = lua_isnil(state, -1) ? std::string(read->table) + " has no file_name_3dn"
                                              : std::string(read->table) + ".file_name_3dn is not a text or a table";
        return 0;
    }
    // readTextKey looks in the table on top of the stack, so the model value has to be gone first.
    lua_pop(state, 1);
    if (!readTextKey(state, *read, "file_name_scnprop", read->scenePropsFile)) return 0;
    if (!readTextKey(state, *read, "file_name_hf3map", read->mapFile)) return 0;
    // The result can be ignored as this is the last key; a failure is already noted in the problem
    // text.
    readTextKey(state, *read, "file_name_ls", read->lsFile);
    return 0;
}

void levelProblem(const std::string& folder, const std::string& what)
{
    std::fprintf(stderr, "level %s: %s; the level is not loaded\n", folder.c_str(), what.c_str());
    std::fflush(stderr);
}

}  // namespace

bool OnRSystem::readLevelConfig(const std::string& folder, int quality, std::vector<std::string>& models,
                                std::string& lsFile)
{
    LevelConfigRead read;
    // Quality 0 reads the high table and 1 the medium one; any other number, negative ones
    // included, reads the low one.
    read.table = quality == 0 ? "SETTINGS_HIGH" : quality == 1 ? "SETTINGS_MEDIUM" : "SETTINGS_LOW";
    std::string error;
    // Joined without a separator, so folder has to end in one: "levels/one/" gives
    // "levels/one/config".
    const std::string config = folder + "config";
    const int result = Ozra::readConfigFileProtected(config.c_str(), &readLevelConfigTable, &read, &error);
    if (result == Ozra::kLuaFileMissing) {
        levelProblem(folder, "no \"config\"");
        return false;
    }
    if (result != Ozra::kLuaFileRan) {
        levelProblem(folder, "\"config\" failed: " + error);
        return false;
    }
    if (!read.problem.empty()) {
        levelProblem(folder, "\"config\": " + read.problem);
        return false;
    }
    // Every value becomes a path under the level folder.
    auto refused = [&](const char* key, const std::string& value) {
        if (isSafeLevelFileName(value)) return false;
        levelProblem(folder, "\"config\": " + std::string(read.table) + "." + key + " \"" + value +
                                 "\" refused (a file name may not hold \"..\" or \":\" or begin with \"/\")");
        return true;
    };
    // All names are checked before the first result is written, so a refused config leaves the
    // caller's lists and this runtime's file names as they were.
    for (const std::string& model : read.models)
        if (refused("file_name_3dn", model)) return false;
    if (refused("file_name_scnprop", read.scenePropsFile) || refused("file_name_hf3map", read.mapFile) ||
        refused("file_name_ls", read.lsFile))
        return false;
    models.clear();
    // The models leave here with the folder in front, while the other three stay bare names to
    // which loadLevel adds the folder.
    for (const std::string& model : read.models) models.push_back(folder + model);
    sceneProps_ = read.scenePropsFile;
    mapFile_ = read.mapFile;
    lsFile = read.lsFile;
    return true;
}

bool OnRSystem::loadLevel(const std::string& folder, int quality)
{
    // Brought to 0, 1 or 2 because changeSceneProps compares it with 1 and 2 to choose a suffix; 7
    // and -1 both become 2.
    qualityLevel = quality == 0 ? 0 : quality == 1 ? 1 : 2;
    levelFolder = folder;
    if (!scene) {
        levelProblem(folder, "the runtime has no scene");
        return false;
    }
    // A level whose config does not say what to load loads nothing.
    std::vector<std::string> models;
    std::string lsFile;
    if (!readLevelConfig(folder, quality, models, lsFile)) return false;

    // The scene's level files (decals, particle effects) live in the folder it now knows.
    std::string directory = folder;
    while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
    // The scene gets the folder without its end separators, "levels/one/" as "levels/one", while
    // the joins below need the folder as given. A lone "/" is kept.
    scene->setLevelDirectory(directory);
    scene->loadDecals();
    scene->loadScenePropsFolder(folder);

    Ozra::BatchQueue queue;
    // While this is set, loadType defers the models of new types. It points at a local, so it must
    // be null again before this method returns.
    loadQueue = &queue;
    // Comes before timeline.load because it also registers the commands, so these are known when
    // the timeline's file is read.
    loadLevelModels(models);
    scene->loadHf3Map(folder + mapFile_, nullptr, nullptr, nullptr, nullptr, nullptr, true, &queue);
    scene->rebuildVisibility({-1000, -1000, -1000}, {1000, 1000, 1000});
    timeline.load(folder + lsFile);
    scene->setSceneProps(folder + sceneProps_);
    // Adds the materials' particle names to the list that loadParticleConfigs works through below.
    loadMaterialEffects();
    for (auto& mechanic : mechanics) mechanic->onLevelLoaded();
    for (auto& game : miniGames) game->onLevelLoaded();
    // Cleared before the tasks run: a type that a running task asks for through loadType is then
    // loaded at once.
    loadQueue = nullptr;
    runQueuedLoads(queue);
    levelLoaded_ = true;
    // Waits for the queued models, which may add names of their own to the list when they load.
    loadParticleConfigs();
    Ozra::collectLuaGarbage();
    return true;
}

void OnRSystem::loadLevelModels(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // "levels/one/gate.low.3dn" splits into folder "levels/one", file "gate.low.3dn" and base
        // name "gate". A path without a separator gets the folder ".".
        const size_t cut = path.find_last_of("/\\");
        const std::string fileName = cut == std::string::npos ? path : path.substr(cut + 1);
        const std::string baseName = fileName.substr(0, fileName.find('.'));
        const std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
        auto type = std::make_unique<OnRObject>(textures, sounds);
        // Set before loadFolder, which would otherwise name the type after the folder.
        type->fileName = fileName;
        // The model loads as "<base name>.3dn" of its folder; one that is not there leaves an
        // empty model, said here.
        const std::string modelPath = folder + "/" + baseName + ".3dn";
        if (!Ozra::dataFiles().exists(modelPath)) {
            std::fprintf(stderr, "level %s: model %s not found; its object stays empty\n", levelFolder.c_str(),
                         modelPath.c_str());
            std::fflush(stderr);
        }
        // No queue is passed, since the instance made below needs the loaded model.
        type->loadFolder(scene, folder, {}, &particleNames, nullptr);
        // A model has an AI when a script of its base name stands beside it.
        const std::string script = folder + "/" + baseName + ".ai";
        // The script's path is tried as written, then in lower case. Without a script the AI name
        // stays empty.
        const bool hasAi = Ozra::dataFiles().exists(script) || Ozra::dataFiles().exists(Ozra::toLower(script));
        // A level model has no spawn point, so the runtime must be given here for the object to
        // know it.
        const OnRAiParam param{nullptr, this};
        auto* instance = new OnRObjectInstance(scene, type.get(), objectCleaners(), "", hasAi ? baseName : "", &param);
        instance->stopEmittersOnSeek = false;
        objects.push_back(instance);
        // Moving the owner does not move the type, so the pointer the instance was built with
        // stays good.
        levelModelTypes_.push_back(std::move(type));
    }
    // Follows the loop because the camera and layer commands are handed the list of objects, which
    // should be filled by then.
    registerBuiltinCommands();
    createObjectsFromSceneNames(objects);
}

void OnRSystem::runQueuedLoads(Ozra::BatchQueue& queue)
{
    // Taken out as a whole so that they can be sorted. Tasks added while these run land in the
    // emptied queue and are picked up by the last call.
    std::vector<std::unique_ptr<Ozra::BatchTask>> tasks = queue.take();
    sortLoadTasks(tasks);
    for (auto& task : tasks) {
        task->run();
        // Frees what a finished task holds before the next one starts, instead of keeping it all
        // until the end.
        task.reset();
    }
    // What the tasks queued while they ran.
    queue.runAll();
}

void OnRSystem::loadParticleConfigs()
{
    for (const std::string& name : particleNames) {
        // A name already resolved is skipped, so a configuration is entered once and destroyLevel
        // lowers its count once. "spark" is looked up as "data/particle/spark/new_config.par".
        if (name.empty() || particleConfigs_.contains(name) || !particleManager_) continue;
        if (!isSafeLevelFileName(name)) {
            std::fprintf(stderr, "particle configuration \"%s\" refused (a name may not hold \"..\" or \":\" or begin with \"/\")\n",
                         name.c_str());
            std::fflush(stderr);
            continue;
        }
        if (Ozra::Particles::Particle* config = particleManager_->get("data/particle/" + name + "/new_config.par"))
            particleConfigs_[name] = config;
    }
    // Names that were refused or not found are dropped as well; they are tried again just when
    // something adds them anew.
    particleNames.clear();
}

void OnRSystem::loadMaterialEffects()
{
    for (auto& [name, material] : physicalMaterials) {
        for (MaterialSoundSet* set : {&material.sounds, &material.collisionSounds, &material.stepSounds})
            for (const std::string& file : set->files) {
                // The cache says which file it could not read.
                if (file.empty() || !sounds) continue;
                // One handle per acquired reference: a file named in two sets is acquired twice
                // and released twice by destroyLevel.
                if (Ozra::SoundSample* sound = sounds->acquire(file, false)) set->handles.push_back(sound);
            }
        for (const auto* list : {&material.particles, &material.collisionParticles})
            for (const MaterialParticle& particle : *list) addParticleNames({particle.name});
    }
}

namespace {

// Appends each name that the list does not hold yet.
void appendMissing(std::vector<std::string>& list, const std::vector<std::string>& names)
{
    // The list grows during the loop, so repeats within names are caught too: {a} with {b, b, a}
    // becomes {a, b}.
    for (const std::string& name : names)
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

void OnRSystem::addParticleNames(const std::vector<std::string>& names) { appendMissing(particleNames, names); }

void OnRSystem::addKillCamTypes(const std::vector<std::string>& names) { appendMissing(killCamTypes, names); }

Ozra::Particles::Particle* OnRSystem::findParticleConfig(const std::string& name) const
{
    auto it = particleConfigs_.find(name);
    return it == particleConfigs_.end() ? nullptr : it->second;
}

void OnRSystem::registerCommand(const std::string& name, CommandObj* parser)
{
    // The timeline gets a plain pointer while parsers takes ownership, so callers pass a parser
    // made with new and do not delete it.
    timeline.addCommand(name, parser);
    parsers.emplace_back(parser);
}

void OnRSystem::registerBuiltinCommands()
{
    // The built-ins in their fixed order; the runtime's later parts enter theirs in their places.
    registerCommand("SPAWN", new SpawnCO(this));
    registerCommand("CHANGE_CAM", new ChangeCamCO(this, objects));
    registerCommand("GO_TO_FRAME", new GoToFrameCO(&timeline));
    registerCommand("LAYER_ON", new LayersOnOffCO(this, objects, true));
    registerCommand("LAYER_OFF", new LayersOnOffCO(this, objects, false));
    registerCommand("SHOW_SCENE_LAYER", new SceneLayersOnOffCO(this));
    registerCommand("SPLASH_DAMAGE", new SplashDamageCO(this));
    registerCommand("SLOW_MOTION", new SlowMotionCO(this));
    registerCommand("SLOW_MOTION_DIFFICULTY", new SlowMotionWithDifficulty(this));
    registerCommand("SEND_MESSAGE", new SendMessageCO(this));
    registerCommand("SEND_MAP_MESSAGE", new SendMapMessageCO(this));
    registerCommand("LOD_MESSAGE", new SendLODMessageCO(this));
    registerCommand("SET_PATH", new SetPathCO(&timeline));
    registerCommand("SET_PATH_AI", new SetPathIfCO(this));
    registerCommand("SEND_MESSAGE_TO_REACTION_OBJ", new SendMsgReactionObjCO(this));
    registerCommand("CHANGE_SCENEPROPS", new ScenePropsCO(this));
    registerCommand("SET_COMPRESSOR", new SetCompressorCO(this));
    registerCommand("SET_LIMITER", new SetCompressorCO(this));
    registerCommand("SET_OMNI_FAR_PLANE", new OmniLightCO(this, true));
    registerCommand("SET_OMNI_NEAR_PLANE", new OmniLightCO(this, false));
    registerCommand("CHANGE_REVERB_SETTINGS", new ChangeReverbSettingsCO(this));
    // Mechanics enter their commands after the built-ins, and mini games after the mechanics.
    for (auto& mechanic : mechanics) mechanic->registerCommands(*this);
    for (auto& game : miniGames) game->registerCommands(*this);
}

ExternalMechanic* OnRSystem::findMechanic(const std::string& name) const
{
    for (const auto& mechanic : mechanics)
        if (mechanic->name() == name) return mechanic.get();
    return nullptr;
}

MiniGame* OnRSystem::findMiniGame(const std::string& name) const
{
    for (const auto& game : miniGames)
        if (game->name() == name) return game.get();
    return nullptr;
}

void OnRSystem::startMiniGame(MiniGame* game)
{
    for (size_t i = 0; i < miniGames.size(); ++i)
        if (miniGames[i].get() == game) {
            // Set before the reset, so activeMiniGame already returns this game while it resets. A
            // game that is not in the list changes nothing.
            activeMiniGameIndex = int(i);
            game->reset(nullptr, true);
            return;
        }
}

MiniGame* OnRSystem::activeMiniGame() const
{
    // The index is checked on each call, since the list can be replaced or emptied after a game
    // was started.
    return activeMiniGameIndex >= 0 && size_t(activeMiniGameIndex) < miniGames.size()
               ? miniGames[size_t(activeMiniGameIndex)].get()
               : nullptr;
}

const PhysicalMaterial* OnRSystem::findPhysicalMaterial(const std::string& name) const
{
    auto it = physicalMaterials.find(name);
    return it == physicalMaterials.end() ? nullptr : &it->second;
}

void OnRSystem::loadType(const std::string& typeName, const std::string& group, bool preload)
{
    loadType(typeName, std::vector<std::string>{group}, preload, nullptr);
}

PhysicalObjInstance* OnRSystem::createInstance(const std::string& typeName, int32_t, const std::string& group,
                                               const std::string& aiScript, bool preload, int32_t)
{
    OnRObject* type = loadType(typeName, std::vector<std::string>{group}, preload, nullptr);
    // Null when the name was refused or there is no scene to put the object in; callers must test
    // for it.
    if (!type || !objectScene()) return nullptr;
    const OnRAiParam param{nullptr, this};
    // The group serves as the skin, so the AI is looked up under type, group and script name, as
    // loadType registered it.
    auto* object = new OnRObjectInstance(objectScene(), type, objectCleaners(), group, aiScript, &param);
    // Listed for lookups and resets, not for ownership: teardown clears this list without deleting
    // what it names.
    mapInstances.push_back(object);
    ++instancesMade;
    return object;
}

SpawnPoint* OnRSystem::findSpawnPoint(const std::string& name)
{
    // Ignores case and returns the first match, unlike findSpawnPointsByName, which wants the
    // exact spelling and returns all matches.
    const std::string wanted = Ozra::toLower(name);
    for (SpawnPoint& s : spawnPoints)
        if (Ozra::toLower(s.name) == wanted) return &s;
    return nullptr;
}

std::vector<SpawnPoint*> OnRSystem::findSpawnPointsByName(const std::string& name)
{
    std::vector<SpawnPoint*> found;
    for (SpawnPoint& s : spawnPoints)
        if (s.name == name) found.push_back(&s);
    return found;
}

ExtendedObjScene* OnRSystem::objectScene() const
{
    // A spawn scene, when set, takes precedence over the runtime's own scene.
    return spawnScene ? spawnScene : static_cast<ExtendedObjScene*>(scene);
}

std::vector<ExternalCleaner*> OnRSystem::objectCleaners() const
{
    // Works on a copy, so adding the scene does not change cleaners. The search keeps the scene
    // from being listed twice when createScene has already put it there.
    std::vector<ExternalCleaner*> list = cleaners;
    if (scene && std::find(list.begin(), list.end(), static_cast<ExternalCleaner*>(scene)) == list.end())
        list.push_back(scene);
    return list;
}

bool isSafeAssetName(const std::string& name, bool variant)
{
    // "enemies/robot" passes as a type name but not as a variant, which has to be a single folder.
    // "../robot", "c:robot" and "/robot" fail as either; an empty name passes.
    if (name.find("..") != std::string::npos || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos || (!name.empty() && name[0] == '/'))
        return false;
    return !(variant && name.find('/') != std::string::npos);
}

OnRObject* OnRSystem::loadType(const std::string& name, const std::vector<std::string>& variants, bool collectNames,
                               std::vector<std::string>* particles)
{
    bool safe = isSafeAssetName(name, false);
    for (const std::string& v : variants) safe = safe && isSafeAssetName(v, true);
    if (!safe) {
        std::printf("OnRSystem: refused object type \"%s\": the name leaves \"Data/assets/\"\n", name.c_str());
        return nullptr;
    }
    // A list given by the caller wins over the runtime's own, which is used just when names are to
    // be collected.
    if (collectNames && !particles) particles = &particleNames;
    const std::string folder = "Data/assets/" + name;
    // A type is kept under its exact name and its model is loaded once. Under a load queue the
    // returned type may still be waiting for its model.
    auto it = factoryTypes.find(name);
    if (it == factoryTypes.end()) {
        auto type = std::make_unique<OnRObject>(textures, sounds);
        type->loadFolder(scene, folder, variants, particles, loadQueue);
        it = factoryTypes.emplace(name, std::move(type)).first;
    }
    // Serves types that already existed: asked for with "red" and later with "blue", a type gains
    // the blue scripts without loading its model again. For a new type the call returns early.
    for (const std::string& v : variants) it->second->loadAiScripts(folder, v);
    return it->second.get();
}

void OnRSystem::loadConstructTypes(const std::string& name, const std::string& aiName)
{
    // The line break keeps pairs apart that would otherwise join to the same key, such as "ab"
    // with "c" and "a" with "bc".
    const std::string key = name + "\n" + aiName;
    if (constructs.count(key)) return;
    // The entry is made before the construct is read, so one that yields no objects is not read
    // again.
    std::vector<ConstructObject>& objects = constructs[key];
    objects = loadConstruct(name, aiName);
    for (const ConstructObject& o : objects) loadType(o.typeName, {o.aiGroup}, false, nullptr);
}

std::vector<OnRObjectInstance*> OnRSystem::spawnConstruct(const std::string& name, const std::string& aiName,
                                                          SpawnPoint* spawnPoint)
{
    // Makes sure the entry read below exists; after the first spawn this is just a lookup.
    loadConstructTypes(name, aiName);
    std::vector<OnRObjectInstance*> made;
    for (const ConstructObject& o : constructs[name + "\n" + aiName]) {
        OnRObject* type = loadType(o.typeName, {o.aiGroup}, false, nullptr);
        if (!type) continue;
        // The new objects enter neither of the runtime's lists here; the caller receives them in
        // the returned vector.
        made.push_back(new ConstrScriptedObjInstance(this, type, spawnPoint, o.aiGroup, o.aiScript));
    }
    return made;
}

float OnRSystem::distanceFromCamera(const Ozra::float3& point) const
{
    const Ozra::float3 d = {point.x - cameraPosition.x, point.y - cameraPosition.y, point.z - cameraPosition.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void OnRSystem::playPreloadedSound(const std::string& name, float time)
{
    // Recorded before any test, so the list also shows requests for sounds that were not found.
    played.push_back({name, time, {}});
    // A bare runtime's scene belongs to its maker: there the call is only recorded.
    Ozra::SoundSample* sample = findPreloadedSound(name);
    if (!sample || !ownedScene_) return;
    // Exactly -1 plays the sound once. Any other time starts it with flag 1, the one
    // startScriptSound uses for loops, and registers it with that time.
    if (time == -1.0f) {
        scene->playSound(sample, 0);
        return;
    }
    if (const Ozra::SoundHandle handle = scene->playSound(sample, 1)) scene->addTimedSound(handle, time);
}

Ozra::SoundSample* OnRSystem::findPreloadedSound(const std::string& name)
{
    auto it = preloadedSounds.find(Ozra::toLower(name));
    return it == preloadedSounds.end() ? nullptr : it->second;
}

bool OnRSystem::findObjectByModel(const std::string& name, std::string& scriptName) const
{
    const std::string wanted = Ozra::toUpper(name);
    for (const auto* list : {&objects, &mapInstances})
        for (OnRObjectInstance* o : *list) {
            // The answer is the name of the AI, so objects without one cannot match. When nothing
            // matches, scriptName is left untouched.
            if (!o->ai || !o->scriptedType) continue;
            // The type's name has no extension, so it is added before the comparison, which
            // ignores case: "Gate.3DN" finds the type "gate".
            if (Ozra::toUpper(o->scriptedType->getScriptName() + ".3dn") != wanted) continue;
            scriptName = o->ai->name;
            return true;
        }
    return false;
}

bool OnRSystem::findNodesByName(const std::string& nodeName, OnRObjectInstance*& object, ExtendedObjNode& node) const
{
    // Searches the level's own models and not the map's instances, which findObjectWithNode
    // includes. Both outputs stay as they were when no object has the node.
    for (OnRObjectInstance* o : objects) {
        const int index = o->findNodeIndex(nodeName);
        if (index < 0) continue;
        object = o;
        node = o->getNode(index);
        return true;
    }
    return false;
}

void OnRSystem::screenToWorldDirection(float x, float y, Ozra::float3& direction) const
{
    // The plane distances fall back to fixed values without a scene. With an aspect of 1.6, an x
    // of 0.8 becomes 0.5 below; an aspect of 0 or less leaves x undivided.
    Ozra::float4x4 inverse = camera->projectionFor(scene ? scene->getNearPlane() : 0.25f,
                                                   scene ? scene->getFarPlane() : 3500.0f, aspect);
    Ozra::float4x4::inverse(inverse);
    Ozra::float3 d;
    // The same aspect as the projection's: x over -aspect..aspect becomes -1..1.
    Ozra::float4x4::projectPoint(inverse, d, {aspect > 0 ? x / aspect : x, -y, 0.0f});
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A vector of almost no length is left as it is, to avoid a division by zero, so the result is
    // not a unit vector in that case.
    if (length > 1e-6f) d = {d.x / length, d.y / length, d.z / length};
    // Turns the axes so that the former negative third axis becomes the second: (0, 0, -1) comes
    // out as (0, 1, 0).
    direction = {d.x, -d.z, d.y};
}

void OnRSystem::pause()
{
    // Mechanics, timeline, flag and camera are switched together; whatever is added here needs its
    // counterpart in resume.
    for (auto& mechanic : mechanics) mechanic->setPaused(true);
    timeline.setPaused(true);
    paused_ = true;
    camera->suspendLookTargets();
}

void OnRSystem::resume()
{
    for (auto& mechanic : mechanics) mechanic->setPaused(false);
    timeline.setPaused(false);
    paused_ = false;
    camera->resumeLookTargets();
}

void OnRSystem::resetObjectScripts()
{
    for (const auto* list : {&objects, &mapInstances})
        for (OnRObjectInstance* o : *list) {
            if (!o->ai) continue;
            // The AI instance itself is kept, so pointers to it stay valid while its script is
            // marked as not yet initialised and its action is dropped.
            o->ai->initialised = false;
            o->setAction(nullptr);
        }
}

ScriptedObjInstance* OnRSystem::findObjectWithNode(const std::string& nodeName) const
{
    for (const auto* list : {&objects, &mapInstances})
        for (OnRObjectInstance* o : *list)
            if (o->findNodeIndex(nodeName) >= 0) return o;
    return nullptr;
}

void OnRSystem::setReceivesCollisionMessages(ScriptedObjInstance* object, bool on, float minimumImpulse)
{
    // Switching on again replaces the minimum impulse; switching off an object that was not
    // registered does nothing.
    if (on)
        collisionReceivers[object] = minimumImpulse;
    else
        collisionReceivers.erase(object);
}

void* OnRSystem::startScriptSound(const std::string& name, const SoundParams& params, float volume)
{
    played.push_back({name, volume, params});
    Ozra::SoundSample* sample = findPreloadedSound(name);
    // Without a scene or sample the caller still gets a value that is not null, counted up per
    // call. A null result is left for a sound that was tried and got no voice.
    if (!scene || !sample) return reinterpret_cast<void*>(uintptr_t(++soundCounter_));
    const uint32_t flags = params.loop ? 1u : 0u;
    const Ozra::SoundHandle handle =
        params.is3d ? scene->playSound3D(sample, params.rangeNear, params.rangeFar, float(params.priority), flags, params.curve)
                    : scene->playSound(sample, flags);
    // This local hides the member of the same name, which is the cache and not the manager.
    Ozra::SoundManager* sounds = scene->getSoundManager();
    Ozra::SoundVoice* voice = sounds ? sounds->voice(handle) : nullptr;
    if (!voice) return nullptr;
    voice->volume = volume;
    if (params.is3d && params.nodeObject) {
        // Placed at once, so the sound has its position from the start and not just after the
        // scene first follows the node.
        voice->position = params.nodeObject->getTransform().translation();
        scene->addNodeSound(handle, params.nodeObject, params.nodeName);
    }
    if (params.loopTime != 0) scene->addTimedSound(handle, params.loopTime);
    // The number of the handle dressed as a pointer: it may be passed back and compared but not
    // dereferenced.
    return reinterpret_cast<void*>(uintptr_t(handle));
}

ScriptedObjInstance* OnRSystem::getReactionObject() const { return camera ? camera->reactionObject() : nullptr; }

bool OnRSystem::lightShadowsEnabled() const
{
    // Read as start-up reads it: a missing file gives no setting, and a user's copy that fails
    // gives way to the game's own file.
    const std::string setting = Ozra::readQualitySettingsName();
    bool on = false;
    // A state of its own keeps the globals that the config file sets out of the shared one. If it
    // cannot be made, shadows stay off.
    if (lua_State* state = luaL_newstate()) {
        luaL_openlibs(state);
        const int result = Ozra::runLuaFile(state, "data/config.lua");
        if (result == Ozra::kLuaFileRan) {
            lua_getglobal(state, "LIGHT_SHADOWS");
            if (lua_istable(state, -1)) {
                lua_getfield(state, -1, setting.c_str());
                // A setting that is absent or false turns shadows off. Lua takes any other value
                // as true, even the number 0.
                on = lua_toboolean(state, -1) != 0;
            }
        } else if (result == Ozra::kLuaFileFailed) {
            Ozra::reportLuaError(state, "data/config.lua");
        }
        lua_close(state);
    }
    return on;
}

void OnRSystem::changeSceneProps(const std::string& name, float time)
{
    // The name comes from scripts and is put after the level folder: it may not leave it.
    if (name.find("..") != std::string::npos || name.find_first_of("/\\:") != std::string::npos) {
        std::fprintf(stderr, "scene properties \"%s\": refused (the name may not hold \"..\", a separator or \":\")\n",
                     name.c_str());
        return;
    }
    std::string file = name;
    // Removes the suffix of another quality level before the current one is added: "day_low"
    // becomes "day_medium" at level 1 and "day" at level 0.
    if (file.find("_low") != std::string::npos || file.find("_medium") != std::string::npos)
        file = file.substr(0, file.rfind('_'));
    if (qualityLevel == 1) file += "_medium";
    if (qualityLevel == 2) file += "_low";
    const std::string path = levelFolder + Ozra::toLower(file);
    // Recorded even when there is no scene to blend. The path relies on levelFolder ending in a
    // separator.
    sceneProps.emplace_back(path, time);
    if (scene) scene->blendToSceneProps(path, time);
}

ScriptedObjInstance* OnRSystem::findSceneObject(const std::string& name) const
{
    // The cast gives null for an object of another kind as well as for a name that is not found.
    return scene ? dynamic_cast<ScriptedObjInstance*>(scene->findObjectByName(name)) : nullptr;
}

Ozra::SoundManager* OnRSystem::soundManager() const
{
    // The manager given at construction comes first; a bare runtime has to rely on its scene's.
    if (sounds_) return sounds_;
    return scene ? scene->getSoundManager() : nullptr;
}

int OnRSystem::levelSoundGroup() const { return scene ? scene->soundGroupIndex() : 0; }

void OnRSystem::setSoundEffectsVolume(float volume)
{
    if (Ozra::SoundManager* sounds = soundManager())
        for (int group : {3, 4}) sounds->setGroupVolume(group, volume, volume);
    // Remembered even when no manager could be set, so the stored value is the last one asked for.
    effectsVolume = volume;
}

void OnRSystem::setLevelSoundsPaused(bool paused, bool)
{
    if (scene) scene->setSoundsPaused(paused);
}

void OnRSystem::stopLevelSounds()
{
    if (scene) scene->stopSounds();
}
