/*
 * Checks the COLLADA loader by building small XML documents from string helpers, loading them from
 * memory and inspecting what the callbacks received. The helpers nest: sources go into a geometry,
 * and geometries and nodes go into a document. load() then takes the same route as a real caller,
 * through the factory, and returns the result flag with the captured records. Besides vertex
 * sharing, names and units, the tests pin how the loader treats malformed, oversized and
 * self-referring input, and that its numbers do not depend on the process locale.
 */
#include "engine/loader/loader_dae.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/file_fixtures.h"
#include "tests/support/recording_on_load.h"

using ozra_test::Bytes;
using ozra_test::MemoryFile;

namespace {

// Keeps what the tests look at of the delivered records, besides the trace.
struct Capture : ozra_test::RecordingOnLoad {
    struct Node {
        std::string name;
        LoaderHandle parent;
        Ozra::float3 position;
        float scale;
    };
    // Normals and texture coordinates stay empty when the mesh was delivered without them;
    // otherwise they have one entry per vertex, like the positions.
    struct Mesh {
        std::vector<Ozra::float3> positions, normals;
        std::vector<Ozra::float2> uv;
        std::vector<std::vector<uint32_t>> lists;
        Ozra::float3x4 transform;
    };
    std::vector<Node> nodes, objects;
    std::vector<Mesh> meshes;
    // Entry i holds the materials of objects[i], as both are filled in the same callback.
    std::vector<std::vector<LoaderHandle>> objectMaterials;
    std::vector<LoaderHandle> materials;

    // A missing name becomes an empty string and a missing parent null, so a node at the top of
    // the scene can be recognised by its null parent.
    static Node head(const LoaderNode& n)
    {
        const LoaderProperty* name = findProperty(n.properties, "name");
        const LoaderProperty* parent = findProperty(n.properties, "parent");
        return {name ? name->asString() : "", parent ? parent->asReference() : nullptr, n.position, n.scale};
    }
    LoaderHandle onNode(const LoaderNode& n) override
    {
        // The record is copied first and then passed to the base class, which supplies the handle
        // and keeps the trace and the counts.
        nodes.push_back(head(n));
        return RecordingOnLoad::onNode(n);
    }
    LoaderHandle onObject(const LoaderObject& o) override
    {
        objects.push_back(head(o));
        objectMaterials.emplace_back(o.materials.begin(), o.materials.end());
        return RecordingOnLoad::onObject(o);
    }
    LoaderHandle onMaterial(const LoaderMaterial& m) override
    {
        // Here the base class has to be called first, because the handle to be stored is its
        // return value.
        materials.push_back(RecordingOnLoad::onMaterial(m));
        return materials.back();
    }
    LoaderHandle onMesh(const LoaderMesh& m) override
    {
        const MeshCreateInfo& g = m.geometry;
        Mesh out;
        // Everything is copied out of the raw arrays, so the tests do not depend on how long the
        // loader keeps them.
        out.positions.assign(g.positions, g.positions + g.vertexCount);
        if (g.normals) out.normals.assign(g.normals, g.normals + g.vertexCount);
        if (g.texCoords[0]) out.uv.assign(g.texCoords[0], g.texCoords[0] + g.vertexCount);
        // Index lists are kept apart rather than joined, so that a test can tell which primitive
        // element an index came from.
        for (uint32_t l = 0; l < g.indexListCount; ++l)
            out.lists.emplace_back(g.indexLists[l].indices, g.indexLists[l].indices + g.indexLists[l].count);
        out.transform = g.transform;
        meshes.push_back(out);
        return RecordingOnLoad::onMesh(m);
    }
};

struct Loaded {
    bool ok = false;
    Capture got;
};

// The file is declared before the loader and is therefore destroyed after it, so the loader never
// holds a dead file. A null loader or one of the wrong type is reported as a failure, and with a
// null loader ok stays false.
std::unique_ptr<Loaded> load(const std::string& document)
{
    auto out = std::make_unique<Loaded>();
    MemoryFile f(Bytes(document.begin(), document.end()), Ozra::kFileRead | Ozra::kFileSeekable, "scene.dae");
    std::unique_ptr<Loader::ILoader> loader(Loader::createLoader(&f, true, nullptr));
    EXPECT_NE(dynamic_cast<Loader::LoaderDAE*>(loader.get()), nullptr);
    if (loader) out->ok = loader->load(&out->got);
    return out;
}

// A document around a geometry library, a node library and the scene's nodes.
std::string document(const std::string& geometries, const std::string& sceneNodes, const std::string& extra = "")
{
    // The extra text goes in front of the libraries, as a place for an asset or a node library. Of
    // the two materials, the one without an id cannot be named by a binding and is expected not to
    // be delivered.
    return "<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.1\">" + extra +
           "<library_materials><material id=\"red-id\" name=\"red\"/><material name=\"no id\"/></library_materials>"
           "<library_geometries>" + geometries + "</library_geometries>"
           "<library_visual_scenes><visual_scene id=\"Scene\">" + sceneNodes + "</visual_scene></library_visual_scenes>"
           "<scene><instance_visual_scene url=\"#Scene\"/></scene></COLLADA>";
}

// The count is in elements, not numbers: 4 elements of stride 3 announce an array of 12 numbers,
// which the caller must supply. Each letter of params becomes one accessor parameter, so its
// length should equal the stride.
std::string floatSource(const std::string& id, const std::string& numbers, int count, int stride, const char* params)
{
    std::string p;
    for (const char* c = params; *c; ++c) p += std::string("<param name=\"") + *c + "\" type=\"float\"/>";
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(count * stride) +
           "\">" + numbers + "</float_array><technique_common><accessor source=\"#" + id + "-array\" count=\"" +
           std::to_string(count) + "\" stride=\"" + std::to_string(stride) + "\">" + p +
           "</accessor></technique_common></source>";
}

// Four positions, two normals and two texture coordinates.
std::string sources()
{
    return floatSource("pos", "0 0 0  1 0 0  1 1 0  0 1 0", 4, 3, "XYZ") + floatSource("nrm", "0 0 1  0 0 -1", 2, 3, "XYZ") +
           floatSource("uv", "0 0  1 0.5", 2, 2, "ST") +
           "<vertices id=\"verts\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>";
}

std::string geometry(const std::string& id, const std::string& body)
{
    return "<geometry id=\"" + id + "\"><mesh>" + sources() + body + "</mesh></geometry>";
}

// Offsets 0, 1 and 2 mean that each corner takes three indices in a <p> element: position, normal,
// texture coordinate. "3 1 1" is position 3 with normal 1 and texture coordinate 1.
const std::string kInputs = "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                            "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>"
                            "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"1\"/>";

// The url is used as given, so the caller writes the '#' itself and can leave it out on purpose.
std::string instance(const std::string& url) { return "<instance_geometry url=\"" + url + "\"/>"; }

}  // namespace

TEST(LoaderDAE, TrianglesShareVerticesByTheirWholeKey)
{
    // Corner 3 repeats corner 0 exactly; corner 4 has corner 0's position with the other normal.
    const std::string tris = "<triangles count=\"2\" material=\"mat\">" + kInputs +
                             "<p>0 0 0  1 0 1  2 0 0   0 0 0  0 1 0  3 1 1</p></triangles>";
    auto r = load(document(geometry("box", tris), "<node name=\"n\">" + instance("#box") + "</node>"));
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->got.meshes.size(), 1u);
    const Capture::Mesh& m = r->got.meshes[0];
    ASSERT_EQ(m.positions.size(), 5u);
    // Vertices are numbered as their index triples first appear. The six corners hold five
    // different triples, so corner 3 reuses vertex 0, while corner 4 opens vertex 3 and corner 5
    // vertex 4.
    EXPECT_EQ(m.lists, (std::vector<std::vector<uint32_t>>{{0, 1, 2, 0, 3, 4}}));
    EXPECT_EQ(m.positions[3].x, 0.0f);
    EXPECT_EQ(m.normals[3].z, -1.0f);
    EXPECT_EQ(m.normals[0].z, 1.0f);
    EXPECT_EQ(m.uv[1].x, 1.0f);  // set 1 fills coordinates 0
    EXPECT_EQ(m.uv[1].y, 0.5f);
}

TEST(LoaderDAE, TexcoordSetsAndNormalsOfALaterList)
{
    const std::string first = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                              "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/>"
                              "<p>0 1 1 1 2 1</p></triangles>";
    // Both inputs have offset 0, so one index serves position and normal together. "0 1 1" is then
    // three corners, of which the last two are the same vertex.
    const std::string second = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                               "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"0\"/><p>0 1 1</p></triangles>";
    auto r = load(document(geometry("g", first + second), "<node name=\"n\">" + instance("#g") + "</node>"));
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->got.meshes.size(), 1u);
    const Capture::Mesh& m = r->got.meshes[0];
    EXPECT_TRUE(m.uv.empty());  // set 0 is ignored
    // The ignored input still holds its index in every corner: the first list reads "0 1 2".
    EXPECT_EQ(m.lists, (std::vector<std::vector<uint32_t>>{{0, 1, 2}, {3, 4, 4}}));
    ASSERT_EQ(m.positions.size(), 5u);
    // Normals exist for the whole mesh as soon as one list has them; the three vertices of the
    // first list are filled with zeros. Those vertices are also not shared with the second list,
    // although the positions repeat.
    ASSERT_EQ(m.normals.size(), 5u);
    EXPECT_EQ(m.normals[0].z, 0.0f);  // the first list has none
    EXPECT_EQ(m.normals[3].z, 1.0f);
    EXPECT_EQ(m.normals[4].z, -1.0f);
}

TEST(LoaderDAE, EveryInputWithASemanticAndASourceWidensTheStride)
{
    // Indices: position, normal, then an index of each input the loader does not read.
    struct Case {
        const char* name;
        std::string ignored;
        const char* p;
    };
    // The unread inputs still take up room in every corner. The first case has three indices per
    // corner and the second four, since even an input whose source does not exist counts. The
    // index 9 lies beyond every source here and must do no harm, because it is skipped unread.
    const Case cases[] = {
        {"texture coordinates of set 0", "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"2\" set=\"0\"/>",
         "0 0 1  1 0 0  2 1 1   0 1 1  2 0 0  3 1 0"},
        {"an unknown semantic and a missing source",
         "<input semantic=\"COLOR\" source=\"#uv\" offset=\"2\"/><input semantic=\"TEXCOORD\" source=\"#none\" offset=\"3\"/>",
         "0 0 1 9  1 0 0 9  2 1 1 9   0 1 1 9  2 0 0 9  3 1 0 9"},
    };
    for (const Case& c : cases) {
        const std::string tris = std::string("<triangles count=\"2\">") +
                                 "<input semantic=\"VERTEX\" source=\"#verts\" offset=\"0\"/>"
                                 "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"1\"/>" +
                                 c.ignored + "<p>" + c.p + "</p></triangles>";
        auto r = load(document(geometry("g", tris), "<node name=\"n\">" + instance("#g") + "</node>"));
        ASSERT_TRUE(r->ok) << c.name;
        ASSERT_EQ(r->got.meshes.size(), 1u) << c.name;
        const Capture::Mesh& m = r->got.meshes[0];
        EXPECT_TRUE(m.uv.empty()) << c.name;
        // The position and normal pairs of the six corners all differ, so nothing is shared. With
        // a stride that left out the ignored inputs, the corners would shift and the values below
        // would not match.
        EXPECT_EQ(m.lists, (std::vector<std::vector<uint32_t>>{{0, 1, 2, 3, 4, 5}})) << c.name;
        ASSERT_EQ(m.positions.size(), 6u) << c.name;
        // Positions 0, 1, 2, 0, 2, 3 have these x values, and normals 0, 0, 1, 1, 0, 1 have the z
        // values in the next array.
        const float xs[] = {0, 1, 1, 0, 1, 0};
        const float nz[] = {1, 1, -1, -1, 1, -1};
        for (int v = 0; v < 6; ++v) {
            EXPECT_EQ(m.positions[size_t(v)].x, xs[v]) << c.name << " vertex " << v;
            EXPECT_EQ(m.normals[size_t(v)].z, nz[v]) << c.name << " vertex " << v;
        }
    }
}

TEST(LoaderDAE, NodeNamesUnitsAndInstances)
{
    const std::string tris = "<triangles count=\"1\" material=\"mat\">" + kInputs + "<p>0 0 0 1 0 0 2 0 0</p></triangles>";
    // One unit is a hundredth of a metre, so the node's offset of 100 must arrive as 1. The node's
    // scale stays 1; the factor goes into the mesh transform instead.
    const std::string extra = "<asset><unit meter=\"0.01\" name=\"centimeter\"/></asset>"
                              "<library_nodes><node id=\"hinge-id\" name=\"Hinge\"/></library_nodes>";
    const std::string nodes =
        "<node name=\"House\"><matrix>1 0 0 100 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
        "<node name=\"Door\"><instance_node url=\"#hinge-id\"/>"
        "<instance_geometry url=\"#box\"><bind_material><technique_common>"
        "<instance_material symbol=\"mat\" target=\"#red-id\"/></technique_common></bind_material></instance_geometry>"
        "</node></node><node id=\"only-id\">" + instance("#box") + "</node>";
    auto r = load(document(geometry("box", tris), nodes, extra));
    ASSERT_TRUE(r->ok);
    const auto& n = r->got.nodes;
    ASSERT_EQ(n.size(), 4u);
    EXPECT_EQ(n[0].name, "House");
    EXPECT_EQ(n[0].position.x, 1.0f);
    EXPECT_FLOAT_EQ(n[0].scale, 1.0f);
    // A nested node keeps its plain name. The path with a slash is formed for what a node
    // instances: library nodes by name and geometries by id. A node without a name falls back to
    // its id.
    EXPECT_EQ(n[1].name, "Door");
    EXPECT_EQ(n[2].name, "Door/Hinge");
    EXPECT_EQ(n[3].name, "only-id");
    EXPECT_EQ(n[3].parent, nullptr);
    ASSERT_EQ(r->got.objects.size(), 2u);
    EXPECT_EQ(r->got.objects[0].name, "Door/box");
    EXPECT_EQ(r->got.objects[1].name, "only-id/box");
    // The geometry is instanced twice but delivered once, and both objects use that mesh.
    EXPECT_EQ(r->got.count("onMesh"), 1);
    // Library material, then the default; the binding picks the library one.
    ASSERT_EQ(r->got.materials.size(), 2u);
    EXPECT_EQ(r->got.objectMaterials[0], std::vector<LoaderHandle>{r->got.materials[0]});
    // The second instance has no binding for the symbol "mat", so it gets the default material,
    // not the library one.
    EXPECT_EQ(r->got.objectMaterials[1], std::vector<LoaderHandle>{r->got.materials[1]});
    const Ozra::float3x4& t = r->got.meshes[0].transform;
    EXPECT_FLOAT_EQ(t(0, 0), 0.01f);
    EXPECT_FLOAT_EQ(t(1, 1), 0.01f);
    EXPECT_FLOAT_EQ(t(2, 2), 0.01f);
    EXPECT_EQ(t(0, 3), 0.0f);
}

TEST(LoaderDAE, OddUnitsMatricesAndUrls)
{
    const std::string tris = "<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 0 0 2 0 0</p></triangles>";
    // None of these is a usable size: zero, negative and not a number. Each must count as 1, which
    // leaves the offset at 5 and the mesh unscaled; taking the 0 literally would collapse the
    // scene into a point.
    for (const char* meter : {"0", "-2", "abc"}) {
        const std::string extra = std::string("<asset><unit meter=\"") + meter + "\"/></asset>";
        // A short matrix keeps the identity's rest; a url without '#' names nothing.
        auto r = load(document(geometry("box", tris),
                               "<node name=\"a\"><matrix>1 0 0 5</matrix>" + instance("box") + instance("#box") + "</node>",
                               extra));
        ASSERT_TRUE(r->ok) << meter;
        ASSERT_EQ(r->got.nodes.size(), 1u);
        EXPECT_FLOAT_EQ(r->got.nodes[0].position.x, 5.0f) << meter;
        EXPECT_FLOAT_EQ(r->got.nodes[0].scale, 1.0f) << meter;  // the rows left out stay the identity's
        EXPECT_EQ(r->got.count("onObject"), 1) << meter;
        EXPECT_EQ(r->got.meshes[0].transform(0, 0), 1.0f) << meter;
    }
}

TEST(LoaderDAE, MalformedPartsAreSkippedWithAMessage)
{
    struct Case {
        const char* name;
        std::string triangles;
        const char* message;
    };
    // In the first case the second corner asks for normal 2, but the source holds just 0 and 1.
    // The first huge count does not fit in 32 bits, while 2000000000 does and has no inputs to
    // multiply it, so it needs the size check as well.
    const Case cases[] = {
        {"index beyond the source", "<triangles count=\"1\">" + kInputs + "<p>0 0 0 1 2 0 2 0 0</p></triangles>",
         "index beyond their sources"},
        {"negative index", "<triangles count=\"1\">" + kInputs + "<p>-1 0 0 1 0 0 2 0 0</p></triangles>",
         "index beyond their sources"},
        {"huge count", "<triangles count=\"99999999999\">" + kInputs + "<p>0</p></triangles>",
         "counts or offsets out of range"},
        {"huge count without inputs", "<triangles count=\"2000000000\"><p>0</p></triangles>",
         "counts or offsets out of range"},
        // Within 64 index numbers per document byte, but not within 64 bytes of work per byte.
        {"count beyond the document in bytes",
         "<triangles count=\"20000\"><input semantic=\"VERTEX\" source=\"#verts\"/><p>0</p></triangles>",
         "counts or offsets out of range"},
        {"negative offset",
         "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#verts\" offset=\"-1\"/><p>0 1 2</p></triangles>",
         "counts or offsets out of range"},
    };
    for (const Case& c : cases) {
        auto r = load(document(geometry("g", c.triangles), "<node name=\"n\">" + instance("#g") + "</node>"));
        // A bad primitive does not fail the document. Its geometry is left without content, so
        // neither a mesh nor an object for the instance is sent, and the message says why.
        EXPECT_TRUE(r->ok) << c.name;
        EXPECT_EQ(r->got.count("onMesh"), 0) << c.name;
        EXPECT_EQ(r->got.count("onObject"), 0) << c.name;
        ASSERT_FALSE(r->got.messages().empty()) << c.name;
        EXPECT_NE(r->got.messages()[0].find(c.message), std::string::npos) << c.name << ": " << r->got.messages()[0];
    }

    // A float_array far larger than the document is refused; its source then does not exist.
    const std::string huge = "<geometry id=\"g\"><mesh><source id=\"pos\"><float_array id=\"a\" count=\"100000000\">1 2 3"
                             "</float_array></source></mesh></geometry>";
    auto r = load(document(huge, "<node name=\"n\">" + instance("#g") + "</node>"));
    // Even with its only source refused, the geometry costs no more than a message, and the load
    // as a whole succeeds.
    EXPECT_TRUE(r->ok);
    ASSERT_FALSE(r->got.messages().empty());
    EXPECT_NE(r->got.messages()[0].find("float_array \"a\" count 100000000 is beyond the document"), std::string::npos);
}

TEST(LoaderDAE, SelfInstancingNodesAndLongNames)
{
    // Names are cut at 299 characters, so 21 of these 320 are lost.
    const std::string longName(320, 'x');
    const std::string extra = "<library_nodes><node id=\"loop\" name=\"L\"><instance_node url=\"#loop\"/></node></library_nodes>";
    auto r = load(document("", "<node name=\"" + longName + "\"><instance_node url=\"#loop\"/></node>", extra));
    ASSERT_TRUE(r->ok);
    // The scene's instance of "loop" is followed once; the instance inside "loop" itself is
    // skipped, which ends the recursion at two nodes.
    ASSERT_EQ(r->got.nodes.size(), 2u);
    EXPECT_EQ(r->got.nodes[0].name, longName.substr(0, 299));
    EXPECT_EQ(r->got.nodes[1].name, longName.substr(0, 299));  // the cut path and "/L", cut again
    // Two messages come from the two cut names and the last from the skipped instance.
    ASSERT_EQ(r->got.messages().size(), 3u);
    EXPECT_NE(r->got.messages()[0].find("is longer than 299 characters, cut"), std::string::npos);
    EXPECT_NE(r->got.messages()[2].find("node \"loop\" instances itself, skipped"), std::string::npos);
}

TEST(LoaderDAE, DocumentsThatCannotBeLoaded)
{
    // Not parsable: the factory gives null, the loader says why.
    const std::string broken = "<COLLADA><scene></COLLADA>";
    MemoryFile f(Bytes(broken.begin(), broken.end()), Ozra::kFileRead | Ozra::kFileSeekable, "broken.dae");
    EXPECT_EQ(Loader::createLoader(&f, true, nullptr), nullptr);
    // The factory has already read from this file, so it is set back to the start before a second
    // loader reads it.
    f.seek(0);
    Loader::LoaderDAE direct(&f);
    // Parsing happens in the constructor, so the failure and its text are available without
    // calling load().
    EXPECT_TRUE(direct.failed());
    EXPECT_NE(direct.error().find("broken.dae: XML parse error"), std::string::npos) << direct.error();

    std::string deep = "<COLLADA>";
    // The tags are never closed, which would be an error too, but the depth limit has to be
    // reported first. It must therefore act during parsing and not after it.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    MemoryFile deepFile(Bytes(deep.begin(), deep.end()));
    Loader::LoaderDAE nested(&deepFile);
    EXPECT_NE(nested.error().find("nested deeper than 256"), std::string::npos) << nested.error();

    struct Case {
        std::string text;
        const char* message;
    };
    // These documents parse, so the factory accepts them and the failure comes from load(). They
    // lack a scene instance, give a url without '#', or name a visual scene that does not exist.
    const Case cases[] = {
        {"<COLLADA><library_visual_scenes/></COLLADA>", "no instance_visual_scene with a local url"},
        {"<COLLADA><scene><instance_visual_scene url=\"Scene\"/></scene></COLLADA>", "no instance_visual_scene"},
        {"<COLLADA><scene><instance_visual_scene url=\"#Other\"/></scene>"
         "<library_visual_scenes><visual_scene id=\"Scene\"/></library_visual_scenes></COLLADA>",
         "no visual_scene \"Other\""},
    };
    for (const Case& c : cases) {
        auto r = load(c.text);
        EXPECT_FALSE(r->ok) << c.text;
        ASSERT_FALSE(r->got.messages().empty()) << c.text;
        // The reason for giving up is the last message, whatever was reported before it.
        EXPECT_NE(r->got.messages().back().find(c.message), std::string::npos) << r->got.messages().back();
    }
}

TEST(LoaderDAE, NumbersIgnoreTheProcessLocale)
{
    // The returned text may be overwritten by the next setlocale call, so it is copied before the
    // locale changes.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // scripts/setup generates the locale.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "de_DE.UTF-8 is not installed; run scripts/setup";
    // German number format uses a decimal comma, so a reader that followed the locale would stop
    // at the point and take 2.5 as 2 and 0.5 as 0. The correct offset is 2.5 times 0.5, that is
    // 1.25.
    auto r = load(document("", "<node name=\"n\"><matrix>1 0 0 2.5 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>",
                           "<asset><unit meter=\"0.5\"/></asset>"));
    // The locale is restored before the checks, because a failing ASSERT leaves the function at
    // once and later tests would run with the German locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(r->got.nodes.size(), 1u);
    EXPECT_FLOAT_EQ(r->got.nodes[0].position.x, 1.25f);
}
