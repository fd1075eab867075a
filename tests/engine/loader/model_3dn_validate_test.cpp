/*
 * Checks how Model3DN::validate() repairs a model whose parts refer to one another by list index.
 * Most tests take one sound model, damage it, call validate() and then look at two things: the
 * repaired values and the messages collected through onMessage. A bad reference becomes 0, a
 * parent that closes a cycle or lies too deep becomes the root, and the children lists are
 * expected to match the parents afterwards. The message count matters as much as the text, since
 * it shows that one fault is reported once and that sound data is not reported. The last test
 * reaches the same repairs through readRecords() on a file image.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/loader/model_3dn.h"
#include "tools/writers/model3dn_samples.h"

namespace {

// A small valid model built in memory: 4 nodes, one of each object, all references sound.
Model3DN soundModel(std::vector<std::string>& messages)
{
    // The lists that get two entries leave entry 0 at its defaults and use entry 1, so a reference
    // of 1 is sound and 2 is the first bad one. Lights and helpers have one entry, so there 1 is
    // already out of range.
    Model3DN m;
    // The callback holds a reference to the caller's vector, so that vector must outlive the
    // model. Declare it before the model in each test.
    m.onMessage = [&messages](const char* t) { messages.push_back(t); };
    m.files.resize(2);
    m.textureMaps.resize(2);
    m.textureMaps[1].file = 1;
    m.materials.resize(2);
    m.materials[1].texture_map[16] = 1;
    m.vertexBuffers.resize(2);
    m.vertexBuffers[1].xyz = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m.vertexBuffers[1].normal = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // One bone number per vertex. With two bones, 1 is the highest valid number.
    m.vertexBuffers[1].bone[0] = {1, 1, 1};
    m.triangleBuffers.resize(2);
    m.triangleBuffers[1].vertexbuffer = 1;
    m.triangleBuffers[1].triangleLists = {{{{0, 1, 2}}}};
    m.triangleBuffers[1].material = {1};
    m.meshes.resize(2);
    m.meshes[1].node = 1;
    m.meshes[1].trianglebuffer = 1;
    m.bones.resize(2);
    m.bones[1].node = 2;
    m.cameras.resize(2);
    m.cameras[1].node = 3;
    m.lights.resize(1);
    m.helpers.resize(1);
    m.nodes.resize(4);
    m.nodes[1].mesh = 1;
    m.nodes[2].bone = 1;
    m.nodes[2].parent = 1;
    m.nodes[3].camera = 1;
    m.nodes[1].parent = 0;
    m.nodes[3].parent = 2;
    // The children lists mirror the parents set above, giving the chain 0 -> 1 -> 2 -> 3. If you
    // change a parent here, change the matching list too, or the sound model no longer agrees with
    // itself.
    m.nodes[0].children = {1};
    m.nodes[1].children = {2};
    m.nodes[2].children = {3};
    return m;
}

bool said(const std::vector<std::string>& messages, const std::string& part)
{
    for (auto& m : messages)
        if (m.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(Model3DNValidate, SoundModelIsLeftAlone)
{
    std::vector<std::string> messages;
    Model3DN m = soundModel(messages);
    m.validate();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(m.nodes[2].children, (std::vector<int32_t>{3}));
}

TEST(Model3DNValidate, ReferencesOutsideTheirListBecomeZeroWithAMessage)
{
    // One row per kind of reference: the message expected, a function that breaks one thing in a
    // fresh model, and one that reads the broken value back. The lambdas capture nothing, which is
    // what lets them convert to plain function pointers. A new kind of reference needs a new row
    // here.
    struct Case {
        const char* message;
        void (*breakIt)(Model3DN&);
        int32_t (*read)(const Model3DN&);
    };
    // Single references are named by value, but texture slots, vertex indices and bone numbers are
    // counted per object. For example, the triangle {0, 3, -1} over three vertices has two indices
    // outside 0..2, so the message says 2, and index[1], the former 3, must read 0.
    const Case cases[] = {
        {"texture map 1: file 5", [](Model3DN& m) { m.textureMaps[1].file = 5; },
         [](const Model3DN& m) { return m.textureMaps[1].file; }},
        {"material 1: 1 texture slots", [](Model3DN& m) { m.materials[1].texture_map[300] = -4; },
         [](const Model3DN& m) { return m.materials[1].texture_map[300]; }},
        {"triangle buffer 1: vertex buffer 2", [](Model3DN& m) { m.triangleBuffers[1].vertexbuffer = 2; },
         [](const Model3DN& m) { return m.triangleBuffers[1].vertexbuffer; }},
        {"triangle buffer 1: material 9", [](Model3DN& m) { m.triangleBuffers[1].material = {9}; },
         [](const Model3DN& m) { return m.triangleBuffers[1].material[0]; }},
        {"mesh 1: node 4", [](Model3DN& m) { m.meshes[1].node = 4; }, [](const Model3DN& m) { return m.meshes[1].node; }},
        {"mesh 1: triangle buffer -1", [](Model3DN& m) { m.meshes[1].trianglebuffer = -1; },
         [](const Model3DN& m) { return m.meshes[1].trianglebuffer; }},
        {"bone 1: node 40", [](Model3DN& m) { m.bones[1].node = 40; }, [](const Model3DN& m) { return m.bones[1].node; }},
        {"camera 1: node 4", [](Model3DN& m) { m.cameras[1].node = 4; },
         [](const Model3DN& m) { return m.cameras[1].node; }},
        {"light 0: node 7", [](Model3DN& m) { m.lights[0].node = 7; }, [](const Model3DN& m) { return m.lights[0].node; }},
        {"helper 0: node 7", [](Model3DN& m) { m.helpers[0].node = 7; },
         [](const Model3DN& m) { return m.helpers[0].node; }},
        {"node 1: mesh 2", [](Model3DN& m) { m.nodes[1].mesh = 2; }, [](const Model3DN& m) { return m.nodes[1].mesh; }},
        {"node 2: bone 2", [](Model3DN& m) { m.nodes[2].bone = 2; }, [](const Model3DN& m) { return m.nodes[2].bone; }},
        {"node 3: camera 2", [](Model3DN& m) { m.nodes[3].camera = 2; },
         [](const Model3DN& m) { return m.nodes[3].camera; }},
        {"node 3: light 1", [](Model3DN& m) { m.nodes[3].light = 1; }, [](const Model3DN& m) { return m.nodes[3].light; }},
        {"node 0: helper 1", [](Model3DN& m) { m.nodes[0].helper = 1; },
         [](const Model3DN& m) { return m.nodes[0].helper; }},
        {"node 2: parent 4", [](Model3DN& m) { m.nodes[2].parent = 4; },
         [](const Model3DN& m) { return m.nodes[2].parent; }},
        {"triangle buffer 1: 2 vertex indices", [](Model3DN& m) { m.triangleBuffers[1].triangleLists[0][0] = {{0, 3, -1}}; },
         [](const Model3DN& m) { return m.triangleBuffers[1].triangleLists[0][0].index[1]; }},
        {"vertex buffer 1: 1 bone numbers", [](Model3DN& m) { m.vertexBuffers[1].bone[0][2] = 2; },
         [](const Model3DN& m) { return m.vertexBuffers[1].bone[0][2]; }},
    };
    for (const Case& k : cases) {
        std::vector<std::string> messages;
        // A fresh model for each row keeps one row's damage from adding messages to the next.
        Model3DN m = soundModel(messages);
        k.breakIt(m);
        m.validate();
        EXPECT_EQ(k.read(m), 0) << k.message;
        // Must be an ASSERT, since the next line reads messages[0]. Exactly one message also shows
        // that a repair does not set off further complaints.
        ASSERT_EQ(messages.size(), 1u) << k.message;
        EXPECT_NE(messages[0].find(k.message), std::string::npos) << messages[0];
    }
}

TEST(Model3DNValidate, ParentCyclesAndSelfParentsMoveUnderTheRoot)
{
    std::vector<std::string> messages;
    Model3DN m = soundModel(messages);
    m.nodes.resize(7);
    // 4 -> 5 -> 6 -> 4 is a cycle; 3 names itself; 1 has keyed matrices under node 6.
    m.nodes[4].parent = 5;
    m.nodes[5].parent = 6;
    m.nodes[6].parent = 4;
    m.nodes[3].parent = 3;
    // The parent and the matrix parent are both wrong, yet the count at the end allows one message
    // for this node, so the matrix parent is put right without a message of its own.
    m.nodes[3].matrixParent = 3;
    m.validate();
    EXPECT_EQ(m.nodes[3].parent, 0);
    EXPECT_EQ(m.nodes[3].matrixParent, 0);
    EXPECT_EQ(m.nodes[6].parent, 0);  // the walk from 4 closes the cycle at 6
    EXPECT_EQ(m.nodes[4].parent, 5);
    EXPECT_EQ(m.nodes[5].parent, 6);
    // Children are rebuilt from the repaired parents in rising node order. Node 1 was there
    // before, 3 and 6 have just moved, and node 2 loses its former child 3.
    EXPECT_EQ(m.nodes[0].children, (std::vector<int32_t>{1, 3, 6}));
    EXPECT_EQ(m.nodes[6].children, (std::vector<int32_t>{5}));
    EXPECT_EQ(m.nodes[2].children, std::vector<int32_t>{});
    EXPECT_TRUE(said(messages, "node 3 \"\": parent 3 closes a cycle"));
    EXPECT_TRUE(said(messages, "node 6 \"\": parent 4 closes a cycle"));
    EXPECT_EQ(messages.size(), 2u);
}

TEST(Model3DNValidate, HierarchiesDeeperThanTheCapAreCut)
{
    std::vector<std::string> messages;
    Model3DN m;
    m.onMessage = [&messages](const char* t) { messages.push_back(t); };
    const int count = Model3DN::kMaxNodeDepth + 100;
    // One more than count, because node 0 is the root and node k then lies exactly k levels below
    // it.
    m.nodes.resize(std::size_t(count) + 1);
    // Node k hangs under node k - 1, listed deepest first so the walk starts at the bottom.
    for (int k = 1; k <= count; ++k) m.nodes[k].parent = k - 1;
    m.validate();
    EXPECT_EQ(m.nodes[Model3DN::kMaxNodeDepth].parent, Model3DN::kMaxNodeDepth - 1);
    // Cutting one link is enough. With the cap of 1024 named in the message, node 1025 moves under
    // the root and takes nodes 1026 to 1124 with it. That branch is now 100 levels deep, within
    // the cap, so no second message follows.
    EXPECT_EQ(m.nodes[Model3DN::kMaxNodeDepth + 1].parent, 0);
    EXPECT_EQ(m.nodes[Model3DN::kMaxNodeDepth + 2].parent, Model3DN::kMaxNodeDepth + 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("lies deeper than 1024 levels"), std::string::npos);
    EXPECT_EQ(m.nodes[0].children, (std::vector<int32_t>{1, Model3DN::kMaxNodeDepth + 1}));
}

TEST(Model3DNValidate, VertexStreamsAreMadeAsLongAsThePositions)
{
    std::vector<std::string> messages;
    Model3DN m = soundModel(messages);
    // The three positions set the length. Normals are too short (1), uvw[3] too long (5) and
    // weight[0] too short (2), which makes the 3 streams of the message. The bone stream already
    // has three entries and is not counted.
    m.vertexBuffers[1].normal.resize(1);
    m.vertexBuffers[1].uvw[3].resize(5);
    m.vertexBuffers[1].weight[0].resize(2, 1.0f);
    m.validate();
    EXPECT_EQ(m.vertexBuffers[1].normal.size(), 3u);
    EXPECT_EQ(m.vertexBuffers[1].uvw[3].size(), 3u);
    // Existing weights are kept and the missing third one is filled with 0.
    EXPECT_EQ(m.vertexBuffers[1].weight[0], (std::vector<float>{1, 1, 0}));
    // An empty stream means the data is absent, so it is not filled up to three entries.
    EXPECT_TRUE(m.vertexBuffers[1].uvw[0].empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("vertex buffer 1: 3 streams not 3 long"), std::string::npos) << messages[0];
}

TEST(Model3DNValidate, FileWithABadParentIsRepairedWhenRead)
{
    ozra_test::Writer3DN w;
    w.listed("node", -1);
    w.addListed("node").text("name", "a").i32("parent", 77).matrix3x4Array(
        "rmatrix4x3", {Ozra::float3x4::identity()});
    w.addListed("node").text("name", "b").i32("parent", 1);
    ModelFile3DN c;
    ASSERT_TRUE(c.readBytes(w.bytes(), "x.3dn"));
    Model3DN m;
    std::vector<std::string> messages;
    // Set before readRecords(), because the repair happens during that call and the test never
    // calls validate() itself.
    m.onMessage = [&messages](const char* t) { messages.push_back(t); };
    m.readRecords(c);
    // The file's nodes become 1 and 2 behind the root, so 77 lies outside 0..2. The bad number
    // must not survive in matrixParent either.
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[1].matrixParent, 0);
    EXPECT_EQ(m.nodes[0].children, (std::vector<int32_t>{1}));
    // The second node's parent 1 is sound and stays, so the children lists come from the parents
    // after the repair.
    EXPECT_EQ(m.nodes[1].children, (std::vector<int32_t>{2}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "3DN: node 1: parent 77 is not in 0..2; set to 0");
}
