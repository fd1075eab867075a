// 3DN meshes and objects: welding, normalisation, mesh delivery and the objects that place them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/loader_capture.h"
#include "tools/writers/model3dn_samples.h"

using ozra_test::Builder3DN;
using ozra_test::CapturingOnLoad;
using ozra_test::translation3x4;
using ozra_test::Writer3DN;

namespace {

Ozra::float3x4 scaled(float s)
{
    Ozra::float3x4 m = Ozra::float3x4::identity();
    // The matrix has three rows of four floats, so its diagonal lies at 0, 5 and 10; 3, 7 and 11
    // hold the translation.
    m.m[0] = m.m[5] = m.m[10] = s;
    return m;
}

// A flat grid of cells x cells squares of the given size, two triangles each.
void grid(int cells, float size, std::vector<Ozra::float3>& xyz, std::vector<std::array<int32_t, 3>>& tris)
{
    // A row of n cells has n + 1 points, so 5 cells give 36 vertices and 50 triangles.
    const int side = cells + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) xyz.push_back({float(x) * size, float(y) * size, 0});
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            // a is the cell's corner nearest the origin, and a + side is the point one row further
            // in y. With side 6, the first cell gives {0, 1, 7} and {0, 7, 6}: both share the
            // diagonal 0-7 and turn the same way.
            const int a = y * side + x;
            tris.push_back({a, a + 1, a + side + 1});
            tris.push_back({a, a + side + 1, a + side});
        }
}

}  // namespace

TEST(Loader3DNMeshes, WeldingMergesIdenticalCornersOnly)
{
    // -0.0f compares equal to 0.0f but differs in its sign bit, so this corner shows whether
    // welding compares values or bits.
    const float negativeZero = -0.0f;
    struct Case {
        const char* name;
        std::vector<Ozra::float3> xyz;
        std::vector<std::array<int32_t, 3>> triangles;
        uint32_t vertices;
    };
    // In the first case six vertices contain two repeated positions, which leaves 4. The negative
    // zero keeps one of those pairs apart, so 5 remain. In the last case six triangle corners
    // already share 4 vertices, and there is nothing to merge.
    const Case cases[] = {
        {"two shared corners", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}}, 4},
        {"-0 is not +0", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {negativeZero, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}}, 5},
        {"corners are not vertices", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}, 4},
    };
    for (const Case& c : cases) {
        Builder3DN b;
        int n;
        auto& node = b.node("m", 0, n);
        node.i32("mesh", b.mesh(n, c.xyz, c.triangles, b.material("mat")));
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r)) << c.name;
        ASSERT_EQ(r.meshes.size(), 1u) << c.name;
        EXPECT_EQ(r.meshes[0].vertexCount, c.vertices) << c.name;
    }
}

TEST(Loader3DNMeshes, SmallStaticMeshesAreNormalised)
{
    // 10 units wide, edges of 2 and 2.83 units.
    std::vector<Ozra::float3> xyz;
    std::vector<std::array<int32_t, 3>> tris;
    grid(5, 2, xyz, tris);
    struct Case {
        const char* name;
        float nodeScale;
        bool material, skinned;
        uint32_t flags;
    };
    // The grid is 10 units wide, so the node scales make it 10, 100 and 2,000 units in the scene.
    // At 100 one of the two flag bits is lost, at 2,000 both. A missing material or a skin clears
    // both even at the smallest size.
    const Case cases[] = {
        {"unit node", 1, true, false, 3},
        {"node scaled by 10", 10, true, false, 2},
        {"node scaled by 200", 200, true, false, 0},
        {"no material", 1, false, false, 0},
        {"skinned", 1, true, true, 0},
    };
    for (const Case& c : cases) {
        Builder3DN b;
        int n, bone;
        auto& node = b.node("m", 0, n).matrix("matrix", scaled(c.nodeScale));
        Writer3DN::Record* vb = nullptr;
        node.i32("mesh", b.mesh(n, xyz, tris, c.material ? b.material("mat") : 0, &vb));
        if (c.skinned) {
            b.node("bone", 0, bone).i32("bone", b.bone(bone, Ozra::float3x4::identity()));
            // Every vertex hangs with full weight on bone 1, which is what makes this mesh
            // skinned; its geometry is the same as in the other cases.
            vb->floatArray("weight0", std::vector<float>(xyz.size(), 1)).i32Array("bone0", std::vector<int32_t>(xyz.size(), 1));
        }
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r)) << c.name;
        ASSERT_EQ(r.meshes.size(), 1u) << c.name;
        const auto& m = r.meshes[0];
        EXPECT_EQ(m.flags, c.flags) << c.name;
        // A mesh that isn't normalised keeps a scale of 1 in its transform, and its positions have
        // no range to check.
        if (c.flags == 0) {
            EXPECT_EQ(m.transform.m[0], 1.0f) << c.name;
            continue;
        }
        // Positions in [-1, 1], restored by the transform.
        for (const auto& p : m.positions) EXPECT_LE(std::fabs(p.x), 1.0f) << c.name;
        // Half the width is the scale and the centre is the offset: x = -1 returns to -5 + 5 = 0
        // and x = 1 to 5 + 5 = 10. The case with node scale 10 expects the same 5, so the node's
        // scale stays out of this transform.
        EXPECT_FLOAT_EQ(m.transform.m[0], 5.0f) << c.name;
        EXPECT_FLOAT_EQ(m.transform.m[3], 5.0f) << c.name;
    }
}

TEST(Loader3DNMeshes, MeshesThatCannotBeDeliveredBecomePlainNodes)
{
    Builder3DN b;
    const int material = b.material("mat");
    int welded, shared, empty, unplaced;
    auto& weldedNode = b.node("welded", 0, welded);
    auto& sharedNode = b.node("shared", 0, shared);
    auto& emptyNode = b.node("empty", 0, empty);
    // Two triangle buffers over one exploded vertex buffer: welding the first one leaves the
    // second naming vertices that are gone.
    const std::vector<Ozra::float3> xyz = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Welding takes these six vertices down to four. The second buffer's {3, 4, 5} then points
    // past index 3, which is the reason given in the first message below.
    weldedNode.i32("mesh", b.mesh(welded, xyz, {{0, 1, 2}, {3, 4, 5}}, material));
    int tb, mesh;
    b.add("trianglebuffer", tb).i32("vertexbuffer", 1).i32("triangle_ile", 1).triangles("triangle0", {{3, 4, 5}}).i32Array(
        "material", {material});
    b.add("mesh", mesh).i32("node", shared).i32("trianglebuffer", tb);
    sharedNode.i32("mesh", mesh);
    int emptyVb, emptyTb, emptyMesh;
    // No xyz is written, so this mesh fails for want of vertices, before its triangles could
    // matter.
    b.add("vertexbuffer", emptyVb);
    b.add("trianglebuffer", emptyTb).i32("vertexbuffer", emptyVb);
    b.add("mesh", emptyMesh).i32("node", empty).i32("trianglebuffer", emptyTb);
    emptyNode.i32("mesh", emptyMesh);
    b.mesh(0, xyz, {{0, 1, 2}}, material);  // placed by no node
    (void)unplaced;

    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    // The list is complete: the mesh that no node places adds no message of its own.
    EXPECT_EQ(r.messages(), (std::vector<std::string>{
                                "3DN: mesh 2 \"shared\": tb->triangle index outside 0..3",
                                "3DN: mesh 3 \"empty\": vb->xyz.size() == 0",
                            }));
    ASSERT_EQ(r.meshes.size(), 1u);
    ASSERT_EQ(r.nodes.size(), 3u);
    // Only the node whose mesh survived is sent as an object. The other two lose their mesh but
    // keep their place in the hierarchy.
    EXPECT_EQ(r.nodes[0].callback, "onObject");
    EXPECT_EQ(r.nodes[1].callback, "onNode");
    EXPECT_EQ(r.nodes[2].callback, "onNode");
}

TEST(Loader3DNMeshes, ObjectsListTheirMaterialsAndVisibility)
{
    Builder3DN b(3);
    const int a = b.material("a");
    int n, vb, tb, mesh;
    b.add("vertexbuffer", vb).float3Array("xyz", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    // Each triangle list has its own entry in the material array: list 0 names none (0) and list 1
    // names material a.
    b.add("trianglebuffer", tb).i32("vertexbuffer", vb).i32("triangle_ile", 2).triangles("triangle0", {{0, 1, 2}})
        .triangles("triangle1", {{1, 3, 2}}).i32Array("material", {0, a});
    // The node is added after this mesh, so its index is written ahead as 1, the number the first
    // node will get.
    b.add("mesh", mesh).i32("node", 1).i32("trianglebuffer", tb).floatArray("visibility", {1, 0.5f, 0});
    b.node("o", 0, n).i32("mesh", mesh);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.objects.size(), 1u);
    ASSERT_EQ(r.objects[0].materials.size(), 2u);
    // The list without a material keeps a null entry. If it were left out, material a would move
    // to index 0 and no longer line up with its list.
    EXPECT_EQ(r.objects[0].materials[0], nullptr);
    EXPECT_NE(r.objects[0].materials[1], nullptr);
    EXPECT_EQ(r.meshes[0].lists.size(), 2u);
    auto tracks = r.tracksOf(r.nodes[0].handle);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].kind, LoaderTrack::kObject);
    EXPECT_EQ(tracks[0].visibility, (std::vector<float>{1, 0.5f, 0}));
}

TEST(Loader3DNMeshes, TextureDensityPerList)
{
    Builder3DN b;
    int n;
    auto& node = b.node("m", 0, n);
    Writer3DN::Record* vb = nullptr;
    // A right triangle of area 2 with texture area 0.5 in set 0; set 1 collapses to a point.
    node.i32("mesh", b.mesh(n, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}}, 0, &vb));
    vb->float3Array("uvw0", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).float3Array("uvw1", {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.meshes[0].parts.size(), 1u);
    EXPECT_NEAR(r.meshes[0].parts[0].values[0], 1.0f, 1e-5f);  // 0.5 * log2(2 / 0.5)
    // Set 1 has no texture area, so the ratio would divide by 0; the density is reported as 0
    // instead.
    EXPECT_EQ(r.meshes[0].parts[0].values[1], 0.0f);
}

TEST(Loader3DNMeshes, WeightsOnNoBoneCountAsZero)
{
    Builder3DN b;
    int arm, hip, knee;
    auto& armNode = b.node("arm", 0, arm);
    auto& hipNode = b.node("hip", 0, hip);
    // The number is written before the bone exists: bones count from 1 in the order of the b.bone
    // calls, hip first and knee second.
    b.node("knee", hip, knee).i32("bone", 2);
    hipNode.i32("bone", b.bone(hip, Ozra::float3x4::identity()));
    b.bone(knee, translation3x4(-1, 0, 0));
    Writer3DN::Record* vb = nullptr;
    armNode.i32("mesh", b.mesh(arm, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 0, &vb, true));
    // Vertex 1 names bone 9 (no such bone) in set 1; vertex 2 has no set-1 entries at all.
    vb->floatArray("weight0", {1, 0.5f, 1}).i32Array("bone0", {1, 2, 2}).floatArray("weight1", {0, 0.5f}).i32Array(
        "bone1", {0, 9});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.meshes.size(), 1u);
    const auto& m = r.meshes[0];
    // Three vertices with four weights each, however few sets the file supplies; the missing ones
    // have to be filled in.
    ASSERT_EQ(m.boneWeights.size(), 12u);
    // Vertex order may change with the cache order: find the vertex at (1, 0, 0).
    std::size_t v = 0;
    while (v < 3 && m.positions[v].x != 1) ++v;
    // The loop stops at 3 when no vertex matches, and the reads below would then go past the end.
    ASSERT_LT(v, 3u);
    // This entry held 0.5 on the bone that doesn't exist. Keeping the weight would pull the vertex
    // towards an unrelated bone.
    EXPECT_EQ(m.boneWeights[4 * v + 1], 0.0f);
    EXPECT_EQ(m.boneIndices[4 * v], 1.0f);  // knee is slot 1 after hip
    ASSERT_EQ(r.skins.size(), 1u);
    // The unknown bone 9 gets no slot, so the skin lists hip and knee alone.
    EXPECT_EQ(r.skins[0].bones.size(), 2u);
}

TEST(Loader3DNMeshes, ConversionWorkIsBoundedByTheFileSize)
{
    // Mesh records sharing one buffer are each converted in full; many of them over a large
    // buffer ask for far more work than the file's size allows.
    std::vector<Ozra::float3> xyz;
    // The points form a 100 x 100 grid, and vertices 0, 1 and 100 are the corner triangle (0, 0),
    // (1, 0), (0, 1). One triangle over 10,000 vertices makes the vertex buffer the main cost of
    // each conversion.
    for (int v = 0; v < 10000; ++v) xyz.push_back({float(v % 100), float(v / 100), 0});
    const std::vector<std::array<int32_t, 3>> tris = {{0, 1, 100}};
    struct Case {
        const char* name;
        int records;
        bool dropped;
    };
    // Three records ask for 30,000 vertices and two hundred for 2,000,000, though the file stores
    // the 10,000 only once.
    const Case cases[] = {{"a few records", 3, false}, {"two hundred records", 200, true}};
    for (const Case& c : cases) {
        Builder3DN b;
        const int material = b.material("mat");
        int first;
        auto& firstNode = b.node("m0", 0, first);
        const int mesh = b.mesh(first, xyz, tris, material);
        firstNode.i32("mesh", mesh);
        for (int k = 1; k < c.records; ++k) {
            int n, m;
            auto& node = b.node("m" + std::to_string(k), 0, n);
            // Each extra record names triangle buffer 1 again, so it adds a few bytes to the file
            // but a full conversion to the work.
            b.add("mesh", m).i32("node", n).i32("trianglebuffer", 1);
            node.i32("mesh", m);
        }
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r)) << c.name;
        // Every node arrives in both cases; exceeding the limit costs meshes, never nodes.
        ASSERT_EQ(r.nodes.size(), size_t(c.records)) << c.name;
        if (!c.dropped) {
            EXPECT_EQ(r.meshes.size(), size_t(c.records)) << c.name;
            EXPECT_TRUE(r.messages().empty()) << c.name;
            continue;
        }
        // The bounds are loose because the limit follows the file size: some meshes must get
        // through before it is reached, and fewer than half of them may.
        EXPECT_GT(r.meshes.size(), 0u) << c.name;
        EXPECT_LT(r.meshes.size(), 100u) << c.name;
        // The limit is reported once, not once for each dropped mesh.
        ASSERT_EQ(r.messages().size(), 1u) << c.name;
        EXPECT_NE(r.messages()[0].find("more conversion work than a file of"), std::string::npos) << r.messages()[0];
        // The objects whose meshes were dropped come as plain nodes.
        EXPECT_EQ(r.nodes.back().callback, "onNode") << c.name;
        // Meshes are converted in order, so the first record still fits the limit and the last one
        // doesn't.
        EXPECT_EQ(r.nodes.front().callback, "onObject") << c.name;
    }
}
