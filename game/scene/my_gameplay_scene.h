// The world of one level: a physics scene that also owns what the level's map,
// scene-property files and constructs put into it: map lights, scene layers, the
// particle system and the buffer its particles are drawn through, lens-flare
// configurations and flares, game particle emitters, the scene-property sets and
// their blending, and the level's sounds in one sound group. The level runtime
// calls update once per game step and preDraw and draw once per drawn frame.
// Everything here runs on the game thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/particles/particle_system.h"
#include "engine/render/2d/image.h"
#include "engine/renderscene/camera.h"
#include "engine/renderscene/object_loader.h"
#include "engine/renderscene/visibility_builder.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/objects/game_emitters.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_scene.h"
#include "game/scene/properties/scene_lights.h"
#include "game/scene/properties/scene_props_manager.h"

namespace Ozra {
class BatchQueue;
}
namespace Ozra::Particles {
class ConfigManager;
}
namespace Ozra_render {
class IRenderQueue;
class ITextureMap;
}  // namespace Ozra_render

class FlareSystem;
class SceneFlare;
class StateStore;
class SceneMap;
struct MapObject;
class HF3mapConstruct;
struct VisibilityVolume;

// Makes and loads the object instances a map places (the level runtime implements it).
class ObjectFactory {
public:
    virtual ~ObjectFactory() = default;
    // An instance of a loaded type, or null.
    virtual PhysicalObjInstance* createInstance(const std::string& typeName, int32_t kind, const std::string& aiGroup,
                                                const std::string& aiScript, bool preload, int32_t flag) = 0;
    // Loads a type (in the background when a batch queue loads).
    virtual void loadType(const std::string& typeName, const std::string& groups, bool preload) = 0;
};

// What a level loads its resources from: the texture source of particles, lens flares and
// the object loader, the level directory and the root the flare configurations live under.
struct LevelResources {
    Ozra_render::ITextureMap* textures = nullptr;
    std::string levelDirectory;
    std::string flareRoot = "data";
    // The process's particle configurations; null: the scene keeps its own cache.
    Ozra::Particles::ConfigManager* particleConfigs = nullptr;
};

// The render-scene object the scene's particles are drawn through; never culled.
class ParticleBufferImpl : public Ozra::RenderScene::ParticleBuffer {
public:
    ParticleBufferImpl(Ozra::RenderScene::Scene* scene, Ozra::Particles::ParticleSystem* particles);
    // Render thread, under the scene's particle lock.
    void fillVertices(const Ozra::ViewFrustum& view, Ozra_render::IRenderQueue* queue) override;
    // Cuts the buffer off its particle system before that goes (game thread).
    void detachParticles(Ozra::RenderScene::Scene* scene);

private:
    Ozra::Particles::ParticleSystem* particles_;  // guarded by the scene's particle lock
};

struct SceneLayer {
    std::string name;
    int32_t index = 0;
};

// Reads LIGHT_SHADOWS[settings] of "data/config.lua" as a boolean (a missing entry is false).
bool lightShadowsSetting(const std::string& settings);

class MyGameplayScene : public PhysicsScene, public ExternalCleaner, public ExtendedObjScene, public FlareSource {
public:
    // props becomes the scene's live properties and is owned from then on. workerCount and
    // poster go to the physics scene (0: one collision worker per processor).
    MyGameplayScene(ObjectFactory* factory, MySceneProperties* props, const LevelResources& resources,
                    Ozra::SoundManager* sounds, int group, int workerCount = 0,
                    Ozra::RenderScene::FramePoster poster = &Ozra::queueFrameTask);
    ~MyGameplayScene() override;

    void setLightShadows(bool on) { lightShadows = on; }

    void update(const Ozra::float3& camera);
    void preDraw();
    void draw(const Ozra::float3x4& view, const Ozra::float4x4& projection, float aspect);

    // Layers: entry 0 is always "Scene"; names compare case-insensitively.
    void addSceneLayer(const std::string& name);
    int32_t findSceneLayer(const std::string& name) const;
    void setSceneLayerEnabled(int layer, bool on);
    const std::vector<SceneLayer>& sceneLayers() const { return layers; }
    // Forgets what follows the object: its node sounds.
    void objectRemoved(PhysicalObjInstance* object) override;
    PhysicsScene* physicsScene() override { return this; }

    // A sound that follows a node of an instance (by the node's name) until the instance goes.
    void addNodeSound(Ozra::SoundHandle handle, ExtendedObjInstance* instance, const std::string& nodeName)
    {
        nodeSounds_.add(handle, instance, nodeName);
    }
    const SceneNodeSounds& nodeSounds() const { return nodeSounds_; }

    // Sounds, all in the scene's sound group.
    Ozra::SoundManager* getSoundManager() override { return soundManager; }
    Ozra::SoundHandle playSound(Ozra::SoundSample* sample, uint32_t flags) override;
    Ozra::SoundHandle playSound3D(Ozra::SoundSample* sample, float rangeNear, float rangeFar, float priorityPercent,
                                  uint32_t flags, int curveCode) override;
    // The sound is stopped once the time has run out.
    void addTimedSound(Ozra::SoundHandle handle, float seconds) override;
    // The play calls made so far (playSound and playSound3D).
    int64_t soundsStarted() const { return soundsStarted_; }
    void setSoundsPaused(bool paused);
    void stopSounds();
    void setSoundSpeed(float speed);

    // Game emitters register themselves; the scene updates them while alive and deletes them after.
    void addEmitter(YourParticleEmitter* emitter) override;
    void removeEmitter(YourParticleEmitter* emitter) override;
    bool isEmitterAlive(YourParticleEmitter* emitter) override;
    Ozra::Particles::ParticleSystem* getParticleSystem() override { return &particles; }
    Ozra::Particles::ConfigManager* getParticleConfigs() override { return particleConfigs_; }
    std::string getLevelDirectory() const override { return resources_.levelDirectory; }
    // The level runtime makes its scene before it knows the level's folder.
    void setLevelDirectory(const std::string& directory) { resources_.levelDirectory = directory; }
    // The particles alive now over every configuration's layers.
    int liveParticles() const;

    // A scene flare of the configuration for an object's light node; null without one.
    ObjectFlare* createFlare(FlareSystem* configuration) override;
    void addFlare(SceneFlare* flare);
    void removeFlare(SceneFlare* flare);
    // The configuration of that name, loaded on first use; null when it does not load
    // (nothing kept, so a later call tries again).
    FlareSystem* getFlareSystem(const std::string& name) override;

    // The level's map: lights, objects, constructs, visibility volumes and scene layers.
    bool loadHf3Map(const std::string& path, std::vector<MapPointLight*>* pointLights,
                    std::vector<MapSpotLight*>* spotLights,
                    std::vector<std::pair<MapObject*, std::string>>* namedObjects,
                    std::vector<HF3mapConstruct*>* constructs, std::vector<VisibilityVolume*>* volumes, bool preload,
                    Ozra::BatchQueue* queue);
    void createMapObjects(bool preload);
    void clearMap();
    // The bounds are not used.
    void rebuildVisibility(const Ozra::float3& min, const Ozra::float3& max);
    SceneMap& map() { return *map_; }
    const SceneMap& map() const { return *map_; }
    // The instance of the first map object of that name (case-sensitive), or null.
    PhysicalObjInstance* findObjectByName(const std::string& name) const override;

    // Checkpoints: the scene's entry, its constructs (whose instances save themselves), its map
    // objects (those whose script carries Lua state save it) and the scene-property slots, in
    // that order. A restore reads them back in the same order; without a store it is a level
    // start, which puts the scene back into its freshly loaded state with scenePropsPath (the
    // level's first property file) as its look when a fade ran.
    void saveCheckpoint(StateStore& store);
    void restoreCheckpoint(const std::string& scenePropsPath, StateStore* store);

    // Map lights (the map loader adds them).
    MapPointLight* addPointLight() { return lights_.addPointLight(); }
    MapSpotLight* addSpotLight() { return lights_.addSpotLight(); }
    SceneLights& lights() { return lights_; }

    float getNearPlane() const { return currentProps->near; }
    float getFarPlane() const { return currentProps->far; }
    void setOmniNearPlane(float value) { currentProps->omniNear = value; }
    void setOmniFarPlane(float value) { currentProps->omniFar = value; }
    Ozra_render::IRenderQueue* currentRenderQueue() const;

    // Scene properties: every file of the level folder, "postprocess.png" as the overlay.
    void loadScenePropsFolder(const std::string& levelDirectory);
    void loadPropsSet(const std::string& path, ScenePropsParams& params);
    bool setSceneProps(const std::string& path);
    // Fades to name + ".scnprop" (name carries the directory) over seconds.
    void blendToSceneProps(const std::string& name, float seconds);
    void updateSceneProps(float dt);
    MySceneProperties& properties() { return *currentProps; }
    ScenePropsManager& propsManager() { return *propsManager_; }
    const ScenePropsFade& fade() const { return fade_; }
    // One line per slot holding a set: its index, path and weight.
    std::string describeSlots() const;

    // The level's decals from the level directory's "decals.3dn": name -> index.
    void loadDecals();
    const std::map<std::string, int32_t>& decals() const { return decalIndex; }
    // The loaded decal set: its materials and decal nodes.
    const Ozra::RenderScene::ObjectLoader& decalSet() const { return loader; }

    const Image& overlay() const { return overlayImage; }
    const Ozra::float3x4& listenerMatrix() const { return listenerTransform; }
    const Ozra::float3& listenerSpeed() const { return listenerVelocity; }
    const std::vector<YourParticleEmitter*>& emitterList() const { return emitters; }
    const std::vector<SceneFlare*>& flareList() const { return flares; }
    size_t timedSoundCount() const { return timedSounds.size(); }
    size_t playingSoundCount() const { return playingSounds.size(); }

    // Switches the program may set; the scene changes none of them itself.
    bool physicsEnabled = true;
    bool particlesEnabled = true;
    bool lightShadows = true;
    bool showPhysicsGraph = false;
    bool showOverlay = true;
    bool drawPhysicsDebug = false;
    Ozra::float3 particleForce = {0, 0, 0};
    // The compressor's reference level as the level's script last set it; nothing reads it yet.
    float compressorReferenceLevel = 0.0f;
    // The sound group the scene's sounds play in.
    int soundGroupIndex() const { return soundGroup; }

protected:
    // A configuration object before it loads (tests give their own).
    virtual std::unique_ptr<FlareSystem> newFlareSystem();

private:
    struct TimedSound {
        Ozra::SoundHandle handle = 0;
        float remaining = 0.0f;
    };

    void setLodMultiplier(float value);
    void restoreFromStore(StateStore& store);
    void restoreLevelStart(const std::string& scenePropsPath);

    float particleTime = 0.0f;
    float timeSinceDraw = 0.0f;
    std::vector<TimedSound> timedSounds;
    std::vector<SceneLayer> layers;
    // Goes after the particle system, whose particles still use its configurations.
    std::unique_ptr<Ozra::Particles::ConfigManager> ownParticleConfigs_;
    Ozra::Particles::ParticleSystem particles;
    ParticleBufferImpl* particleBuffer = nullptr;
    std::vector<YourParticleEmitter*> emitters;
    Ozra::RenderScene::ObjectLoader loader;
    std::map<std::string, int32_t> decalIndex;
    LevelResources resources_;
    Ozra::Particles::ConfigManager* particleConfigs_;
    std::map<std::string, std::unique_ptr<FlareSystem>> flareSystems;
    std::vector<SceneFlare*> flares;
    ObjectFactory* factory;
    Ozra::SoundManager* soundManager;
    int soundGroup;
    Ozra::float3x4 listenerTransform = Ozra::float3x4::identity();
    Ozra::float3 listenerVelocity = {0, 0, 0};
    int32_t msSinceDraw = 0;
    float timeSinceProps = 0.0f;
    ScenePropsFade fade_;
    std::unique_ptr<MySceneProperties> currentProps;
    std::unique_ptr<ScenePropsManager> propsManager_;
    std::optional<float> lastLodMultiplier;
    Ozra::RenderScene::VisibilityBuilder visibility;
    Image overlayImage;
    std::vector<Ozra::SoundHandle> playingSounds;
    int64_t soundsStarted_ = 0;
    SceneNodeSounds nodeSounds_;
    SceneLights lights_;
    std::unique_ptr<SceneMap> map_;
};

// A level's scene as the level runtime sets it up, before its map: the light-shadow switch of
// the quality level (LIGHT_SHADOWS), the decals, every property file of the level directory
// with its overlay, and the set firstProps (a file name without ".scnprop") as the current look.
std::unique_ptr<MyGameplayScene> createLevelScene(const LevelResources& resources, const std::string& firstProps,
                                                  const std::string& qualitySettings, Ozra::SoundManager* sounds,
                                                  int soundGroup);
