// The particle world of one scene: the emitters attached to it, the per-attachment
// instances their particles point to, the configurations it simulates and draws,
// the fixed step and the render build.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"
#include "engine/particles/particle_config.h"
#include "engine/particles/render_links.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra::Particles {

class ParticleSystem;

// Where an emitter spawns: 0 point, 1 segment a..b, 2 rectangle a.x by a.y, 3 box
// a.x by a.y by a.z, 4 disc of radius a.x (local space, centred on the origin).
struct SpawnShape {
    int32_t kind = 0;
    float3 a = {0, 0, 0};
    float3 b = {0, 0, 0};
};

// The state an emitter and its particles share; lives on after its emitter
// detaches until its last particle and trail element are gone.
struct EmitterInstance : AlignedObject {
    int32_t refCount = 0;  // the attached emitter plus every live particle and trail element (game thread)
    ParticleSystem* system = nullptr;
    bool ownsTransform = false;
    bool attached = false;
    Particle* config = nullptr;  // set when the emitter detaches
    float effectiveSize = 1.0f, effectiveIntensity = 1.0f;
    float sizeScale = 1.0f, intensityScale = 1.0f, lifeScale = 1.0f;
    float powerScale = 1.0f;  // written under the system lock (the render build reads it)
    float4 colour = {1.0f, 1.0f, 1.0f, 1.0f};
    float groundHeight = -1000000.0f;
    int32_t frame = 0;
    const float3x4* transform = nullptr;  // the owner's transform while attached, then a private copy
};

// The record through which a game object places one effect.
class Emitter {
public:
    Emitter() = default;
    ~Emitter() { detach(); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    void attach(ParticleSystem* system, Particle* config, const float3x4* transform);
    void detach();
    bool isPlaying() const;
    void setSizeScale(float value);
    void setIntensityScale(float value);
    void setPowerScale(float value);
    void stopEmitting();
    void startEmitting(bool holdClock);
    void setSpawnShape(const SpawnShape& shape);
    // One step of the emitter: level of detail, spawn shape, emission, clock.
    void update(float globalMultiplier, const float3& camera);

    float3 lastPosition = {0, 0, 0};
    bool emitting = true;
    bool clockRuns = true;
    ParticleSystem* system = nullptr;
    EmitterInstance* instance = nullptr;
    Particle* config = nullptr;
    SpawnShape shape;
    float spacing = 0.1f;
    const float3x4* transform = nullptr;

    // Slices a shape may emit in one step; beyond it the step stops with a message.
    static constexpr int kMaxShapeSlices = 4096;

private:
    bool sliceCapReported_ = false;
};

class ParticleSystem {
public:
    ParticleSystem();
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    void setNearFade(float start, float end);
    // One fixed step: every layer of every configuration, then every emitter.
    void step(const float3& camera);
    // Empties every particle and trail list.
    void clearAllParticles();
    // Render thread: hands every live particle and trail element to the queue as sprites.
    int buildRenderData(const float3& camera, Ozra_render::IRenderQueue* queue);

    void registerEmitter(Emitter* emitter, const float3x4* transform);
    void unregisterEmitter(Emitter* emitter);
    // Adds one attachment of config to the table (attach).
    void addConfigReference(Particle* config);

    // The layer step (scratch lists empty on entry and left empty).
    void simulateLayer(ParticleLayer& layer, std::vector<TrailRecord>& trails, std::vector<int32_t>& dead);

    float nearFadeStart = 0.4f, nearFadeEnd = 1.0f;
    ParticleRandom random;
    StatCounter* generatedCounter = nullptr;
    StatCounter* countCounter = nullptr;
    std::vector<Emitter*> emitters;           // game thread
    std::vector<EmitterInstance*> instances;  // guarded by lock
    Ozra::CriticalSection lock;
    std::map<Particle*, int32_t> configTable;  // written under lock on the game thread
    float screenAspect = 1.0f;
    float3 globalForce = {0, 0, 0};
    float globalCountMultiplier = 1.0f;
    // Live particles the system holds at most, over every effect; emission stops at it.
    static constexpr int32_t kDefaultMaxLiveParticles = 100000;
    int32_t maxLiveParticles = kDefaultMaxLiveParticles;
    // The quads of one render build, in the queue's own batch records (render thread).
    std::vector<Ozra_render::BillboardEntry> billboardQuads;
    std::vector<Ozra_render::AxisSpriteEntry> axisQuads;

    // Raises "particle.gen" by the number of particles emitted.
    void countGenerated(int32_t count);
    // How many of wanted new particles of effect the bound on live particles lets in
    // (game thread); counts them as live. The first refusal per effect is reported.
    int32_t admitParticles(Particle& effect, int32_t wanted);

private:
    void destroyInstance(EmitterInstance* instance);
    void buildLayer(ParticleLayer& layer, const Particle& config, const float3& camera,
                    Ozra_render::IRenderQueue* queue);
    // The particles of a billboard layer whose quads do not change over a particle's
    // life (constant size and blend, one gradient key, single-cell textures); false
    // for other layers, which it leaves alone.
    bool buildSteadyBillboards(const ParticleLayer& layer, float start, float end, const float3& camera);

    std::vector<TrailRecord> scratchTrails_;
    std::vector<int32_t> scratchDead_;
    // Live particles of every configuration in the table, counted afresh at each step
    // and kept up by emission and deaths (game thread).
    int64_t liveParticles_ = 0;
};

const float3x4& identityTransform();
// The normalised up axis of a transform: transform(0, 0, 1) minus its translation.
float3 upAxis(const float3x4* transform);
// The axis of an axis quad (orientations 1, 2, 3 and 5) with half length hw: the
// emitter's up axis, or the velocity's direction (the up axis when the particle
// stands still), stretched by speed for 3 and 5.
float3 particleAxis(int32_t orientation, const ParticleLayer& layer, const EmitterInstance& instance,
                    const float3& velocity, float hw);
// Whole count from a fractional one; NaN and negatives give 0, huge values the cap.
int32_t wholeCount(double value);

}  // namespace Ozra::Particles
