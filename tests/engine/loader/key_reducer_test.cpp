#include "engine/loader/key_reducer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A root with the given children (node i's parent is parents[i]); nodes named n0, n1, ...
Model3DN hierarchy(const std::vector<int32_t>& parents, float frames)
{
    Model3DN m;
    m.frames = frames;
    m.nodes.resize(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i) {
        m.nodes[i].name = "n" + std::to_string(i);
        m.nodes[i].parent = parents[i];
        if (i) m.nodes[std::size_t(parents[i])].children.push_back(int32_t(i));
    }
    return m;
}

}  // namespace

TEST(KeyReducer, FixedTolerancesReduceEachChannel)
{
    Model3DN m = hierarchy({0, 0}, 10);
    KeyReducer reducer(0.01f, 0.01f, 0.01f, false, true, &m);
    std::vector<NodeTrackKeys> tracks(2);
    tracks[0].scale = std::vector<float>(10, 1.0f);  // constant: two keys
    tracks[0].trans = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};  // fewer than 4 keys: kept densely
    tracks[1].scale = {0, 1, 2, 3, 10};  // Method1 and Method2 tie: the first wins
    for (int f = 0; f < 100; ++f) tracks[1].trans.push_back({float(f), 0, 0});

    reducer.reduceAll(tracks, 20);
    EXPECT_EQ(reducer.bytesBefore, 4 * (10 + 3 * 3) + 4 * (5 + 3 * 100));
    EXPECT_EQ(reducer.profit, 28 + 2 + 1172);
    EXPECT_EQ(tracks[0].sfrom, (std::vector<uint16_t>{20, 29}));
    EXPECT_EQ(tracks[0].scale.size(), 2u);
    EXPECT_EQ(tracks[0].tfrom, (std::vector<uint16_t>{20, 21, 22}));
    EXPECT_EQ(tracks[0].trans.size(), 3u);
    EXPECT_TRUE(tracks[0].rfrom.empty());
    EXPECT_EQ(tracks[1].sfrom, (std::vector<uint16_t>{20, 23, 24}));
    EXPECT_EQ(tracks[1].scale, (std::vector<float>{0, 3, 10}));
    EXPECT_EQ(tracks[1].tfrom, (std::vector<uint16_t>{20, 119}));
}

TEST(KeyReducer, LevelWeightsAndExtents)
{
    // Root, four children; child 4 holds a camera with a constant 90 degree field of view.
    Model3DN m = hierarchy({0, 0, 0, 0, 0}, 3);
    m.cameras.resize(2);
    m.cameras[1].fov_deg = {90};
    m.nodes[4].camera = 1;
    m.nodes[2].trans = {{3, 4, 0}};
    m.nodes[2].scale = {2};
    KeyReducer reducer(1.0f, false, true, &m);
    EXPECT_EQ(reducer.levelWeights(), (std::vector<float>{0.2f, 0.8f, 0.8f, 0.8f, 0.8f}));
    const Ozra::NodeExtents& e = reducer.extents();
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[1], (std::vector<float>{1, 1, 1}));  // no mesh, no children
    EXPECT_NEAR(e[4][0], 50.0f, 1e-3f);
    // The child's extent is scaled by its own scale; the root takes |t| + s * extent(child).
    EXPECT_EQ(e[2], (std::vector<float>{2, 2, 2}));
    EXPECT_NEAR(e[0][0], 50.0f, 1e-3f);
}

TEST(KeyReducer, SkinnedMeshUnderItsOwnBoneEnds)
{
    // Node 1 holds bone 1 and, below it, node 2 holds a mesh skinned to bone 1: the bone's
    // extent depends on the mesh node, which is its own descendant.
    Model3DN m = hierarchy({0, 0, 1}, 2);
    m.bones.resize(2);
    m.bones[1].node = 1;
    m.nodes[1].bone = 1;
    m.vertexBuffers.resize(1);
    m.vertexBuffers[0].xyz = {{3, 0, 0}};
    m.vertexBuffers[0].weight[0] = {1};
    m.vertexBuffers[0].bone[0] = {1};
    m.triangleBuffers.resize(1);
    m.meshes.resize(2);
    m.meshes[1].node = 2;
    m.meshes[1].trianglebuffer = 0;
    m.meshes[1].is_skined = 1;
    m.nodes[2].mesh = 1;
    KeyReducer reducer(1.0f, true, true, &m);
    const Ozra::NodeExtents& e = reducer.extents();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2], (std::vector<float>{3, 3}));
    EXPECT_EQ(e[1], (std::vector<float>{3, 3}));

    // No frames: nothing to measure, and the walk still ends.
    m.frames = 0;
    KeyReducer none(1.0f, false, true, &m);
    EXPECT_TRUE(none.extents()[0].empty());
}
