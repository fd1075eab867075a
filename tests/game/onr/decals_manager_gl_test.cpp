// A mark on a box drawn on the OpenGL back end (llvmpipe under SDL's offscreen driver): a shot's
// ray result on a box of material "crate" in a gameplay scene gets a mark of the level's decal
// set; read back, the mark's colour shows where it lies and the box's beside it, and after 100
// updates the box shows alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/particles/particle_config.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/material.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/pipeline/flare_system.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_program.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/camera.h"
#include "game/onr/decals_manager.h"
#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tests/support/scoped_state.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_file_writer.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra::RenderScene;

namespace {

// Pictures are square, which is why the camera's aspect of 1.0 and pixelOf's single half extent
// serve both axes. pixelOf writes half of this size as the literal 32, so the two have to change
// together.
constexpr int kSize = 64;
constexpr float kFov = 40.0f, kEye = 3.0f;
// Alpha, red, green, blue from the top byte down. The same values fill the textures and the
// expected pictures; the two colours differ in each of red, green and blue.
constexpr uint32_t kCrate = 0xFFC0A060, kMark = 0xFF801010;
constexpr Ozra::float4 kClear{0.25f, 0.5f, 0.75f, 1.0f};

// Returns false without calling the function it is handed.
bool noPosting(void (*)(void*), void*, const char*) { return false; }

// The bytes are laid out red, green, blue, alpha: 0xFFC0A060 becomes C0 A0 60 FF, sixteen times
// for the 4 by 4 picture.
std::vector<uint8_t> solidPng(uint32_t argb)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i)
        rgba.insert(rgba.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)});
    return Ozra::encodePngRgba(4, 4, rgba);
}

ozra_writers::MatLibMaterial textured(const std::string& name, const std::string& texture, const char* shader,
                                      std::vector<std::pair<std::string, std::string>> settings = {})
{
    // The shader pair has to be in the list before m is built from it, or the material would be
    // written without its shader.
    settings.insert(settings.begin(), {"shader", shader});
    ozra_writers::MatLibMaterial m{name, 5, "", settings, {}};
    ozra_writers::MatLibValue diffuse;
    diffuse.name = "TexDiffuse";
    diffuse.kind = 2;
    diffuse.path = texture;
    m.values.push_back(diffuse);
    return m;
}

// The pixel a point of the plane z = 0.5 shows at, seen from kEye above looking down -z.
std::pair<int, int> pixelOf(float x, float y)
{
    // Half the height the view covers at that plane: 2.5 * tan(20 degrees), about 0.91, so one
    // unit is about 35.2 pixels.
    const float half = (kEye - 0.5f) * std::tan(kFov * 3.14159265f / 360.0f);
    // Row 0 is the top, hence the minus for y, and the half pixel turns a position into the index
    // of the pixel centred there. The mark at (0.2, 0.1) gives 38.53 and 27.98, so pixel (39, 28);
    // the point (-0.25, -0.25) gives (23, 40).
    return {int(std::lround(32.0f + x / half * 32.0f - 0.5f)), int(std::lround(32.0f - y / half * 32.0f - 0.5f))};
}

// The crate's files and the level's decal set in a temporary folder: a unit box of material
// "crate" on the node "crate" with a static body, and "decals.3dn" whose material "decal" is a
// two-sided forward-lit decal (the deferred material draws solid whatever its keys).
void writeFiles(const ozra_test::TempFolder& folder)
{
    ozra_test::writeBytes(folder.file("crate.png"), solidPng(kCrate));
    ozra_test::writeBytes(folder.file("mark.png"), solidPng(kMark));
    ozra_test::Builder3DN crate;
    int node;
    auto& record = crate.node("crate", 0, node).matrix("matrix", Ozra::float3x4::identity());
    record.i32("mesh", ozra_test::addTexturedBox(crate, node, crate.material("crate")));
    crate.layer("default");
    ozra_test::writeBytes(folder.file("crate.3dn"), crate.w.bytes());
    ozra_writers::MatLibFile crateLibrary;
    crateLibrary.materials = {textured("crate", "crate.png", "mat_Common.fx")};
    ozra_test::writeBytes(folder.file("crate.3dnmat"), ozra_writers::writeMaterialLibrary(crateLibrary));
    ozra_writers::PhysicsFileWriter physics;
    // btBoxShape takes half extents, so 0.5 makes a unit box whose top is the plane z = 0.5 that
    // pixelOf works in.
    physics.body(physics.shape(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f))), 0, ozra_writers::physicsAt(0, 0, 0),
                 ozra_writers::physicsName({"crate", "0"}).c_str());
    ozra_test::writeBytes(folder.file("crate.bullet"), physics.bytes());

    // The folder has to exist before the two files below are written into it; the scene is given
    // the same name as its level directory.
    std::filesystem::create_directories(folder.file("level"));
    ozra_test::writeBytes(folder.file("level/decals.3dn"), ozra_test::decals3DN({"bullet_hole"}).bytes());
    ozra_writers::MatLibFile decalLibrary;
    decalLibrary.materials = {textured("decal", "mark.png", "mat_Forward.fx", {{"decal", "1"}, {"twosided", "1"}})};
    ozra_test::writeBytes(folder.file("level/decals.3dnmat"), ozra_writers::writeMaterialLibrary(decalLibrary));
}

// A missing material comes back as null, so the test's assertions stop it before anything is read
// through the pointer.
Ozra_render::Material* renderMaterialOf(const Material* material)
{
    return material ? static_cast<Ozra_render::Material*>(material->renderMaterial) : nullptr;
}

}  // namespace

TEST(DecalsManagerGl, AShotMarksTheCrateUntilTheMarkAgesOut)
{
    test_support::GlRenderer gl(kSize, kSize);
    auto* render = static_cast<Ozra_render::Render_DX9*>(gl.render());
    ASSERT_NE(render, nullptr);
    ozra_test::TempFolder folder;
    writeFiles(folder);
    // Lets the relative names "crate.3dn" and "level" be found. Declared after the folder, it is
    // destroyed first, so the working directory is put back before the folder goes.
    test_support::ScopedCurrentPath here(folder.path());
    releaseDecalCubeMesh();  // made again on this renderer

    // Kept outside the block below, because the pictures are compared after the scene and its
    // objects are gone.
    std::vector<std::vector<uint32_t>> pictures;
    std::pair<int, int> markPixel, boxPixel;
    {
        // Declared first in the block and so destroyed last: the level resources, the runtime and
        // the loader are all given its address.
        Ozra_render::TextureMap map{0};
        map.setBasePath(folder.path() + "/");
        LevelResources resources;
        resources.textures = &map;
        resources.levelDirectory = "level";
        MyGameplayScene scene(nullptr, new MySceneProperties, resources, nullptr, 0, 1, &noPosting);
        scene.loadDecals();
        OnRSystem runtime("", nullptr, &map, nullptr, nullptr);
        DecalsManager& decals = *runtime.decalsManager();
        decals.setScene(&scene);

        PhysicalObjLoader type(&map);
        type.load("crate.3dn", true);
        auto crate = std::make_unique<PhysicalObjInstance>(&type, &scene, Ozra::float3x4::identity(),
                                                           std::vector<ExternalCleaner*>{}, "");
        ASSERT_EQ(crate->bodies.size(), 1u);

        // A shot straight down onto the box's top.
        std::vector<PhysicsScene::CollisionResult> results;
        // The ray runs 6 units down and meets the top after 2.5 of them. Its x and y differ and
        // neither is zero, so a swapped or mirrored axis would put the mark on another pixel.
        scene.ray({0.2f, 0.1f, kEye}, {0.2f, 0.1f, -kEye}, results, nullptr, 0.0f, 0);
        ASSERT_FALSE(results.empty());
        EXPECT_NEAR(results[0].point.z, 0.5f, 0.01f);
        runtime.placeBodyDecal(results[0], "decal", 0.4f, 0.2f);
        ASSERT_EQ(decals.marksAlive(), 1);
        // A name the decal set lacks is said once; its mark is made but not drawn.
        PhysicsScene::CollisionResult elsewhere = results[0];
        // Only the point changes; body and normal stay those of the real hit. Both further points
        // lie more than 0.2, half the first mark's size, from the first mark (about 0.47 and
        // 0.60), so neither is refused for being too near.
        elsewhere.point = {0.35f, -0.35f, 0.5f};
        // The capture spans both marks with the unknown name, so a single line in it proves that
        // the second one was silent.
        testing::internal::CaptureStderr();
        runtime.placeBodyDecal(elsewhere, "soot", 0.1f, 0.2f);
        elsewhere.point = {-0.35f, 0.35f, 0.5f};
        runtime.placeBodyDecal(elsewhere, "soot", 0.1f, 0.2f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "level/decals.3dn: no decal material \"soot\"; its marks are not drawn\n");
        EXPECT_EQ(decals.marksAlive(), 3);
        markPixel = pixelOf(0.2f, 0.1f);
        boxPixel = pixelOf(-0.25f, -0.25f);

        // Every program the frame draws with, in a database of the test's own.
        const Material* crateMaterial = type.materials.empty() ? nullptr : type.materials[0]->material;
        const Material* markMaterial = decals.findDecalMaterial("decal");
        Ozra_render::Material* box = renderMaterialOf(crateMaterial);
        Ozra_render::Material* mark = renderMaterialOf(markMaterial);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(mark, nullptr);
        // The "decal" key written to the library has to arrive as this draw mode, or the mark
        // would not be drawn as a decal at all.
        ASSERT_EQ(mark->drawMode, Ozra_render::Material::Decal);
        auto* boxMesh = static_cast<Ozra::RenderScene::ObjectLoader::ObjectI*>(crate->bodies[0]->nodes[0].node)
                            ->meshInstance->mesh->renderMesh;
        auto* cubeMesh = decalCubeMesh()->renderMesh;
        ASSERT_NE(cubeMesh, nullptr);
        // A program depends on the material's feature bits joined with those of the mesh it is
        // drawn on. The crate's material therefore goes with the box's mesh, and the mark's
        // material with the shared cube.
        const uint32_t boxBits = static_cast<Ozra_render::RenderMesh*>(boxMesh)->passFeatures.words[0];
        const uint32_t cubeBits = static_cast<Ozra_render::RenderMesh*>(cubeMesh)->passFeatures.words[0];
        Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
        std::string error;
        ASSERT_TRUE(test_support::addFramePrograms(builder, render->deviceSettings,
                                                   {box->passFeatures.words[0] | boxBits,
                                                    mark->passFeatures.words[0] | cubeBits},
                                                   error))
            << error;
        // Permutations 0 to 63 of both materials' shaders go in, built with the renderer's own
        // device settings, so the test need not work out which ones a frame asks for.
        for (Ozra_render::Material* m : {box, mark})
            for (uint32_t p = 0; p < 64; ++p) {
                const Ozra_render::ShaderRequest r = m->shader->permutationRequest(p);
                ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                               Ozra_render::programDefines(r.defines, render->deviceSettings), m->shader->chain()))
                    << builder.error();
            }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        // The base name leaves out the ".cache" ending of the file just written. The database is
        // shared by the whole process, so the name is put back at the end of the test.
        Ozra_render::shaderDatabase().setBaseName(folder.file("shaders"));

        Camera camera(&scene);
        Ozra::float3x4 view = Ozra::float3x4::identity();
        // The matrix takes world to camera: moving the world down by 3 puts the eye at z = 3.
        // Element 11 is the z part of the translation.
        view.m[11] = -kEye;
        camera.setTransform(view, kFov);
        auto drawFrame = [&] {
            // Marks are brought to their bodies' present places before the camera gathers the
            // scene.
            decals.draw();
            std::unique_ptr<Ozra_render::IRenderQueue> queue(render->createRenderQueue());
            camera.render(queue.get(), 0.25f, 100.0f, 1.0f);
            scene.preDraw();
            scene.draw(view, camera.projection, 1.0f);
            const int32_t rect[4] = {0, 0, kSize, kSize};
            queue->setViewport(rect);
            queue->setClearColor(&kClear);
            // An ambient of 1 lights the box and the mark in their textures' colours.
            dynamic_cast<Ozra_render::RenderQueue*>(queue.get())->ambientParams = {1, 1, 1, 1};
            render->setOutputWindow(render->renderWindow(0));
            render->renderFrame(queue.get());
            // Read straight after rendering, and in call order: picture 0 has the mark, picture 1
            // comes after ageing.
            pictures.push_back(gl.readBackBuffer());
        };
        drawFrame();
        // The three marks were made before the first update, so they all reach age 100 in the last
        // one.
        for (int i = 0; i < 100; ++i) decals.update();
        EXPECT_EQ(decals.marksAlive(), 0);
        drawFrame();
        crate.reset();
    }
    // The texture map went with the block, so the process-wide particle and flare sources must not
    // go on pointing at it.
    Ozra::Particles::setParticleTextureSource(nullptr);
    setFlareTextureSource(nullptr);
    ScenePropsManager::resetEffectTableForTests();
    // Released while the renderer it was made on still exists, as gl is destroyed only at the end
    // of the test.
    releaseDecalCubeMesh();
    Ozra_render::shaderDatabase().setBaseName("shaders");

    // The mark's middle (a 0.4 square turned about its centre: 3 pixels round the centre lie in
    // it whatever the turn) and a patch of the box well away from it.
    auto near = [&](int x, int y, std::pair<int, int> p, int r) { return std::abs(x - p.first) <= r && std::abs(y - p.second) <= r; };
    // Only the two 7 by 7 patches are compared. The expected pictures below hold the crate's
    // colour even where the background shows, and leave out the mark's turned outline, so a
    // comparison of the whole picture would fail.
    test_support::ImageCompare how{kSize, kSize, 3, 0, [&](int x, int y) {
                                       return near(x, y, markPixel, 3) || near(x, y, boxPixel, 3);
                                   }};
    std::vector<uint32_t> marked(size_t(kSize * kSize), 0), plain(size_t(kSize * kSize), 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            marked[size_t(y * kSize + x)] = near(x, y, markPixel, 3) ? kMark : kCrate;
            // The patch round markPixel is compared in the second picture too; crate colour there
            // is what shows the mark has gone.
            plain[size_t(y * kSize + x)] = kCrate;
        }
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_TRUE(test_support::imagesMatch(pictures[0], marked, how, "decals_marked"));
    EXPECT_TRUE(test_support::imagesMatch(pictures[1], plain, how, "decals_aged_out"));
}
