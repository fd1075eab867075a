/*
 * Builds an extended object type from its model path and side files. After the base loader has
 * run, load() groups the layers by the lod file, lists the level's particle effects, reads the
 * events file into animations, then acquires sounds and looks up flares. The order matters: events
 * store layers as indices into layerNames, which the lod step fills, and nodes by the indices of
 * the loaded model. Sounds are acquired only once every event is in its final place, and the
 * destructor gives them back.
 */
#include "game/scene/objects/extended_obj.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/data_files.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/sound/sound_cache.h"
#include "engineslowlevel/corelib/common/log.h"

namespace {

// A piece as a terminated text for the C conversions, on the stack when it is short.
class Terminated {
public:
    explicit Terminated(std::string_view text)
    {
        if (text.size() < sizeof(small_)) {
            // The strict comparison leaves room for the terminator: 63 characters fit the array,
            // 64 go to the string.
            text.copy(small_, text.size());
            small_[text.size()] = 0;
        } else {
            long_.assign(text);
        }
    }
    // An empty long_ means the array was used, since a text that takes the other path has at least
    // 64 characters.
    const char* c_str() const { return long_.empty() ? small_ : long_.c_str(); }

private:
    char small_[64];
    std::string long_;
};

// atof's value. A plain decimal number (or inf and nan) is read straight from the piece;
// leading blanks, a '+', hexadecimal and values out of range go through atof itself.
float toFloat(std::string_view text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    const char* digits = p != end && *p == '-' ? p + 1 : p;
    const bool plain = digits != end && (std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.' ||
                                         *digits == 'i' || *digits == 'I' || *digits == 'n' || *digits == 'N');
    // from_chars would read "0x10" as 0 and stop at the 'x', while atof gives 16, so such text is
    // kept off the fast path.
    const bool hex = end - digits > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (plain && !hex) {
        double value = 0.0;
        const std::from_chars_result r = std::from_chars(p, end, value);
        // Text after the number is ignored, as atof does: "12abc" gives 12.
        if (r.ec == std::errc()) return float(value);
        // The first letter can pass the test above without starting a number; "north" ends here
        // with 0, again atof's answer.
        if (r.ec == std::errc::invalid_argument) return 0.0f;
    }
    return float(std::atof(Terminated(text).c_str()));
}

// atol clamped to the range of a long instead of overflowing.
long toLong(std::string_view text)
{
    // Plain decimal digits are read straight from the piece; anything else, and values out of
    // range, go through strtol itself.
    const char* p = text.data();
    const char* end = p + text.size();
    const char* digits = p != end && *p == '-' ? p + 1 : p;
    if (digits != end && std::isdigit(static_cast<unsigned char>(*digits))) {
        long value = 0;
        // A value out of range leaves an error in ec, so control falls through to strtol, which
        // returns the nearest limit of long.
        if (std::from_chars(p, end, value).ec == std::errc()) return value;
    }
    return std::strtol(Terminated(text).c_str(), nullptr, 10);
}

// The clamp comes before the cast, so "3000000000" gives 2147483647 where long is 64 bits wide,
// not a wrapped negative number.
int32_t toInt32(std::string_view text) { return int32_t(std::clamp<long>(toLong(text), INT32_MIN, INT32_MAX)); }

// The pieces of text between '#' characters, empty ones dropped; at most limit of them.
void splitPieces(std::string_view text, std::vector<std::string_view>& out, size_t limit = SIZE_MAX)
{
    // The pieces are views into text, so its characters must outlive out and stay unchanged while
    // the pieces are used. "a##b#" gives "a" and "b".
    out.clear();
    // Pieces are short: one pass over the characters beats a search call per piece.
    const char* start = text.data();
    const char* end = start + text.size();
    for (const char* p = start; p != end; ++p) {
        if (*p != '#') continue;
        if (p != start) {
            out.emplace_back(start, size_t(p - start));
            // Whatever follows the last allowed piece is not looked at; a caller with a limit
            // learns only that this many pieces exist.
            if (out.size() == limit) return;
        }
        start = p + 1;
    }
    if (start != end && out.size() < limit) out.emplace_back(start, size_t(end - start));
}

uint32_t toTime(std::string_view text)
{
    // atol's value kept in 32 bits, as the field holds it; out-of-range values clamp first.
    return uint32_t(std::clamp<long long>(toLong(text), INT32_MIN, UINT32_MAX));
}

bool allDigits(std::string_view text)
{
    // all_of is true for an empty range, hence the separate test: empty text must not count as a
    // number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "minutes.seconds.hundredths" in seconds; -1 without exactly three parts.
float animationTime(const std::string& text)
{
    // Exactly two dots are required, so both searches below succeed. "1.30.50" gives 1 * 60 + 30 +
    // 50 * 0.01 = 90.5 seconds.
    if (std::count(text.begin(), text.end(), '.') != 2) return -1.0f;
    const size_t a = text.find('.');
    const size_t b = text.find('.', a + 1);
    return toFloat(text.substr(0, a)) * 60.0f + toFloat(text.substr(a + 1, b - a - 1)) +
           toFloat(text.substr(b + 1)) * 0.01f;
}

// Hands out the lines of a text file, narrowed to their low bytes, up to the first empty one
// (or the end).
class SideFileLines {
public:
    explicit SideFileLines(Ozra::IFile* file) { open_ = reader_.open(file, false, Ozra::TextReader::kAnyEncoding); }
    bool next(std::string& out)
    {
        if (!open_ || reader_.atEnd()) return false;
        reader_.readLine(wide_);
        out.resize(wide_.size());
        const char16_t* from = wide_.data();
        char* to = out.data();
        for (size_t i = 0, n = wide_.size(); i < n; ++i) to[i] = char(from[i] & 0xFF);
        // Clearing open_ makes the end permanent: later calls return false too, even if the file
        // has more lines after the empty one.
        if (out.empty()) open_ = false;
        return open_;
    }

private:
    Ozra::TextReader reader_;
    std::u16string wide_;
    bool open_ = false;
};

void readMatrix(Ozra::float3x4& out, const std::vector<std::string_view>& pieces, size_t from)
{
    // The caller must have checked that twelve pieces exist from index from on; they fill m in the
    // order they are written.
    for (size_t i = 0; i < 12; ++i) out.m[i] = toFloat(pieces[from + i]);
}

// The folder of a model path with its separator ('/', else '\'), or "" without one.
std::string modelFolder(const std::string& path)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) cut = path.rfind('\\');
    // The cut drops the separator as well: "models/car/car.x" gives "models/car", and load() puts
    // a '/' back before the file name.
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace

ExtendedObj::ExtendedObj(Ozra_render::ITextureMap* resources, Ozra::SoundCache* sounds)
    : PhysicalObjLoader(resources), soundCache(sounds), resources(resources)
{
}

ExtendedObj::~ExtendedObj()
{
    // Every sound reference the events hold goes back to the cache.
    for (ExtendedObjAnimation& a : animations)
        for (AnimationEvent& e : a.events)
            for (AnimationEvent::Sound& s : e.sounds) {
                // One release per entry matches the one acquire per entry in acquireSounds().
                // Without a cache nothing was acquired, so there is nothing to return.
                if (soundCache) soundCache->release(s.sample);
                s.sample = nullptr;
            }
}

void ExtendedObj::load(const std::string& path, bool loadMaterials, std::vector<std::string>* usedParticles,
                       FlareSource* flareSource)
{
    PhysicalObjLoader::load(path, loadMaterials);

    const std::string folder = modelFolder(path);
    Ozra::DataFile lod = Ozra::dataFiles().open(folder.empty() ? "info.lod" : folder + "/info.lod");
    readLodFile(lod.file.get());

    std::vector<std::string> particles;
    std::vector<Ozra::DirEntry> entries;
    // These names decide which particle events stay enabled: readEventPieces() disables an event
    // whose effect is not among them.
    Ozra::listDirectory(levelDirectory + "/particle", entries);
    for (const Ozra::DirEntry& d : entries)
        if (d.kind == 1 && d.name != "." && d.name != "..") particles.push_back(d.name);

    // The events file's name is the whole model path with "ss" added, extension included. If it
    // does not open, readEventsFile() gets null and sets up a single animation.
    Ozra::DataFile events = Ozra::dataFiles().open(path + "ss");
    eventsPath = path + "ss";
    readEventsFile(events.file.get(), eventsPath, particles, usedParticles);
    acquireSounds();
    findFlares(flareSource);
}

void ExtendedObj::readLodFile(Ozra::IFile* file)
{
    const size_t layerCount = layers.size();
    lodRanges.assign(layerCount, LodRange{});
    layerNames.clear();
    layerGroups.clear();
    if (!file) {
        // Without a lod file each layer forms a group of its own under its full name and keeps the
        // default range.
        for (size_t l = 0; l < layerCount; ++l) {
            layerNames.push_back(layers[l]);
            layerGroups.push_back({int32_t(l)});
        }
        return;
    }

    struct Entry {
        float distance;
        std::string suffix;
    };
    // The first entry is a placeholder at distance 0, so the first real suffix has a start for its
    // range. Both searches below begin at index 1, because its empty suffix would be found in
    // every name.
    std::vector<Entry> list{{0.0f, ""}};
    SideFileLines lines(file);
    std::string line;
    std::vector<std::string> pieces;
    while (lines.next(line)) {
        pieces.clear();
        Ozra::splitString(Ozra::stripBlanks(line), "=", pieces, false);
        // A line without both sides of '=' has no distance to give.
        if (pieces.size() < 2) continue;
        list.push_back({toFloat(pieces[1]), pieces[0]});
    }

    if (list.size() > 1) {
        for (size_t l = 0; l < layerCount; ++l) {
            // A layer without a suffix is given the full span. With "_a=20" and "_b=50", a name
            // holding "_a" gets 0 to 20, one holding "_b" gets 20 to 50, and others get 0 to 50.
            LodRange range{0.0f, list.back().distance};
            for (size_t k = 1; k < list.size(); ++k)
                if (layers[l].find(list[k].suffix) != std::string::npos) {
                    // Entries are taken in file order and the first suffix found wins, so a suffix
                    // contained in a longer one takes that one's layers if it is listed earlier.
                    // The grouping loop below picks by the same rule.
                    range = {list[k - 1].distance, list[k].distance};
                    break;
                }
            lodRanges[l] = range;
        }
    }

    for (size_t l = 0; l < layerCount; ++l) {
        const std::string& name = layers[l];
        size_t k = 1;
        size_t at = std::string::npos;
        for (; k < list.size(); ++k)
            if ((at = name.find(list[k].suffix)) != std::string::npos) break;
        // No suffix was found, so the layer starts a new group without a search for an equal name.
        // A later suffixed layer can still join it.
        if (k == list.size()) {
            layerNames.push_back(name);
            layerGroups.push_back({int32_t(l)});
            continue;
        }
        // The logical name is the part before the suffix, so "body_a" and "body_b" share the group
        // "body". layerNames and layerGroups must grow together, since the position in one is the
        // index into the other.
        const std::string logical = name.substr(0, at);
        auto found = std::find(layerNames.begin(), layerNames.end(), logical);
        if (found != layerNames.end()) {
            layerGroups[size_t(found - layerNames.begin())].push_back(int32_t(l));
        } else {
            layerNames.push_back(logical);
            layerGroups.push_back({int32_t(l)});
        }
    }
}

bool ExtendedObj::readEventsFile(Ozra::IFile* file, const std::string& path, const std::vector<std::string>& particles,
                                 std::vector<std::string>* usedParticles)
{
    animations.clear();
    bool ok = file != nullptr;
    // Event lines are kept while the file is read and read into events afterwards, when the
    // number each animation gets is known: each animation's list is made once at its size. An
    // event line belongs to the animations defined above it.
    struct EventLine {
        size_t offset, length;
        size_t animationsAbove;
        size_t number;
    };
    std::string kept;
    std::vector<EventLine> eventLines;
    std::vector<size_t> eventCounts;
    size_t failedLine = 0;
    std::vector<std::string_view> pieces;
    if (ok) {
        SideFileLines lines(file);
        std::string line;
        for (size_t n = 0; lines.next(line); ++n) {
            // Reading the first character needs no length check, because next() returns true only
            // for a line that is not empty.
            if (line[0] == '#') {
                ExtendedObjAnimation a;
                a.owner = this;
                std::vector<std::string> c;
                const bool isStatic = Ozra::wildcardMatch(line, "#(\"*\",*,*)STATIC", c);
                // Captures from the failed STATIC match must not stay in c, as c[0] to c[2] below
                // are to come from the second match alone.
                if (!isStatic) c.clear();
                if (isStatic || Ozra::wildcardMatch(line, "#(\"*\",*,*)", c)) {
                    a.isStatic = isStatic;
                    a.name = c[0];
                    // Start and end are kept in frames: at a frameRate of 30, "0.1.50" is 1.5
                    // seconds and becomes frame 45.
                    a.start = animationTime(c[1]) * frameRate;
                    a.end = animationTime(c[2]) * frameRate;
                }
                // A header that neither pattern fits is still added, with its fields at their
                // defaults, so it counts among the animations above later event lines.
                animations.push_back(std::move(a));
                continue;
            }
            splitPieces(line, pieces, 4);
            if (pieces.size() < 4) {
                failedLine = n + 1;
                ok = false;
                break;
            }
            std::string_view animation = pieces[0];
            if (animation.substr(0, 2) == "//") animation.remove_prefix(2);
            // Headers may have been added since the last event line; the new animations start with
            // a count of 0.
            eventCounts.resize(animations.size(), 0);
            for (size_t a = 0; a < animations.size(); ++a)
                if (animations[a].name == animation) ++eventCounts[a];
            // Offsets are stored instead of views because kept may move its characters as it
            // grows. The line number counts from 1, for the messages.
            eventLines.push_back({kept.size(), line.size(), animations.size(), n + 1});
            kept += line;
        }
    }
    // eventCounts can be shorter than animations, when headers follow the last event line, so its
    // own size bounds the loop.
    for (size_t a = 0; a < eventCounts.size(); ++a) animations[a].events.reserve(eventCounts[a]);

    // Read also when the file failed further down: the messages and the particle names the
    // lines above the failure give stay as they were.
    for (const EventLine& l : eventLines) {
        // This time the line is split without a limit. The pieces point into kept, which no longer
        // changes.
        splitPieces(std::string_view(kept).substr(l.offset, l.length), pieces);
        std::string_view animation = pieces[0];
        const bool disabled = animation.substr(0, 2) == "//";
        if (disabled) animation.remove_prefix(2);
        // The event is built in place in the last animation of its name (copied into the
        // others); one of no animation is still read, for its messages.
        ExtendedObjAnimation* last = nullptr;
        // There is no break, so the last match stays. Stopping at animationsAbove keeps an
        // animation defined further down from getting this event, even under the same name.
        for (size_t a = 0; a < l.animationsAbove; ++a)
            if (animations[a].name == animation) last = &animations[a];
        std::optional<AnimationEvent> unowned;
        AnimationEvent& e = last ? last->events.emplace_back() : unowned.emplace();
        if (disabled) e.enabled = false;
        e.time = toTime(pieces[1]);
        e.name = pieces[2];
        const std::string_view kindWord = pieces[3];
        if (kindWord == "layer") e.kind = AnimationEvent::kLayer;
        else if (kindWord == "sound") e.kind = AnimationEvent::kSound;
        else if (kindWord.substr(0, 8) == "particle") e.kind = AnimationEvent::kParticle;
        else if (kindWord == "speed") e.kind = AnimationEvent::kSpeed;
        else if (kindWord == "sound_change") e.kind = AnimationEvent::kSoundChange;
        if (!readEventPieces(e, pieces, kindWord, particles, usedParticles)) {
            // A line that ends early is kept with what it gave, but never fires.
            e.enabled = false;
            Ozra::debugPrintf("%s line %zu: the event line ends early; the event is disabled", path.c_str(), l.number);
        }
        // The copies are made after the pieces have been read, so they carry all fields and the
        // final enabled flag. They go into other animations' lists, so the reference e stays
        // valid.
        for (size_t a = 0; a < l.animationsAbove; ++a)
            if (&animations[a] != last && animations[a].name == animation) animations[a].events.push_back(e);
    }
    if (failedLine)
        Ozra::debugPrintf("%s line %zu: fewer than four pieces; the events file is not used", path.c_str(), failedLine);

    // One short line discards the whole file's animations, including those read correctly, and the
    // fallback below replaces them.
    if (!ok) animations.clear();
    // Instances always play some animation: without one the whole model is the only one.
    if (animations.empty()) setWholeModelAnimation();
    return ok;
}

bool ExtendedObj::readEventPieces(AnimationEvent& e, const std::vector<std::string_view>& p, std::string_view kindWord,
                                  const std::vector<std::string>& particles, std::vector<std::string>* usedParticles)
{
    // Pieces 0 to 3 are the animation, time, name and kind, so the kind's own values start at 4. A
    // false return tells the caller to disable the event; fields already set are kept.
    const size_t count = p.size();
    auto nodeOf = [this](std::string_view name) {
        if (name == "UnknownNode") return -1;
        for (const Node* node : nodes)
            if (node->name == name) return node->index;
        return -1;
    };
    switch (e.kind) {
    case AnimationEvent::kLayer:
        for (size_t i = 4; i < count; ++i) {
            // splitPieces() drops empty pieces, so a layer with an empty name needs this word to
            // be written at all. Such a name arises when a layer's name begins with a lod suffix.
            // Names not in layerNames are skipped.
            const std::string_view name = p[i] == "_EMPTY_STRING_" ? std::string_view() : p[i];
            auto found = std::find(layerNames.begin(), layerNames.end(), name);
            if (found != layerNames.end()) e.layers.push_back(int32_t(found - layerNames.begin()));
        }
        return true;

    case AnimationEvent::kParticle: {
        if (count < 9) return false;
        e.particleName = p[4];
        // An unknown effect disables the event, but the rest of the line is still read, and its
        // name is not reported to usedParticles.
        if (std::find(particles.begin(), particles.end(), e.particleName) == particles.end()) {
            e.enabled = false;
        } else if (usedParticles &&
                   std::find(usedParticles->begin(), usedParticles->end(), e.particleName) == usedParticles->end()) {
            usedParticles->push_back(e.particleName);
        }
        e.node = nodeOf(p[5]);
        e.power = toFloat(p[6]);
        e.size = toFloat(p[7]);
        e.intensity = toFloat(p[8]);
        size_t next = 9;
        if (kindWord.find("_v2") != std::string::npos) {
            if (count < 10) return false;
            // The "_v2" form inserts a shape mode and its values: mode 1 has one value and the
            // rest starts at 11, other modes have three and it starts at 13.
            if (toInt32(p[9]) == 1) {
                if (count < 11) return false;
                e.shapeMode = 1;
                e.shapeParams = {toFloat(p[10])};
                next = 11;
            } else {
                if (count < 13) return false;
                e.shapeMode = 0;
                e.shapeParams = {toFloat(p[10]), toFloat(p[11]), toFloat(p[12])};
                next = 13;
            }
        }
        // The checks above keep next at or below count, so this unsigned subtraction cannot wrap.
        // With fewer than twelve pieces left there is no matrix, and the next piece is read as the
        // duration.
        if (count - next >= 12) {
            readMatrix(e.localTransform, p, next);
            next += 12;
        }
        if (next < count) e.duration = toInt32(p[next++]);
        if (next < count) {
            const size_t at = p[next].find("PARTICLES:");
            if (at != std::string::npos) {
                std::vector<std::string> values;
                // The 10 is the length of "PARTICLES:". The values come in fours, so eight make
                // two keys; a number of values not divisible by four leaves the keys as they were.
                Ozra::splitString(std::string(p[next].substr(at + 10)), ";", values, false);
                if (values.size() % 4 == 0) {
                    e.keys.clear();
                    for (size_t i = 0; i < values.size(); i += 4)
                        e.keys.push_back({toFloat(values[i]), toFloat(values[i + 1]), toFloat(values[i + 2]),
                                          toFloat(values[i + 3])});
                }
            }
        }
        return true;
    }

    case AnimationEvent::kSound: {
        if (count < 5) return false;
        size_t next = 5;
        if (allDigits(p[4])) {
            // The count is checked against the pieces present before any name is taken.
            const unsigned long n = std::strtoul(Terminated(p[4]).c_str(), nullptr, 10);
            if (n >= 1) {
                // Comparing with what is left, instead of adding to n, avoids overflow: strtoul
                // turns a huge number into its maximum, which is refused here. A count of 0 adds
                // no sound and next stays at 5.
                if (n > count - 5) return false;
                for (size_t i = 0; i < n; ++i) e.sounds.push_back({std::string(p[5 + i]), nullptr});
                next = 5 + n;
            }
        } else {
            e.sounds.push_back({std::string(p[4]), nullptr});
        }
        // Reads an optional piece: next moves on only if the prefix is found, otherwise the output
        // keeps its value and the same piece is tried for the next prefix. The pieces may be
        // missing but must keep this order.
        auto prefixed = [&](const char* prefix, float& out) {
            if (next >= count) return;
            const size_t at = p[next].find(prefix);
            if (at == std::string::npos) return;
            out = toFloat(p[next].substr(at + std::char_traits<char>::length(prefix)));
            ++next;
        };
        prefixed("VMIN:", e.volumeMin);
        prefixed("VMAX:", e.volumeMax);
        prefixed("PERIOD:", e.period);
        // The node, the volume and the piece after them must be there.
        if (count - next < 3) return false;
        e.node = nodeOf(p[next]);
        e.volume = toFloat(p[next + 1]);
        next += 2;
        if (p[next] == "3d") {
            // Thirteen pieces are the word "3d" itself and the twelve matrix values after it.
            if (count - next < 13) return false;
            e.is2D = false;
            readMatrix(e.localTransform, p, next + 1);
            next += 13;
        } else {
            ++next;
        }
        // The number of pieces left selects the layout: three are priority, near range and loop
        // time; four add the far range before the loop time; five or more also put the curve
        // between those two. None at all is allowed and keeps the defaults.
        const size_t rest = count - next;
        if (rest == 1 || rest == 2) return false;
        if (rest >= 3) {
            e.priorityPercent = toInt32(p[next]);
            e.rangeNear = toFloat(p[next + 1]);
            next += 2;
            if (rest == 3) {
                e.loopTime = toFloat(p[next]);
                // The far range is not given here, so it is derived from the near one: 20 gives
                // 100, while 150 gives 151.
                e.rangeFar = e.rangeNear >= 100.0f ? e.rangeNear + 1.0f : 100.0f;
                e.curve = 0;
            } else if (rest == 4) {
                e.rangeFar = toFloat(p[next]);
                e.loopTime = toFloat(p[next + 1]);
                e.curve = 0;
            } else {
                e.rangeFar = toFloat(p[next]);
                e.curve = toInt32(p[next + 1]);
                e.loopTime = toFloat(p[next + 2]);
            }
        }
        // A limit of -1 takes the event's volume: with a volume of 0.8 and "VMIN:-1", volumeMin
        // becomes 0.8. This has to follow the reading of volume above.
        if (e.volumeMin == -1.0f) e.volumeMin = e.volume;
        if (e.volumeMax == -1.0f) e.volumeMax = e.volume;
        return true;
    }

    case AnimationEvent::kSpeed:
        if (count < 5) return false;
        e.speed = toFloat(p[4]);
        return true;

    case AnimationEvent::kSoundChange:
        if (count < 8) return false;
        e.targetName = p[4];
        e.targetVolume = toFloat(p[5]);
        e.fadeTime = toFloat(p[6]);
        // Text that is not a number reads as 0, so it means false just like "0".
        e.stopAfterFade = toLong(p[7]) != 0;
        return true;
    }
    // An event whose kind word was not recognised reaches this point without reading more pieces
    // and counts as complete.
    return true;
}

void ExtendedObj::acquireSounds()
{
    if (!soundCache) return;
    for (ExtendedObjAnimation& a : animations)
        for (AnimationEvent& e : a.events) {
            if (e.kind != AnimationEvent::kSound) continue;
            // Disabled events acquire their samples too, and an event copied to several animations
            // acquires one for each copy, which the destructor counts on.
            for (AnimationEvent::Sound& s : e.sounds) s.sample = soundCache->acquire(s.name, false);
        }
}

void ExtendedObj::findFlares(FlareSource* flareSource)
{
    flares.clear();
    for (const Node* node : nodes) {
        if (node->kind() != Node::kLight) continue;
        std::vector<std::string> captures;
        // The two captures are the text before "FLARE(" and the text inside the brackets; "lamp
        // FLARE(sun,2)" is cut down to "sun" below.
        if (!Ozra::wildcardMatch(node->name, "*FLARE(*)", captures) || captures.size() < 2) continue;
        std::string inner = captures[1];
        const size_t comma = inner.find(',');
        // The number after the comma has no effect on the flare.
        if (comma != std::string::npos) inner.resize(comma);
        // Without a source the light is still entered, with a null system, so the map's keys show
        // the flare lights either way.
        flares[node] = flareSource ? flareSource->getFlareSystem(inner) : nullptr;
    }
}

int ExtendedObj::findAnimation(const std::string& name) const
{
    // The first animation of a name is returned, although several may share it; -1 means there is
    // none.
    for (size_t i = 0; i < animations.size(); ++i)
        if (animations[i].name == name) return int(i);
    return -1;
}

int ExtendedObj::getNodeId(const std::string& nodeName) const
{
    for (const Node* node : nodes)
        if (node->name == nodeName) return node->index;
    return -1;
}

void ExtendedObj::setWholeModelAnimation()
{
    animations.clear();
    ExtendedObjAnimation all;
    all.owner = this;
    all.name = "ALL";
    all.start = 0.0f;
    // The end is in frames, the same unit that readEventsFile() gets by multiplying seconds by
    // frameRate.
    all.end = float(frameCount);
    animations.push_back(std::move(all));
}
