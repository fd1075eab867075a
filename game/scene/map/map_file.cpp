/*
 * Turns the lines of a map text file into scene content. Reader walks the lines in one of two
 * layouts and fills plain records in a MapFileContents; SceneMap::buildFrom then makes lights, map
 * objects, constructs and volumes from those records. Object instances come later, in
 * createMapObjects, either at once or as a task put on a batch queue after the type loads. Volumes
 * reach the visibility builder through updateVolume, which keeps the builder's slot number in each
 * volume, with -1 for none. Pointers to instances are taken out of the records before the
 * instances are deleted, and objectRemoved clears them for instances that end elsewhere.
 */
#include "game/scene/map/map_file.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/loop/batch_queue.h"
#include "engine/core/maths/convex_volume.h"
#include "engine/renderscene/scene.h"
#include "engine/renderscene/visibility_builder.h"
#include "game/scene/map/construct_file.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_lights.h"

using Ozra::float2;
using Ozra::float3x4;

// ------------------------------------------------------------------ numbers and lines

namespace {

const char* const kVersionLine = "ver:Tharrow";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The plain decimals a map is made of ([blanks][sign]digits[.digits], at most 18 digits, and not
// followed by an exponent) exactly as strtod reads them: the digits are an exact integer and one
// division by an exact power of ten rounds once. Anything else is left to strtod (false).
bool plainDecimal(const char* text, double& out)
{
    // Powers of ten up to 1e22 are exact doubles, so each entry here is exact. The index is the
    // number of fraction digits, which the 18-digit limit keeps inside the table.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                         1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const char* c = text;
    while (isBlank(*c)) ++c;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    uint64_t digits = 0;
    int count = 0, fraction = 0;
    // A very long run of digits wraps around in the unsigned value, which is harmless because such
    // a text has more than 18 digits and is refused below.
    for (; *c >= '0' && *c <= '9'; ++c, ++count) digits = digits * 10 + uint64_t(*c - '0');
    if (*c == '.') {
        for (++c; *c >= '0' && *c <= '9'; ++c, ++count, ++fraction) digits = digits * 10 + uint64_t(*c - '0');
    }
    // No digits (an empty text, "nan", "inf"), too many digits, or a stop at an exponent or hex
    // mark go to strtod: "1e5" stops at the e, and "0x10" stops at the x after one digit.
    if (count == 0 || count > 18 || *c == 'e' || *c == 'E' || *c == 'x' || *c == 'X') return false;
    // Above 2^53 not every integer fits a double, so the conversion could round once and the
    // division a second time.
    if (digits > (uint64_t(1) << 53)) return false;
    // For "-12.50" the digits are 1250 with two of them in the fraction: 1250 / 100 = 12.5, and
    // the sign is applied last, so "-0" keeps its negative zero.
    const double v = double(digits) / kPowers[fraction];
    out = negative ? -v : v;
    return true;
}

// C's atol over the whole text, clamped to 32 bits instead of overflowing.
int32_t lineInt(const char* text)
{
    const char* c = text;
    while (isBlank(*c)) ++c;
    const bool negative = *c == '-';
    const char* d = c + (*c == '-' || *c == '+');
    int64_t v = 0;
    int count = 0;
    // Takes at most ten digits, which cannot overflow 64 bits. If an eleventh follows, or there
    // was no digit at all, strtoll reads the text instead. "3000000000" is read here and clamped
    // to 2147483647.
    for (; *d >= '0' && *d <= '9' && count < 10; ++d, ++count) v = v * 10 + (*d - '0');
    if (count > 0 && !(*d >= '0' && *d <= '9'))
        return int32_t(std::clamp<int64_t>(negative ? -v : v, INT32_MIN, INT32_MAX));
    errno = 0;
    // Saturates at the limits of long long for huge numbers and gives 0 for a text that does not
    // start with a number, an empty one included.
    const long long w = std::strtoll(text, nullptr, 10);
    return int32_t(std::clamp<long long>(w, INT32_MIN, INT32_MAX));
}

// C's atof, with values beyond a float's range clamped to its largest magnitude.
float lineFloat(const char* text)
{
    double v;
    if (!plainDecimal(text, v)) v = std::strtod(text, nullptr);
    // A nan goes back as it is, before the clamp, whose comparisons mean nothing for it. An
    // infinity does pass through the clamp and becomes the largest float.
    if (std::isnan(v)) return float(v);
    return float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
}

// The same, false for a text that reads as nan or an infinity (which no map value may be).
bool lineFiniteFloat(const char* text, float& out)
{
    double v;
    if (!plainDecimal(text, v)) v = std::strtod(text, nullptr);
    // Tested on the double, before narrowing: "1e400" overflows to infinity and is refused, while
    // "1e39" is a finite double and is clamped to the largest float. On failure out is left
    // untouched.
    if (!std::isfinite(v)) return false;
    out = float(std::clamp(v, double(-FLT_MAX), double(FLT_MAX)));
    return true;
}

float clamp01(float v) { return v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v; }

// Searching backwards from position 0 can match only at the start, so this is a prefix test that
// does not scan the rest of the line.
bool startsWith(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

// The lines of the file and where reading stands.
class Reader {
public:
    Reader(const std::vector<std::string>& lines, const std::string& file, MapFileContents& out)
        : lines_(lines), file_(file), out_(out)
    {
    }

    // Finds the first entry, then hands each non-empty line to the reader for the layout. Those
    // readers answer an index beyond the one they got, so the loop moves on, and an entry cut
    // short answers the line count, which ends it.
    void read()
    {
        const size_t n = lines_.size();
        // Entries start at index 2 in the old layout and at index 1 after a version line. A layer
        // list, which stands at index 2 in both, moves that by two: to 3 for the current layout
        // and to 4 for the old one.
        size_t start = 2;
        if (n > 0 && lines_[0] == kVersionLine) {
            out_.currentFormat = true;
            start = 1;
        }
        if (n > 2 && lines_[2].find("layers;") != std::string::npos) {
            std::vector<std::string> pieces;
            Ozra::splitString(lines_[2], ";", pieces, false);
            // The first two pieces are not layer names, so the names start at the third.
            for (size_t k = 2; k < pieces.size(); ++k) out_.layers.push_back(pieces[k]);
            start += 2;
        }
        size_t p = start;
        while (p < n) {
            if (lines_[p].empty()) {
                ++p;
                continue;
            }
            p = out_.currentFormat ? readCurrent(p) : readOld(p);
        }
    }

private:
    // Each answers where reading goes on.
    size_t readCurrent(size_t i)
    {
        // The entry's first line is its type. Types 4 to 7 become volume kinds 0 to 3, so type 6
        // is kind 2. An unknown type skips just its own line, and reading tries again on the next
        // one.
        const int32_t type = lineInt(lines_[i].c_str());
        switch (type) {
        case 0:
        case 1: return readCurrentLight(i, type == 1);
        case 2: return readCurrentObject(i);
        case 3: return readConstruct(i);
        case 4:
        case 5:
        case 6:
        case 7: return readVolume(i, type - 4);
        default: return i + 1;
        }
    }

    // Differs from readCurrent in that type 3 is an object like type 2, so this layout gives no
    // constructs, and in the longer light and object entries.
    size_t readOld(size_t i)
    {
        const int32_t type = lineInt(lines_[i].c_str());
        switch (type) {
        case 0:
        case 1: return readOldLight(i, type == 1);
        case 2:
        case 3: return readOldObject(i);
        case 4:
        case 5:
        case 6:
        case 7: return readVolume(i, type - 4);
        default: return i + 1;
        }
    }

    // False (with the message) when the entry at i needs line last and the file ends before it.
    bool has(size_t i, size_t last)
    {
        // The parameter last is the index of the final line needed, not a count. Callers answer a
        // false by returning the line count, so nothing after a cut-off entry is read.
        if (last < lines_.size()) return true;
        std::fprintf(
            stderr,
            "%s:%zu: map entry cut off by the end of the file, dropped\n",
            file_.c_str(), i + 1);
        ++out_.droppedEntries;
        return false;
    }
    const char* at(size_t k) const { return lines_[k].c_str(); }
    // The number on line k; nan or an infinity keeps fallback (the field's default), with a message.
    float number(size_t k, float fallback = 0.0f) const { return finiteOr(at(k), k, fallback); }
    float finiteOr(const char* text, size_t k, float fallback) const
    {
        float v = fallback;
        if (lineFiniteFloat(text, v)) return v;
        std::fprintf(stderr, "%s:%zu: a number that is not finite; the value stays %g\n", file_.c_str(), k + 1,
                     double(fallback));
        std::fflush(stderr);
        return fallback;
    }
    float3x4 transformAt(size_t first) const
    {
        float3x4 m = float3x4::identity();
        // Twelve lines in the order of the matrix's elements. A number that is not finite keeps
        // the identity's value for that element, so the result is always finite.
        for (int k = 0; k < 12; ++k) m.m[k] = number(first + size_t(k), m.m[k]);
        return m;
    }
    // The number after the colon of a keyed line, or fallback.
    float keyedNumber(size_t k, float fallback) const
    {
        const size_t colon = lines_[k].find(':');
        return colon == std::string::npos ? fallback : finiteOr(at(k) + colon + 1, k, fallback);
    }

    // The keyed optional lines of a light, up to an empty line or the end; answers the line after.
    size_t readLightOptions(size_t p, MapLightEntry& light)
    {
        // The empty line that ends the options is not consumed; read() skips it.
        while (p < lines_.size() && !lines_[p].empty()) {
            const std::string& line = lines_[p];
            if (startsWith(line, "SCENE_LAYER")) {
                light.layer = mapLineInt(line, light.layer);
            } else if (startsWith(line, "shadow_dist_min")) {
                light.shadowFadeStart = keyedNumber(p, light.shadowFadeStart);
            } else if (startsWith(line, "shadow_dist_max")) {
                light.shadowFadeEnd = keyedNumber(p, light.shadowFadeEnd);
            } else {
                // A line with none of the known keys is the flare's name, and a non-empty line
                // after it is taken as the flare's scale whatever it holds. The inner step moves
                // onto the scale line, the step at the end of the loop past it.
                light.flareName = line;
                if (p + 1 < lines_.size() && !lines_[p + 1].empty()) {
                    ++p;
                    light.flareScale = number(p, light.flareScale);
                    light.hasFlareScale = true;
                }
            }
            ++p;
        }
        return p;
    }

    // Reads what both light layouts share. The name and the transform stand at the same offsets in
    // both, i + 1 and i + 2 to i + 13; the other offsets are passed in because the old layout
    // spreads these values out.
    void readColour(size_t i, MapLightEntry& light, size_t range, size_t intensity, size_t r, size_t g, size_t b)
    {
        light.line = int32_t(std::min<size_t>(i, INT32_MAX));
        light.name = lines_[i + 1];
        light.transform = transformAt(i + 2);
        light.range = number(i + range, light.range);
        light.intensity = number(i + intensity, light.intensity);
        light.red = clamp01(number(i + r, light.red));
        light.green = clamp01(number(i + g, light.green));
        light.blue = clamp01(number(i + b, light.blue));
    }

    size_t readCurrentLight(size_t i, bool spot)
    {
        // The shadow flag is the last fixed line. A spot light has its two angles at offsets 19
        // and 20, which pushes the flag from 19 to 21.
        const size_t last = i + (spot ? 21 : 19);
        if (!has(i, last)) return lines_.size();
        MapLightEntry light;
        light.spot = spot;
        readColour(i, light, 14, 15, 16, 17, 18);
        if (spot) {
            light.innerAngle = number(i + 19, light.innerAngle);
            light.outerAngle = number(i + 20, light.outerAngle);
        }
        light.shadowFlag = lineInt(at(last));
        const size_t next = readLightOptions(last + 1, light);
        // A spot light without range adds nothing; its lines are read all the same.
        if (spot && !(light.range > 0.0f))
            ++out_.droppedEntries;
        else
            out_.lights.push_back(std::move(light));
        return next;
    }

    size_t readOldLight(size_t i, bool spot)
    {
        // Only the lines up to the shadow flag must exist. The entry is longer than that, 61 lines
        // for a spot light and 50 for a point light, so the answer may lie past the end of the
        // file, which simply ends read(). Here a point light without range is dropped too, unlike
        // in the current layout.
        const size_t last = i + (spot ? 55 : 45);
        if (!has(i, last)) return lines_.size();
        MapLightEntry light;
        light.spot = spot;
        light.oldFormat = true;
        readColour(i, light, 18, 24, 30, 35, 40);
        if (spot) {
            light.innerAngle = number(i + 45, light.innerAngle);
            light.outerAngle = number(i + 50, light.outerAngle);
        }
        light.shadowFlag = lineInt(at(last));
        if (light.range > 0.0f)
            out_.lights.push_back(std::move(light));
        else
            ++out_.droppedEntries;
        return i + (spot ? 61 : 50);
    }

    // The text after key on a line that holds it, or nothing.
    static bool keyed(const std::string& line, const char* key, size_t keyLength, std::string& value)
    {
        const size_t at = line.find(key);
        if (at == std::string::npos) return false;
        value = line.substr(at + keyLength);
        return true;
    }

    size_t readCurrentObject(size_t i)
    {
        if (!has(i, i + 1)) return lines_.size();
        MapObjectEntry object;
        object.line = int32_t(std::min<size_t>(i, INT32_MAX));
        object.name = lines_[i + 1];
        // From here p is the next unread line, because the group, script and layer lines are each
        // optional. With group and script both present the transform starts at i + 4, the type
        // name is at i + 16 and the entry ends before i + 17 or, with a layer line, i + 18.
        size_t p = i + 2;
        std::string value;
        // The length passed must equal the key's own length, as the value is cut from there. The
        // two keys are looked for in this order only.
        if (p < lines_.size() && keyed(lines_[p], "AI_GROUP:", 9, value)) {
            object.aiGroup = value == "EMPTY_GROUP" ? std::string() : value;
            ++p;
        }
        if (p < lines_.size() && keyed(lines_[p], "AI_SCRIPT:", 10, value)) {
            object.aiScript = value;
            ++p;
        }
        // Checked a second time because the optional lines have shifted the end of the entry; p +
        // 12 is the type name after the twelve transform lines.
        if (!has(i, p + 12)) return lines_.size();
        object.transform = transformAt(p);
        object.typeName = lines_[p + 12];
        object.listName = object.typeName;
        p += 13;
        if (p < lines_.size() && startsWith(lines_[p], "SCENE_LAYER")) {
            object.layer = mapLineInt(lines_[p], object.layer);
            ++p;
        }
        out_.objects.push_back(std::move(object));
        return p;
    }

    // A fixed block of 22 lines. Only listName is filled from the last one; typeName is not set,
    // so the name reaches the caller through the namedObjects list of buildFrom.
    size_t readOldObject(size_t i)
    {
        if (!has(i, i + 21)) return lines_.size();
        MapObjectEntry object;
        object.line = int32_t(std::min<size_t>(i, INT32_MAX));
        object.name = lines_[i + 1];
        object.transform = transformAt(i + 2);
        object.listName = lines_[i + 21];
        out_.objects.push_back(std::move(object));
        return i + 22;
    }

    // Sixteen lines: type, name, file name, set name and the twelve transform lines.
    size_t readConstruct(size_t i)
    {
        if (!has(i, i + 15)) return lines_.size();
        MapConstructEntry c;
        c.line = int32_t(std::min<size_t>(i, INT32_MAX));
        c.name = lines_[i + 1];
        c.fileName = lines_[i + 2];
        c.setName = lines_[i + 3];
        c.transform = transformAt(i + 4);
        out_.constructs.push_back(std::move(c));
        return i + 16;
    }

    size_t readVolume(size_t i, int32_t kind)
    {
        if (!has(i, i + 14)) return lines_.size();
        MapVolumeEntry v;
        v.line = int32_t(std::min<size_t>(i, INT32_MAX));
        v.kind = kind;
        v.name = lines_[i + 1];
        v.transform = transformAt(i + 2);
        v.height = number(i + 14, v.height);
        size_t p = i + 15;
        // The outline is a run of x and y lines ending at an empty line. Asking for p + 1 as well
        // keeps a single last line of the file from being read as half a point. The shape is not
        // judged here; updateVolume does that.
        while (p < lines_.size() && !lines_[p].empty() && p + 1 < lines_.size()) {
            v.outline.push_back({number(p), number(p + 1)});
            p += 2;
        }
        out_.volumes.push_back(std::move(v));
        return p;
    }

    // References, not copies: the lines, the file name and the output must outlive the Reader,
    // which readHf3Map ensures by using it as a temporary within one call.
    const std::vector<std::string>& lines_;
    const std::string& file_;
    MapFileContents& out_;
};

}  // namespace

// "SCENE_LAYER:3" gives 3. The fallback is used only when there is no colon; a colon with no
// number after it gives 0.
int32_t mapLineInt(const std::string& line, int32_t fallback)
{
    const size_t colon = line.find(':');
    return colon == std::string::npos ? fallback : lineInt(line.c_str() + colon + 1);
}

// Uses lineFloat, so unlike the Reader's keyedNumber it can return a nan, and it clamps an
// infinity instead of falling back.
float mapLineFloat(const std::string& line, float fallback)
{
    const size_t colon = line.find(':');
    return colon == std::string::npos ? fallback : lineFloat(line.c_str() + colon + 1);
}

void readHf3Map(const std::vector<std::string>& lines, const std::string& fileName, MapFileContents& out)
{
    Reader(lines, fileName, out).read();
}

// Accepts a closed outline that never turns the wrong way. For the square (0,0), (1,0), (1,1),
// (0,1) the corner (1,0) gives 0 * 0 - (-1) * 1 = 1, which passes; in reverse order the same
// corner gives -1 and the outline fails. Points on a straight line and repeated points give 0 and
// pass.
bool isValidOutline(const std::vector<float2>& outline)
{
    const size_t n = outline.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i) {
        const float2& p = outline[i];
        const float2& a = outline[(i + n - 1) % n];
        const float2& b = outline[(i + 1) % n];
        const float turn = (a.y - p.y) * (b.x - p.x) - (a.x - p.x) * (b.y - p.y);
        // Written so that a value that is not a number fails too.
        if (!(turn >= 0.0f)) return false;
    }
    return true;
}

// ------------------------------------------------------------------ map objects

MapObject::~MapObject()
{
    // The record forgets the instance before deleting it, so code that looks at the record during
    // the instance's destruction finds null rather than a half-destroyed object.
    PhysicalObjInstance* dying = instance;
    instance = nullptr;
    delete dying;
}

void MapObject::setEnabled(bool on, bool byLayer)
{
    // Nothing is recorded in this case, so enabledByLayer keeps telling who made the last real
    // change.
    if (!instance || on == enabled) return;
    enabledByLayer = byLayer;
    if (savedLayerMask.empty()) savedLayerMask = instance->getLayerMask();
    enabled = on;
    if (!on) {
        // Takes the mask as it is now, which may have changed since the last save. A mask "1101"
        // becomes "0000", of the same length, and is put back when the object is enabled again.
        savedLayerMask = instance->getLayerMask();
        instance->setLayerMask(std::string(savedLayerMask.size(), '0'));
        // The lock is set after the zero mask is written and released before the saved one is
        // restored, so both writes are made unlocked.
        instance->layerMaskLocked = true;
    } else {
        instance->layerMaskLocked = false;
        instance->setLayerMask(savedLayerMask);
    }
}

// ------------------------------------------------------------------ constructs

HF3mapConstruct::HF3mapConstruct(std::string constructName, SceneMap* owner, std::vector<PhysicalObjInstance*> made)
    : map(owner), instances(std::move(made)), name(std::move(constructName))
{
}

HF3mapConstruct::~HF3mapConstruct()
{
    std::vector<PhysicalObjInstance*> none;
    removeInstances(none);
}

void HF3mapConstruct::loadDefinition(const std::string& file, const std::string& set)
{
    // Without a file the objects already held stay as they are and no message is printed; a file
    // that exists replaces them, even with an empty list.
    if (!constructFileExists(file)) return;
    objects = loadConstruct(file, set);
}

void HF3mapConstruct::setTransform(const float3x4& m)
{
    transform = m;
    for (PhysicalObjInstance* instance : instances) instance->setTransform(m, 2);
}

// Deletes this construct's instances and first takes them out of others, a list the caller still
// uses, which would otherwise keep dangling pointers.
void HF3mapConstruct::removeInstances(std::vector<PhysicalObjInstance*>& others)
{
    for (PhysicalObjInstance* mine : instances) others.erase(std::remove(others.begin(), others.end(), mine), others.end());
    while (!instances.empty()) {
        PhysicalObjInstance* last = instances.back();
        // Leaves the list before it is deleted, and the loop tests the list afresh each time, so
        // the list may also shrink while an instance is being destroyed.
        instances.pop_back();
        delete last;
    }
}

// ------------------------------------------------------------------ the scene's map

SceneMap::SceneMap(Links l) : links(std::move(l)) {}

SceneMap::~SceneMap() { clearMap(); }

// Replaces the whole map. The old one is cleared before the file is opened, so a failed load
// leaves an empty map. The output lists are optional and are appended to, and their object,
// construct and volume pointers belong to this map and last until it is cleared. With a queue, the
// object instances do not exist yet on return.
bool SceneMap::loadHf3Map(const std::string& path, std::vector<MapPointLight*>* pointLights,
                          std::vector<MapSpotLight*>* spotLights,
                          std::vector<std::pair<MapObject*, std::string>>* namedObjects,
                          std::vector<HF3mapConstruct*>* constructsOut, std::vector<VisibilityVolume*>* volumesOut,
                          bool preload, Ozra::BatchQueue* queue)
{
    clearMap();
    std::vector<std::string> lines;
    if (!Ozra::readTextLines(lines, path)) {
        std::printf("%s: map not loaded (the file does not open)\n", path.c_str());
        return false;
    }
    MapFileContents contents;
    readHf3Map(lines, path, contents);
    lines.clear();
    buildFrom(contents, pointLights, spotLights, namedObjects, preload, queue);
    if (constructsOut)
        for (const auto& c : constructs) constructsOut->push_back(c.get());
    if (volumesOut)
        for (const auto& v : volumes) volumesOut->push_back(v.get());
    return true;
}

namespace {

// Runs the scene's createMapObjects once the types queued before it have loaded.
class PostLoadMap : public Ozra::BatchTask {
public:
    PostLoadMap(SceneMap* map, bool preload) : map_(map), preload_(preload) {}
    void run() override { map_->createMapObjects(preload_); }

private:
    // Not owned: the map must still exist when the queue runs the task.
    SceneMap* map_;
    bool preload_;
};

}  // namespace

void SceneMap::buildFrom(const MapFileContents& contents, std::vector<MapPointLight*>* pointLights,
                         std::vector<MapSpotLight*>* spotLights,
                         std::vector<std::pair<MapObject*, std::string>>* namedObjects, bool preload,
                         Ozra::BatchQueue* queue)
{
    if (links.addSceneLayer)
        for (const std::string& layer : contents.layers) links.addSceneLayer(layer);
    const bool shadows = links.lightShadows && *links.lightShadows;
    for (const MapLightEntry& e : contents.lights) {
        if (!links.lights) break;
        if (!e.spot) {
            MapPointLight* l = links.lights->addPointLight();
            l->name = e.name;
            l->setTransform(e.transform);
            l->layer = e.layer;
            l->shadowFadeStart = e.shadowFadeStart;
            l->shadowFadeEnd = e.shadowFadeEnd;
            l->setColor(e.red, e.green, e.blue, e.intensity);
            // The old layout's flag means the opposite, 0 for a shadow, and ignores the scene's
            // shadow setting. With flag 1 an old light casts none, and a current one casts only
            // while the setting is on.
            const bool casts = e.oldFormat ? e.shadowFlag == 0 : e.shadowFlag != 0 && shadows;
            l->setShadowValues(e.range, casts ? 1 : 0, l->filterRadius);
            // Without a scale in the file the light keeps the one it was created with.
            if (e.hasFlareScale) l->flareScale = e.flareScale;
            if (!e.flareName.empty()) l->attachFlare(e.flareName);
            if (pointLights) pointLights->push_back(l);
        } else {
            MapSpotLight* l = links.lights->addSpotLight();
            l->name = e.name;
            l->setTransform(e.transform);
            l->layer = e.layer;
            l->shadowFadeStart = e.shadowFadeStart;
            l->shadowFadeEnd = e.shadowFadeEnd;
            l->setColor(e.red, e.green, e.blue, e.intensity);
            l->setShadowValues(e.range, e.innerAngle, e.outerAngle, l->filterRadius);
            const bool casts = e.oldFormat ? e.shadowFlag == 0 : e.shadowFlag != 0 && shadows;
            l->setShadowMode(casts ? 4 : 0);
            if (e.hasFlareScale) l->flareScale = e.flareScale;
            if (!e.flareName.empty()) l->attachFlare(e.flareName);
            if (spotLights) spotLights->push_back(l);
        }
    }
    // Each record is allocated on its own, so the pointers handed out in namedObjects stay valid
    // while the vector grows.
    for (const MapObjectEntry& e : contents.objects) {
        auto object = std::make_unique<MapObject>(this);
        object->name = e.name;
        object->aiGroup = e.aiGroup;
        object->aiScript = e.aiScript;
        object->transform = e.transform;
        object->typeName = e.typeName;
        object->layer = e.layer;
        if (namedObjects) namedObjects->push_back({object.get(), e.listName});
        mapObjects.push_back(std::move(object));
    }
    for (const MapConstructEntry& e : contents.constructs) {
        auto c = std::make_unique<HF3mapConstruct>(std::string(), this);
        c->name = e.name;
        c->fileName = e.fileName;
        c->setName = e.setName;
        c->transform = e.transform;
        constructs.push_back(std::move(c));
    }
    for (const MapVolumeEntry& e : contents.volumes) {
        auto v = std::make_unique<VisibilityVolume>();
        v->transform = e.transform;
        v->map = this;
        v->outline = e.outline;
        v->height = e.height;
        v->name = e.name;
        v->kind = e.kind;
        volumes.push_back(std::move(v));
    }
    // Must come before the type loading below, which goes through the objects each construct
    // lists.
    for (const auto& c : constructs) c->loadDefinition(c->fileName, c->setName);
    if (!queue) {
        createMapObjects(preload);
        return;
    }
    if (links.factory) {
        for (const auto& object : mapObjects) links.factory->loadType(object->typeName, object->aiGroup, preload);
        for (const auto& c : constructs)
            for (const ConstructObject& o : c->objects) links.factory->loadType(o.typeName, o.aiGroup, preload);
    }
    // Added after the loadType calls, so the instances are made behind whatever loading those
    // calls have put on the queue.
    queue->add(std::make_unique<PostLoadMap>(this, preload));
}

// Gives each record its instance. A type the factory cannot make leaves its record as it was, so a
// record may have no instance, and the other methods test for that.
void SceneMap::createMapObjects(bool preload)
{
    if (!links.factory) return;
    for (const auto& object : mapObjects) {
        PhysicalObjInstance* made =
            links.factory->createInstance(object->typeName, 1, object->aiGroup, object->aiScript, preload, 0);
        if (!made) continue;
        // A map read twice into the same records replaces the old instance.
        delete object->instance;
        object->instance = made;
        made->setTransform(object->transform, 2);
        if (auto* extended = dynamic_cast<ExtendedObjInstance*>(made)) extended->setAnimation(0);
    }
    for (const auto& c : constructs) makeConstructInstances(*c, preload);
}

bool SceneMap::instanceHasScript(PhysicalObjInstance* instance) const
{
    return instance && links.hasScript && links.hasScript(instance);
}

bool SceneMap::savesScriptState(PhysicalObjInstance* instance) const
{
    // True only for a scripted instance whose table name is known and does not contain "static"
    // anywhere: "door" is saved, "static_door" is not.
    if (!instanceHasScript(instance)) return false;
    const std::string table = links.scriptTable ? links.scriptTable(instance) : std::string();
    return !table.empty() && table.find("static") == std::string::npos;
}

void SceneMap::remakeInstance(MapObject& object)
{
    PhysicalObjInstance* made =
        links.factory ? links.factory->createInstance(object.typeName, 1, object.aiGroup, object.aiScript, false, 0)
                      : nullptr;
    if (made) {
        made->setTransform(object.transform, 2);
        if (auto* extended = dynamic_cast<ExtendedObjInstance*>(made)) extended->setAnimation(0);
    }
    // The record points at the replacement before the old instance goes, so a lookup during the
    // deletion never finds the dying one. If no replacement could be made the record ends with
    // null, and the old instance is deleted all the same.
    PhysicalObjInstance* old = object.instance;
    object.instance = made;
    delete old;
}

void SceneMap::updateScriptedObjects()
{
    if (!links.updateScripted) return;
    // Uses an index and reads the size on each pass, so an update that adds or removes records
    // does not leave an invalid iterator behind.
    for (size_t i = 0; i < mapObjects.size(); ++i)
        if (PhysicalObjInstance* instance = mapObjects[i]->instance) links.updateScripted(instance);
}

void SceneMap::updateConstructObjects()
{
    if (!links.updateScripted) return;
    // An update may end its instance, which then leaves the list: the next one takes its place.
    for (size_t k = 0; k < constructs.size(); ++k) {
        std::vector<PhysicalObjInstance*>& list = constructs[k]->instances;
        for (size_t i = 0; i < list.size();) {
            PhysicalObjInstance* instance = list[i];
            links.updateScripted(instance);
            // With {A, B}, if A ends itself the list becomes {B}: slot 0 no longer holds A, so the
            // index stays and B is updated next.
            if (i < list.size() && list[i] == instance) ++i;
        }
    }
}

void SceneMap::makeConstructInstances(HF3mapConstruct& construct, bool preload)
{
    if (!links.factory) return;
    for (const ConstructObject& o : construct.objects) {
        PhysicalObjInstance* made = links.factory->createInstance(o.typeName, 1, o.aiGroup, o.aiScript, preload, 0);
        if (!made) continue;
        construct.instances.push_back(made);
        // Places all instances made so far, not just the new one, at the construct's transform.
        construct.setTransform(construct.transform);
    }
    // Done once the loop has finished, because each friends table lists the other instances of the
    // construct.
    if (links.scriptTable) linkAiGroupFriends(construct.instances, links.scriptTable);
}

void SceneMap::clearMap()
{
    if (links.lights) {
        links.lights->spotLights.clear();
        links.lights->pointLights.clear();
    }
    while (!mapObjects.empty()) mapObjects.pop_back();
    while (!constructs.empty()) constructs.pop_back();
    // All volumes go with the portals held, and what is left is rebuilt once, not once per volume.
    if (!volumes.empty()) {
        // Read before the builder's own flag is switched off, as that flag may be the source of
        // the answer.
        const bool zones = autoPortalsWanted();
        if (links.visibility) links.visibility->setAutoPortals(false);
        while (!volumes.empty()) removeVolume(volumes.back().get(), false);
        if (links.visibility) links.visibility->setAutoPortals(zones);
    }
    if (links.resetSceneLayers) links.resetSceneLayers();
}

void SceneMap::removeVolume(VisibilityVolume* volume, bool rebuild)
{
    // The volume leaves the list, then the rest are rebuilt, as a volume's destruction does.
    for (size_t i = volumes.size(); i-- > 0;) {
        if (volumes[i].get() != volume) continue;
        // Holding the volume here keeps it alive after it leaves the list, so its slot can still
        // be released; it is destroyed on return.
        std::unique_ptr<VisibilityVolume> dying = std::move(volumes[i]);
        volumes.erase(volumes.begin() + std::ptrdiff_t(i));
        dying->map = nullptr;
        if (dying->slot != -1) {
            // Disabling it makes updateVolume take its removal branch, which gives the slot back
            // to the builder. A volume that never got a slot needs none of this.
            dying->enabled = false;
            updateVolume(*dying);
        }
        if (rebuild) rebuildVisibility();
        return;
    }
}

bool SceneMap::autoPortalsWanted() const
{
    if (!links.visibility) return false;
    // The render scene's setting wins over the builder's flag, which is switched off for a time
    // during rebuilds; the flag counts only when there is no render scene.
    return links.renderScene ? links.renderScene->zonesEnabled() != 0 : links.visibility->autoPortals();
}

void SceneMap::rebuildVisibility()
{
    if (!links.visibility) return;
    const bool zones = autoPortalsWanted();
    // Automatic portals stay off while the volumes are sent one by one and get their wanted state
    // back at the end.
    links.visibility->setAutoPortals(false);
    for (const auto& v : volumes) updateVolume(*v);
    links.visibility->setAutoPortals(zones);
}

// Brings the builder in line with one volume. A valid one is added or updated, and the slot the
// builder answers is kept for next time; a disabled or invalid one has its slot released and set
// to -1. As the kind picks which removal is called, it must not change while a slot is held.
void SceneMap::updateVolume(VisibilityVolume& v)
{
    if (!links.visibility) return;
    Ozra::RenderScene::VisibilityBuilder& b = *links.visibility;
    bool valid = v.enabled && isValidOutline(v.outline) && std::isfinite(v.height);
    for (int k = 0; valid && k < 12; ++k) valid = std::isfinite(v.transform.m[k]);
    if (valid) {
        const Ozra::ConvexVolume volume = Ozra::extrudeOutline(v.outline.data(), int(v.outline.size()), v.height, v.transform);
        switch (v.kind) {
        case 0: v.slot = b.setZone(volume, v.slot); break;
        case 1: v.slot = b.setPortalVolume(volume, v.slot); break;
        case 2: v.slot = b.setMarkedPortalVolume(volume, v.slot); break;
        default: v.slot = b.addOrUpdateOccluder(volume, v.slot); break;
        }
        return;
    }
    if (v.slot == -1) return;
    switch (v.kind) {
    case 0: b.removeZone(v.slot); break;
    case 1:
    case 2: b.removePortalVolume(v.slot); break;
    default: b.removeOccluder(v.slot); break;
    }
    v.slot = -1;
}

// Affects map objects only; construct instances have no layer number here and keep their state.
void SceneMap::setLayerEnabled(int32_t layer, bool on)
{
    for (const auto& object : mapObjects)
        if (object->layer == layer) object->setEnabled(on, true);
}

void SceneMap::applyLod(float multiplier)
{
    const auto apply = [multiplier](PhysicalObjInstance* instance) {
        // The cast gives null for a null pointer as well as for another type, so records without
        // an instance need no test of their own.
        if (auto* extended = dynamic_cast<ExtendedObjInstance*>(instance)) extended->applyLod(multiplier);
    };
    for (const auto& m : mapObjects) apply(m->instance);
    for (const auto& c : constructs)
        for (PhysicalObjInstance* instance : c->instances) apply(instance);
}

void SceneMap::applyAnimationPoses()
{
    for (const auto& m : mapObjects)
        if (m->instance) m->instance->applyAnimationPose();
    for (const auto& c : constructs)
        for (PhysicalObjInstance* instance : c->instances) instance->applyAnimationPose();
}

// The first record with the name decides, even if its instance is null; later records of the same
// name and construct instances are not looked at.
PhysicalObjInstance* SceneMap::findObjectByName(const std::string& wanted) const
{
    for (const auto& m : mapObjects)
        if (m->name == wanted) return m->instance;
    return nullptr;
}

// Only forgets the pointer and deletes nothing; whoever removes the object still owns its
// destruction. Erasing from a construct's list is what updateConstructObjects allows for while it
// iterates.
void SceneMap::objectRemoved(PhysicalObjInstance* object)
{
    for (const auto& m : mapObjects)
        if (m->instance == object) m->instance = nullptr;
    for (const auto& c : constructs)
        c->instances.erase(std::remove(c->instances.begin(), c->instances.end(), object), c->instances.end());
}
