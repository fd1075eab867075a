// The least level runtime the object scripts need: spawn points, delayed messages, deletion at
// the next update, preloaded sounds played in the scene's sound group, the death listener of its
// objects and the material lookup of the shot ray, and the hooks whose work later belongs to the
// runtime's own parts (hits, splash damage, kill cam, statistics, path progress, fades), which
// keep what they are given.
#pragma once

#include <lua.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/external_mechanic.h"
#include "game/onr/spawn/spawn_point.h"
#include "game/onr/timeline/ls_timeline.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"

class OnRObject;
class OnRObjectInstance;
class OnRSystem;
class ScriptedObj;
class ScriptedObjInstance;
class AiScriptInstance;
class CommandObj;
class MyGameplayScene;

namespace Ozra {
class BatchQueue;
class SoundSample;
}  // namespace Ozra

// The parameters of "PlaySoundEx".
struct SoundParams {
    float fadeInTime = 0, volumeMin = 0, volumeMax = 0, period = 0;
    bool is3d = false;
    float rangeNear = 0, rangeFar = 100;
    ScriptedObjInstance* nodeObject = nullptr;
    std::string nodeName;
    int curve = 2;
    int priority = 0;
    bool loop = false;
    float loopTime = 0;
};

class OnRSystem : public ExternalCleaner, public PhysicalMaterialSource, public ObjectFactory {
public:
    // An object type the level's map may place.
    struct ObjectType {
        // Loads the type's files; run once, by loadType or before the first instance.
        std::function<void()> load;
        // An instance of an entry without AI script (placed at the identity), or null.
        std::function<PhysicalObjInstance*()> makePlain;
        // Entries with an AI script become OnRObjectInstances of this type, their AI named by the
        // entry's script; null: they are made as entries without one.
        ScriptedObj* scripted = nullptr;
        bool loaded = false;
    };

    // Sets levelRuntimeAlive, makes sure the shared Lua state exists and registers the object
    // functions of the runtime there.
    OnRSystem();
    // Clears levelRuntimeAlive first; queued message tables are released.
    virtual ~OnRSystem();
    OnRSystem(const OnRSystem&) = delete;
    OnRSystem& operator=(const OnRSystem&) = delete;

    // One level frame of the least runtime: the LS timeline (until the level frame calls it),
    // every spawn point, then due messages are delivered and queued objects deleted.
    void update(float seconds);
    // Removes every delayed message addressed to the object.
    void dropMessagesFor(const void* object);

    // Enters the parser into the timeline's command table under the upper-cased name (the first
    // registration of a name wins) and keeps it in every case: the runtime owns it.
    void registerCommand(const std::string& name, CommandObj* parser);
    // The runtime's own commands in their fixed order, then the mechanics' and the mini-games'.
    void registerBuiltinCommands();
    ExternalMechanic* findMechanic(const std::string& name) const;
    MiniGame* findMiniGame(const std::string& name) const;
    // Makes a listed mini-game the active one and resets it to start; one not listed: nothing.
    void startMiniGame(MiniGame* game);
    MiniGame* activeMiniGame() const;
    // An object that dies (told by its destructor while the runtime lives): its queued messages,
    // deletion and places in the runtime's lists go.
    void objectRemoved(PhysicalObjInstance* object) override;
    // The runtime's material of that name, or null.
    const PhysicalMaterial* findPhysicalMaterial(const std::string& name) const override;

    // The types the map's entries name (replacing one of the same name).
    void addObjectType(const std::string& name, ObjectType type);
    // An instance of the named type for a map entry, or null (an unknown type, no scene for a
    // scripted one, or a type that makes none). The caller owns it: the map deletes what it gets.
    // A scripted instance has the runtime as its AI's runtime and is listed in mapInstances
    // until it dies.
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t kind, const std::string& aiGroup,
                                        const std::string& aiScript, bool preload, int32_t flag) override;
    // Loads the named type once: on loadQueue when one is set, else at once.
    void loadType(const std::string& typeName, const std::string& groups, bool preload) override;
    // The type of "Data/assets/<name>", loaded on first use (on loadQueue when one is set) and
    // knowing each variant's AI scripts; null for a name that could leave the assets folder
    // (reported).
    OnRObject* loadType(const std::string& name, const std::vector<std::string>& variants, bool collectNames,
                        std::vector<std::string>* particles);
    // The objects of the named construct for a spawn point, one per construct object.
    std::vector<OnRObjectInstance*> spawnConstruct(const std::string& name, const std::string& aiName,
                                                   SpawnPoint* spawnPoint);
    void loadConstructTypes(const std::string& name, const std::string& aiName);
    // One spawn point per node of the models whose name names one, in model and node order.
    void createObjectsFromSceneNames(const std::vector<OnRObjectInstance*>& models);
    // A new spawn point at the end of the list; spawn points never move.
    SpawnPoint& addSpawnPoint() { return spawnPoints.emplace_back(this); }
    // The first spawn point of that name ignoring case; null when none.
    SpawnPoint* findSpawnPoint(const std::string& name);
    // Every spawn point of exactly that name, in list order.
    std::vector<SpawnPoint*> findSpawnPointsByName(const std::string& name);
    void excludeFromKillCam(ScriptedObjInstance* object) { noKillCamList.push_back(object); }
    // The scene spawned objects live in.
    ExtendedObjScene* objectScene() const;
    // The cleaners every on-rails object is made with: the list, then the scene when there is one.
    std::vector<ExternalCleaner*> objectCleaners() const;

    void queueMessage(float delay, ScriptedObjInstance* receiver, const std::string& messageType, int tableRef);
    // Delivered to every object of the spawn point when the delay has passed.
    void queueSpawnPointMessage(float delay, SpawnPoint* target, const std::string& messageType);
    // The object is deleted at the start of the next update (queued once); the runtime owns it.
    void queueObjectDeletion(ScriptedObjInstance* object);
    float distanceFromCamera(const Ozra::float3& point) const;
    // Screen coordinates of a point (view-projection, -1 to 1) and whether it is behind the camera.
    Ozra::float3 projectToScreen(const Ozra::float3& point, bool& behind) const;
    Ozra::SoundSample* findPreloadedSound(const std::string& name);
    // The first object whose model is name + ".3dn" and that has an AI: its AI's name, else empty.
    std::string findObjectByModel(const std::string& name) const;
    ScriptedObjInstance* findObjectWithNode(const std::string& nodeName) const;

    // Handed to the runtime's later parts: kept as given.
    struct Splash {
        Ozra::float3 centre;
        float halfSize, force, damage;
        ScriptedObjInstance* owner;
        int shooter, accuracyId;
    };
    struct Shot {
        Ozra::float3 from, direction;
        float damage;
        bool flag;
    };
    struct Stat {
        std::string name;
        int a, b, c;
    };
    struct Fade {
        void* handle;
        float time, volume;
    };
    struct PlayedSound {
        std::string name;
        float volume;
        SoundParams params;
    };
    void splashDamage(const Ozra::float3& centre, float halfSize, float force, float damage, ScriptedObjInstance* owner,
                      int shooter, int accuracyId)
    {
        splashes.push_back({centre, halfSize, force, damage, owner, shooter, accuracyId});
    }
    void shootRay(const Ozra::float3& from, const Ozra::float3& direction, float damage, bool flag)
    {
        shots.push_back({from, direction, damage, flag});
    }
    void countStat(const std::string& name, int a, int b, int c) { stats.push_back({name, a, b, c}); }
    void registerForKillCam(ScriptedObjInstance* object) { killCam.push_back(object); }
    void omitFullTighteningForKillCam(ScriptedObjInstance* object) { killCamOmitted.push_back(object); }
    void setReceivesCollisionMessages(ScriptedObjInstance* object, bool on, float minimumImpulse);
    void playPreloadedSound(const std::string& name, float volume) { played.push_back({name, volume, {}}); }
    // Starts a script sound in the scene's sound group (3D at the named node of its object, or at
    // the object, when the parameters say so) and records it; returns its handle, or null when the
    // scene started nothing. Without a scene the handle is a counter.
    void* startScriptSound(const std::string& name, const SoundParams& params, float volume);
    void fadeSound(void* handle, float time, float targetVolume) { fades.push_back({handle, time, targetVolume}); }
    void changeSceneProps(const std::string& file, float time) { sceneProps.emplace_back(file, time); }

    // The level's scene: script sounds play in its sound group. Null: sounds are only recorded.
    MyGameplayScene* scene = nullptr;
    Ozra::float3 cameraPosition = {0, 0, 0};
    float viewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major
    float aspect = 16.0f / 9.0f;  // screen width / height
    int difficulty = 2;
    LsTimeline timeline;
    std::vector<std::unique_ptr<CommandObj>> parsers;          // every parser registered, in order
    std::vector<std::unique_ptr<ExternalMechanic>> mechanics;  // in the order they are called
    std::vector<std::unique_ptr<MiniGame>> miniGames;
    int activeMiniGameIndex = -1;
    std::deque<SpawnPoint> spawnPoints;
    std::map<std::string, std::unique_ptr<OnRObject>> factoryTypes;
    // Every on-rails object is made with these as its cleaners (the scene's added when there is one).
    std::vector<ExternalCleaner*> cleaners;
    // The scene for spawned objects when the runtime has no gameplay scene (tests).
    ExtendedObjScene* spawnScene = nullptr;
    std::vector<ScriptedObjInstance*> noKillCamList;
    // Where types load their textures and sounds from.
    Ozra_render::ITextureMap* textures = nullptr;
    Ozra::SoundCache* sounds = nullptr;
    // Particle configurations the loaded types name, for preloading.
    std::vector<std::string> particleNames;
    // The objects of each loaded construct, by construct name and AI name.
    std::map<std::string, std::vector<ConstructObject>> constructs;
    std::vector<OnRObjectInstance*> objects;             // owned; deleted at destruction
    // The scripted instances createInstance made that live: not owned (the map deletes them).
    std::vector<OnRObjectInstance*> mapInstances;
    std::map<std::string, ObjectType> objectTypes;
    Ozra::BatchQueue* loadQueue = nullptr;  // set while a map loads with a batch queue
    int instancesMade = 0;                  // by createInstance
    std::map<std::string, Ozra::SoundSample*> preloadedSounds;
    std::map<ScriptedObjInstance*, float> collisionReceivers;
    PhysicalMaterialMap physicalMaterials;
    int messagesDelivered = 0;

    std::vector<Splash> splashes;
    std::vector<Shot> shots;
    std::vector<Stat> stats;
    std::vector<ScriptedObjInstance*> killCam, killCamOmitted;
    std::vector<PlayedSound> played;
    std::vector<Fade> fades;
    std::vector<std::pair<std::string, float>> sceneProps;

private:
    struct Message {
        float due;
        ScriptedObjInstance* receiver;
        std::string type;
        int tableRef;
        SpawnPoint* spawnPoint = nullptr;
    };
    float clock_ = 0;
    std::vector<Message> messages_;
    std::vector<ScriptedObjInstance*> deletions_;
    int soundCounter_ = 0;
};

// False for a type or variant name that could leave "Data/assets/": one holding "..", "\\" or
// ":" or beginning with "/"; a variant may hold no "/" at all.
bool isSafeAssetName(const std::string& name, bool variant);

// Reads the parameter table of "PlaySoundEx" at index; false when it is no table or has no
// "volume" table. Fields of a wrong type keep their defaults.
bool readSoundParams(lua_State* state, int index, SoundParams& out);

// Registers the runtime's forty object functions in the shared Lua state and remembers the runtime.
void registerObjectLuaFunctions(OnRSystem* runtime);
// The runtime the functions use, or null (none alive).
OnRSystem* objectFunctionsRuntime();
