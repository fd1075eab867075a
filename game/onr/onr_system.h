// The level runtime: one object per played level that owns its scene, camera, timeline, object
// types and instances, spawn points, mechanics, mini-games, materials, preloaded sounds and
// particle configurations. Made with the level's services it builds the scene (createScene) and
// loads the level folder (loadLevel); made bare (tests, the bring-up's own pieces) it is the least
// runtime the object scripts need, with a scene set from outside. The hooks whose work later
// belongs to the runtime's own parts (kill cam) keep what they are given.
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
#include "game/scene/objects/ext_obj_load.h"

class OnRObject;
class OnRObjectInstance;
class OnRSystem;
class ScriptedObj;
class ScriptedObjInstance;
class AiScriptInstance;
class CommandObj;
class MyGameplayScene;

class DecalsManager;
class ObjectLuaFunctions;

namespace Ozra {
struct StatCounter;
class BatchQueue;
class SoundCache;
class SoundManager;
class SoundSample;
}  // namespace Ozra
namespace Ozra::Particles {
class ConfigManager;
class Particle;
}  // namespace Ozra::Particles
namespace Ozra_render {
class ITextureMap;
}

// A script message delivered after a delay in game seconds: to its target object, else to every
// object of its spawn point, else nowhere. value: a registry reference to the message's table
// ("SendMsgAfterTime"), handed to the receiver, -1 for none.
struct MessageToSendInfo {
    float delay = 0;
    std::string message;
    ScriptedObjInstance* target = nullptr;  // not owned
    SpawnPoint* spawnPoint = nullptr;       // into the runtime's spawn points
    int value = -1;
};

// A script message waiting in the runtime's script-message queue (first in, first out); the
// entry owns its parameters.
struct QueuedScriptMessage {
    ScriptedObjInstance* sender = nullptr;  // null: the scene sends
    ScriptedObjInstance* target = nullptr;
    std::string type;
    Ozra::ScriptParams params;
};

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

class OnRSystem : public ExternalCleaner,
                  public PhysicalMaterialSource,
                  public ObjectFactory,
                  public KillCamTypeReceiver {
public:
    // The bare runtime: sets levelRuntimeAlive, makes sure the shared Lua state exists and
    // registers the object functions of the runtime there. It owns no scene and leaves the
    // shared Lua state open when it goes.
    OnRSystem();
    // A level's runtime (the name is not used): the bare runtime's steps, the camera, the decal
    // manager as the first mechanic, and the sounds of "data/sounds/preload/" (each listed name
    // holding "ogg" or "wav", lower-cased, acquired once).
    OnRSystem(const std::string& name, Ozra::Particles::ConfigManager* particleManager,
              Ozra_render::ITextureMap* textureLoader, Ozra::SoundManager* soundManager, Ozra::SoundCache* soundCache);
    // Clears levelRuntimeAlive first; queued message tables are released. A level's runtime then
    // takes everything down in a fixed order (the other mechanics before the camera and the
    // scene, the decal manager last) and closes the shared Lua state.
    virtual ~OnRSystem();

    // Once, right after the level's constructor: the mechanics follow the decal manager, the
    // runtime makes and owns the scene (with the light-shadow switch of the quality setting and
    // the camera), takes the loader's materials, and every object is made with the cleaners
    // followed by the scene.
    void createScene(const std::vector<ExternalCleaner*>& cleaners,
                     std::vector<std::unique_ptr<ExternalMechanic>> newMechanics,
                     std::vector<std::unique_ptr<MiniGame>> newMiniGames, PhysicalMaterialLoader& materials,
                     int soundGroup);
    // Loads the level folder (ending in a separator) for quality 0 high, 1 medium, other low: its
    // scene properties, the "config" settings table, the models, the map, the LS script, then
    // the queued type loads smallest model first and the particle configurations. False, with one
    // line naming the folder and what is missing, when the config fails, lacks the table or one
    // of its four keys, or names a file outside the folder; the level is then not loaded.
    bool loadLevel(const std::string& folder, int quality);
    bool levelLoaded() const { return levelLoaded_; }
    // Level start (null): the scene, the scripts' "ResetGlobalsVars", the object scripts, slow
    // motion, every mechanic, mini-game, spawn point, the camera and the timeline back to their
    // start, counters and statistics emptied. A store: the scene's part and the common steps.
    void restoreCheckpoint(StateStore* store);
    // Replaces the saved checkpoint with a new store written by writeCheckpoint.
    void saveCheckpoint();
    // The scene, the runtime's own values, the timeline, the spawn points, the mechanics, the
    // mini-games, the camera, the collision listeners and the delayed messages, in that order.
    void writeCheckpoint(StateStore& store);
    // The last checkpoint saved; null before the first and after a level start.
    StateStore* savedCheckpoint() const { return checkpoint_.get(); }
    // Releases the references to the delayed messages' tables that writeCheckpoint took for that
    // store. The saved checkpoint's go when it is replaced or deleted; the runtime's end releases
    // every store's.
    void releaseCheckpointTables(const StateStore& store);
    // Whether a bow shot along the aim matrix (origin in its translation, direction its second
    // column) may be shown with the kill camera: the aimed scripted object passes the level's
    // kill-cam rules and the dropped flight line strikes it too. On success it gets "OnKillCam".
    bool checkKillCam(const Ozra::float3x4& aim, const std::vector<std::string>& objectTypes, float stepLength,
                      float dropFactor, bool fullyDrawn);
    // Appends each name not listed yet to the kill-cam object types (kept while the runtime lives).
    void addKillCamTypes(const std::vector<std::string>& names) override;
    // Appends each name not listed yet to the particle configurations to preload.
    void addParticleNames(const std::vector<std::string>& names);
    // The first object instance with a node of that name, in list order; false when none.
    bool findNodesByName(const std::string& nodeName, OnRObjectInstance*& object, ExtendedObjNode& node) const;
    // The game's own record; the runtime has none.
    virtual void* gameRecord() { return nullptr; }
    // The particle configuration loaded for that name, or null.
    Ozra::Particles::Particle* findParticleConfig(const std::string& name) const;
    size_t particleConfigCount() const { return particleConfigs_.size(); }
    DecalsManager* decalsManager() const { return decals_; }
    const std::vector<std::unique_ptr<OnRObject>>& levelModelTypes() const { return levelModelTypes_; }

    // Runtime queries.
    // A unit direction in the world's axes through the screen point (x over -aspect..aspect,
    // y down over -1..1) by the camera's projection.
    void screenToWorldDirection(float x, float y, Ozra::float3& direction) const;
    // Pauses every mechanic, the timeline and the camera's look targets; no counter: one resume
    // undoes any number of pauses.
    void pause();
    void resume();
    bool isPaused() const { return paused_; }
    // Every object with an AI script runs "Init" again on its next update, with no action.
    void resetObjectScripts();
    OnRSystem(const OnRSystem&) = delete;
    OnRSystem& operator=(const OnRSystem&) = delete;

    // One level frame, once per main-loop step: the sound fades, the time scale, (unless paused)
    // the delayed messages and the script-message queue, the deletion queue, the mini-game or
    // else the timeline, the spawn points, the scene, the collisions, the camera, the mechanics.
    void frame();
    // Once per drawn frame: the poses, the scene, the mechanics, the view, the mini-game and the
    // LS clock; while a full-screen video plays only the mini-game draws.
    void draw();
    // Removes every delayed message addressed to the object, releasing its table.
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

    // An on-rails object of the type of "Data/assets/<name>" (loaded with the variant as its
    // only variant folder), or null (a refused name or no scene). The caller owns it: the map
    // deletes what it gets. It has the runtime as its AI's runtime and is listed in mapInstances
    // until it dies.
    PhysicalObjInstance* createInstance(const std::string& typeName, int32_t kind, const std::string& aiGroup,
                                        const std::string& aiScript, bool preload, int32_t flag) override;
    // Loads the named type of the assets folder once: on loadQueue when one is set, else at once.
    void loadType(const std::string& typeName, const std::string& group, bool preload) override;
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
    // The same list, for an object made outside the factory (a weapon's model).
    void copyInstanceSetup(std::vector<ExternalCleaner*>& out) const { out = objectCleaners(); }

    // Appends a copy to the delayed messages; the runtime then owns its table reference.
    void queueMessage(const MessageToSendInfo& message);
    void queueMessage(float delay, ScriptedObjInstance* receiver, const std::string& messageType, int tableRef)
    {
        queueMessage(MessageToSendInfo{delay, messageType, receiver, nullptr, tableRef});
    }
    // Delivered to every object of the spawn point when the delay has passed.
    void queueSpawnPointMessage(float delay, SpawnPoint* target, const std::string& messageType)
    {
        queueMessage(MessageToSendInfo{delay, messageType, nullptr, target, -1});
    }
    // Appended to the script-message queue with a copy of the parameters; sender null: the scene.
    void queueScriptMessage(ScriptedObjInstance* sender, ScriptedObjInstance* target, const std::string& type,
                            const Ozra::ScriptParams& params);
    // The object is deleted in the next level frame's deletion step (queued once).
    void queueObjectDeletion(ScriptedObjInstance* object);
    float distanceFromCamera(const Ozra::float3& point) const;
    // A world point on the screen through the camera's view and projection, in units of half the
    // view height: (0, 0) at the centre, x right over -aspect..aspect, y down over -1..1 for points
    // in view. behind: the point is not in front of the camera; a point in the camera's plane
    // gives (0, 0).
    Ozra::float2 projectToScreen(const Ozra::float3& point, bool& behind) const;
    // The main view's width / height.
    float getScreenAspect() const { return aspect; }
    // Takes the aspect of the main view's picture (ScreenView 0), once a window shows it; each
    // level step and drawn frame reads it first, so aiming, projecting and drawing agree.
    void readScreenAspect();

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
    // The level module's flag; wide enough for the pointer it carries.
    void setLevelFlag(intptr_t value) { levelFlag = value; }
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

    // Slow motion. A factor above 1 is 1, one of 0 or below 0.01, one below the smallest normal
    // float that float; one that is not finite is ignored (-1). Factor 1 ends the requests
    // marked removedByCancelAll (or, with none held, lets the scale climb back to 1) and returns
    // -1. Id -1 makes a new request, active when its factor is the lowest; another id updates
    // that request (-1 when none has it). rampTime: seconds for a change of 1.0 in the scale;
    // 0.5 when it is not positive or not finite.
    int requestSlowMotion(float factor, bool removedByCancelAll, int id, float rampTime);
    // Id -1 removes every request marked removedByCancelAll, another id that request; the
    // lowest factor left becomes the target.
    void cancelSlowMotion(int id);
    // One step of the time scale toward the active request's factor (1 with none): sets
    // gameFrameTime, gameStepRate, the scene's sound speed and the slow-motion factor.
    void updateTimeScale();
    // One level frame of the sound fades, in channel order.
    void updateSoundFades();
    // Fades a playing channel over time game seconds: to silence for amount 0, else up by the
    // amount. A time of 0 or one not finite sets the end volume at once.
    void fadeSound(int channel, float time, float amount);
    // A new shot id; the shot is pending (and counted as fired) for players 0 and 1 only.
    int newShotId(int player);
    // Counts a statistic of player 0 or 1 that the statistics list holds: a shot id of 0 or more
    // counts only while that shot is pending (once, and not ten game seconds after it was
    // fired); a negative value adds 1, another keeps the highest value.
    void countStat(const std::string& name, int player, int shotId, int value);
    struct SlowMotionRequest {
        int id;
        float factor;    // 0 < factor < 1
        float rampTime;  // seconds for a change of 1.0 in the scale
        bool removedByCancelAll;
    };
    struct SoundFade {
        float step;      // volume removed per level frame; negative raises it
        float timeLeft;  // game seconds
    };
    std::vector<SlowMotionRequest> slowMotionRequests;
    int activeSlowMotionRequest = -1;            // index into slowMotionRequests, -1 none
    static inline int nextSlowMotionRequestId = 0;  // process-wide; after 100000 it is 0 again
    std::map<int, SoundFade> soundFades;         // by sound channel id
    Ozra::SoundSample* findPreloadedSound(const std::string& name);
    // The first object with an AI whose model file is the name ignoring case (type name +
    // ".3dn"): its AI's name in scriptName; scriptName is left as it was when none matches.
    bool findObjectByModel(const std::string& name, std::string& scriptName) const;
    ScriptedObjInstance* findObjectWithNode(const std::string& nodeName) const;

    // Handed to the runtime's later parts: kept as given.
    struct PlayedSound {
        std::string name;
        float volume;
        SoundParams params;
    };
    // Shots and splash damage.
    // One weapon shot: the ray from origin to origin + ray through the scene with the force and
    // penetration budget; impulses, effects, a splash (radius, impulse, damage; radius 0: none)
    // and the "OnHit" / "OnNonContactHit" messages. Every call is counted and the first
    // kShotLogSize are logged as given. Virtual so that tests can record the weapons' shots.
    virtual void hit(const Ozra::float3& origin, const Ozra::float3& ray, float force, float damage, int penetration,
             const Ozra::float3& particleScale, const Ozra::float3& splash, float decalSize, int shooter,
             int accuracyId, const Ozra::ScriptParams& weaponParams, bool emitShotEffects);
    // A cosmetic shot ("EmmitShotEffect"): direction is the ray (direction times length), damage
    // the impulse handed to the bodies, flag whether enemy surfaces show effects.
    void shootRay(const Ozra::float3& from, const Ozra::float3& direction, float damage, bool flag);
    void splashDamage(const Ozra::float3& centre, float halfSize, float force, float damage, ScriptedObjInstance* owner,
                      int shooter, int accuracyId);
    // Whether a ray result stops a shot: the material table does not hold its material, or the
    // material answers contacts. Results on other materials are passed over.
    bool answersContact(const PhysicsScene::CollisionResult& result) const;
    // The nearest result that answers contacts, or null.
    const PhysicsScene::CollisionResult* firstContactResult(
        const std::vector<PhysicsScene::CollisionResult>& results) const;

    // Collision events: the step's contacts to "OnCollision" messages and collision effects.
    void handleCollisions();
    // handleCollisions' work on the given contact records, in their order.
    void processCollisions(const std::vector<PhysicsScene::ContactResult>& records);
    // Running collision-effect cooldowns: the pair of objects (lower address first) to the game
    // seconds left. Kept across frames, emptied at a checkpoint restore.
    std::map<std::pair<const PhysicalObjInstance*, const PhysicalObjInstance*>, float> collisionCooldowns;
    int collisionEffectsMade = 0;  // emitCollisionEffects calls made by contacts
    // Messages sent by shots, splashes and contacts since the runtime was made (the program's summary).
    int onHitSent = 0, onNonContactHitSent = 0, onSplashQueued = 0, onCollisionSent = 0;
    // A weapon shot as hit was given it, with where the camera stood.
    struct ShotRecord {
        Ozra::float3 camera;
        Ozra::float3 origin;
        Ozra::float3 ray;
        float damage;
        int shooter;
        int accuracyId;
    };
    static constexpr size_t kShotLogSize = 64;
    int hitCalls = 0;                           // hit calls since the runtime was made
    std::vector<ShotRecord> shotLog;            // the first kShotLogSize of them
    std::map<std::string, int> onHitByTarget;   // "OnHit" messages of hit by the target's type name

    // Hit effects.
    void emitHitEffects(const PhysicalMaterial& material, const PhysicsScene::CollisionResult& result,
                        const Ozra::float3& particleScale, const Ozra::float3& direction, float decalScale);
    void playRandomSound(const PhysicalMaterial& material, const PhysicsScene::CollisionResult& result);
    void sprayDecals(const PhysicalMaterial& material, const PhysicsScene::CollisionResult& result,
                     const Ozra::float3& direction, float scale);
    void placeBodyDecal(const PhysicsScene::CollisionResult& result, const std::string& texture, float size,
                        float depth);
    void emitCollisionEffects(const PhysicalMaterial& material, const Ozra::float3& point);
    void playStepSound(const Ozra::float3& point, float volume);
    // placeBodyDecal calls sprayDecals made, splats and decals together.
    int marksAsked = 0;

    void registerForKillCam(ScriptedObjInstance* object) { killCam.push_back(object); }
    void omitFullTighteningForKillCam(ScriptedObjInstance* object) { killCamOmitted.push_back(object); }
    void setReceivesCollisionMessages(ScriptedObjInstance* object, bool on, float minimumImpulse);
    // Records the call; in a level's runtime a preloaded sound of that name (any case) plays in
    // the level sound group: once for time -1, else looping and stopped by the scene after time
    // seconds.
    void playPreloadedSound(const std::string& name, float time);
    // Starts a script sound in the scene's sound group (3D at the named node of its object, or at
    // the object, when the parameters say so) and records it; returns its handle, or null when the
    // scene started nothing. Without a scene the handle is a counter.
    void* startScriptSound(const std::string& name, const SoundParams& params, float volume);

    // The level's scene: script sounds play in its sound group. Null: sounds are only recorded.
    // Owned when createScene made it, else set from outside.
    MyGameplayScene* scene = nullptr;
    Ozra::float3 cameraPosition = {0, 0, 0};
    float aspect = 16.0f / 9.0f;  // the main view's picture width / height in pixels (readScreenAspect)
    int difficulty = 2;           // 1 to 4
    int qualityLevel = 0;         // 0 high, 1 medium, 2 low
    std::string levelFolder;      // put in front of the level's file names
    float effectsVolume = 1.0f;   // the last volume setSoundEffectsVolume gave
    intptr_t levelFlag = 0;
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
    Ozra::BatchQueue* loadQueue = nullptr;  // set while a map loads with a batch queue
    int instancesMade = 0;                  // by createInstance
    // Lower-cased file name -> sound; a level's runtime holds one reference on each.
    std::map<std::string, Ozra::SoundSample*> preloadedSounds;
    std::map<ScriptedObjInstance*, float> collisionReceivers;
    PhysicalMaterialMap physicalMaterials;

    // The level frame's queues.
    std::vector<MessageToSendInfo> delayedMessages;
    std::deque<QueuedScriptMessage> scriptMessages;
    std::vector<ScriptedObjInstance*> deletionQueue;
    // The milliseconds the script-message queue's budget is measured on; empty: the clock.
    std::function<double()> messageClock;
    static constexpr double kMessageBudgetMs = 3.0;
    int messagesDelivered = 0;        // delayed messages a receiver took
    int queuedMessagesDelivered = 0;  // script-message queue entries a receiver took
    int objectsDeleted = 0;           // by the deletion queue
    // Segments drawn as debug lines while shotDebug is set (green start, red end).
    bool shotDebug = false;
    std::vector<std::pair<Ozra::float3, Ozra::float3>> shotDebugLines;

    std::vector<ScriptedObjInstance*> killCam, killCamOmitted;
    // The object types the kill cam knows: the particle names of the weapons' models.
    std::vector<std::string> killCamTypes;
    // Set by the running stage mini-game while exactly one enemy of its stage lives.
    bool lastEnemyMode = false;
    ScriptedObjInstance* lastEnemy = nullptr;  // not owned
    std::vector<PlayedSound> played;
    std::vector<std::pair<std::string, float>> sceneProps;  // every blend asked for: path, seconds

    // The level frame's state as the level start leaves it; the level frame gives it its work.
    int timelineSlowMotionId = -1;
    float timeScale = 1.0f;
    float checkpointFloat = 1.0f;
    bool rampingUp = false;
    int frameCount = 0;                   // level frames since the level start
    int64_t framesSinceScaleChange = 0;   // both zeroed whenever the time scale changes
    int updatesSinceScaleChange = 0;
    static inline int frameNumber = 0;    // process-wide: after every update; stamps pending shots
    static inline int nextShotId = 0;     // process-wide, from 0 at the level start
    std::vector<std::pair<int, int>> pendingShots;        // shot id, frame number
    int shotsFired[2] = {0, 0};                           // per player
    std::vector<std::map<std::string, int>> statistics;  // one map per player; the game sizes it

private:
    void destroyLevel();
    // gameStepRate, gameFrameTime, the counters since the change, the scene's sound speed and
    // the slow-motion factor from the time scale.
    void applyTimeScale();
    void preloadSounds();
    void loadLevelModels(const std::vector<std::string>& paths);
    bool readLevelConfig(const std::string& folder, int quality, std::vector<std::string>& models,
                         std::string& lsFile);
    void runQueuedLoads(Ozra::BatchQueue& queue);
    void loadParticleConfigs();
    // The physical materials' sounds from the sound cache and their particle names for preloading.
    void loadMaterialEffects();
    // One sound of the set at random, placed at the point with that volume.
    void playMaterialSound(const MaterialSoundSet& set, const Ozra::float3& at, float rangeNear, float rangeFar,
                           float volume);

    // One level frame's work between the counters.
    void update();
    void deliverDelayedMessages();
    void deliver(MessageToSendInfo& message);
    void drainScriptMessages();
    void runDeletionQueue();
    void deleteQueuedObject(ScriptedObjInstance* object);
    // Every queued message goes, its parameters and table reference released.
    void dropAllMessages();
    double messageClockMs() const;

    // Set while the delayed messages are walked: messages queued meanwhile wait in arriving_ for
    // the next frame, so a message answered at once cannot keep the walk going.
    bool walkingDelayed_ = false;
    // The contact records of the last collision step (one buffer reused frame to frame).
    std::vector<PhysicsScene::ContactResult> contacts_;
    // The results of the kill-cam check's rays (one buffer reused check to check).
    std::vector<PhysicsScene::CollisionResult> killCamRays_;
    std::vector<MessageToSendInfo> arriving_;
    int soundCounter_ = 0;
    Ozra::SoundManager* sounds_ = nullptr;

    // Set by the level constructor: the runtime owns a scene, a decal manager and the shared
    // Lua state's end.
    bool levelRuntime_ = false;
    std::unique_ptr<ObjectLuaFunctions> luaFunctions_;
    std::unique_ptr<MyGameplayScene> ownedScene_;
    DecalsManager* decals_ = nullptr;  // also first in mechanics
    Ozra::Particles::ConfigManager* particleManager_ = nullptr;
    std::vector<std::unique_ptr<OnRObject>> levelModelTypes_;
    std::map<std::string, Ozra::Particles::Particle*> particleConfigs_;
    std::string sceneProps_, mapFile_;
    bool levelLoaded_ = false;
    bool paused_ = false;
    std::unique_ptr<StateStore> checkpoint_;
    // The registry references each store written by writeCheckpoint holds to the tables of the
    // delayed messages it saved.
    std::map<const StateStore*, std::vector<int>> checkpointTables_;
    // Checkpoints: the saved one released and deleted; every store's references and the saved
    // checkpoint released (the runtime's end); the level start's steps; a store's steps.
    void dropSavedCheckpoint();
    void releaseAllCheckpointTables();
    void restartLevel();
    void restoreFromStore(StateStore& store);
};

// The statistics counter "game.spawned objs" (the objects the spawn points hold), which start-up
// registers and hands in; null until then.
void setSpawnedObjectsCounter(Ozra::StatCounter* counter);
Ozra::StatCounter* spawnedObjectsCounter();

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

// The registration of the object functions for one runtime; the functions forget the runtime
// when it goes (before the runtime closes the shared Lua state).
class ObjectLuaFunctions {
public:
    explicit ObjectLuaFunctions(OnRSystem* runtime);
    ~ObjectLuaFunctions();
    ObjectLuaFunctions(const ObjectLuaFunctions&) = delete;
    ObjectLuaFunctions& operator=(const ObjectLuaFunctions&) = delete;

private:
    OnRSystem* runtime_;
};
// The runtime the functions use, or null (none alive).
OnRSystem* objectFunctionsRuntime();
