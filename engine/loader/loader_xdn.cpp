/*
 * Loads a binary scene as a flat run of tagged chunks and hands each decoded chunk to the caller's
 * callbacks. The whole file is read into memory first, then a bounded reader walks it in file
 * order. Handles returned by the callbacks are kept in a table by chunk id, and later chunks name
 * them by id, so a chunk must come after those it refers to. The end tag alone makes the load
 * succeed; a malformed or unknown chunk stops it with a message, though what was delivered before
 * stays delivered.
 */
#include "engine/loader/loader_xdn.h"

#include <algorithm>
#include <array>
#include <numeric>

#include "platform/os/byte_reader.h"

using plat::os::ByteReader;

namespace Loader {

// Arrays and structs are copied from the file byte for byte, so their sizes in memory must equal
// their sizes in the file.
static_assert(sizeof(Ozra::float3) == 12 && sizeof(Ozra::float4) == 16 && sizeof(Ozra::quat) == 16);
static_assert(sizeof(Ozra::float3x4) == 48 && sizeof(Ozra::AABB) == 24 && sizeof(LoaderMeshPart) == 16);

namespace {

// Stream bits of a mesh body, in file order, with their bytes per vertex (bone streams: per influence).
constexpr uint32_t kPositions = 1u << 0, kNormals = 1u << 1, kTangents = 1u << 2, kTex0 = 1u << 3, kColours = 1u << 7,
                   kBoneIndices = 1u << 8, kBoneWeights = 1u << 9;
// Every mesh is delivered with this many influences per vertex, whatever number the file uses.
constexpr uint32_t kInfluences = 4;

// Reads the rest of the file until a read gives nothing; a size field is not trusted, the
// bytes that come are.
std::vector<uint8_t> readAll(Ozra::IFile* file)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 14];
    // The min keeps the count within the buffer, so the insert cannot run past chunk.
    while (const uint64_t got = std::min<uint64_t>(file->read(chunk, sizeof chunk), sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

}  // namespace

// Reads chunk bodies from the file's bytes; the first failure is kept and every later read fails.
struct LoaderXDN::Chunk {
    ByteReader in;
    // Refers to the loader's own table, so a handle that load() stores is found by the chunks read
    // after it.
    std::unordered_map<uint32_t, LoaderHandle>& results;
    std::string error;

    // Returns false so that a caller can fail and return in one statement.
    bool fail(std::string why)
    {
        if (error.empty()) error = std::move(why);
        return false;
    }
    // Both tests are needed: the mesh streams are read without checking each result, so a short
    // read there shows in the reader and leaves error empty.
    bool ok() const { return error.empty() && !in.failed(); }

    uint32_t u32()
    {
        // Callers read many fields in a row and test ok() once before they use them.
        uint32_t v = 0;
        if (!in.readU32(v)) fail("the file ends inside a chunk");
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32()
    {
        float v = 0;
        if (!in.readF32(v)) fail("the file ends inside a chunk");
        return v;
    }
    template <class T>
    void raw(T& out)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!in.readBytes(&out, sizeof out)) fail("the file ends inside a chunk");
    }
    // A handle stored under an id; ids never stored (or beyond the table) give null.
    LoaderHandle handle(uint32_t id)
    {
        auto it = results.find(id);
        return it == results.end() ? nullptr : it->second;
    }
    // A count of elements of size bytes each that must fit the bytes left.
    std::size_t count(int64_t n, uint64_t size)
    {
        // After a failure the count is 0, so callers allocate nothing from a bad value. Dividing
        // the bytes left avoids the overflow that n * size could have: with 100 bytes left and
        // size 12, 100 / 12 = 8, so a count of 9 fails.
        if (!ok()) return 0;
        if (n < 0) return fail("a negative count"), 0;
        if (size && uint64_t(n) > in.remaining() / size) return fail("a count beyond the end of the file"), 0;
        return std::size_t(n);
    }

    template <class T>
    LoaderArray<T> array()
    {
        // The count is checked against the bytes left before the vector is allocated, so a huge
        // count cannot ask for huge memory.
        std::vector<T> v(count(i32(), sizeof(T)));
        if (!v.empty() && !in.readBytes(v.data(), v.size() * sizeof(T))) fail("the file ends inside a chunk");
        return LoaderArray<T>(std::move(v));
    }
    LoaderArray<LoaderHandle> ids()
    {
        std::vector<LoaderHandle> v(count(i32(), 4));
        // An unknown id still takes its slot as null, so the other entries keep their positions.
        for (LoaderHandle& h : v) h = handle(u32());
        return LoaderArray<LoaderHandle>(std::move(v));
    }
    LoaderArray<LoaderProperty> properties()
    {
        // A property takes at least 8 bytes, its type and its name length, and that bounds the
        // count.
        std::vector<LoaderProperty> list(count(i32(), 8));
        for (LoaderProperty& p : list) property(p);
        return LoaderArray<LoaderProperty>(std::move(list));
    }
    void property(LoaderProperty& p)
    {
        p.type = i32();
        uint32_t n = u32();
        if (!ok()) return;
        // The test is >= so that a full-length name still leaves one byte of the buffer unused;
        // the text value below follows the same rule.
        if (n >= LoaderProperty::kNameSize) {
            fail("a property name of " + std::to_string(n) + " characters (at most 31)");
            return;
        }
        if (!in.readBytes(p.name, n)) fail("the file ends inside a chunk");
        // Bytes of value by type number, used for types 2 to 8: type 5, for example, reads 12
        // bytes.
        static constexpr std::array<uint8_t, 11> kSizes = {0, 0, 4, 4, 8, 12, 16, 48, 64, 0, 0};
        switch (p.type) {
        case LoaderProperty::kBool: p.value[0] = u32() != 0; break;
        case LoaderProperty::kString: {
            uint32_t m = u32();
            if (ok() && m >= LoaderProperty::kValueSize) {
                fail("a property text of " + std::to_string(m) + " characters (at most 299)");
                return;
            }
            if (ok() && !in.readBytes(p.value, m)) fail("the file ends inside a chunk");
            break;
        }
        case LoaderProperty::kReference: {
            // The file holds an id, but the value receives the bytes of the handle itself, null if
            // the id is not stored yet.
            LoaderHandle h = handle(u32());
            std::memcpy(p.value, &h, sizeof h);
            break;
        }
        default:
            // A type outside 2 to 8 without a case of its own reads no value, so the next property
            // starts right after the name.
            if (p.type >= 2 && p.type <= 8 && !in.readBytes(p.value, kSizes[std::size_t(p.type)]))
                fail("the file ends inside a chunk");
        }
    }
    // The start shared by light, object, node and bone chunks; the order of the reads is the
    // file's layout.
    void nodeHead(LoaderNode& node)
    {
        node.properties = properties();
        raw(node.position);
        node.scale = f32();
        raw(node.rotation);
    }
};

LoaderXDN::LoaderXDN(Ozra::IFile* file) : file_(file), name_(file ? file->name() : std::string()) {}

namespace {

// Owned vertex streams and index lists of one mesh chunk.
struct MeshData {
    // The mesh gets raw pointers into these vectors, so they must live, unresized, until onMesh
    // returns. An empty vector means an absent stream.
    std::vector<Ozra::float3> positions, normals, tangents;
    std::vector<Ozra::float2> texCoords[4];
    std::vector<uint32_t> colours;
    std::vector<float> boneIndices, boneWeights;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<MeshIndexList> indexLists;
};

// Repacks K influences per vertex to four: the four largest weights with their bones, or
// zero padding.
void repackInfluences(MeshData& d, uint32_t vertices, uint32_t k)
{
    // The zero fill is the padding: with k = 2, slots 2 and 3 of each vertex stay 0.
    std::vector<float> indices(std::size_t(vertices) * kInfluences, 0.0f), weights(indices.size(), 0.0f);
    std::vector<uint32_t> order(k);
    for (uint32_t v = 0; v < vertices; ++v) {
        std::iota(order.begin(), order.end(), 0u);
        if (!d.boneWeights.empty() && k > kInfluences) {
            const float* w = d.boneWeights.data() + std::size_t(v) * k;
            // Weights 0.1, 0.4, 0.05, 0.25, 0.2 give the order 1, 3, 4, 0 and drop influence 2.
            // The kept weights sum to 0.95 and are not rescaled. Equal weights stay in file order.
            std::stable_sort(order.begin(), order.end(), [w](uint32_t a, uint32_t b) { return w[a] > w[b]; });
        }
        for (uint32_t j = 0; j < std::min(k, kInfluences); ++j) {
            // One source slot serves both streams, so a bone stays paired with its weight. Without
            // weights the order is untouched and the first four bones are taken.
            std::size_t from = std::size_t(v) * k + order[j], to = std::size_t(v) * kInfluences + j;
            if (!d.boneIndices.empty()) indices[to] = d.boneIndices[from];
            if (!d.boneWeights.empty()) weights[to] = d.boneWeights[from];
        }
    }
    if (!d.boneIndices.empty()) d.boneIndices = std::move(indices);
    if (!d.boneWeights.empty()) d.boneWeights = std::move(weights);
}

}  // namespace

// Each case reads its whole chunk and calls back if the reads held; a break leads to the shared
// failure test after the switch. Null file or callbacks give false.
bool LoaderXDN::load(IOnLoad* callbacks)
{
    results_.clear();
    results_[0] = nullptr;
    if (!file_ || !callbacks) return false;
    const std::vector<uint8_t> bytes = readAll(file_);
    Chunk c{ByteReader(bytes.data(), bytes.size()), results_, {}};
    c.u32();  // the magic: tested by the factory for plain files, not at all for compressed ones

    // Id 0 always names null: a record under id 0 is delivered but cannot be referred to.
    auto store = [&](uint32_t id, LoaderHandle h) {
        if (id != 0) results_[id] = h;
    };
    while (c.ok()) {
        const std::size_t at = c.in.position();
        const uint32_t tag = c.u32();
        // A file that stops where a tag should begin leaves the loop here and gets the missing end
        // tag message, not the malformed chunk one.
        if (!c.ok()) break;
        switch (tag) {
        case XdnTag::kEnd: return true;
        case XdnTag::kSceneInfo: {
            LoaderArray<LoaderProperty> p = c.properties();
            if (c.ok()) callbacks->onSceneInfo(p);
            break;
        }
        case XdnTag::kTexture: {
            uint32_t id = c.u32();
            LoaderTexture t;
            t.properties = c.properties();
            t.size = c.u32();
            std::vector<uint8_t> data(c.count(t.size, 1));
            if (!data.empty() && !c.in.readBytes(data.data(), data.size())) c.fail("the file ends inside a chunk");
            // The pixels belong to this case's local vector, so the pointer is good just for the
            // length of the callback. A texture of size 0 is not delivered and its id names null.
            t.data = data.data();
            if (c.ok()) store(id, t.size ? callbacks->onTexture(t) : nullptr);
            break;
        }
        case XdnTag::kMaterial: {
            uint32_t id = c.u32();
            LoaderMaterial m;
            m.settings = c.properties();
            m.parameters = c.properties();
            if (c.ok()) store(id, callbacks->onMaterial(m));
            break;
        }
        case XdnTag::kMesh: {
            uint32_t id = c.u32();
            LoaderMesh mesh;
            MeshCreateInfo& g = mesh.geometry;
            MeshData d;
            mesh.properties = c.properties();
            g.vertexFormatFlags = c.u32();
            const uint32_t vertices = c.u32();
            const uint32_t k = c.u32();
            const uint32_t streams = c.u32();
            uint64_t perVertex = 0;
            // Indexed by stream bit. The sums are 64-bit because k comes from the file and k * 4
            // may pass 32 bits. Positions, normals and the first UV set make 12 + 12 + 8 = 32
            // bytes per vertex.
            const uint64_t sizes[10] = {12, 12, 12, 8, 8, 8, 8, 4, uint64_t(k) * 4, uint64_t(k) * 4};
            for (int b = 0; b < 10; ++b)
                if (streams & (1u << b)) perVertex += sizes[b];
            // Every vertex takes at least a byte of the file, and the streams must fit the bytes left.
            c.count(vertices, 1);
            // With no streams perVertex is 0 and count() skips its size test, so the call above is
            // what bounds the vertex count then.
            c.count(vertices, perVertex);
            if (!c.ok()) break;
            auto stream = [&](uint32_t bit, auto& v, std::size_t n) {
                if (!(streams & bit)) return;
                v.resize(n);
                c.in.readBytes(v.data(), n * sizeof v[0]);
            };
            // These calls must stay in the order of the bits, which is the order of the streams in
            // the file.
            stream(kPositions, d.positions, vertices);
            stream(kNormals, d.normals, vertices);
            stream(kTangents, d.tangents, vertices);
            for (uint32_t t = 0; t < 4; ++t) stream(kTex0 << t, d.texCoords[t], vertices);
            stream(kColours, d.colours, vertices);
            stream(kBoneIndices, d.boneIndices, std::size_t(vertices) * k);
            stream(kBoneWeights, d.boneWeights, std::size_t(vertices) * k);
            // Each list takes at least the 4 bytes of its own count, which bounds the number of
            // lists.
            d.lists.resize(c.count(c.i32(), 4));
            for (auto& list : d.lists) {
                list.resize(c.count(c.u32(), 4));
                if (!list.empty()) c.in.readBytes(list.data(), list.size() * 4);
            }
            c.raw(g.transform);
            c.raw(mesh.box);
            // The box and sphere bytes are in the file even when their flags are 0; a 0 flag
            // leaves updateBounds() to compute them.
            mesh.boxValid = c.u32() != 0;
            c.raw(mesh.sphere);
            mesh.sphereValid = c.u32() != 0;
            mesh.materials = c.ids();
            mesh.parts.resize(c.count(c.i32(), sizeof(LoaderMeshPart)));
            for (LoaderMeshPart& p : mesh.parts) c.raw(p.values);
            if (!c.ok()) break;

            // Full triangles only; an index that reaches the vertex count rejects the mesh.
            bool indicesOk = true;
            for (auto& list : d.lists) {
                // A list of 8 indices is cut to 8 - 8 % 3 = 6.
                list.resize(list.size() - list.size() % 3);
                for (uint32_t i : list) indicesOk = indicesOk && i < vertices;
            }
            if (!indicesOk) {
                sendMessage(callbacks, "XDN %s: mesh %u has an index beyond its %u vertices, skipped", name_.c_str(), id,
                            vertices);
                // The chunk has been read to its end, so loading goes on with the next tag, and
                // later references to this mesh give null.
                store(id, nullptr);
                break;
            }
            // Without bone streams K says nothing (and may be any number).
            const bool skinned = !d.boneIndices.empty() || !d.boneWeights.empty();
            if (k == 0) d.boneIndices.clear(), d.boneWeights.clear();
            else if (skinned && k != kInfluences) repackInfluences(d, vertices, k);
            // Taken after the lists have their final length, since a later resize could leave
            // these pointers and counts stale.
            for (auto& list : d.lists) d.indexLists.push_back({list.data(), uint32_t(list.size())});
            g.vertexCount = vertices;
            g.influencesPerVertex = int32_t(kInfluences);
            g.positions = d.positions.empty() ? nullptr : d.positions.data();
            g.normals = d.normals.empty() ? nullptr : d.normals.data();
            g.tangents = d.tangents.empty() ? nullptr : d.tangents.data();
            for (int t = 0; t < 4; ++t) g.texCoords[t] = d.texCoords[t].empty() ? nullptr : d.texCoords[t].data();
            g.colors = d.colours.empty() ? nullptr : d.colours.data();
            g.boneIndices = d.boneIndices.empty() ? nullptr : d.boneIndices.data();
            g.boneWeights = d.boneWeights.empty() ? nullptr : d.boneWeights.data();
            g.indexLists = d.indexLists.empty() ? nullptr : d.indexLists.data();
            g.indexListCount = uint32_t(d.indexLists.size());
            store(id, callbacks->onMesh(mesh));
            break;
        }
        case XdnTag::kTrack: {
            LoaderTrack t;
            // Tracks have no id, so no other chunk can refer to one. Target and animation must
            // have been stored earlier or they are null.
            t.properties = c.properties();
            t.kind = c.i32();
            t.target = c.handle(c.u32());
            t.animation = c.handle(c.u32());
            t.frameRate = c.f32();
            t.rotations = c.array<Ozra::quat>();
            t.positions = c.array<Ozra::float3>();
            t.scales = c.array<float>();
            t.scaleFrames = c.array<uint16_t>();
            t.rotationFrames = c.array<uint16_t>();
            t.positionFrames = c.array<uint16_t>();
            t.visibility = c.array<float>();
            t.colours = c.array<Ozra::float3>();
            t.materialKeys = c.array<Ozra::float4>();
            t.fieldOfView = c.array<float>();
            if (c.ok()) callbacks->onTrack(t);
            break;
        }
        case XdnTag::kSkin: {
            LoaderSkin s;
            s.properties = c.properties();
            s.objects = c.ids();
            s.bones = c.ids();
            if (c.ok()) callbacks->onSkin(s);
            break;
        }
        case XdnTag::kAnimation:
        case XdnTag::kEnvironment:
        case XdnTag::kLayer: {
            // Three chunk kinds share one layout, an id and properties; the tag chooses the
            // callback.
            uint32_t id = c.u32();
            LoaderArray<LoaderProperty> p = c.properties();
            if (!c.ok()) break;
            store(id, tag == XdnTag::kAnimation     ? callbacks->onAnimation(p)
                      : tag == XdnTag::kEnvironment ? callbacks->onEnvironment(p)
                                                    : callbacks->onLayer(p));
            break;
        }
        case XdnTag::kLight: {
            uint32_t id = c.u32();
            LoaderLight l;
            c.nodeHead(l);
            l.type = c.i32();
            c.raw(l.lightPosition);
            c.raw(l.direction);
            c.raw(l.colour);
            l.shadowMode = c.i32();
            l.nearDistance = c.f32();
            l.farDistance = c.f32();
            l.global = c.u32() != 0;
            l.innerAngle = c.f32();
            l.outerAngle = c.f32();
            l.valueA = c.f32();
            // Not read from the file: a light loaded here has 1.
            l.valueB = 1;
            if (c.ok()) store(id, callbacks->onLight(l));
            break;
        }
        case XdnTag::kObject: {
            uint32_t id = c.u32();
            LoaderObject o;
            c.nodeHead(o);
            // The mesh and materials are looked up at once, so an object placed before its mesh
            // chunk gets a null mesh.
            o.mesh = c.handle(c.u32());
            o.materials = c.ids();
            if (c.ok()) store(id, callbacks->onObject(o));
            break;
        }
        case XdnTag::kNode: {
            uint32_t id = c.u32();
            LoaderNode n;
            c.nodeHead(n);
            if (c.ok()) store(id, callbacks->onNode(n));
            break;
        }
        case XdnTag::kBone: {
            uint32_t id = c.u32();
            LoaderBone b;
            c.nodeHead(b);
            c.raw(b.inverseBind);
            c.raw(b.boxMin);
            c.raw(b.boxMax);
            if (c.ok()) store(id, callbacks->onBone(b));
            break;
        }
        default:
            // No chunk length is read from the file, so an unknown chunk cannot be stepped over
            // and loading has to stop.
            sendMessage(callbacks, "XDN %s: unknown chunk tag 0x%08X at byte %zu", name_.c_str(), tag, at);
            return false;
        }
        if (!c.ok()) {
            // Gives the message a reason when a read failed without setting one, as the mesh
            // streams do.
            if (c.error.empty()) c.fail("the file ends inside a chunk");
            sendMessage(callbacks, "XDN %s: malformed chunk 0x%08X at byte %zu: %s", name_.c_str(), tag, at,
                        c.error.c_str());
            return false;
        }
    }
    sendMessage(callbacks, "XDN %s: the file ends before its end tag", name_.c_str());
    return false;
}

}  // namespace Loader
