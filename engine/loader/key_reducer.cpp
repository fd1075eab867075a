/*
 * Thins animation tracks to sparse keys with frame numbers, running one or two fitting methods on
 * each channel and keeping the one with the largest profit. The adaptive constructor first walks
 * the model to estimate, per node and frame, how far its content reaches, and hands those extents
 * to the methods as error weights. reduceAll then goes through the nodes in order, and reduceNode
 * overwrites each node's keys and frame lists in place. The model is held by pointer and read
 * again during reduction, so it has to outlive the reducer.
 */
#include "engine/loader/key_reducer.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "engineslowlevel/corelib/common/log.h"

using Ozra::logPrintf;
using Ozra::programLog;

KeyReducer::KeyReducer(float scaleTolerance, float rotationTolerance, float translationTolerance, bool method3Only,
                       bool quiet, const Model3DN* model)
    : scaleTolerance_(scaleTolerance), translationTolerance_(translationTolerance), rotationTolerance_(rotationTolerance),
      quiet_(quiet), model_(model)
{
    makeMethods(method3Only);
}

KeyReducer::KeyReducer(float adaptiveFactor, bool method3Only, bool quiet, const Model3DN* model)
    : adaptiveFactor_(adaptiveFactor), adaptive_(true), quiet_(quiet), model_(model)
{
    // The methods get the address of extents_ while it is still empty; computeNodeExtents fills
    // that same member afterwards. An adaptive reducer therefore has to stay at the address where
    // it was built.
    makeMethods(method3Only);
    computeNodeExtents();
}

namespace {

// Null weights select the method's default constructor, which is the fixed-tolerance case.
template <class M>
std::unique_ptr<Ozra::LinearMethod> makeMethod(const Ozra::NodeExtents* weights)
{
    return weights ? std::make_unique<M>(weights) : std::make_unique<M>();
}

}  // namespace

// Relies on adaptive_ being set by the initializer list already. The order of the list matters for
// ties: reduceChannel replaces its best only on a strictly larger profit, so Method1 wins over an
// equal Method2.
void KeyReducer::makeMethods(bool method3Only)
{
    const Ozra::NodeExtents* weights = adaptive_ ? &extents_ : nullptr;
    if (method3Only) {
        methods_.push_back(makeMethod<Ozra::Method3>(weights));
        return;
    }
    methods_.push_back(makeMethod<Ozra::Method1>(weights));
    methods_.push_back(makeMethod<Ozra::Method2>(weights));
}

// Gives 0 for no model or a count that is not positive, and drops a fraction. The cap of 65536 is
// the number of frames a uint16_t frame number can tell apart.
std::size_t KeyReducer::frameCount() const
{
    const float f = model_ ? model_->frames : 0;
    return f > 0 ? std::size_t(std::min(f, 65536.0f)) : 0;
}

// Counts nodes per depth in a breadth-first walk from node 0, then divides by the node total. With
// a root, three children and one grandchild the weights are 0.2 for the root, 0.6 for each child
// and 0.2 for the grandchild. A node the walk doesn't reach keeps depth 0 and so gets the root's
// weight.
std::vector<float> KeyReducer::levelWeights() const
{
    const std::size_t n = model_ ? model_->nodes.size() : 0;
    std::vector<int32_t> depth(n, 0);
    std::vector<uint8_t> seen(n, 0);
    std::vector<int32_t> perDepth;
    std::deque<int32_t> queue;
    if (n) queue.push_back(0), seen[0] = 1;
    while (!queue.empty()) {
        const int32_t i = queue.front();
        queue.pop_front();
        if (std::size_t(depth[std::size_t(i)]) >= perDepth.size()) perDepth.resize(std::size_t(depth[std::size_t(i)]) + 1);
        ++perDepth[std::size_t(depth[std::size_t(i)])];
        for (int32_t c : model_->nodes[std::size_t(i)].children) {
            if (c < 0 || std::size_t(c) >= n || seen[std::size_t(c)]) continue;
            // Marked when queued rather than when taken out, so a node listed under two parents,
            // or in a cycle, is counted once.
            seen[std::size_t(c)] = 1;
            depth[std::size_t(c)] = depth[std::size_t(i)] + 1;
            queue.push_back(c);
        }
    }
    std::vector<float> weights(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t d = std::size_t(depth[i]);
        weights[i] = d < perDepth.size() ? float(perDepth[d]) / float(n) : 0.0f;
    }
    return weights;
}

void KeyReducer::reduceAll(std::vector<NodeTrackKeys>& tracks, int32_t frameOffset)
{
    bytesBefore = 0;
    profit = 0;
    // Tracks beyond the model's node count stay untouched, and without a model both totals end as
    // 0.
    const std::size_t nodes = model_ ? std::min(model_->nodes.size(), tracks.size()) : 0;
    const std::vector<float> weights = levelWeights();
    for (std::size_t i = 0; i < nodes; ++i) {
        if (!quiet_) logPrintf(programLog(), "\rProgress: %.2f %%", double(i + 1) * 100.0 / double(nodes));
        const NodeTrackKeys& t = tracks[i];
        // Four bytes per float, with one float per scale key, three per translation and four per
        // rotation: 10 keys on each channel give 4 * (10 + 30 + 40) = 320. This has to be summed
        // before reduceNode, which may replace the keys with fewer.
        bytesBefore += int32_t(4 * (t.scale.size() + 3 * t.trans.size() + 4 * t.rot.size()));
        profit += reduceNode(int32_t(i), weights[i], tracks, frameOffset);
    }
}

namespace {

// Runs every method on one channel and keeps the first best positive result; without one the
// keys stay and the frames are filled densely.
template <class T, class Compress>
int32_t reduceChannel(std::vector<std::unique_ptr<Ozra::LinearMethod>>& methods, const char* name, float tolerance,
                      int32_t node, std::vector<T>& keys, std::vector<uint16_t>& frames, int32_t offset, Compress compress)
{
    std::vector<T> bestValues, values;
    std::vector<uint16_t> bestFrames, methodFrames;
    int32_t best = 0;
    for (auto& m : methods) {
        values.clear();
        methodFrames.clear();
        const int32_t result = compress(*m, tolerance, node, keys, values, methodFrames);
        // Starting from 0 means a method that gains nothing is never taken. The swap leaves old
        // contents in the work vectors, which is why they are cleared at the top of each pass.
        if (result > best) {
            best = result;
            bestValues.swap(values);
            bestFrames.swap(methodFrames);
        }
    }
    frames.clear();
    if (best > 0) {
        logPrintf(programLog(), "Profit on %s: %d\n", name, best);
        keys = std::move(bestValues);
        // The methods number frames from the start of the chunk; the offset makes them absolute,
        // so key 12 of a chunk starting at 300 is stored as 312. The sum is cut to 16 bits.
        for (uint16_t f : bestFrames) frames.push_back(uint16_t(f + offset));
        return best;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) frames.push_back(uint16_t(int32_t(i) + offset));
    return 0;
}

}  // namespace

// The node must be a valid index into tracks, which is not checked here; only the name lookup
// tolerates a missing model or node. The quiet flag doesn't silence this method's log lines.
int32_t KeyReducer::reduceNode(int32_t node, float weight, std::vector<NodeTrackKeys>& tracks, int32_t frameOffset)
{
    const char* name = model_ && std::size_t(node) < model_->nodes.size() ? model_->nodes[std::size_t(node)].name.c_str() : "";
    logPrintf(programLog(), "Compress: (%d,%s)\n", node, name);
    NodeTrackKeys& t = tracks[std::size_t(node)];
    // In adaptive mode the three channels share the node's budget equally: a factor of 0.3 and a
    // weight of 0.6 give 0.3 * 0.6 / 3 = 0.06 each. With fixed tolerances the weight is ignored.
    auto tolerance = [&](float fixed) { return adaptive_ ? float(double(adaptiveFactor_) * double(weight) / 3.0) : fixed; };
    int32_t sum = 0;
    sum += reduceChannel(methods_, "scale", tolerance(scaleTolerance_), node, t.scale, t.sfrom, frameOffset,
                         [](Ozra::LinearMethod& m, float tol, int32_t n, auto& k, auto& v, auto& f) {
                             return m.compressScale(tol, n, k, v, f);
                         });
    sum += reduceChannel(methods_, "translation", tolerance(translationTolerance_), node, t.trans, t.tfrom, frameOffset,
                         [](Ozra::LinearMethod& m, float tol, int32_t n, auto& k, auto& v, auto& f) {
                             return m.compressTranslation(tol, n, k, v, f);
                         });
    sum += reduceChannel(methods_, "rotation", tolerance(rotationTolerance_), node, t.rot, t.rfrom, frameOffset,
                         [](Ozra::LinearMethod& m, float tol, int32_t n, auto& k, auto& v, auto& f) {
                             return m.compressRotation(tol, n, k, v, f);
                         });
    return sum;
}

// Builds the bone-to-mesh-node lists first because nodeExtents follows them as dependencies.
// Scaling comes last, since nodeExtents combines the still unscaled extents of other nodes.
void KeyReducer::computeNodeExtents()
{
    if (!model_) return;
    const Model3DN& m = *model_;
    extents_.assign(m.nodes.size(), {});
    skinnedNodes_.assign(m.bones.size(), {});
    for (const Model3DN::Mesh& mesh : m.meshes) {
        if (mesh.trianglebuffer < 0 || std::size_t(mesh.trianglebuffer) >= m.triangleBuffers.size()) continue;
        const int32_t vb = m.triangleBuffers[std::size_t(mesh.trianglebuffer)].vertexbuffer;
        if (vb < 0 || std::size_t(vb) >= m.vertexBuffers.size()) continue;
        for (const auto& stream : m.vertexBuffers[std::size_t(vb)].bone)
            for (int32_t b : stream)
                if (b >= 0 && std::size_t(b) < skinnedNodes_.size()) skinnedNodes_[std::size_t(b)].push_back(mesh.node);
    }
    // A mesh node was added once for every vertex entry naming the bone, so the lists are reduced
    // to distinct nodes.
    for (auto& list : skinnedNodes_) {
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    nodeExtents();
    scaleExtents();
}

// Returns the position with the greatest distance from the origin, after blending through the
// bones' inv0_matrix when the buffer has weights, or the raw position otherwise. An empty buffer
// gives the zero vector.
Ozra::float3 KeyReducer::farthestVertex(const Model3DN::VertexBuffer& buffer) const
{
    // Streams count only up to the first one lacking weights or bone indices; later ones are
    // ignored.
    std::size_t influences = 0;
    while (influences < 16 && !buffer.weight[influences].empty() && !buffer.bone[influences].empty()) ++influences;
    Ozra::float3 best = {0, 0, 0};
    float bestLength = -1;
    for (std::size_t v = 0; v < buffer.xyz.size(); ++v) {
        Ozra::float3 p = buffer.xyz[v];
        if (influences) {
            Ozra::float3 sum = {0, 0, 0};
            for (std::size_t s = 0; s < influences; ++s) {
                if (v >= buffer.weight[s].size() || v >= buffer.bone[s].size()) continue;
                const int32_t b = buffer.bone[s][v];
                if (b < 0 || std::size_t(b) >= model_->bones.size()) continue;
                const Ozra::float3x4& M = model_->bones[std::size_t(b)].inv0_matrix;
                const Ozra::float3 q = {M(0, 0) * p.x + M(0, 1) * p.y + M(0, 2) * p.z + M(0, 3),
                                        M(1, 0) * p.x + M(1, 1) * p.y + M(1, 2) * p.z + M(1, 3),
                                        M(2, 0) * p.x + M(2, 1) * p.y + M(2, 2) * p.z + M(2, 3)};
                sum = sum + q * buffer.weight[s][v];
            }
            p = sum;
        }
        // Squared lengths order the same way as lengths, so no root is needed here.
        const float length = Ozra::dot(p, p);
        if (length > bestLength) bestLength = length, best = p;
    }
    return best;
}

// The extent of every node reachable from node 0, dependencies first. A node is marked before
// its dependencies are visited, so a node that a mesh's bones lead back to is not entered twice.
void KeyReducer::nodeExtents()
{
    const Model3DN& m = *model_;
    const std::size_t frames = frameCount();
    if (m.nodes.empty()) return;
    std::vector<uint8_t> state(m.nodes.size(), 0);  // 0 new, 1 in progress, 2 done
    auto dependencies = [&](int32_t n) {
        std::vector<int32_t> out;
        const Model3DN::Node& node = m.nodes[std::size_t(n)];
        for (int32_t c : node.children)
            if (c >= 0 && std::size_t(c) < m.nodes.size()) out.push_back(c);
        // Index 0 counts as no bone, and likewise for mesh and camera below. A bone node also
        // depends on the nodes of the meshes it deforms, as moving it moves their vertices.
        if (node.bone > 0 && std::size_t(node.bone) < skinnedNodes_.size())
            for (int32_t c : skinnedNodes_[std::size_t(node.bone)])
                if (c >= 0 && std::size_t(c) < m.nodes.size()) out.push_back(c);
        return out;
    };
    // An empty track gives the fallback, and a frame past the end gives the first key, not the
    // last.
    auto key = [](const auto& list, std::size_t f, auto fallback) {
        return list.empty() ? fallback : f < list.size() ? list[f] : list[0];
    };
    std::vector<std::pair<int32_t, bool>> stack = {{0, false}};
    while (!stack.empty()) {
        auto [n, ready] = stack.back();
        stack.pop_back();
        if (!ready) {
            if (state[std::size_t(n)]) continue;
            state[std::size_t(n)] = 1;
            logPrintf(programLog(), "Distance calculation for: %s\n", m.nodes[std::size_t(n)].name.c_str());
            // The node goes back on the stack beneath its dependencies, so its second visit comes
            // when they have been computed. In a cycle, a dependency still in progress has an
            // empty extent and adds only its translation length.
            stack.push_back({n, true});
            const auto deps = dependencies(n);
            for (auto it = deps.rbegin(); it != deps.rend(); ++it)
                if (!state[std::size_t(*it)]) stack.push_back({*it, false});
            continue;
        }
        const Model3DN::Node& node = m.nodes[std::size_t(n)];
        float base = 0;
        if (node.mesh > 0 && std::size_t(node.mesh) < m.meshes.size()) {
            const int32_t tb = m.meshes[std::size_t(node.mesh)].trianglebuffer;
            if (tb >= 0 && std::size_t(tb) < m.triangleBuffers.size()) {
                const int32_t vb = m.triangleBuffers[std::size_t(tb)].vertexbuffer;
                if (vb >= 0 && std::size_t(vb) < m.vertexBuffers.size()) {
                    const Ozra::float3 far = farthestVertex(m.vertexBuffers[std::size_t(vb)]);
                    base = std::sqrt(Ozra::dot(far, far));
                }
            }
        }
        // Keeps every computed extent at 1 or more, also for nodes without a mesh.
        base = std::max(base, 1.0f);
        const Model3DN::Camera* camera = node.camera > 0 && std::size_t(node.camera) < m.cameras.size() &&
                                                 !m.cameras[std::size_t(node.camera)].fov_deg.empty()
                                             ? &m.cameras[std::size_t(node.camera)]
                                             : nullptr;
        const auto deps = dependencies(n);
        std::vector<float>& out = extents_[std::size_t(n)];
        out.assign(frames, 0.0f);
        for (std::size_t f = 0; f < frames; ++f) {
            float value = base;
            for (int32_t c : deps) {
                const Model3DN::Node& child = m.nodes[std::size_t(c)];
                const std::vector<float>& e = extents_[std::size_t(c)];
                const Ozra::float3 t = key(child.trans, f, Ozra::float3{0, 0, 0});
                const float s = key(child.scale, f, 1.0f);
                // Reach through a dependency is its offset plus its scaled extent: translation (3,
                // 0, 4), scale 2 and extent 1.5 give 5 + 2 * 1.5 = 8.
                const float candidate = std::sqrt(Ozra::dot(t, t)) + s * (f < e.size() ? e[f] : 0.0f);
                if (candidate > value) value = candidate;
            }
            if (camera) {
                const float fov = camera->fov_deg[f % camera->fov_deg.size()];
                // Multiplying by pi / 360 turns degrees into half the angle in radians. A field of
                // view of 90 gives 50 / tan(45°) = 50, and a narrower one gives more, so a
                // zoomed-in camera weighs errors in its node more heavily.
                const float candidate = float(50.0 / std::tan(double(fov) * M_PI / 360.0));
                if (candidate > value) value = candidate;
            }
            out[f] = value;
        }
        state[std::size_t(n)] = 2;
    }
}

// Multiplies every extent by the scales of its node and its ancestors (node 0's excluded).
void KeyReducer::scaleExtents()
{
    const Model3DN& m = *model_;
    const std::size_t frames = frameCount();
    if (m.nodes.empty()) return;
    std::vector<uint8_t> seen(m.nodes.size(), 0);
    std::vector<std::pair<int32_t, std::vector<float>>> stack;
    stack.push_back({0, std::vector<float>(frames, 1.0f)});
    while (!stack.empty()) {
        auto [n, factors] = std::move(stack.back());
        stack.pop_back();
        // A node reachable by several paths is scaled once, with the factors of the path popped
        // first.
        if (seen[std::size_t(n)]) continue;
        seen[std::size_t(n)] = 1;
        const Model3DN::Node& node = m.nodes[std::size_t(n)];
        std::vector<float>& e = extents_[std::size_t(n)];
        for (std::size_t f = 0; f < frames; ++f) {
            // The factors accumulate along the path: under node 0, a node of scale 2 with a child
            // of scale 3 has its extent multiplied by 2 and the child's by 6.
            if (n != 0) factors[f] *= node.scale.empty() ? 1.0f : f < node.scale.size() ? node.scale[f] : node.scale[0];
            if (f < e.size()) e[f] *= factors[f];
        }
        // Each child gets its own copy of the factors, so siblings don't affect one another. Only
        // the hierarchy is followed here, not the links from bones to meshes.
        for (int32_t c : node.children)
            if (c >= 0 && std::size_t(c) < m.nodes.size()) stack.push_back({c, factors});
    }
}
