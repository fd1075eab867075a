// A particle effect configuration (".par" file): the effect-wide values, its layers
// with their textures and curves, and the particle and trail lists each layer
// carries for the simulation and the render build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/maths/aligned_alloc.h"
#include "engine/core/maths/maths.h"
#include "engine/particles/curve.h"
#include "engine/particles/render_links.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {
class IFile;
}

namespace Ozra::Particles {

class ConfigManager;
class Emitter;
class Particle;
class ParticleLayer;
struct EmitterInstance;

// The fixed step of the simulation: single precision 1/30 s.
constexpr float particleStepTime = 0.0333333351f;
// Configuration angles to radians.
constexpr float kAngleFactor = 0.0349056f;

// Texture-source flags of layer textures and of the missing texture.
constexpr uint32_t kLayerTextureFlags = 0x1008;
constexpr uint32_t kMissingTextureFlags = 0x1208;

void setParticleTextureSource(Ozra_render::ITextureMap* source);
Ozra_render::ITextureMap* particleTextureSource();
// "[ABS]" + the renderer's engine data folder + "/textures/missing.png", built once.
const std::string& missingTexturePath();

// One animated texture of a layer: a grid of cells in a region of the texture.
struct TextureSlot {
    std::string path;
    Ozra_render::IRenderTexture* texture = nullptr;  // counted reference from the texture source
    float uMin = 0.0f, vMin = 0.0f, uMax = 1.0f, vMax = 1.0f;
    float ticksPerFrame = 30.0f;
    int32_t columns = 1, rows = 1;
    bool loop = true;

    // The cell shown after that many ticks: (uMin, vMin, uMax, vMax).
    float4 cellRect(int32_t ticks) const
    {
        return columns == 1 && rows == 1 ? float4{uMin, vMin, uMax, vMax} : gridCell(ticks);
    }
    float4 gridCell(int32_t ticks) const;
};

// One live particle.
struct ParticleRecord {
    float age;
    float life;
    float width, height;
    float3 position;
    float seed;  // integer 0 to 999
    float3 velocity;
    float4 colour;
    EmitterInstance* instance;  // counted in the instance's refCount
    float rotation;
    float spin;

    // The record belongs to the layer whose list holds it; it keeps no pointer to it.
    // Layers keep their particles field by field (ParticleList).
    void init(EmitterInstance* instance, float life, const float4& colour, const float3& position,
              const float3& velocity, float width, float height, float spin);
};

// What a particle's look needs beyond its motion fields.
struct ParticleLook {
    float width, height;
    float seed;
    float4 colour;
};

// The live particles of a layer, split by use: the fields the step moves are plain
// arrays it walks four particles at a time; the rest is one record per particle.
// Particles go in and come out as whole records (read-only copies).
class ParticleList {
public:
    class Iterator {
    public:
        Iterator(const ParticleList* list, size_t index) : list_(list), index_(index) {}
        const ParticleRecord operator*() const { return (*list_)[index_]; }
        Iterator& operator++()
        {
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        const ParticleList* list_;
        size_t index_;
    };

    size_t size() const { return age.size(); }
    bool empty() const { return age.empty(); }
    void clear();
    void push_back(const ParticleRecord& p);
    const ParticleRecord operator[](size_t i) const;
    const ParticleRecord back() const { return (*this)[size() - 1]; }
    void set(size_t i, const ParticleRecord& p);
    // Moves the last particle into slot i and drops the last.
    void fillFromBack(size_t i);
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size()}; }

    std::vector<float> age, life;
    std::vector<float> x, y, z;     // position
    std::vector<float> vx, vy, vz;  // velocity
    std::vector<float> rotation, spin;
    std::vector<EmitterInstance*> instance;
    std::vector<ParticleLook> look;
};

// One trail element left by a moving particle.
struct TrailRecord {
    float age;
    float life;
    float fadeStart;
    float birthLife;  // the particle's life position when made, 0 to 1000
    float3 position;
    float seed;
    float4 shape;
    float4 colour;
    ParticleLayer* layer;
    EmitterInstance* instance;  // counted in the instance's refCount

    // From a particle of layer.
    void init(ParticleLayer* layer, const ParticleRecord& particle, float sizeFactor, const float4& colour,
              float birthLife, const float3& offset);
};

// Life position of a particle, 0 to 1000 over its life; 10000 for a life of 0.
inline float lifePosition(float age, float life) { return life == 0.0f ? 10000.0f : age * 1000.0f / life; }

// One layer of an effect: an independent population of particles.
class ParticleLayer : public AlignedObject {
public:
    ParticleLayer(Particle* owner, std::string_view name);
    ~ParticleLayer();
    ParticleLayer(const ParticleLayer&) = delete;
    ParticleLayer& operator=(const ParticleLayer&) = delete;

    // Loads a slot from a path through the texture source (missing texture on failure).
    static void loadSlot(TextureSlot& slot, const std::string& path);

    CurvePair lifeCurve, spinCurve, rateCurve, moveRateCurve, speedCurve, widthCurve, heightCurve;
    Gradient birthGradient;
    CurvePair azimuthCurve, polarCurve;
    bool inheritVelocity = false;
    CurvePair accelX, accelY, accelZ, dampingCurve, spinScaleCurve, sizeScaleCurve;
    Gradient lifeGradient;
    CurvePair textureBlendCurve;
    TextureSlot textureA, textureB;
    int32_t blendMode = 0;
    int32_t orientation = 0;
    std::string name;
    float bounce = 0.0f;
    ParticleLayer* parent = nullptr;
    Particle* owner;
    std::vector<ParticleLayer*> children;
    float trailRateBase = 0.0f, trailRatePerSpeed = 0.0f, trailLife = 0.0f, trailFadeStart = 0.0f;
    float speedStretch = 1.0f;
    float billboardSpeed = 1.0f;
    bool enabled = true;
    bool reservedFlag = false;
    bool randomAnimationPhase = true;
    bool trails = false;
    bool noBounce = false;
    bool squareSize = false;

    ParticleList particles;                  // guarded by particleLock
    std::vector<TrailRecord> trailElements;  // guarded by trailLock
    Ozra::CriticalSection particleLock;
    Ozra::CriticalSection trailLock;
};

// Blend modes and orientations as the file names them.
int32_t blendModeFromName(std::string_view name);
int32_t orientationFromName(std::string_view name);

// One particle effect configuration, read-only after loading except for the
// layers' particle and trail lists.
class Particle : public AlignedObject {
public:
    Particle();
    ~Particle();
    Particle(const Particle&) = delete;
    Particle& operator=(const Particle&) = delete;

    // Parses a whole ".par" file into this configuration; false on a malformed file.
    // Messages name the file.
    bool load(IFile* file);
    // The same over text already in memory; name labels the messages.
    bool loadText(std::string_view text, const std::string& name);

    // Emits one burst of the effect at point into every enabled root layer.
    void emit(float size, float power, float count, float lifeScale, const float4& colour, int32_t frame,
              const float3x4& transform, const Emitter& emitter, const float3& point, EmitterInstance* instance);

    // A looping effect's frame past lastFrame, wrapped into firstFrame .. lastFrame.
    int32_t wrapFrame(int32_t frame) const
    {
        return loop && frame > lastFrame ? firstFrame + (frame - firstFrame) % (lastFrame - firstFrame) : frame;
    }

    int32_t* refCount = nullptr;       // the count cell of this configuration's cache entry
    ConfigManager* manager = nullptr;  // the cache that owns it; null when not cached
    int32_t firstFrame = 0;
    int32_t lastFrame = 99999;
    bool loop = false;
    CurvePair countCurve, moveCountCurve, sizeCurve, speedCurve;
    Gradient colourGradient;
    CurvePair forceX, forceY, forceZ;
    bool nearFadeOverride = false;
    float nearFadeStart = 0.0f, nearFadeEnd = 1.0f;
    bool randomSpawnPhase = true;
    float lodNear = 100.0f, lodMid = 200.0f, lodMidCount = 0.75f, lodMidSize = 1.35f;
    float lodFar = 300.0f, lodFarCount = 0.5f, lodFarSize = 2.0f;
    std::vector<std::unique_ptr<ParticleLayer>> layers;
    std::string name;  // the file it was read from, for messages
    // The effect has met the system's bound on live particles (said once; game thread).
    bool liveBoundReported = false;

private:
    void clearLayers();
};

}  // namespace Ozra::Particles
