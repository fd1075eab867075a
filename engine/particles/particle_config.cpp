/*
 * Turns the text of a particle effect into a Particle with its layers, textures and curves. The
 * format is purely positional: LineReader cuts lines, ParLines converts each one to a typed value,
 * and loadText asks for them in exactly the file's order, so adding, dropping or moving one read
 * shifts all values after it. A missing line sets a failure flag that sticks, which lets loadText
 * read on with defaults and test for it once per layer. Layer textures are counted references from
 * one shared texture source, taken in loadSlot and given back when the layer is destroyed.
 */
#include "engine/particles/particle_config.h"

#include <cctype>
#include <cmath>
#include <mutex>
#include <string>

#include "engine/core/files/file.h"
#include "engine/render/render.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra::Particles {

namespace {

// May be null: loadSlot then only records paths. Layers release through whatever source is set
// when they die, so the source that handed out their textures has to be still in place at that
// moment.
Ozra_render::ITextureMap* gTextureSource = nullptr;

// Cuts the text into lines at LF bytes, skipping empty runs, and removes one
// trailing CR from each line. The text ends at its first zero byte.
class LineReader {
public:
    // Without a zero byte, find gives npos and the whole text is kept. Only a view is held, so the
    // text must outlive the reader.
    explicit LineReader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    bool next(std::string_view& line)
    {
        while (pos_ < text_.size() && text_[pos_] == '\n') {
            ++pos_;
            ++lineNumber_;
        }
        if (pos_ >= text_.size()) return false;
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Stays on the LF instead of stepping past it, so the next call counts it and lineNumber()
        // until then names the line just returned.
        pos_ = end;
        return true;
    }
    int lineNumber() const { return lineNumber_ + 1; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    int lineNumber_ = 0;
};

// Reads the grammar's lines in order; the first missing line fails the whole parse.
class ParLines {
public:
    ParLines(std::string_view text, const std::string& name) : reader_(text), name_(name) {}

    // After the first failure every call returns false at once, so the message appears a single
    // time however many values are still asked for. Those later calls leave out untouched, which
    // is why the readers below pass a fresh, empty view.
    bool line(std::string_view& out)
    {
        if (failed_) return false;
        if (!reader_.next(out)) {
            failed_ = true;
            out = {};
            debugPrintf("%s: the file ends at line %d before the effect is complete", name_.c_str(),
                        reader_.lineNumber());
            return false;
        }
        return true;
    }
    std::string text()
    {
        std::string_view l;
        return line(l) ? std::string(l) : std::string();
    }
    double real()
    {
        std::string_view l;
        return line(l) && finite(l) ? parseReal(l) : 0.0;
    }
    float realF()
    {
        // A missing line and a refused one both read as 0; only the missing one sets the failure
        // flag.
        std::string_view l;
        return line(l) && finite(l) ? toFloat(parseReal(l)) : 0.0f;
    }
    int32_t integer()
    {
        // Needs no finite() check, since parseInt clamps to 32 bits and gives 0 for text without a
        // number.
        std::string_view l;
        return line(l) ? parseInt(l) : 0;
    }
    bool flag() { return integer() != 0; }
    void curve(Curve& c)
    {
        std::string_view l;
        // Each path ends in a parse call, so the curve has at least one key afterwards;
        // PairSampler and spreads() read keys[0] without asking. The "without keys" message is
        // kept for lines that were read and not already refused by finite().
        if (line(l) && !finite(l)) {
            c.parse("");
        } else if (!failed_ && !c.parse(l)) {
            debugPrintf("%s: line %d: a curve without keys, taken as 0", name_.c_str(), reader_.lineNumber());
        } else if (failed_) {
            c.parse("");
        }
    }
    void pair(CurvePair& p)
    {
        curve(p.base);
        curve(p.spread);
    }
    void gradient(Gradient& g)
    {
        std::string_view l;
        // Same three cases as curve(): refused, read, or past the end, each leaving the gradient
        // with a key.
        if (line(l) && !finite(l)) {
            g.parse("");
        } else if (!failed_ && !g.parse(l)) {
            debugPrintf("%s: line %d: a gradient without keys, taken as white", name_.c_str(),
                        reader_.lineNumber());
        } else if (failed_) {
            g.parse("");
        }
    }
    bool failed() const { return failed_; }
    const std::string& name() const { return name_; }

private:
    // A line whose numbers include one that is not finite (NaN, infinity, or past
    // a float's range) is refused with a message; the caller takes it as empty or 0.
    bool finite(std::string_view l)
    {
        size_t begin = 0;
        // The <= lets the empty piece after a final separator be visited too; it reads as 0 and
        // passes. At the last piece end equals the size, so begin moves past it and the loop
        // stops.
        while (begin <= l.size()) {
            size_t end = l.find_first_of(";_/", begin);
            if (end == std::string_view::npos) end = l.size();
            if (!finiteNumber(l.substr(begin, end - begin))) {
                debugPrintf("%s: line %d: \"%.*s\" holds a number that is not finite; the line is refused",
                            name_.c_str(), reader_.lineNumber(), int(l.size()), l.data());
                return false;
            }
            begin = end + 1;
        }
        return true;
    }
    static bool finiteNumber(std::string_view token)
    {
        std::string lower(token);
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Has to look at the letters because parseReal turns a NaN into 0, which the isfinite test
        // would accept. That test catches the rest: 1e39 fits a double but becomes infinity in
        // toFloat.
        if (lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos) return false;
        return std::isfinite(toFloat(parseReal(token)));
    }

    LineReader reader_;
    std::string name_;
    bool failed_ = false;
};

// Grid sizes and tick lengths of 0 or less would divide by zero: they become 1.
void checkSlot(TextureSlot& slot, const std::string& file, const std::string& layer, char which)
{
    // Written as a negation so that a NaN would be replaced as well.
    if (!(slot.ticksPerFrame > 0.0f)) {
        debugPrintf("%s: layer \"%s\": texture %c ticksPerFrame %g replaced by 1", file.c_str(), layer.c_str(), which,
                    slot.ticksPerFrame);
        slot.ticksPerFrame = 1.0f;
    }
    if (slot.columns <= 0) {
        debugPrintf("%s: layer \"%s\": texture %c columns %d replaced by 1", file.c_str(), layer.c_str(), which,
                    slot.columns);
        slot.columns = 1;
    }
    if (slot.rows <= 0) {
        debugPrintf("%s: layer \"%s\": texture %c rows %d replaced by 1", file.c_str(), layer.c_str(), which,
                    slot.rows);
        slot.rows = 1;
    }
}

void readSlotRegion(ParLines& in, TextureSlot& slot)
{
    slot.uMin = in.realF();
    slot.vMin = in.realF();
    slot.uMax = in.realF();
    slot.vMax = in.realF();
}

}  // namespace

void setParticleTextureSource(Ozra_render::ITextureMap* source) { gTextureSource = source; }
Ozra_render::ITextureMap* particleTextureSource() { return gTextureSource; }

const std::string& missingTexturePath()
{
    // Built by the first call and fixed from then on. If the renderer or its settings are absent
    // at that time, the default folder is what stays.
    static std::string path;
    static std::once_flag once;
    std::call_once(once, [] {
        Ozra_render::IRender* render = Ozra_render::getRender();
        std::string folder = render && render->settings() ? render->settings()->engineDataFolder
                                                          : Ozra_render::RenderSettings().engineDataFolder;
        path = "[ABS]" + folder + "/textures/missing.png";
    });
    return path;
}

// Picks the cell by row, left to right. With 4 columns, 2 rows and 30 ticks per frame, tick 150
// gives k = 5, so column 1, row 1; over the full texture that is (0.25, 0.5, 0.5, 1). Columns,
// rows and ticksPerFrame must be above 0, which checkSlot ensures for loaded layers.
float4 TextureSlot::gridCell(int32_t ticks) const
{
    float du = (uMax - uMin) / static_cast<float>(columns);
    float dv = (vMax - vMin) / static_cast<float>(rows);
    double k = static_cast<double>(static_cast<float>(ticks) / ticksPerFrame);
    if (!std::isfinite(k) || k < 0) k = 0;
    double column;
    double row;
    // Without looping the last cell is held: in a 4 x 2 grid k = 8 gives 8 / 4 >= 2, so column 3,
    // row 1. With looping the same k wraps to cell 0.
    if (k / columns >= rows && !loop) {
        column = columns - 1;
        row = rows - 1;
    } else {
        // Stays in double because a tiny ticksPerFrame can push k beyond the range of int32_t.
        double cell = std::floor(k);
        column = std::fmod(cell, columns);
        row = std::fmod(std::floor(cell / columns), rows);
    }
    float u0 = uMin + static_cast<float>(column) * du;
    float v0 = vMin + static_cast<float>(row) * dv;
    return {u0, v0, u0 + du, v0 + dv};
}

ParticleLayer::ParticleLayer(Particle* owner, std::string_view name) : name(name), owner(owner) {}

ParticleLayer::~ParticleLayer()
{
    if (Ozra_render::ITextureMap* source = particleTextureSource()) {
        if (textureA.texture) source->releaseTexture(textureA.texture);
        if (textureB.texture) source->releaseTexture(textureB.texture);
    }
}

// Fills a slot, keeping its current texture when the path is empty. loadText relies on this to let
// texture B fall back to texture A.
void ParticleLayer::loadSlot(TextureSlot& slot, const std::string& path)
{
    Ozra_render::ITextureMap* source = particleTextureSource();
    if (!source) {
        if (!path.empty()) slot.path = path;
        return;
    }
    if (!path.empty()) {
        // The new reference is taken before the old one is released, so reloading the texture the
        // slot already holds never gives up its reference in between.
        Ozra_render::IRenderTexture* texture = source->getTexture(("/" + path).c_str(), kLayerTextureFlags);
        if (!texture) texture = source->getTexture(missingTexturePath().c_str(), kMissingTextureFlags);
        if (slot.texture) source->releaseTexture(slot.texture);
        slot.path = path;
        slot.texture = texture;
    }
    // Reached with an empty slot when the path was empty or both lookups above failed.
    if (!slot.texture) slot.texture = source->getTexture(missingTexturePath().c_str(), kMissingTextureFlags);
}

int32_t blendModeFromName(std::string_view name)
{
    static constexpr std::string_view kNames[] = {"BLENDMODE_REPLACE",  "BLENDMODE_ALPHA",      "BLENDMODE_ADDITIVE",
                                                  "BLENDMODE_MULTIPLY", "BLENDMODE_MULTIPLY2X", "BLENDMODE_PREMULTIPLY"};
    // The position in the table is the stored value, so the order of the names matters. The match
    // is exact, and an unknown name gives 6.
    for (int32_t i = 0; i < 6; ++i) {
        if (name == kNames[i]) return i;
    }
    return 6;
}

int32_t orientationFromName(std::string_view name)
{
    if (name == "BILLBOARD") return 0;
    if (name == "USE_EMITTER_UP_VECTOR") return 1;
    if (name == "USE_SPEED_VECTOR_MUL_SPEED") return 3;
    if (name == "PARTICLE_2D") return 4;
    if (name == "SPEED_VEC_TO_BILLBOARD") return 5;
    // Any other name, including the empty one left by a missing line, ends here.
    return 2;
}

// Layers are held by pointer, so growing past 10 moves only the pointers and the raw parent and
// children links stay valid.
Particle::Particle() { layers.reserve(10); }

Particle::~Particle() { clearLayers(); }

void Particle::clearLayers() { layers.clear(); }

bool Particle::load(IFile* file)
{
    if (!file) return false;
    uint64_t size = file->size();
    if (size <= 10 || size > 0x7FFFFFFF) return false;
    std::string text(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        // A read may return less than was asked for, so it repeats until the buffer is full or a
        // read gives 0. A short file is parsed as far as it came; loadText checks the length
        // again.
        uint64_t n = file->read(text.data() + got, static_cast<uint32_t>(text.size() - got));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    return loadText(text, file->name());
}

bool Particle::loadText(std::string_view text, const std::string& name)
{
    if (text.size() <= 10) return false;
    firstFrame = 0;
    lastFrame = 99999;
    this->name = name;

    ParLines in(text, name);
    std::string_view first;
    if (!in.line(first) || first.substr(0, 7) != "version") return false;
    // Skips "version" and one separator character. The value is rounded to float, so 1.6 becomes
    // about 1.60000002; thresholds such as 1.601 lie clear of that, and 1.6 is not taken for a
    // newer format while 1.7 is.
    double version = static_cast<float>(first.size() > 8 ? parseReal(first.substr(8)) : 0.0);
    if (!(version >= 1.0 && version <= 1.901)) return false;
    // A refusal above leaves existing layers alone; from here on a false return leaves the
    // configuration partly filled.
    clearLayers();

    // Header.
    loop = in.flag();
    int32_t value = in.integer();
    // Keeps lastFrame above firstFrame, so the modulo in wrapFrame never divides by 0. Values 20
    // and 10 give firstFrame 20 while lastFrame stays 99999.
    if (value >= 0 && value < lastFrame) firstFrame = value;
    value = in.integer();
    if (value > 0 && value > firstFrame) lastFrame = value;
    nearFadeOverride = false;
    nearFadeStart = 0.0f;
    nearFadeEnd = 1.0f;
    if (version > 1.601) {
        nearFadeOverride = in.flag();
        nearFadeStart = static_cast<float>(in.integer());
        nearFadeEnd = static_cast<float>(in.integer());
    }
    randomSpawnPhase = version > 1.701 ? in.flag() : true;
    if (version > 1.801) {
        for (float* f : {&lodNear, &lodMid, &lodMidCount, &lodMidSize, &lodFar, &lodFarCount, &lodFarSize}) {
            *f = in.realF();
        }
    }
    for (CurvePair* p : {&countCurve, &moveCountCurve, &sizeCurve, &speedCurve}) in.pair(*p);
    in.gradient(colourGradient);
    for (CurvePair* p : {&forceX, &forceY, &forceZ}) in.pair(*p);

    // Layers up to the end marker.
    for (;;) {
        std::string_view layerName;
        if (!in.line(layerName)) return false;
        if (layerName == "---layers_end---") break;
        auto layer = std::make_unique<ParticleLayer>(this, layerName);
        ParticleLayer& ly = *layer;
        // Joins the list before its lines are read, so a failure midway still leaves the layer
        // owned and its textures are released with it.
        layers.push_back(std::move(layer));

        std::string pathA = in.text();
        ParticleLayer::loadSlot(ly.textureA, pathA);
        // B starts with A's texture; an empty path on its own line further down then keeps it.
        ParticleLayer::loadSlot(ly.textureB, pathA);
        ly.textureA.ticksPerFrame = in.realF();
        ly.textureA.columns = in.integer();
        ly.textureA.rows = in.integer();
        readSlotRegion(in, ly.textureA);
        ly.textureA.loop = version > 1.201 ? in.flag() : true;
        ParticleLayer::loadSlot(ly.textureB, in.text());
        // Read as an integer, unlike A's: "12.5" gives 12 here.
        ly.textureB.ticksPerFrame = static_cast<float>(in.integer());
        ly.textureB.columns = in.integer();
        ly.textureB.rows = in.integer();
        readSlotRegion(in, ly.textureB);
        ly.textureB.loop = version > 1.201 ? in.flag() : true;
        checkSlot(ly.textureA, name, ly.name, 'A');
        checkSlot(ly.textureB, name, ly.name, 'B');

        ly.enabled = in.flag();
        ly.inheritVelocity = in.flag();
        ly.reservedFlag = in.flag();
        ly.bounce = in.realF();
        std::string_view modeName;
        in.line(modeName);
        ly.blendMode = blendModeFromName(modeName);
        std::string_view orientationName;
        in.line(orientationName);
        ly.orientation = orientationFromName(orientationName);

        for (CurvePair* p : {&ly.lifeCurve, &ly.spinCurve, &ly.rateCurve, &ly.moveRateCurve, &ly.speedCurve,
                             &ly.widthCurve, &ly.heightCurve}) {
            in.pair(*p);
        }
        in.gradient(ly.birthGradient);
        for (CurvePair* p : {&ly.azimuthCurve, &ly.polarCurve, &ly.accelX, &ly.accelY, &ly.accelZ, &ly.dampingCurve,
                             &ly.spinScaleCurve, &ly.sizeScaleCurve}) {
            in.pair(*p);
        }
        in.gradient(ly.lifeGradient);
        in.pair(ly.textureBlendCurve);

        ly.trails = in.flag();
        ly.trailRateBase = in.realF();
        ly.trailRatePerSpeed = in.realF();
        ly.trailLife = in.realF();
        ly.trailFadeStart = in.realF();
        ly.speedStretch = version > 1.001 ? in.realF() : 1.0f;
        ly.randomAnimationPhase = version > 1.101 ? in.flag() : true;
        ly.noBounce = version > 1.301 ? in.flag() : false;
        ly.squareSize = version > 1.401 ? in.flag() : false;
        ly.billboardSpeed = version > 1.501 ? (in.integer() != 0 ? 1.0f : 0.1f) : 1.0f;
        if (in.failed()) return false;
    }

    // One parent line per layer; the last layer of that name becomes the parent and
    // every layer of that name lists the child. A layer never becomes its own parent.
    for (auto& child : layers) {
        // Links are resolved only after all layers exist, since a parent may stand later in the
        // file than its child. "NULL" or an unmatched name leaves a root layer, the only kind
        // Particle::emit fills.
        std::string_view parentName;
        if (!in.line(parentName)) return false;
        if (parentName == "NULL") continue;
        for (auto& candidate : layers) {
            if (candidate->name != parentName) continue;
            if (candidate.get() == child.get()) {
                debugPrintf("%s: layer \"%s\" names itself as its parent; the link is ignored", name.c_str(),
                            child->name.c_str());
                // Goes on searching, so another layer with the same name can still become the
                // parent.
                continue;
            }
            child->parent = candidate.get();
            candidate->children.push_back(child.get());
        }
    }
    return true;
}

}  // namespace Ozra::Particles
