// The render build: live particles and trail elements become quads for the frame's
// render queue.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/core/maths/simd.h"
#include "engine/particles/particle_system.h"
#include "engine/renderscene/simple_scene.h"

namespace Ozra::Particles {

namespace {

// -1 nearer than start, 1000 beyond end, rising linearly between: a particle is
// drawn when its seed does not exceed the level.
float fadeLevel(float d, float start, float end)
{
    // The two early returns leave only distances strictly between start and end for the division,
    // so equal or swapped limits never divide by zero. With start 10 and end 20, distance 15 gives
    // level 500.
    if (d <= start) return -1.0f;
    if (d >= end) return 1000.0f;
    return (d - start) / (end - start) * 1000.0f;
}

// The near-fade test of particles i to i + 3, with fadeLevel's operations lane by
// lane: bit k is set when particle i + k is drawn.
int drawnFour(const ParticleList& ps, size_t i, const float3& camera, float start, float end)
{
    // Loads four neighbours at once, so i + 3 must be a valid index.
    __m128 dx = _mm_sub_ps(_mm_set1_ps(camera.x), _mm_loadu_ps(&ps.x[i]));
    __m128 dy = _mm_sub_ps(_mm_set1_ps(camera.y), _mm_loadu_ps(&ps.y[i]));
    __m128 dz = _mm_sub_ps(_mm_set1_ps(camera.z), _mm_loadu_ps(&ps.z[i]));
    __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    const __m128 s = _mm_set1_ps(start), e = _mm_set1_ps(end), thousand = _mm_set1_ps(1000.0f);
    // Worked out for all lanes, even where start equals end and the result is infinite or NaN; the
    // two selections below replace those lanes.
    __m128 level = _mm_mul_ps(_mm_div_ps(_mm_sub_ps(d, s), _mm_sub_ps(e, s)), thousand);
    __m128 far = _mm_cmpge_ps(d, e), near = _mm_cmple_ps(d, s);
    level = _mm_or_ps(_mm_and_ps(far, thousand), _mm_andnot_ps(far, level));
    // Applied after the far selection so that near wins when both hold, just as fadeLevel tests
    // near first.
    level = _mm_or_ps(_mm_and_ps(near, _mm_set1_ps(-1.0f)), _mm_andnot_ps(near, level));
    __m128 seed = _mm_setr_ps(ps.look[i].seed, ps.look[i + 1].seed, ps.look[i + 2].seed, ps.look[i + 3].seed);
    return _mm_movemask_ps(_mm_cmple_ps(seed, level));
}

int32_t animationTicks(float base, float seed, bool randomPhase)
{
    double ticks = static_cast<double>(base) + (randomPhase ? seed : 0.0f);
    // The negated test catches NaN along with negative values, and the limit on the next line
    // keeps the conversion within the range of int32_t, outside which it would be undefined.
    if (!(ticks >= 0.0)) return 0;
    return ticks < 2147483647.0 ? static_cast<int32_t>(ticks) : 2147483647;
}

// Texture A, texture B, or both with the alphas weighted by sqrt(1 - t) and sqrt(t).
struct CrossFade {
    bool drawA;
    bool drawB;
    float weightA;
    float weightB;
};

CrossFade crossFade(float t)
{
    // Within a hundredth of either end one quad is enough, which halves the sprites for layers
    // that are not blending. In between, the squares of the weights add up to 1: t = 0.25 gives
    // about 0.87 and 0.5.
    if (t < 0.01f) return {true, false, 1.0f, 0.0f};
    if (t > 0.99f) return {false, true, 0.0f, 1.0f};
    return {true, true, std::sqrt(1.0f - t), std::sqrt(t)};
}

using Ozra_render::AxisSpriteEntry;
using Ozra_render::BillboardEntry;
using Ozra_render::IRenderTexture;

// Sprites handed to the queue in one call (a multiple of four, the queue's own step).
constexpr size_t kSpritesPerCall = 1024;

uintptr_t textureWord(IRenderTexture* texture) { return reinterpret_cast<uintptr_t>(texture); }

// A camera-facing quad of shape (cos, sin, half width, half height) as a billboard.
inline void addSprite(std::vector<BillboardEntry>& list, const float4& colour, const float3& centre, const float4& uv,
               const float4& shape, IRenderTexture* texture, int32_t blendMode)
{
    // Shapes carry half sizes and the queue entry takes full ones, hence the doubling here and in
    // the axis version.
    list.push_back({{colour, centre, uv, {shape.x, shape.y}, shape.z * 2.0f, shape.w * 2.0f}, textureWord(texture),
                    static_cast<uint32_t>(blendMode), 0});
}

// An axis quad of shape (axis with half length, half height) as an axis sprite.
void addSprite(std::vector<AxisSpriteEntry>& list, const float4& colour, const float3& centre, const float4& uv,
               const float4& shape, IRenderTexture* texture, int32_t blendMode)
{
    list.push_back({{colour, centre, {shape.x * 2.0f, shape.y * 2.0f, shape.z * 2.0f}, shape.w * 2.0f, uv},
                    textureWord(texture), static_cast<uint32_t>(blendMode), 0});
}

// One screen-space quad, corners as (x, y) pairs, the same colour at every corner.
void addScreenQuad(Ozra_render::IRenderQueue* queue, const float corners[8], const float4& uv, const float4& colour,
                   const ParticleLayer& ly, IRenderTexture* texture)
{
    const Ozra::float2 points[4] = {{corners[0], corners[1]}, {corners[2], corners[3]}, {corners[4], corners[5]},
                                    {corners[6], corners[7]}};
    // The texture corners run round the cell in the order left, right, right, left, so the callers
    // must list their position corners round the quad in the matching order.
    const float4 texCoords[4] = {{uv.x, uv.y, 0, 0}, {uv.z, uv.y, 0, 0}, {uv.z, uv.w, 0, 0}, {uv.x, uv.w, 0, 0}};
    const float4 colours[4] = {colour, colour, colour, colour};
    queue->addQuad2D(points, 0.5f, texCoords, colours, textureWord(texture), 0, static_cast<uint32_t>(ly.blendMode));
}

}  // namespace

Ozra::CriticalSection& particleDrawLock() { return Ozra::SimpleScene::drawLock(); }

// Works in two stages: the layers first collect billboards and axis sprites in the two member
// lists, then the lists go to the queue under the draw lock. Screen-space quads skip the lists, as
// buildLayer gives them to the queue directly. The first lock is released before the draw lock is
// taken, so this function never holds both.
int ParticleSystem::buildRenderData(const float3& camera, Ozra_render::IRenderQueue* queue)
{
    {
        // The lock is held for the whole build, so no configuration or instance the
        // build reads can be destroyed by the game thread meanwhile.
        ScopedLock guard(lock);
        for (auto& entry : configTable) {
            for (auto& layer : entry.first->layers) {
                if (layer->enabled) buildLayer(*layer, *entry.first, camera, queue);
            }
        }
    }
    {
        // The queue refuses a batch that does not fit whole: in smaller batches it takes what fits.
        ScopedLock guard(particleDrawLock());
        // 2500 quads go out as batches of 1024, 1024 and 452.
        for (size_t i = 0; i < axisQuads.size(); i += kSpritesPerCall) {
            size_t n = std::min(kSpritesPerCall, axisQuads.size() - i);
            queue->addAxisSprites(static_cast<int32_t>(n), axisQuads.data() + i);
        }
        for (size_t i = 0; i < billboardQuads.size(); i += kSpritesPerCall) {
            size_t n = std::min(kSpritesPerCall, billboardQuads.size() - i);
            queue->addBillboards(static_cast<int32_t>(n), billboardQuads.data() + i);
        }
    }
    // Emptied for the next build, which would otherwise draw these sprites again; the vectors keep
    // their memory.
    axisQuads.clear();
    billboardQuads.clear();
    return 0;
}

// Draws the whole layer and returns true, or returns false before adding anything so that the
// caller can run its general loop without doubled sprites. An eligible layer with no particles
// also returns true. The caller must hold the layer's particle lock.
bool ParticleSystem::buildSteadyBillboards(const ParticleLayer& ly, float start, float end, const float3& camera)
{
    const PairSampler textureBlend(ly.textureBlendCurve), sizeScale(ly.sizeScaleCurve);
    const TextureSlot& a = ly.textureA;
    const TextureSlot& b = ly.textureB;
    // Each condition rules out something that varies with age or speed: the quad type, the blend,
    // the size, the colour over life and the animation cell.
    if (ly.orientation != 0 || !textureBlend.constant || !sizeScale.constant || ly.lifeGradient.keys.size() != 1 ||
        a.columns != 1 || a.rows != 1 || b.columns != 1 || b.rows != 1) {
        return false;
    }
    // What the general loop would work out per particle is the same for all of them.
    const CrossFade fade = crossFade(textureBlend.value);
    const float s = sizeScale.value;
    const float4 gradient = ly.lifeGradient.keys[0].colour;
    const float4 uvA = a.cellRect(0), uvB = b.cellRect(0);
    const ParticleList& ps = ly.particles;
    // An upper bound, as near-faded particles add nothing: 300 particles need room for 300
    // sprites, or 600 while both textures are drawn.
    billboardQuads.reserve(billboardQuads.size() + ps.size() * (size_t(fade.drawA) + size_t(fade.drawB)));
    // The near fade and the rotations four at a time, then the particles left over one by one.
    const size_t count = ps.size(), fours = count & ~size_t(3);
    int drawn = 0;
    alignas(16) float sines[4], cosines[4];
    for (size_t i = 0; i < count; ++i) {
        // Runs on the first particle of each four; the mask, sines and cosines then serve the next
        // three passes. When no lane is drawn the arrays keep old values, which is harmless
        // because a cleared bit skips the particle before they are read.
        if (i % 4 == 0 && i < fours) {
            drawn = drawnFour(ps, i, camera, start, end);
            if (drawn) {
                __m128 sn, cs;
                Ozra::simd::sinCos4(_mm_loadu_ps(&ps.rotation[i]), sn, cs);
                _mm_store_ps(sines, sn);
                _mm_store_ps(cosines, cs);
            }
        }
        const float3 position = {ps.x[i], ps.y[i], ps.z[i]};
        const ParticleLook& look = ps.look[i];
        // A mask of 5 draws lanes 0 and 2 of the four. Leftover particles have no mask and take
        // the scalar test.
        if (i < fours ? !(drawn >> (i % 4) & 1)
                      : !(look.seed <= fadeLevel(float3::length(camera - position), start, end))) {
            continue;
        }
        // Leftovers write to slot i % 4, so the shape below reads its sine and cosine from the
        // same place on both paths.
        if (i >= fours) Ozra::simd::sinCos(ps.rotation[i], sines[i % 4], cosines[i % 4]);
        const float4 colour = gradient * look.colour;
        const float4 shape = {cosines[i % 4], sines[i % 4], look.width * s * 0.05f, look.height * s * 0.05f};
        if (fade.drawA) {
            float4 c = colour;
            c.w *= fade.weightA;
            addSprite(billboardQuads, c, position, uvA, shape, a.texture, ly.blendMode);
        }
        if (fade.drawB) {
            float4 c = colour;
            c.w *= fade.weightB;
            addSprite(billboardQuads, c, position, uvB, shape, b.texture, ly.blendMode);
        }
    }
    return true;
}

// Builds the live particles first and the trail elements second, each under its own lock, with the
// particle lock released before the trail lock is taken.
void ParticleSystem::buildLayer(ParticleLayer& ly, const Particle& config, const float3& camera,
                                Ozra_render::IRenderQueue* queue)
{
    float start = config.nearFadeOverride ? config.nearFadeStart : nearFadeStart;
    float end = config.nearFadeOverride ? config.nearFadeEnd : nearFadeEnd;

    // Appends the quad once or twice (texture cross-fade), each with its own cell.
    auto pushQuads = [&](auto& list, const float4& colour, const float3& position, const float4& shape,
                         int32_t ticks, float blend) {
        CrossFade fade = crossFade(blend);
        if (fade.drawA) {
            float4 c = colour;
            c.w *= fade.weightA;
            addSprite(list, c, position, ly.textureA.cellRect(ticks), shape, ly.textureA.texture, ly.blendMode);
        }
        if (fade.drawB) {
            float4 c = colour;
            c.w *= fade.weightB;
            addSprite(list, c, position, ly.textureB.cellRect(ticks), shape, ly.textureB.texture, ly.blendMode);
        }
    };

    {
        ScopedLock guard(ly.particleLock);
        const PairSampler textureBlend(ly.textureBlendCurve), sizeScale(ly.sizeScaleCurve);
        const ParticleList& ps = ly.particles;
        // Steady billboard layers take the short way; the rest go particle by particle.
        const size_t count = buildSteadyBillboards(ly, start, end, camera) ? 0 : ps.size();
        for (size_t i = 0; i < count; ++i) {
            const float3 position = {ps.x[i], ps.y[i], ps.z[i]};
            const ParticleLook& look = ps.look[i];
            // Negated so that a NaN distance hides the particle.
            if (!(look.seed <= fadeLevel(float3::length(camera - position), start, end))) continue;
            float f = lifePosition(ps.age[i], ps.life[i]);
            float blend = textureBlend(f);
            float s = sizeScale(f);
            float4 colour = ly.lifeGradient.sample(f) * look.colour;
            float hw = look.width * s * 0.05f;
            float hh = look.height * s * 0.05f;
            // Animation advances 30 ticks per unit of age: age 2 gives tick 60, plus the seed when
            // the layer starts its particles at random phases.
            int32_t ticks = animationTicks(30.0f * ps.age[i], look.seed, ly.randomAnimationPhase);
            const float3 velocity = {ps.vx[i], ps.vy[i], ps.vz[i]};
            const float rotation = ps.rotation[i];
            int32_t orientation = ly.orientation;
            // Decided again at each build, so a particle can change from a stretched quad to a
            // billboard as it slows below billboardSpeed. From here on only 0 to 4 are told apart.
            if (orientation == 5) orientation = float3::length(velocity) < ly.billboardSpeed ? 0 : 3;
            if (orientation == 4) {
                float cs, sn;
                Ozra::simd::sinCos(rotation, sn, cs);
                // Maps positions centred on 0 to a screen running from 0 to 1. With aspect 1.6, x
                // = 0.8 becomes 0.8 / 1.6 * 0.5 + 0.5 = 0.75.
                float cx = (position.x / screenAspect) * 0.5f + 0.5f;
                float cy = position.y * 0.5f + 0.5f;
                // Vertical offsets are multiplied by the aspect because one unit of y covers fewer
                // pixels than one of x on a wide screen; without it a rotating quad would shear.
                float ax = cs * hw, ay = sn * hw * screenAspect;
                float bx = -sn * hh, by = cs * hh * screenAspect;
                const float corners[8] = {cx - ax - bx, cy - ay - by, cx + ax - bx, cy + ay - by,
                                          cx + ax + bx, cy + ay + by, cx - ax + bx, cy - ay + by};
                CrossFade fade = crossFade(blend);
                if (fade.drawA) addScreenQuad(queue, corners, ly.textureA.cellRect(ticks), colour, ly, ly.textureA.texture);
                if (fade.drawB) addScreenQuad(queue, corners, ly.textureB.cellRect(ticks), colour, ly, ly.textureB.texture);
                continue;
            }
            if (orientation == 0) {
                float cs, sn;
                Ozra::simd::sinCos(rotation, sn, cs);
                pushQuads(billboardQuads, colour, position, {cs, sn, hw, hh}, ticks, blend);
            } else {
                float3 axis = particleAxis(orientation, ly, *ps.instance[i], velocity, hw);
                pushQuads(axisQuads, colour, position, {axis.x, axis.y, axis.z, hh}, ticks, blend);
            }
        }
    }

    ScopedLock guard(ly.trailLock);
    for (const TrailRecord& e : ly.trailElements) {
        if (!(e.seed <= fadeLevel(float3::length(camera - e.position), nearFadeStart, nearFadeEnd))) continue;
        float blend = ly.textureBlendCurve.sample(e.birthLife);
        // The first test also protects the division: past it, life is greater than fadeStart. With
        // fadeStart 2 and life 4, an element aged 3 is at 1 - 1 / 2 = 0.5.
        float fade = (e.fadeStart >= e.life || e.age < e.fadeStart)
                         ? 1.0f
                         : 1.0f - (e.age - e.fadeStart) / (e.life - e.fadeStart);
        int32_t ticks = animationTicks(std::floor(e.age), e.seed, ly.randomAnimationPhase);
        if (ly.orientation == 4) {
            const float4& sh = e.shape;
            // The half edges stored by TrailRecord::init already contain the rotation, so sums and
            // differences give the corners, listed round the quad as addScreenQuad needs.
            const float corners[8] = {e.position.x + sh.x + sh.z, e.position.y + sh.y + sh.w,
                                      e.position.x - sh.x + sh.z, e.position.y - sh.y + sh.w,
                                      e.position.x - sh.x - sh.z, e.position.y - sh.y - sh.w,
                                      e.position.x + sh.x - sh.z, e.position.y + sh.y - sh.w};
            CrossFade weights = crossFade(blend);
            // The age fade scales all four channels here, whereas the sprites further down lower
            // only their alpha.
            float4 c = e.colour * float4{fade, fade, fade, fade};
            if (weights.drawA) {
                float w = weights.weightA;
                addScreenQuad(queue, corners, ly.textureA.cellRect(ticks), c * float4{w, w, w, w}, ly,
                              ly.textureA.texture);
            }
            if (weights.drawB) {
                float w = weights.weightB;
                addScreenQuad(queue, corners, ly.textureB.cellRect(ticks), c * float4{w, w, w, w}, ly,
                              ly.textureB.texture);
            }
            continue;
        }
        float4 colour = e.colour;
        colour.w *= fade;
        // Must split the same way as the switch in TrailRecord::init: only orientation 0 stores a
        // cosine and sine, while 1, 2, 3 and 5 store an axis. Reading one layout as the other
        // would give a wrong size and direction.
        if (ly.orientation == 0) {
            pushQuads(billboardQuads, colour, e.position, e.shape, ticks, blend);
        } else {
            pushQuads(axisQuads, colour, e.position, e.shape, ticks, blend);
        }
    }
}

}  // namespace Ozra::Particles
