// The layer step: child emission, motion, trails and the removal of the dead.
#include <xmmintrin.h>

#include <cmath>
#include <type_traits>

#include "engine/core/maths/simd.h"
#include "engine/particles/particle_system.h"

namespace Ozra::Particles {

namespace {

// One frame turning local launch directions so that local +z follows v.
struct VelocityFrame {
    // Stays true for a velocity with almost no x and y, so a parent moving straight up or down
    // launches its children in unrotated axes.
    bool identity = true;
    // Unit vectors that local x, y and z are turned onto; they are read only when identity is
    // false.
    float3 p, c, v;

    float3 apply(const float3& d) const { return identity ? d : p * d.x + c * d.y + v * d.z; }
};

// Finds a random vector at right angles to v: two components are drawn and the third is solved
// from dot(p, v) = 0. With v = (2, 4, 0), s1 = 0.5 and s2 = 0.3, p.x is -(0.5 * 4 + 0) / 2 = -1,
// and the dot product is -2 + 2 + 0 = 0. The draws give the frame a random roll about v. Dividing
// by v.y when v.x is tiny avoids a division by nearly zero.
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

// The update of constant-curve layers without trails, four particles at a time
// with the same single-precision operations, in the same order, as one at a time.
struct ConstantStep {
    // accelStep and forceStep are velocity changes for one whole step, with the step time already
    // multiplied in; spinScale is not, so run multiplies it by the step time itself.
    float3 accelStep;
    float dampFactor;
    float3 forceStep;
    float spinScale;
    bool bounces;
    float bounceFactor;

    // Updates the particles in whole fours from the first; dead ones keep all but
    // their age and go on the dead list. Returns how many it updated.
    size_t run(ParticleList& ps, std::vector<int32_t>& dead) const
    {
        // Clearing the low two bits rounds down to a multiple of four: 11 particles give 8, and
        // the one-at-a-time loop takes the other 3.
        const size_t n = ps.size() & ~size_t(3);
        const __m128 dt = _mm_set1_ps(particleStepTime), thousand = _mm_set1_ps(1000.0f);
        const __m128 lifeZero = _mm_set1_ps(10000.0f), zero = _mm_setzero_ps();
        const __m128 ax = _mm_set1_ps(accelStep.x), ay = _mm_set1_ps(accelStep.y), az = _mm_set1_ps(accelStep.z);
        const __m128 fx = _mm_set1_ps(forceStep.x), fy = _mm_set1_ps(forceStep.y), fz = _mm_set1_ps(forceStep.z);
        const __m128 dampV = _mm_set1_ps(dampFactor), scale = _mm_set1_ps(spinScale);
        const __m128 angle = _mm_set1_ps(kAngleFactor), bounce = _mm_set1_ps(bounceFactor);
        // Negative zero has only the sign bit set, so an xor with it negates a lane.
        const __m128 sign = _mm_set1_ps(-0.0f);
        // Chooses lane by lane; the mask must be all ones or all zeros in each lane, as the SSE
        // comparisons produce.
        auto pick = [](__m128 mask, __m128 yes, __m128 no) {
            return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
        };
        // These raw pointers stay valid through the loop because nothing is added to or removed
        // from the particle arrays until it ends; only the dead list grows.
        float *ageArr = ps.age.data(), *vxArr = ps.vx.data(), *vyArr = ps.vy.data(), *vzArr = ps.vz.data();
        float *xArr = ps.x.data(), *yArr = ps.y.data(), *zArr = ps.z.data(), *rotationArr = ps.rotation.data();
        const float *lifeArr = ps.life.data(), *spinArr = ps.spin.data();
        EmitterInstance* const* instances = ps.instance.data();
        for (size_t i = 0; i < n; i += 4) {
            __m128 age = _mm_add_ps(_mm_loadu_ps(ageArr + i), dt);
            _mm_storeu_ps(ageArr + i, age);
            __m128 life = _mm_loadu_ps(lifeArr + i);
            __m128 f = _mm_div_ps(_mm_mul_ps(age, thousand), life);
            // A life of zero makes the division infinite or NaN. Those lanes get 10000 instead,
            // which is past the limit of 1000, so the particle counts as dead.
            f = pick(_mm_cmpeq_ps(life, zero), lifeZero, f);
            // An age of 0.5 in a life of 2 gives f = 250, which is alive. Both comparisons are
            // false for NaN, so a NaN lane is dead too.
            __m128 alive = _mm_and_ps(_mm_cmpge_ps(f, zero), _mm_cmplt_ps(f, thousand));
            int aliveBits = _mm_movemask_ps(alive);
            if (aliveBits != 15) {
                for (int k = 0; k < 4; ++k) {
                    // Lanes are recorded from low to high, which keeps the dead list in rising
                    // order; the removal in simulateLayer depends on that.
                    if (!(aliveBits & (1 << k))) dead.push_back(static_cast<int32_t>(i + k));
                }
                if (aliveBits == 0) continue;
            }
            __m128 vx0 = _mm_loadu_ps(vxArr + i), vy0 = _mm_loadu_ps(vyArr + i), vz0 = _mm_loadu_ps(vzArr + i);
            // Acceleration is damped in the same step, while the force is added after damping and
            // escapes it until the next step. With velocity 10, accelStep 1, dampFactor 0.9 and
            // forceStep 0.5 the result is 11 * 0.9 + 0.5 = 10.4.
            __m128 vx = _mm_add_ps(_mm_mul_ps(_mm_add_ps(vx0, ax), dampV), fx);
            __m128 vy = _mm_add_ps(_mm_mul_ps(_mm_add_ps(vy0, ay), dampV), fy);
            __m128 vz = _mm_add_ps(_mm_mul_ps(_mm_add_ps(vz0, az), dampV), fz);
            __m128 rotation = _mm_loadu_ps(rotationArr + i);
            // The factors are multiplied in the same order as in the one-at-a-time loop, since
            // another grouping could round differently.
            __m128 turn = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(spinArr + i), dt), scale), angle);
            _mm_storeu_ps(rotationArr + i, pick(alive, _mm_add_ps(rotation, turn), rotation));
            __m128 z = _mm_loadu_ps(zArr + i);
            if (bounces) {
                // Neighbours mostly share their instance: one ground height for all four then.
                EmitterInstance* const* inst = instances + i;
                // The instances of dead lanes are read here as well. That works because a dead
                // particle gives up its reference only in the removal after the whole pass.
                __m128 g = inst[0] == inst[1] && inst[0] == inst[2] && inst[0] == inst[3]
                               ? _mm_set1_ps(inst[0]->groundHeight)
                               : _mm_setr_ps(inst[0]->groundHeight, inst[1]->groundHeight, inst[2]->groundHeight,
                                             inst[3]->groundHeight);
                __m128 z2 = _mm_add_ps(z, _mm_mul_ps(vz, dt));
                // A hit means the ground lies between the old and the predicted height, from
                // either side and with both ends included. With ground 0, z = 1 and z2 = -1 count
                // as a hit.
                __m128 hit = _mm_or_ps(_mm_and_ps(_mm_cmpge_ps(z, g), _mm_cmpge_ps(g, z2)),
                                       _mm_and_ps(_mm_cmpge_ps(g, z), _mm_cmpge_ps(z2, g)));
                if (_mm_movemask_ps(hit) != 0) {
                    // The bounce factor scales all three components, and only z changes sign: (4,
                    // 0, -6) with factor 0.5 becomes (2, 0, 3). The move below starts from the old
                    // position with this new velocity.
                    vx = pick(hit, _mm_mul_ps(vx, bounce), vx);
                    vy = pick(hit, _mm_mul_ps(vy, bounce), vy);
                    vz = pick(hit, _mm_xor_ps(_mm_mul_ps(vz, bounce), sign), vz);
                }
            }
            __m128 x = _mm_loadu_ps(xArr + i), y = _mm_loadu_ps(yArr + i);
            _mm_storeu_ps(xArr + i, pick(alive, _mm_add_ps(x, _mm_mul_ps(vx, dt)), x));
            _mm_storeu_ps(yArr + i, pick(alive, _mm_add_ps(y, _mm_mul_ps(vy, dt)), y));
            _mm_storeu_ps(zArr + i, pick(alive, _mm_add_ps(z, _mm_mul_ps(vz, dt)), z));
            _mm_storeu_ps(vxArr + i, pick(alive, vx, vx0));
            _mm_storeu_ps(vyArr + i, pick(alive, vy, vy0));
            _mm_storeu_ps(vzArr + i, pick(alive, vz, vz0));
        }
        return n;
    }
};

}  // namespace

// Returns half of the quad's long axis. Orientation 1 follows the instance's up axis, 2 follows
// the velocity at plain length hw, and other values follow the velocity and lengthen with speed.
// For hw 2, speed 10, stretch 0.1 and power 2 the length is 2 * (10 * 0.1 / 2 + 1) = 3.
float3 particleAxis(int32_t orientation, const ParticleLayer& layer, const EmitterInstance& instance,
                    const float3& velocity, float hw)
{
    if (orientation == 1) return upAxis(instance.transform) * hw;
    float speed = float3::length(velocity);
    // A particle that hardly moves has no usable direction, so it borrows the up axis, which also
    // avoids dividing by a speed of zero.
    float3 direction = speed > 1e-6f ? velocity * (1.0f / speed) : upAxis(instance.transform);
    if (orientation == 2) return direction * hw;
    // A power scale of 0 or less would stretch without limit.
    float power = instance.powerScale > 0.0f ? instance.powerScale : 1.0f;
    return direction * (hw * (speed * layer.speedStretch / power + 1.0f));
}

// Freezes the parent particle's look at the moment of birth. The shape is worked out once here, in
// a layout that depends on the orientation, and buildLayer must read it back with the same layout.
// Later turns or speed changes of the parent do not reach the trail element.
void TrailRecord::init(ParticleLayer* owner, const ParticleRecord& p, float sizeFactor, const float4& trailColour,
                       float birth, const float3& offset)
{
    const ParticleLayer& ly = *owner;
    // Half sizes: a width of 40 with sizeFactor 1 gives 2, and the sprite built from it is 4 wide.
    float hw = p.width * 0.05f * sizeFactor;
    float hh = p.height * 0.05f * sizeFactor;
    age = 0.0f;
    life = ly.trailLife * p.instance->lifeScale;
    // Scaled by the same factor as life, so the fading part keeps its share of the whole life.
    fadeStart = ly.trailFadeStart * p.instance->lifeScale;
    // The parent's life position at birth; the render build samples the texture blend there rather
    // than at the element's own age.
    birthLife = birth;
    position = p.position - offset;
    // Whole numbers from 0 to 999, matching the range of levels the near fade compares seeds with.
    seed = static_cast<float>(plat::os::crtRand() % 1000);
    colour = p.colour * trailColour;
    layer = owner;
    instance = p.instance;
    // Keeps the instance counted while the element exists. simulateLayer takes this back when the
    // element expires.
    instance->refCount += 1;
    switch (ly.orientation) {
        case 0: {
            float c, s;
            Ozra::simd::sinCos(p.rotation, s, c);
            shape = {c, s, hw, hh};
            break;
        }
        case 4: {
            float c, s;
            Ozra::simd::sinCos(p.rotation, s, c);
            // Two half edges of the rotated quad: the first pair runs along its width and the
            // second along its height. The render build adds and subtracts them to get the
            // corners.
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

// Runs one step of a layer in a fixed order: children are emitted from the particles as they stood
// before the step, then the particles move and leave new trail elements, then the dead are
// removed, and last the trail list is merged and aged. A particle that dies in this step has
// therefore still emitted children. trails and dead are scratch lists that must arrive empty and
// are emptied again at the end.
void ParticleSystem::simulateLayer(ParticleLayer& ly, std::vector<TrailRecord>& trails, std::vector<int32_t>& dead)
{
    const Particle& c = *ly.owner;
    // Draws go through this local copy until it is stored back after the update. Code added in
    // between that advances random directly would have its progress overwritten.
    ParticleRandom rng = random;

    // Children: every particle of this layer emits into the child layers.
    if (!ly.children.empty()) {
        // Held over the whole parent loop because it appends to the child lists, which the render
        // build reads under the same locks.
        for (ParticleLayer* child : ly.children) child->particleLock.enter();
        for (size_t i = 0; i < ly.particles.size(); ++i) {
            const ParticleRecord p = ly.particles[i];
            const float3 v = p.velocity;
            const float speed = float3::length(v);
            VelocityFrame frame = velocityFrame(v, rng);
            // Places the parent's life position on the frame scale of the child curves: position
            // 500 of 1000 with lastFrame 60 samples them at 30.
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
                // Sampled a second time on its own, so a random count curve can give the two rate
                // terms different values.
                float count2 = c.countCurve.sample(te, rng);
                // The expected number of children for this step. The second term multiplies by
                // speed and step time, so it emits by distance travelled instead of by time.
                float n = (rate * count1 + moveRate * count2 * speed) * globalCountMultiplier * particleStepTime;
                float whole = std::floor(n);
                int32_t total = wholeCount(whole);
                // Turns the fraction into a chance of one more child. For n = 2.3, whole is 2 and
                // the draw must be below 0.3 * 1024 = 307.2, about 30 percent of the time, so the
                // average over many steps stays near n.
                if (total < 1000000 && plat::os::crtRand() % 1024 < (n - whole) * 1024.0f) total += 1;
                if (total > 0) total = admitParticles(*ly.owner, total);
                if (total <= 0) continue;
                // Direction and launch speed are sampled once for each parent and child layer, so
                // the children of one batch share them; size, spin and life are sampled for each
                // child.
                float azimuth = ch.azimuthCurve.sample(tc, rng) * kAngleFactor;
                float polar = ch.polarCurve.sample(tc, rng) * kAngleFactor;
                float3 direction = {std::cos(azimuth) * std::sin(polar), std::sin(azimuth) * std::sin(polar),
                                    std::cos(polar)};
                float launch = ch.speedCurve.sample(tc, rng) * inst->powerScale * c.speedCurve.sample(te, rng);
                float3 velocity = frame.apply(direction * launch);
                if (ch.inheritVelocity) velocity = velocity + v;
                for (int32_t k = 0; k < total; ++k) {
                    // Spreads the batch back over the path of one step so it does not appear in
                    // one spot: four children sit at 0, 0.25, 0.5 and 0.75 of a step behind the
                    // parent.
                    float e = c.randomSpawnPhase ? crtUnit() : static_cast<float>(k) / static_cast<float>(total);
                    float3 position = p.position - v * (e * particleStepTime);
                    float width = ch.widthCurve.sample(tc, rng) * inst->effectiveSize * c.sizeCurve.sample(te, rng);
                    float height = ch.squareSize ? width
                                                 : ch.heightCurve.sample(tc, rng) * inst->effectiveSize *
                                                       c.sizeCurve.sample(te, rng);
                    float spin = ch.spinCurve.sample(tc, rng);
                    float4 colour = ch.birthGradient.sample(tc) * inst->colour * c.colourGradient.sample(te);
                    float life = ch.lifeCurve.sample(tc, rng) * inst->lifeScale;
                    ParticleRecord child;
                    child.init(inst, life, colour, position, velocity, width, height, spin);
                    ch.particles.push_back(child);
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
        ParticleList& ps = ly.particles;
        const size_t count = ps.size();
        // With constant curves (the common case) their per-step terms are worked out
        // once, with the same arithmetic, before the loop.
        const float3 accelStep = float3{accelX.value, accelY.value, accelZ.value} * particleStepTime;
        // Damping 0.5 with a step of 0.1 would give 1 - 0.5 * 3 * 0.1 = 0.85. These per-step terms
        // are read only on the constant paths; the other path samples its curves for each
        // particle.
        const float dampFactor = 1.0f - damp.value * 3.0f * particleStepTime;
        const float3 forceStep = (float3{forceX.value, forceY.value, forceZ.value} + global) * particleStepTime;

        // The update of particles first .. count - 1, one at a time.
        auto update = [&](auto constantTag, size_t first) {
            constexpr bool kConstant = decltype(constantTag)::value;
            for (size_t i = first; i < count; ++i) {
                ps.age[i] += particleStepTime;
                float f = lifePosition(ps.age[i], ps.life[i]);
                // Written as a negated range test so that a NaN life position also ends the
                // particle.
                if (!(f >= 0.0f && f < 1000.0f)) {
                    dead.push_back(static_cast<int32_t>(i));
                    continue;
                }
                EmitterInstance& inst = *ps.instance[i];
                float3 velocity = {ps.vx[i], ps.vy[i], ps.vz[i]};
                if constexpr (kConstant) {
                    velocity = velocity + accelStep;
                    velocity = velocity * dampFactor;
                    velocity = velocity + forceStep;
                    ps.rotation[i] += ps.spin[i] * particleStepTime * spinScale.value * kAngleFactor;
                } else {
                    // The force curves run on the effect's wrapped frame, while acceleration,
                    // damping and spin scale run on the particle's own life position f.
                    float te = static_cast<float>(c.wrapFrame(inst.frame));
                    float3 accel = {accelX(f, rng), accelY(f, rng), accelZ(f, rng)};
                    velocity = velocity + accel * particleStepTime;
                    float damping = damp(f, rng);
                    velocity = velocity * (1.0f - damping * 3.0f * particleStepTime);
                    float3 force = {forceX(te, rng), forceY(te, rng), forceZ(te, rng)};
                    velocity = velocity + (force + global) * particleStepTime;
                    ps.rotation[i] += ps.spin[i] * particleStepTime * spinScale(f, rng) * kAngleFactor;
                }
                if (bounces) {
                    float g = inst.groundHeight;
                    float z = ps.z[i];
                    float z2 = z + velocity.z * particleStepTime;
                    // The same test and response as in ConstantStep::run. Change both together, or
                    // particles in the leftover group will bounce differently from those in the
                    // fours.
                    if ((z >= g && g >= z2) || (g >= z && z2 >= g)) {
                        velocity = velocity * bounceFactor;
                        velocity.z = -velocity.z;
                    }
                }
                float3 position = float3{ps.x[i], ps.y[i], ps.z[i]} + velocity * particleStepTime;
                ps.vx[i] = velocity.x;
                ps.vy[i] = velocity.y;
                ps.vz[i] = velocity.z;
                ps.x[i] = position.x;
                ps.y[i] = position.y;
                ps.z[i] = position.z;
                if (trailsOn) {
                    // Expected number of trail elements for this step. Speed 10, rate per speed 2,
                    // base 5, intensity 1 and a step of 0.02 give 25 * 0.02 = 0.5.
                    float x = (float3::length(velocity) * ly.trailRatePerSpeed + ly.trailRateBase) *
                              inst.effectiveIntensity * particleStepTime;
                    float whole = std::floor(x);
                    int32_t total = wholeCount(whole);
                    if (total < 1000000 && plat::os::crtRand() % 100000 < (x - whole) * 100000.0f) total += 1;
                    // The whole record is gathered only when an element is due, and after the
                    // move, so the offsets below reach from the new position back towards the old
                    // one.
                    const ParticleRecord p = total > 0 ? ps[i] : ParticleRecord{};
                    for (int32_t k = 0; k < total; ++k) {
                        float e = c.randomSpawnPhase ? crtUnit() : static_cast<float>(k) / static_cast<float>(total);
                        float3 offset = velocity * (e * particleStepTime);
                        float size = ly.sizeScaleCurve.sample(f, rng);
                        trails.emplace_back();
                        trails.back().init(&ly, p, size, ly.lifeGradient.sample(f), f, offset);
                    }
                }
            }
        };
        // A single varying curve sends the whole layer down the general path.
        const bool constantCurves = accelX.constant && accelY.constant && accelZ.constant && damp.constant &&
                                    forceX.constant && forceY.constant && forceZ.constant && spinScale.constant;
        if (constantCurves && !trailsOn) {
            ConstantStep four{accelStep, dampFactor, forceStep, spinScale.value, bounces, bounceFactor};
            // The argument is evaluated first, so the fours finish and record their dead before
            // the leftovers do. This keeps the dead list rising across both parts.
            update(std::true_type{}, four.run(ps, dead));
        } else if (constantCurves) {
            update(std::true_type{}, 0);
        } else {
            update(std::false_type{}, 0);
        }
        random = rng;

        // Dead particles go from the last recorded to the first; the last particle fills each gap.
        liveParticles_ -= int64_t(dead.size());
        // Going from the highest index down makes sure that the particle moved into a gap is a
        // live one. With 5 particles and dead 1 and 4, index 4 is dropped first and particle 3
        // then fills index 1. Going upwards would put dead particle 4 into slot 1 and then reach
        // for an index that is gone.
        for (size_t d = dead.size(); d-- > 0;) {
            size_t index = static_cast<size_t>(dead[d]);
            // Must come before fillFromBack, which overwrites this slot with another particle's
            // instance.
            ps.instance[index]->refCount -= 1;
            ps.fillFromBack(index);
        }
    }

    {
        ScopedLock guard(ly.trailLock);
        // The copies take over the references counted in init, so clearing trails later must not
        // release them again. New elements are aged in the loop below in the same step as they are
        // born.
        ly.trailElements.insert(ly.trailElements.end(), trails.begin(), trails.end());
        for (size_t i = 0; i < ly.trailElements.size();) {
            TrailRecord& e = ly.trailElements[i];
            e.age += particleStepTime;
            // A NaN comparison is false, so without the second test such an element would never
            // expire and would hold its instance for good.
            if (e.age > e.life || std::isnan(e.age - e.life)) {
                e.instance->refCount -= 1;
                e = ly.trailElements.back();
                ly.trailElements.pop_back();
                // Skips the increment because index i now holds the former last element, which has
                // not been aged yet.
                continue;
            }
            ++i;
        }
    }
    trails.clear();
    dead.clear();
}

}  // namespace Ozra::Particles
