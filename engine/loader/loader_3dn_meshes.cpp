// 3DN meshes: welding of exploded vertex buffers, normalisation of small static meshes, and the
// delivery of meshes and the objects that place them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "engine/core/maths/geometry.h"
#include "engine/loader/loader_3dn.h"
#include "engine/loader/vertex_cache.h"
#include "engine/render/queue/render_queue.h"

namespace Loader {

using Ozra::float2;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4;

namespace {

// Must cover every word that weld passes to putWords, which does no bounds check. The float3
// streams xyz, normal, further[0], further[1] and color take 15 words, the four uvw sets 12, and
// the ten remaining streams one word each: 37. A new stream in the key needs a larger count here.
constexpr int kKeyWords = 37;
using WeldKey = std::array<uint32_t, kKeyWords>;

template <class T>
void putWords(WeldKey& key, int& at, const std::vector<T>& stream, std::size_t v)
{
    constexpr int words = int(sizeof(T) / 4);
    // A stream that is absent or too short leaves its words at the zeros filled in beforehand, yet
    // at still advances, so each stream keeps a fixed place in the key.
    if (v < stream.size()) std::memcpy(&key[std::size_t(at)], &stream[v], sizeof(T));
    at += words;
}

// A stream rebuilt with one element per distinct vertex, when it was present.
template <class T>
void gather(std::vector<T>& stream, const std::vector<uint32_t>& source)
{
    if (stream.empty()) return;
    std::vector<T> out(source.size());
    // The result has one element per entry of source even if the stream was shorter; elements it
    // could not supply keep their default value.
    for (std::size_t i = 0; i < source.size(); ++i)
        if (source[i] < stream.size()) out[i] = stream[source[i]];
    stream = std::move(out);
}

// Triangle area from its three side lengths: 3, 4, 5 gives s = 6 and sqrt(6 * 3 * 2 * 1) = 6. For
// a nearly flat triangle rounding can push the product below zero and the result becomes NaN, so
// callers must test for that.
float heron(float a, float b, float c)
{
    const float s = (a + b + c) * 0.5f;
    return std::sqrt(s * (s - a) * (s - b) * (s - c));
}

// The streams of one delivered mesh, owned while onMesh runs.
struct MeshStreams {
    std::vector<float3> positions, normals, tangents;
    std::vector<float2> texCoords[4];
    std::vector<uint32_t> colors;
    std::vector<float> boneIndices, boneWeights;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<MeshIndexList> indexLists;
};

}  // namespace

// Merges vertices whose key streams are bytewise equal: sort the keys, keep one vertex per run of
// equals, then rewrite the indices and rebuild each stream to match.
void Loader3DN::weld(Model3DN::TriangleBuffer& buffer)
{
    Model3DN::VertexBuffer* vb = vertexBufferOf(buffer);
    if (!vb) return;
    std::size_t corners = 0;
    for (const auto& list : buffer.triangleLists) corners += 3 * list.size();
    // Only a buffer with exactly as many vertices as triangle corners is welded, for instance 2
    // triangles with 6 vertices. The range check matters because the indices are later used to
    // look up newIndex.
    if (corners == 0 || corners != vb->xyz.size() || !indicesInRange(buffer, corners)) return;

    // The key holds only the first four sets. The higher ones are dropped, as they would otherwise
    // keep the old vertex count and numbering.
    for (int s = 4; s < 16; ++s) {
        vb->uvw[s].clear();
        vb->weight[s].clear();
        vb->bone[s].clear();
    }
    const std::size_t count = vb->xyz.size();
    std::vector<WeldKey> keys(count);
    for (std::size_t v = 0; v < count; ++v) {
        WeldKey& k = keys[v];
        k.fill(0);
        int at = 0;
        putWords(k, at, vb->xyz, v);
        putWords(k, at, vb->normal, v);
        putWords(k, at, vb->further[0], v);
        putWords(k, at, vb->further[1], v);
        putWords(k, at, vb->color, v);
        for (int s = 0; s < 4; ++s) putWords(k, at, vb->uvw[s], v);
        putWords(k, at, vb->illumination, v);
        putWords(k, at, vb->alpha, v);
        for (int s = 0; s < 4; ++s) putWords(k, at, vb->weight[s], v);
        for (int s = 0; s < 4; ++s) putWords(k, at, vb->bone[s], v);
    }
    // Keys compare as unsigned bytes, so -0 and +0 stay apart.
    std::vector<uint32_t> order(count);
    for (std::size_t v = 0; v < count; ++v) order[v] = uint32_t(v);
    // The byte order has no numeric meaning; it only brings equal keys together. Being stable, the
    // sort leaves the lowest original index first in each run, and that vertex is the one kept.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return std::memcmp(keys[a].data(), keys[b].data(), sizeof(WeldKey)) < 0;
    });
    std::vector<uint32_t> newIndex(count), source;
    for (std::size_t i = 0; i < count; ++i) {
        // For six corners with keys A B A C A B, order is 0 2 4 1 5 3, source becomes 0 1 3 and
        // newIndex becomes 0 1 0 2 0 1.
        if (i == 0 || std::memcmp(keys[order[i]].data(), keys[order[i - 1]].data(), sizeof(WeldKey)) != 0)
            source.push_back(order[i]);
        newIndex[order[i]] = uint32_t(source.size() - 1);
    }
    for (auto& list : buffer.triangleLists)
        for (auto& t : list)
            for (int32_t& i : t.index) i = int32_t(newIndex[std::size_t(i)]);

    // Every remaining stream has to go through the same source, or it would no longer line up with
    // the rewritten indices.
    gather(vb->xyz, source);
    gather(vb->normal, source);
    gather(vb->further[0], source);
    gather(vb->further[1], source);
    gather(vb->color, source);
    for (int s = 0; s < 4; ++s) {
        gather(vb->uvw[s], source);
        gather(vb->weight[s], source);
        gather(vb->bone[s], source);
    }
    gather(vb->illumination, source);
    gather(vb->alpha, source);
}

// Takes the cost of converting mesh m the given number of times from the budget shared by the
// whole file, and returns false once that is exhausted.
bool Loader3DN::chargeMeshWork(int m, int conversions)
{
    // A negative budget marks an earlier refusal, so the message below appears only once.
    if (meshBudget_ < 0) return false;
    const Model3DN::TriangleBuffer* tb = triangleBufferOf(model_.meshes[std::size_t(m)]);
    const Model3DN::VertexBuffer* vb = tb ? vertexBufferOf(*tb) : nullptr;
    // Cost is vertices plus triangle corners: 100 vertices and 150 triangles at 2 conversions cost
    // (100 + 450) * 2 = 1100.
    int64_t cost = vb ? int64_t(vb->xyz.size()) : 0;
    if (tb)
        for (const auto& list : tb->triangleLists) cost += 3 * int64_t(list.size());
    cost *= conversions;
    if (cost <= meshBudget_) {
        meshBudget_ -= cost;
        return true;
    }
    message("3DN: mesh %d and every mesh converted after it ask for more conversion work than a file of %llu bytes "
            "may; they are not delivered", m, static_cast<unsigned long long>(file_->size()));
    // Later meshes are refused too, even ones cheap enough for what was left of the budget.
    meshBudget_ = -1;
    return false;
}

// Applies inv0_matrix to the vertices in place, then rescales an eligible mesh to a centred box
// whose longest side is 2. The transform that undoes the rescaling is kept for deliverMesh.
void Loader3DN::normalizeMesh(int m)
{
    Model3DN::Mesh& mesh = model_.meshes[std::size_t(m)];
    Model3DN::TriangleBuffer* tb = triangleBufferOf(mesh);
    Model3DN::VertexBuffer* vb = tb ? vertexBufferOf(*tb) : nullptr;
    if (!vb) return;
    // Paid here for the normalisation and the first delivery; a mesh refused is never delivered.
    if (!chargeMeshWork(m, 2)) return;
    // State per mesh: 0 is not paid for, 1 is paid up to the first delivery, 2 is delivered at
    // least once. deliverMesh refuses a mesh at 0, so this method has to run first.
    meshCharged_[std::size_t(m)] = 1;
    float3x4::transformPoints(mesh.inv0_matrix, vb->xyz.data(), int(vb->xyz.size()));
    float3x4::transformPointsBatch(mesh.inv0_matrix, vb->normal.data(), int(vb->normal.size()));

    const bool anyMaterial = std::any_of(tb->material.begin(), tb->material.end(), [](int32_t x) { return x != 0; });
    const bool skinned = meshSkins_[std::size_t(m)] >= 0 || !vb->bone[0].empty();
    // Meshes that stop here have still had inv0_matrix applied; they keep the transform and format
    // already stored for them.
    if (vb->xyz.empty() || !anyMaterial || skinned || !indicesInRange(*tb, vb->xyz.size())) return;

    Ozra::AABB box;
    Ozra::AABB::fromPoints(box, vb->xyz.data(), int(vb->xyz.size()));
    const float3 c = (box.min + box.max) * 0.5f;
    const float L = std::max({box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z});
    const float3x4 nodeWorld = restWorld(mesh.node);
    // World size of the longest side, scaled by the length of the node's first matrix column
    // alone.
    const float S = L * float3::length({nodeWorld(0, 0), nodeWorld(1, 0), nodeWorld(2, 0)});

    double sum = 0;
    int counted = 0;
    for (const auto& list : tb->triangleLists)
        for (const auto& t : list)
            for (int e = 0; e < 3; ++e) {
                const float d = Ozra::lengthSquared(vb->xyz[std::size_t(t.index[e])] - vb->xyz[std::size_t(t.index[(e + 1) % 3])]);
                // d is a squared length, so edges of up to about 0.001 are left out. An edge
                // shared by two triangles counts twice.
                if (d > 1e-6f) {
                    sum += d;
                    ++counted;
                }
            }
    // Root mean square edge length relative to the box. With no counted edge this is 0 / 0, a NaN,
    // and the negated test below then leaves the mesh as it is.
    const float F = float(std::sqrt(sum / counted)) / L;
    if (!(S < 1000 && F > 0.001f)) return;
    // For a longest side running from 10 to 14, L is 4, c is 12 and k is 0.5, so 14 becomes 1; the
    // transform below brings it back as 1 * 2 + 12 = 14.
    const float k = 2.0f / L;
    for (float3& p : vb->xyz) p = (p - c) * k;
    float3x4 t = float3x4::identity();
    t(0, 0) = t(1, 1) = t(2, 2) = L / 2;
    t(0, 3) = c.x;
    t(1, 3) = c.y;
    t(2, 3) = c.z;
    meshTransforms_[std::size_t(m)] = t;
    // A mesh with S = 20 and F = 0.2 gets 3; with S = 200, or F = 0.05, it gets 2.
    meshFormats_[std::size_t(m)] = (S < 50 && F > 0.1f) ? 3 : 2;
}

// Converts mesh m into separate streams and hands them to onMesh. Node only supplies the name for
// messages. A null result makes deliverObject fall back to a plain node.
LoaderHandle Loader3DN::deliverMesh(int m, int node)
{
    Model3DN::Mesh& mesh = model_.meshes[std::size_t(m)];
    Model3DN::TriangleBuffer* tb = triangleBufferOf(mesh);
    Model3DN::VertexBuffer* vb = tb ? vertexBufferOf(*tb) : nullptr;
    const char* name = model_.nodes[std::size_t(node)].name.c_str();
    if (!vb || vb->xyz.empty()) {
        message("3DN: mesh %d \"%s\": vb->xyz.size() == 0", m, name);
        return nullptr;
    }
    const std::size_t V = vb->xyz.size();
    if (!indicesInRange(*tb, V)) {
        message("3DN: mesh %d \"%s\": tb->triangle index outside 0..%zu", m, name, V - 1);
        return nullptr;
    }
    // A mesh placed by several nodes is converted again for each of them after the first.
    uint8_t& charged = meshCharged_[std::size_t(m)];
    // The first delivery was paid in normalizeMesh, so a mesh placed by three nodes is charged 2 +
    // 1 + 1 conversions.
    if (charged == 0 || (charged == 2 && !chargeMeshWork(m, 1))) return nullptr;
    charged = 2;

    MeshStreams s;
    // These are copies, so work on the delivered streams leaves the model's buffer intact for the
    // next node that places this mesh.
    s.positions = vb->xyz;
    s.normals = vb->normal;
    s.tangents = vb->further[1];
    // The second texture coordinate is flipped: 0.25 becomes 0.75.
    for (int k = 0; k < 4; ++k)
        for (const float3& uvw : vb->uvw[k]) s.texCoords[k].push_back({uvw.x, 1.0f - uvw.y});
    if (!vb->bone[0].empty()) {
        s.boneWeights.resize(4 * V);
        s.boneIndices.resize(4 * V);
        for (std::size_t v = 0; v < V; ++v)
            for (int i = 0; i < 4; ++i) {
                const auto& w = vb->weight[i];
                const auto& b = vb->bone[i];
                // Without a first weight stream the first bone gets full weight, so a vertex with
                // bones but no weights ends up with 1, 0, 0, 0.
                s.boneWeights[4 * v + i] = v < w.size() ? w[v] : (i == 0 && w.empty() ? 1.0f : 0.0f);
                s.boneIndices[4 * v + i] = v < b.size() ? float(b[v]) : 0.0f;
            }
    }
    for (const float3& c : vb->color) s.colors.push_back(Ozra_render::packColor({c.x, c.y, c.z, 1.0f}));
    for (const auto& list : tb->triangleLists) {
        std::vector<uint32_t> indices;
        indices.reserve(3 * list.size());
        for (const auto& t : list)
            for (int32_t i : t.index) indices.push_back(uint32_t(i));
        s.lists.push_back(std::move(indices));
    }
    // The entries point into s.lists, which must not be resized from here until onMesh has
    // returned.
    for (auto& list : s.lists) s.indexLists.push_back({list.data(), uint32_t(list.size())});

    LoaderMesh out;
    MeshCreateInfo& g = out.geometry;
    auto set = [](auto& stream) { return stream.size() >= 1 ? stream.data() : nullptr; };
    g.transform = meshTransforms_[std::size_t(m)];
    g.vertexFormatFlags = meshFormats_[std::size_t(m)];
    g.vertexCount = uint32_t(V);
    g.positions = set(s.positions);
    // Optional per-vertex streams are passed on only if they have exactly V elements, since
    // vertexCount is the one length given for all of them.
    g.normals = s.normals.size() == V ? set(s.normals) : nullptr;
    g.tangents = s.tangents.size() == V ? set(s.tangents) : nullptr;
    for (int k = 0; k < 4; ++k) g.texCoords[k] = s.texCoords[k].size() == V ? set(s.texCoords[k]) : nullptr;
    g.colors = s.colors.size() == V ? set(s.colors) : nullptr;
    g.boneIndices = set(s.boneIndices);
    g.boneWeights = set(s.boneWeights);
    g.influencesPerVertex = 4;
    g.indexLists = set(s.indexLists);
    g.indexListCount = uint32_t(s.indexLists.size());
    out.updateBounds();

    // A skinned mesh's bounds take in its skeleton: the box every bone's bind-pose origin, the
    // sphere the merged spheres of the bones from the root down.
    const int32_t skinIndex = meshSkins_[std::size_t(m)];
    if (g.boneIndices && skinIndex >= 0) {
        const Skin& skin = skins_[std::size_t(skinIndex)];
        const std::size_t slots = skin.bones.size();
        std::vector<float4> spheres(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            // Inverting inv0_matrix yields the bone's bind pose, whose translation is the bone's
            // origin.
            float3x4 bind = model_.bones[std::size_t(skin.bones[slot])].inv0_matrix;
            float3x4::inverse(bind);
            float3 origin;
            float3x4::transformPoint(g.transform, origin, bind.translation());
            Ozra::AABB::extend(out.box, origin);
            // Each sphere starts as a point, so a bone that moves no vertex still contributes its
            // origin.
            spheres[slot] = {bind.translation().x, bind.translation().y, bind.translation().z, 0};
        }
        std::vector<std::vector<float3>> influenced(slots);
        for (std::size_t v = 0; v < V; ++v)
            for (int i = 0; i < 4; ++i) {
                const float slot = s.boneIndices[4 * v + i];
                // The slot is checked as a float before it is cast to an index. A vertex goes into
                // the list of each bone that has a nonzero weight on it.
                if (s.boneWeights[4 * v + i] != 0 && slot >= 0 && slot < float(slots))
                    influenced[std::size_t(slot)].push_back(s.positions[v]);
            }
        for (std::size_t slot = 0; slot < slots; ++slot) {
            if (influenced[slot].empty()) continue;
            float4 around;
            Ozra::keepSmallerSphere(around, influenced[slot].data(), int(influenced[slot].size()));
            Ozra::sphereMerge(spheres[slot], around);
        }
        // Children first, then merged into their parent bone: a post-order walk from slot 0.
        std::unordered_map<int32_t, std::size_t> slotOfNode;
        // If two bones share a node, emplace keeps the first slot.
        for (std::size_t slot = 0; slot < slots; ++slot)
            slotOfNode.emplace(model_.bones[std::size_t(skin.bones[slot])].node, slot);
        // Marks slots already pushed, so a bone reached twice, or a loop in the node tree, cannot
        // keep the walk going.
        std::vector<uint8_t> seen(slots, 0);
        struct Step {
            std::size_t slot;
            std::size_t child;
        };
        std::vector<Step> stack{{0, 0}};
        if (slots) seen[0] = 1;
        while (slots && !stack.empty()) {
            Step& top = stack.back();
            const auto& children = model_.nodes[std::size_t(model_.bones[std::size_t(skin.bones[top.slot])].node)].children;
            if (top.child < children.size()) {
                // The child counter has to advance before the push below, because growing the
                // stack may invalidate top.
                auto it = slotOfNode.find(children[top.child++]);
                if (it != slotOfNode.end() && !seen[it->second]) {
                    seen[it->second] = 1;
                    stack.push_back({it->second, 0});
                }
                continue;
            }
            // Copied out first, since top refers to the element about to be popped.
            const std::size_t done = top.slot;
            stack.pop_back();
            // By now the finished bone includes its own descendants: in a chain 0, 1, 2, slot 2 is
            // merged into 1 and then 1 into 0.
            if (!stack.empty()) Ozra::sphereMerge(spheres[stack.back().slot], spheres[done]);
        }
        if (slots) out.sphere = spheres[0];
    }

    // Texture density per list and coordinate set: the last triangle that measures wins.
    for (const auto& list : tb->triangleLists) {
        LoaderMeshPart part;
        for (int k = 0; k < 4; ++k) {
            const auto& uvw = vb->uvw[k];
            if (uvw.size() != V) continue;
            for (const auto& t : list) {
                const std::size_t a = std::size_t(t.index[0]), b = std::size_t(t.index[1]), c = std::size_t(t.index[2]);
                const float pa = float3::length(vb->xyz[b] - vb->xyz[a]), pb = float3::length(vb->xyz[c] - vb->xyz[b]),
                            pc = float3::length(vb->xyz[a] - vb->xyz[c]);
                auto uvDistance = [&](std::size_t i, std::size_t j) {
                    return std::hypot(uvw[j].x - uvw[i].x, uvw[j].y - uvw[i].y);
                };
                const float ua = uvDistance(a, b), ub = uvDistance(b, c), uc = uvDistance(c, a);
                // Triangles with a nearly zero side in space or in texture coordinates give no
                // usable ratio.
                if (pa < 1e-5f || pb < 1e-5f || pc < 1e-5f || ua < 1e-5f || ub < 1e-5f || uc < 1e-5f) continue;
                const float uvArea = heron(ua, ub, uc);
                // Written as a negation so that a NaN from heron is skipped along with zero.
                if (!(uvArea > 0)) continue;
                // Half the log of an area ratio is the log of the length ratio: sides 3, 4, 5 over
                // 0.75, 1, 1.25 give 6 / 0.375 = 16, hence 2. Positions are those in the buffer,
                // so a normalised mesh is measured in its rescaled units.
                part.values[k] = 0.5f * std::log2(heron(pa, pb, pc) / uvArea);
            }
        }
        out.parts.push_back(part);
    }

    optimizeMeshVertexCache(g);
    // The pointers in out lead into s, which is destroyed on return, so they are valid only during
    // this call.
    return callbacks_->onMesh(out);
}

// Delivers the mesh first because the object needs its handle, then ties the node's track to the
// new object.
LoaderHandle Loader3DN::deliverObject(int n)
{
    Model3DN::Node& node = model_.nodes[std::size_t(n)];
    const int m = node.mesh;
    LoaderHandle mesh = deliverMesh(m, n);
    if (!mesh) {
        model_.nodes[std::size_t(n)].mesh = 0;
        return deliverPlainNode(n);
    }
    LoaderObject object;
    static_cast<LoaderNode&>(object) = nodeHead(n);
    object.mesh = mesh;
    if (const Model3DN::TriangleBuffer* tb = triangleBufferOf(model_.meshes[std::size_t(m)]))
        for (int32_t material : tb->material) {
            auto it = materialHandles_.find(material);
            // An unknown material adds a null entry, which keeps the list parallel to
            // tb->material.
            object.materials.push_back(it != materialHandles_.end() ? it->second : nullptr);
        }
    LoaderTrack& track = tracks_[std::size_t(n)];
    track.kind = LoaderTrack::kObject;
    auto& visibility = model_.meshes[std::size_t(m)].visibility;
    // A single value of 1 needs no track; a single other value or several values do.
    if (visibility.size() > 1 || (visibility.size() == 1 && visibility[0] != 1))
        track.visibility.lend(visibility.data(), visibility.data() + visibility.size());
    LoaderHandle h = callbacks_->onObject(object);
    // Indexed by mesh, not by node: when several nodes place one mesh, the last object delivered
    // stays here.
    objectHandles_[m] = h;
    track.target = h;
    return h;
}

}  // namespace Loader
