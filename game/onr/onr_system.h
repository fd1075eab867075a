// The least level runtime the object scripts need: spawn points, delayed messages, deletion at
// the next update, preloaded sounds played in the scene's sound group, the death listener of its
// objects and the material lookup of the shot ray, and the hooks whose work later belongs to the
// runtime's own parts (hits, splash damage, kill cam, statistics, path progress, fades), which
// keep what they are given.
#pragma once

#include <lua.hpp>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/onr/camera/onr_camera.h"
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
class SoundManager;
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
    // every spawn point, then due messages are delivered and queued objects deleted, then the
    // camera's step.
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
    // A world point on the screen through the camera's view and projection, in units of half the
    // view height: (0, 0) at the centre, x right over -aspect..aspect, y down over -1..1 for points
    // in view. behind: the point is not in front of the camera; a point in the camera's plane
    // gives (0, 0).
    Ozra::float2 projectToScreen(const Ozra::float3& point, bool& behind) const;
    // The main view's width / height.
    float getScreenAspect() const { return aspect; }

    // Level settings.
    // Clamped to 1..4.
    void setDifficulty(int value) { difficulty = value < 1 ? 1 : (value > 4 ? 4 : value); }
    // Whether the quality setting of "data/quality_settings.lua" casts light shadows, by the
    // table LIGHT_SHADOWS of "data/config.lua" (false when it does not say).
    bool lightShadowsEnabled() const;
    // Blends the scene to the property set of that name for the level's quality over time
    // seconds: a "_low" or "_medium" name is cut before its last "_", the quality's suffix
    // added, the result lower-cased and put in the level folder. A name that could leave the
    // level folder ("..", a separator or ":") is refused with a message.
    void changeSceneProps(const std::string& name, float time);
    void setLevelFlag(int value) { levelFlag = value; }
    void setFullscreenVideo(bool on) { fullscreenVideo = on; }
    void setTutorialFlag(bool on) { tutorial = on; }
    bool tutorialFlag() const { return tutorial; }
    // The scene's scripted object of that name, or null.
    ScriptedObjInstance* findSceneObject(const std::string& name) const;
    // The bodies along the segment, nearest first (the scene's ray without force or budget).
    void castRay(const Ozra::float3& from, const Ozra::float3& to, std::vector<PhysicsScene::CollisionResult>& results)
    {
        results.clear();
        if (scene) scene->ray(from, to, results, this, 0.0f, 0);
    }

    // Sound switches.
    // Sound groups 3 and 4 get the volume, also as their reverb send.
    virtual void setSoundEffectsVolume(float volume);
    virtual void setLevelSoundsPaused(bool paused, bool alsoMechanics = false);
    void stopLevelSounds();
    // The one given, else the scene's.
    Ozra::SoundManager* soundManager() const;
    void setSoundManager(Ozra::SoundManager* sounds) { sounds_ = sounds; }
    // The scene's sound group (0 without a scene).
    int levelSoundGroup() const;
    // The camera's reaction object, or null.
    ScriptedObjInstance* getReactionObject() const;

    // Slow-motion requests, kept until the level frame applies them: id -1 (or one not held)
    // makes a new request, another updates it. Returns the request's id.
    int requestSlowMotion(float factor, bool removedByCancelAll, int id, float rampTime);
    void cancelSlowMotion(int id);
    struct SlowMotionRequest {
        float factor;
        bool removedByCancelAll;
        float rampTime;
    };
    std::map<int, SlowMotionRequest> slowMotionRequests;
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

    // The level's scene: script sounds play in its sound group. Null: sounds are only recorded.
    MyGameplayScene* scene = nullptr;
    Ozra::float3 cameraPosition = {0, 0, 0};
    float aspect = 16.0f / 9.0f;  // the main view's width / height in pixels
    int difficulty = 2;           // 1 to 4
    int qualityLevel = 0;         // 0 high, 1 medium, 2 low
    std::string levelFolder;      // put in front of the level's file names
    float effectsVolume = 1.0f;   // the last volume setSoundEffectsVolume gave
    int levelFlag = 0;
    bool fullscreenVideo = false;
    bool tutorial = false;
    LsTimeline timeline;
    std::unique_ptr<OnRCamera> camera;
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
    std::vector<std::pair<std::string, float>> sceneProps;  // every blend asked for: path, seconds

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
    int nextSlowMotionId_ = 0;
    Ozra::SoundManager* sounds_ = nullptr;
};

// False for a type or variant name that could leave "Data/assets/": one holding "..", "\\" or
// ":" or beginning with "/"; a variant may hold no "/" at all.
bool isSafeAssetName(const std::string& name, bool variant);
inline Ozra::float2 OnRSystem::projectToScreen(const Ozra::float3& p, bool& behind) const
{
    const Ozra::float4x4& projection = camera->projectionFor(scene ? scene->getNearPlane() : 0.25f,
                                                             scene ? scene->getFarPlane() : 3500.0f, aspect);
    const Ozra::float3x4& v = camera->storedTransform();
    const float* m = projection.m;
    const float qx = v.m[0] * p.x + v.m[1] * p.y + v.m[2] * p.z + v.m[3];
    const float qy = v.m[4] * p.x + v.m[5] * p.y + v.m[6] * p.z + v.m[7];
    const float qz = v.m[8] * p.x + v.m[9] * p.y + v.m[10] * p.z + v.m[11];
    const float x = m[0] * qx + m[1] * qy + m[2] * qz + m[3];
    const float y = m[4] * qx + m[5] * qy + m[6] * qz + m[7];
    const float w = m[12] * qx + m[13] * qy + m[14] * qz + m[15];
    behind = w <= 0.0f;
    // A point in the camera's plane has no place on the screen.
    if (!(std::fabs(w) >= 1e-6f)) {
        behind = true;
        return {0, 0};
    }
    return {aspect * (x / w), -y / w};
}

// Reads the parameter table of "PlaySoundEx" at index; false when it is no table or has no
// "volume" table. Fields of a wrong type keep their defaults.
bool readSoundParams(lua_State* state, int index, SoundParams& out);

// Registers the runtime's forty object functions in the shared Lua state and remembers the runtime.
void registerObjectLuaFunctions(OnRSystem* runtime);
// The runtime the functions use, or null (none alive).
OnRSystem* objectFunctionsRuntime();
