/*
 * Runs the scene's list of owned emitters and the three kinds of emitter it holds. A kind fills
 * its transform and attaches an effect to that matrix by address; later updates rewrite the matrix
 * in place, so the effect is attached once. The event emitter and the body emitter join the
 * scene's list through the base constructor, before their own setup runs. The list walk asks
 * isAlive first and updates or deletes accordingly, so an emitter ends by reporting itself not
 * alive. Event emitters also move intensity, power and size from key to key on a millisecond
 * clock.
 */
#include "game/scene/objects/game_emitters.h"

#include <algorithm>

#include "engine/particles/config_manager.h"
#include "game/scene/objects/extended_obj.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physical_obj_instance.h"

using Ozra::float3x4;
using Ozra::Particles::SpawnShape;

std::string particleEffectPath(const std::string& levelDirectory, const std::string& name)
{
    return levelDirectory + "/particle/" + name + "/new_config.par";
}

void updateGameEmitters(std::vector<YourParticleEmitter*>& emitters)
{
    for (size_t i = 0; i < emitters.size();) {
        if (emitters[i]->isAlive()) {
            emitters[i]->update(false);
            ++i;
            continue;
        }
        // The index stays put after a removal, because the entry moved in has not been examined
        // yet. When the dead emitter is itself the last entry, the assignment changes nothing and
        // the pop ends the walk.
        delete emitters[i];
        emitters[i] = emitters.back();
        emitters.pop_back();
    }
}

bool removeGameEmitter(std::vector<YourParticleEmitter*>& emitters, YourParticleEmitter* emitter)
{
    auto it = std::find(emitters.begin(), emitters.end(), emitter);
    if (it == emitters.end()) return false;
    delete *it;
    emitters.erase(it);
    return true;
}

bool isGameEmitterAlive(const std::vector<YourParticleEmitter*>& emitters, const YourParticleEmitter* emitter)
{
    // The search compares addresses only, so a pointer whose emitter was already deleted may be
    // passed: it is followed only when the list still holds it.
    return std::find(emitters.begin(), emitters.end(), emitter) != emitters.end() && emitter->isAlive();
}

void deleteGameEmitters(std::vector<YourParticleEmitter*>& emitters)
{
    for (YourParticleEmitter* e : emitters) delete e;
    emitters.clear();
}

// ------------------------------------------------------------------ free emitter

YourParticleEmitter::YourParticleEmitter(EmitterScene* scene) { scene->addEmitter(this); }

YourParticleEmitter::YourParticleEmitter(EmitterScene* scene, const std::string& effect, const float3x4& placement,
                                         float power, float intensity, float size)
    : transform(placement)
{
    attachEffect(scene, effect);
    emitter.setIntensityScale(intensity);
    emitter.setSizeScale(size);
    emitter.setPowerScale(power);
    scene->addEmitter(this);
}

// Detaching happens in the destructor body, while transform still exists; as a member declared
// after emitter, it is destroyed first.
YourParticleEmitter::~YourParticleEmitter() { emitter.detach(); }

void YourParticleEmitter::attachEffect(EmitterScene* scene, const std::string& effect)
{
    Ozra::Particles::Particle* config =
        scene->getParticleConfigs()->get(particleEffectPath(scene->getLevelDirectory(), effect));
    emitter.attach(scene->getParticleSystem(), config, &transform);
}

// ------------------------------------------------------------------ particle event emitter

ExObjEmitter::ExObjEmitter(ExObjEmitterOwner* owner, EmitterScene* scene, int32_t animationIndex, int32_t eventIndex,
                           const std::vector<ExtendedObjAnimation>* animations)
    : YourParticleEmitter(scene),
      animations(animations),
      eventIndex(eventIndex),
      animationIndex(animationIndex),
      owner(owner)
{
    // Without an event the emitter stays in the scene's list with no effect attached and limited
    // false.
    const AnimationEvent* e = event();
    if (!e) return;
    limited = e->duration > 0;
    eventShapeSet_ = eventSpawnShape(e->shapeMode, e->shapeParams, eventShape_);
    float3x4::multiply(transform, owner->emitterPlacement(e->node), e->localTransform);
    attachEffect(scene, e->particleName);
    emitter.setSizeScale(e->size);
    emitter.setPowerScale(e->power);
    emitter.setIntensityScale(e->intensity);
    size = e->size;
    power = e->power;
    intensity = e->intensity;
    // The event's own values act as a key at time 0, so the first interval is the first key's
    // timeMs.
    if (!e->keys.empty()) {
        const float from[3] = {e->intensity, e->power, e->size};
        aimAt(from, *e, 0, e->keys[0].timeMs);
        keyIndex = 0;
    }
}

// The event is looked up by index on each call and no pointer to it is kept; the animations vector
// itself must outlive the emitter.
const AnimationEvent* ExObjEmitter::event() const
{
    if (!animations || animationIndex < 0 || size_t(animationIndex) >= animations->size()) return nullptr;
    const ExtendedObjAnimation& a = (*animations)[size_t(animationIndex)];
    if (eventIndex < 0 || size_t(eventIndex) >= a.events.size()) return nullptr;
    return &a.events[size_t(eventIndex)];
}

void ExObjEmitter::aimAt(const float from[3], const AnimationEvent& e, size_t key, float intervalMs)
{
    const AnimationEvent::Key& k = e.keys[key];
    if (intervalMs == 0.0f) {
        // A key at the same moment: dividing would give infinite rates.
        intensity = k.intensity;
        power = k.power;
        size = k.size;
        intensityRate = powerRate = sizeRate = 0.0f;
        applyScales();
        return;
    }
    // Rates are per second while key times are in milliseconds: intensity 1 to 3 over 500 ms gives
    // 2 / 0.5 = 4, and a step of 0.1 s then adds 0.4.
    const float seconds = intervalMs * 0.001f;
    intensityRate = (k.intensity - from[0]) / seconds;
    powerRate = (k.power - from[1]) / seconds;
    sizeRate = (k.size - from[2]) / seconds;
}

void ExObjEmitter::applyScales()
{
    emitter.setSizeScale(size);
    emitter.setPowerScale(power);
    emitter.setIntensityScale(intensity);
}

bool ExObjEmitter::isAlive() const
{
    if (limited) {
        const AnimationEvent* e = event();
        // A limited emitter ends at whichever comes first: its duration in milliseconds, or the
        // end of the effect's own playing.
        return e && limitClock < e->duration && emitter.isPlaying();
    }
    return emitter.isPlaying();
}

bool eventSpawnShape(int32_t mode, const std::vector<float>& params, SpawnShape& out)
{
    // Parameters missing from the list count as zero, so a short list is accepted.
    auto param = [&](size_t i) { return i < params.size() ? params[i] : 0.0f; };
    out = SpawnShape{};
    if (mode == 1) {
        const float r = param(0);
        if (r != 0.0f) {
            out.kind = 4;
            out.a = {r, 0, 0};
        }
        // A zero parameter still returns true with the default shape, which the caller then
        // applies.
        return true;
    }
    if (mode != 0) return false;
    const float v[3] = {param(0), param(1), param(2)};
    float nonZero[3] = {};
    int count = 0, axis = 0;
    for (int i = 0; i < 3; ++i)
        if (v[i] != 0.0f) {
            nonZero[count++] = v[i];
            axis = i;
        }
    // A single non-zero value becomes a span centred on the origin along its own axis: {0, 6, 0}
    // gives a = (0, -3, 0) and b = (0, 3, 0).
    if (count == 1) {
        float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
        a[axis] = -v[axis] / 2;
        b[axis] = v[axis] / 2;
        out.kind = 1;
        out.a = {a[0], a[1], a[2]};
        out.b = {b[0], b[1], b[2]};
    } else if (count == 2) {
        // Two values are packed in order into the first two components: {2, 0, 5} gives (2, 5, 0).
        out.kind = 2;
        out.a = {nonZero[0], nonZero[1], 0};
    } else if (count == 3) {
        out.kind = 3;
        out.a = {v[0], v[1], v[2]};
    }
    return true;
}

void ExObjEmitter::update(bool force)
{
    if (drivenByOwner && !force) return;
    const AnimationEvent* e = event();
    if (!e) return;
    // Recomputed at each update so that the effect follows a moving node.
    float3x4::multiply(transform, owner->emitterPlacement(e->node), e->localTransform);

    const float step = gameFrameTime;
    if (keyIndex != -1 && size_t(keyIndex) < e->keys.size()) {
        intensity += intensityRate * step;
        power += powerRate * step;
        size += sizeRate * step;
        applyScales();
        const AnimationEvent::Key& reached = e->keys[size_t(keyIndex)];
        // At most one key is passed per update. The clock is advanced at the end of update, so a
        // first key at 0 ms is passed in the first call.
        if (float(clock) >= reached.timeMs) {
            ++keyIndex;
            if (size_t(keyIndex) < e->keys.size()) {
                const float from[3] = {reached.intensity, reached.power, reached.size};
                aimAt(from, *e, size_t(keyIndex), e->keys[size_t(keyIndex)].timeMs - reached.timeMs);
            } else {
                // After the last key, -1 switches the interpolation off and the three values stay
                // as they are.
                keyIndex = -1;
            }
        }
    }

    if (eventShapeSet_) emitter.setSpawnShape(eventShape_);

    if (limitClock < e->duration) limitClock = int32_t(float(limitClock) + step * 1000.0f);
    clock = int32_t(float(clock) + step * 1000.0f);
}

// ------------------------------------------------------------------ rigid body emitter

RBParticleEmitter::RBParticleEmitter(EmitterScene* scene, const std::string& effect, RigidBodyInstance* body,
                                     const float3x4& localTransform, float power, float intensity, float size)
    : YourParticleEmitter(scene), body(body), scene(scene), localTransform(localTransform)
{
    // The body is used here without a check, so it must not be null at construction; later code
    // accepts null.
    float3x4::multiply(transform, body->getNodeMatrix(), localTransform);
    attachEffect(scene, effect);
    emitter.setPowerScale(power);
    emitter.setIntensityScale(intensity);
    emitter.setSizeScale(size);
}

// Takes the emitter out of the body's list so that no pointer to it remains there. The last entry
// fills the gap, so the list's order is not kept.
RBParticleEmitter::~RBParticleEmitter()
{
    if (!body) return;
    std::vector<RBParticleEmitter*>& list = body->emitters;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}

void RBParticleEmitter::update(bool force)
{
    // With a null body the transform keeps its last value, and isAlive reports false, which lets
    // the scene's walk delete the emitter.
    if (body) float3x4::multiply(transform, body->getNodeMatrix(), localTransform);
}
