// A level's map ("hf3map"): the text file the level editor exports. It places the map's point
// and spot lights, its objects (made by the level runtime's object factory), its constructs and
// its visibility volumes (zones, portal volumes and occluders), and names the scene layers.
//
// Reading happens in two stages: readHf3Map turns the file's lines into plain records (it needs
// nothing but the lines), and SceneMap builds the scene's map from them: lights in the scene's
// light lists, map objects and their instances, constructs and volumes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maths/maths.h"

namespace Ozra {
class BatchQueue;
}
namespace Ozra::RenderScene {
class Scene;
class VisibilityBuilder;
}  // namespace Ozra::RenderScene

class ObjectFactory;
class PhysicalObjInstance;
class SceneLights;
struct MapPointLight;
struct MapSpotLight;

// ------------------------------------------------------------------ records of the file

struct MapLightEntry {
    bool spot = false;
    bool oldFormat = false;
    int32_t line = 0;  // the type line, counted from 0
    std::string name;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    float range = 0.0f;
    float intensity = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f;  // clamped to 0..1
    float innerAngle = 0.0f, outerAngle = 0.0f;   // spot lights
    // Current format: the map's shadow flag (non-zero casts shadows). Old format: the
    // shadow-off flag (0 casts shadows).
    int32_t shadowFlag = 0;
    int32_t layer = 0;
    float shadowFadeStart = 20.0f;
    float shadowFadeEnd = 30.0f;
    std::string flareName;
    float flareScale = 1.0f;
    bool hasFlareScale = false;
};

struct MapObjectEntry {
    int32_t line = 0;
    std::string name;
    std::string aiGroup;
    std::string aiScript;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    std::string typeName;  // empty for the old format's objects
    std::string listName;  // the key of the caller's named-object list (the type name as written)
    int32_t layer = 0;
};

struct MapConstructEntry {
    int32_t line = 0;
    std::string name;
    std::string fileName;
    std::string setName;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
};

struct MapVolumeEntry {
    int32_t line = 0;
    std::string name;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    float height = 0.0f;
    std::vector<Ozra::float2> outline;
    int32_t kind = 0;  // 0 zone, 1 portal volume, 2 marked portal volume, 3 occluder
};

struct MapFileContents {
    bool currentFormat = false;
    std::vector<std::string> layers;  // scene layers 1, 2, ... in order
    std::vector<MapLightEntry> lights;  // in file order, point and spot mixed
    std::vector<MapObjectEntry> objects;
    std::vector<MapConstructEntry> constructs;
    std::vector<MapVolumeEntry> volumes;
    int32_t droppedEntries = 0;  // cut off by the end of the file, or rejected
};

// Reads the map's lines (already narrowed to 8-bit characters). A cut entry is dropped with one
// line on standard output naming fileName and the entry's line (counted from 1).
void readHf3Map(const std::vector<std::string>& lines, const std::string& fileName, MapFileContents& out);

// The text after the first ':' of a keyed line read as an integer or a number, clamped to the
// field's range; the fallback when the line has no ':'.
int32_t mapLineInt(const std::string& line, int32_t fallback);
float mapLineFloat(const std::string& line, float fallback);

// Whether an outline is convex and counter-clockwise with at least three points (and finite).
bool isValidOutline(const std::vector<Ozra::float2>& outline);

// ------------------------------------------------------------------ the scene's map

class SceneMap;

// One object line of the map.
struct MapObject {
    MapObject(SceneMap* owner) : map(owner) {}
    // Deletes the instance.
    ~MapObject();
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;

    // Switches the instance's node layers off (keeping its mask) or back on; nothing without an
    // instance or when on equals enabled.
    void setEnabled(bool on, bool byLayer);

    bool enabled = true;
    bool enabledByLayer = false;
    SceneMap* map;
    PhysicalObjInstance* instance = nullptr;  // owned
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    std::string savedLayerMask;
    int32_t layer = 0;
    std::string aiGroup, aiScript, typeName, name;
};

// One object of a construct's definition.
struct ConstructObject {
    std::string typeName, aiGroup, aiScript;
};

// A construct placed by the map: the instances made from its definition, all at its transform.
class HF3mapConstruct {
public:
    HF3mapConstruct(std::string name, SceneMap* map, std::vector<PhysicalObjInstance*> instances = {});
    ~HF3mapConstruct();
    HF3mapConstruct(const HF3mapConstruct&) = delete;
    HF3mapConstruct& operator=(const HF3mapConstruct&) = delete;

    // Reads the definition from "data\assets\" + fileName + ".cnst" when that file exists.
    void loadDefinition(const std::string& file, const std::string& set);
    void setTransform(const Ozra::float3x4& m);
    // Takes this construct's instances out of others, then deletes every instance, last first.
    void removeInstances(std::vector<PhysicalObjInstance*>& others);

    SceneMap* map;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    std::vector<PhysicalObjInstance*> instances;  // owned
    std::vector<ConstructObject> objects;
    std::string name;
    std::string fileName;
    std::string setName = "stdc";
};

// One zone, portal volume or occluder.
struct VisibilityVolume {
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    SceneMap* map = nullptr;  // null once removed
    std::vector<Ozra::float2> outline;
    float height = 0.0f;
    std::string name;
    int32_t kind = 0;
    bool enabled = true;
    int32_t slot = -1;
};

// The map records of one scene and what they act on.
class SceneMap {
public:
    struct Links {
        SceneLights* lights = nullptr;
        ObjectFactory* factory = nullptr;
        Ozra::RenderScene::VisibilityBuilder* visibility = nullptr;
        Ozra::RenderScene::Scene* renderScene = nullptr;  // asked whether zones are used; may be null
        std::function<void(const std::string&)> addSceneLayer;
        std::function<void()> resetSceneLayers;  // back to the single layer "Scene"
        const bool* lightShadows = nullptr;      // the scene's switch; null: off
        // The Lua table name of an instance's AI script, empty without one (the script types tell).
        std::function<std::string(PhysicalObjInstance*)> scriptTable;
        // Whether an instance has an AI script (its table name may still be empty).
        std::function<bool(PhysicalObjInstance*)> hasScript;
        // One game step of a scripted instance (its action and its AI); nothing for other instances.
        std::function<void(PhysicalObjInstance*)> updateScripted;
    };

    explicit SceneMap(Links links);
    ~SceneMap();
    SceneMap(const SceneMap&) = delete;
    SceneMap& operator=(const SceneMap&) = delete;

    // Clears the map, reads the file at path (any encoding) and builds the map from it. With a
    // queue, the types are loaded first and the instances made by a task queued after them.
    // False, with one line naming the file, when it does not open.
    bool loadHf3Map(const std::string& path, std::vector<MapPointLight*>* pointLights,
                    std::vector<MapSpotLight*>* spotLights,
                    std::vector<std::pair<MapObject*, std::string>>* namedObjects,
                    std::vector<HF3mapConstruct*>* constructsOut, std::vector<VisibilityVolume*>* volumesOut,
                    bool preload, Ozra::BatchQueue* queue);
    // The same from lines already read.
    void buildFrom(const MapFileContents& contents, std::vector<MapPointLight*>* pointLights,
                   std::vector<MapSpotLight*>* spotLights,
                   std::vector<std::pair<MapObject*, std::string>>* namedObjects, bool preload,
                   Ozra::BatchQueue* queue);
    void createMapObjects(bool preload);
    // Spot lights, point lights, map objects, constructs, volumes; then the layers.
    void clearMap();
    void rebuildVisibility();
    // Map objects of the layer switch (the scene switches its lights).
    void setLayerEnabled(int32_t layer, bool on);
    // Every map-object and construct instance: the level-of-detail multiplier (extended objects),
    // the animation pose for drawing.
    void applyLod(float multiplier);
    void applyAnimationPoses();
    // The instance of the first map object of that name (case-sensitive), or null.
    PhysicalObjInstance* findObjectByName(const std::string& name) const;
    // A dying instance leaves every record that holds it.
    void objectRemoved(PhysicalObjInstance* object);

    // Whether the instance has an AI script, and whether that script carries Lua state of its own
    // (a table name neither empty nor containing "static"), which a checkpoint saves.
    bool instanceHasScript(PhysicalObjInstance* instance) const;
    bool savesScriptState(PhysicalObjInstance* instance) const;
    // A new instance for the object as at map load (without preloading), placed and on its first
    // animation; the old one, if any, is deleted. The object is left without one when the factory
    // makes none.
    void remakeInstance(MapObject& object);
    // Every map-object instance, then every construct instance, one game step (updateScripted).
    void updateScriptedObjects();
    void updateConstructObjects();

    // Makes the instances of a construct's definition, places them and links their scripts.
    void makeConstructInstances(HF3mapConstruct& construct, bool preload);

    std::vector<std::unique_ptr<MapObject>> mapObjects;
    std::vector<std::unique_ptr<HF3mapConstruct>> constructs;
    std::vector<std::unique_ptr<VisibilityVolume>> volumes;
    Links links;

private:
    void updateVolume(VisibilityVolume& volume);
    // Takes the volume out of the list and the builder; rebuild then re-registers the rest.
    void removeVolume(VisibilityVolume* volume, bool rebuild = true);
    // Whether portals should follow changes at once: the render scene's zones switch, else the builder's own.
    bool autoPortalsWanted() const;
};
