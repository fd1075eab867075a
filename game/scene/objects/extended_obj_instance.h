// A placed copy of an extended object type: a physical object instance that plays one of the
// type's named animations and fires its timed events as the animation passes them (layer
// switches, particle emitters and sounds at nodes, sound fades, speed changes), places the type's
// lens flares on their light nodes, applies the level-of-detail ranges, and saves and restores
// its playback at checkpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/sound/sound_manager.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/objects/game_emitters.h"
#include "game/scene/physics/physical_obj_instance.h"

class ExtendedObjInstance;
class PhysicsScene;

// A lens flare the scene places for an object's light node.
class ObjectFlare {
public:
    virtual ~ObjectFlare() = default;  // leaves the scene's flare list
    virtual void setTransform(const Ozra::float3x4& m) = 0;
    virtual void setColour(const Ozra::float4& colour) = 0;
    virtual void setVisible(bool visible) = 0;
};

// What an instance needs of the gameplay scene beyond the emitter list: its physics world, the
// emitters it spawned, the sounds its events start, and flares for its light nodes.
class ExtendedObjScene : public EmitterScene {
public:
    // The world the instance's bodies live in (the scene itself).
    virtual PhysicsScene* physicsScene() = 0;
    // Deletes the emitter and takes it out of the list, keeping the order; nothing when absent.
    virtual void removeEmitter(YourParticleEmitter* emitter) = 0;
    // False when the emitter is not in the list, else whether it is alive.
    virtual bool isEmitterAlive(YourParticleEmitter* emitter) = 0;
    virtual Ozra::SoundManager* getSoundManager() = 0;
    virtual Ozra::SoundHandle playSound(Ozra::SoundSample* sample, uint32_t flags) = 0;
    virtual Ozra::SoundHandle playSound3D(Ozra::SoundSample* sample, float rangeNear, float rangeFar,
                                          float priorityPercent, uint32_t flags, int curveCode) = 0;
    // The scene stops the sound once the time has run out.
    virtual void addTimedSound(Ozra::SoundHandle handle, float seconds) = 0;
    // A flare of that configuration in the scene's flare list; null when the scene draws none.
    virtual ObjectFlare* createFlare(FlareSystem* configuration) = 0;
    // The map object of that name; null when there is none (or the scene has no map).
    virtual PhysicalObjInstance* findObjectByName(const std::string&) const { return nullptr; }
};

// A node handle for scripts.
struct ExtendedObjNode {
    ExtendedObjInstance* instance = nullptr;
    Ozra::RenderScene::ObjectLoader::NodeI* node = nullptr;

    Ozra::float3x4 getMatrix() const;
    // The node in object space.
    Ozra::float3x4 getLocalMatrix() const;
    // The model node's per-frame value track at the instance's play time; 0 without values.
    float sampleFloatTrack() const;
    int getLayerIndex() const;
    Ozra::RenderScene::Camera* getCamera() const;
    // The model node's name; empty for a null node.
    std::string getName() const;
    // The instance is saved by its key and the node by its index among the instance's nodes.
    void save(StateStore& store);
    void restore(StateStore& store);
};

class ExtendedObjInstance : public PhysicalObjInstance, public ExObjEmitterOwner {
public:
    // The emitter of one of this instance's particle events.
    using ExObjEmitter = ::ExObjEmitter;

    struct NodeSound {
        Ozra::SoundHandle handle = 0;
        AnimationEvent* event = nullptr;
    };
    struct SoundFade {
        float from = 0.0f;
        float to = 0.0f;
        float duration = 0.0f;  // seconds
        float elapsed = 0.0f;
        bool stopAtEnd = false;
        AnimationEvent* target = nullptr;
    };
    struct Flare {
        Ozra::RenderScene::ObjectLoader::NodeI* node = nullptr;
        ObjectFlare* flare = nullptr;  // owned
    };

    ExtendedObjInstance(ExtendedObjScene* scene, ExtendedObj* type, const Ozra::float3x4& transform,
                        const std::vector<ExternalCleaner*>& deathListeners, const std::string& layerSelection);
    ~ExtendedObjInstance() override;

    int getType() const override { return 1; }
    void setAnimationTime(float frames) override;
    void setTransform(const Ozra::float3x4& m, int mode) override;
    void setLayerMask(const std::string& mask) override;
    std::string getLayerMask() const override { return layerMask; }
    void restore(StateStore& store, uintptr_t key) override;
    void save(StateStore& store) override;

    ExtendedObj* getExtendedType() const { return type; }
    int getAnimation() const { return animation; }
    void setAnimation(int index);
    float getPlayTime() const { return playTime; }
    // Advances the animation by frames, firing the events passed; true once it has reached its end.
    bool updateAnimation(float frames);
    void fireStartEvents();
    void fireEvents(int animation, float from, float to, bool includeFrom, bool includeTo);

    void setLayerVisible(int logicalLayer, bool visible);
    void setLayerVisibleByName(const std::string& name, bool visible);
    void resetLayerMask();
    bool isModelLayerVisible(int modelLayer) const;
    void applyLod(float multiplier);

    ExtendedObjNode getNode(int index);
    ExtendedObjNode findNode(const std::string& name);
    int findNodeIndex(const std::string& name) const;
    ExtendedObjNode getNodeById(int id);
    int getNodeCount() const;
    int getNodeId(const std::string& name) const;

    void setSoundVolume(const AnimationEvent* e, float volume);
    float getSoundVolume(const AnimationEvent* e);
    void stopSounds(const AnimationEvent* e);

    Ozra::float3x4 emitterPlacement(int32_t node) const override;

    bool startEventsFired = false;
    ExtendedObjScene* scene;
    bool stopEmittersOnSeek = true;
    std::vector<NodeSound> nodeSounds;
    std::vector<ExObjEmitter*> emitters;  // the scene owns them
    std::vector<Flare> flares;
    std::vector<SoundFade> fades;
    std::string eventLayerMask;  // per logical layer
    std::string layerMask;       // per logical layer, set by the owner
    float playTime = 0.0f;       // frames
    int32_t animation = 0;
    int64_t eventsFired = 0;     // enabled events fired so far
    Ozra::float3 distance = {0, 0, 0};
    Ozra::float3 speed = {0, 0, 0};

private:
    // The current animation, or null when the index lies outside the type's list.
    const ExtendedObjAnimation* current() const;
    Ozra::RenderScene::ObjectLoader::NodeI* nodeById(int id) const;
    // Whether an event's node exists here with its layer shown (-1: the object itself).
    bool nodeShown(int32_t node) const;
    void applyMasks();
    void placeFlares(float frame);
    void showFrame(const ExtendedObjAnimation& a, float time);
    void removeEmitters();
    void playSoundEvent(AnimationEvent& e);
    void changeSounds(const AnimationEvent& change, AnimationEvent* target);

    ExtendedObj* type;
};

// "len is taken from frames while frames > len", in one step: a whole multiple of len gives len;
// frames that are not finite give 0.
float wrapAnimationFrames(float frames, float len);

// The sounds that follow a node of an instance: the scene keeps them, moves them every step and
// forgets an instance's when it is removed.
class SceneNodeSounds {
public:
    struct Entry {
        Ozra::SoundHandle handle = 0;
        ExtendedObjNode node;
    };
    // Nothing with a null instance or a name that is not one of its nodes.
    void add(Ozra::SoundHandle handle, ExtendedObjInstance* instance, const std::string& nodeName);
    // Each playing sound takes its node's position; entries stay after their sound has ended.
    void update(Ozra::SoundManager& sounds);
    void objectRemoved(const PhysicalObjInstance* object);

    std::vector<Entry> entries;
};
