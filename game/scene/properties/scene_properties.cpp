#include "game/scene/properties/scene_properties.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/render/render.h"
#include "engine/render/render_effect.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "game/scene/properties/scene_props_manager.h"

namespace {

// Reads a line left to right the way the file's scanf forms do, into strings
// that grow with the token: whitespace as scanf skips it, words, numbers and
// quoted paths. A failed read leaves the position where it was.
class LineScanner {
public:
    LineScanner(const std::string& line, size_t position) : line_(line), position_(position) {}

    size_t position() const { return position_; }
    void setPosition(size_t position) { position_ = position; }

    void skipSpace()
    {
        while (position_ < line_.size() && isSpace(line_[position_])) ++position_;
    }
    // The exact characters at the position (no whitespace skipped).
    bool literal(std::string_view text)
    {
        if (line_.compare(position_, text.size(), text) != 0) return false;
        position_ += text.size();
        return true;
    }
    // Whitespace, then one or more characters up to the next whitespace ("%s").
    bool word(std::string& out)
    {
        skipSpace();
        const size_t start = position_;
        while (position_ < line_.size() && !isSpace(line_[position_])) ++position_;
        if (position_ == start) return false;
        out.assign(line_, start, position_ - start);
        return true;
    }
    // A '"', one or more other characters and the closing '"' ("\"%[^\"]\"").
    bool quoted(std::string& out)
    {
        if (position_ >= line_.size() || line_[position_] != '"') return false;
        const size_t end = line_.find('"', position_ + 1);
        if (end == std::string::npos || end == position_ + 1) return false;
        out.assign(line_, position_ + 1, end - position_ - 1);
        position_ = end + 1;
        return true;
    }
    // "%f": whitespace, then a number as strtof reads it. A number that is not finite (nan, inf,
    // or beyond the float range) is read and counted but leaves out as it was.
    bool number(float& out)
    {
        float value = out;
        if (!readNumber(value)) return false;
        if (std::isfinite(value))
            out = value;
        else
            ++notFinite_;
        return true;
    }
    int notFinite() const { return notFinite_; }
    // True when nothing but whitespace is left.
    bool atEnd()
    {
        skipSpace();
        return position_ >= line_.size();
    }
    // "%d": whitespace, then a decimal integer (held to the 32-bit range).
    bool integer(int32_t& out)
    {
        skipSpace();
        if (position_ >= line_.size()) return false;
        const char* start = line_.c_str() + position_;
        char* end = nullptr;
        long long value = std::strtoll(start, &end, 10);
        if (end == start) return false;
        if (value > INT32_MAX) value = INT32_MAX;
        if (value < INT32_MIN) value = INT32_MIN;
        out = int32_t(value);
        position_ += size_t(end - start);
        return true;
    }

private:
    bool readNumber(float& out)
    {
        skipSpace();
        if (position_ >= line_.size()) return false;
        const char* start = line_.c_str() + position_;
        const char* last = line_.c_str() + line_.size();
        // from_chars reads what strtof reads but a leading '+' and hexadecimal forms, which go to strtof.
        const char* digits = start + (*start == '+' || *start == '-' ? 1 : 0);
        const bool hex = digits + 1 < last && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        // Plain integers of up to nine digits are exact as floats: the common case, read directly.
        const char* p = start;
        uint32_t whole = 0;
        while (p < last && p - start < 10 && *p >= '0' && *p <= '9') whole = whole * 10 + uint32_t(*p++ - '0');
        if (p > start && p - start < 10 && !hex &&
            (p == last || !(*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9')))) {
            out = float(whole);
            position_ += size_t(p - start);
            return true;
        }
        if (*start != '+' && !hex) {
            float value = 0.0f;
            const auto [end, error] = std::from_chars(start, last, value);
            if (error == std::errc()) {
                out = value;
                position_ += size_t(end - start);
                return true;
            }
            if (error != std::errc::result_out_of_range) return false;
        }
        char* end = nullptr;
        const float value = std::strtof(start, &end);
        if (end == start) return false;
        out = value;
        position_ += size_t(end - start);
        return true;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

    const std::string& line_;
    size_t position_;
    int notFinite_ = 0;
};

bool startsWith(const std::string& line, std::string_view prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

// Hands every line of the file to take, each character narrowed to its low byte; a character that
// narrows to 0 ends its line, as it would end the C string the line is scanned from.
template <class Take>
void readNarrowLines(Ozra::IFile* file, Take take)
{
    Ozra::TextReader reader;
    if (!reader.open(file, true, Ozra::TextReader::kAnyEncoding)) return;
    std::u16string wide;
    std::string line;
    while (!reader.atEnd()) {
        reader.readLine(wide);
        line.resize(wide.size());
        for (size_t i = 0; i < wide.size(); ++i) line[i] = char(uint8_t(wide[i]));
        const size_t end = line.find('\0');
        if (end != std::string::npos) line.resize(end);
        take(line);
    }
    reader.close();
}

// "sun %f %f %f %f %d %f %f %f %d %f %f %f %f %f %f %f"
void readSunLine(LineScanner& scan, SunSettings& sun)
{
    sun.shadowDistance = 200.0f;
    sun.cascades = 4;
    sun.filterRadius = 1.0f;
    float* const floatsBefore[] = {&sun.red, &sun.green, &sun.blue, &sun.alpha};
    float* const floatsMiddle[] = {&sun.elevation, &sun.azimuth, &sun.shadowDistance};
    float* const floatsAfter[] = {&sun.filterRadius, &sun.multiplier, &sun.multiplier2,
                                  &sun.red2,         &sun.green2,     &sun.blue2, &sun.alpha2};
    int count = 0;
    [&] {
        for (float* f : floatsBefore) {
            if (!scan.number(*f)) return;
            ++count;
        }
        int32_t enabled = 0;
        if (!scan.integer(enabled)) return;
        sun.enabled = enabled != 0;
        ++count;
        for (float* f : floatsMiddle) {
            if (!scan.number(*f)) return;
            ++count;
        }
        if (!scan.integer(sun.cascades)) return;
        ++count;
        for (float* f : floatsAfter) {
            if (!scan.number(*f)) return;
            ++count;
        }
    }();
    if (count >= 11) return;
    // Without its multiplier the colour is brought into (0.8, 1] and the rest becomes the multiplier.
    const float x = std::max(sun.red, std::max(sun.green, sun.blue));
    if (x == 0.0f || (x > 0.8f && x <= 1.0f)) {
        sun.multiplier = 1.0f;
        return;
    }
    sun.red /= x;
    sun.green /= x;
    sun.blue /= x;
    sun.alpha /= x;
    sun.multiplier = x;
}

}  // namespace

EffectParameter::EffectParameter(const EffectParameter& other)
    : name(other.name),
      type(other.type),
      strength(other.strength),
      values(other.values),
      texture(other.texture),
      next(other.next ? std::make_unique<EffectParameter>(*other.next) : nullptr),
      extra0(other.extra0),
      extra1(other.extra1)
{
}

EffectParameter& EffectParameter::operator=(const EffectParameter& other)
{
    if (this != &other) *this = EffectParameter(other);
    return *this;
}

ScenePropsParams::~ScenePropsParams()
{
    for (auto& image : textures) image->release();
}

void ScenePropsParams::addEffect(const std::string& name, std::vector<EffectParameter> parameters)
{
    if (findEffect(name)) return;
    effects.push_back({name, std::move(parameters)});
}

EffectSettings* ScenePropsParams::findEffect(const std::string& name)
{
    for (auto& effect : effects)
        if (effect.name == name) return &effect;
    return nullptr;
}

MySceneProperties::~MySceneProperties()
{
    for (auto& image : ownTextures_) image->release();
}

void MySceneProperties::applyEffects()
{
    Ozra_render::IRenderQueue* queue = Ozra::renderSystem().currentRenderQueue;
    if (!queue) return;
    for (Ozra_render::RenderEffect* effect : effects) queue->addEffect(effect);
}

bool MySceneProperties::load(const std::string& path, ScenePropsParams* params, bool createEffects)
{
    const auto open = [&path]() -> std::unique_ptr<Ozra::IFile> {
        return std::move(Ozra::dataFiles().open(path).file);
    };
    if (loadFrom(open, params, createEffects, path)) return true;
    std::fprintf(stderr,
                 "%s: scene properties not loaded (the file does not open)\n",
                 path.c_str());
    return false;
}

bool MySceneProperties::loadFrom(const ScenePropsOpener& open, ScenePropsParams* params, bool createEffects,
                                 const std::string& name)
{
    // First pass: the scalar lines take effect at once; effect and overlay lines wait.
    std::unique_ptr<Ozra::IFile> file = open();
    if (!file) return false;
    std::vector<std::pair<int, std::string>> kept;  // line number, line
    kept.reserve(16);
    int lineNumber = 0, lines = 0, ignored = 0;
    // A line that held numbers that are not finite is said with its number.
    const auto sayNotFinite = [&name](int at, int count) {
        if (count == 1)
            std::fprintf(stderr, "%s:%d: a number that is not finite is left out; the value stays as it was\n",
                         name.c_str(), at);
        else if (count > 1)
            std::fprintf(stderr, "%s:%d: %d numbers that are not finite are left out; the values stay as they were\n",
                         name.c_str(), at, count);
    };
    readNarrowLines(file.release(), [&](const std::string& line) {
        ++lineNumber;
        // Blank lines and "//" notes are passed over without counting.
        if (line.find_first_not_of(" \t\r\n\v\f") == std::string::npos || startsWith(line, "//")) return;
        ++lines;
        if (startsWith(line, "FX ") || startsWith(line, "overlay ")) {
            kept.emplace_back(lineNumber, line);
            return;
        }
        bool whole = true;
        int notFinite = 0;
        if (startsWith(line, "sun ")) {
            LineScanner scan(line, 4);
            readSunLine(scan, sun);
            if (params) params->sun = sun;
            whole = scan.atEnd();
            notFinite = scan.notFinite();
        } else if (startsWith(line, "range ")) {
            LineScanner scan(line, 6);
            whole = scan.number(near) && scan.number(far) && scan.atEnd();
            if (params) {
                params->near = near;
                params->far = far;
            }
            notFinite = scan.notFinite();
        } else if (startsWith(line, "lod_multiplier ")) {
            LineScanner scan(line, 15);
            whole = scan.number(lodMultiplier) && scan.atEnd();
            if (params) params->lodMultiplier = lodMultiplier;
            notFinite = scan.notFinite();
        } else {
            whole = false;
        }
        if (!whole) ++ignored;
        sayNotFinite(lineNumber, notFinite);
    });

    // Second pass: the file must still open; then the kept lines in file order.
    if (!open()) return false;
    for (const auto& [at, line] : kept) {
        bool whole = true;
        int notFinite = 0;
        if (startsWith(line, "FX ")) {
            whole = readFxLine(line, params, createEffects, notFinite);
        } else {
            // "overlay" lines are read and change nothing.
            LineScanner scan(line, 8);
            std::string path;
            scan.skipSpace();
            whole = scan.quoted(path) && scan.atEnd();
        }
        if (!whole) ++ignored;
        sayNotFinite(at, notFinite);
    }
    // The file's odd lines are passed over as they come; how many is said when load errors are asked for.
    if (ignored > 0 && Ozra::isPrintfTagEnabled("load_errors"))
        std::fprintf(stderr, "%s: %d of %d lines ignored (of no kind, or cut short)\n", name.c_str(), ignored, lines);
    std::fflush(stderr);
    return true;
}

bool MySceneProperties::readFxLine(const std::string& line, ScenePropsParams* params, bool createEffects, int& notFinite)
{
    LineScanner scan(line, 3);
    std::string name;
    if (!scan.word(name)) return false;
    Ozra_render::RenderEffect* effect = nullptr;
    if (createEffects) {
        Ozra_render::IRender* render = Ozra_render::getRender();
        effect = render ? render->createEffect(name.c_str()) : nullptr;
        if (!effect) return true;
    }

    std::vector<EffectParameter> parameters;
    parameters.reserve(8);
    bool whole = true;
    for (;;) {
        // Both forms start with the name; neither matches without one.
        std::string paramName;
        if (!scan.word(paramName)) break;
        const size_t afterName = scan.position();
        // A texture: `name tx "path"`.
        std::string path;
        if ((scan.skipSpace(), scan.literal("tx")) && (scan.skipSpace(), scan.quoted(path))) {
            auto image = std::make_unique<Image>();
            if (!image->load("data" + path, 0) || !image->texture()) {
                image->release();
                continue;
            }
            EffectParameter parameter;
            parameter.name = std::move(paramName);
            parameter.type = EffectParameter::kTexture;
            parameter.values = {-1.0f, -1.0f, -1.0f, -1.0f};
            parameter.texture = image->texture();
            if (effect) effect->setTextureParam(parameter.name.c_str(), parameter.texture);
            parameters.push_back(std::move(parameter));
            if (params)
                params->textures.push_back(std::move(image));
            else
                ownTextures_.push_back(std::move(image));
            continue;
        }
        // A vector: the name and four numbers; anything less ends the line.
        scan.setPosition(afterName);
        Ozra::float4 v{};
        if (!(scan.number(v.x) && scan.number(v.y) && scan.number(v.z) && scan.number(v.w))) {
            whole = false;
            break;
        }
        EffectParameter parameter;
        parameter.name = std::move(paramName);
        parameter.type = EffectParameter::kVector;
        parameter.values = v;
        if (effect) effect->setVectorParam(parameter.name.c_str(), v);
        parameters.push_back(std::move(parameter));
    }

    if (params) params->addEffect(name, std::move(parameters));
    if (createEffects) {
        effectIndex[name] = int32_t(effects.size());
        effects.push_back(effect);
    }
    notFinite += scan.notFinite();
    return whole;
}

void loadPropsSet(const std::string& path, ScenePropsParams& params)
{
    MySceneProperties properties;
    properties.load(path, &params, false);
}

void loadScenePropsFolder(const std::string& levelDirectory, ScenePropsManager& manager, Image& overlay)
{
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory(levelDirectory, entries);
    for (const Ozra::DirEntry& entry : entries) {
        const size_t dot = entry.name.rfind('.');
        if (dot == std::string::npos) continue;
        if (entry.name.compare(dot + 1, std::string::npos, "scnprop") != 0) continue;
        manager.getOrLoad(levelDirectory + entry.name.substr(0, dot) + ".scnprop");
    }
    const std::string overlayPath = levelDirectory + "postprocess.png";
    std::unique_ptr<Ozra::IFile> file(Ozra::globalFileSystem().open(overlayPath, Ozra::kFileRead));
    if (!file) return;
    file.reset();
    overlay.release();
    overlay.load(overlayPath, 0);
}
