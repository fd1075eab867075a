/*
 * Reads a text configuration of flare elements and turns it into textured quads for the render
 * queue. Loading splits the text into lines, fills the settings and elements, links elements to
 * their masks and compiles the formulas; drawing only evaluates what was compiled. Each Flare
 * keeps its own clock and draws through the FlareSystem it points to, which owns the elements. The
 * expression context and the texture source are shared by the whole process, and the source has to
 * be set before loading or the elements get no images.
 */
#include "engine/render/pipeline/flare_system.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/core/files/file.h"
#include "engine/core/files/read_file.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/texture_map.h"

namespace {

constexpr float kPi = 3.14159274f;
constexpr uint32_t kImageLoadFlags = 8;
// Bounds the substitutions in expandedFormula. A fragment that contains its own letter, such as
// varG = "G+1", would otherwise be replaced without end.
constexpr int kMaxReplacements = 100;

// Returned by reference so that setFlareTextureSource can assign through it. Being a local static,
// it exists from the first call, whatever order other static objects are built in.
Ozra_render::ITextureMap*& textureSource()
{
    static Ozra_render::ITextureMap* source = nullptr;
    return source;
}

// The names the formulas use, registered once per process whichever thread loads first;
// compiling afterwards only reads the context.
void registerFlareNames()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ExprContext& context = exprContext();
        context.registerUnary("sin", exprSin);
        context.registerUnary("cos", exprCos);
        context.registerUnary("tan", exprTan);
        context.registerUnary("saturate", exprSaturate);
        context.registerUnary("abs", exprAbs);
        context.registerUnary("sgn", exprSgn);
        context.registerUnary("exp", exprExp);
        context.registerBinary("pow", exprPow);
        context.registerBinary("atan2", exprAtan2);
        // The position of a name here is its index in the vars array of evaluateElement, so the
        // two orders must change together. That array has one more entry, pi, for which no name is
        // registered here.
        const char* names[] = {"x", "y", "l", "d", "time", "r", "g", "b", "a"};
        for (int i = 0; i < 9; ++i) context.registerVariable(names[i], i);
    });
}

// The order matters: load treats everything before Name as a setting of the whole system with its
// value on the same line, and Name and everything after it as an element key with its value on the
// next line.
enum class Key {
    FadeIn, FadeOut, VarG, VarH, VarI, VarJ, VarK, GlobalSize, GlobalDistance, GlobalAlpha,
    ColMulR, ColMulG, ColMulB, ColMulM, Name,
    UseAsMask, X, Y, R, G, B, A, ColR, ColG, ColB, ColA, ScX, ScY, Rot, ImagePath, BlendMode, Multiply,
    None
};

struct KeyText {
    std::string_view text;
    Key key;
};

// In matching order: the first key the line begins with wins.
constexpr KeyText kKeys[] = {
    {"fade_in:", Key::FadeIn}, {"fade_out:", Key::FadeOut}, {"varG:", Key::VarG}, {"varH:", Key::VarH},
    {"varI:", Key::VarI}, {"varJ:", Key::VarJ}, {"varK:", Key::VarK}, {"global_size_mul:", Key::GlobalSize},
    {"global_distance_mul:", Key::GlobalDistance}, {"global_alpha_mul", Key::GlobalAlpha},
    {"GColMulR:", Key::ColMulR}, {"GColMulG:", Key::ColMulG}, {"GColMulB:", Key::ColMulB},
    {"GColMulM:", Key::ColMulM}, {"name:", Key::Name}, {"use_as_mask:", Key::UseAsMask}, {"x:", Key::X},
    {"y:", Key::Y}, {"R:", Key::R}, {"G:", Key::G}, {"B:", Key::B}, {"A:", Key::A}, {"colR:", Key::ColR},
    {"colG:", Key::ColG}, {"colB:", Key::ColB}, {"colA:", Key::ColA}, {"ScX:", Key::ScX}, {"ScY:", Key::ScY},
    {"Rot:", Key::Rot}, {"image_path:", Key::ImagePath}, {"blend_mode:", Key::BlendMode},
    {"multiply:", Key::Multiply},
};

const KeyText* matchKey(std::string_view line)
{
    // The comparison is case-sensitive and covers the whole key, so "Rot:" is not taken for "R:".
    // A line shorter than the key gives a shorter substr and simply does not match.
    for (const KeyText& k : kKeys)
        if (line.substr(0, k.text.size()) == k.text) return &k;
    return nullptr;
}

// Copied into a string because atof needs a terminating zero, which a view into the text lacks.
// Reading stops at the first character that is not part of a number, and text without a number
// gives 0.
float readNumber(std::string_view text) { return static_cast<float>(std::atof(std::string(text).c_str())); }

// Lines split at line feeds, each without one trailing carriage return; a final line feed
// ends the last line rather than starting an empty one.
std::vector<std::string_view> splitLines(std::string_view text)
{
    // The lines are views into the text, so the text must outlive them. "a\r\n\nb" gives "a", an
    // empty line and "b".
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Without a final line feed end is the text size, so start passes it and the loop stops.
        start = end + 1;
    }
    return lines;
}

// The quad of one element before any partner: corners in 0..1 screen space and the colour.
void elementQuad(const FlareSystem& set, const FlareElement& e, const float* vars, float aspect, float visibility,
                 Ozra::float2* corners, Ozra::float4& colour)
{
    // Formula coordinates run from -1 to 1 over the screen height, and dividing x by the aspect
    // keeps its unit as long as that of y. At aspect 2, x = 1 lands at 0.75 of the width and y = 0
    // at half the height.
    const float cx = (e.compiled[kFlareX].evaluate(vars) / aspect + 1.0f) * 0.5f;
    const float cy = (e.compiled[kFlareY].evaluate(vars) + 1.0f) * 0.5f;
    // The rotation formula is in degrees.
    const float angle = e.compiled[kFlareRot].evaluate(vars) * kPi / 180.0f;
    // The scale formulas give the full size, the corners need half of it: a scale of 0.2 with a
    // global multiplier of 1 reaches 0.1 to each side of the centre.
    const float hw = e.compiled[kFlareScX].evaluate(vars) * 0.5f * set.globalSizeMul;
    const float hh = e.compiled[kFlareScY].evaluate(vars) * 0.5f * set.globalSizeMul;
    const float c = std::cos(angle), s = std::sin(angle);
    const Ozra::float2 local[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int i = 0; i < 4; ++i) {
        const float x = local[i].x * c - local[i].y * s;
        const float y = local[i].x * s + local[i].y * c;
        // The aspect is applied after the rotation. Applied before it, a turned quad would come
        // out skewed on a screen that is not square.
        corners[i] = {x / aspect + cx, y + cy};
    }
    colour = {e.compiled[kFlareR].evaluate(vars) * e.colorR * visibility,
              e.compiled[kFlareG].evaluate(vars) * e.colorG * visibility,
              e.compiled[kFlareB].evaluate(vars) * e.colorB * visibility,
              e.compiled[kFlareA].evaluate(vars) * e.colorA * visibility};
}

// In the same order as the local corners of elementQuad, so index i names the same corner in
// positions and texture coordinates.
constexpr Ozra::float2 kUnitCorners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// The mask coordinates of the corners p in the partner's quad frame (origin c[0], axes c[1] - c[0]
// and c[3] - c[0]); false for a quad without area or a result that is not finite.
bool maskCoordinates(const Ozra::float2* p, const Ozra::float2* c, Ozra::float2* out)
{
    // Solves p = c[0] + g * e1 + h * e2 for each corner. With c[0] = (0.4, 0.4), e1 = (0.2, 0) and
    // e2 = (0, 0.2), the point (0.5, 0.6) gives g = 0.5 and h = 1. Results outside 0..1 are kept:
    // there the corner lies beyond the partner's quad.
    const float e1x = c[1].x - c[0].x, e1y = c[1].y - c[0].y;
    const float e2x = c[3].x - c[0].x, e2y = c[3].y - c[0].y;
    const float det = e1x * e2y - e1y * e2x;
    // Written as a negated comparison so that a NaN determinant fails too.
    if (!(std::fabs(det) > 0.0f) || !std::isfinite(det)) return false;
    for (int i = 0; i < 4; ++i) {
        const float dx = p[i].x - c[0].x, dy = p[i].y - c[0].y;
        float g, h;
        // With e2x at zero the first equation holds g alone, and a determinant other than zero
        // means e1x and e2y are not zero. If e2x is merely small, a division can still overflow or
        // hit zero, which the finite check below catches.
        if (std::fabs(e2x) < 0.0001f) {
            g = dx / e1x;
            h = (dy - g * e1y) / e2y;
        } else if (std::fabs(e2y) < 0.0001f) {
            g = dy / e1y;
            h = (dx - g * e1x) / e2x;
        } else {
            // The general case, by Cramer's rule.
            g = (dx * e2y - dy * e2x) / det;
            h = (e1x * dy - e1y * dx) / det;
        }
        if (!std::isfinite(g) || !std::isfinite(h)) return false;
        out[i] = {g, h};
    }
    return true;
}

}  // namespace

// ------------------------------------------------------------------ elements

FlareElement::FlareElement() { registerFlareNames(); }

// The texture goes back to the source that is set now, so that must still be the one it came from.
// With no source set, nothing is released.
FlareElement::~FlareElement()
{
    Ozra_render::ITextureMap* source = textureSource();
    if (texture && source) source->releaseTexture(texture);
    for (CompiledExpr& c : compiled) c.clear();
}

// Gives back the old texture before asking for the new one, so an element holds at most one.
// Without a source only the path is stored, and setting a source later does not fetch the image by
// itself.
void FlareElement::setImage(const std::string& path)
{
    Ozra_render::ITextureMap* source = textureSource();
    if (texture && source) source->releaseTexture(texture);
    texture = nullptr;
    imagePath = path;
    if (source) texture = source->getTexture(("/" + path).c_str(), kImageLoadFlags);
}

// ------------------------------------------------------------------ configuration

FlareSystem::~FlareSystem() { clearElements(); }

// The system owns its elements, so pointers returned earlier by addElement are invalid after this.
// Partners point only to elements of the same list and go with them.
void FlareSystem::clearElements()
{
    for (FlareElement* e : elements) delete e;
    elements.clear();
}

// Picks the lowest free number: with flare_0 and flare_2 present the new name is flare_1. The
// unique_ptr holds the element until it is in the list, so an exception on the way does not leak
// it.
FlareElement* FlareSystem::appendElement()
{
    auto element = std::make_unique<FlareElement>();
    for (int n = 0;; ++n) {
        std::string name = "flare_" + std::to_string(n);
        bool used = false;
        for (const FlareElement* e : elements) used = used || e->name == name;
        if (used) continue;
        element->name = std::move(name);
        break;
    }
    elements.push_back(element.get());
    return element.release();
}

FlareElement* FlareSystem::addElement()
{
    FlareElement* e = appendElement();
    // The new element's formulas have to be compiled before it can be evaluated.
    compileExpressions();
    return e;
}

bool FlareSystem::load(const std::string& path)
{
    std::unique_ptr<Ozra::IFile> file(Ozra::globalFileSystem().open(path, Ozra::kFileSeekable | Ozra::kFileRead));
    if (!file) {
      std::fprintf(
          stderr,
          "%s: flare configuration not loaded (the file does not open)\n",
          path.c_str());
      return false;
    }
    // Checked before reading, so an oversized file never gets a buffer.
    if (file->size() > kMaxFileSize) {
      std::fprintf(
          stderr,
          "%s: flare configuration not loaded (larger than %zu bytes)\n",
          path.c_str(), kMaxFileSize);
      return false;
    }
    std::vector<uint8_t> bytes;
    if (!Ozra::readWholeFile(*file, bytes)) {
      std::fprintf(
          stderr,
          "%s: flare configuration not loaded (the file does not read whole)\n",
          path.c_str());
      return false;
    }
    // The parse needs only the bytes, which stay alive through the call because its lines are
    // views into them.
    file.reset();
    return loadFromMemory({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path);
}

// A text that is too large or has the wrong first line leaves the system as it was. Past those
// checks the old elements are gone, even if the result is false for want of new ones. Settings the
// text does not mention keep the values they had before the call.
bool FlareSystem::loadFromMemory(std::string_view text, const std::string& name)
{
    if (text.size() > kMaxFileSize) {
      std::fprintf(
          stderr,
          "%s: flare configuration not loaded (larger than %zu bytes)\n",
          name.c_str(), kMaxFileSize);
      return false;
    }
    const std::vector<std::string_view> lines = splitLines(text);
    // Only these 14 characters are compared, so any version number after them is accepted.
    if (lines.empty() || lines[0].substr(0, 14) != "flare_config_v") {
      std::fprintf(stderr,
                   "%s: flare configuration not loaded (the first line is not "
                   "\"flare_config_v\")\n",
                   name.c_str());
      return false;
    }
    clearElements();

    FlareElement* current = nullptr;  // null while the elements past the limit are read
    bool dropped = false;
    // Lines passed over, and key lines read as the value of the key before them (a value line
    // missing): both lose a setting or a whole element, said when load errors are asked for.
    int ignored = 0, keysAsValues = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const KeyText* key = matchKey(line);
        if (!key) {
            // Empty lines are passed over without being counted.
            ignored += !line.empty();
            continue;
        }
        if (key->key < Key::Name) {
            // The value starts one character after the key; "global_alpha_mul" is matched without
            // its colon, so its value starts with the character after the colon's place. A line
            // too short to hold a value keeps the default.
            const size_t at = key->text.size() + 1;
            if (line.size() < at) {
                ++ignored;
                continue;
            }
            // "fade_in: 2.5" has a key of 8 characters, so the value starts at 9 and is "2.5";
            // "global_alpha_mul:0.5" has 16, so it starts at 17, past the colon. If nothing
            // follows that place, a number reads as 0 and a text becomes empty.
            const std::string_view value = line.substr(at);
            switch (key->key) {
            case Key::FadeIn: fadeIn = readNumber(value); break;
            case Key::FadeOut: fadeOut = readNumber(value); break;
            case Key::VarG: varG = value; break;
            case Key::VarH: varH = value; break;
            case Key::VarI: varI = value; break;
            case Key::VarJ: varJ = value; break;
            case Key::VarK: varK = value; break;
            case Key::GlobalSize: globalSizeMul = readNumber(value); break;
            case Key::GlobalDistance: globalDistanceMul = readNumber(value); break;
            case Key::GlobalAlpha: globalAlpha = value; break;
            case Key::ColMulR: colorMulR = readNumber(value); break;
            case Key::ColMulG: colorMulG = readNumber(value); break;
            case Key::ColMulB: colorMulB = readNumber(value); break;
            case Key::ColMulM: colorMulMaster = readNumber(value); break;
            default: break;
            }
            continue;
        }
        // An element key before the first element is skipped alone; its value line is read as a key line.
        if (key->key != Key::Name && elements.empty()) {
            ++ignored;
            continue;
        }
        // The value is the next line; a key on the last line ends the reading.
        if (i + 1 >= lines.size()) {
            ++ignored;
            break;
        }
        // Advancing i consumes the line whatever it holds. If "x:" is followed directly by "y:",
        // the formula becomes "y:" and the line meant as the value of y is then looked up as a
        // key.
        const std::string_view value = lines[++i];
        keysAsValues += matchKey(value) != nullptr;
        if (key->key == Key::Name) {
            // Past the limit current becomes null, so the keys of that element still consume their
            // value lines but change nothing.
            current = elements.size() < kMaxElements ? appendElement() : nullptr;
            dropped = dropped || !current;
            // Replaces the generated name without looking for duplicates; pairElements settles
            // which of several equal names is meant.
            if (current) current->name = value;
            continue;
        }
        if (!current) continue;
        FlareElement& e = *current;
        switch (key->key) {
        case Key::UseAsMask: e.isMask = value == "true" ? 1 : 0; break;
        case Key::X: e.formulas[kFlareX] = value; break;
        case Key::Y: e.formulas[kFlareY] = value; break;
        case Key::R: e.formulas[kFlareR] = value; break;
        case Key::G: e.formulas[kFlareG] = value; break;
        case Key::B: e.formulas[kFlareB] = value; break;
        case Key::A: e.formulas[kFlareA] = value; break;
        case Key::ColR: e.colorR = readNumber(value); break;
        case Key::ColG: e.colorG = readNumber(value); break;
        case Key::ColB: e.colorB = readNumber(value); break;
        case Key::ColA: e.colorA = readNumber(value); break;
        case Key::ScX: e.formulas[kFlareScX] = value; break;
        case Key::ScY: e.formulas[kFlareScY] = value; break;
        case Key::Rot: e.formulas[kFlareRot] = value; break;
        case Key::ImagePath: e.setImage(std::string(value)); break;
        case Key::BlendMode:
            // Any other name leaves the element's mode unchanged.
            if (value == "additive") e.blendMode = 2;
            else if (value == "alpha") e.blendMode = 1;
            else if (value == "multiply2x") e.blendMode = 4;
            else if (value == "dudv") e.blendMode = 6;
            break;
        // The marker is compared exactly as spelled here. An empty string means the element asks
        // for no partner.
        case Key::Multiply: e.multiply = value == "_NO_MULLTIPLY" ? std::string() : std::string(value); break;
        default: break;
        }
    }
    if (dropped)
      std::fprintf(stderr,
                   "%s: flare configuration keeps its first %zu elements\n",
                   name.c_str(), kMaxElements);
    if ((ignored > 0 || keysAsValues > 0) && Ozra::isPrintfTagEnabled("load_errors")) {
        std::fprintf(stderr, "%s: flare configuration: %d of %zu lines ignored, %d key lines read as values\n",
                     name.c_str(), ignored, lines.size() - 1, keysAsValues);
        std::fflush(stderr);
    }

    // Runs after the whole text is read, because an element may name a partner that comes later.
    pairElements();
    compileExpressions();
    if (elements.empty()) {
      std::fprintf(stderr, "%s: flare configuration not loaded (no elements)\n",
                   name.c_str());
      return false;
    }
    return true;
}

// Links each element that names another in multiply: the named one becomes the mask and is no
// longer drawn by itself. If A names B and B names A, A comes first and clears both texts, so B's
// turn does not reverse the roles.
void FlareSystem::pairElements()
{
    // Searches from the end, so among equal names the last element wins, also when looking up the
    // element's own name.
    const auto lastNamed = [this](const std::string& name) -> FlareElement* {
        for (size_t i = elements.size(); i-- > 0;)
            if (elements[i]->name == name) return elements[i];
        return nullptr;
    };
    // Frees the old partner of e, which is then drawn by itself again; the caller overwrites the
    // link in e. If A is already paired with B and C then names B, A loses its mask and B serves
    // C.
    const auto unlink = [](FlareElement* e) {
        if (!e->partner) return;
        e->partner->isMask = 0;
        e->partner->partner = nullptr;
    };
    for (FlareElement* e : elements) {
        if (e->multiply.empty()) continue;
        FlareElement* p = lastNamed(e->name);
        FlareElement* q = lastNamed(e->multiply);
        if (!p || !q) continue;
        unlink(p);
        unlink(q);
        p->multiply.clear();
        q->multiply.clear();
        p->partner = q;
        p->isMask = 0;
        q->partner = p;
        q->isMask = 1;
    }
}

// Replaces the letters G to K in that order, so a fragment may use later letters: with varG =
// "H*2" and varH = "x", "G+1" becomes "H*2+1" and then "x*2+1". A G brought in by varH stays,
// since its turn is over. Fragments go in without brackets: varG = "x+1" turns "G*2" into "x+1*2".
std::string FlareSystem::expandedFormula(const FlareElement& element, int slot) const
{
    std::string text = element.formulas[slot];
    const std::string* fragments[5] = {&varG, &varH, &varI, &varJ, &varK};
    int left = kMaxReplacements;
    for (int k = 0; k < 5 && left > 0; ++k) {
        const char letter = char('G' + k);
        while (left > 0) {
            const size_t at = text.find(letter);
            if (at == std::string::npos) break;
            // A formula that would grow past the length limit keeps what it has.
            if (text.size() - 1 + fragments[k]->size() > kMaxFormulaLength) {
                // Ends the outer loop as well, so no later letter is replaced either.
                left = 0;
                break;
            }
            text.replace(at, 1, *fragments[k]);
            --left;
        }
    }
    // The brackets make the global factor apply to the whole formula: "0.5" and "a+x" give
    // "0.5*(a+x)".
    if (slot == kFlareA) return globalAlpha + "*(" + text + ")";
    return text;
}

// Evaluation reads only the compiled form, so this has to run again after a change to a formula, a
// fragment or globalAlpha.
void FlareSystem::compileExpressions()
{
    const ExprContext& context = exprContext();
    for (FlareElement* e : elements)
        for (int slot = 0; slot < kFlareFormulaCount; ++slot) context.compile(e->compiled[slot], expandedFormula(*e, slot));
}

// The caller owns the result. It draws through this system, which therefore has to outlive it.
Flare* FlareSystem::createFlare() { return new Flare(this); }

// ------------------------------------------------------------------ drawing

bool FlareSystem::evaluateElement(const FlareElement& element, float x, float y, float distance, float time,
                                  const Ozra::float4& rgba, const Ozra::float4& colour, float aspect,
                                  float visibility, FlareQuad& out) const
{
    // A linked mask is drawn as part of its partner. An element marked as a mask but without a
    // partner is drawn like any other.
    if (element.isMask && element.partner) return false;
    // In the order in which registerFlareNames numbers the variables. The third is the distance of
    // (x, y) from the centre: 0.6 and 0.8 give 1.
    const float vars[kFlareVariableCount] = {x,      y,      std::sqrt(x * x + y * y), globalDistanceMul * distance,
                                             time,   rgba.x, rgba.y,                   rgba.z,
                                             rgba.w, kPi};
    Ozra::float4 c;
    elementQuad(*this, element, vars, aspect, visibility, out.corners, c);
    // The master multiplier scales the three colours but not alpha: a red multiplier of 2, a red
    // of 0.5 and a master of 1.5 give 1.5.
    const Ozra::float4 m = {colorMulR * colour.x * colorMulMaster, colorMulG * colour.y * colorMulMaster,
                            colorMulB * colour.z * colorMulMaster, colour.w};
    // The whole mask image, used when there is no partner or its quad cannot be solved.
    Ozra::float2 mask[4] = {kUnitCorners[0], kUnitCorners[1], kUnitCorners[2], kUnitCorners[3]};
    out.mask = nullptr;
    if (const FlareElement* partner = element.partner) {
        Ozra::float2 partnerCorners[4];
        Ozra::float4 pc;
        elementQuad(*this, *partner, vars, aspect, visibility, partnerCorners, pc);
        c = {c.x * pc.x, c.y * pc.y, c.z * pc.z, c.w * pc.w};
        // A partner without area masks with its whole image.
        Ozra::float2 solved[4];
        // Solved into a separate array because maskCoordinates can fail after writing some
        // corners; the mask then keeps its default for all four.
        if (maskCoordinates(out.corners, partnerCorners, solved))
            for (int i = 0; i < 4; ++i) mask[i] = solved[i];
        out.mask = partner->texture;
    }
    const Ozra::float4 corner = {c.x * m.x, c.y * m.y, c.z * m.z, c.w * m.w};
    for (int i = 0; i < 4; ++i) {
        out.colours[i] = corner;
        // The first pair addresses the element's own image, the second the mask.
        out.texCoords[i] = {kUnitCorners[i].x, kUnitCorners[i].y, mask[i].x, mask[i].y};
    }
    out.texture = element.texture;
    out.blendMode = element.blendMode;
    return true;
}

void FlareSystem::drawElements(const Ozra::float3& position, float x, float y, float time, const Ozra::float4& rgba,
                               Ozra_render::IRenderQueue* queue, const Ozra::float4& colour, float aspect) const
{
    if (!queue) return;
    // The length of position itself, so the distance is measured from the origin of the space
    // position is given in.
    const float distance = Ozra::float3::length(position);
    // One quad serves all elements: evaluateElement sets its corners, colours, coordinates, images
    // and blend mode whenever it returns true. Quads reach the queue in list order.
    FlareQuad quad;
    for (const FlareElement* e : elements) {
        if (!evaluateElement(*e, x, y, distance, time, rgba, colour, aspect, 1.0f, quad)) continue;
        queue->addDepthTestedQuad2D(quad.corners, 0.1f, quad.texCoords, quad.colours,
                                    reinterpret_cast<uintptr_t>(quad.texture), reinterpret_cast<uintptr_t>(quad.mask),
                                    position, static_cast<uint32_t>(quad.blendMode));
    }
}

void Flare::render(const Ozra::float3& position, float x, float y, float dt, const Ozra::float4& rgba,
                   Ozra_render::IRenderQueue* queue, const Ozra::float4& colour)
{
    int32_t width = 0, height = 0;
    Ozra::screenSize(&width, &height);
    // Advanced before the early return, so the animation keeps running while there is no picture.
    time += dt;
    // No picture, no aspect: nothing to place the elements on.
    if (width <= 0 || height <= 0 || !system) return;
    // Converted to float before dividing; whole numbers would make 1920 / 1080 equal 1 instead of
    // about 1.78.
    system->drawElements(position, x, y, time, rgba, queue, colour, float(width) / float(height));
}

// Does not move textures already held: elements release theirs to whichever source is set at that
// time, so replace it only when no element holds a texture from the old one.
void setFlareTextureSource(Ozra_render::ITextureMap* textures) { textureSource() = textures; }

Ozra_render::ITextureMap* flareTextureSource() { return textureSource(); }
