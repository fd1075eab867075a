#include "game/onr/onr_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/files/string_utils.h"
#include "engine/core/loop/batch_queue.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_object.h"
#include "game/onr/timeline/builtin_commands.h"
#include "game/onr/timeline/level_object_commands.h"
#include "game/onr/timeline/spawn_commands.h"
#include "game/onr/timeline/scene_commands.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/map/construct_file.h"
#include "game/scene/objects/object_messages.h"

OnRSystem::OnRSystem()
{
    levelRuntimeAlive = true;
    Ozra::getLuaState();
    registerObjectLuaFunctions(this);
    camera = std::make_unique<OnRCamera>(this);
}

OnRSystem::~OnRSystem()
{
    levelRuntimeAlive = false;
    camera.reset();
    lua_State* state = Ozra::getLuaState();
    for (const Message& m : messages_)
        if (m.tableRef != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.tableRef);
    messages_.clear();
    for (OnRObjectInstance* o : objects) delete o;
    // The map's instances outlive the runtime only when their map is cleared later: they no
    // longer name it.
    for (OnRObjectInstance* o : mapInstances) {
        o->runtime = nullptr;
        std::erase(o->deathListeners, static_cast<ExternalCleaner*>(this));
    }
    mapInstances.clear();
    spawnPoints.clear();
    if (objectFunctionsRuntime() == this) registerObjectLuaFunctions(nullptr);
}

void OnRSystem::update(float seconds)
{
    // A mini-game holds the frame, and the LS clock, until it has finished.
    if (MiniGame* game = activeMiniGame()) {
        if (!game->update()) activeMiniGameIndex = -1;
    } else {
        timeline.update();
    }
    const bool timelineRan = !activeMiniGame();
    for (SpawnPoint& s : spawnPoints) s.update(timelineRan);
    clock_ += seconds;
    // Messages due now, in the order they were queued.
    std::vector<Message> due;
    auto late = std::stable_partition(messages_.begin(), messages_.end(),
                                      [&](const Message& m) { return m.due > clock_; });
    due.assign(late, messages_.end());
    messages_.erase(late, messages_.end());
    for (size_t i = 0; i < due.size(); ++i) {
        const Message m = due[i];
        if (m.spawnPoint) {
            m.spawnPoint->sendMessage(m.type, {}, -1);
            continue;
        }
        if (!m.receiver) {
            if (m.tableRef != -1) luaL_unref(Ozra::getLuaState(), LUA_REGISTRYINDEX, m.tableRef);
            continue;
        }
        // Deletions wait for the end of the update, so every receiver here is alive.
        if (sendObjectMessage(m.receiver, m.type, {}, m.tableRef)) ++messagesDelivered;
    }
    std::vector<ScriptedObjInstance*> doomed;
    doomed.swap(deletions_);
    for (ScriptedObjInstance* d : doomed) {
        auto it = std::find(objects.begin(), objects.end(), d);
        if (it != objects.end()) {
            delete *it;  // its destructor tells objectRemoved
            continue;
        }
        // A spawned object: its destructor leaves its spawn point.
        for (SpawnPoint& s : spawnPoints)
            if (const int i = s.indexOfObject(d); i >= 0) {
                delete s.elements[size_t(i)].object;
                break;
            }
    }
    // The view follows the step's motion, last.
    camera->update(timeline.clock(), seconds);
}

namespace {

// Whether a listed object is the dying one. The dying object is compared by address, not
// converted: its scripted part is already gone when its physical part tells the listeners.
template <class T>
bool same(const T* listed, const void* dying)
{
    return static_cast<const void*>(listed) == dying;
}

template <class T>
void dropFrom(std::vector<T*>& list, const void* dying)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const T* o) { return same(o, dying); }), list.end());
}

}  // namespace

void OnRSystem::objectRemoved(PhysicalObjInstance* dyingObject)
{
    const void* object = dyingObject;
    lua_State* state = Ozra::getLuaState();
    for (Message& m : messages_)
        if (same(m.receiver, object)) {
            if (m.tableRef != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.tableRef);
            m.receiver = nullptr;
            m.tableRef = -1;
        }
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [](const Message& m) { return !m.receiver && !m.spawnPoint; }),
                    messages_.end());
    dropFrom(deletions_, object);
    std::erase_if(collisionReceivers, [&](const auto& entry) { return same(entry.first, object); });
    dropFrom(killCam, object);
    dropFrom(killCamOmitted, object);
    dropFrom(noKillCamList, object);
    dropFrom(objects, object);
    dropFrom(mapInstances, object);
    timeline.forgetObject(object);
    if (camera) camera->objectRemoved(dyingObject);
}

void OnRSystem::dropMessagesFor(const void* object)
{
    lua_State* state = Ozra::getLuaState();
    std::erase_if(messages_, [&](const Message& m) {
        if (!same(m.receiver, object)) return false;
        if (m.tableRef != -1) luaL_unref(state, LUA_REGISTRYINDEX, m.tableRef);
        return true;
    });
}

void OnRSystem::registerCommand(const std::string& name, CommandObj* parser)
{
    timeline.addCommand(name, parser);
    parsers.emplace_back(parser);
}

void OnRSystem::registerBuiltinCommands()
{
    // The built-ins in their fixed order; the runtime's later parts enter theirs in their places.
    registerCommand("CHANGE_CAM", new ChangeCamCO(this, objects));
    registerCommand("GO_TO_FRAME", new GoToFrameCO(&timeline));
    registerCommand("LAYER_ON", new LayersOnOffCO(this, objects, true));
    registerCommand("LAYER_OFF", new LayersOnOffCO(this, objects, false));
    registerCommand("SHOW_SCENE_LAYER", new SceneLayersOnOffCO(this));
    registerCommand("SET_PATH", new SetPathCO(&timeline));
    registerCommand("SET_PATH_AI", new SetPathIfCO(this));
    registerCommand("SPAWN", new SpawnCO(this));
    registerCommand("SEND_MESSAGE", new SendMessageCO(this));
    registerCommand("SEND_MAP_MESSAGE", new SendMapMessageCO(this));
    registerCommand("LOD_MESSAGE", new SendLODMessageCO(this));
    registerCommand("SEND_MESSAGE_TO_REACTION_OBJ", new SendMsgReactionObjCO(this));
    registerCommand("CHANGE_SCENEPROPS", new ScenePropsCO(this));
    registerCommand("SET_COMPRESSOR", new SetCompressorCO(this));
    registerCommand("SET_LIMITER", new SetCompressorCO(this));
    registerCommand("SET_OMNI_FAR_PLANE", new OmniLightCO(this, true));
    registerCommand("SET_OMNI_NEAR_PLANE", new OmniLightCO(this, false));
    registerCommand("CHANGE_REVERB_SETTINGS", new ChangeReverbSettingsCO(this));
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
            activeMiniGameIndex = int(i);
            game->reset(nullptr, true);
            return;
        }
}

MiniGame* OnRSystem::activeMiniGame() const
{
    return activeMiniGameIndex >= 0 && size_t(activeMiniGameIndex) < miniGames.size()
               ? miniGames[size_t(activeMiniGameIndex)].get()
               : nullptr;
}

const PhysicalMaterial* OnRSystem::findPhysicalMaterial(const std::string& name) const
{
    auto it = physicalMaterials.find(name);
    return it == physicalMaterials.end() ? nullptr : &it->second;
}

void OnRSystem::addObjectType(const std::string& name, ObjectType type) { objectTypes[name] = std::move(type); }

namespace {

// Runs a type's load when the queue gets to it.
class LoadObjectTypeTask : public Ozra::BatchTask {
public:
    explicit LoadObjectTypeTask(std::function<void()> load) : load_(std::move(load)) {}
    void run() override { load_(); }

private:
    std::function<void()> load_;
};

void loadOnce(OnRSystem::ObjectType& type)
{
    if (type.loaded) return;
    type.loaded = true;
    if (type.load) type.load();
}

}  // namespace

void OnRSystem::loadType(const std::string& typeName, const std::string& group, bool)
{
    auto it = objectTypes.find(typeName);
    if (it == objectTypes.end()) {
        loadType(typeName, std::vector<std::string>{group}, false, nullptr);
        return;
    }
    if (it->second.loaded) return;
    if (loadQueue) {
        // Queued again for each entry naming it: the first task loads it.
        loadQueue->add(std::make_unique<LoadObjectTypeTask>([this, typeName] {
            if (auto found = objectTypes.find(typeName); found != objectTypes.end()) loadOnce(found->second);
        }));
        return;
    }
    loadOnce(it->second);
}

PhysicalObjInstance* OnRSystem::createInstance(const std::string& typeName, int32_t, const std::string& group,
                                               const std::string& aiScript, bool, int32_t)
{
    auto it = objectTypes.find(typeName);
    if (it == objectTypes.end()) {
        // A type of the assets folder, with the group as its variant.
        OnRObject* type = loadType(typeName, std::vector<std::string>{group}, false, nullptr);
        if (!type || !objectScene()) return nullptr;
        const OnRAiParam param{nullptr, this};
        auto* object = new OnRObjectInstance(objectScene(), type, objectCleaners(), group, aiScript, &param);
        mapInstances.push_back(object);
        ++instancesMade;
        return object;
    }
    ObjectType& type = it->second;
    loadOnce(type);
    PhysicalObjInstance* made = nullptr;
    if (!aiScript.empty() && type.scripted) {
        if (!scene || type.scripted->nodes.empty()) return nullptr;
        const OnRAiParam param{nullptr, this};
        auto* object = new OnRObjectInstance(scene, type.scripted, {scene}, "", aiScript, &param);
        mapInstances.push_back(object);
        made = object;
    } else if (type.makePlain) {
        made = type.makePlain();
    }
    if (made) ++instancesMade;
    return made;
}

void OnRSystem::queueMessage(float delay, ScriptedObjInstance* receiver, const std::string& messageType, int tableRef)
{
    messages_.push_back({clock_ + delay, receiver, messageType, tableRef});
}

void OnRSystem::queueSpawnPointMessage(float delay, SpawnPoint* target, const std::string& messageType)
{
    messages_.push_back({clock_ + delay, nullptr, messageType, -1, target});
}

void OnRSystem::queueObjectDeletion(ScriptedObjInstance* object)
{
    if (std::find(deletions_.begin(), deletions_.end(), object) == deletions_.end()) deletions_.push_back(object);
}

SpawnPoint* OnRSystem::findSpawnPoint(const std::string& name)
{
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
    return spawnScene ? spawnScene : static_cast<ExtendedObjScene*>(scene);
}

std::vector<ExternalCleaner*> OnRSystem::objectCleaners() const
{
    std::vector<ExternalCleaner*> list = cleaners;
    if (scene && std::find(list.begin(), list.end(), static_cast<ExternalCleaner*>(scene)) == list.end())
        list.push_back(scene);
    return list;
}

bool isSafeAssetName(const std::string& name, bool variant)
{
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
    if (collectNames && !particles) particles = &particleNames;
    const std::string folder = "Data/assets/" + name;
    auto it = factoryTypes.find(name);
    if (it == factoryTypes.end()) {
        auto type = std::make_unique<OnRObject>(textures, sounds);
        type->loadFolder(scene, folder, variants, particles, loadQueue);
        it = factoryTypes.emplace(name, std::move(type)).first;
    }
    for (const std::string& v : variants) it->second->loadAiScripts(folder, v);
    return it->second.get();
}

void OnRSystem::loadConstructTypes(const std::string& name, const std::string& aiName)
{
    const std::string key = name + "\n" + aiName;
    if (constructs.count(key)) return;
    std::vector<ConstructObject>& objects = constructs[key];
    objects = loadConstruct(name, aiName);
    for (const ConstructObject& o : objects) loadType(o.typeName, {o.aiGroup}, false, nullptr);
}

std::vector<OnRObjectInstance*> OnRSystem::spawnConstruct(const std::string& name, const std::string& aiName,
                                                          SpawnPoint* spawnPoint)
{
    loadConstructTypes(name, aiName);
    std::vector<OnRObjectInstance*> made;
    for (const ConstructObject& o : constructs[name + "\n" + aiName]) {
        OnRObject* type = loadType(o.typeName, {o.aiGroup}, false, nullptr);
        if (!type) continue;
        made.push_back(new ConstrScriptedObjInstance(this, type, spawnPoint, o.aiGroup, o.aiScript));
    }
    return made;
}

float OnRSystem::distanceFromCamera(const Ozra::float3& point) const
{
    const Ozra::float3 d = {point.x - cameraPosition.x, point.y - cameraPosition.y, point.z - cameraPosition.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

Ozra::SoundSample* OnRSystem::findPreloadedSound(const std::string& name)
{
    auto it = preloadedSounds.find(name);
    return it == preloadedSounds.end() ? nullptr : it->second;
}

std::string OnRSystem::findObjectByModel(const std::string& name) const
{
    for (const auto* list : {&objects, &mapInstances})
        for (OnRObjectInstance* o : *list) {
            if (!o->ai || !o->scriptedType) continue;
            if (o->scriptedType->getScriptName() == name) return o->ai->name;
        }
    return std::string();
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
    if (on)
        collisionReceivers[object] = minimumImpulse;
    else
        collisionReceivers.erase(object);
}

void* OnRSystem::startScriptSound(const std::string& name, const SoundParams& params, float volume)
{
    played.push_back({name, volume, params});
    Ozra::SoundSample* sample = findPreloadedSound(name);
    if (!scene || !sample) return reinterpret_cast<void*>(uintptr_t(++soundCounter_));
    const uint32_t flags = params.loop ? 1u : 0u;
    const Ozra::SoundHandle handle =
        params.is3d ? scene->playSound3D(sample, params.rangeNear, params.rangeFar, float(params.priority), flags, params.curve)
                    : scene->playSound(sample, flags);
    Ozra::SoundManager* sounds = scene->getSoundManager();
    Ozra::SoundVoice* voice = sounds ? sounds->voice(handle) : nullptr;
    if (!voice) return nullptr;
    voice->volume = volume;
    if (params.is3d && params.nodeObject) {
        voice->position = params.nodeObject->getTransform().translation();
        scene->addNodeSound(handle, params.nodeObject, params.nodeName);
    }
    if (params.loopTime != 0) scene->addTimedSound(handle, params.loopTime);
    return reinterpret_cast<void*>(uintptr_t(handle));
}

int OnRSystem::requestSlowMotion(float factor, bool removedByCancelAll, int id, float rampTime)
{
    if (id == -1 || !slowMotionRequests.contains(id)) id = nextSlowMotionId_++;
    slowMotionRequests[id] = {factor, removedByCancelAll, rampTime};
    return id;
}

void OnRSystem::cancelSlowMotion(int id) { slowMotionRequests.erase(id); }

ScriptedObjInstance* OnRSystem::getReactionObject() const { return camera ? camera->reactionObject() : nullptr; }

bool OnRSystem::lightShadowsEnabled() const
{
    std::string setting;
    if (lua_State* state = luaL_newstate()) {
        luaL_openlibs(state);
        if (Ozra::runLuaFile(state, "data/quality_settings.lua") == Ozra::kLuaFileRan) {
            lua_getglobal(state, "QUALITY_SETTINGS");
            if (lua_istable(state, -1)) {
                lua_getfield(state, -1, "settings");
                if (lua_type(state, -1) == LUA_TSTRING) setting = lua_tostring(state, -1);
            }
        } else {
            Ozra::reportLuaError(state, "data/quality_settings.lua");
        }
        lua_close(state);
    }
    bool on = false;
    if (lua_State* state = luaL_newstate()) {
        luaL_openlibs(state);
        if (Ozra::runLuaFile(state, "data/config.lua") == Ozra::kLuaFileRan) {
            lua_getglobal(state, "LIGHT_SHADOWS");
            if (lua_istable(state, -1)) {
                lua_getfield(state, -1, setting.c_str());
                on = lua_toboolean(state, -1) != 0;
            }
        } else {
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
    if (file.find("_low") != std::string::npos || file.find("_medium") != std::string::npos)
        file = file.substr(0, file.rfind('_'));
    if (qualityLevel == 1) file += "_medium";
    if (qualityLevel == 2) file += "_low";
    const std::string path = levelFolder + Ozra::toLower(file);
    sceneProps.emplace_back(path, time);
    if (scene) scene->blendToSceneProps(path, time);
}

ScriptedObjInstance* OnRSystem::findSceneObject(const std::string& name) const
{
    return scene ? dynamic_cast<ScriptedObjInstance*>(scene->findObjectByName(name)) : nullptr;
}

Ozra::SoundManager* OnRSystem::soundManager() const
{
    if (sounds_) return sounds_;
    return scene ? scene->getSoundManager() : nullptr;
}

int OnRSystem::levelSoundGroup() const { return scene ? scene->soundGroupIndex() : 0; }

void OnRSystem::setSoundEffectsVolume(float volume)
{
    if (Ozra::SoundManager* sounds = soundManager())
        for (int group : {3, 4}) sounds->setGroupVolume(group, volume, volume);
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
