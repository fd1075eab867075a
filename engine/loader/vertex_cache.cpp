/*
 * Reorders triangles so that their vertices are reused while a simulated cache still holds them,
 * then renumbers the vertices to match. optimizeMeshVertexCache checks the index lists first,
 * reorders each one, hands out new vertex numbers as it walks the result, and finally moves the
 * vertex streams by the same remap. Within a list, a queue ordered by score yields the next
 * triangle; emitting it shifts the cache, which changes vertex scores and requeues the triangles
 * those vertices still have.
 */
#include "engine/loader/vertex_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

constexpr int kCacheSize = 32;
// Three new corners plus up to 32 carried entries need 35 slots. Entries from slot 32 on have just
// dropped out and stay one round so that they are rescored.
constexpr int kCacheSlots = 36;
constexpr int kPreloaded = 5;

// The triangles of a vertex sit at [first, first + total) in the shared array; the leading active
// ones are still to be emitted.
struct VertexState {
    int32_t cachePosition = -1;
    float score = -1.0f;
    int32_t active = 0;
    int32_t first = 0;  // into the shared triangle array
    int32_t total = 0;
};

bool listInRange(const MeshIndexList& list, uint32_t vertexCount)
{
    if (list.count && !list.indices) return false;
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.indices[i] >= vertexCount) return false;
    return true;
}

}  // namespace

float vertexCacheScore(int32_t activeTriangles, int32_t cachePosition)
{
    if (activeTriangles == 0) return -1.0f;
    static const float k = 1.0f / 33.0f;
    float cache = 0.0f;
    // Corners of the latest triangle, positions 0 to 2, get a flat 0.75; position 3 gets 1.0,
    // falling to about 0.06 at 31. Callers here pass -1 to 31.
    if (cachePosition >= 3)
        cache = float(std::pow(1.0 - double(cachePosition - 3) * double(k), 1.5));
    else if (cachePosition >= 0)
        cache = 0.75f;
    // Few remaining triangles raise the score, so nearly finished vertices are cleared early: 1
    // left adds 2.0, 4 left add 1.0.
    const float valence = float(2.0 * std::pow(double(activeTriangles), -0.5));
    return cache + valence;
}

bool reorderForVertexCache(MeshIndexList& list, uint32_t vertexCount)
{
    if (!listInRange(list, vertexCount)) return false;
    const uint32_t T = list.count / 3;
    // Without a whole triangle, minmax_element below would have no element to point at.
    if (T == 0) return true;
    // A copy, because the list is overwritten in its new order while triangles are still looked up
    // by their old number.
    const std::vector<uint32_t> indices(list.indices, list.indices + 3 * std::size_t(T));

    // Per-vertex state covers only the vertices this list names, [low, high]: a mesh of many
    // small lists over many vertices costs each list its own range. Preloaded vertices outside
    // it still take their cache slots, but name no triangle, so they need no state.
    const auto [lowest, highest] = std::minmax_element(indices.begin(), indices.end());
    const uint32_t low = *lowest;
    std::vector<VertexState> states(std::size_t(*highest - low) + 1);
    auto stateOf = [&](uint32_t vertex) -> VertexState* {
        return vertex >= low && vertex - low < states.size() ? &states[vertex - low] : nullptr;
    };
    auto v = [&](uint32_t vertex) -> VertexState& { return states[vertex - low]; };
    for (uint32_t i : indices) ++v(i).total;
    std::vector<int32_t> triangles(indices.size());
    int32_t offset = 0;
    // Running sums turn counts into start offsets: totals 2, 1, 3 give first 0, 2, 3.
    for (VertexState& s : states) {
        s.first = offset;
        offset += s.total;
    }
    for (uint32_t t = 0; t < T; ++t)
        for (int c = 0; c < 3; ++c) {
            // active serves as the fill cursor here and ends equal to total.
            VertexState& s = v(indices[3 * t + c]);
            triangles[std::size_t(s.first + s.active++)] = int32_t(t);
        }

    int32_t caches[2][kCacheSlots];
    std::fill(&caches[0][0], &caches[0][0] + 2 * kCacheSlots, -1);
    int current = 0;
    // Vertices 0 to 4 count as cached before anything is emitted, which favours triangles that use
    // them in the first picks.
    for (int i = 0; i < kPreloaded && uint32_t(i) < vertexCount; ++i) {
        caches[0][i] = i;
        if (VertexState* s = stateOf(uint32_t(i))) s->cachePosition = i;
    }
    for (VertexState& s : states) s.score = vertexCacheScore(s.active, s.cachePosition);

    // Highest score sum first; equal keys leave in the order they went in.
    using Queue = std::multimap<float, int32_t>;
    Queue queue;
    std::vector<Queue::iterator> handles(T);
    // The sum is negated so that the best triangle stands at begin(): scores 2, 1.5 and 0.75 give
    // the key -4.25.
    auto key = [&](uint32_t t) {
        const double sum =
            double(v(indices[3 * t]).score) + double(v(indices[3 * t + 1]).score) + double(v(indices[3 * t + 2]).score);
        return -float(sum);
    };
    for (uint32_t t = 0; t < T; ++t) handles[t] = queue.emplace(key(t), int32_t(t));

    for (uint32_t k = 0; k < T; ++k) {
        const int32_t t = queue.begin()->second;
        queue.erase(queue.begin());
        const uint32_t abc[3] = {indices[3 * std::size_t(t)], indices[3 * std::size_t(t) + 1],
                                 indices[3 * std::size_t(t) + 2]};
        std::memcpy(list.indices + 3 * std::size_t(k), abc, sizeof abc);

        const int32_t* previous = caches[current];
        int32_t* next = caches[1 - current];
        std::fill(next, next + kCacheSlots, -1);
        for (int c = 0; c < 3; ++c) {
            next[c] = int32_t(abc[c]);
            v(abc[c]).cachePosition = c;
        }
        int slot = 3;
        for (int s = 0; s < kCacheSize; ++s) {
            const int32_t x = previous[s];
            // Corners already placed in front are skipped, so a reused vertex moves forward
            // instead of taking another slot.
            if (x < 0 || uint32_t(x) == abc[0] || uint32_t(x) == abc[1] || uint32_t(x) == abc[2]) continue;
            next[slot] = x;
            if (VertexState* state = stateOf(uint32_t(x))) state->cachePosition = slot < kCacheSize ? slot : -1;
            ++slot;
        }

        // t must leave the active lists of its corners: its queue handle is gone, and the
        // rescoring below would erase through it. A triangle naming a vertex twice is listed there
        // twice, and each corner removes one entry.
        for (uint32_t c : abc) {
            VertexState& s = v(c);
            int32_t* active = &triangles[std::size_t(s.first)];
            for (int32_t i = 0; i < s.active; ++i)
                if (active[i] == t) {
                    active[i] = active[s.active - 1];
                    --s.active;
                    break;
                }
        }

        // A triangle with several cached vertices is requeued for each of them; the last time sees
        // all their new scores, so its key ends up right.
        for (int s = 0; s < kCacheSlots; ++s) {
            VertexState* state = next[s] < 0 ? nullptr : stateOf(uint32_t(next[s]));
            if (!state) continue;
            VertexState& x = *state;
            x.score = vertexCacheScore(x.active, x.cachePosition);
            for (int32_t i = 0; i < x.active; ++i) {
                const int32_t u = triangles[std::size_t(x.first + i)];
                queue.erase(handles[std::size_t(u)]);
                handles[std::size_t(u)] = queue.emplace(key(uint32_t(u)), u);
            }
        }
        current = 1 - current;
    }
    return true;
}

void permuteVertexStream(void* stream, std::size_t elementSize, uint32_t vertexCount,
                         const std::vector<uint32_t>& remap)
{
    if (!stream || vertexCount == 0 || elementSize == 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(stream);
    // Reading from the stream itself would pick up elements already overwritten. remap must be a
    // permutation: {2, 0, 1} sends element 0 to place 2.
    const std::vector<uint8_t> old(bytes, bytes + elementSize * vertexCount);
    for (uint32_t i = 0; i < vertexCount; ++i)
        std::memcpy(bytes + elementSize * remap[i], old.data() + elementSize * i, elementSize);
}

bool optimizeMeshVertexCache(MeshCreateInfo& g)
{
    const uint32_t V = g.vertexCount;
    if (g.indexListCount && !g.indexLists) return false;
    // Every list is checked before the first is changed, so a failure leaves the mesh whole and
    // reorderForVertexCache cannot refuse one below.
    for (uint32_t l = 0; l < g.indexListCount; ++l)
        if (!listInRange(g.indexLists[l], V)) return false;

    constexpr uint32_t kNone = ~0u;
    std::vector<uint32_t> remap(V, kNone);
    uint32_t counter = 0;
    for (uint32_t l = 0; l < g.indexListCount; ++l) {
        MeshIndexList& list = g.indexLists[l];
        reorderForVertexCache(list, V);
        for (uint32_t i = 0; i < list.count; ++i) {
            uint32_t& index = list.indices[i];
            // If the first indices are 7, 3, 7, they become 0, 1, 0.
            if (remap[index] == kNone) remap[index] = counter++;
            index = remap[index];
        }
    }
    // Unused vertices take the numbers left over, which completes the permutation and keeps their
    // data.
    for (uint32_t& r : remap)
        if (r == kNone) r = counter++;

    permuteVertexStream(g.positions, sizeof(Ozra::float3), V, remap);
    permuteVertexStream(g.normals, sizeof(Ozra::float3), V, remap);
    permuteVertexStream(g.tangents, sizeof(Ozra::float3), V, remap);
    for (Ozra::float2* uv : g.texCoords) permuteVertexStream(uv, sizeof(Ozra::float2), V, remap);
    permuteVertexStream(g.colors, sizeof(uint32_t), V, remap);
    // Blend streams hold influencesPerVertex floats per vertex.
    const std::size_t blend = sizeof(float) * std::size_t(std::max(g.influencesPerVertex, 0));
    permuteVertexStream(g.boneIndices, blend, V, remap);
    permuteVertexStream(g.boneWeights, blend, V, remap);
    return true;
}
