// The game's particle emitters: a free emitter at a fixed transform, the emitter of an extended
// object's particle event (follows its node, animates its multipliers through key values) and an
// emitter that follows a rigid body. Each registers itself with its scene when constructed; the
// scene updates it while it is alive and deletes it when it is not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/particles/particle_system.h"

namespace Ozra::Particles {
class ConfigManager;
}

class YourParticleEmitter;
class RigidBodyInstance;
struct AnimationEvent;
struct ExtendedObjAnimation;

// What a game emitter needs of the scene it plays in.
class EmitterScene {
public:
    virtual ~EmitterScene() = default;
    // Takes the emitter into the scene's list; the scene deletes it once it is not alive.
    virtual void addEmitter(YourParticleEmitter* emitter) = 0;
    virtual Ozra::Particles::ParticleSystem* getParticleSystem() = 0;
    virtual Ozra::Particles::ConfigManager* getParticleConfigs() = 0;
    // Effects are read from its "particle" folder.
    virtual std::string getLevelDirectory() const = 0;
};

// The scene's list of game emitters, which it owns. The per-step walk: an emitter that is alive
// is updated (not forced); one that is not is deleted, the last entry moves into its place and is
// examined in the same walk.
void updateGameEmitters(std::vector<YourParticleEmitter*>& emitters);
// Deletes the emitter and erases it keeping the order; false when it is not in the list.
bool removeGameEmitter(std::vector<YourParticleEmitter*>& emitters, YourParticleEmitter* emitter);
// False when the emitter is not in the list, else its own answer.
bool isGameEmitterAlive(const std::vector<YourParticleEmitter*>& emitters, const YourParticleEmitter* emitter);
// Deletes every emitter and empties the list (the scene's destruction).
void deleteGameEmitters(std::vector<YourParticleEmitter*>& emitters);

// The level directory + "/particle/" + name + "/new_config.par".
std::string particleEffectPath(const std::string& levelDirectory, const std::string& name);

class YourParticleEmitter {
public:
    explicit YourParticleEmitter(EmitterScene* scene);
    YourParticleEmitter(EmitterScene* scene, const std::string& effect, const Ozra::float3x4& transform, float power,
                        float intensity, float size);
    virtual ~YourParticleEmitter();
    YourParticleEmitter(const YourParticleEmitter&) = delete;
    YourParticleEmitter& operator=(const YourParticleEmitter&) = delete;

    virtual bool isAlive() const { return emitter.isPlaying(); }
    virtual void update(bool force) {}

    Ozra::Particles::Emitter emitter;
    Ozra::float3x4 transform = Ozra::float3x4::identity();

protected:
    // Attaches the emitter to the effect's configuration with transform.
    void attachEffect(EmitterScene* scene, const std::string& effect);
};

// The placements an extended object instance gives the emitters of its particle events.
class ExObjEmitterOwner {
public:
    virtual ~ExObjEmitterOwner() = default;
    // The object's transform for node -1, otherwise the world matrix of its node with that id.
    virtual Ozra::float3x4 emitterPlacement(int32_t node) const = 0;
};

class ExObjEmitter : public YourParticleEmitter {
public:
    ExObjEmitter(ExObjEmitterOwner* owner, EmitterScene* scene, int32_t animationIndex, int32_t eventIndex,
                 const std::vector<ExtendedObjAnimation>* animations);

    bool isAlive() const override;
    void update(bool force) override;

    const std::vector<ExtendedObjAnimation>* animations;
    int32_t eventIndex;
    int32_t animationIndex;
    bool limited = false;
    int32_t limitClock = 0;
    ExObjEmitterOwner* owner;
    float intensityRate = 0.0f, powerRate = 0.0f, sizeRate = 0.0f;
    float size = 1.0f, power = 1.0f, intensity = 1.0f;
    int32_t keyIndex = -1;
    int32_t clock = 0;
    bool drivenByOwner = false;

private:
    // The event played, or null when an index lies outside the type's lists.
    const AnimationEvent* event() const;
    // Rates from (intensity, power, size) to key over intervalMs; a zero interval takes the
    // key's values at once.
    void aimAt(const float from[3], const AnimationEvent& e, size_t key, float intervalMs);
    void applyScales();

    // The spawn shape of the event's shape mode and parameters, which do not change once read.
    Ozra::Particles::SpawnShape eventShape_;
    bool eventShapeSet_ = false;
};

// The spawn shape of a particle event's shape mode and parameters; false: the mode leaves
// the shape as it is.
bool eventSpawnShape(int32_t mode, const std::vector<float>& params, Ozra::Particles::SpawnShape& out);

class RBParticleEmitter : public YourParticleEmitter {
public:
    RBParticleEmitter(EmitterScene* scene, const std::string& effect, RigidBodyInstance* body,
                      const Ozra::float3x4& localTransform, float power, float intensity, float size);
    ~RBParticleEmitter() override;

    bool isAlive() const override { return emitter.isPlaying() && body; }
    void update(bool force) override;

    RigidBodyInstance* body;
    EmitterScene* scene;
    Ozra::float3x4 localTransform;
};
