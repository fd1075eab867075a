/*
 * Loads a COLLADA XML document and hands its materials, nodes, meshes and objects to the IOnLoad
 * callbacks. The constructor reads and parses the text, storing failures in error_ for load to
 * report. load then sets the unit scale, sends the materials and walks the chosen visual scene
 * with walkNode. That walk calls instanceGeometry for geometry references, which has convert build
 * each mesh on first use and keeps the result for later instances. Elements point into text_, so
 * that buffer must stay in place and unchanged after parsing.
 */
#include "engine/loader/loader_dae.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>


namespace Loader {

namespace {

using Element = LoaderDAE::Element;

// Longest property text: text() reports values beyond it, and walkNode cuts node paths to it.
constexpr std::size_t kTextLimit = LoaderProperty::kValueSize - 1;
// Element nesting the parser may meet (it recurses per level).
constexpr int kMaxDepth = 256;
// Nodes delivered by one load; instancing can otherwise multiply a small document without end.
constexpr std::size_t kMaxNodes = 1 << 18;
// Arrays larger than this many times the document are refused.
constexpr uint64_t kAllocationFactor = 64;

// Null in gives null out, so lookups can be nested, as in child(child(root_, "asset"), "unit"),
// and tested once at the end.
const Element* child(const Element* e, const char* name) { return e ? e->first_node(name) : nullptr; }
// Null means that the element or the attribute is absent; an attribute present but empty gives an
// empty string. The text belongs to the parsed document.
const char* attribute(const Element* e, const char* name)
{
    const auto* a = e ? e->first_attribute(name) : nullptr;
    return a ? a->value() : nullptr;
}
// Turns an absent attribute into an empty string, so that ids can be compared without a null test.
std::string attributeText(const Element* e, const char* name)
{
    const char* v = attribute(e, name);
    return v ? v : "";
}
// A local reference: the text after its leading '#'; null for anything else.
const char* fragment(const char* url) { return url && url[0] == '#' ? url + 1 : nullptr; }

// A fixed set of characters instead of isspace, whose answer depends on the locale.
const char* skipSpace(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')) ++p;
    return p;
}

// Number readers that do not depend on the process locale. Each reads one number after
// white space and returns where it stopped; null when there is no number.
const char* readFloat(const char* p, const char* end, float& out)
{
    p = skipSpace(p, end);
    // from_chars takes neither leading white space nor a plus sign, so both are passed over first.
    if (p < end && *p == '+') ++p;
    auto r = std::from_chars(p, end, out);
    // A number too large or too small for a float counts as read: out keeps its earlier value and
    // reading goes on after it.
    return r.ec == std::errc() || r.ec == std::errc::result_out_of_range ? r.ptr : nullptr;
}
const char* readInteger(const char* p, const char* end, int64_t& out)
{
    p = skipSpace(p, end);
    if (p < end && *p == '+') ++p;
    auto r = std::from_chars(p, end, out);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow saturates by sign: "99999999999999999999" gives the largest int64_t. p still
        // stands at the number's first character, where a minus sign would be.
        out = *p == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return r.ptr;
    }
    return r.ec == std::errc() ? r.ptr : nullptr;
}
// An integer attribute as the C library's atoi reads it (leading number, 0 when none).
int64_t integer(const char* text)
{
    // Text after the number is ignored, so "12abc" gives 12. A null pointer, as from an absent
    // attribute, gives 0.
    int64_t v = 0;
    if (text && !readInteger(text, text + std::strlen(text), v)) v = 0;
    return v;
}

// Reads up to out.size() numbers from the element's text; the rest stay as they are.
template <class T>
void readNumbers(const Element* e, T* out, std::size_t count)
{
    // e must not be null. Reading ends at the first thing that is no number: "1 2 x 4" fills two
    // entries.
    const char* p = e->value();
    const char* end = p + e->value_size();
    for (std::size_t i = 0; i < count && p; ++i) {
        if constexpr (std::is_same_v<T, float>) p = readFloat(p, end, out[i]);
        else p = readInteger(p, end, out[i]);
    }
}

// An upper bound of the document's element nesting, found without the parser.
int nestingDepth(const char* s, std::size_t n)
{
    // Opening tags raise the depth and closing tags lower it, so "<a><b></b></a>" gives 2. Closing
    // tags never take it below zero, so stray ones cannot offset later openings.
    int depth = 0, deepest = 0;
    // Returns the index of the last character of the match, since the loop's own ++i then steps
    // past it. Without a match it returns n, which ends the scan.
    auto skipTo = [&](std::size_t from, const char* what) {
        const char* hit = std::search(s + from, s + n, what, what + std::strlen(what));
        return hit == s + n ? n : std::size_t(hit - s) + std::strlen(what) - 1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != '<' || i + 1 >= n) continue;
        const char c = s[i + 1];
        if (c == '/') {
            depth = std::max(depth - 1, 0);
        } else if (c == '?') {
            i = skipTo(i, "?>");
        } else if (c == '!') {
            // Comments and CDATA sections may contain '<' characters that open no element, so each
            // is skipped to its own terminator.
            if (std::string_view(s + i, n - i).starts_with("<!--")) i = skipTo(i, "-->");
            else if (std::string_view(s + i, n - i).starts_with("<![CDATA[")) i = skipTo(i, "]]>");
            else i = skipTo(i, ">");
        } else {
            std::size_t j = i + 1;
            char quote = 0;
            // Finds the end of the tag. A '>' inside a quoted attribute value does not count,
            // hence the tracking of the open quote.
            for (; j < n; ++j) {
                if (quote) {
                    if (s[j] == quote) quote = 0;
                } else if (s[j] == '"' || s[j] == '\'') {
                    quote = s[j];
                } else if (s[j] == '>') {
                    break;
                }
            }
            // A tag ending in "/>" opens no level. One that runs off the end of the text is
            // counted, and testing j first keeps s[j - 1] for tags that were closed.
            if (j >= n || s[j - 1] != '/') deepest = std::max(deepest, ++depth);
            i = j;
        }
    }
    return deepest;
}

}  // namespace

// One accessor over a float array: element i, component j is data[base[j] + i * stride].
struct LoaderDAE::Source {
    // Points into the arrays map local to convert, so a Source is of use during that call alone.
    const std::vector<float>* data = nullptr;
    int64_t stride = 0;
    int64_t count = 0;
    // With offset 0, stride 3 and three named params this is {0, 1, 2}, and component 1 of element
    // 2 is data[7].
    std::vector<int64_t> base;
};

// One stream of vertex data for a triangle list. slot is 0 for positions, 1 for normals and 2 to 5
// for texture coordinates; offset is the place of its index among the numbers of one corner.
struct LoaderDAE::Input {
    int slot = 0;
    int64_t offset = 0;
    const Source* source = nullptr;
};

// Failures do not leave the constructor as exceptions from the parser: they end up in error_, and
// the next load reports them and returns false.
LoaderDAE::LoaderDAE(Ozra::IFile* file) : file_(file)
{
    if (!file_) {
        error_ = "no file";
        return;
    }
    name_ = file_->name();
    // Read what comes rather than trusting the size; the text ends with a zero for the parser.
    const uint64_t size = file_->size();
    // The buffer is capped at 2 GiB whatever size the file reports.
    text_.resize(std::size_t(std::min<uint64_t>(size, uint64_t(1) << 31)));
    std::size_t got = 0;
    // Reads in pieces of at most 1 MiB until the buffer is full or a read gives nothing; the text
    // is then cut to what arrived.
    while (got < text_.size()) {
        uint64_t n = file_->read(text_.data() + got, uint32_t(std::min<std::size_t>(text_.size() - got, 1 << 20)));
        if (!n) break;
        got += std::size_t(n);
    }
    text_.resize(got);
    text_.push_back(0);
    // Must come before the parse, whose recursion would otherwise follow the document's nesting
    // down the call stack.
    if (nestingDepth(text_.data(), got) > kMaxDepth) {
        error_ = "COLLADA " + name_ + ": elements nested deeper than " + std::to_string(kMaxDepth);
        return;
    }
    document_ = std::make_unique<rapidxml::xml_document<char>>();
    try {
        // rapidxml parses in place: it writes terminators and decoded entities into text_, and its
        // nodes keep pointers there. Resizing text_ afterwards would leave them dangling.
        document_->parse<0>(text_.data());
    } catch (const rapidxml::parse_error& e) {
        // The parser reports a pointer into text_, so subtracting the start gives the byte
        // position.
        error_ = "COLLADA " + name_ + ": XML parse error: " + e.what() + " at byte " +
                 std::to_string(e.where<char>() - text_.data());
        return;
    }
    root_ = document_->first_node();
    if (!root_) error_ = "COLLADA " + name_ + ": no root element";
}

// Defined here, where the document type is complete, as deleting it through its unique_ptr
// requires.
LoaderDAE::~LoaderDAE() = default;

// Makes a text property and sends a message when the value is over the limit. The message quotes
// the first 40 characters.
LoaderProperty LoaderDAE::text(const char* name, const std::string& value)
{
    if (value.size() > kTextLimit)
        sendMessage(callbacks_, "COLLADA %s: \"%.40s...\" is longer than %zu characters, cut", name_.c_str(),
                    value.c_str(), kTextLimit);
    return LoaderProperty(name, value);
}

// False means no scene was walked, though materials may already have been sent when the scene
// turns out to be missing. Null callbacks also give false.
bool LoaderDAE::load(IOnLoad* callbacks)
{
    callbacks_ = callbacks;
    if (failed() || !callbacks) {
        if (failed()) sendMessage(callbacks, "%s", error_.c_str());
        return false;
    }
    // Handles kept from an earlier load belong to that load's callbacks, so the caches and the
    // node count start afresh.
    geometries_.clear();
    materials_.clear();
    nodesMade_ = 0;

    // The unit: a missing, non-positive or unreadable "meter" keeps 1.
    float meter = 1;
    if (const char* m = attribute(child(child(root_, "asset"), "unit"), "meter")) {
        float v = 0;
        // Writing !(v > 0) instead of v <= 0 also catches NaN.
        if (!readFloat(m, m + std::strlen(m), v) || !(v > 0) || !std::isfinite(v)) v = 1;
        meter = v;
    }
    unit_ = Ozra::float3x4::identity();
    // Scaling the whole identity gives a uniform scale: a meter of 0.01 puts 0.01 on the diagonal
    // and leaves the rest zero.
    for (float& f : unit_.m) f *= meter;
    inverseUnit_ = unit_;
    Ozra::float3x4::inverse(inverseUnit_);

    const char* sceneUrl = fragment(attribute(child(child(root_, "scene"), "instance_visual_scene"), "url"));
    if (!sceneUrl) {
        sendMessage(callbacks, "COLLADA %s: no instance_visual_scene with a local url", name_.c_str());
        return false;
    }

    // Materials go before the scene because objects refer to them by handle. When an id occurs
    // twice, both materials are sent and the later handle is kept.
    if (const Element* library = child(root_, "library_materials")) {
        for (const Element* m = library->first_node("material"); m; m = m->next_sibling("material")) {
            const char* id = attribute(m, "id");
            if (!id) continue;
            LoaderMaterial material;
            if (const char* name = attribute(m, "name")) material.settings.push_back(text("name", name));
            materials_[id] = callbacks->onMaterial(material);
        }
    }

    const Element* scene = nullptr;
    // The first visual_scene whose id equals the reference is taken.
    for (const Element* v = child(child(root_, "library_visual_scenes"), "visual_scene"); v;
         v = v->next_sibling("visual_scene")) {
        if (attributeText(v, "id") == sceneUrl) {
            scene = v;
            break;
        }
    }
    if (!scene) {
        sendMessage(callbacks, "COLLADA %s: no visual_scene \"%s\"", name_.c_str(), sceneUrl);
        return false;
    }
    // Stands in for triangle lists that no instance_material binds.
    defaultMaterial_ = callbacks->onMaterial(LoaderMaterial());
    for (const Element* n = scene->first_node("node"); n; n = n->next_sibling("node")) walkNode(n, nullptr);
    return true;
}

// One node being walked: its element, handle and paths, and the next child to visit.
struct LoaderDAE::Frame {
    const Element* element;
    LoaderHandle handle;
    std::string given;  // the path the node was given
    std::string path;   // the node's own path
    const Element* next;
};

// Walks the subtree depth first on an explicit stack. enter sends a node and pushes its frame; the
// loop below takes the children of the top frame one at a time. The result is the handle of top,
// or null when top was refused.
LoaderHandle LoaderDAE::walkNode(const Element* top, LoaderHandle parent)
{
    std::vector<Frame> stack;
    LoaderHandle topHandle = nullptr;
    auto enter = [&](const Element* e, LoaderHandle p, const std::string& given) {
        if (nodesMade_ >= kMaxNodes) {
            // The count goes one past the limit on the first refusal, so the message appears once
            // per load.
            if (nodesMade_++ == kMaxNodes)
                sendMessage(callbacks_, "COLLADA %s: more than %zu nodes, the rest skipped", name_.c_str(), kMaxNodes);
            return;
        }
        ++nodesMade_;
        // The stack holds exactly the chain of open nodes, so meeting the element here means a
        // cycle. Instancing the same node twice side by side is still allowed.
        for (const Frame& f : stack) {
            if (f.element == e) {
                sendMessage(callbacks_, "COLLADA %s: node \"%s\" instances itself, skipped", name_.c_str(),
                            attributeText(e, "id").c_str());
                return;
            }
        }
        std::string name = attribute(e, "name") ? attribute(e, "name") : attribute(e, "id") ? attribute(e, "id") : "???";
        std::string path = given.empty() ? name : given + "/" + name;
        // Made before the path is cut, so that text() sees the full length and can report it.
        LoaderProperty nameProperty = text("name", path);
        // Without the cut, paths in a deep tree would grow with every level and be copied into
        // each frame.
        path.resize(std::min(path.size(), kTextLimit));

        Ozra::float3x4 local = Ozra::float3x4::identity();
        // COLLADA writes matrices row by row, so twelve numbers are the upper three rows; the
        // fourth row is left unread. Numbers that are missing keep their identity values.
        if (const Element* matrix = child(e, "matrix")) readNumbers(matrix, local.m, 12);
        Ozra::float3x4 t, world;
        // Forms unit * local * inverse unit. Rotation and scale come out unchanged while the
        // translation is scaled: with a meter of 0.01, a shift of 100 becomes 1.
        Ozra::float3x4::multiply(t, unit_, local);
        Ozra::float3x4::multiply(world, t, inverseUnit_);
        Ozra::PosScaleQuat psq;
        Ozra::decomposeTransform(psq, world);
        LoaderNode node;
        node.properties.push_back(LoaderProperty::makeReference("parent", p));
        node.properties.push_back(nameProperty);
        node.position = psq.position;
        node.scale = psq.scale;
        node.rotation = psq.rotation;
        LoaderHandle h = callbacks_->onNode(node);
        if (stack.empty()) topHandle = h;
        // Pushed after onNode, because the children need this handle as their parent.
        stack.push_back({e, h, given, path, e->first_node()});
    };

    enter(top, parent, "");
    while (!stack.empty()) {
        Frame& f = stack.back();
        const Element* c = f.next;
        if (!c) {
            stack.pop_back();
            continue;
        }
        // Advanced before the child is handled: enter may push a frame, and the walk must resume
        // here at the next sibling. The push can also move the frames, so f is not used after it.
        f.next = c->next_sibling();
        // Skips text, comments and other content that is not an element.
        if (c->type() != rapidxml::node_element) continue;
        const std::string_view kind(c->name(), c->name_size());
        const LoaderHandle h = f.handle;
        if (kind == "instance_geometry") {
            instanceGeometry(c, h, f.path);
        } else if (kind == "instance_node") {
            const char* url = fragment(attribute(c, "url"));
            if (!url) continue;
            for (const Element* n = child(child(root_, "library_nodes"), "node"); n; n = n->next_sibling("node")) {
                if (attributeText(n, "id") == url) {
                    // An instanced node extends this node's own path: instancing "c" inside "a"
                    // gives "a/c". The string is copied because enter can move the frame it lives
                    // in.
                    const std::string path = f.path;
                    enter(n, h, path);
                    break;
                }
            }
        } else if (kind == "node") {
            // A nested node extends the path its parent was given, not the parent's own: "b"
            // nested in a top node "a" is named "b". Its parent handle is still that of "a".
            const std::string given = f.given;
            enter(c, h, given);
        }
    }
    return topHandle;
}

// Sends one object that places a geometry under a node. Nothing is sent, and null returned, when
// the url is not local, the geometry is not found or it has no usable triangles.
LoaderHandle LoaderDAE::instanceGeometry(const Element* instance, LoaderHandle parent, const std::string& path)
{
    const char* url = fragment(attribute(instance, "url"));
    if (!url) return nullptr;
    const Element* g = child(child(root_, "library_geometries"), "geometry");
    while (g && attributeText(g, "id") != url) g = g->next_sibling("geometry");
    if (!g) return nullptr;
    // Instances of the same geometry share the one mesh that convert made.
    Geometry* r = convert(g);
    if (!r) return nullptr;

    LoaderObject object;
    object.mesh = r->mesh;
    // One entry per triangle list, in the order of the mesh's index lists, each starting as the
    // default material.
    std::vector<LoaderHandle> materials(std::size_t(r->listCount), defaultMaterial_);
    for (const Element* m = child(child(instance, "bind_material"), "technique_common")
                                ? child(child(instance, "bind_material"), "technique_common")->first_node("instance_material")
                                : nullptr;
         m; m = m->next_sibling("instance_material")) {
        const char* symbol = attribute(m, "symbol");
        const char* target = attribute(m, "target");
        if (!symbol || !target) continue;
        // emplace leaves a known symbol's list index alone. A symbol that no list carries is added
        // with index 0 and so selects the first list.
        const std::size_t index = std::size_t(r->symbols.emplace(symbol, 0).first->second);
        LoaderHandle h = nullptr;
        // The id follows the leading '#'. An empty target or an unknown id puts a null handle in
        // place of the default.
        if (target[0]) {
            auto it = materials_.find(target + 1);
            if (it != materials_.end()) h = it->second;
        }
        if (index < materials.size()) materials[index] = h;
    }
    object.materials = std::move(materials);
    object.properties.push_back(LoaderProperty::makeReference("parent", parent));
    // The object is named after its node's path and the geometry id, such as "a/box" for geometry
    // "box" in node "a".
    object.properties.push_back(text("name", path + "/" + url));
    return callbacks_->onObject(object);
}

// Builds and sends the mesh of one geometry element, keyed by its address. Null means that it has
// nothing to draw.
LoaderDAE::Geometry* LoaderDAE::convert(const Element* g)
{
    Geometry& entry = geometries_[g];
    // Marked as converted before the work starts, so a failed geometry is not tried again: its
    // listCount stays 0 and later calls return null.
    if (entry.converted) return entry.listCount ? &entry : nullptr;
    entry.converted = true;
    const Element* mesh = child(g, "mesh");
    if (!mesh) return nullptr;
    // A budget in bytes: for a text_ of 1000 bytes it is 64000, enough for one float_array of
    // 16000 numbers.
    const uint64_t limit = kAllocationFactor * std::max<uint64_t>(text_.size(), 1);
    const std::string id = attributeText(g, "id");

    // Sources: float arrays and the accessors over them.
    std::map<std::string, std::vector<float>> arrays;
    // Sources point at vectors inside arrays. A std::map keeps its elements in place as it grows,
    // so those pointers stay good.
    std::map<std::string, Source> sources;
    for (const Element* s = mesh->first_node("source"); s; s = s->next_sibling("source")) {
        const char* sourceId = attribute(s, "id");
        if (!sourceId) continue;
        for (const Element* a = s->first_node("float_array"); a; a = a->next_sibling("float_array")) {
            const char* arrayId = attribute(a, "id");
            const char* count = attribute(a, "count");
            if (!arrayId || !count) continue;
            const int64_t n = std::max<int64_t>(integer(count), 0);
            // Checked before the allocation, since the count is merely what the document claims.
            if (uint64_t(n) * sizeof(float) > limit) {
                sendMessage(callbacks_, "COLLADA %s: float_array \"%s\" count %lld is beyond the document, skipped",
                            name_.c_str(), arrayId, static_cast<long long>(n));
                continue;
            }
            std::vector<float>& v = arrays[arrayId];
            // Zeros fill the places of numbers that the text does not supply.
            v.assign(std::size_t(n), 0.0f);
            readNumbers(a, v.data(), v.size());
        }
        const Element* accessor = child(child(s, "technique_common"), "accessor");
        const char* from = attribute(accessor, "source");
        const char* stride = attribute(accessor, "stride");
        const char* count = attribute(accessor, "count");
        if (!from || !stride || !count || !from[0]) continue;
        // Arrays are gathered across the mesh, so an accessor may also name one from an earlier
        // source.
        auto it = arrays.find(from + 1);
        if (it == arrays.end() || it->second.empty()) continue;
        Source src;
        src.data = &it->second;
        src.stride = integer(stride);
        src.count = integer(count);
        // Sizes that multiply past the array never match it.
        if (src.stride <= 0 || src.count <= 0 || src.count > int64_t(it->second.size()) ||
            src.stride * src.count != int64_t(it->second.size()))
            continue;
        const int64_t offset = integer(attribute(accessor, "offset"));
        // Every param advances k, but one without a name adds no component: a named, an unnamed
        // and a named param with offset 0 give base {0, 2}.
        int64_t k = 0;
        for (const Element* p = accessor->first_node("param"); p; p = p->next_sibling("param"), ++k)
            if (attribute(p, "name") && src.base.size() < 16) src.base.push_back(offset + k);
        sources[sourceId] = std::move(src);
    }

    // Fills the slot, offset and source of an input. False means that its semantic is not read or
    // its source is unknown.
    auto parseInput = [&](const Element* in, Input& out) {
        const std::string semantic = attributeText(in, "semantic");
        if (semantic == "POSITION") out.slot = 0;
        else if (semantic == "NORMAL") out.slot = 1;
        else if (semantic == "TEXCOORD") {
            // Set 1 goes to slot 2 and set 4 to slot 5; without a set, slot 2 is used. Clamping
            // comes before the cast so that a huge set number cannot wrap into the valid range.
            out.slot = attribute(in, "set") ? int(std::clamp<int64_t>(integer(attribute(in, "set")), -1, 9)) + 1 : 2;
            if (out.slot < 2 || out.slot > 5) return false;
        } else return false;
        out.offset = integer(attribute(in, "offset"));
        const char* from = attribute(in, "source");
        if (!from || !from[0]) return false;
        auto it = sources.find(from + 1);
        if (it == sources.end()) return false;
        out.source = &it->second;
        return true;
    };
    // The inputs of each vertices element by id; a triangle input with semantic VERTEX stands for
    // that whole list.
    std::map<std::string, std::vector<Input>> vertexInputs;
    for (const Element* v = mesh->first_node("vertices"); v; v = v->next_sibling("vertices")) {
        const char* vid = attribute(v, "id");
        if (!vid) continue;
        std::vector<Input>& list = vertexInputs[vid];
        // If an id is repeated, the last element with it counts.
        list.clear();
        for (const Element* in = v->first_node("input"); in; in = in->next_sibling("input")) {
            Input input;
            if (parseInput(in, input)) list.push_back(input);
        }
    }

    // Triangle lists: corners share a vertex when their 32-float keys are equal byte for byte.
    using Key = std::array<float, 32>;
    // Comparing bytes gives a strict order for all values. Comparing floats with < would not once
    // a NaN is present, and the map relies on such an order. It also keeps 0 and -0 apart.
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const { return std::memcmp(a.data(), b.data(), sizeof a) < 0; }
    };
    // Holds the vertices of accepted lists and their positions in vertices, so lists of one
    // geometry share vertices.
    std::map<Key, uint32_t, KeyLess> index;
    std::vector<Key> vertices;
    std::vector<std::vector<uint32_t>> lists;
    bool slotUsed[6] = {};
    for (const Element* t = mesh->first_node("triangles"); t; t = t->next_sibling("triangles")) {
        const char* countText = attribute(t, "count");
        const Element* p = t->first_node("p");
        if (!countText || !p) continue;
        std::vector<Input> inputs;
        // Each corner holds one index per input with a semantic and a source, read or not.
        int64_t stride = 0;
        bool ok = true;
        for (const Element* in = t->first_node("input"); in; in = in->next_sibling("input")) {
            const char* semantic = attribute(in, "semantic");
            const char* from = attribute(in, "source");
            if (!semantic || !from) continue;
            const int64_t offset = integer(attribute(in, "offset"));
            if (offset < 0 || offset >= (int64_t(1) << 20)) {
                ok = false;
                continue;
            }
            // The highest offset decides: VERTEX at 0, NORMAL at 1 and TEXCOORD at 2 give stride
            // 3, so a triangle takes nine numbers. Inputs with the same offset share an index.
            stride = std::max(stride, offset + 1);
            if (std::string_view(semantic) == "VERTEX") {
                auto it = from[0] ? vertexInputs.find(from + 1) : vertexInputs.end();
                if (it == vertexInputs.end()) continue;
                for (Input input : it->second) {
                    // Inputs from a vertices element take the offset of the VERTEX input, whatever
                    // offset they had themselves.
                    input.offset = offset;
                    inputs.push_back(input);
                }
            } else {
                Input input;
                if (parseInput(in, input)) inputs.push_back(input);
            }
        }
        // The work of a list is bounded by the document's size, in bytes: each corner reads stride
        // numbers and keeps one index.
        const int64_t count = integer(countText);
        // With stride 3 a corner costs 3 * 8 + 4 = 28 bytes, so a limit of 64000 admits 2285
        // corners, or 761 triangles.
        const uint64_t cornerBytes = uint64_t(stride) * sizeof(int64_t) + sizeof(uint32_t);
        // The bound on count comes first so that count * 3 cannot overflow.
        ok = ok && count >= 0 && count < (int64_t(1) << 40) && uint64_t(count) * 3 <= limit / cornerBytes;
        if (!ok) {
            sendMessage(callbacks_, "COLLADA %s: triangles of \"%s\" with counts or offsets out of range, skipped",
                        name_.c_str(), id.c_str());
            continue;
        }
        std::vector<int64_t> corners(std::size_t(count * stride * 3), 0);
        readNumbers(p, corners.data(), corners.size());

        std::vector<uint32_t> list(std::size_t(count * 3));
        // New vertices wait here until the whole list has passed; a rejected list then leaves
        // nothing behind in vertices or index.
        std::vector<Key> added;
        std::map<Key, uint32_t, KeyLess> addedIndex;
        for (std::size_t c = 0; c < list.size() && ok; ++c) {
            Key key{};
            for (const Input& in : inputs) {
                const int64_t i = corners[c * std::size_t(stride) + std::size_t(in.offset)];
                const Source& s = *in.source;
                if (i < 0 || i >= s.count) {
                    ok = false;
                    break;
                }
                // Each slot has four floats in the key, so further components are dropped and
                // cannot spill into the next slot.
                for (std::size_t j = 0; j < std::min<std::size_t>(s.base.size(), 4); ++j) {
                    const int64_t at = s.base[j] + i * s.stride;
                    // A valid element index is not enough, since the accessor's offset or extra
                    // params can still lead past the array.
                    if (at < 0 || at >= int64_t(s.data->size())) {
                        ok = false;
                        break;
                    }
                    // Component 2 of a normal, slot 1, lands in key[6]. Places that no input fills
                    // stay 0.
                    key[std::size_t(in.slot) * 4 + j] = (*s.data)[std::size_t(at)];
                }
            }
            if (!ok) break;
            // Looks first among the vertices of earlier lists, then among the new ones of this
            // list.
            if (auto known = index.find(key); known != index.end()) {
                list[c] = known->second;
            } else if (auto fresh = addedIndex.find(key); fresh != addedIndex.end()) {
                list[c] = fresh->second;
            } else {
                // Numbers continue after the kept vertices: with 10 kept and 2 waiting, the next
                // is 12.
                const uint32_t v = uint32_t(vertices.size() + added.size());
                addedIndex.emplace(key, v);
                added.push_back(key);
                list[c] = v;
            }
        }
        if (!ok) {
            sendMessage(callbacks_, "COLLADA %s: triangles of \"%s\" index beyond their sources, skipped",
                        name_.c_str(), id.c_str());
            continue;
        }
        // The list is kept: its symbol, slots and new vertices count for the geometry.
        if (const char* material = attribute(t, "material")) entry.symbols[material] = int32_t(lists.size());
        for (const Input& in : inputs) slotUsed[in.slot] = true;
        for (auto& [key, v] : addedIndex) index.emplace(key, v);
        // Appended in the order they were added, so each vertex lands at the number its corners
        // already use.
        vertices.insert(vertices.end(), added.begin(), added.end());
        lists.push_back(std::move(list));
    }
    if (lists.empty()) return nullptr;

    // The key layout is undone here: floats 0 to 2 are the position, 4 to 6 the normal, and 8 and
    // 9 the first texture coordinate.
    std::vector<Ozra::float3> positions(vertices.size()), normals;
    std::vector<Ozra::float2> uv;
    for (std::size_t v = 0; v < vertices.size(); ++v) positions[v] = {vertices[v][0], vertices[v][1], vertices[v][2]};
    // One kept list with normals is enough to send them for the whole mesh; vertices from lists
    // without normals then carry zeros.
    if (slotUsed[1]) {
        normals.resize(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) normals[v] = {vertices[v][4], vertices[v][5], vertices[v][6]};
    }
    if (slotUsed[2]) {
        uv.resize(vertices.size());
        for (std::size_t v = 0; v < vertices.size(); ++v) uv[v] = {vertices[v][8], vertices[v][9]};
    }
    // These entries point into lists, which must not change until onMesh has returned. Their order
    // is the one instanceGeometry uses for materials.
    std::vector<MeshIndexList> indexLists;
    for (auto& list : lists) indexLists.push_back({list.data(), uint32_t(list.size())});
    LoaderMesh out;
    // Positions are sent as written in the document; the unit scale goes along as the mesh
    // transform.
    out.geometry.transform = unit_;
    out.geometry.positions = positions.data();
    out.geometry.normals = normals.empty() ? nullptr : normals.data();
    out.geometry.texCoords[0] = uv.empty() ? nullptr : uv.data();
    out.geometry.vertexCount = uint32_t(vertices.size());
    out.geometry.indexLists = indexLists.data();
    out.geometry.indexListCount = uint32_t(indexLists.size());
    // The vertex and index arrays are locals of this method, so the pointers in out are valid for
    // the duration of this call.
    entry.mesh = callbacks_->onMesh(out);
    // A non-zero count is what marks the entry as usable for later instances.
    entry.listCount = int32_t(lists.size());
    return &entry;
}

}  // namespace Loader
