/*
 * Builds small 3DN containers in memory, converts them and checks the resulting scene: node
 * frames, parent and child links, bones, texts and limits on damaged or oversized input. Most
 * tests fill a Builder3DN, pass its writer to convert(), which goes through MenuFile3DN into
 * MenuScene3DN, and compare frames with expectFrames; the last one calls load() on in-memory files
 * instead. The converted lists hold an entry 0 ahead of the added records, so added records count
 * from 1. Among the nodes that entry is the root, and as a link 0 stands for none.
 */
#include "game/menu/layers/menu_scene_3dn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/maths_expect.h"
#include "tools/writers/model3dn_samples.h"

using Ozra::float3x4;
using ozra_test::Builder3DN;
using ozra_test::translation3x4;
using ozra_test::Writer3DN;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the bytes are
// refused, the container's own error is shown and the conversion still runs on what was read.
MenuScene3DN convert(const Writer3DN& w)
{
    MenuFile3DN f;
    EXPECT_TRUE(f.readBytes(w.bytes(), "scene.3dn")) << f.error();
    MenuScene3DN scene;
    scene.convert(f);
    return scene;
}

// Keeps the operand order of multiply. The expected values below put the parent's frame first and
// the node's relative matrix second; swapping them would change any result that mixes a scale with
// a translation.
float3x4 product(const float3x4& a, const float3x4& b)
{
    float3x4 out;
    float3x4::multiply(out, a, b);
    return out;
}

// Elements 0, 5 and 10 are the diagonal of a matrix stored in groups of four.
float3x4 scaled(float k)
{
    float3x4 m = float3x4::identity();
    m.m[0] = m.m[5] = m.m[10] = k;
    return m;
}

// The size check comes first because the loop indexes both lists. A failed ASSERT leaves this
// helper only, so the calling test carries on with its next check.
void expectFrames(const std::vector<float3x4>& got, const std::vector<float3x4>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        Ozra::testsupport::expectNear(got[i], want[i], 1e-5f);
    }
}

}  // namespace

// Relative transforms with repeat counts under a parent of three and of two frames; the child is
// listed before its parent in one run, after it in the other.
TEST(MenuScene3DN, RelativeFramesFollowTheParentsFramesModuloTheirCount)
{
    // The parent's frames differ in their x offset, so a result shows which of them was used.
    const float3x4 P[3] = {translation3x4(1, 0, 0), translation3x4(2, 0, 0), translation3x4(3, 0, 0)};
    const float3x4 A = scaled(2), B = translation3x4(0, 5, 0);
    struct Case {
        int parentFrames;
        bool childFirst;
        std::vector<float3x4> want;
    };
    // The child's counts {2, 1} expand A and B to A, A, B. Frame i is multiplied by the parent's
    // frame i modulo the parent's count, so with two parent frames the third child frame goes back
    // to P[0].
    const Case cases[] = {
        {3, false, {product(P[0], A), product(P[1], A), product(P[2], B)}},
        {2, false, {product(P[0], A), product(P[1], A), product(P[0], B)}},
        {3, true, {product(P[0], A), product(P[1], A), product(P[2], B)}},
    };
    for (const Case& c : cases) {
        // Gives 3, 2 and 13 for the three cases, which tells them apart in a failure message.
        SCOPED_TRACE(c.parentFrames + 10 * c.childFirst);
        Builder3DN b(3);
        const std::vector<float3x4> parentFrames(P, P + c.parentFrames);
        // Node numbers follow the order of adding, from 1. They are fixed up front because the
        // child may have to name a parent that is not added yet.
        const int parent = c.childFirst ? 2 : 1, child = c.childFirst ? 1 : 2;
        int index;
        // A count of 1 for each matrix keeps the parent's frames as they are.
        auto addParent = [&] { b.node("parent", 0, index).matrix3x4Array("rmatrix4x3", parentFrames).u16Array(
                                   "rmatrix4x3_index", std::vector<uint16_t>(parentFrames.size(), 1)); };
        auto addChild = [&] { b.node("child", parent, index).matrix3x4Array("rmatrix4x3", {A, B}).u16Array(
                                  "rmatrix4x3_index", {2, 1}); };
        if (c.childFirst) {
            addChild();
            addParent();
        } else {
            addParent();
            addChild();
        }
        const MenuScene3DN s = convert(b.w);
        ASSERT_EQ(s.nodes.size(), 3u);
        expectFrames(s.nodes[std::size_t(parent)].transforms, parentFrames);
        expectFrames(s.nodes[std::size_t(child)].transforms, c.want);
        EXPECT_EQ(s.nodes[0].children, (std::vector<int32_t>{parent}));
        EXPECT_EQ(s.nodes[std::size_t(parent)].children, (std::vector<int32_t>{child}));
    }
}

// The box has no frames of its own and takes both matrices of the mesh it links to. The bone names
// node 0, so a node is appended for it under the root, with the bone's name and matrix.
TEST(MenuScene3DN, NodesWithoutFramesTakeTheirMeshsMatrixAndBonesWithoutNodesGetOne)
{
    Builder3DN b(2);
    int node, mesh, bone;
    b.node("box", 0, node).text("type", "IGAME_MESH");
    b.add("mesh", mesh).i32("node", node).matrixArray("matrix", {translation3x4(1, 0, 0), translation3x4(2, 0, 0)});
    // The mesh's number is known only once its record is added, so the link is written afterwards
    // into the node's record, the last but one.
    b.w.record(b.w.recordCount() - 2).i32("mesh", mesh);  // the node's record
    b.add("bone", bone).i32("node", 0).text("name", "hip").matrixArray("matrix", {translation3x4(0, 3, 0)});
    const MenuScene3DN s = convert(b.w);
    ASSERT_EQ(s.nodes.size(), 3u);
    EXPECT_EQ(s.nodes[1].type, "IGAME_MESH");
    expectFrames(s.nodes[1].transforms, {translation3x4(1, 0, 0), translation3x4(2, 0, 0)});
    EXPECT_EQ(s.nodes[2].name, "hip");
    EXPECT_EQ(s.nodes[2].type, "BONE NODE");
    expectFrames(s.nodes[2].transforms, {translation3x4(0, 3, 0)});
    // The bone's link is redirected from 0 to the node made for it.
    EXPECT_EQ(s.bones[std::size_t(bone)].node, 2);
    EXPECT_EQ(s.nodes[0].children, (std::vector<int32_t>{1, 2}));
}

// The first two helpers differ only in the last argument: with 15 the type reads as the first five
// characters, with 31 as empty. A user text of a single zero byte also reads as empty.
TEST(MenuScene3DN, TextsAndStringImages)
{
    Builder3DN b;
    int helper, node;
    b.add("helper", helper).stringImage28("type", "abcdefghijklmno", 5, 15);
    b.add("helper", helper).stringImage28("type", "abcdefghijklmno", 5, 31);
    b.add("helper", helper).stringImage("type", "a type of twenty chars");
    b.node("", 0, node).bytes("user_text", {0});
    const MenuScene3DN s = convert(b.w);
    ASSERT_EQ(s.helpers.size(), 4u);
    EXPECT_EQ(s.helpers[1].type, "abcde");
    EXPECT_EQ(s.helpers[2].type, "");
    EXPECT_EQ(s.helpers[3].type, "a type of twenty chars");
    EXPECT_EQ(s.nodes[1].userText, "");
}

// Parent cycles end, with the parent in progress counting as the identity; links outside their
// lists count as none.
TEST(MenuScene3DN, ParentCyclesAndOutOfRangeLinksAreHarmless)
{
    Builder3DN b;
    const float3x4 A = translation3x4(1, 0, 0), B = translation3x4(0, 1, 0);
    int n1, n2, n3;
    // Nodes 1 and 2 name each other as parent.
    b.node("a", 2, n1).matrix3x4Array("rmatrix4x3", {A}).u16Array("rmatrix4x3_index", {1});
    b.node("b", 1, n2).matrix3x4Array("rmatrix4x3", {B}).u16Array("rmatrix4x3_index", {1});
    // Each link points past the end of its list or below zero, and all of them must come out as 0,
    // which also puts this node under the root.
    b.node("c", 77, n3).i32("mesh", 5).i32("bone", -3).i32("camera", 9).i32("light", 1000).i32("helper", 4);
    int self;
    // This node is its own parent. While it is being filled it counts as the identity, so its two
    // frames are plain A.
    b.node("self", 4, self).matrix3x4Array("rmatrix4x3", {A}).u16Array("rmatrix4x3_index", {2});
    const MenuScene3DN s = convert(b.w);
    ASSERT_EQ(s.nodes.size(), 5u);
    // Node 1 is filled first: node 2 is filled on its way with node 1 in progress.
    expectFrames(s.nodes[2].transforms, {B});
    // Node 2 is finished by now with B, so node 1 gets B times A.
    expectFrames(s.nodes[1].transforms, {product(B, A)});
    const auto& c = s.nodes[3];
    EXPECT_EQ(c.parent, 0);
    EXPECT_EQ(c.mesh, 0);
    EXPECT_EQ(c.bone, 0);
    EXPECT_EQ(c.camera, 0);
    EXPECT_EQ(c.light, 0);
    EXPECT_EQ(c.helper, 0);
    expectFrames(s.nodes[4].transforms, {A, A});
}

// The stored counts claim up to two billion entries while the records hold two fields at most.
// Lists sized from the count alone would exhaust memory, so the checks bound the sizes by the
// number of fields.
TEST(MenuScene3DN, StoredCountsStopAtTheRecordsFields)
{
    Builder3DN b;
    int tb, helper;
    b.add("trianglebuffer", tb);  // no "triangle_ile"
    b.add("trianglebuffer", tb).i32("triangle_ile", 2000000000).triangles("triangle0", {{0, 1, 2}});
    b.add("helper", helper).i32("pn_int.size()", 1000000000).text("pn_int 0", "speed");
    const MenuScene3DN s = convert(b.w);
    ASSERT_EQ(s.triangleBuffers.size(), 3u);
    EXPECT_TRUE(s.triangleBuffers[1].triangleLists.empty());
    ASSERT_LE(s.triangleBuffers[2].triangleLists.size(), 3u);
    // Guards the index into the list below.
    ASSERT_GE(s.triangleBuffers[2].triangleLists.size(), 1u);
    EXPECT_EQ(s.triangleBuffers[2].triangleLists[0].size(), 1u);
    ASSERT_LE(s.helpers[1].pnInt.size(), 2u);
    EXPECT_EQ(s.helpers[1].pnInt[0], "speed");
}

// Repeat counts may expand a few bytes into gigabytes of frames: the expansion is counted
// against the container's reading budget and refused past it.
TEST(MenuScene3DN, ExpandedFramesCountAgainstTheBudget)
{
    // The big node would expand to 2000 * 65535 = 131,070,000 frames. At twelve floats each that
    // is about 6.3 GB, from roughly 100 KB of stored matrices and counts.
    Builder3DN b;
    int node;
    b.node("big", 0, node).matrix3x4Array("rmatrix4x3", std::vector<float3x4>(2000, translation3x4(1, 0, 0)))
        .u16Array("rmatrix4x3_index", std::vector<uint16_t>(2000, 65535));
    int small;
    b.node("small", 0, small).matrix3x4Array("rmatrix4x3", {translation3x4(2, 0, 0)}).u16Array("rmatrix4x3_index", {3});
    const MenuScene3DN s = convert(b.w);
    // A refused expansion leaves the node without frames, not with a part of them, and the
    // conversion goes on to the next node.
    EXPECT_TRUE(s.nodes[1].transforms.empty());
    EXPECT_LE(s.nodes[2].transforms.size(), 3u);
}

// Covers load() both ways: an accepted file gives the frame count set in the builder and prints
// nothing, while a refused one returns false, names the file in the error and leaves the scene
// without nodes.
TEST(MenuScene3DN, LoadReportsARefusedContainerByFileNameAndPrintsNothingForAnUnmarkedHeader)
{
    Builder3DN b(12);
    b.w.header.fill(0);  // no 3DN mark: read all the same, without the converter's notice
    ozra_test::MemoryFile good(b.w.bytes(), Ozra::kFileRead | Ozra::kFileSeekable, "anims/pop.3dn");
    MenuScene3DN scene;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(scene.load(good));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(scene.frames, 12.0f);

    auto bytes = b.w.bytes();
    // Three bytes off the end are enough for the container to be refused.
    bytes.resize(bytes.size() - 3);
    ozra_test::MemoryFile cut(bytes, Ozra::kFileRead | Ozra::kFileSeekable, "anims/cut.3dn");
    MenuScene3DN damaged;
    std::string error;
    EXPECT_FALSE(damaged.load(cut, &error));
    EXPECT_NE(error.find("anims/cut.3dn"), std::string::npos) << error;
    EXPECT_TRUE(damaged.nodes.empty());
}
