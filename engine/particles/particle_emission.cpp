// Emitter updates and the emission of new particles into the root layers.
#include <cmath>

#include "engine/particles/particle_system.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra::Particles {

namespace {

// Both ends can occur. The shapes below halve uniform(-size, size), which spans the full size
// centred on the local origin.
float uniform(float lo, float hi) { return lo + crtUnit() * (hi - lo); }

float3 transformPoint(const float3x4& t, const float3& p)
{
    float3 out;
    float3x4::transformPoint(t, out, p);
    return out;
}

// Length of the matrix's first column, the scale along local x. Emitter::update uses this one
// factor for all axes, squared for areas and cubed for volumes.
float axisLength(const float3x4& t) { return std::sqrt(t.m[0] * t.m[0] + t.m[4] * t.m[4] + t.m[8] * t.m[8]); }

}  // namespace

// Starts a particle at age 0 and takes one count on the instance, so newInstance must not be null
// and whoever removes the particle has to give that count back.
void ParticleRecord::init(EmitterInstance* newInstance, float newLife,
                          const float4& newColour, const float3& newPosition, const float3& newVelocity,
                          float newWidth, float newHeight, float newSpin)
{
    age = 0.0f;
    life = newLife;
    width = newWidth;
    height = newHeight;
    position = newPosition;
    velocity = newVelocity;
    colour = newColour;
    instance = newInstance;
    spin = newSpin;
    newInstance->refCount += 1;
    rotation = crtUnit() * 6.28318548f;
    seed = static_cast<float>(plat::os::crtRand() % 1000);
    // The seed doubles as a coin toss: 0 to 499 reverses the spin, so about half the particles
    // turn the other way.
    if (seed < 500.0f) spin = -spin;
}

// Advances the emitter by one step: picks the level of detail, emits over the spawn shape, then
// stores the position and moves the clock. The order matters, because Particle::emit measures the
// movement against lastPosition.
void Emitter::update(float globalMultiplier, const float3& camera)
{
    if (!config || !instance) return;
    EmitterInstance& inst = *instance;
    const float3x4& t = transform ? *transform : identityTransform();
    if (emitting) {
        // At frame 0 there is no earlier position. Without this the first burst would be spread
        // along a line from a stale point.
        if (inst.frame == 0) lastPosition = t.translation();

        // Distance level of detail: far effects emit fewer, larger particles.
        const Particle& c = *config;
        float d = float3::length(lastPosition - camera);
        float countFactor = 1.0f;
        float sizeFactor = 1.0f;
        if (d > c.lodFar) {
            countFactor = c.lodFarCount;
            sizeFactor = c.lodFarSize;
        } else if (d > c.lodMid) {
            // s runs from 0 at lodMid to 1 at lodFar. With the default values, d = 250 gives s =
            // 0.5, count factor 0.625 and size factor 1.675. The branch conditions imply lodFar >
            // lodMid, so the divisor is positive.
            float s = 1.0f - (c.lodFar - d) / (c.lodFar - c.lodMid);
            countFactor = c.lodMidCount + (c.lodFarCount - c.lodMidCount) * s;
            sizeFactor = c.lodMidSize + (c.lodFarSize - c.lodMidSize) * s;
        } else if (d > c.lodNear) {
            // The same blend, starting from factors of 1 at lodNear: by default d = 150 gives
            // count 0.875 and size 1.175.
            float s = 1.0f - (c.lodMid - d) / (c.lodMid - c.lodNear);
            countFactor = 1.0f + (c.lodMidCount - 1.0f) * s;
            sizeFactor = 1.0f + (c.lodMidSize - 1.0f) * s;
        }
        inst.effectiveSize = inst.sizeScale * sizeFactor;
        inst.effectiveIntensity = inst.intensityScale * countFactor;

        // A spacing of 0 or less would never end the slice loops.
        float sp = spacing > 0.0f ? spacing : 0.1f;
        float k = inst.effectiveIntensity * globalMultiplier;
        auto emitAt = [&](const float3& point, float count) {
            config->emit(inst.effectiveSize, inst.powerScale, count, inst.lifeScale, inst.colour, inst.frame, t, *this,
                         point, &inst);
        };
        // Runs one slice per unit of the shape's measure, up to the slice cap.
        auto slices = [&](double measure, double unit, auto&& slice) {
            // Also turns away a NaN measure. Any positive measure gets at least one slice, as a
            // started unit counts in full.
            if (!(measure > 0.0)) return;
            int n = 0;
            for (double done = 0.0; measure > done; done += unit) {
                // Bounds the work of one step for huge shapes or tiny spacings. The flag limits
                // the message to one per emitter.
                if (n++ == kMaxShapeSlices) {
                    if (!sliceCapReported_) {
                        debugPrintf("particles: a spawn shape of kind %d asks for more than %d slices per step; "
                                    "the rest are skipped",
                                    shape.kind, kMaxShapeSlices);
                        sliceCapReported_ = true;
                    }
                    return;
                }
                slice();
            }
        };
        float axis = axisLength(t);
        switch (shape.kind) {
            case 0:
                emitAt(t.translation(), k);
                break;
            case 1: {
                float3 p0 = transformPoint(t, shape.a);
                float3 p1 = transformPoint(t, shape.b);
                // Each slice takes a random point and carries k * sp, so the total follows the
                // length: length 1 with spacing 0.25 runs 4 slices of k * 0.25. Length 1.1 runs 5.
                slices(float3::length(p1 - p0), sp, [&] { emitAt(p0 + (p1 - p0) * crtUnit(), k * sp); });
                break;
            }
            case 2: {
                double unit = double(sp) * sp * 1000.0;
                // The area is scaled by axis twice because the points are chosen in local units
                // and scaled only by the transform. With spacing 0.5 the unit is 250, so an area
                // of 1000 runs 4 slices of k * 250.
                slices(double(shape.a.x) * shape.a.y * axis * axis, unit, [&] {
                    float x = uniform(-shape.a.x, shape.a.x) * 0.5f;
                    float y = uniform(-shape.a.y, shape.a.y) * 0.5f;
                    emitAt(transformPoint(t, {x, y, 0.0f}), k * static_cast<float>(unit));
                });
                break;
            }
            case 3: {
                // Same scheme in three dimensions: spacing 0.5 gives a unit of 1250.
                double unit = double(sp) * sp * sp * 10000.0;
                slices(double(shape.a.x) * shape.a.y * shape.a.z * axis * axis * axis, unit, [&] {
                    float x = uniform(-shape.a.x, shape.a.x) * 0.5f;
                    float y = uniform(-shape.a.y, shape.a.y) * 0.5f;
                    float z = uniform(-shape.a.z, shape.a.z) * 0.5f;
                    emitAt(transformPoint(t, {x, y, z}), k * static_cast<float>(unit));
                });
                break;
            }
            case 4: {
                double unit = double(sp) * sp * 1000.0;
                slices(3.14159265358979 * shape.a.x * shape.a.x * axis * axis, unit, [&] {
                    float phi = uniform(0.0f, 6.28318548f);
                    float r = uniform(0.0f, 1.0f);
                    // Folding the sum of two uniform values at 1 makes larger radii proportionally
                    // more likely, which covers the disc evenly; a single value would crowd the
                    // centre. For example 0.7 + 0.6 = 1.3 becomes 0.7.
                    r += uniform(0.0f, 1.0f);
                    if (r > 1.0f) r = 2.0f - r;
                    emitAt(transformPoint(t, {std::cos(phi) * shape.a.x * r, std::sin(phi) * shape.a.x * r, 0.0f}),
                           k * static_cast<float>(unit));
                });
                break;
            }
            default:
                break;
        }
        lastPosition = t.translation();
    }
    // Outside the emitting branch, so the effect's time can run on while emission is off.
    if (clockRuns) inst.frame += 1;
}

void Particle::emit(float size, float power, float count, float lifeScale, const float4& colour, int32_t frame,
                    const float3x4& transform, const Emitter& emitter, const float3& point, EmitterInstance* instance)
{
    if (frame > lastFrame && !loop) return;
    float t = static_cast<float>(wrapFrame(frame));
    // These are drawn once per call, so all layers and particles of the burst share their random
    // spread. The layer curves in the inner loop are sampled anew for each particle.
    float e0 = countCurve.sample(t) * count;
    float e1 = moveCountCurve.sample(t) * count;
    float e2 = sizeCurve.sample(t) * size;
    float e3 = speedCurve.sample(t) * power;
    float4 effectColour = colourGradient.sample(t) * colour;

    float3 tp = transform.translation();
    // Points from the current position back to the previous one; adding a fraction of it places a
    // particle along the path just travelled.
    float3 move = emitter.lastPosition - tp;
    float dist = float3::length(move);
    ParticleSystem* system = instance->system;

    for (auto& layerPtr : layers) {
        ParticleLayer& ly = *layerPtr;
        // Layers with a parent get nothing here.
        if (!ly.enabled || ly.parent) continue;
        float n = ly.rateCurve.sample(t) * e0 * particleStepTime;
        // Moves of 5 units or more add no movement particles. Below that the rate is capped at
        // 150, which adds at most about 5 particles per call.
        if (dist < 5.0f) {
            float x = ly.moveRateCurve.sample(t) * dist * e1 * 25.0f;
            if (x > 150.0f) x = 150.0f;
            n += particleStepTime * x;
        }
        // Random rounding that keeps the average: n = 2.3 gives 2, or 3 in about 30% of calls, so
        // rates below one particle per step still emit now and then.
        int32_t total = wholeCount(std::floor(crtUnit() + n));
        // Reduced to what the system admits before it is counted, so countGenerated sees the
        // number really added. Both calls come before the layer's lock is taken.
        if (total > 0 && system) total = system->admitParticles(*this, total);
        if (total <= 0) continue;
        if (system) system->countGenerated(total);

        ScopedLock guard(ly.particleLock);
        for (int32_t k = 0; k < total; ++k) {
            float azimuth = ly.azimuthCurve.sample(t) * kAngleFactor;
            float polar = ly.polarCurve.sample(t) * kAngleFactor;
            // Unit vector with the polar angle measured from local z: polar 0 gives (0, 0, 1) for
            // any azimuth.
            float3 local = {std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar), std::cos(polar)};
            float jx = forceX.sample(t);
            float jy = forceX.sample(t);
            float jz = forceX.sample(t);
            // Subtracting the translation leaves a direction, rotated and scaled by the transform,
            // so its scale also acts on the speed.
            float3 direction = transformPoint(transform, local) - tp;
            float speed = ly.speedCurve.sample(t) * e3;
            float3 velocity = direction * speed + float3{jx, jy, jz};
            if (ly.inheritVelocity) velocity = velocity + (tp - emitter.lastPosition);
            // Either a random place on the path or even steps: 4 particles sit at 0, 0.25, 0.5 and
            // 0.75, where 0 is the current position.
            float e = randomSpawnPhase ? crtUnit() : static_cast<float>(k) / static_cast<float>(total);
            float3 position = point + move * e;
            float width = ly.widthCurve.sample(t) * e2;
            // Reuses the width itself, as a second sample could draw a different random spread and
            // break the square.
            float height = ly.squareSize ? width : ly.heightCurve.sample(t) * e2;
            float spin = ly.spinCurve.sample(t);
            float4 particleColour = ly.birthGradient.sample(t) * effectColour;
            float life = ly.lifeCurve.sample(t) * lifeScale;
            ParticleRecord p;
            // init takes the instance count that the stored copy then carries, so each record made
            // here must be pushed exactly once.
            p.init(instance, life, particleColour, position, velocity, width, height, spin);
            ly.particles.push_back(p);
        }
    }
}

}  // namespace Ozra::Particles
