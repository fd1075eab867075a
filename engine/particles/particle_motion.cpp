// The layer step: child emission, motion, trails and the removal of the dead.
#include <cmath>
#include <type_traits>

#include "engine/particles/particle_system.h"

namespace Ozra::Particles {

namespace {

// One frame turning local launch directions so that local +z follows v.
struct VelocityFrame {
    bool identity = true;
    float3 p, c, v;

    float3 apply(const float3& d) const { return identity ? d : p * d.x + c * d.y + v * d.z; }
};

VelocityFrame velocityFrame(const float3& v, ParticleRandom& random)
{
    VelocityFrame f;
    if (std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f) return f;
    float s1 = random.signedSpread();
    float s2 = random.signedSpread();
    float3 p = std::fabs(v.x) >= 1e-6f ? float3{-(s1 * v.y + s2 * v.z) / v.x, s1, s2}
                                       : float3{s1, -(s2 * v.z) / v.y, s2};
    f.identity = false;
    f.p = normalizeSafe(p);
    f.c = normalizeSafe(cross(p, v));
    f.v = normalizeSafe(v);
    return f;
}

}  // namespace

float3 particleAxis(int32_t orientation, const ParticleLayer& layer, const EmitterInstance& instance,
                    const float3& velocity, float hw)
{
    if (orientation == 1) return upAxis(instance.transform) * hw;
    float speed = float3::length(velocity);
    float3 direction = speed > 1e-6f ? velocity * (1.0f / speed) : upAxis(instance.transform);
    if (orientation == 2) return direction * hw;
    // A power scale of 0 or less would stretch without limit.
    float power = instance.powerScale > 0.0f ? instance.powerScale : 1.0f;
    return direction * (hw * (speed * layer.speedStretch / power + 1.0f));
}

void TrailRecord::init(ParticleLayer* owner, const ParticleRecord& p, float sizeFactor, const float4& trailColour,
                       float birth, const float3& offset)
{
    const ParticleLayer& ly = *owner;
    float hw = p.width * 0.05f * sizeFactor;
    float hh = p.height * 0.05f * sizeFactor;
    age = 0.0f;
    life = ly.trailLife * p.instance->lifeScale;
    fadeStart = ly.trailFadeStart * p.instance->lifeScale;
    birthLife = birth;
    position = p.position - offset;
    seed = static_cast<float>(plat::os::crtRand() % 1000);
    colour = p.colour * trailColour;
    layer = owner;
    instance = p.instance;
    instance->refCount += 1;
    switch (ly.orientation) {
        case 0:
            shape = {std::cos(p.rotation), std::sin(p.rotation), hw, hh};
            break;
        case 4: {
            float c = std::cos(p.rotation);
            float s = std::sin(p.rotation);
            shape = {-hw * c, -hw * s, hh * s, -hh * c};
            position.x += 0.5f;
            position.y += 0.5f;
            break;
        }
        default: {
            // Orientation 5 leaves the same stretched axis quad as 3.
            float3 axis = particleAxis(ly.orientation == 5 ? 3 : ly.orientation, ly, *p.instance, p.velocity, hw);
            shape = {axis.x, axis.y, axis.z, hh};
            break;
        }
    }
}

void ParticleSystem::simulateLayer(ParticleLayer& ly, std::vector<TrailRecord>& trails, std::vector<int32_t>& dead)
{
    const Particle& c = *ly.owner;
    ParticleRandom rng = random;

    // Children: every particle of this layer emits into the child layers.
    if (!ly.children.empty()) {
        for (ParticleLayer* child : ly.children) child->particleLock.enter();
        for (size_t i = 0; i < ly.particles.size(); ++i) {
            const ParticleRecord& p = ly.particles[i];
            const float3 v = p.velocity;
            const float speed = float3::length(v);
            VelocityFrame frame = velocityFrame(v, rng);
            float tc = static_cast<float>(c.lastFrame) * lifePosition(p.age, p.life) / 1000.0f;
            int32_t effectFrame = p.instance->frame;
            if (effectFrame >= c.lastFrame) effectFrame = c.firstFrame + (effectFrame - c.firstFrame) % c.lastFrame;
            float te = static_cast<float>(effectFrame);
            EmitterInstance* inst = p.instance;
            for (ParticleLayer* chPtr : ly.children) {
                ParticleLayer& ch = *chPtr;
                float rate = ch.rateCurve.sample(tc, rng);
                float count1 = c.countCurve.sample(te, rng);
                float moveRate = ch.moveRateCurve.sample(tc, rng);
                float count2 = c.countCurve.sample(te, rng);
                float n = (rate * count1 + moveRate * count2 * speed) * globalCountMultiplier * particleStepTime;
                float whole = std::floor(n);
                int32_t total = wholeCount(whole);
                if (total < 1000000 && plat::os::crtRand() % 1024 < (n - whole) * 1024.0f) total += 1;
                if (total <= 0) continue;
                float azimuth = ch.azimuthCurve.sample(tc, rng) * kAngleFactor;
                float polar = ch.polarCurve.sample(tc, rng) * kAngleFactor;
                float3 direction = {std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
                                    std::cos(polar)};
                float launch = ch.speedCurve.sample(tc, rng) * inst->powerScale * c.speedCurve.sample(te, rng);
                float3 velocity = frame.apply(direction * launch);
                if (ch.inheritVelocity) velocity = velocity + v;
                for (int32_t k = 0; k < total; ++k) {
                    float e = c.randomSpawnPhase ? crtUnit() : static_cast<float>(k) / static_cast<float>(total);
                    float3 position = p.position - v * (e * particleStepTime);
                    float width = ch.widthCurve.sample(tc, rng) * inst->effectiveSize * c.sizeCurve.sample(te, rng);
                    float height = ch.squareSize ? width
                                                 : ch.heightCurve.sample(tc, rng) * inst->effectiveSize *
                                                       c.sizeCurve.sample(te, rng);
                    float spin = ch.spinCurve.sample(tc, rng);
                    float4 colour = ch.birthGradient.sample(tc) * inst->colour * c.colourGradient.sample(te);
                    float life = ch.lifeCurve.sample(tc, rng) * inst->lifeScale;
                    ch.particles.emplace_back();
                    ch.particles.back().init(inst, life, colour, position, velocity, width, height, spin);
                }
            }
        }
        for (ParticleLayer* child : ly.children) child->particleLock.leave();
    }

    // Update: age, accelerate, damp, forces, spin, bounce, move, trails. Held under
    // the layer's particle lock so the render build never reads a half-moved particle.
    {
        ScopedLock guard(ly.particleLock);
        const PairSampler accelX(ly.accelX), accelY(ly.accelY), accelZ(ly.accelZ), damp(ly.dampingCurve);
        const PairSampler forceX(c.forceX), forceY(c.forceY), forceZ(c.forceZ), spinScale(ly.spinScaleCurve);
        const float3 global = globalForce;
        const bool bounces = !ly.noBounce, trailsOn = ly.trails;
        const float bounceFactor = ly.bounce;
        ParticleRecord* const particles = ly.particles.data();
        const size_t count = ly.particles.size();

        // The update of every particle; with constant curves (the common case) their
        // per-step terms are worked out once, with the same arithmetic, before the loop.
        auto update = [&](auto constantTag) {
            constexpr bool kConstant = decltype(constantTag)::value;
            const float3 accelStep = float3{accelX.value, accelY.value, accelZ.value} * particleStepTime;
            const float dampFactor = 1.0f - damp.value * 3.0f * particleStepTime;
            const float3 forceStep = (float3{forceX.value, forceY.value, forceZ.value} + global) * particleStepTime;
            for (size_t i = 0; i < count; ++i) {
                ParticleRecord& p = particles[i];
                p.age += particleStepTime;
                float f = lifePosition(p.age, p.life);
                if (!(f >= 0.0f && f < 1000.0f)) {
                    dead.push_back(static_cast<int32_t>(i));
                    continue;
                }
                if constexpr (kConstant) {
                    p.velocity = p.velocity + accelStep;
                    p.velocity = p.velocity * dampFactor;
                    p.velocity = p.velocity + forceStep;
                    p.rotation += p.spin * particleStepTime * spinScale.value * kAngleFactor;
                } else {
                    float te = static_cast<float>(c.wrapFrame(p.instance->frame));
                    float3 accel = {accelX(f, rng), accelY(f, rng), accelZ(f, rng)};
                    p.velocity = p.velocity + accel * particleStepTime;
                    float damping = damp(f, rng);
                    p.velocity = p.velocity * (1.0f - damping * 3.0f * particleStepTime);
                    float3 force = {forceX(te, rng), forceY(te, rng), forceZ(te, rng)};
                    p.velocity = p.velocity + (force + global) * particleStepTime;
                    p.rotation += p.spin * particleStepTime * spinScale(f, rng) * kAngleFactor;
                }
                if (bounces) {
                    float g = p.instance->groundHeight;
                    float z = p.position.z;
                    float z2 = z + p.velocity.z * particleStepTime;
                    if ((z >= g && g >= z2) || (g >= z && z2 >= g)) {
                        p.velocity = p.velocity * bounceFactor;
                        p.velocity.z = -p.velocity.z;
                    }
                }
                p.position = p.position + p.velocity * particleStepTime;
                if (trailsOn) {
                    float x = (float3::length(p.velocity) * ly.trailRatePerSpeed + ly.trailRateBase) *
                              p.instance->effectiveIntensity * particleStepTime;
                    float whole = std::floor(x);
                    int32_t total = wholeCount(whole);
                    if (total < 1000000 && plat::os::crtRand() % 100000 < (x - whole) * 100000.0f) total += 1;
                    for (int32_t k = 0; k < total; ++k) {
                        float e = c.randomSpawnPhase ? crtUnit() : static_cast<float>(k) / static_cast<float>(total);
                        float3 offset = p.velocity * (e * particleStepTime);
                        float size = ly.sizeScaleCurve.sample(f, rng);
                        trails.emplace_back();
                        trails.back().init(&ly, p, size, ly.lifeGradient.sample(f), f, offset);
                    }
                }
            }
        };
        const bool constantCurves = accelX.constant && accelY.constant && accelZ.constant && damp.constant &&
                                    forceX.constant && forceY.constant && forceZ.constant && spinScale.constant;
        if (constantCurves) {
            update(std::true_type{});
        } else {
            update(std::false_type{});
        }
        random = rng;

        // Dead particles go from the last recorded to the first; the last particle fills each gap.
        for (size_t d = dead.size(); d-- > 0;) {
            size_t index = static_cast<size_t>(dead[d]);
            ly.particles[index].instance->refCount -= 1;
            ly.particles[index] = ly.particles.back();
            ly.particles.pop_back();
        }
    }

    {
        ScopedLock guard(ly.trailLock);
        ly.trailElements.insert(ly.trailElements.end(), trails.begin(), trails.end());
        for (size_t i = 0; i < ly.trailElements.size();) {
            TrailRecord& e = ly.trailElements[i];
            e.age += particleStepTime;
            if (e.age > e.life || std::isnan(e.age - e.life)) {
                e.instance->refCount -= 1;
                e = ly.trailElements.back();
                ly.trailElements.pop_back();
                continue;
            }
            ++i;
        }
    }
    trails.clear();
    dead.clear();
}

}  // namespace Ozra::Particles
