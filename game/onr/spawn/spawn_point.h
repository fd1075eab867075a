// A place in the level where the timeline makes enemies or constructs appear, with the path they
// then follow: it owns what it spawned, moves it along the path each game step, sends the
// messages its scripts asked for near the path's end, counts down a lifetime, keeps delayed and
// conditional spawn requests and takes part in checkpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/core/scripting/script_value.h"
#include "engine/renderscene/object_loader.h"
#include "game/scene/level_runtime_links.h"

class AiScriptInstance;
class OnRObject;
class OnRObjectInstance;
class OnRSystem;
class ScriptedObjInstance;
class SpawnPoint;
class StateStore;

// The respawn records of the stage mini-game, as conditional spawn requests ask them.
class DeathInfoInterface {
public:
    // True when a respawn record holds a spawn point of that name: its enemy died and waits.
    virtual bool isWaiting(const std::string& spawnPointName) = 0;
    // Drops every respawn record of the spawn point (after a conditional spawn succeeded).
    virtual void forget(SpawnPoint* spawnPoint) = 0;
    virtual ~DeathInfoInterface() = default;
};

class SpawnPoint {
public:
    // One spawned object and where it stands on the path.
    struct SpElem {
        float progress = 0;           // fractional key index
        float scriptProgress = 0;
        float metresLeftThreshold = -1;
        float progressLeftThreshold = -1;
        std::string message;
        float distance = 0;           // metres travelled
        OnRObjectInstance* object = nullptr;  // owned
    };
    struct PathKey {
        Ozra::float3x4 transform;
        float distance = 0;
    };
    struct SpawnRequest {
        float delay = 0;
        float lifetime = -0.1f;
        bool spawned = true;
        int kind = 0;  // 0 at once, 1 when the watched points are alive, 2 when they are dead
        std::vector<SpawnPoint*> watched;
        DeathInfoInterface* deathInfo = nullptr;
        Ozra::ScriptParams params;
        bool excludeFromKillCam = false;
    };
    struct TypeEntry {
        OnRObject* type = nullptr;
        std::string variant;
    };

    explicit SpawnPoint(OnRSystem* owner);
    ~SpawnPoint();
    SpawnPoint(const SpawnPoint&) = delete;
    SpawnPoint& operator=(const SpawnPoint&) = delete;

    // Empty names take the defaults; false when anything is spawned here already, or when the
    // type is not in the type list (reported).
    bool spawn(float lifetime, bool spawnedFlag, bool excludeFromKillCam, const std::string& variant = "",
               const std::string& typeName = "", const std::string& aiName = "");
    void queueSpawn(SpawnRequest request) { requests.push_back(std::move(request)); }
    // The type "data/assets/<type>" in the type list, knowing the variant's AI scripts.
    void addTypeVariant(const std::string& typeName, const std::string& variant);
    // One game step; timelineRan: no mini-game held the frame.
    void update(bool timelineRan);
    void clear();
    // Takes the object's element out (the last one moves into its place).
    void removeObject(const ScriptedObjInstance* object);
    bool isEmpty() const { return elements.empty(); }
    void clearQueue() { requests.clear(); }
    void save(StateStore& store);
    // Null store: level start or restart.
    void restore(StateStore* store);

    std::string getSceneLayer() const { return sceneLayer; }
    int indexOfObject(const ScriptedObjInstance* object) const;
    float metersLeft(const ScriptedObjInstance* object) const;
    void setMessageAtMetersLeft(const ScriptedObjInstance* object, float metres, const std::string& message);
    void setMessageAtProgressLeft(const ScriptedObjInstance* object, float percent, const std::string& message);
    void resetProgress();
    float pathProgress() const { return elements.empty() ? 0.0f : elements.front().progress; }
    void setPathProgress(float value);
    void useSpawnPointSpeed() { useSpeed = true; }
    void sendMessage(const std::string& messageType, const Ozra::ScriptParams& params, int paramsRef);
    AiScriptInstance* firstObjectAi() const;
    void applyRequestParams(size_t index);

    float keyIndexAtDistance(float d) const;
    float distanceAtKey(float x) const;
    Ozra::float3x4 pathTransformAt(float x) const;

    // Takes an object as an element of its own (the spawn's and the tests' way in).
    SpElem& addElement(OnRObjectInstance* object);

    bool isConstruct = false;
    bool spawnedFlag = false;
    std::string constructName;
    std::string info;
    bool useSpeed = false;
    float frameRate = 30.0f;
    bool excludeFromKillCam = false;
    OnRSystem* runtime = nullptr;
    std::vector<SpElem> elements;
    std::vector<SpawnRequest> requests;
    float lifetime = 0;
    float frameSpan = 0;
    float startFrame = -1;
    float endFrame = -1;
    float pathLength = 0;
    std::vector<PathKey> keys;
    const Ozra::RenderScene::ObjectLoader::Node* trackNode = nullptr;
    std::string defaultType;
    std::string name;
    std::string defaultVariant;
    std::string defaultAi;
    std::string sceneLayer;
    std::vector<TypeEntry> types;

private:
    void sendTo(SpElem& element);
    void applyParams(const Ozra::ScriptParams& params);
    // Places an element's object at the track node's pose at a time (mode 2).
    void placeAtTrack(SpElem& element, float time);
    void deleteElementAt(size_t index);
};
