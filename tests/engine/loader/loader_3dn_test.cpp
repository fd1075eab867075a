/*
 * Feeds small 3DN models to the loader and compares what arrives at the callbacks with hand-worked
 * expectations. Apart from one ready-made demo model, the input is assembled in memory by
 * Builder3DN, whose calls hand back the number of the new record so that later records can refer
 * to it. A CapturingOnLoad takes the delivery and keeps both a text trace and the nodes, meshes,
 * lights, tracks and messages. The tests must therefore add records first, load second and look at
 * the capture last.
 */
#include "engine/loader/loader_3dn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/loader_capture.h"
#include "tools/writers/model3dn_samples.h"

using ozra_test::Builder3DN;
using ozra_test::CapturingOnLoad;
using ozra_test::translation3x4;

namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// emptiness themselves.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing property gives -12345, a value no test expects, so the comparison in the caller fails
// instead of a null pointer being read.
float floatProperty(const LoaderNode& node, const char* name)
{
    const LoaderProperty* p = findProperty(node.properties, name);
    return p ? p->asFloat() : -12345.0f;
}

// The first property of that name wins. The fallback of four times -1 matches none of the colours
// or distances expected below, so a missing property shows up as a failed comparison.
Ozra::float4 float4Property(const std::vector<LoaderProperty>& list, const char* name)
{
    for (const LoaderProperty& p : list)
        if (std::string(p.name) == name) return {p.floatAt(0), p.floatAt(1), p.floatAt(2), p.floatAt(3)};
    return {-1, -1, -1, -1};
}

}  // namespace

TEST(Loader3DN, DemoModelDeliversItsGoldenTrace)
{
    // Numbers in the two traces may differ by the tolerance of 1e-4, so small rounding differences
    // do not fail the test. On a mismatch the whole new trace is printed after the reason.
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(ozra_test::demoModel3DN(), r));
    const std::string golden = readText(std::string(OZRA_TESTS_DIR) + "/engine/loader/golden/demo_model.trace");
    // Stops here when the golden file is missing or empty; otherwise the comparison would report a
    // misleading difference.
    ASSERT_FALSE(golden.empty());
    std::string why;
    EXPECT_TRUE(ozra_test::compareTraces(golden, r.trace(), 1e-4, &why)) << why << "\n" << r.trace();
}

TEST(Loader3DN, EmptyModelDeliversSceneInfoAndTheDefaultAnimationOnly)
{
    // The frame count is deliberately fractional: the scene info must keep 12.7, while the end of
    // the default animation is the whole number 12. The animation is handle #1 because the scene
    // info takes no handle.
    Builder3DN b(12.7f, 25);
    CapturingOnLoad r;
    EXPECT_TRUE(ozra_test::load3DN(b.w, r));
    EXPECT_EQ(r.trace(),
              "onSceneInfo\n"
              "  properties 2\n"
              "    \"fps_3dn\" float 25\n"
              "    \"frames_3dn\" float 12.7\n"
              "onAnimation -> #1\n"
              "  properties 3\n"
              "    \"name\" string \"default\"\n"
              "    \"start\" int 0\n"
              "    \"end\" int 12\n");
}

TEST(Loader3DN, UnreadableFileStopsAfterTheSceneInfo)
{
    Builder3DN b(10);
    int n;
    b.node("a", 0, n);
    auto bytes = b.w.bytes();
    // Cutting three bytes off the end leaves a file whose start is still readable. The scene info
    // is therefore delivered before the damage is noticed, and load() then returns false with a
    // single message and no animation or node.
    bytes.resize(bytes.size() - 3);
    ozra_test::MemoryFile file(bytes, Ozra::kFileRead, "cut.3dn");
    Loader::Loader3DN loader(&file, true, nullptr);
    CapturingOnLoad r;
    EXPECT_FALSE(loader.load(&r));
    EXPECT_EQ(r.count("onSceneInfo"), 1);
    EXPECT_EQ(r.count("onAnimation") + r.count("onNode"), 0);
    ASSERT_EQ(r.messages().size(), 1u);
}

TEST(Loader3DN, DuplicateNamesGetNumberedSuffixes)
{
    Builder3DN b;
    int n;
    // The first holder of a name keeps it and later ones try _0, _1 and so on until a free one is
    // found. As "N_0" is already taken by a real node, the second "N" becomes "N_1" and the third
    // "N_2", while the second "M" can have "M_0".
    for (const char* name : {"N_0", "N", "N", "N", "M", "M"}) b.node(name, 0, n);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    std::vector<std::string> names;
    for (const auto& node : r.nodes) names.push_back(node.name);
    EXPECT_EQ(names, (std::vector<std::string>{"N_0", "N", "N_1", "N_2", "M", "M_0"}));
}

// One source node that is bone, mesh and light at once has to arrive as three: the bone keeps the
// name, and the mesh and the light become its children with ".mesh" and ".light" added.
TEST(Loader3DN, BoneNodeWithMeshAndLightIsSplit)
{
    Builder3DN b;
    const int material = b.material("m");
    int hip;
    auto& hipNode = b.node("hip", 0, hip).matrix("matrix", translation3x4(0, 1, 0));
    const int mesh = b.mesh(hip, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, material);
    int light;
    b.add("light", light).i32("node", hip).i32("is_omni", 1).float3Array("color", {{1, 1, 1}}).floatArray("multiply", {1})
        .floatArray("far_atten_end", {5}).floatArray("angle_small", {1}).floatArray("angle_big", {2});
    // The node is completed last, because the numbers of its bone, mesh and light are known only
    // after those records have been added.
    hipNode.i32("bone", b.bone(hip, Ozra::float3x4::identity())).i32("mesh", mesh).i32("light", light);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    const auto* bone = r.node("hip");
    const auto* meshNode = r.node("hip.mesh");
    const auto* lightNode = r.node("hip.light");
    // The three pointers are null when no node of that name was delivered, so they are checked
    // before they are followed.
    ASSERT_TRUE(bone && meshNode && lightNode);
    EXPECT_EQ(bone->callback, "onBone");
    EXPECT_EQ(meshNode->callback, "onObject");
    EXPECT_EQ(lightNode->callback, "onLight");
    EXPECT_EQ(meshNode->parent, bone->handle);
    EXPECT_EQ(lightNode->parent, bone->handle);
    // The split node sits on its bone node: no offset of its own.
    EXPECT_EQ(meshNode->head.position.y, 0.0f);
}

TEST(Loader3DN, MirroredRestMatrixStaysInTheResidual)
{
    Builder3DN b;
    const int material = b.material("m");
    int n;
    Ozra::float3x4 mirrored = translation3x4(1, 2, 3);
    // Turns the X axis round, which no combination of rotation, position and positive scale can
    // express.
    mirrored.m[0] = -1;
    auto& node = b.node("mirror", 0, n).matrix("matrix", mirrored);
    node.i32("mesh", b.mesh(n, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, material));
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.meshes.size(), 1u);
    ASSERT_EQ(r.nodes.size(), 1u);
    // The node is placed rigidly; the mirror reaches the vertices through the mesh.
    const LoaderNode& head = r.nodes[0].head;
    EXPECT_FLOAT_EQ(head.scale, 1.0f);
    EXPECT_FLOAT_EQ(head.position.x, 1.0f);
    const ozra_test::CapturedMesh& m = r.meshes[0];
    // The triangle has x values 0 and 1. Mirrored and moved by 1 they become 1 - x, that is 1 and
    // 0, so the smallest is 0. Without the mirror they would be 1 and 2 and the smallest would be
    // 1.
    float minX = 1e9f;
    for (const auto& p : m.positions) {
        Ozra::float3 world;
        Ozra::float3x4::transformPoint(m.transform, world, p);
        minX = std::min(minX, world.x);
    }
    EXPECT_NEAR(minX, 0.0f, 1e-5f);
}

TEST(Loader3DN, TexturesAndMaterials)
{
    // The second round loads the same model with textures switched off, which must change the
    // messages and the texture parameters but not the material's settings.
    for (bool textures : {true, false}) {
        Builder3DN b;
        const int map = b.texture("a.png", {1, 2, 3});
        // Two faulty textures follow the good one: number 2 points to a file record without data,
        // number 3 to file 0, which is no record. Each has its own message, and loading goes on.
        int emptyFile, noData, noName;
        b.add("file", emptyFile).text("file_name", "empty.png");
        b.add("texture_map", noData).i32("file", emptyFile);
        b.add("texture_map", noName).i32("file", 0);
        // A slot value of 0 means no texture, as records count from 1. There are 101 entries so
        // that index 100 is the last valid one. Slots 16 and 100 share the good texture, and slot
        // 80 gets the one without data, which must yield no parameter.
        std::vector<int32_t> slots(101, 0);
        slots[16] = map;
        slots[80] = noData;
        slots[100] = map;
        int glow;
        b.add("material", glow).text("name", "glow").i32Array("texture_map", slots);
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r, textures));
        std::vector<std::string> expected = {"3DN: Texture 2 File 2 data.size() == 0",
                                             "3DN: Texture 3 File 0 file_name.length() == 0"};
        // The message for texture 1 belongs in front because the messages follow the order of the
        // textures.
        if (!textures) expected.insert(expected.begin(), "3DN: Texture 1 File 1 failed to load");
        EXPECT_EQ(r.messages(), expected);
        ASSERT_EQ(r.materials.size(), 1u);
        const LoaderMaterial& m = r.materials[0];
        ASSERT_EQ(m.settings.size(), 2u);
        EXPECT_STREQ(m.settings[1].name, "blend");
        EXPECT_STREQ(m.settings[1].asString(), "ADD ONE ONE");
        std::vector<std::string> parameters;
        for (const LoaderProperty& p : m.parameters) parameters.push_back(p.name);
        if (textures) EXPECT_EQ(parameters, (std::vector<std::string>{"TexDiffuse", "TexDUDV"}));
        else EXPECT_TRUE(parameters.empty());
    }
}

TEST(Loader3DN, NodesArriveAfterTheirParents)
{
    Builder3DN b;
    int child, parent;
    // Nodes count from 1 in the order they are added, and 0 means no parent. The 2 therefore
    // refers to the node added next, so the loader has to reorder the two.
    b.node("child", 2, child);
    b.node("parent", 0, parent);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.nodes.size(), 2u);
    EXPECT_EQ(r.nodes[0].name, "parent");
    EXPECT_EQ(r.nodes[1].name, "child");
    EXPECT_EQ(r.nodes[1].parent, r.nodes[0].handle);
    EXPECT_EQ(r.nodes[0].parent, nullptr);
}

TEST(Loader3DN, CameraValuesAndDefaults)
{
    Builder3DN b;
    int a, c, ca, cc;
    // The camera and its node point at each other by number; this one gets no values, so the
    // defaults of 90, 0.25 and 3500 must appear. The second camera has two field of view values,
    // of which the node takes the first, 45.
    b.node("plain", 0, a).i32("camera", 1);
    b.node("set", 0, c).i32("camera", 2);
    b.add("camera", ca).i32("node", a);
    b.add("camera", cc).i32("node", c).floatArray("fov_deg", {45, 50}).floatArray("near_clip", {1}).floatArray("far_clip", {99});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.nodes.size(), 2u);
    const LoaderNode& plain = r.nodes[0].head;
    EXPECT_STREQ(findProperty(plain.properties, "type")->asString(), "camera");
    EXPECT_EQ(floatProperty(plain, "fovy"), 90.0f);
    EXPECT_EQ(floatProperty(plain, "znear"), 0.25f);
    EXPECT_EQ(floatProperty(plain, "zfar"), 3500.0f);
    EXPECT_EQ(floatProperty(r.nodes[1].head, "fovy"), 45.0f);
    EXPECT_EQ(floatProperty(r.nodes[1].head, "zfar"), 99.0f);
    // The default animation spans frame 0 only (no frames in the file): no field of view.
    EXPECT_TRUE(r.tracksOf(r.nodes[1].handle).empty());
}

TEST(Loader3DN, CameraFieldOfViewPastItsTrackHoldsTheLastValue)
{
    Builder3DN b(5);
    int c, cam;
    b.node("cam", 0, c).i32("camera", 1);
    b.add("camera", cam).i32("node", c).floatArray("fov_deg", {40, 41, 42});
    // The end frame of a clip is not part of it: 0 to 2 covers frames 0 and 1, giving 40 and 41.
    // Frames 1 to 4 of the second clip reach past the three values, so 42 is repeated for frames 3
    // and 4.
    b.clip("inside", 0, 2);
    b.clip("past", 1, 5);
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    auto tracks = r.tracksOf(r.nodes[0].handle);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].kind, LoaderTrack::kCamera);
    EXPECT_EQ(tracks[0].fieldOfView, (std::vector<float>{40, 41}));
    EXPECT_EQ(tracks[1].fieldOfView, (std::vector<float>{41, 42, 42, 42}));
}

TEST(Loader3DN, LightRolesByNameTags)
{
    struct Case {
        const char* name;
        const char* callback;  // onLight, or "" for an environment
        bool global;
        int type;
    };
    // A tag counts at the start of the name and in upper or lower case, so "key !sun" stays an
    // ordinary point light. "!glo" also needs a number other than 0; with 0 or x the light remains
    // a light. In "!glo=1 !fog" the first tag decides.
    const Case cases[] = {
        {"!SUN key", "onLight", true, 0},
        {"key !sun", "onLight", false, 2},
        {"!Amb fill", "onLight", true, 0},
        {"!glo=0.5 sky", "", false, 0},
        {"!glo=0 sky", "onLight", false, 2},
        {"!glo=x sky", "onLight", false, 2},
        {"!fog min=10 max=200", "", false, 0},
        {"!glo=1 !fog", "", false, 0},
    };
    for (const Case& k : cases) {
        Builder3DN b;
        int n, l;
        b.node(k.name, 0, n).i32("light", 1);
        b.add("light", l).i32("node", n).i32("is_omni", 1).i32("shadows", 1).float3Array("color", {{1, 0.5f, 0}})
            .floatArray("multiply", {2}).floatArray("far_atten_end", {50}).floatArray("angle_small", {90})
            .floatArray("angle_big", {180});
        CapturingOnLoad r;
        ASSERT_TRUE(ozra_test::load3DN(b.w, r)) << k.name;
        EXPECT_TRUE(r.messages().empty()) << k.name;
        if (std::string(k.callback) == "onLight") {
            ASSERT_EQ(r.lights.size(), 1u) << k.name;
            const LoaderLight& light = r.lights[0];
            EXPECT_EQ(light.global, k.global) << k.name;
            EXPECT_EQ(light.type, k.type) << k.name;
            EXPECT_EQ(light.shadowMode, k.global ? 4 : 1) << k.name;
            // The colour is multiplied by the multiplier: 1 times 2 gives x = 2. The fourth
            // component carries the multiplier itself.
            EXPECT_FLOAT_EQ(light.colour.x, 2.0f);
            EXPECT_FLOAT_EQ(light.colour.w, 2.0f);
            EXPECT_FLOAT_EQ(light.farDistance, 50.0f);
            // The outer angle comes from angle_big and is converted from degrees to radians, so
            // 180 becomes pi.
            EXPECT_FLOAT_EQ(light.outerAngle, 3.1415927f);
            continue;
        }
        EXPECT_TRUE(r.lights.empty()) << k.name;
        ASSERT_EQ(r.environments.size(), 1u) << k.name;
        const auto& env = r.environments[0];
        const bool fog = std::string(k.name).starts_with("!fog");
        // The property is read by its position, so this also fixes the order in which the
        // environment's properties are sent.
        EXPECT_STREQ(env[3].asString(), fog ? "Fog" : "Ambient") << k.name;
        const Ozra::float4 colour = float4Property(env, "#color");
        if (fog) {
            EXPECT_EQ(colour.w, 1.0f);
            EXPECT_EQ(float4Property(env, "#distance.near").x, 10.0f);
            EXPECT_EQ(float4Property(env, "#distance.far").x, 200.0f);
            EXPECT_EQ(env.size(), 9u);
        } else {
            // The number after "!glo=" scales the colour on top of the multiplier 2: 1 gives 2 and
            // 0.5 gives 1. Fog differs in that its fourth component stays 1.
            const float E = std::string(k.name).starts_with("!glo=1") ? 2.0f : 1.0f;
            EXPECT_FLOAT_EQ(colour.x, E);
            EXPECT_FLOAT_EQ(colour.y, 0.5f * E);
            EXPECT_FLOAT_EQ(colour.w, E);
        }
    }
}

TEST(Loader3DN, EmptyLightTracksReadAsNeutralValuesWithMessages)
{
    Builder3DN b(3);
    int n, l;
    b.node("bare", 0, n).i32("light", 1);
    // The variable l only takes the child's number here and is overwritten by the light's number
    // on the next line.
    b.node("child", n, l);
    b.add("light", l).i32("node", n).float3Array("color", {{1, 0, 0}, {0, 1, 0}});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    EXPECT_EQ(r.messages(), (std::vector<std::string>{
                                "3DN: light 1 \"bare\": multiply is empty; 1 used",
                                "3DN: light 1 \"bare\": neither omni, spot nor directional; sent as a point light",
                                "3DN: light 1 \"bare\": far_atten_end is empty; 0 used",
                                "3DN: light 1 \"bare\": angle_small is empty; 0 used",
                                "3DN: light 1 \"bare\": angle_big is empty; 0 used",
                            }));
    ASSERT_EQ(r.lights.size(), 1u);
    EXPECT_EQ(r.lights[0].type, 2);
    EXPECT_EQ(r.lights[0].colour.x, 1.0f);
    EXPECT_EQ(r.lights[0].colour.w, 1.0f);
    // The colour track wraps over the three frames; the multiplier counts as 1.
    auto tracks = r.tracksOf(r.nodes[0].handle);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].kind, LoaderTrack::kLight);
    ASSERT_EQ(tracks[0].colours.size(), 3u);
    // Frame 2 reads colour 2 mod 2 = 0, the red one, so x is 1. Holding the last value, as the
    // camera track does, would give green with x = 0.
    EXPECT_EQ(tracks[0].colours[2].x, 1.0f);
}

// An environment has no node of its own to hang children on. When the light has a child, its node
// must also be sent through onNode, so that the child has a parent handle.
TEST(Loader3DN, EnvironmentLightWithChildrenIsSentAsAPlainNode)
{
    Builder3DN b;
    int n, c, l;
    b.node("!fog min=1", 0, n).i32("light", 1);
    b.node("child", n, c);
    b.add("light", l).i32("node", n).float3Array("color", {{1, 1, 1}}).floatArray("multiply", {1});
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    ASSERT_EQ(r.environments.size(), 1u);
    ASSERT_EQ(r.nodes.size(), 2u);
    EXPECT_EQ(r.nodes[0].callback, "onNode");
    EXPECT_EQ(r.nodes[1].parent, r.nodes[0].handle);
}

TEST(Loader3DN, LayersFromTheFirst)
{
    Builder3DN b;
    int n;
    b.node("a", 0, n, 1);
    b.layer("0");
    b.layer("props");
    CapturingOnLoad r;
    ASSERT_TRUE(ozra_test::load3DN(b.w, r));
    EXPECT_EQ(r.count("onLayer"), 2);
    EXPECT_EQ(r.nodes[0].layer, 1);
    // Handles are numbered across all kinds of records, not per layer, so #4 depends on what was
    // delivered before and changes when the order of delivery does.
    EXPECT_NE(r.trace().find("onLayer -> #4\n  properties 1\n    \"name\" string \"props\""), std::string::npos);
}
