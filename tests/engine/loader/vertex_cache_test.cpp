#include "engine/loader/vertex_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <vector>

#include "tools/writers/model3dn_samples.h"

namespace {

// A mesh over caller-owned streams: positions only, x holding the old vertex number.
struct TestMesh {
    std::vector<Ozra::float3> positions;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<MeshIndexList> indexLists;
    MeshCreateInfo g;

    TestMesh(uint32_t vertices, std::vector<std::vector<uint32_t>> l) : lists(std::move(l))
    {
        for (uint32_t v = 0; v < vertices; ++v) positions.push_back({float(v), 0, 0});
        for (auto& list : lists) indexLists.push_back({list.data(), uint32_t(list.size())});
        g.positions = positions.data();
        g.vertexCount = vertices;
        g.indexLists = indexLists.data();
        g.indexListCount = uint32_t(indexLists.size());
    }
    // The old vertex numbers of the list's indices.
    std::vector<uint32_t> oldIndices(std::size_t list) const
    {
        std::vector<uint32_t> out;
        for (uint32_t i : lists[list]) out.push_back(uint32_t(positions[i].x));
        return out;
    }
};

// Misses per triangle of a FIFO cache of the given size.
double fifoMisses(const std::vector<uint32_t>& indices, std::size_t size)
{
    std::deque<uint32_t> cache;
    std::size_t misses = 0;
    for (uint32_t i : indices) {
        if (std::find(cache.begin(), cache.end(), i) != cache.end()) continue;
        ++misses;
        cache.push_back(i);
        if (cache.size() > size) cache.pop_front();
    }
    return double(misses) / double(indices.size() / 3);
}

}  // namespace

TEST(VertexCache, ScoresFollowCachePositionAndValence)
{
    EXPECT_EQ(vertexCacheScore(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(vertexCacheScore(1, -1), 2.0f);
    EXPECT_FLOAT_EQ(vertexCacheScore(4, 2), 0.75f + 1.0f);
    EXPECT_FLOAT_EQ(vertexCacheScore(1, 3), 1.0f + 2.0f);
    EXPECT_NEAR(vertexCacheScore(1, 31), std::pow(1.0 - 28.0 / 33.0, 1.5) + 2.0, 1e-6);
}

TEST(VertexCache, SmallListsFromTheExamples)
{
    struct Case {
        const char* name;
        uint32_t vertices;
        std::vector<uint32_t> list;
        std::vector<uint32_t> newIndices;  // after reordering and renumbering
        std::vector<uint32_t> oldOrder;    // old vertex at each new position
    };
    const Case cases[] = {
        {"one triangle", 3, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
        // (0, 1, 2) is cached by the preload and goes first.
        {"preloaded triangle first", 6, {3, 4, 5, 0, 1, 2}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {"unused vertex moves last", 4, {1, 2, 3}, {0, 1, 2}, {1, 2, 3, 0}},
        // Identical disconnected triangles outside the preload: the earlier one goes first.
        {"equal keys keep their order", 12, {9, 10, 11, 6, 7, 8}, {0, 1, 2, 3, 4, 5},
         {9, 10, 11, 6, 7, 8, 0, 1, 2, 3, 4, 5}},
        // (2, 1, 3) scores higher (vertex 3 has one triangle); the seventh index is no triangle,
        // keeps its place and is renumbered like the others.
        {"seven indices", 4, {0, 1, 2, 2, 1, 3, 0}, {0, 1, 2, 3, 1, 0, 3}, {2, 1, 3, 0}},
        {"empty list", 3, {}, {}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TestMesh m(c.vertices, {c.list});
        ASSERT_TRUE(optimizeMeshVertexCache(m.g)) << c.name;
        EXPECT_EQ(m.lists[0], c.newIndices) << c.name;
        std::vector<uint32_t> order;
        for (const auto& p : m.positions) order.push_back(uint32_t(p.x));
        EXPECT_EQ(order, c.oldOrder) << c.name;
    }
}

TEST(VertexCache, BlendStreamsMoveByTheirInfluenceCount)
{
    // Two influences per vertex: eight bytes per vertex, not sixteen.
    TestMesh m(4, {{1, 2, 3}});
    std::vector<float> indices = {0, 0, 1, 1, 2, 2, 3, 3}, weights = {0.5f, 0.5f, 1, 0, 1, 0, 0.25f, 0.75f};
    m.g.boneIndices = indices.data();
    m.g.boneWeights = weights.data();
    m.g.influencesPerVertex = 2;
    ASSERT_TRUE(optimizeMeshVertexCache(m.g));
    EXPECT_EQ(indices, (std::vector<float>{1, 1, 2, 2, 3, 3, 0, 0}));
    EXPECT_EQ(weights, (std::vector<float>{1, 0, 1, 0, 0.25f, 0.75f, 0.5f, 0.5f}));
}

TEST(VertexCache, EachListCostsItsOwnVertexRangeNotTheWholeMesh)
{
    // 2,000 one-triangle lists over a million vertices: sized by the whole vertex count, the
    // per-list state alone is two billion vertex records.
    constexpr uint32_t kLists = 2000, kVertices = 1000000;
    std::vector<std::vector<uint32_t>> lists;
    for (uint32_t l = 0; l < kLists; ++l) lists.push_back({3 * l + 2, 3 * l + 1, 3 * l});
    TestMesh m(kVertices, lists);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(optimizeMeshVertexCache(m.g));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    for (uint32_t l = 0; l < kLists; l += 499) {
        EXPECT_EQ(m.lists[l], (std::vector<uint32_t>{3 * l, 3 * l + 1, 3 * l + 2})) << l;
        EXPECT_EQ(m.oldIndices(l), (std::vector<uint32_t>{3 * l + 2, 3 * l + 1, 3 * l})) << l;
    }
}

TEST(VertexCache, IndexOutsideTheVerticesLeavesTheMeshUnchanged)
{
    TestMesh m(3, {{0, 1, 2}, {2, 1, 3}});
    EXPECT_FALSE(optimizeMeshVertexCache(m.g));
    EXPECT_EQ(m.lists[1], (std::vector<uint32_t>{2, 1, 3}));
    MeshIndexList list{m.lists[1].data(), 3};
    EXPECT_FALSE(reorderForVertexCache(list, 3));
}

TEST(VertexCache, ReorderingLowersFifoMissesOnAGrid)
{
    // 40 x 40 quads = 3,200 triangles, in a row order that thrashes a 32-entry FIFO.
    const uint32_t side = 40;
    TestMesh m((side + 1) * (side + 1), {ozra_test::gridTriangleIndices(side)});
    const double before = fifoMisses(m.lists[0], 32);
    ASSERT_TRUE(optimizeMeshVertexCache(m.g));
    const double after = fifoMisses(m.lists[0], 32);
    EXPECT_LT(after, before);
    EXPECT_LT(after, 0.75);
    // Every triangle is still there, as the same three vertices.
    auto canonical = [&](const std::vector<uint32_t>& l, bool old) {
        std::vector<std::array<uint32_t, 3>> tris;
        for (std::size_t i = 0; i < l.size(); i += 3) {
            std::array<uint32_t, 3> t = {l[i], l[i + 1], l[i + 2]};
            if (!old)
                for (uint32_t& v : t) v = uint32_t(m.positions[v].x);
            std::sort(t.begin(), t.end());
            tris.push_back(t);
        }
        std::sort(tris.begin(), tris.end());
        return tris;
    };
    EXPECT_EQ(canonical(m.lists[0], false), canonical(ozra_test::gridTriangleIndices(side), true));
}
