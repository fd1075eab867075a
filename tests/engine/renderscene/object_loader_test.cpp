/*
 * Runs model files built in memory through ObjectLoader and follows them as far as the draws a
 * scene hands to its render queue. A writer's callbacks make the bytes, load() turns them into
 * node, mesh and material templates, and createInstance places copies of these in a Scene. Tests
 * then move the copies with setNodeMatrix and render with a camera to see the result. The fixture
 * shares a recording renderer, which keeps each material description in order of creation, and a
 * texture map whose user counts show whether textures were given back.
 */
#include "engine/renderscene/object_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/loader/model_3dn.h"
#include "engine/loader/model_file_3dn.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/loader_helper.h"
#include "engine/renderscene/scene.h"
#include "tests/engine/renderscene/recording_queue.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"
#include "tests/support/texture_fixtures.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/xdn_writer.h"

using namespace Ozra::RenderScene;
using List = std::vector<LoaderProperty>;
using ozra_writers::MatLibFile;
using ozra_writers::MatLibMaterial;
using ozra_writers::MatLibValue;

namespace {

// The real renderer, with the descriptions of the materials it was asked for.
class DescRecordingRender : public Ozra_render::IRender {
public:
    // The wrapped renderer is borrowed: TearDown makes it the global one again and deletes only
    // this wrapper.
    explicit DescRecordingRender(Ozra_render::IRender* inner) : inner(inner) {}
    Ozra_render::RenderSettings* settings() override { return inner->settings(); }
    // Left empty so that shutting down the wrapper does not stop the wrapped renderer, which the
    // fixture goes on using afterwards.
    void shutdown() override {}
    void setOutputWindow(Ozra_render::IRenderWindow* w) override { inner->setOutputWindow(w); }
    void setOutputTexture(Ozra_render::IRenderTexture* t, int32_t face) override { inner->setOutputTexture(t, face); }
    void renderFrame(Ozra_render::IRenderQueue* q) override { inner->renderFrame(q); }
    bool present() override { return inner->present(); }
    Ozra_render::IRenderWindow* renderWindow(int32_t i) override { return inner->renderWindow(i); }
    Ozra_render::Material* createMaterial(const Ozra_render::MaterialDesc& desc) override
    {
        // Recorded before the result is known, so the position in descs is the order of the
        // requests, whether or not a material came of them.
        descs.push_back(desc);
        return failMaterials ? nullptr : inner->createMaterial(desc);
    }
    Ozra_render::IRenderTexture* loadTexture(Ozra::IFile* f, uint32_t flags, uint32_t mips) override
    {
        return inner->loadTexture(f, flags, mips);
    }
    Ozra_render::IRenderTexture* createDynamicTexture(const Ozra_render::DynamicTextureDesc& d) override
    {
        return inner->createDynamicTexture(d);
    }
    Ozra_render::IRenderMesh* createMesh(const MeshCreateInfo& info) override { return inner->createMesh(info); }
    Ozra_render::IRenderQueue* createRenderQueue() override { return inner->createRenderQueue(); }
    const uint8_t* defaultFlags() override { return inner->defaultFlags(); }

    // The pairs of a description as "key=value;".
    static std::string pairs(const Ozra_render::MaterialDesc& d)
    {
        std::string out;
        for (const auto& p : d.pairs) out += p.key + "=" + p.value + ";";
        return out;
    }
    // The result points into the description's own list. Clearing or growing recording->descs
    // makes it invalid, so use it before the next load.
    static const Ozra_render::MaterialValueDesc* value(const Ozra_render::MaterialDesc& d, const std::string& name)
    {
        for (const auto& v : d.values)
            if (name == v.name) return &v;
        return nullptr;
    }

    Ozra_render::IRender* inner;
    std::vector<Ozra_render::MaterialDesc> descs;
    bool failMaterials = false;
};

// Refuses each post, so the scene gets no second thread to run its work and the tests stay on one
// thread.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

class ObjectLoaderTest : public test_support::TextureTest {
protected:
    void SetUp() override
    {
        TextureTest::SetUp();
        // The wrapper has to be the global renderer before a test loads anything, or the materials
        // of that load would be missing from descs.
        recording = new DescRecordingRender(render);
        Ozra_render::setRender(recording);
        map.setBasePath(folder.path() + "/");
        // Library materials name this file by its bare name; the base path set just above leads
        // the map to it.
        ozra_test::writeBytes(folder.file("crate.bmp"), ozra_test::tinyBmp());
        log.programLogUnmuted();
    }
    void TearDown() override
    {
        // The global pointer is put back before the wrapper is deleted, so that it never points at
        // freed memory and the base TearDown meets its own renderer.
        Ozra_render::setRender(render);
        delete recording;
        TextureTest::TearDown();
    }

    // Loads bytes as a model file and returns what the load printed.
    std::string load(ObjectLoader& loader, const std::vector<uint8_t>& bytes, bool materials = true,
                     const std::string& name = "model.xdn")
    {
        // The file is gone when this function returns, so whatever the loader needs later must
        // have been taken out of it during the load.
        ozra_test::MemoryFile file(bytes, Ozra::kFileRead | Ozra::kFileSeekable, name);
        // GoogleTest allows one stdout capture at a time, so a test must not wrap this call in a
        // capture of its own.
        testing::internal::CaptureStdout();
        loader.load(&file, materials);
        return testing::internal::GetCapturedStdout();
    }

    // The tests search the captured output for the loader's messages, so the level they are
    // printed at must not be muted. SetUp calls this last, before the test body runs.
    struct LogUnmuted {
        test_support::ProgramLogGuard guard;
        void programLogUnmuted() { Ozra::programLog().mutedLevel[4] = 0; }
    } log;
    ozra_test::TempFolder folder;
    // Loaders are locals of the tests, so they are destroyed before this member and can still give
    // their textures back to it. Declared after the folder, the map also goes before the files are
    // removed.
    Ozra_render::TextureMap map{0};
    DescRecordingRender* recording = nullptr;
};

// A texture value for a library material; kind 2 is the kind that carries a path.
MatLibValue diffuse(const std::string& path)
{
    MatLibValue v;
    v.name = "TexDiffuse";
    v.kind = 2;
    v.path = path;
    return v;
}

// A missing node is reported here without ending the test, since a function that returns a value
// cannot use ASSERT. Callers therefore check the pointer themselves before using it; a cast of
// null stays null.
ObjectLoader::Node* node(ObjectLoader& loader, const char* name)
{
    ObjectLoader::Node* n = loader.findNode(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

}  // namespace

TEST_F(ObjectLoaderTest, BuildsTemplatesFromEveryCallbackOfAModel)
{
    ozra_test::WriterXDN writer;
    ozra_test::driveSampleModel(writer);
    ObjectLoader loader(&map);
    load(loader, writer.bytes());

    EXPECT_EQ(loader.frameCount, 4);
    EXPECT_EQ(loader.frameRate, 30.0f);
    ASSERT_EQ(loader.nodes.size(), 6u);
    ASSERT_EQ(loader.meshes.size(), 1u);
    ASSERT_EQ(loader.materials.size(), 2u);
    EXPECT_EQ(loader.layers, std::vector<std::string>{"main"});
    // Model materials get the common shader after their settings.
    ASSERT_EQ(recording->descs.size(), 2u);
    // The order of the pairs is part of the check: the file's own settings first, then the shader
    // the loader adds.
    EXPECT_EQ(DescRecordingRender::pairs(recording->descs[0]), "name=red;shader=mat_Common.fx;");
    ASSERT_NE(DescRecordingRender::value(recording->descs[0], "diffuse"), nullptr);

    auto* root = node(loader, "root");
    // These static casts trust the name: the sample model must keep "quad" an object, "lamp" a
    // light and "cam" a camera.
    auto* quad = static_cast<ObjectLoader::Object*>(node(loader, "quad"));
    auto* knee = node(loader, "knee");
    auto* lamp = static_cast<ObjectLoader::Light*>(node(loader, "lamp"));
    auto* cam = static_cast<ObjectLoader::Camera*>(node(loader, "cam"));
    ASSERT_TRUE(root && quad && knee && lamp && cam);
    EXPECT_EQ(root->kind(), ObjectLoader::Node::kNode);
    EXPECT_EQ(quad->parent, root);
    // parentIndices is indexed by a node's own index and holds its parent's index, and it must
    // agree with the parent pointer.
    EXPECT_EQ(loader.parentIndices[size_t(quad->index)], root->index);
    EXPECT_EQ(quad->skinIndex, 0);
    EXPECT_EQ(quad->materials.size(), 2u);
    ASSERT_EQ(loader.skins.size(), 1u);
    EXPECT_EQ(loader.skins[0]->size(), 2u);
    // Rotations are kept only at key frames, here the first and the last of four, while the scales
    // below have one entry for each frame.
    EXPECT_EQ(knee->rotationKeys, (std::vector<uint16_t>{0, 3}));
    EXPECT_EQ(knee->scales.size(), 4u);
    EXPECT_TRUE(knee->animated);
    EXPECT_EQ(lamp->colors.size(), 2u);
    EXPECT_EQ(lamp->castsShadows, 1);
    EXPECT_EQ(lamp->farDistance, 20.0f);
    EXPECT_EQ(cam->fieldOfView, (std::vector<float>{1, 1.2f}));
    EXPECT_EQ(cam->farDistance, 100.0f);
    EXPECT_EQ(loader.materialTracks.size(), 1u);
    // Names are matched with regard to case.
    EXPECT_EQ(loader.findNode("ROOT"), nullptr);
}

TEST_F(ObjectLoaderTest, NodeDefaultsLayersAndHandleKindsFromTheFileAreChecked)
{
    ozra_test::WriterXDN w;
    LoaderMaterial red;
    red.settings = List{LoaderProperty("name", "red")};
    LoaderHandle material = w.onMaterial(red);
    Ozra::float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Ozra::float2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
    uint32_t indices[3] = {0, 1, 2};
    // Both lists use the same three indices. What matters is that there are two of them, since
    // each index list needs a material slot.
    MeshIndexList lists[2] = {{indices, 3}, {indices, 3}};
    LoaderMesh mesh;  // texture coordinates without normals: tangents use the face normal
    mesh.geometry.positions = positions;
    mesh.geometry.texCoords[0] = uv;
    mesh.geometry.vertexCount = 3;
    mesh.geometry.indexLists = lists;
    mesh.geometry.indexListCount = 2;
    LoaderHandle meshHandle = w.onMesh(mesh);
    LoaderNode unnamed;
    // No name is given on purpose: the node is later found as "NULL". Its negative layer must end
    // up as 0.
    unnamed.properties = List{LoaderProperty::makeInt("layer", -4)};
    LoaderHandle unnamedHandle = w.onNode(unnamed);
    LoaderNode camera;
    camera.properties = List{LoaderProperty("name", "cam"), LoaderProperty("type", "camera"),
                             LoaderProperty::makeInt("layer", 1000000)};
    w.onNode(camera);
    LoaderObject object;  // one material for two index lists, a material as its parent and mesh
    object.properties = List{LoaderProperty("name", "box"), LoaderProperty::makeReference("parent", material)};
    object.mesh = meshHandle;
    object.materials = std::vector<LoaderHandle>{material};
    w.onObject(object);
    LoaderObject confused;
    confused.properties = List{LoaderProperty("name", "confused"), LoaderProperty::makeReference("parent", unnamedHandle)};
    // The mesh and material handles are swapped. Both refer to things that exist, so only a check
    // of their kind, not of their range, can catch this.
    confused.mesh = material;
    confused.materials = std::vector<LoaderHandle>{meshHandle};
    w.onObject(confused);
    LoaderSkin empty;  // no bones: its object stays unskinned
    empty.objects = std::vector<LoaderHandle>{meshHandle};
    w.onSkin(empty);

    ObjectLoader loader(&map);
    const std::string printed = load(loader, w.bytes());

    auto* nameless = node(loader, "NULL");
    auto* cam = static_cast<ObjectLoader::Camera*>(node(loader, "cam"));
    auto* box = static_cast<ObjectLoader::Object*>(node(loader, "box"));
    auto* bad = static_cast<ObjectLoader::Object*>(node(loader, "confused"));
    ASSERT_TRUE(nameless && cam && box && bad);
    EXPECT_EQ(nameless->layer, 0);
    // With the end at 255, layer 1000000 becomes 255, the last valid index.
    EXPECT_EQ(cam->layer, ObjectLoader::kMaxLayers - 1);
    // The list reaches up to the highest layer in use. Without the limit, one number in a file
    // could make it a million entries long.
    EXPECT_EQ(loader.layers.size(), size_t(ObjectLoader::kMaxLayers));
    // The camera in the file names only its layer, so the angle and both distances are the
    // loader's defaults.
    EXPECT_EQ(cam->fieldOfView, std::vector<float>{90.0f});
    EXPECT_EQ(cam->farDistance, 3500.0f);
    EXPECT_EQ(cam->nearDistance, 0.25f);
    EXPECT_EQ(box->parent, nullptr);
    // The object gave one material for two index lists. The list is filled up with null so that
    // each index list has a slot to look in.
    ASSERT_EQ(box->materials.size(), 2u);
    EXPECT_NE(box->materials[0], nullptr);
    EXPECT_EQ(box->materials[1], nullptr);
    // This parent handle does refer to a node, so it is kept even though the same object's mesh
    // and material handles are refused.
    EXPECT_EQ(bad->parent, nameless);
    EXPECT_EQ(bad->mesh, nullptr);
    // A refused material leaves a null in its slot instead of shortening the list, so later
    // materials would keep their places.
    EXPECT_EQ(bad->materials, std::vector<Material*>{nullptr});
    EXPECT_EQ(box->skinIndex, -1);
    EXPECT_TRUE(loader.skins.empty());
    for (const char* message : {"node \"cam\" is on layer 1000000; layers end at 255",
                                "a parent refers to something that is not one",
                                "object \"confused\" refers to a mesh that is not one",
                                "object \"confused\" refers to a material that is not one",
                                "a skin has no bones"})
        EXPECT_NE(printed.find(message), std::string::npos) << message << "\n" << printed;
}

TEST_F(ObjectLoaderTest, FailedLoadsLeaveAnEmptyLoaderAndSayWhy)
{
    ozra_test::WriterXDN w;
    ozra_test::driveSampleModel(w);
    const std::vector<uint8_t> model = w.bytes();
    std::vector<uint8_t> tooLong = ozra_writers::writeMatEmbed({1, 2, 3}, model);
    // Byte 15 is the highest byte of the length at offset 12. The stored 3 becomes 0x7F000003,
    // which is the 2130706435 in the expected message.
    tooLong[15] = 0x7F;  // the library length runs past the end
    // Half a model starts out valid, so the loader may have built some templates before it fails;
    // those must be gone afterwards too.
    std::vector<uint8_t> cut(model.begin(), model.begin() + long(model.size() / 2));
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {tooLong, "model.xdn: the embedded material library (2130706435 bytes) does not fit the file"},
        {{'n', 'o', 'p', 'e'}, "model.xdn is not a model file any loader reads"},
        {cut, "model.xdn failed to load"},
    };
    for (const auto& c : cases) {
        ObjectLoader loader(&map);
        const std::string printed = load(loader, c.bytes);
        EXPECT_TRUE(loader.nodes.empty() && loader.meshes.empty() && loader.materials.empty()) << c.message;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.message << "\n" << printed;
    }
}

TEST_F(ObjectLoaderTest, LibraryMaterialsAreSharedReplacedByLaterNamesAndFallBackToTheModel)
{
    MatLibFile lib;
    MatLibMaterial first{"red", 5, "", {{"shader", "first.fx"}}, {diffuse("crate.bmp")}};
    MatLibMaterial later{"red", 5, "", {{"shader", "later.fx"}}, {diffuse("crate.bmp")}};
    MatLibMaterial unused{"unused", 5, "", {}, {diffuse("crate.bmp")}};
    // "red" is there twice to test replacement, and "unused" is a name no object of the sample
    // model asks for.
    lib.materials = {first, later, unused};
    ozra_test::WriterXDN w;
    ozra_test::driveSampleModel(w);  // objects name "red" (in the library) and "plain" (not)

    {
        ObjectLoader loader(&map);
        const std::string printed =
            load(loader, ozra_writers::writeMatEmbed(ozra_writers::writeMaterialLibrary(lib), w.bytes()));
        EXPECT_NE(printed.find("material \"red\" is listed twice; the later one is used"), std::string::npos) << printed;
        // One material from the library and one from the model are left, although four were
        // created on the way.
        ASSERT_EQ(loader.materials.size(), 2u);
        LoadedMaterial* red = loader.materials[0];
        EXPECT_EQ(red->name, "red");
        ASSERT_EQ(red->bindings.size(), 1u);
        // The replaced and the unused library materials gave their textures back.
        EXPECT_EQ(map.userCount(red->bindings[0].texture), 1);
        // The fallback made from the model's own "plain" keeps an empty name here; only the
        // library material carries its name.
        EXPECT_EQ(loader.materials[1]->name, "");
        auto* quad = static_cast<ObjectLoader::Object*>(loader.findNode("quad"));
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(quad->materials[0], red->material);
        // In order of creation: the first red, the later red, unused, then the model's plain. The
        // indices 1 and 3 below rely on this.
        ASSERT_EQ(recording->descs.size(), 4u);
        EXPECT_EQ(DescRecordingRender::pairs(recording->descs[1]), "name=red;shader=later.fx;");
        EXPECT_EQ(DescRecordingRender::pairs(recording->descs[3]), "name=plain;shader=mat_Common.fx;");
        const auto* texture = DescRecordingRender::value(recording->descs[1], "TexDiffuse");
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->texture.texture, red->bindings[0].texture);
    }
    // The loader went out of scope above, so its last texture must have been released as well.
    EXPECT_EQ(map.loadedBytes(), 0u);

    // Materials not asked for: only the model part is read.
    recording->descs.clear();
    ObjectLoader modelOnly(&map);
    load(modelOnly, ozra_writers::writeMatEmbed(ozra_writers::writeMaterialLibrary(lib), w.bytes()), false);
    EXPECT_EQ(modelOnly.nodes.size(), 6u);
    // Without the library both materials come from the model itself, and the three library entries
    // cause no request.
    EXPECT_EQ(recording->descs.size(), 2u);
}

TEST_F(ObjectLoaderTest, TexturesWithoutAMapOrAFileAreLeftOutOrMissing)
{
    MatLibFile lib;
    lib.materials = {MatLibMaterial{"red", 5, "", {}, {diffuse("crate.bmp")}},
                     MatLibMaterial{"plain", 5, "", {}, {diffuse("absent.bmp")}}};
    ozra_test::WriterXDN w;
    ozra_test::driveSampleModel(w);
    const auto bytes = ozra_writers::writeMatEmbed(ozra_writers::writeMaterialLibrary(lib), w.bytes());
    {
        ObjectLoader noMap(nullptr);
        load(noMap, bytes);
        // Both materials are still created, in library order: 0 is red and 1 is plain. Only their
        // texture values are missing.
        ASSERT_EQ(recording->descs.size(), 2u);
        EXPECT_EQ(DescRecordingRender::value(recording->descs[0], "TexDiffuse"), nullptr);
        EXPECT_TRUE(noMap.materials[0]->bindings.empty());
    }
    // A texture that does not load falls back to the missing-texture image; with neither it is left out.
    recording->descs.clear();
    ObjectLoader loader(&map);
    load(loader, bytes);
    ASSERT_EQ(recording->descs.size(), 2u);
    EXPECT_NE(DescRecordingRender::value(recording->descs[0], "TexDiffuse"), nullptr);
    // This fixture provides no missing-texture image, so the value for absent.bmp is dropped while
    // its material is still built.
    EXPECT_EQ(DescRecordingRender::value(recording->descs[1], "TexDiffuse"), nullptr);
}

TEST_F(ObjectLoaderTest, RereadingAMaterialWithEmptyPathsKeepsItsTexturesAndReleasesTheRest)
{
    using namespace Ozra::SimpleScene_Internal;
    MatLibFile first, again;
    MatLibValue normal = diffuse("crate.bmp");
    normal.name = "NormalMap";
    ozra_test::writeBytes(folder.file("other.bmp"), ozra_test::tinyBmp());
    normal.path = "other.bmp";
    // The first read takes two textures. The second names only TexDiffuse, so the normal map has
    // to be released during that read.
    first.materials = {MatLibMaterial{"m", 5, "", {}, {diffuse("crate.bmp"), normal}}};
    // An empty path means "keep what is there": the texture must be carried over from the first
    // read.
    again.materials = {MatLibMaterial{"m", 5, "", {}, {diffuse("")}}};

    Ozra_render::MaterialDesc desc;
    // The description and the bindings live outside the loop, because the second read works on
    // what the first one left in them.
    std::vector<TextureBinding> bindings;
    std::vector<Ozra_render::IRenderTexture**> sequences;
    std::string second;
    for (const MatLibFile* lib : {&first, &again}) {
        ozra_test::MemoryFile file(ozra_writers::writeMaterialLibrary(*lib));
        MaterialLibraryReader reader;
        reader.textureMap = &map;
        ASSERT_TRUE(reader.open(file));
        ASSERT_TRUE(reader.readInto(desc, bindings, second, sequences));
    }
    ASSERT_EQ(desc.values.size(), 1u);
    auto* kept = static_cast<Ozra_render::IRenderTexture*>(desc.values[0].texture.texture);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(map.userCount(kept), 1);  // still held, by the first read
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings[0].map, nullptr);  // not this material's to release
    // The kept binding has no map and will not release the texture, so the test gives back that
    // one use by hand.
    map.releaseTexture(kept);
    // Zero also proves that other.bmp was released by the second read; otherwise its bytes would
    // still be counted.
    EXPECT_EQ(map.loadedBytes(), 0u);
}

// The demo model with its library in a scene: two instances (the second without the props layer),
// 60 frames stepped, and what the scene hands the render queue.
TEST_F(ObjectLoaderTest, DemoModelInstancesDrawTheirMeshesMaterialsAndPoses)
{
    MatLibFile lib;
    lib.materials = {MatLibMaterial{"crate", 5, "", {{"shader", "mat_Common.fx"}}, {diffuse("crate.bmp")}}};
    ObjectLoader loader(&map);
    load(loader, ozra_writers::writeMatEmbed(ozra_writers::writeMaterialLibrary(lib), ozra_test::demoModel3DN().bytes()),
         true, "demo.3dn");
    ObjectLoader::Node* crateNode = loader.findNode("crate");
    ObjectLoader::Node* armNode = loader.findNode("arm");
    ASSERT_TRUE(crateNode && armNode);
    auto* crate = static_cast<ObjectLoader::Object*>(crateNode);
    auto* arm = static_cast<ObjectLoader::Object*>(armNode);
    ASSERT_TRUE(crate->mesh && arm->mesh);
    EXPECT_EQ(arm->skinIndex, 0);
    LoadedMaterial* crateMaterial = nullptr;
    for (LoadedMaterial* m : loader.materials)
        if (m->name == "crate") crateMaterial = m;
    ASSERT_NE(crateMaterial, nullptr);
    ASSERT_EQ(crateMaterial->bindings.size(), 1u);
    EXPECT_NE(crateMaterial->bindings[0].texture, nullptr);
    // The library's texture reaches the built material as the parameter its shader samples.
    bool bound = false;
    for (const auto& desc : recording->descs)
        if (const auto* t = DescRecordingRender::value(desc, "TexDiffuse"))
            bound = bound || t->texture.texture == crateMaterial->bindings[0].texture;
    EXPECT_TRUE(bound);

    {
        Scene scene(nullptr, &noPosting);
        ObjectLoaderInstance* all = loader.createInstance(&scene, nullptr);
        // A mask has one character for each layer, and a layer past its end is left out. For a
        // crate on layer 2 the mask would be "11", so layer 2 has no character.
        const std::string mask(size_t(crate->layer), '1');  // every layer before the crate's
        ObjectLoaderInstance* noProps = loader.createInstance(&scene, mask.c_str());
        EXPECT_NE(noProps->instanceOf(armNode), nullptr);
        EXPECT_EQ(noProps->instanceOf(crateNode), nullptr);
        Camera camera(&scene);
        Ozra::float3x4 view = Ozra::float3x4::identity();
        // This matrix leads from world to camera, so the signs are reversed: the camera stands at
        // (0, 1, 8).
        view.m[7] = -1, view.m[11] = -8;
        camera.setTransform(view, 90.0f);

        renderscene_test::RecordingQueue queue;
        std::vector<int32_t> readIndices;
        for (int frame = 0; frame < 60; ++frame) {
            // Half a frame per step: step 1 falls between two keys, and the last one, step 59, is
            // at 29.5.
            const float time = float(frame) * 0.5f;
            for (ObjectLoaderInstance* instance : {all, noProps}) {
                for (ObjectLoader::NodeI* n : instance->instances) {
                    // The time must be set before the world transform is computed, because
                    // updateWorldTransform takes no time of its own.
                    n->time = time;
                    n->updateWorldTransform();
                    setNodeMatrix(n, n->world, nullptr, time);
                }
                // Skins come after the node loop, since a pose is built from bone matrices and all
                // nodes of the instance must have moved to this time first.
                for (SkinBinding& binding : instance->skinBindings) binding.animate(nullptr, time);
            }
            // Cleared before each render, so the counts below cover the last frame alone and not
            // all sixty.
            queue.draws.clear();
            camera.render(&queue, 0.5f, 500.0f, 1.0f);
        }
        int crates = 0, arms = 0;
        bool bent = false;
        for (const auto& d : queue.draws) {
            // A draw is matched to its template by the shared render mesh, so copies from both
            // instances are counted together.
            if (d.mesh == crate->mesh->renderMesh) {
                ++crates;
                EXPECT_EQ(d.material, crateMaterial->material->renderMaterial);
                EXPECT_FLOAT_EQ(d.worldX, 3.0f);
            }
            if (d.mesh == arm->mesh->renderMesh) {
                ++arms;
                ASSERT_NE(d.skin, nullptr);
                ASSERT_EQ(d.skin->boneCount, 2);
                // Bones relative to the first, whose own matrix is identity.
                EXPECT_FLOAT_EQ(d.skin->bones[0].m[0], 1.0f);
                EXPECT_FLOAT_EQ(d.skin->bones[0].m[1], 0.0f);
                bent = bent || std::fabs(d.skin->bones[1].m[1]) > 1e-3f;
            }
        }
        // Only the unmasked instance has the crate, while both have the arm: one crate and two
        // arms.
        EXPECT_EQ(crates, 1);
        EXPECT_EQ(arms, 2);
        // The lower bone bends over the clip: at frame 29.5 it is turned against the upper one.
        EXPECT_TRUE(bent);
        // The instances go while the scene they were placed in still exists; it is destroyed at
        // the end of this block, before the loader.
        delete noProps;
        delete all;
    }
}

TEST_F(ObjectLoaderTest, LayerMasksGiveUninstancedAncestorsIntermediateParents)
{
    ozra_test::WriterXDN w;
    LoaderMaterial plain;
    plain.settings = List{LoaderProperty("name", "plain")};
    LoaderHandle material = w.onMaterial(plain);
    renderscene_test::BoxGeometry box(1);
    LoaderMesh mesh;
    mesh.geometry = box.info;
    LoaderHandle meshHandle = w.onMesh(mesh);
    LoaderNode root;  // layer 2: past the end of the mask "10"
    root.properties = List{LoaderProperty("name", "root"), LoaderProperty::makeInt("layer", 2)};
    root.position = {5, 0, 0};
    LoaderHandle rootHandle = w.onNode(root);
    LoaderObject child;
    child.properties = List{LoaderProperty("name", "child"), LoaderProperty::makeReference("parent", rootHandle)};
    child.position = {0, 1, 0};
    child.mesh = meshHandle;
    child.materials = std::vector<LoaderHandle>{material};
    w.onObject(child);
    LoaderLight dark;  // far 0: no scene light
    dark.properties = List{LoaderProperty("name", "dark")};
    w.onLight(dark);
    ObjectLoader loader(&map);
    load(loader, w.bytes());
    ASSERT_EQ(loader.nodes.size(), 3u);
    // The layers run from 0 up to the root's 2, so there are three, although no node uses layer 1.
    EXPECT_EQ(loader.layers.size(), 3u);

    // A skin index past the skins draws unskinned.
    static_cast<ObjectLoader::Object*>(loader.findNode("child"))->skinIndex = 3;
    Scene scene(nullptr, &noPosting);
    // Declared after the scene and the loader, so the instance is destroyed before both of them.
    std::unique_ptr<ObjectLoaderInstance> instance(loader.createInstance(&scene, "10"));
    EXPECT_EQ(instance->instanceOf(loader.findNode("root")), nullptr);
    ObjectLoader::NodeI* made = instance->instanceOf(loader.findNode("child"));
    ASSERT_NE(made, nullptr);
    // The index 3 was forced onto an object of a model without skins. The instance must notice
    // this and take no skeleton.
    EXPECT_EQ(made->skinned, 0);
    EXPECT_EQ(static_cast<ObjectLoader::ObjectI*>(made)->meshInstance->skeleton, nullptr);
    ASSERT_EQ(instance->intermediates.size(), 1u);
    EXPECT_EQ(made->parent, instance->intermediates[0]);
    made->time = 0.0f;
    made->updateWorldTransform();
    // The root's (5, 0, 0) still reaches the child through the intermediate parent: with its own
    // (0, 1, 0) it stands at (5, 1, 0).
    EXPECT_FLOAT_EQ(made->world.m[3], 5.0f);
    EXPECT_FLOAT_EQ(made->world.m[7], 1.0f);
    // The node instance exists even though there is no scene light behind it, so the calls below
    // must cope with a null light.
    auto* light = dynamic_cast<ObjectLoader::LightI*>(instance->instanceOf(loader.findNode("dark")));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->light, nullptr);
    setNodeMatrix(light, Ozra::float3x4::identity(), nullptr, 0.0f);  // nothing to move
    light->setVisible(0);
}

namespace {

// Model materials made as fake render materials that carry the texture-coordinate parameter.
class FakeMaterialLoader : public ObjectLoader {
public:
    using ObjectLoader::ObjectLoader;
    // Takes the place of the loader's own material creation, so these materials never pass through
    // the recording renderer and descs stays empty.
    LoadedMaterial* createMaterial(const LoaderMaterial&) override
    {
        auto* loaded = new LoadedMaterial;
        // The order of the parameters decides their place in a draw's overrides: "a" is entry 0
        // and MatUV is entry 1.
        loaded->material = newSceneMaterial(new renderscene_test::FakeMaterial({{"a", 1.0f}, {"MatUV", 0.0f}}));
        return loaded;
    }
};

}  // namespace

TEST_F(ObjectLoaderTest, NodeInstancesDriveTheirLightsCamerasAndMaterialAnimations)
{
    ozra_test::WriterXDN w;
    LoaderMaterial glow;
    glow.settings = List{LoaderProperty("name", "glow")};
    LoaderHandle material = w.onMaterial(glow);
    renderscene_test::BoxGeometry box(1);
    LoaderMesh mesh;
    mesh.geometry = box.info;
    LoaderObject object;
    object.properties = List{LoaderProperty("name", "box")};
    // The geometry only points into box, so box has to stay alive until the writer has taken the
    // mesh.
    object.mesh = w.onMesh(mesh);
    object.materials = std::vector<LoaderHandle>{material};
    w.onObject(object);
    LoaderLight lamp;
    lamp.properties = List{LoaderProperty("name", "lamp")};
    lamp.type = Ozra_render::LightDesc::kPoint;
    lamp.colour = {1, 1, 1, 1};
    lamp.farDistance = 20;
    LoaderHandle lampHandle = w.onLight(lamp);
    LoaderNode camera;
    camera.properties = List{LoaderProperty("name", "cam"), LoaderProperty("type", "camera"),
                             LoaderProperty::makeFloat("fovy", 30), LoaderProperty::makeFloat("znear", 0.1f),
                             LoaderProperty::makeFloat("zfar", 100)};
    LoaderHandle cameraHandle = w.onNode(camera);
    LoaderTrack lampTrack;
    lampTrack.kind = LoaderTrack::kLight;
    lampTrack.target = lampHandle;
    lampTrack.frameRate = 30;
    // One entry per frame, each a different pure colour, so the colour that arrives tells which
    // frame was sampled.
    lampTrack.colours = std::vector<Ozra::float3>{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    w.onTrack(lampTrack);
    LoaderTrack cameraTrack;
    cameraTrack.kind = LoaderTrack::kCamera;
    cameraTrack.target = cameraHandle;
    cameraTrack.frameRate = 30;
    // The first value equals the node's own 30, so only a later frame can show that the track is
    // used.
    cameraTrack.fieldOfView = std::vector<float>{30, 60, 90};
    w.onTrack(cameraTrack);
    LoaderTrack uv;
    uv.kind = LoaderTrack::kMaterial;
    uv.target = material;
    uv.materialKeys = std::vector<Ozra::float4>{{0, 0, 0, 0}, {0.5f, 0.25f, 0, 0}, {1, 0, 0, 0}};
    w.onTrack(uv);

    FakeMaterialLoader loader(&map);
    load(loader, w.bytes());
    ASSERT_EQ(loader.nodes.size(), 3u);
    Scene scene(nullptr, &noPosting);
    std::unique_ptr<ObjectLoaderInstance> instance(loader.createInstance(&scene, nullptr));
    ASSERT_EQ(instance->materialAnimations.size(), 1u);
    // Every node placed at (2, 1, 0) at frame 1.
    Ozra::float3x4 place = Ozra::float3x4::identity();
    place.m[3] = 2, place.m[7] = 1;
    // The same matrix goes to the box, the lamp and the camera; what each does with it depends on
    // its kind.
    for (ObjectLoader::NodeI* n : instance->instances) setNodeMatrix(n, place, nullptr, 1.0f);
    // Material keys belong to the whole instance and not to a node, so they need this separate
    // call; setNodeMatrix does not stand in for it here.
    instance->animateMaterialColors(1.0f);

    Camera view(&scene);
    Ozra::float3x4 back = Ozra::float3x4::identity();
    back.m[11] = -10;  // from (0, 0, 10) down -z
    view.setTransform(back, 90.0f);
    renderscene_test::RecordingQueue queue;
    view.render(&queue, 0.1f, 100.0f, 1.0f);
    ASSERT_EQ(queue.draws.size(), 1u);
    // "a" has no track and keeps its 1.0, while MatUV takes 0.5 from the key at index 1.
    EXPECT_EQ(queue.draws[0].overrides, (std::vector<float>{1.0f, 0.5f}));  // MatUV at frame 1
    ASSERT_EQ(queue.lights.size(), 1u);
    EXPECT_EQ(queue.lights[0].position.x, 2.0f);
    EXPECT_EQ(queue.lights[0].position.y, 1.0f);
    EXPECT_EQ(queue.lights[0].color.x, 0.0f);  // the second colour
    EXPECT_EQ(queue.lights[0].color.y, 1.0f);
    auto* cam = dynamic_cast<ObjectLoader::CameraI*>(instance->instanceOf(loader.findNode("cam")));
    ASSERT_NE(cam, nullptr);
    // 60 is the track's value at frame 1; the node's own setting would have given 30.
    EXPECT_FLOAT_EQ(cam->camera->horizontalFov, 60.0f);
    // The camera node was placed at (2, 1, 0), and the inverse of that placement has -2 and -1 as
    // its offsets.
    EXPECT_FLOAT_EQ(cam->camera->transform.m[3], -2.0f);  // world to camera
    EXPECT_FLOAT_EQ(cam->camera->transform.m[7], -1.0f);
}

TEST_F(ObjectLoaderTest, SkinsWithABoneThatIsNotOneAreLeftOutWhole)
{
    ozra_test::WriterXDN w;
    renderscene_test::BoxGeometry box(1);
    LoaderMesh mesh;
    mesh.geometry = box.info;
    LoaderObject object;
    object.properties = List{LoaderProperty("name", "body")};
    object.mesh = w.onMesh(mesh);
    LoaderHandle objectHandle = w.onObject(object);
    LoaderBone hip, knee;
    hip.properties = List{LoaderProperty("name", "hip")};
    knee.properties = List{LoaderProperty("name", "knee")};
    LoaderHandle hipHandle = w.onBone(hip);
    LoaderHandle kneeHandle = w.onBone(knee);
    LoaderSkin skin;  // the object in the middle is no bone: the knee's slot would move down
    skin.objects = std::vector<LoaderHandle>{objectHandle};
    // The slots are hip 0, object 1, knee 2. Dropping only the object would make the knee slot 1,
    // and vertices bound to slot 2 would lose their bone.
    skin.bones = std::vector<LoaderHandle>{hipHandle, objectHandle, kneeHandle};
    w.onSkin(skin);

    ObjectLoader loader(&map);
    const std::string printed = load(loader, w.bytes());
    EXPECT_TRUE(loader.skins.empty());
    auto* body = static_cast<ObjectLoader::Object*>(node(loader, "body"));
    ASSERT_NE(body, nullptr);
    // Refusing the skin must not leave the object with the index of a skin that does not exist; -1
    // means unskinned.
    EXPECT_EQ(body->skinIndex, -1);
    EXPECT_NE(printed.find("a skin names a bone that is not one; its objects draw unskinned"), std::string::npos)
        << printed;
}

TEST_F(ObjectLoaderTest, FileNumbersBecomeIntegersWithinTheirRange)
{
    // In C++ the result of turning a NaN or an out-of-range float into an int is undefined, so the
    // loader has to check before it converts.
    const float nan = std::nanf("");
    struct Case {
        float frames, layer;
        int32_t frameCount, layerIndex;
    };
    // Fractions are cut off, not rounded: 2.9 gives 2. A NaN gives one frame and layer 0. Huge
    // values stop at the ends of the int range for frames, and at the first and last layer for
    // layers.
    const Case cases[] = {
        {2.9f, 3.9f, 2, 3},
        {nan, nan, 1, 0},
        {1e30f, 1e30f, 2147483647, ObjectLoader::kMaxLayers - 1},
        {-1e30f, -1e30f, -2147483647 - 1, 0},
    };
    // The same file carries both numbers, one as a scene property and one as a node property, so
    // both ways into the loader are tested.
    for (const Case& c : cases) {
        ozra_test::WriterXDN w;
        w.onSceneInfo(List{LoaderProperty::makeFloat("frames_3dn", c.frames)});
        LoaderNode n;
        n.properties = List{LoaderProperty("name", "n"), LoaderProperty::makeFloat("layer", c.layer)};
        w.onNode(n);
        ObjectLoader loader(&map);
        load(loader, w.bytes());
        EXPECT_EQ(loader.frameCount, c.frameCount) << c.frames;
        ASSERT_EQ(loader.nodes.size(), 1u);
        EXPECT_EQ(loader.nodes[0]->layer, c.layerIndex) << c.layer;
    }
}

// The enemy's clips ("stand" 0-29, "fall" 30-45, "down" 46-50) share one timeline: every node,
// sampled as the template does and as a placed copy does (its cursor stepping as playback goes),
// is at each frame where the file's matrix for that frame puts it, and the last clip holds its
// last frame when it ends (a felled enemy stays down).
TEST_F(ObjectLoaderTest, ClipsOfOneModelShareTheTimelineAndTheLastFrameHolds)
{
    using L = ozra_writers::EnemyLayout;
    const std::vector<uint8_t> bytes = ozra_writers::enemyModel3DN().bytes();
    ModelFile3DN container;
    ASSERT_TRUE(container.readBytes(bytes, "enemy.3dn")) << container.error();
    Model3DN model;
    // The matrices are read straight from the records, without ObjectLoader, and serve as the
    // reference for what the loader samples.
    model.readRecords(container);
    ObjectLoader loader(&map);
    load(loader, bytes, false, "enemy.3dn");

    Scene scene(nullptr, &noPosting);
    std::unique_ptr<ObjectLoaderInstance> placed(loader.createInstance(&scene, nullptr));
    // The frames a player sees: each clip from its first frame to its last, then the last frame
    // held, as the clips' playback asks for them.
    std::vector<float> times;
    for (int f = L::kStandFirst; f <= L::kDownLast; ++f) times.push_back(float(f));
    // Asking twenty times for the same last frame shows that a copy neither runs past the end nor
    // wraps round to the start.
    for (int i = 0; i < 20; ++i) times.push_back(float(L::kDownLast));
    // For a clip starting at 30 this asks for 30.5 right after 50, so the copy also has to find
    // its way backwards in time.
    times.push_back(float(L::kFallFirst) + 0.5f);  // a clip started again, between frames

    int checked = 0;
    for (const Model3DN::Node& fileNode : model.nodes) {
        // A node with fewer than two matrices has no motion to compare.
        if (fileNode.matrices.size() < 2) continue;
        SCOPED_TRACE(fileNode.name);
        ObjectLoader::Node* templ = node(loader, fileNode.name.c_str());
        ASSERT_NE(templ, nullptr);
        ObjectLoader::NodeI* copy = nullptr;
        for (ObjectLoader::NodeI* n : placed->instances)
            if (n && n->node == templ) copy = n;
        for (float time : times) {
            SCOPED_TRACE(time);
            const int whole = int(time);
            // The part between two frames: time 30.5 gives whole 30 and u 0.5, so the expected
            // matrix is half of frame 30 plus half of frame 31.
            const float u = time - float(whole);
            Ozra::float3x4 expected;
            // The next frame is held at the last one: at frame 50 the index would otherwise be 51,
            // and it is read even though u is 0. Blending the elements one by one only comes close
            // to a turn between two rotations, which the 2e-3 tolerance has to cover.
            for (int i = 0; i < 12; ++i)
                expected.m[i] = fileNode.matrices[size_t(whole)].m[i] * (1 - u) +
                                fileNode.matrices[size_t(std::min(whole + 1, L::kFrames - 1))].m[i] * u;
            Ozra::float3x4 sampled;
            // The template is asked directly for any time, with no playback position kept in the
            // test; the copy below goes through the times one after another.
            templ->worldTransformAt(sampled, time);
            std::vector<const Ozra::float3x4*> results{&sampled};
            if (copy) {
                copy->time = time;
                // The copy's world matrix can be compared directly with the template's, because
                // the instance was created without being moved.
                copy->updateWorldTransform();
                results.push_back(&copy->world);
            }
            for (const Ozra::float3x4* r : results)
                for (int i = 0; i < 12; ++i) ASSERT_NEAR(r->m[i], expected.m[i], 2e-3f) << "element " << i;
        }
        ++checked;
    }
    // Counted so that the test cannot pass by skipping every node, for example when no matrices
    // were read.
    EXPECT_EQ(checked, 4);  // legs, torso, head and the snap node
}
