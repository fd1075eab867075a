// A loader receiver that writes everything delivered to it as a canonical text trace, for
// golden-trace comparisons of loaders.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>
#include <map>
#include <set>
#include <string>

#include "engine/loader/loader.h"

namespace ozra_test {

// Header-only, so that the tests and the model tool share it.
// Records every callback as indented text lines. Handles are numbered "#1", "#2", ... in the
// order they are made; floats are printed with six significant digits and tiny values as 0,
// so traces can be compared with compareTraces.
class RecordingOnLoad : public Loader::ILoader::IOnLoad {
public:
    // Names of callbacks ("onTexture", "onMesh", ...) that answer null instead of a handle.
    std::set<std::string> nullFor;

    // This is a reference to the live text, which grows with later callbacks; copy it to keep the
    // state at one moment.
    const std::string& trace() const { return trace_; }
    // The messages alone, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    // The number of callbacks of a name that were made.
    int count(const std::string& callback) const;

    // The callbacks that return a handle pass true to begin() and return what it gives; the void
    // ones pass false and leave the numbering alone.
    void onSceneInfo(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onTexture(const LoaderTexture& texture) override;
    LoaderHandle onMaterial(const LoaderMaterial& material) override;
    LoaderHandle onMesh(const LoaderMesh& mesh) override;
    void onTrack(const LoaderTrack& track) override;
    LoaderHandle onAnimation(const LoaderArray<LoaderProperty>& properties) override;
    void onSkin(const LoaderSkin& skin) override;
    LoaderHandle onLight(const LoaderLight& light) override;
    LoaderHandle onObject(const LoaderObject& object) override;
    LoaderHandle onBone(const LoaderBone& bone) override;
    LoaderHandle onNode(const LoaderNode& node) override;
    LoaderHandle onEnvironment(const LoaderArray<LoaderProperty>& properties) override;
    LoaderHandle onLayer(const LoaderArray<LoaderProperty>& properties) override;
    void onMessage(const char* text) override;

private:
    // Must run first in a callback: it writes the unindented head line under which the callback's
    // details are indented, and it hands out the next number, so numbers follow the order of the
    // calls.
    LoaderHandle begin(const char* callback, bool makesHandle);
    std::string handleText(LoaderHandle h) const;
    void line(int indent, const std::string& text);
    void properties(int indent, const char* title, const LoaderArray<LoaderProperty>& list);
    void nodeHead(const LoaderNode& node);

    std::string trace_;
    std::vector<std::string> messages_;
    // Calls by callback name, counted in begin(), including those answered with null.
    std::map<std::string, int> counts_;
    // The printed number of each handle made here; handleText() looks handles up in it.
    std::map<LoaderHandle, int> ids_;
    // The next handle's value and number in one. It starts at 1 because 0 would be the null
    // handle.
    uintptr_t next_ = 1;
};

// Canonical text of a float: "0" below 1e-5 in size, else six significant digits.
std::string traceFloat(float v);

// Compares two traces line by line and token by token; numeric tokens may differ by
// tolerance times the larger of 1 and their size. On a difference, why names the first one.
bool compareTraces(const std::string& expected, const std::string& actual, double tolerance, std::string* why);



inline std::string traceFloat(float v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Rounding noise around zero would otherwise differ between loaders in digits and sign; this
    // also turns -0 into "0".
    if (std::fabs(v) < 1e-5f) return "0";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", double(v));
    return text;
}

namespace trace_detail {

// Reads n consecutive floats from v and puts one space between them; n of 0 gives an empty string
// without touching v.
inline std::string floats(const float* v, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += traceFloat(v[i]);
    }
    return s;
}
// These helpers read on from x, so they rely on the vector types holding their components as
// adjacent floats in declaration order.
inline std::string f3(const Ozra::float3& v) { return floats(&v.x, 3); }
inline std::string f4(const Ozra::float4& v) { return floats(&v.x, 4); }
inline std::string q4(const Ozra::quat& v) { return floats(&v.x, 4); }
inline std::string m34(const Ozra::float3x4& m) { return floats(m.m, 12); }

// Keeps any string on one trace line: a quote or backslash gets a backslash before it, and bytes
// outside printable ASCII become \xNN, so a tab gives \x09. The string must be null-terminated and
// not null.
inline std::string quoted(const char* s)
{
    std::string out = "\"";
    for (const char* p = s; *p; ++p) {
        // The unsigned type matters: where char is signed, byte 0xE9 would reach %02X as a
        // negative int and print as FFFFFFE9, cut short by the small buffer.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace trace_detail

using namespace trace_detail;

inline int RecordingOnLoad::count(const std::string& callback) const
{
    // Uses find because the method is const and operator[] would add an entry; a callback that was
    // not made counts 0.
    auto it = counts_.find(callback);
    return it == counts_.end() ? 0 : it->second;
}

inline void RecordingOnLoad::line(int indent, const std::string& text)
{
    trace_.append(std::size_t(indent) * 2, ' ');
    trace_ += text;
    trace_ += '\n';
}

inline std::string RecordingOnLoad::handleText(LoaderHandle h) const
{
    if (!h) return "null";
    auto it = ids_.find(h);
    // Prints the number and not the pointer value. A handle that begin() did not make shows as
    // "#?", so a loader passing on a wrong handle is visible in the trace.
    return it == ids_.end() ? "#?" : "#" + std::to_string(it->second);
}

inline LoaderHandle RecordingOnLoad::begin(const char* callback, bool makesHandle)
{
    // Counted before the null decision, so count() also covers callbacks listed in nullFor.
    ++counts_[callback];
    std::string head = callback;
    LoaderHandle h = nullptr;
    // A null answer uses up no number: with "onTexture" in nullFor, a texture followed by a mesh
    // gives "onTexture -> null" and then "onMesh -> #1".
    if (makesHandle && !nullFor.count(callback)) {
        // The handle is the counter's value cast to a pointer type. It points at no object, so it
        // may be compared and passed back but not dereferenced.
        h = reinterpret_cast<LoaderHandle>(next_);
        ids_[h] = int(next_++);
    }
    if (makesHandle) head += " -> " + handleText(h);
    line(0, head);
    return h;
}

// Writes the title with the number of properties, also when that is 0, then one line per property
// a level deeper, in the list's own order.
inline void RecordingOnLoad::properties(int indent, const char* title, const LoaderArray<LoaderProperty>& list)
{
    line(indent, std::string(title) + " " + std::to_string(list.size()));
    for (const LoaderProperty& p : list) {
        std::string v;
        switch (p.type) {
        case LoaderProperty::kBool: v = "bool " + std::to_string(int(p.asBool())); break;
        case LoaderProperty::kInt: v = "int " + std::to_string(p.asInt()); break;
        case LoaderProperty::kFloat: v = "float " + traceFloat(p.asFloat()); break;
        case LoaderProperty::kString: {
            // One zeroed byte more than the value field, so a string that fills the whole field
            // without a terminator still ends.
            char text[LoaderProperty::kValueSize + 1] = {};
            std::memcpy(text, p.value, LoaderProperty::kValueSize);
            v = "string " + quoted(text);
            break;
        }
        case LoaderProperty::kReference: v = "reference " + handleText(p.asReference()); break;
        default: {
            // How many floats to print for a type without a case of its own, indexed by the type's
            // number: a type 5 that lands here gives "type5" and three floats.
            static const int widths[] = {0, 0, 0, 0, 2, 3, 4, 12, 16};
            // The range check keeps an unknown type from reading past the nine entries; such a
            // type prints its number and no values.
            int n = p.type >= 0 && p.type < 9 ? widths[p.type] : 0;
            v = "type" + std::to_string(p.type);
            for (int i = 0; i < n; ++i) v += " " + traceFloat(p.floatAt(std::size_t(i)));
        }
        }
        line(indent + 1, quoted(p.name) + " " + v);
    }
}

// The common start of lights, objects, bones and plain nodes, which are all passed here as
// LoaderNode; the callers add their own lines after it.
inline void RecordingOnLoad::nodeHead(const LoaderNode& node)
{
    properties(1, "properties", node.properties);
    line(1, "position " + f3(node.position) + " scale " + traceFloat(node.scale) + " rotation " + q4(node.rotation));
}

inline void RecordingOnLoad::onSceneInfo(const LoaderArray<LoaderProperty>& list)
{
    begin("onSceneInfo", false);
    properties(1, "properties", list);
}

inline LoaderHandle RecordingOnLoad::onTexture(const LoaderTexture& texture)
{
    LoaderHandle h = begin("onTexture", true);
    properties(1, "properties", texture.properties);
    uint32_t hash = 2166136261u;  // FNV-1a of the bytes
    // Without data the loop does not run: the line still gives the stated size, with the hash's
    // start value 811c9dc5.
    for (uint32_t i = 0; i < texture.size && texture.data; ++i) hash = (hash ^ texture.data[i]) * 16777619u;
    char text[64];
    std::snprintf(text, sizeof text, "data %u bytes fnv %08x", texture.size, hash);
    line(1, text);
    return h;
}

inline LoaderHandle RecordingOnLoad::onMaterial(const LoaderMaterial& material)
{
    LoaderHandle h = begin("onMaterial", true);
    properties(1, "settings", material.settings);
    properties(1, "parameters", material.parameters);
    return h;
}

inline LoaderHandle RecordingOnLoad::onMesh(const LoaderMesh& mesh)
{
    LoaderHandle h = begin("onMesh", true);
    const MeshCreateInfo& g = mesh.geometry;
    properties(1, "properties", mesh.properties);
    line(1, "transform " + m34(g.transform));
    line(1, "vertices " + std::to_string(g.vertexCount) + " influences " + std::to_string(g.influencesPerVertex) +
                " flags " + std::to_string(g.vertexFormatFlags));
    auto stream3 = [&](const char* name, const Ozra::float3* s) {
        // An absent stream leaves no line at all, so a trace tells a missing stream from one
        // filled with zeros.
        if (!s) return;
        line(1, name);
        for (uint32_t v = 0; v < g.vertexCount; ++v) line(2, f3(s[v]));
    };
    stream3("positions", g.positions);
    stream3("normals", g.normals);
    stream3("tangents", g.tangents);
    for (int t = 0; t < 4; ++t) {
        if (!g.texCoords[t]) continue;
        // The label keeps the set's index, so a mesh with sets 0 and 2 shows the gap as texCoords0
        // followed by texCoords2.
        line(1, "texCoords" + std::to_string(t));
        for (uint32_t v = 0; v < g.vertexCount; ++v) line(2, floats(&g.texCoords[t][v].x, 2));
    }
    if (g.colors) {
        line(1, "colors");
        for (uint32_t v = 0; v < g.vertexCount; ++v) {
            char text[16];
            std::snprintf(text, sizeof text, "%08x", g.colors[v]);
            line(2, text);
        }
    }
    // Used both as the number of values per vertex and as the stride; a negative count is taken as
    // 0 so that the conversion to size_t cannot give a huge number.
    const std::size_t per = std::size_t(std::max(g.influencesPerVertex, 0));
    if (g.boneIndices) {
        line(1, "boneIndices");
        // Bone indices are held as floats, like the weights. With 4 influences, vertex 2 prints
        // elements 8 to 11.
        for (uint32_t v = 0; v < g.vertexCount; ++v) line(2, floats(g.boneIndices + v * per, per));
    }
    if (g.boneWeights) {
        line(1, "boneWeights");
        for (uint32_t v = 0; v < g.vertexCount; ++v) line(2, floats(g.boneWeights + v * per, per));
    }
    for (uint32_t l = 0; l < g.indexListCount && g.indexLists; ++l) {
        const MeshIndexList& list = g.indexLists[l];
        std::string s = "indexList " + std::to_string(l) + " count " + std::to_string(list.count);
        line(1, s);
        // Prints whole triangles, one per line. A count of 7 gives two lines and leaves the last
        // index out, while the line above still says 7.
        for (uint32_t i = 0; i + 3 <= list.count && list.indices; i += 3)
            line(2, std::to_string(list.indices[i]) + " " + std::to_string(list.indices[i + 1]) + " " +
                        std::to_string(list.indices[i + 2]));
    }
    // Box and sphere are printed even when their flags say they are not valid, so their contents
    // take part in the comparison too.
    line(1, "box " + f3(mesh.box.min) + " " + f3(mesh.box.max) + " valid " + std::to_string(int(mesh.boxValid)));
    line(1, "sphere " + f4(mesh.sphere) + " valid " + std::to_string(int(mesh.sphereValid)));
    std::string m = "materials";
    for (LoaderHandle mh : mesh.materials) m += " " + handleText(mh);
    line(1, m);
    for (std::size_t p = 0; p < mesh.parts.size(); ++p)
        line(1, "part " + std::to_string(p) + " " + floats(mesh.parts[p].values, 4));
    return h;
}

inline void RecordingOnLoad::onTrack(const LoaderTrack& t)
{
    begin("onTrack", false);
    properties(1, "properties", t.properties);
    // Target and animation show a number only if their handles were given out by an earlier
    // callback.
    line(1, "kind " + std::to_string(t.kind) + " target " + handleText(t.target) + " animation " +
                handleText(t.animation) + " frameRate " + traceFloat(t.frameRate));
    // Writes one channel as its name, its size and a line per entry, using text to format an
    // entry. Empty channels are left out, so the trace lists just those the track fills.
    auto list = [&](const char* name, auto& array, auto text) {
        if (array.empty()) return;
        line(1, std::string(name) + " " + std::to_string(array.size()));
        for (auto& v : array) line(2, text(v));
    };
    auto fl = [](float v) { return traceFloat(v); };
    auto u16 = [](uint16_t v) { return std::to_string(v); };
    list("positions", t.positions, f3);
    list("scales", t.scales, fl);
    list("rotations", t.rotations, q4);
    list("scaleFrames", t.scaleFrames, u16);
    list("rotationFrames", t.rotationFrames, u16);
    list("positionFrames", t.positionFrames, u16);
    list("visibility", t.visibility, fl);
    list("colours", t.colours, f3);
    list("materialKeys", t.materialKeys, f4);
    list("fieldOfView", t.fieldOfView, fl);
}

inline LoaderHandle RecordingOnLoad::onAnimation(const LoaderArray<LoaderProperty>& list)
{
    LoaderHandle h = begin("onAnimation", true);
    properties(1, "properties", list);
    return h;
}

inline void RecordingOnLoad::onSkin(const LoaderSkin& skin)
{
    begin("onSkin", false);
    properties(1, "properties", skin.properties);
    // Both lists keep the loader's order, so the same bones in another order make a different
    // trace.
    std::string o = "objects", b = "bones";
    for (LoaderHandle h : skin.objects) o += " " + handleText(h);
    for (LoaderHandle h : skin.bones) b += " " + handleText(h);
    line(1, o);
    line(1, b);
}

inline LoaderHandle RecordingOnLoad::onLight(const LoaderLight& l)
{
    LoaderHandle h = begin("onLight", true);
    // Writes the node's own position; the light's separate lightPosition follows below.
    nodeHead(l);
    line(1, "type " + std::to_string(l.type) + " global " + std::to_string(int(l.global)) + " shadowMode " +
                std::to_string(l.shadowMode));
    line(1, "lightPosition " + f3(l.lightPosition) + " direction " + f3(l.direction));
    line(1, "colour " + f4(l.colour));
    line(1, "valueA " + traceFloat(l.valueA) + " near " + traceFloat(l.nearDistance) + " far " +
                traceFloat(l.farDistance) + " inner " + traceFloat(l.innerAngle) + " outer " +
                traceFloat(l.outerAngle) + " valueB " + traceFloat(l.valueB));
    return h;
}

inline LoaderHandle RecordingOnLoad::onObject(const LoaderObject& o)
{
    LoaderHandle h = begin("onObject", true);
    nodeHead(o);
    // These materials are the object's own list, apart from the one written with the mesh.
    std::string m = "mesh " + handleText(o.mesh) + " materials";
    for (LoaderHandle mh : o.materials) m += " " + handleText(mh);
    line(1, m);
    return h;
}

inline LoaderHandle RecordingOnLoad::onBone(const LoaderBone& b)
{
    LoaderHandle h = begin("onBone", true);
    nodeHead(b);
    line(1, "inverseBind " + m34(b.inverseBind));
    line(1, "box " + f3(b.boxMin) + " " + f3(b.boxMax));
    return h;
}

inline LoaderHandle RecordingOnLoad::onNode(const LoaderNode& n)
{
    LoaderHandle h = begin("onNode", true);
    nodeHead(n);
    return h;
}

inline LoaderHandle RecordingOnLoad::onEnvironment(const LoaderArray<LoaderProperty>& list)
{
    LoaderHandle h = begin("onEnvironment", true);
    properties(1, "properties", list);
    return h;
}

inline LoaderHandle RecordingOnLoad::onLayer(const LoaderArray<LoaderProperty>& list)
{
    LoaderHandle h = begin("onLayer", true);
    properties(1, "properties", list);
    return h;
}

inline void RecordingOnLoad::onMessage(const char* text)
{
    begin("onMessage", false);
    // The trace gets the escaped text on one line, while messages_ keeps it as it came. The text
    // must not be null.
    line(1, quoted(text));
    messages_.push_back(text);
}

namespace trace_detail {

inline bool parseNumber(const std::string& token, double& out)
{
    // Needed because strtod stops at the start of an empty string, which is also its end, so the
    // test below would accept it as a number.
    if (token.empty()) return false;
    char* end = nullptr;
    out = std::strtod(token.c_str(), &end);
    // The whole token must be used up: "12" is a number, while "#3" and "12," are not and are
    // compared as text.
    return end == token.c_str() + token.size();
}

// A newline at the end adds no empty last line, so traces with and without it split alike.
inline std::vector<std::string> splitLines(const std::string& s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

}  // namespace trace_detail

inline bool compareTraces(const std::string& expected, const std::string& actual, double tolerance, std::string* why)
{
    // Turns the index from 0 into a line number from 1. The caller may pass a null why when only
    // the result matters.
    auto fail = [&](std::size_t line, const std::string& what) {
        if (why) *why = "line " + std::to_string(line + 1) + ": " + what;
        return false;
    };
    const auto a = splitLines(expected), b = splitLines(actual);
    // Goes over the lines both traces have; a difference in length is reported after that, so
    // differing content is named first.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        std::istringstream sa(a[i]), sb(b[i]);
        std::vector<std::string> ta, tb;
        // Splitting at whitespace means that indentation and the width of gaps do not count.
        for (std::string t; sa >> t;) ta.push_back(t);
        for (std::string t; sb >> t;) tb.push_back(t);
        // Differing token counts settle the line at once, which also keeps tb[k] within bounds
        // below.
        bool same = ta.size() == tb.size();
        for (std::size_t k = 0; same && k < ta.size(); ++k) {
            double x, y;
            // With a tolerance of 0.001, 200 and 200.1 match, as 0.1 is below 0.2001, but 0 and
            // 0.002 do not, as the allowance near zero is 0.001 itself.
            if (parseNumber(ta[k], x) && parseNumber(tb[k], y))
                same = std::fabs(x - y) <= tolerance * std::max({1.0, std::fabs(x), std::fabs(y)});
            else
                same = ta[k] == tb[k];
        }
        if (!same) return fail(i, "expected \"" + a[i] + "\", got \"" + b[i] + "\"");
    }
    if (a.size() != b.size())
        return fail(std::min(a.size(), b.size()),
                    "expected " + std::to_string(a.size()) + " lines, got " + std::to_string(b.size()));
    return true;
}

}  // namespace ozra_test
