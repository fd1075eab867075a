// 3DN skeletons, skins and animation: skeletons found from the bones that share vertex buffers,
// node transforms sampled per frame and compacted into keys, and the tracks and skins delivered.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>

#include "engine/loader/key_reducer.h"
#include "engine/loader/loader_3dn.h"
#include "engine/loader/loader_3dn_maths.h"

namespace Loader {

using Ozra::float3;
using Ozra::float3x4;
using Ozra::quat;

using detail::determinant3;
using detail::inverse;
using detail::multiply;

namespace {

// f modulo count, never negative.
std::size_t wrap(int64_t f, std::size_t count)
{
    // The remainder takes the sign of f, so n is added and the remainder taken again: for f = -1
    // and count 4 this is -1, then 3, then 3. The count must not be zero; callers test for an
    // empty vector first.
    const int64_t n = int64_t(count);
    return std::size_t(((f % n) + n) % n);
}

// Union-find over bone indices; the smallest index of a set is its root.
struct BoneSets {
    std::vector<int32_t> up;
    explicit BoneSets(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }
    // On the way up each visited entry is pointed at its grandparent, so the path is shorter for
    // later lookups.
    int32_t find(int32_t x)
    {
        while (up[std::size_t(x)] != x) x = up[std::size_t(x)] = up[std::size_t(up[std::size_t(x)])];
        return x;
    }
    void join(int32_t a, int32_t b)
    {
        a = find(a);
        b = find(b);
        // The larger root goes under the smaller. After join(5, 3) and join(5, 2) the root of 5 is
        // 2. findSkeletons relies on this when it takes the bone whose find() is itself as the one
        // that stands for its set.
        if (a < b) up[std::size_t(b)] = a;
        else if (b < a) up[std::size_t(a)] = b;
    }
};

constexpr float kKeyTolerance = 1e-5f;

// A scalar difference equal to the tolerance already counts as a change; the vector and rotation
// versions need more than the tolerance in one component.
bool differs(float a, float b) { return std::fabs(a - b) >= kKeyTolerance; }
bool differs(const float3& a, const float3& b)
{
    return std::fabs(a.x - b.x) > kKeyTolerance || std::fabs(a.y - b.y) > kKeyTolerance ||
           std::fabs(a.z - b.z) > kKeyTolerance;
}
bool differs(const quat& a, const quat& b)
{
    // Compared by component, so q and -q count as different although they are the same rotation.
    return std::fabs(a.x - b.x) > kKeyTolerance || std::fabs(a.y - b.y) > kKeyTolerance ||
           std::fabs(a.z - b.z) > kKeyTolerance || std::fabs(a.w - b.w) > kKeyTolerance;
}

// Lossless compaction of one channel of a chunk whose values lie at frames f0, f0 + 1, ...:
// runs of equal values keep their first and last frame.
template <class T>
void compactChunk(std::vector<T>& values, std::vector<uint16_t>& frames, int32_t f0, bool lastChunk)
{
    const int32_t n = int32_t(values.size());
    frames.clear();
    if (n < 2) {
        frames.push_back(uint16_t(f0 + n - 1));
        return;
    }
    std::vector<T> kept{values[0]};
    std::vector<uint16_t> keptFrames{uint16_t(f0)};
    for (int32_t i = 1; i < n; ++i) {
        // The comparison is with the last kept value, not with the previous frame, so a slow drift
        // is recorded once it adds up to the tolerance.
        if (!differs(values[std::size_t(i)], kept.back())) continue;
        // The end of a run gets its own key, or a player would blend over the whole run. Values 1,
        // 1, 1, 5 from frame 0 keep 1 at frame 0, 1 at frame 2 and 5 at frame 3.
        if (keptFrames.back() != uint16_t(f0 + i - 1)) {
            kept.push_back(kept.back());
            keptFrames.push_back(uint16_t(f0 + i - 1));
        }
        kept.push_back(values[std::size_t(i)]);
        keptFrames.push_back(uint16_t(f0 + i));
    }
    // Other chunks leave their final run open, because the next chunk begins on the same frame
    // with a key of its own.
    if (lastChunk && keptFrames.back() != uint16_t(f0 + n - 1)) {
        kept.push_back(values.back());
        keptFrames.push_back(uint16_t(f0 + n - 1));
    }
    // The kept frames are all different, so equal sizes mean that each frame was kept and the
    // plain list below describes them.
    if (kept.size() < values.size()) {
        values = std::move(kept);
        frames = std::move(keptFrames);
    } else {
        for (int32_t i = 0; i < n; ++i) frames.push_back(uint16_t(f0 + i));
    }
}

// The same rule over a whole animation's channel with its frame list; then single keys and
// equal pairs lose their frames, and a channel with a key per frame drops its frame list.
template <class T>
void finishChannel(std::vector<T>& values, std::vector<uint16_t>& frames, int32_t frameCount)
{
    // Without one frame number per value there is nothing to merge by, and the channel stays as it
    // is.
    if (values.empty() || frames.size() != values.size()) return;
    std::vector<T> kept{values[0]};
    std::vector<uint16_t> keptFrames{frames[0]};
    for (std::size_t i = 1; i < values.size(); ++i) {
        if (!differs(values[i], kept.back())) continue;
        // The list has gaps by now, so the end of a run is the frame of the previous entry and not
        // the current frame minus one.
        if (keptFrames.back() != frames[i - 1]) {
            kept.push_back(kept.back());
            keptFrames.push_back(frames[i - 1]);
        }
        kept.push_back(values[i]);
        keptFrames.push_back(frames[i]);
    }
    if (keptFrames.back() != frames.back()) {
        kept.push_back(values.back());
        keptFrames.push_back(frames.back());
    }
    // This pass joins runs across chunks. A constant channel of 250 frames arrives with keys at 0,
    // 100, 200 and 249, shrinks to 0 and 249, and ends below as one value without frames.
    if (kept.size() < values.size()) {
        values = std::move(kept);
        frames = std::move(keptFrames);
    }
    if (values.size() == 1) {
        frames.clear();
    } else if (values.size() == 2 && !differs(values[0], values[1])) {
        values.resize(1);
        frames.clear();
    }
    // An empty frame list beside several values means that value i belongs to frame i.
    if (int32_t(values.size()) == frameCount) frames.clear();
}

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

void Loader3DN::findSkeletons()
{
    auto& bones = model_.bones;
    auto& nodes = model_.nodes;
    // -1 marks a mesh without a skin.
    meshSkins_.assign(model_.meshes.size(), -1);
    boneShapes_.assign(bones.size(), BoneShape());
    skins_.clear();
    // Entry 0 of the bone list is the empty bone, so fewer than two entries means no bones. The
    // per-bone arrays are still sized for the code that indexes them.
    if (bones.size() < 2) {
        boneHandles_.assign(bones.size(), nullptr);
        return;
    }
    const int32_t boneCount = int32_t(bones.size());

    // 1. Bones that weigh on the same vertex buffer belong to one skeleton. A weight on no bone
    //    (a missing entry, the empty bone 0, a number outside the list, or a bone without a node
    //    in a model without nodes) counts as 0.
    BoneSets sets(bones.size());
    std::vector<uint8_t> used(bones.size(), 0);
    // The first weighted bone of a vertex buffer stands for the buffer and leads to its set later
    // on; -1 means that no bone weighs on it.
    std::vector<int32_t> representative(model_.vertexBuffers.size(), -1);
    for (std::size_t b = 1; b < model_.vertexBuffers.size(); ++b) {
        Model3DN::VertexBuffer& vb = model_.vertexBuffers[b];
        if (vb.xyz.empty() || vb.bone[0].empty()) continue;
        int32_t& rep = representative[b];
        // All bones of a buffer are joined to its first one, so buffers that share a bone end in
        // one set: one with bones 2 and 5 and another with 5 and 7 give {2, 5, 7}.
        for (int s = 0; s < 4; ++s)
            for (std::size_t v = 0; v < vb.weight[s].size(); ++v) {
                float& w = vb.weight[s][v];
                if (w == 0) continue;
                const int32_t bone = v < vb.bone[s].size() ? vb.bone[s][v] : 0;
                if (bone <= 0 || bone >= boneCount || bones[std::size_t(bone)].node <= 0) {
                    // The weight is cleared in the model itself, so the slot numbering below sees
                    // zero as well.
                    w = 0;
                    continue;
                }
                used[std::size_t(bone)] = 1;
                if (rep < 0) rep = bone;
                else sets.join(rep, bone);
            }
    }

    // 3. A bone's length: the farthest x of its child bones' bind-pose origins in its space.
    for (int32_t j = 1; j < boneCount; ++j) {
        const int32_t node = bones[std::size_t(j)].node;
        if (node <= 0) continue;
        // Only a bone on the direct parent node counts; a plain node in between ends the link.
        const int32_t p = nodes[std::size_t(nodes[std::size_t(node)].parent)].bone;
        if (p == 0) continue;
        float3x4 bind = bones[std::size_t(j)].inv0_matrix;
        // The bone's matrix leads from bind space into its own space, so the translation of the
        // inverse is the bone's origin in bind space. The parent's matrix then brings that point
        // into the parent's space.
        float3x4::inverse(bind);
        float3 local;
        float3x4::transformPoint(bones[std::size_t(p)].inv0_matrix, local, bind.translation());
        // The length starts at 0, so a child behind the origin does not count: children at x = 3,
        // 7 and -2 give 7.
        boneShapes_[std::size_t(p)].length = std::max(boneShapes_[std::size_t(p)].length, local.x);
    }

    // Bones are added in rising order, so a list starts sorted; the root is moved to the front
    // later.
    std::vector<std::vector<int32_t>> members(bones.size());
    for (int32_t j = 1; j < boneCount; ++j)
        if (used[std::size_t(j)]) members[std::size_t(sets.find(j))].push_back(j);
    // Meshes can share a vertex buffer, but its bone numbers may be replaced by slots just once. A
    // second pass would read slots as bone numbers.
    std::vector<uint8_t> bufferDone(model_.vertexBuffers.size(), 0);

    for (int32_t j = 1; j < boneCount; ++j) {
        // Handles each set once, at its smallest bone. The loop bound was taken before root bones
        // are appended, so those are not visited.
        if (!used[std::size_t(j)] || sets.find(j) != j) continue;
        std::vector<int32_t> list = members[std::size_t(j)];
        std::vector<uint8_t> inSet(bones.size(), 0);
        for (int32_t b : list) inSet[std::size_t(b)] = 1;

        // Root bones: no ancestor node is a bone of this skeleton. Ordered by node index.
        std::vector<int32_t> roots;
        for (int32_t b : list) {
            bool root = true;
            std::size_t steps = 0;
            // The walk passes through nodes without a bone, so a bone further up still counts as
            // an ancestor. The step limit ends a loop of parents.
            for (int32_t a = nodes[std::size_t(bones[std::size_t(b)].node)].parent; a != 0 && steps <= nodes.size();
                 a = nodes[std::size_t(a)].parent, ++steps) {
                const int32_t ab = nodes[std::size_t(a)].bone;
                if (ab > 0 && std::size_t(ab) < inSet.size() && inSet[std::size_t(ab)]) {
                    root = false;
                    break;
                }
            }
            if (root) roots.push_back(b);
        }
        std::sort(roots.begin(), roots.end(),
                  [&](int32_t a, int32_t b) { return bones[std::size_t(a)].node < bones[std::size_t(b)].node; });

        if (roots.size() == 1) {
            // Slot 0 has to be the root: a list of 2, 5, 7 with root 5 becomes 5, 2, 7.
            std::iter_swap(list.begin(), std::find(list.begin(), list.end(), roots[0]));
        } else if (roots.size() > 1) {
            const int32_t firstNode = bones[std::size_t(roots[0])].node;
            message("3DN bones: skeleton contains multiple root bones (%s, %s, %d total)",
                    nodes[std::size_t(firstNode)].name.c_str(),
                    nodes[std::size_t(bones[std::size_t(roots[1])].node)].name.c_str(), int(roots.size()));
            // A new root bone on a node that stands where the first root's node stands.
            Model3DN::Node rootNode;
            const Model3DN::Node& first = nodes[std::size_t(firstNode)];
            rootNode.name = first.name + ".root";
            rootNode.parent = first.parent;
            rootNode.matrixParent = first.matrixParent;
            rootNode.matrices = first.matrices;
            rootNode.matrixKeys = first.matrixKeys;
            rootNode.transform = first.transform;
            // The indices are read before the two lists grow. The reference to the first root node
            // has to be finished with before the push below, which may move the nodes.
            const int32_t newNode = int32_t(nodes.size());
            const int32_t newBone = int32_t(bones.size());
            rootNode.bone = newBone;
            nodes[std::size_t(rootNode.parent)].children.push_back(newNode);
            nodes.push_back(std::move(rootNode));
            // The new bone takes over the first root's matrix just as its node took over that
            // node's pose, so both agree at rest.
            bones.push_back({newNode, bones[std::size_t(roots[0])].inv0_matrix});
            // The bone list grew, and the shapes are indexed by the same numbers.
            boneShapes_.resize(bones.size());
            // This changes parents, not matrix parents. The world matrices stay the same, and
            // sampleNodes works out the local transforms against the new parent.
            for (int32_t r : roots) moveUnder(bones[std::size_t(r)].node, newNode);
            list.insert(list.begin(), newBone);
        }

        // A skeleton whose root pose is mirrored is mirrored back in x, bones and meshes alike.
        const int32_t r = list[0];
        const int32_t rNode = bones[std::size_t(r)].node;
        // The root's rest pose as sampled, including the transform from splitRestMatrices, times
        // its bind matrix. A negative determinant means that the product mirrors.
        const float3x4 P = multiply(multiply(restWorld(rNode), nodes[std::size_t(rNode)].transform),
                                    bones[std::size_t(r)].inv0_matrix);
        float3x4 mirror = float3x4::identity();
        if (determinant3(P) < 0) {
            mirror(0, 0) = -1;
            for (int32_t b : list) {
                auto& m = bones[std::size_t(b)].inv0_matrix;
                // The meshes get the same mirror below, and two mirrors cancel: bind * mirror *
                // mirror * point equals bind * point, so skinned vertices stay in place.
                m = multiply(m, mirror);
            }
        }
        const int32_t skin = int32_t(skins_.size());
        skins_.push_back({list, {}});
        // Leads from a bone number in the model to its slot in this skin; -1 for bones of other
        // skeletons.
        std::vector<int32_t> slotOf(bones.size(), -1);
        for (std::size_t slot = 0; slot < list.size(); ++slot) slotOf[std::size_t(list[slot])] = int32_t(slot);

        for (std::size_t m = 1; m < model_.meshes.size(); ++m) {
            Model3DN::Mesh& mesh = model_.meshes[m];
            const Model3DN::TriangleBuffer* tb = triangleBufferOf(mesh);
            if (!tb) continue;
            const int32_t vbIndex = tb->vertexbuffer;
            Model3DN::VertexBuffer* vb = vertexBufferOf(*tb);
            if (!vb || vb->xyz.empty() || vb->bone[0].empty()) continue;
            const int32_t rep = representative[std::size_t(vbIndex)];
            // The buffer's representative tells whether the mesh belongs to the current set; a
            // buffer without a valid weight has none.
            if (rep < 0 || sets.find(rep) != j) continue;
            meshSkins_[m] = skin;
            if (!bufferDone[std::size_t(vbIndex)]) {
                bufferDone[std::size_t(vbIndex)] = 1;
                for (int s = 0; s < 4; ++s) {
                    const std::size_t n = std::min(vb->weight[s].size(), vb->bone[s].size());
                    for (std::size_t v = 0; v < n; ++v) {
                        const float w = vb->weight[s][v];
                        int32_t& bone = vb->bone[s][v];
                        const bool known = bone > 0 && std::size_t(bone) < slotOf.size() && slotOf[std::size_t(bone)] >= 0;
                        // A vertex shapes the bone's box only when it hangs almost entirely on
                        // that bone: a weight of 0.95 counts, an even split between two bones does
                        // not.
                        if (w > 0.9f && known) {
                            float3 p;
                            // The bone's matrix already contains the mirror, so the point is
                            // mirrored first and the two cancel.
                            float3x4::transformPoint(mirror, p, vb->xyz[v]);
                            float3x4::transformPoint(bones[std::size_t(bone)].inv0_matrix, p, p);
                            BoneShape& shape = boneShapes_[std::size_t(bone)];
                            // The box starts at the origin and only grows, so it contains the
                            // bone's own origin even when the vertices all lie to one side.
                            shape.boxMin = {std::min(shape.boxMin.x, p.x), std::min(shape.boxMin.y, p.y),
                                            std::min(shape.boxMin.z, p.z)};
                            shape.boxMax = {std::max(shape.boxMax.x, p.x), std::max(shape.boxMax.y, p.y),
                                            std::max(shape.boxMax.z, p.z)};
                        }
                        // From here on the buffer holds slots and no longer bone numbers. Entries
                        // without weight become slot 0, which is harmless because the weight is
                        // zero. This has to follow the box above, which needs the bone number.
                        bone = (w != 0 && known) ? slotOf[std::size_t(bone)] : 0;
                    }
                }
            }
            skins_[std::size_t(skin)].meshes.push_back(int32_t(m));
            if (mesh.node > 0) {
                // The mesh's node goes below the root bone's node and remembers the bone;
                // sampleNodes takes its position from there.
                moveUnder(mesh.node, rNode);
                nodes[std::size_t(mesh.node)].skeletonRoot = r;
            }
            mesh.inv0_matrix = mirror;
        }
    }
    // Sized last because root bones may have been added above.
    boneHandles_.assign(bones.size(), nullptr);
}

void Loader3DN::computeRestTransforms()
{
    // Samples the single frame 0 into animationKeys_, which the first delivered animation
    // overwrites.
    sampleNodes(0, 1);
    restTransforms_.assign(model_.nodes.size(), {{0, 0, 0}, 1, {0, 0, 0, 1}});
    for (std::size_t n = 1; n < model_.nodes.size(); ++n) {
        const NodeTrackKeys& k = animationKeys_[n];
        // A node without keys keeps the identity set above.
        if (k.trans.empty()) continue;
        restTransforms_[n].position = k.trans[0];
        if (!k.scale.empty()) restTransforms_[n].scale = k.scale[0];
        if (!k.rot.empty()) restTransforms_[n].rotation = k.rot[0];
    }
}

void Loader3DN::sampleNodes(int32_t start, int32_t count)
{
    const auto& nodes = model_.nodes;
    const std::size_t nodeCount = nodes.size();
    // The keys of the previous range are dropped here. Tracks lend pointers into them, so a range
    // has to be sent before the next one is sampled.
    animationKeys_.assign(nodeCount, NodeTrackKeys());
    if (nodeCount == 0 || count <= 0) return;
    // Lives across the chunks because the matrix key cursors inside carry over; the key lists are
    // emptied for each chunk.
    std::vector<NodeTrackKeys> chunk(nodeCount);

    // With reduction enabled, one reducer serves every chunk of this range and the block's
    // counters describe this range alone.
    std::unique_ptr<KeyReducer> reducer;
    if (reduction_ && reduction_->enable) {
        const KeyReductionSettings& s = *reduction_;
        reduction_->bytesBefore = 0;
        reduction_->bytesAfter = 0;
        if (s.mode == 1)
            reducer = std::make_unique<KeyReducer>(s.adaptiveFactor, s.method3Only != 0, s.quiet != 0, &model_);
        else
            reducer = std::make_unique<KeyReducer>(s.scaleTolerance, s.rotationTolerance, s.translationTolerance,
                                                   s.method3Only != 0, s.quiet != 0, &model_);
    }

    // Node order: depth first from the root, a node before its children (nodes the walk does
    // not reach follow in index order).
    std::vector<int32_t> order;
    std::vector<uint8_t> placed(nodeCount, 0);
    // Node 0 is the root of the tree and carries no keys, so it starts as placed and does not
    // enter the order.
    placed[0] = 1;
    std::vector<std::pair<int32_t, std::size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const auto& children = nodes[std::size_t(node)].children;
        if (next >= children.size()) {
            stack.pop_back();
            continue;
        }
        // The position advances before the push below, which may move the stack and leave both
        // references dangling.
        const int32_t c = children[next++];
        if (c <= 0 || std::size_t(c) >= nodeCount || placed[std::size_t(c)]) continue;
        placed[std::size_t(c)] = 1;
        order.push_back(c);
        stack.push_back({c, 0});
    }
    for (std::size_t n = 1; n < nodeCount; ++n)
        if (!placed[n]) order.push_back(int32_t(n));

    std::vector<Ozra::PosScaleQuat> last(nodeCount);
    std::vector<float3x4> world;
    std::vector<uint8_t> state;
    for (int32_t f0 = 0; f0 < count; f0 += kChunkFrames) {
        const int64_t first = int64_t(start) + f0;
        // A chunk covers 100 steps and so up to 101 frames, its last being the first of the next
        // chunk. A count of 250 gives frames 0 to 100, 100 to 200 and 200 to 249.
        const int32_t frames = std::min(kChunkFrames, count - 1 - f0) + 1;
        auto at = [&](std::size_t n, int32_t f) -> float3x4& { return world[n * std::size_t(frames) + std::size_t(f)]; };

        for (std::size_t n = 1; n < nodeCount; ++n) {
            NodeTrackKeys& k = chunk[n];
            // The chunk's first frame was sampled before as the last of the previous one, so the
            // cursor steps back a key and the forward search below starts from there.
            if (f0 > 0) {
                if (k.matrixKeyCursor > 0) --k.matrixKeyCursor;
            }
            k.trans.clear();
            k.scale.clear();
            k.rot.clear();
            k.sfrom.clear();
            k.rfrom.clear();
            k.tfrom.clear();
            // Counts from the start of the range, not from the start of the file's timeline.
            k.firstFrame = f0;
        }
        // One block of frames per node. A node without matrices keeps the identity.
        world.assign(nodeCount * std::size_t(frames), float3x4::identity());
        // 0 is untouched, 1 is waiting in a chain, 2 is computed.
        state.assign(nodeCount, 0);

        // World matrices from the file: per-frame matrices, or keyed matrices relative to the
        // matrix parent's (which is computed first; a loop of matrix parents reads identity).
        auto computeNode = [&](int32_t y) {
            const Model3DN::Node& node = nodes[std::size_t(y)];
            const auto& matrices = node.matrices;
            if (node.matrixKeys.empty() || matrices.empty()) {
                // These matrices are absolute and repeat past their end: with 10 of them frame 12
                // reads number 2.
                if (!matrices.empty())
                    for (int32_t f = 0; f < frames; ++f) at(std::size_t(y), f) = matrices[wrap(first + f, matrices.size())];
            } else {
                const int32_t mp = node.matrixParent;
                const bool parentReady = mp > 0 && std::size_t(mp) < nodeCount && state[std::size_t(mp)] == 2;
                const auto& keys = node.matrixKeys;
                // The cursor moves forward with the frames, and a key's matrix holds until the
                // next key without blending: with keys at 0, 10, 20 and 30, frame 12 uses the
                // matrix of key 10.
                int32_t& k = chunk[std::size_t(y)].matrixKeyCursor;
                for (int32_t f = 0; f < frames; ++f) {
                    const int64_t absolute = first + f;
                    while (std::size_t(k) + 1 < keys.size() && int64_t(keys[std::size_t(k) + 1]) <= absolute) ++k;
                    if (std::size_t(k) + 1 == keys.size()) k = 0;
                    const float3x4& m = matrices[wrap(k, matrices.size())];
                    at(std::size_t(y), f) = parentReady ? multiply(at(std::size_t(mp), f), m) : m;
                }
            }
            state[std::size_t(y)] = 2;
        };
        for (int32_t n : order) {
            std::vector<int32_t> chain;
            for (int32_t x = n; x > 0 && std::size_t(x) < nodeCount && state[std::size_t(x)] == 0;) {
                chain.push_back(x);
                // Marking the node at once is what ends the walk when matrix parents form a loop.
                state[std::size_t(x)] = 1;
                // A node without keys has absolute matrices, so its matrix parent is not needed
                // first.
                if (nodes[std::size_t(x)].matrixKeys.empty()) break;
                x = nodes[std::size_t(x)].matrixParent;
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) computeNode(*it);
        }
        // Applied after all nodes are computed, because keyed matrices are relative to the
        // parent's matrix from the file and not to its adjusted one.
        for (std::size_t n = 1; n < nodeCount; ++n)
            for (int32_t f = 0; f < frames; ++f) at(n, f) = multiply(at(n, f), nodes[n].transform);
        // The node of a skinned mesh follows its skeleton's root bone.
        for (int32_t n : order) {
            const int32_t r = nodes[std::size_t(n)].skeletonRoot;
            if (r <= 0 || std::size_t(r) >= model_.bones.size()) continue;
            const int32_t rn = model_.bones[std::size_t(r)].node;
            if (rn <= 0 || rn == n || std::size_t(rn) >= nodeCount) continue;
            // Uses the bone's world after its transform was applied, which is the pose its bind
            // matrix was corrected for in splitRestMatrices.
            for (int32_t f = 0; f < frames; ++f)
                at(std::size_t(n), f) = multiply(at(std::size_t(rn), f), model_.bones[std::size_t(r)].inv0_matrix);
        }
        // Local transforms as position, uniform scale and rotation; the world matrices become
        // what those keys give, so children see their parents' rigid worlds.
        for (int32_t n : order) {
            const int32_t p = nodes[std::size_t(n)].parent;
            NodeTrackKeys& k = chunk[std::size_t(n)];
            for (int32_t f = 0; f < frames; ++f) {
                float3x4 local = at(std::size_t(n), f);
                // Parent 0 stands for the identity, so a top node's world matrix is already its
                // local one. The order puts parents first, so the parent's entry has been replaced
                // by its rebuilt world when it is read.
                if (p > 0) {
                    float3x4 inv = at(std::size_t(p), f);
                    float3x4::inverse(inv);
                    local = multiply(inv, local);
                }
                Ozra::PosScaleQuat pqs;
                Ozra::decomposeTransform(pqs, local);
                float3x4 rigid;
                float3x4::fromPositionQuat(pqs, rigid);
                at(std::size_t(n), f) = p > 0 ? multiply(at(std::size_t(p), f), rigid) : rigid;
                quat& q = pqs.rotation;
                const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                // A rotation of length zero is left alone to avoid a division by zero.
                if (len > 0) q = {q.x / len, q.y / len, q.z / len, q.w / len};
                k.trans.push_back(pqs.position);
                k.scale.push_back(pqs.scale);
                k.rot.push_back(q);
            }
        }

        for (std::size_t n = 1; n < nodeCount; ++n) {
            NodeTrackKeys& k = chunk[n];
            // A chunk's first frame is the previous chunk's last: equal keys are made exact.
            if (f0 > 0) {
                if (!differs(k.scale[0], last[n].scale))
                    k.scale[0] = last[n].scale;
                if (!differs(k.trans[0], last[n].position)) k.trans[0] = last[n].position;
                if (!differs(k.rot[0], last[n].rotation)) k.rot[0] = last[n].rotation;
            }
            // Taken before the compaction or reduction below, which may drop the key of the last
            // frame.
            last[n] = {k.trans.back(), k.scale.back(), k.rot.back()};
        }
        if (reducer) {
            reducer->reduceAll(chunk, f0);
            reduction_->bytesBefore += uint32_t(reducer->bytesBefore);
            // The bytes left are those before minus the reducer's profit: 1000 with a profit of
            // 300 adds 700.
            reduction_->bytesAfter += uint32_t(reducer->bytesBefore - reducer->profit);
        } else {
            // With a count of 250 this is true at f0 = 200. With a count of 101 the chunk at 0
            // still is not the last; a chunk holding just frame 100 follows.
            const bool lastChunk = f0 + kChunkFrames >= count;
            for (std::size_t n = 1; n < nodeCount; ++n) {
                NodeTrackKeys& k = chunk[n];
                compactChunk(k.scale, k.sfrom, f0, lastChunk);
                compactChunk(k.trans, k.tfrom, f0, lastChunk);
                compactChunk(k.rot, k.rfrom, f0, lastChunk);
            }
        }
        for (std::size_t n = 1; n < nodeCount; ++n) {
            const NodeTrackKeys& k = chunk[n];
            NodeTrackKeys& all = animationKeys_[n];
            append(all.trans, k.trans);
            append(all.scale, k.scale);
            append(all.rot, k.rot);
            append(all.sfrom, k.sfrom);
            append(all.rfrom, k.rfrom);
            append(all.tfrom, k.tfrom);
        }
    }
    // The shared frame of two chunks is in the lists twice by now. Its values were made equal
    // above, so finishChannel merges them.
    for (std::size_t n = 1; n < nodeCount; ++n) {
        NodeTrackKeys& all = animationKeys_[n];
        finishChannel(all.scale, all.sfrom, count);
        finishChannel(all.trans, all.tfrom, count);
        finishChannel(all.rot, all.rfrom, count);
    }
}

void Loader3DN::deliverAnimations()
{
    struct Range {
        std::string name;
        int32_t start, end;
    };
    const uint64_t fileBytes = std::min<uint64_t>(file_->size(), uint64_t(1) << 40);
    // The file size is capped first so that the product fits 64 bits. A file of 10,000 bytes gets
    // the minimum of 1,048,576, one of 100,000 bytes gets 6,400,000.
    sampleBudget_ = std::max<int64_t>(kMinSampleBudget, kSampleBudgetPerByte * int64_t(fileBytes));
    std::vector<Range> ranges;
    for (const Model3DN::Clip& clip : model_.clips) ranges.push_back({clip.animName, clip.startFrame, clip.endFrame});
    // Without clips the whole timeline is sent as one animation, from frame 0 to the model's frame
    // count.
    if (ranges.empty()) {
        float frames = model_.frames;
        // Converting an infinity or a NaN to an integer is undefined, so it is replaced before the
        // clamp.
        if (!std::isfinite(frames)) {
            message("3DN: Frames %g is not a frame count; 0 used", double(frames));
            frames = 0;
        }
        // Clamped before the conversion; the cap below then reports a range that is too long.
        const float limit = float(kMaxAnimationFrames) * 2;
        ranges.push_back({"default", 0, int32_t(std::clamp(frames, -limit, limit))});
    }
    for (Range& r : ranges) {
        // Calculated in 64 bits because end minus start can exceed 32 bits. Both ends belong to
        // the range.
        const int64_t count = int64_t(r.end) - r.start + 1;
        if (count > kMaxAnimationFrames) {
            message("3DN: animation \"%s\" spans %lld frames; only the first %d are read", r.name.c_str(),
                    static_cast<long long>(count), kMaxAnimationFrames);
            // Both ends count, so a range starting at 10 ends at 65545. Its last frame, counted
            // from the start, is 65535, the largest a 16-bit frame number holds.
            r.end = r.start + (kMaxAnimationFrames - 1);
        }
        LoaderArray<LoaderProperty> properties;
        properties.push_back(LoaderProperty("name", r.name));
        // The range in the model's frames: a receiver that keeps one timeline for every clip
        // places the clip's tracks (whose frames count from its start) there.
        properties.push_back(LoaderProperty::makeInt("start", r.start));
        properties.push_back(LoaderProperty::makeInt("end", r.end));
        // Announced before the budget is tested, so the receiver learns of the animation even when
        // no tracks follow.
        LoaderHandle animation = callbacks_->onAnimation(properties);
        // A range whose end lies before its start has no frames and costs nothing.
        const int64_t frames = std::max<int64_t>(0, int64_t(r.end) - r.start + 1);
        // For example, 101 frames with 50 nodes and 10 materials cost 6060.
        const int64_t cost = frames * int64_t(model_.nodes.size() + model_.materials.size());
        if (cost > sampleBudget_) {
            message("3DN: animation \"%s\" asks for more sampling than a file of %llu bytes may; no tracks sent",
                    r.name.c_str(), static_cast<unsigned long long>(file_->size()));
            // With the budget at zero, later animations that have frames are refused too, even
            // short ones that would have fitted.
            sampleBudget_ = 0;
            continue;
        }
        sampleBudget_ -= cost;
        // Fills animationKeys_ for this range, and sendTracks reads it straight after; the two
        // calls belong together.
        sampleNodes(r.start, int32_t(frames));
        sendTracks(r.start, r.end, animation, ranges.size() > 1);
    }
}

void Loader3DN::sendTracks(int32_t s, int32_t e, LoaderHandle animation, bool everyNode)
{
    auto hasValues = [](const LoaderTrack& t) {
        return !t.positions.empty() || !t.scales.empty() || !t.rotations.empty() || !t.visibility.empty() ||
               !t.colours.empty() || !t.materialKeys.empty() || !t.fieldOfView.empty();
    };
    // The track only points at the keys, so it is valid until animationKeys_ is filled again.
    auto lend = [](auto& array, auto& vector) { array.lend(vector.data(), vector.data() + vector.size()); };
    // The number of values in the per-frame channels below, which run from s up to but not
    // including e.
    const int32_t frames = int32_t(std::max<int64_t>(0, int64_t(e) - s));
    for (std::size_t n = 1; n < model_.nodes.size(); ++n) {
        const Model3DN::Node& node = model_.nodes[n];
        LoaderTrack& track = tracks_[n];
        NodeTrackKeys& keys = animationKeys_[n];
        // With several clips a node still in this one says its pose too: a receiver that joins the
        // clips on one timeline would otherwise hold another clip's pose over this clip's frames.
        const bool still = everyNode && !keys.trans.empty();
        // More than one key in a single channel is enough to send all three.
        if (keys.trans.size() > 1 || keys.scale.size() > 1 || keys.rot.size() > 1 || still) {
            lend(track.positions, keys.trans);
            lend(track.scales, keys.scale);
            lend(track.rotations, keys.rot);
            lend(track.positionFrames, keys.tfrom);
            lend(track.scaleFrames, keys.sfrom);
            lend(track.rotationFrames, keys.rfrom);
        } else {
            // The tracks outlive one animation, so views left from the previous one would point at
            // keys that are gone.
            track.positions.clear();
            track.scales.clear();
            track.rotations.clear();
            track.positionFrames.clear();
            track.scaleFrames.clear();
            track.rotationFrames.clear();
        }
        track.fieldOfView.clear();
        if (node.camera) {
            auto& fov = model_.cameras[std::size_t(node.camera)].fov_deg;
            // A single value does not change over time, so it makes no track.
            if (fov.size() >= 2) {
                // A range inside the recorded values is lent without a copy.
                if (s >= 0 && std::size_t(e) <= fov.size()) {
                    track.fieldOfView.lend(fov.data() + s, fov.data() + s + frames);
                } else {
                    // Past the end of the track: its last value holds.
                    std::vector<float> copy;
                    // With 50 values and a range from 40 to 60, frames 50 to 59 repeat value 49.
                    // Frames before 0 take the first value.
                    for (int32_t f = s; f < e; ++f) copy.push_back(fov[std::size_t(std::clamp<int64_t>(f, 0, int64_t(fov.size()) - 1))]);
                    track.fieldOfView.assign(std::move(copy));
                }
            }
        }
        track.colours.clear();
        if (node.light) {
            const Model3DN::Light& light = model_.lights[std::size_t(node.light)];
            // One animated part is enough; the other may be constant or absent.
            if (light.color.size() >= 2 || light.multiply.size() >= 2) {
                std::vector<float3> colours;
                for (int32_t f = s; f < e; ++f) {
                    // Colour and multiplier repeat by their own lengths: with 2 colours and 3
                    // multipliers, frame 4 takes colour 0 and multiplier 1. A missing colour is
                    // white, a missing multiplier 1.
                    const float3 c = light.color.empty() ? float3{1, 1, 1} : light.color[wrap(f, light.color.size())];
                    const float i = light.multiply.empty() ? 1.0f : light.multiply[wrap(f, light.multiply.size())];
                    colours.push_back(c * i);
                }
                track.colours.assign(std::move(colours));
            }
        }
        track.animation = animation;
        if (hasValues(track)) callbacks_->onTrack(track);
    }

    const std::size_t firstTrack = model_.nodes.size();
    for (std::size_t i = 1; i < model_.materials.size(); ++i) {
        const int32_t map = model_.materials[i].texture_map[16];
        // Materials without a map in this slot send no track.
        if (map <= 0) continue;
        const Model3DN::TextureMap& tm = model_.textureMaps[std::size_t(map)];
        LoaderTrack& track = tracks_[firstTrack + i];
        // Emptied for each animation, so keys of the previous one are not sent again.
        track.materialKeys.clear();
        // The longest channel decides: one with two or more values makes the material animated.
        const std::size_t L = std::max({tm.uoff.size(), tm.voff.size(), tm.uscl.size(), tm.vscl.size()});
        if (L > 1) {
            auto value = [](const std::vector<float>& v, int32_t f, float missing) {
                // A frame outside a channel gets the neutral value, 0 for offsets and 1 for
                // scales, and not the channel's last value: an offset with 10 values gives 0 at
                // frame 12.
                return f >= 0 && std::size_t(f) < v.size() ? v[std::size_t(f)] : missing;
            };
            std::vector<Ozra::float4> keys;
            for (int32_t f = s; f < e; ++f)
                keys.push_back({value(tm.uoff, f, 0), value(tm.voff, f, 0), value(tm.uscl, f, 1), value(tm.vscl, f, 1)});
            track.materialKeys.assign(std::move(keys));
            track.kind = LoaderTrack::kMaterial;
            track.frameRate = model_.fps;
        }
        track.animation = animation;
        if (hasValues(track)) callbacks_->onTrack(track);
    }
}

void Loader3DN::deliverSkins()
{
    for (std::size_t s = 0; s < skins_.size(); ++s) {
        const Skin& skin = skins_[s];
        LoaderSkin out;
        for (int32_t m : skin.meshes) {
            auto it = objectHandles_.find(m);
            // A mesh without an object handle is left out, and the skin is still sent with the
            // rest.
            if (it != objectHandles_.end() && it->second) out.objects.push_back(it->second);
        }
        for (int32_t b : skin.bones) {
            LoaderHandle h = boneHandles_[std::size_t(b)];
            // Bones cannot be skipped like objects: the vertices name them by slot, and a gap
            // would shift the slots behind it.
            if (!h) {
                const int32_t node = model_.bones[std::size_t(b)].node;
                message("3DN bones: skin %d: bone %d \"%s\" has no handle; this and later skins are not sent", int(s),
                        b, model_.nodes[std::size_t(node)].name.c_str());
                return;
            }
            out.bones.push_back(h);
        }
        // Bones are listed in slot order with the root first, matching the slots findSkeletons
        // wrote into the vertex buffers.
        callbacks_->onSkin(out);
    }
}

}  // namespace Loader
