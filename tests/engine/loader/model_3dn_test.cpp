/*
 * Tests how a 3DN file's records become the lists of a Model3DN. Writer3DN builds records and
 * enters them in named scene lists; ModelFile3DN parses the bytes and readRecords fills the model
 * from them. Entries refer to each other by list position, and many lists begin with a -1
 * placeholder, so that index 0 can mean "none" and real entries start at 1. The tests cover which
 * field wins when several could supply a value, and the limits applied when counts or sizes in the
 * file do not fit its contents.
 */
#include "engine/loader/model_3dn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/model3dn_writer.h"

using ozra_test::translation3x4;
using ozra_test::Writer3DN;

namespace {

// Reads a model from the writer's bytes, collecting its messages.
struct ReadModel {
    Model3DN model;
    std::vector<std::string> messages;

    explicit ReadModel(const Writer3DN& w)
    {
        ModelFile3DN c;
        EXPECT_TRUE(c.readBytes(w.bytes(), "test.3dn")) << c.error();
        // Must be set before readRecords, or the messages of that call are lost. The lambda keeps
        // this pointer, so a copied ReadModel would still report into the object it came from.
        model.onMessage = [this](const char* text) { messages.push_back(text); };
        model.readRecords(c);
    }
    bool said(const std::string& part) const
    {
        // Part of a message is enough, so tests need not repeat its full wording.
        for (auto& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
};

// A node record listed in "node" with a name and a parent.
Writer3DN::Record& addNode(Writer3DN& w, const std::string& name, int parent)
{
    // Returns the record so that further fields can be chained onto it. The parent is a position
    // in the node list, not a record index.
    return w.addListed("node").text("name", name).i32("parent", parent);
}

}  // namespace

TEST(Model3DN, MinimalFileHasFpsAndEmptyLists)
{
    Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    // Goes through load with a real file object, while most tests here use ReadModel and call
    // readRecords themselves.
    ozra_test::MemoryFile f(w.bytes());
    Model3DN m;
    std::vector<std::string> messages;
    m.onMessage = [&](const char* t) { messages.push_back(t); };
    ASSERT_TRUE(m.load(f));
    EXPECT_EQ(m.fps, 30.0f);
    EXPECT_EQ(m.frames, 0.0f);
    EXPECT_TRUE(m.nodes.empty() && m.bones.empty() && m.meshes.empty() && m.materials.empty() &&
                m.vertexBuffers.empty() && m.triangleBuffers.empty() && m.textureMaps.empty() && m.files.empty() &&
                m.cameras.empty() && m.lights.empty() && m.helpers.empty() && m.layers.empty() && m.clips.empty());
    EXPECT_TRUE(messages.empty());
}

TEST(Model3DN, TruncatedFileFailsWithItsMessageAndLeavesTheModelEmpty)
{
    Writer3DN w;
    w.scene().f32("Fps", 30.0f);
    auto bytes = w.bytes();
    // One missing byte at the end is enough to refuse the file. The frame rate must not be left
    // behind from a partial read, so fps is 0 afterwards.
    bytes.pop_back();
    ozra_test::MemoryFile f(bytes, Ozra::kFileRead, "cut.3dn");
    Model3DN m;
    std::vector<std::string> messages;
    m.onMessage = [&](const char* t) { messages.push_back(t); };
    EXPECT_FALSE(m.load(f));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "3DN: truncated at byte 84 (field data) in \"cut.3dn\"");
    EXPECT_EQ(m.fps, 0.0f);
}

TEST(Model3DN, SampleModelReadsWithoutMessages)
{
    ReadModel r(ozra_test::sampleModel3DN(3, 2, 10));
    const Model3DN& m = r.model;
    EXPECT_TRUE(r.messages.empty()) << r.messages.front();
    EXPECT_EQ(m.comments, "generated sample");
    EXPECT_EQ(m.frames, 10.0f);
    // Index 0 is the placeholder, which is why the checks on records below look at index 1 and up.
    // Clips and layers have none and start at 0.
    ASSERT_EQ(m.meshes.size(), 4u);
    ASSERT_EQ(m.nodes.size(), 10u);
    EXPECT_EQ(m.files[1].file_name, "textures/grid.png");
    EXPECT_EQ(m.files[1].data.size(), 8u);
    EXPECT_EQ(m.textureMaps[1].file, 1);
    EXPECT_EQ(m.textureMaps[1].uscl, (std::vector<float>{1, 2}));
    EXPECT_EQ(m.materials[1].texture_map[16], 1);
    EXPECT_EQ(m.triangleBuffers[2].triangleLists.size(), 1u);
    EXPECT_EQ(m.triangleBuffers[2].triangleLists[0].size(), 8u);
    EXPECT_EQ(m.vertexBuffers[1].xyz.size(), 9u);
    EXPECT_EQ(m.vertexBuffers[1].bone[0].size(), 9u);
    EXPECT_EQ(m.clips[0].animName, "walk");
    EXPECT_EQ(m.clips[0].endFrame, 9);
    EXPECT_EQ(m.cameras[1].fov_deg, (std::vector<float>{60}));
    EXPECT_EQ(m.lights[1].is_omni, 1);
    EXPECT_EQ(m.lights[1].multiply, (std::vector<float>{2}));
    EXPECT_EQ(m.helpers[1].type, "spawn");
    EXPECT_EQ(m.helpers[1].pn_string, (std::vector<std::string>{"kind"}));
    EXPECT_EQ(m.helpers[1].p_string, (std::vector<std::string>{"enemy"}));
    EXPECT_EQ(m.layers, (std::vector<std::string>{"0", "lights"}));
    EXPECT_EQ(m.nodes[1].matrices.size(), 10u);          // per-frame matrices
    // Keyed matrices carry one frame number per key and are relative to matrixParent, here node 1.
    // Node 1 above has one matrix for each of the 10 frames instead.
    EXPECT_EQ(m.nodes[2].matrixKeys, (std::vector<uint16_t>{0, 5, 10}));
    EXPECT_EQ(m.nodes[2].matrixParent, 1);
    EXPECT_EQ(m.nodes[6].layer_number, 1);
    EXPECT_EQ(m.nodes[0].children, (std::vector<int32_t>{1, 5, 6, 7, 8}));
    EXPECT_EQ(m.nodes[8].children, (std::vector<int32_t>{9}));
}

TEST(Model3DN, KeyedRelativeMatricesGetRunningSumKeys)
{
    struct Case {
        std::vector<uint16_t> runs;
        std::vector<uint16_t> keys;
    };
    // The file stores run lengths and the model stores start frames: 5, 10, 20 become 0, 0 + 5 =
    // 5, 5 + 10 = 15 and 15 + 20 = 35. With a single run or none, the result is the one key 0.
    const Case cases[] = {{{5, 10, 20}, {0, 5, 15, 35}}, {{7}, {0}}, {{}, {0}}};
    for (const Case& k : cases) {
        Writer3DN w;
        w.listed("node", -1);
        addNode(w, "a", 0);
        // The plain "matrix" field is there as a decoy: the node must end up with the three
        // relative matrices, not with this one.
        addNode(w, "b", 1)
            .matrix3x4Array("rmatrix4x3", std::vector<Ozra::float3x4>(3, Ozra::float3x4::identity()))
            .u16Array("rmatrix4x3_index", k.runs)
            .matrixArray("matrix", {translation3x4(1, 2, 3)});
        ReadModel r(w);
        const Model3DN::Node& b = r.model.nodes[2];
        EXPECT_EQ(b.matrices.size(), 3u);
        EXPECT_EQ(b.matrixKeys, k.keys);
        EXPECT_EQ(b.matrixParent, 1);
    }
}

TEST(Model3DN, PerFrameMatricesComeFromMatrix4x3ElseMatrix)
{
    Writer3DN w;
    w.listed("node", -1);
    // Both fields are present, with 100 matrices against 1 and x = 1 against x = 9, so the size
    // and the first translation show which was used.
    addNode(w, "frames", 0)
        .matrix3x4Array("matrix4x3", std::vector<Ozra::float3x4>(100, translation3x4(1, 0, 0)))
        .matrixArray("matrix", {translation3x4(9, 9, 9)});
    addNode(w, "fourByFour", 0).matrixArray("matrix", {translation3x4(4, 5, 6), translation3x4(7, 8, 9)});
    ReadModel r(w);
    ASSERT_EQ(r.model.nodes[1].matrices.size(), 100u);
    EXPECT_EQ(r.model.nodes[1].matrices[0].translation().x, 1);
    // No keys means that the matrices are indexed directly by frame.
    EXPECT_TRUE(r.model.nodes[1].matrixKeys.empty());
    EXPECT_EQ(r.model.nodes[1].matrixParent, 0);
    ASSERT_EQ(r.model.nodes[2].matrices.size(), 2u);
    EXPECT_EQ(r.model.nodes[2].matrices[1].translation().z, 9);
}

TEST(Model3DN, NodesWithoutMatricesTakeTheirObjectsMatrix)
{
    Writer3DN w;
    // The x translations 1, 2 and 5 identify the source of a node's matrix: mesh 1, mesh 2 or
    // camera 1.
    w.listed("mesh", -1);
    w.addListed("mesh").matrixArray("matrix", {translation3x4(1, 0, 0)});
    w.addListed("mesh").matrixArray("matrix", {translation3x4(2, 0, 0)});
    w.listed("camera", -1);
    w.addListed("camera").matrixArray("matrix", {translation3x4(5, 0, 0)});
    addNode(w, "root", 0).i32("mesh", 1);          // node 0 never takes its object's matrix
    addNode(w, "one", 0);
    // Its translation keys already animate the node, so it does not take the matrix of mesh 1.
    addNode(w, "keys", 0).i32("mesh", 1).float3Array("trans", {{0, 0, 0}});
    addNode(w, "three", 0).i32("mesh", 2);
    addNode(w, "camera", 0).i32("camera", 1);
    // When a node names both objects the mesh is asked first, giving x = 2 and not 5.
    addNode(w, "meshFirst", 0).i32("mesh", 2).i32("camera", 1);
    ReadModel r(w);
    const auto& n = r.model.nodes;
    EXPECT_TRUE(n[0].matrices.empty());
    EXPECT_TRUE(n[1].matrices.empty());
    EXPECT_TRUE(n[2].matrices.empty());
    ASSERT_EQ(n[3].matrices.size(), 1u);
    EXPECT_EQ(n[3].matrices[0].translation().x, 2);
    EXPECT_EQ(n[4].matrices[0].translation().x, 5);
    EXPECT_EQ(n[5].matrices[0].translation().x, 2);
    // Node 0 is never anyone's child.
    for (const auto& node : n)
        for (int32_t c : node.children) EXPECT_NE(c, 0);
}

TEST(Model3DN, BonesWithoutANodeGetAGeneratedBoneNode)
{
    Writer3DN w;
    w.listed("node", -1);
    // Together with the placeholder this makes nodes 0 to 9, so a generated node lands at index
    // 10.
    for (int i = 1; i < 10; ++i) addNode(w, "n" + std::to_string(i), 0);
    // Bone 0 also has no node, but as the first entry it gets none generated.
    w.addListed("bone").i32("node", 0).text("name", "placeholder");
    for (int j = 1; j < 4; ++j) w.addListed("bone").i32("node", j).matrix("inv0_matrix", translation3x4(0, 0, float(j)));
    // Node 0 means the bone has no node of its own. The reader makes one from the bone's name and
    // matrix, hangs it under node 0 and links the two in both directions.
    w.addListed("bone").i32("node", 0).text("name", "tail").matrixArray("matrix", {translation3x4(1, 1, 1)});
    ReadModel r(w);
    const Model3DN& m = r.model;
    ASSERT_EQ(m.nodes.size(), 11u);
    EXPECT_EQ(m.bones[0].node, 0);
    EXPECT_EQ(m.bones[2].inv0_matrix.translation().z, 2);
    EXPECT_EQ(m.bones[4].node, 10);
    const Model3DN::Node& g = m.nodes[10];
    EXPECT_EQ(g.name, "tail");
    EXPECT_EQ(g.type, "BONE NODE");
    EXPECT_EQ(g.bone, 4);
    EXPECT_EQ(g.parent, 0);
    ASSERT_EQ(g.matrices.size(), 1u);
    EXPECT_EQ(m.nodes[0].children.back(), 10);
    EXPECT_TRUE(r.messages.empty()) << r.messages.front();
}

TEST(Model3DN, NoNodesAndNoBonesGiveEmptyLists)
{
    Writer3DN w;
    w.scene().f32("Frames", 5);
    w.listed("bone", -1);
    // Unlike the tail bone in the test before, this one keeps node 0, and the node list stays
    // empty.
    w.addListed("bone").i32("node", 0).text("name", "orphan");  // no node list: nothing to hang it on
    ReadModel r(w);
    EXPECT_TRUE(r.model.nodes.empty());
    EXPECT_EQ(r.model.bones.size(), 2u);
    EXPECT_EQ(r.model.bones[1].node, 0);
}

TEST(Model3DN, MaterialTextureSlotsAndFixedWordsStopAtTheirMember)
{
    Writer3DN w;
    w.listed("texture_map", -1);
    w.addListed("texture_map").bytes("file", {0, 0, 0, 0, 5, 0, 0, 0}).text("name", "t");  // 2 words for one
    w.listed("material", -1);
    w.addListed("material").i32Array("texture_map", {1, 0, 1});
    // Far longer than the list above. The reader fills the slots the material has and goes no
    // further, and the short list leaves its remaining slots at 0.
    w.addListed("material").i32Array("texture_map", std::vector<int32_t>(500, 1));
    ReadModel r(w);
    const auto& mats = r.model.materials;
    EXPECT_EQ(mats[1].texture_map[0], 1);
    EXPECT_EQ(mats[1].texture_map[2], 1);
    for (int s = 3; s < Model3DN::kTextureSlots; ++s) ASSERT_EQ(mats[1].texture_map[s], 0);
    for (int s = 0; s < Model3DN::kTextureSlots; ++s) ASSERT_EQ(mats[2].texture_map[s], 1);
    // The first word, 0, is taken and the extra 5 is ignored.
    EXPECT_EQ(r.model.textureMaps[1].file, 0);
}

TEST(Model3DN, TriangleListsFollowTheirCountCappedByTheRecord)
{
    Writer3DN w;
    w.listed("trianglebuffer", -1);
    // The count decides how many lists exist, and the number in the field name says which one is
    // filled. Here list 0 is missing and stays empty, while list 1 gets the triangle.
    w.addListed("trianglebuffer").i32("triangle_ile", 2).triangles("triangle1", {{0, 1, 2}});
    w.addListed("trianglebuffer").triangles("triangle0", {{0, 1, 2}});  // no count: no lists
    // The count is cut to the record's two fields, the count itself and "triangle0", so a huge
    // number cannot cause a huge allocation.
    w.addListed("trianglebuffer").i32("triangle_ile", 1232131).triangles("triangle0", {{0, 1, 2}});
    // A negative count is treated as no lists.
    w.addListed("trianglebuffer").i32("triangle_ile", -3);
    ReadModel r(w);
    const auto& t = r.model.triangleBuffers;
    ASSERT_EQ(t[1].triangleLists.size(), 2u);
    EXPECT_TRUE(t[1].triangleLists[0].empty());
    EXPECT_EQ(t[1].triangleLists[1].size(), 1u);
    EXPECT_TRUE(t[2].triangleLists.empty());
    EXPECT_EQ(t[3].triangleLists.size(), 2u);  // the record holds two fields
    EXPECT_EQ(t[3].triangleLists[0].size(), 1u);
    EXPECT_TRUE(t[4].triangleLists.empty());
    EXPECT_TRUE(r.said("\"triangle_ile\" = 1232131 is more than the record holds"));
}

TEST(Model3DN, TriangleBufferColourTakesTheFloatsTheFieldHas)
{
    Writer3DN w;
    w.listed("trianglebuffer", -1);
    // Two floats set x and y and leave z at 0. In the record below, the fourth float has no place
    // in the colour and is ignored.
    w.addListed("trianglebuffer").floatArray("color", {0.5f, 0.25f});
    w.addListed("trianglebuffer").floatArray("color", {1, 2, 3, 4});
    ReadModel r(w);
    const auto& t = r.model.triangleBuffers;
    EXPECT_EQ(t[1].color.x, 0.5f);
    EXPECT_EQ(t[1].color.y, 0.25f);
    EXPECT_EQ(t[1].color.z, 0.0f);
    EXPECT_EQ(t[2].color.z, 3.0f);
}

TEST(Model3DN, ClipFramesBySizeOfStartFrame)
{
    Writer3DN w;
    // The size of startFrame sets the format for both frames. Two bytes mean signed 16-bit values,
    // low byte first: FF FF is -1 and 10 00 is 16. Four bytes mean 32-bit values.
    w.addListed("animation_property").stringImage("animName", "a").bytes("startFrame", {0xFF, 0xFF}).bytes(
        "endFrame", {0x10, 0x00});
    w.addListed("animation_property").i32("startFrame", 3).i32("endFrame", 40);
    // Three bytes match neither format, so both frames stay 0, although endFrame would be readable
    // by itself.
    w.addListed("animation_property").bytes("startFrame", {1, 0, 0}).i32("endFrame", 40);
    w.addListed("animation_property").bytes("startFrame", {2, 0}).i32("endFrame", 40);  // end too long
    ReadModel r(w);
    const auto& c = r.model.clips;
    ASSERT_EQ(c.size(), 4u);  // clips have no placeholder
    EXPECT_EQ(c[0].animName, "a");
    EXPECT_EQ(c[0].startFrame, -1);
    EXPECT_EQ(c[0].endFrame, 16);
    EXPECT_EQ(c[1].startFrame, 3);
    EXPECT_EQ(c[1].endFrame, 40);
    EXPECT_EQ(c[2].startFrame, 0);
    EXPECT_EQ(c[2].endFrame, 0);
    EXPECT_EQ(c[3].startFrame, 2);
    EXPECT_EQ(c[3].endFrame, 0);
}

TEST(Model3DN, InverseBindMatrixDefaultsToIdentity)
{
    Writer3DN w;
    w.listed("mesh", -1);
    // Eight floats cannot fill a 3x4 matrix of 12. The field is ignored as a whole, so no mixture
    // of threes and identity values may appear.
    w.addListed("mesh").floatArray("inv0_matrix", std::vector<float>(8, 3));  // too short
    ReadModel r(w);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.model.meshes[1].inv0_matrix.m[i], Ozra::float3x4::identity().m[i]);
}

TEST(Model3DN, HelperNameListsAndEveryListedRecord)
{
    Writer3DN w;
    w.listed("helper", -1);
    for (int i = 0; i < 3; ++i) w.add();  // pushes the helper records' indices past the list length
    w.addListed("helper")
        .i32("node", 0)
        .stringImage("type", "a long helper type name")
        .i32("pn_float3.size()", 2)
        .text("pn_float3 0", "from")
        .text("pn_float3 1", "to")
        .float3Array("p_float3", {{1, 2, 3}, {4, 5, 6}})
        .i32("pn_node.size()", 100000);
    ReadModel r(w);
    ASSERT_EQ(r.model.helpers.size(), 2u);
    const Model3DN::Helper& h = r.model.helpers[1];
    EXPECT_EQ(h.type, "a long helper type name");
    EXPECT_EQ(h.pn_float3, (std::vector<std::string>{"from", "to"}));
    EXPECT_EQ(h.p_float3.size(), 2u);
    // The helper record has seven fields, from "node" to "pn_node.size()", and a name needs a
    // field, so the count of 100000 is cut to at most that.
    EXPECT_LE(h.pn_node.size(), 7u);
    EXPECT_TRUE(r.said("\"pn_node.size()\" = 100000"));
}

TEST(Model3DN, SceneListsLongerThanTheFileAreCut)
{
    Writer3DN w;
    // The scene is the sole record, so a list of 1000 entries cannot be genuine; two entries are
    // kept and a message gives both numbers.
    w.scene().i32Array("node", std::vector<int32_t>(1000, -1));
    ReadModel r(w);
    EXPECT_EQ(r.model.nodes.size(), 2u);
    EXPECT_TRUE(r.said("list \"node\" holds 1000 entries for 1 records"));
}

TEST(Model3DN, DataNamedOverAndOverIsReadOnlyUpToABudget)
{
    // One vertex buffer record listed 3000 times: its 12 KB would be copied 3000 times.
    Writer3DN w;
    // The reference is used again after 3000 more calls to add, which requires that the writer
    // does not move its records.
    Writer3DN::Record& vb = w.add();
    vb.float3Array("xyz", std::vector<Ozra::float3>(1000, Ozra::float3{1, 2, 3}));
    // The empty records raise the record count above 3000, so the list of that length is not cut
    // by the rule of the previous test.
    for (int i = 0; i < 3000; ++i) w.add();
    for (int i = 0; i < 3000; ++i) w.listed("vertexbuffer", vb.index());
    ReadModel r(w);
    // The limit applies to the copied data, about 36 MB if unchecked, and not to the entries. The
    // list keeps its 3000 buffers so that indices into it stay valid, but the late ones are empty.
    ASSERT_EQ(r.model.vertexBuffers.size(), 3000u);
    EXPECT_EQ(r.model.vertexBuffers.front().xyz.size(), 1000u);
    EXPECT_TRUE(r.model.vertexBuffers.back().xyz.empty());
    EXPECT_TRUE(r.said("names the same data far more often than it holds it"));
}
