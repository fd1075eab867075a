/*
 * Ties emitters to a particle system and advances the scene in steps. attach creates a
 * reference-counted instance and counts its configuration in configTable; detach gives the
 * instance a private transform and drops the emitter's reference, so the instance outlives the
 * emitter while particles still point to it. step simulates the layers of the configurations in
 * the table, destroys instances whose count has reached zero, then updates the emitters. During
 * play the lock covers changes to instances and configTable, while the emitter list and the live
 * particle count belong to the game thread.
 */
#include "engine/particles/particle_system.h"

#include <atomic>
#include <cmath>

#include "engine/particles/config_manager.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra::Particles {

const float3x4& identityTransform()
{
    static const float3x4 identity = float3x4::identity();
    return identity;
}

float3 upAxis(const float3x4* transform)
{
    const float3x4& t = transform ? *transform : identityTransform();
    // Elements 2, 6 and 10 form the third column, so the translation does not enter.
    return normalizeSafe({t.m[2], t.m[6], t.m[10]});
}

int32_t wholeCount(double value)
{
    constexpr double kCap = 1000000.0;
    // Written as a negated test so that NaN, which fails the comparison, also gives 0. A value of
    // 2.9 becomes 2, and the cap comes before the cast because converting a double beyond the
    // int32_t range is undefined.
    if (!(value > 0.0)) return 0;
    return static_cast<int32_t>(value < kCap ? value : kCap);
}

// ------------------------------------------------------------------ emitter

void Emitter::attach(ParticleSystem* newSystem, Particle* newConfig, const float3x4* newTransform)
{
    // Must come before config is replaced: detaching hands the old config to the old instance,
    // which later drops that config's count.
    detach();
    transform = newTransform;
    newSystem->registerEmitter(this, newTransform);
    system = newSystem;
    config = newConfig;
    if (newConfig) newSystem->addConfigReference(newConfig);
}

void Emitter::detach()
{
    if (!system) return;
    system->unregisterEmitter(this);
    system = nullptr;
}

bool Emitter::isPlaying() const
{
    if (!config || !instance) return false;
    if (config->loop) return true;
    return instance->frame <= config->lastFrame;
}

// The scale lives in the instance, so a call while detached is lost and a new attachment starts
// again at 1.
void Emitter::setSizeScale(float value)
{
    if (instance) instance->sizeScale = value;
}

void Emitter::setIntensityScale(float value)
{
    if (instance) instance->intensityScale = value;
}

void Emitter::setPowerScale(float value)
{
    // The render build reads the power scale (stretched quads) under the system lock. Only the
    // game thread writes it, so it reads it without the lock to skip a write that changes nothing.
    if (!instance || instance->powerScale == value) return;
    ScopedLock guard(system->lock);
    instance->powerScale = value;
}

void Emitter::stopEmitting()
{
    emitting = false;
    // Releases a clock held by startEmitting(true); startEmitting(false) would leave it held.
    clockRuns = true;
}

void Emitter::startEmitting(bool holdClock)
{
    emitting = true;
    if (holdClock) clockRuns = false;
}

void Emitter::setSpawnShape(const SpawnShape& newShape) { shape = newShape; }

// ------------------------------------------------------------------ system

ParticleSystem::ParticleSystem()
{
    random.a = static_cast<uint32_t>(plat::os::crtRand());
    random.b = random.a ^ 0x51776978u;
    generatedCounter = StatCounterTable::instance().add("particle.gen", 1);
    countCounter = StatCounterTable::instance().add("particle.count", 0);
}

ParticleSystem::~ParticleSystem()
{
    StatCounterTable::instance().remove(generatedCounter);
    StatCounterTable::instance().remove(countCounter);
    // Emitters still attached lose their system here, so their instances can go.
    while (!emitters.empty()) emitters.back()->detach();
    // Has to run before the instances go: particles point to them, and destroying them removes
    // from configTable the configs whose lists must be emptied.
    clearAllParticles();
    while (!instances.empty()) {
        EmitterInstance* last = instances.back();
        instances.pop_back();
        destroyInstance(last);
    }
}

void ParticleSystem::countGenerated(int32_t count)
{
    if (generatedCounter) std::atomic_ref<int32_t>(generatedCounter->value).fetch_add(count);
}

int32_t ParticleSystem::admitParticles(Particle& effect, int32_t wanted)
{
    // Negative when maxLiveParticles was lowered below the current count, hence the clamp. With a
    // bound of 100000, 99990 live and 25 wanted, 10 are granted and the count becomes 100000.
    int64_t room = int64_t(maxLiveParticles) - liveParticles_;
    if (room < 0) room = 0;
    int32_t granted = wanted;
    if (wanted > room) {
        granted = static_cast<int32_t>(room);
        if (!effect.liveBoundReported) {
            debugPrintf("particles: \"%s\" reaches the bound of %d live particles; its emission stops there",
                        effect.name.c_str(), maxLiveParticles);
            effect.liveBoundReported = true;
        }
    }
    if (granted > 0) liveParticles_ += granted;
    return granted;
}

void ParticleSystem::setNearFade(float start, float end)
{
    nearFadeStart = start;
    nearFadeEnd = end;
}

void ParticleSystem::registerEmitter(Emitter* emitter, const float3x4* transform)
{
    emitters.push_back(emitter);
    auto* instance = new EmitterInstance;
    instance->system = this;
    instance->transform = transform;
    instance->attached = true;
    instance->refCount = 1;
    emitter->instance = instance;
    // The instance is filled in before it enters the list, so the render build cannot meet a
    // half-set one.
    ScopedLock guard(lock);
    instances.push_back(instance);
}

void ParticleSystem::unregisterEmitter(Emitter* emitter)
{
    if (EmitterInstance* instance = emitter->instance) {
        // The render build reads the instance's transform under the lock.
        ScopedLock guard(lock);
        // The owner's transform may be gone once the emitter has left, so the remaining particles
        // get a copy frozen at this moment.
        auto* copy = new (alignedNew(sizeof(float3x4))) float3x4(instance->transform ? *instance->transform : identityTransform());
        instance->transform = copy;
        instance->ownsTransform = true;
        instance->attached = false;
        instance->refCount -= 1;
        instance->config = emitter->config;
        emitter->instance = nullptr;
    }
    for (size_t i = 0; i < emitters.size(); ++i) {
        if (emitters[i] != emitter) continue;
        emitters[i] = emitters.back();
        emitters.pop_back();
        break;
    }
}

void ParticleSystem::addConfigReference(Particle* config)
{
    ScopedLock guard(lock);
    configTable[config] += 1;
}

void ParticleSystem::destroyInstance(EmitterInstance* instance)
{
    if (instance->ownsTransform) alignedDelete(const_cast<float3x4*>(instance->transform));
    if (Particle* config = instance->config) {
        auto it = configTable.find(config);
        if (it != configTable.end() && --it->second <= 0) configTable.erase(it);
        // This count is separate from the table's. attach raises only the table's, so this drop
        // uses up a reference taken elsewhere.
        if (config->refCount && atomicDecrement(config->refCount) == 0 && config->manager) {
            config->manager->release(config, config->refCount);
        }
    }
    delete instance;
}

void ParticleSystem::step(const float3& camera)
{
    liveParticles_ = 0;
    for (auto& entry : configTable) {
        for (auto& layer : entry.first->layers) liveParticles_ += int64_t(layer->particles.size());
    }
    for (auto& entry : configTable) {
        for (auto& layer : entry.first->layers) simulateLayer(*layer, scratchTrails_, scratchDead_);
    }
    {
        ScopedLock guard(lock);
        for (size_t i = 0; i < instances.size(); ++i) {
            if (instances[i]->refCount != 0) continue;
            EmitterInstance* gone = instances[i];
            instances[i] = instances.back();
            instances.pop_back();
            destroyInstance(gone);
        }
    }
    // Emitters come last, so particles they add are first simulated in the next step. After a
    // removal the index stays, because the slot now holds the former last entry.
    for (size_t i = 0; i < emitters.size();) {
        if (!emitters[i]) {
            emitters[i] = emitters.back();
            emitters.pop_back();
            continue;
        }
        emitters[i]->update(globalCountMultiplier, camera);
        ++i;
    }
}

void ParticleSystem::clearAllParticles()
{
    ScopedLock guard(lock);
    for (auto& entry : configTable) {
        for (auto& layer : entry.first->layers) {
            {
                // The trail lock is released before the particle lock is taken, so the two are not
                // held together here.
                ScopedLock trails(layer->trailLock);
                layer->trailElements.clear();
            }
            ScopedLock particles(layer->particleLock);
            layer->particles.clear();
        }
    }
    liveParticles_ = 0;
    // The records' references are dropped with them: an instance keeps only its emitter's.
    for (EmitterInstance* instance : instances) instance->refCount = instance->attached ? 1 : 0;
}

}  // namespace Ozra::Particles
