#include "tools/particle_tool/particle_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/particles/particle_system.h"

namespace particle_tool {

using namespace Ozra::Particles;

namespace {

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
}

std::string keys(const Curve& c)
{
    std::string out;
    for (const CurveKey& k : c.keys) appendf(out, " (%g, %g)", k.time, k.value);
    return out;
}

void pair(std::string& out, const char* indent, const char* name, const CurvePair& p)
{
    appendf(out, "%s%s base%s spread%s\n", indent, name, keys(p.base).c_str(), keys(p.spread).c_str());
}

void gradient(std::string& out, const char* indent, const char* name, const Gradient& g)
{
    appendf(out, "%s%s", indent, name);
    for (const GradientKey& k : g.keys) {
        appendf(out, " (%g: %g %g %g %g)", k.time, k.colour.x, k.colour.y, k.colour.z, k.colour.w);
    }
    out += "\n";
}

void slot(std::string& out, const char* name, const TextureSlot& s)
{
    appendf(out, "  %s \"%s\" ticksPerFrame %g grid %dx%d region %g %g %g %g loop %d\n", name, s.path.c_str(),
            s.ticksPerFrame, s.columns, s.rows, s.uMin, s.vMin, s.uMax, s.vMax, s.loop);
}

uint32_t fnv(uint32_t hash, int64_t value)
{
    for (int i = 0; i < 8; ++i) {
        hash ^= static_cast<uint8_t>(value >> (8 * i));
        hash *= 16777619u;
    }
    return hash;
}

int64_t rounded(float v) { return std::isfinite(v) ? std::llround(static_cast<double>(v) * 1000.0) : 0; }

// A render queue that keeps every quad it receives.
class RecordingQueue : public IParticleQueue {
public:
    void addParticleQuads(int32_t count, const ParticleQuad* quads) override { add("axis", count, quads); }
    void addParticleBillboards(int32_t count, const ParticleQuad* quads) override { add("billboard", count, quads); }
    void addQuad2D(const float* c, float depth, const float* uv, const Ozra::float4* colours,
                   Ozra_render::IRenderTexture* texture, Ozra_render::IRenderTexture*, uint32_t flags) override
    {
        appendf(lines, "screen corners (%.3f %.3f) (%.3f %.3f) (%.3f %.3f) (%.3f %.3f) depth %g uv %.3f %.3f %.3f %.3f "
                       "colour %.3f %.3f %.3f %.3f texture \"%s\" blend %u\n",
                c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], depth, uv[0], uv[1], uv[8], uv[9], colours[0].x,
                colours[0].y, colours[0].z, colours[0].w, textures->nameOf(texture).c_str(), flags);
    }
    void add(const char* kind, int32_t count, const ParticleQuad* quads)
    {
        for (int32_t i = 0; i < count; ++i) {
            const ParticleQuad& q = quads[i];
            appendf(lines, "%s at (%.3f %.3f %.3f) shape %.3f %.3f %.3f %.3f uv %.3f %.3f %.3f %.3f colour %.3f %.3f "
                           "%.3f %.3f texture \"%s\" blend %d\n",
                    kind, q.position.x, q.position.y, q.position.z, q.shape.x, q.shape.y, q.shape.z, q.shape.w,
                    q.uvRect.x, q.uvRect.y, q.uvRect.z, q.uvRect.w, q.colour.x, q.colour.y, q.colour.z, q.colour.w,
                    textures->nameOf(q.texture).c_str(), q.blendMode);
        }
    }
    std::string lines;
    const NamedTextureSource* textures = nullptr;
};

// Runs the seeded simulation; report (if any) is called after every step.
template <typename Report>
void run(Particle& config, int steps, uint32_t seed, Report&& report, IParticleQueue* queue)
{
    plat::os::crtSrand(seed);
    ParticleSystem system;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    const Ozra::float3 camera = {0, -10, 1};
    Emitter emitter;
    // The attachment holds a cache reference of its own, given back when its instance goes.
    if (config.refCount) Ozra::atomicIncrement(config.refCount);
    emitter.attach(&system, &config, &transform);
    for (int i = 1; i <= steps; ++i) {
        system.step(camera);
        report(i);
    }
    if (queue) system.buildRenderData(camera, queue);
    emitter.detach();
    system.clearAllParticles();
}

}  // namespace

Ozra_render::IRenderTexture* NamedTextureSource::get(const std::string& name, uint32_t)
{
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return reinterpret_cast<Ozra_render::IRenderTexture*>(i + 1);
    }
    names_.push_back(name);
    return reinterpret_cast<Ozra_render::IRenderTexture*>(names_.size());
}

std::string NamedTextureSource::nameOf(const Ozra_render::IRenderTexture* texture) const
{
    size_t index = reinterpret_cast<size_t>(texture);
    return index >= 1 && index <= names_.size() ? names_[index - 1] : std::string();
}

std::string dumpConfig(const Particle& c)
{
    std::string out;
    appendf(out, "loop %d\nfirstFrame %d\nlastFrame %d\n", c.loop, c.firstFrame, c.lastFrame);
    appendf(out, "nearFade override %d start %g end %g\nrandomSpawnPhase %d\n", c.nearFadeOverride, c.nearFadeStart,
            c.nearFadeEnd, c.randomSpawnPhase);
    appendf(out, "lod near %g mid %g midCount %g midSize %g far %g farCount %g farSize %g\n", c.lodNear, c.lodMid,
            c.lodMidCount, c.lodMidSize, c.lodFar, c.lodFarCount, c.lodFarSize);
    pair(out, "", "countCurve", c.countCurve);
    pair(out, "", "moveCountCurve", c.moveCountCurve);
    pair(out, "", "sizeCurve", c.sizeCurve);
    pair(out, "", "speedCurve", c.speedCurve);
    gradient(out, "", "colourGradient", c.colourGradient);
    pair(out, "", "forceX", c.forceX);
    pair(out, "", "forceY", c.forceY);
    pair(out, "", "forceZ", c.forceZ);
    for (const auto& l : c.layers) {
        appendf(out, "layer \"%s\"\n", l->name.c_str());
        slot(out, "textureA", l->textureA);
        slot(out, "textureB", l->textureB);
        appendf(out, "  enabled %d inheritVelocity %d reservedFlag %d bounce %g blendMode %d orientation %d\n",
                l->enabled, l->inheritVelocity, l->reservedFlag, l->bounce, l->blendMode, l->orientation);
        const std::pair<const char*, const CurvePair*> pairs[] = {
            {"lifeCurve", &l->lifeCurve},       {"spinCurve", &l->spinCurve},
            {"rateCurve", &l->rateCurve},       {"moveRateCurve", &l->moveRateCurve},
            {"speedCurve", &l->speedCurve},     {"widthCurve", &l->widthCurve},
            {"heightCurve", &l->heightCurve},   {"azimuthCurve", &l->azimuthCurve},
            {"polarCurve", &l->polarCurve},     {"accelX", &l->accelX},
            {"accelY", &l->accelY},             {"accelZ", &l->accelZ},
            {"dampingCurve", &l->dampingCurve}, {"spinScaleCurve", &l->spinScaleCurve},
            {"sizeScaleCurve", &l->sizeScaleCurve}, {"textureBlendCurve", &l->textureBlendCurve}};
        for (auto [name, p] : pairs) pair(out, "  ", name, *p);
        gradient(out, "  ", "birthGradient", l->birthGradient);
        gradient(out, "  ", "lifeGradient", l->lifeGradient);
        appendf(out, "  trails %d rateBase %g ratePerSpeed %g life %g fadeStart %g\n", l->trails, l->trailRateBase,
                l->trailRatePerSpeed, l->trailLife, l->trailFadeStart);
        appendf(out, "  speedStretch %g billboardSpeed %g randomAnimationPhase %d noBounce %d squareSize %d\n",
                l->speedStretch, l->billboardSpeed, l->randomAnimationPhase, l->noBounce, l->squareSize);
        appendf(out, "  parent \"%s\" children", l->parent ? l->parent->name.c_str() : "NULL");
        for (const ParticleLayer* child : l->children) appendf(out, " \"%s\"", child->name.c_str());
        out += "\n";
    }
    return out;
}

std::string simulate(Particle& config, int steps, uint32_t seed)
{
    std::string out;
    run(
        config, steps, seed,
        [&](int step) {
            appendf(out, "step %d:", step);
            uint32_t hash = 2166136261u;
            for (const auto& l : config.layers) {
                appendf(out, " %s %zu/%zu", l->name.c_str(), l->particles.size(), l->trailElements.size());
                for (const ParticleRecord& p : l->particles) {
                    hash = fnv(fnv(fnv(hash, rounded(p.position.x)), rounded(p.position.y)), rounded(p.position.z));
                }
            }
            appendf(out, " hash %08x\n", hash);
        },
        nullptr);
    return out;
}

std::string listQuads(Particle& config, int steps, uint32_t seed, const NamedTextureSource& textures)
{
    RecordingQueue queue;
    queue.textures = &textures;
    run(config, steps, seed, [](int) {}, &queue);
    return queue.lines;
}

}  // namespace particle_tool
