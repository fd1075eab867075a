// An extended object type: a physical object type with the side files beside its model, which
// give it named animations with timed events, logical layers over the model's level-of-detail
// layers with their distance ranges, and lens flares on light nodes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/core/maths/maths.h"
#include "game/scene/physics/physical_obj_loader.h"

namespace Ozra {
class SoundCache;
class SoundSample;
}  // namespace Ozra

class ExtendedObj;
class FlareSystem;

// Where a type takes its lens-flare configurations from (the gameplay scene's flare cache).
class FlareSource {
public:
    virtual ~FlareSource() = default;
    // The configuration of that name, or null.
    virtual FlareSystem* getFlareSystem(const std::string& name) = 0;
};

// A timed event of an extended object's animation.
struct AnimationEvent {
    enum Kind : int32_t { kLayer = 0, kParticle = 1, kSound = 2, kSpeed = 3, kSoundChange = 4 };

    struct Sound {
        std::string name;
        Ozra::SoundSample* sample = nullptr;  // a reference held from the type's sound cache
    };
    struct Key {
        float intensity = 1.0f;
        float power = 1.0f;
        float size = 1.0f;
        float timeMs = 0.0f;
    };

    bool enabled = true;
    uint32_t time = 0;
    std::string name = "NULL";
    int32_t kind = kLayer;
    std::vector<int32_t> layers;
    std::string particleName = "NULL";
    int32_t node = -1;
    float speed = 0.0f;
    Ozra::float3x4 localTransform = Ozra::float3x4::identity();
    bool is2D = true;
    int32_t lastChoice = -1;
    std::vector<Sound> sounds;
    int32_t duration = 0;
    float volume = 1.0f;
    float volumeMin = -1.0f;
    float volumeMax = -1.0f;
    float loopTime = 0.0f;
    float rangeNear = 1.0f;
    float rangeFar = 100.0f;
    int32_t curve = 1;
    int32_t priorityPercent = 1;
    float period = 0.0f;
    std::string targetName;
    float targetVolume = 0.0f;
    float fadeTime = 0.0f;
    bool stopAfterFade = false;
    int32_t shapeMode = 0;
    float power = 1.0f;
    float size = 1.0f;
    float intensity = 1.0f;
    std::vector<Key> keys;
    std::vector<float> shapeParams = {0.0f, 0.0f, 0.0f};
};

struct ExtendedObjAnimation {
    ExtendedObj* owner = nullptr;
    bool isStatic = false;
    float start = 0.0f;  // frames
    float end = 0.0f;
    std::string name;
    std::vector<AnimationEvent> events;
};

struct LodRange {
    float near = -1.0f;
    float far = -1.0f;
};

struct AnimationRange {
    float start;
    float end;
};

class ExtendedObj : public PhysicalObjLoader {
public:
    ExtendedObj(Ozra_render::ITextureMap* resources, Ozra::SoundCache* sounds);
    ~ExtendedObj() override;

    // Loads the model, its physics and its side files. usedParticles, when given, collects the
    // particle effects the events use (each once); flareSource may be null (no flares found).
    void load(const std::string& modelPath, bool loadMaterials, std::vector<std::string>* usedParticles,
              FlareSource* flareSource);

    // The level-of-detail file of the loaded model; null: there is none.
    void readLodFile(Ozra::IFile* file);
    // The events file of the loaded model (path names it in messages), with the particle effects
    // available; false when it fails, every animation read then discarded.
    bool readEventsFile(Ozra::IFile* file, const std::string& path, const std::vector<std::string>& particles,
                        std::vector<std::string>* usedParticles);
    // Gives every entry of every sound event its sample from the sound cache.
    void acquireSounds();
    // Finds the flare configuration of every light node named "*FLARE(*)".
    void findFlares(FlareSource* flareSource);

    int getLayerCount() const { return int(layerNames.size()); }
    std::string getLayerName(int n) const { return layerNames[size_t(n)]; }
    int getAnimationCount() const { return int(animations.size()); }
    AnimationRange getAnimationRange(int n) const { return {animations[size_t(n)].start, animations[size_t(n)].end}; }
    int findAnimation(const std::string& name) const;
    int getNodeId(const std::string& nodeName) const;

    Ozra::SoundCache* soundCache;
    std::string eventsPath;
    Ozra_render::ITextureMap* resources;
    std::string levelDirectory;  // particle effects live in its "particle" folder
    std::vector<std::vector<int32_t>> layerGroups;
    std::vector<std::string> layerNames;
    std::vector<LodRange> lodRanges;
    std::map<const Ozra::RenderScene::ObjectLoader::Node*, FlareSystem*> flares;
    std::vector<ExtendedObjAnimation> animations;

private:
    // Reads the pieces of one event line from index 4; false when the line ends early.
    bool readEventPieces(AnimationEvent& e, const std::vector<std::string_view>& pieces, std::string_view kindWord,
                         const std::vector<std::string>& particles, std::vector<std::string>* usedParticles);
    void setWholeModelAnimation();
};
