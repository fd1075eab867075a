/*
 * Turns a particle effect into text: its settings, a summary of each simulated step, or the
 * sprites and quads it draws. The last two share run, which seeds the random generator, attaches
 * an emitter to a new system, steps it with a fixed camera and takes it down again. The simulation
 * keeps its particles in the layers of the effect itself, so the step summary reads them there
 * while run is still going. For drawing, run fills a queue that writes text instead of rendering.
 * Texture handles are positions in a name list, not objects, so a listing needs the same source
 * that gave them out.
 */
#include "tools/particle_tool/particle_report.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "engine/particles/particle_system.h"

namespace particle_tool {

using namespace Ozra::Particles;

namespace {

// The attribute makes the compiler check the arguments, counted from the third parameter, against
// the format in the second. It sits on a declaration of its own because GCC does not take it in
// this place on a definition.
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

// Each key brings its own leading space, so callers put the result straight after a label: keys 0
// to 1 and 0.5 to 2 give " (0, 1) (0.5, 2)". A curve without keys gives an empty string and leaves
// the bare label.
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

// In each bracket the time stands before the colon and the four colour components after it.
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

// Feeds the value into a 32-bit FNV-1a hash, lowest byte first. Shifting, rather than reading
// memory, keeps the result independent of the machine's byte order. A zero value still changes the
// hash, through the eight multiplications.
uint32_t fnv(uint32_t hash, int64_t value)
{
    for (int i = 0; i < 8; ++i) {
        hash ^= static_cast<uint8_t>(value >> (8 * i));
        hash *= 16777619u;
    }
    return hash;
}

// Thousandths as a whole number: 0.25 gives 250 and -0.0004 gives 0, so very small differences
// mostly drop out of the hash. Infinity and NaN become 0, as llround has no defined result for
// them.
int64_t rounded(float v) { return std::isfinite(v) ? std::llround(static_cast<double>(v) * 1000.0) : 0; }

// A render queue (without a device) that lists every sprite batch and 2D quad it receives.
class RecordingQueue : public Ozra_render::RenderQueue {
public:
    explicit RecordingQueue(const NamedTextureSource& textures) : RenderQueue(16), textures_(textures) {}
    void addAxisSprites(int32_t count, const Ozra_render::AxisSpriteEntry* sprites) override
    {
        for (int32_t i = 0; i < count; ++i) {
            const Ozra_render::AxisSpriteDesc& d = sprites[i].sprite;
            appendf(lines, "axis at (%.3f %.3f %.3f) axis %.3f %.3f %.3f width %.3f", d.center.x, d.center.y,
                    d.center.z, d.axis.x, d.axis.y, d.axis.z, d.width);
            // tail adds the fields common to all three kinds and the line break, so it must follow
            // the text begun above.
            tail(d.uv, d.color, sprites[i].texture, sprites[i].blendMode);
        }
    }
    void addBillboards(int32_t count, const Ozra_render::BillboardEntry* sprites) override
    {
        for (int32_t i = 0; i < count; ++i) {
            const Ozra_render::BillboardDesc& d = sprites[i].sprite;
            appendf(lines, "billboard at (%.3f %.3f %.3f) rotation %.3f %.3f size %.3f %.3f", d.center.x, d.center.y,
                    d.center.z, d.rotation.x, d.rotation.y, d.width, d.height);
            tail(d.uv, d.color, sprites[i].texture, sprites[i].blendMode);
        }
    }
    void addQuad2D(const Ozra::float2* c, float depth, const Ozra::float4* uv, const Ozra::float4* colours,
                   uintptr_t texture, uintptr_t, uint32_t flags) override
    {
        appendf(lines, "screen corners (%.3f %.3f) (%.3f %.3f) (%.3f %.3f) (%.3f %.3f) depth %g", c[0].x, c[0].y,
                c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, depth);
        // tail takes one float4 for the texture area, so corners 0 and 2 are packed into it: (0,
        // 0) and (1, 1) print as 0 0 1 1. Only the first corner's colour is listed, and the flags
        // go into the blend column.
        tail({uv[0].x, uv[0].y, uv[2].x, uv[2].y}, colours[0], texture, flags);
    }
    std::string lines;

private:
    // The integer is cast back only to look up its name; the pointer is never followed. A handle
    // the source does not know prints as "".
    void tail(const Ozra::float4& uv, const Ozra::float4& colour, uintptr_t texture, uint32_t blend)
    {
        appendf(lines, " uv %.3f %.3f %.3f %.3f colour %.3f %.3f %.3f %.3f texture \"%s\" blend %u\n", uv.x, uv.y, uv.z,
                uv.w, colour.x, colour.y, colour.z, colour.w,
                textures_.nameOf(reinterpret_cast<Ozra_render::IRenderTexture*>(texture)).c_str(), blend);
    }
    // Held by reference, so the source must outlive the queue.
    const NamedTextureSource& textures_;
};

// Runs the seeded simulation; report (if any) is called after every step.
template <typename Report>
void run(Particle& config, int steps, uint32_t seed, Report&& report, Ozra_render::IRenderQueue* queue)
{
    // Seeded before the system and emitter exist, so that numbers drawn from this generator while
    // attaching follow the seed too.
    plat::os::crtSrand(seed);
    ParticleSystem system;
    // The emitter is given the address of this transform, which therefore has to stay in place
    // until the detach.
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    const Ozra::float3 camera = {0, -10, 1};
    Emitter emitter;
    // The attachment holds a cache reference of its own, given back when its instance goes.
    if (config.refCount) Ozra::atomicIncrement(config.refCount);
    emitter.attach(&system, &config, &transform);
    // Steps are reported from 1. With zero or fewer steps nothing is simulated, and a queue gets
    // the state right after attaching.
    for (int i = 1; i <= steps; ++i) {
        system.step(camera);
        report(i);
    }
    // Draws once, after the last step, and must come before the particles are cleared.
    if (queue) system.buildRenderData(camera, queue);
    emitter.detach();
    system.clearAllParticles();
}

}  // namespace

// Gives each name its position plus one: "a" gets 1, "b" gets 2, and "a" again gets 1. Starting at
// one keeps the null pointer from standing for a name. New names go at the end, so handles given
// out earlier keep their meaning.
Ozra_render::IRenderTexture* NamedTextureSource::getTexture(const char* name, uint32_t)
{
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return reinterpret_cast<Ozra_render::IRenderTexture*>(i + 1);
    }
    names_.push_back(name);
    return reinterpret_cast<Ozra_render::IRenderTexture*>(names_.size());
}

// Undoes getTexture: handle 2 reads names_[1]. Null and handles beyond the list give an empty
// string.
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
        // The output follows the order of this table, and a curve is printed only if it has a row
        // here.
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
        // Only the names of related layers are printed, so the tree is not walked. A layer without
        // a parent shows "NULL", one without children the bare word.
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
            // Starts afresh each step, so a hash covers that step alone; with no particles it
            // prints as 811c9dc5.
            uint32_t hash = 2166136261u;
            for (const auto& l : config.layers) {
                // The counts are particles, then trail elements; the trail elements do not enter
                // the hash.
                appendf(out, " %s %zu/%zu", l->name.c_str(), l->particles.size(), l->trailElements.size());
                for (const ParticleRecord& p : l->particles) {
                    // The innermost call runs first, so x, y and z are hashed in that order. The
                    // order of layers and particles matters as well: the same positions in another
                    // order normally give another hash.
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
    RecordingQueue queue(textures);
    // The empty callback skips the step reports; the lines come from the single drawing after the
    // last step.
    run(config, steps, seed, [](int) {}, &queue);
    return queue.lines;
}

}  // namespace particle_tool
