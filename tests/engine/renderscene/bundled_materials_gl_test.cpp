// Every material the bundled content builds, applied on the OpenGL back end
// with the build's shader database in each permutation it is used in, and
// drawn in its plainest and its fullest: the device's fallback, one material
// from each declaration alone (as model materials and the fallback are made),
// and every material of the material libraries in the build's data folder,
// read as the object loader reads them. (Each program links on its first draw,
// a third of a second on llvmpipe under the sanitizers: the others are applied only.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/textures/texture_map.h"
#include "engine/renderscene/material_builder.h"
#include "engine/renderscene/material_library.h"
#include "tests/support/gl_renderer.h"

using namespace Ozra_render;
namespace fs = std::filesystem;

namespace {

constexpr int kSize = 16;

std::vector<fs::path> filesWithExtension(const fs::path& folder, const std::string& extension, bool recursive)
{
    std::vector<fs::path> out;
    auto take = [&](const fs::directory_entry& e) {
        if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
    };
    if (recursive)
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) take(e);
    else
        for (const fs::directory_entry& e : fs::directory_iterator(folder)) take(e);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(BundledMaterialsGl, EveryPermutationInUseHasItsOwnProgram)
{
    const std::string build = OZRA_GAME_DIR;
    const std::string source = std::getenv("OZRA_SOURCE_DIR");
    test_support::GlRenderer gl(kSize, kSize);
    IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    RenderDevice* rd = renderDevice();
    shaderDatabase().setBaseName(build + "/shaders");

    TextureMap map{0};
    map.setBasePath(build + "/data/");
    std::vector<std::unique_ptr<Material>> owned;
    std::vector<Ozra::RenderScene::TextureBinding> held;
    std::vector<IRenderTexture**> sequences;
    for (const fs::path& shader : filesWithExtension(source + "/data/shaders/materials", ".fx", false))
        owned.emplace_back(render->createMaterial({{}, {{"shader", shader.filename().string()}}}));
    const std::vector<fs::path> libraries = filesWithExtension(build + "/data", ".3dnmat", true);
    ASSERT_FALSE(libraries.empty());
    for (const fs::path& library : libraries) {
        Ozra::DataFile file = Ozra::dataFiles().open(library.string());
        Ozra::SimpleScene_Internal::MaterialLibraryReader reader;
        ASSERT_TRUE(file && reader.open(*file.file)) << library;
        reader.textureMap = &map;
        MaterialDesc desc;
        std::vector<Ozra::RenderScene::TextureBinding> bindings;
        std::string secondName;
        // Each read releases the textures of the one before: the descriptions are kept, the materials built at once.
        while (reader.readInto(desc, bindings, secondName, sequences)) {
            owned.emplace_back(render->createMaterial(desc));
            held.insert(held.end(), bindings.begin(), bindings.end());
            bindings.clear();
        }
    }
    std::vector<Material*> materials{rd->fallbackMaterial()};
    for (const std::unique_ptr<Material>& m : owned) {
        EXPECT_FALSE(m->invalid()) << m->name;
        materials.push_back(m.get());
    }

    std::unique_ptr<IRenderMesh> mesh(test_support::createQuadMesh(render, 1, 0.5f));
    ASSERT_NE(mesh, nullptr);
    auto* renderMesh = static_cast<RenderMesh*>(mesh.get());
    std::unique_ptr<IRenderQueue> frameQueue(render->createRenderQueue());
    auto* queue = static_cast<RenderQueue*>(frameQueue.get());
    queue->setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
    IFrameRenderer* frame = frameRenderer();

    // Pass bits 1, 2 and 3 come from the frame renderer's passes 5, 6 and 1;
    // bits 3 to 5 from the queue; bits 0 to 2 from the mesh.
    const int32_t passes[4] = {0, 5, 6, 1};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int applies = 0;
    for (Material* m : materials)
        for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p) {
            if (!m->shader || !m->shader->inUse(p)) continue;
            queue->ambientMap = (p >> 3) & 1;
            queue->fogMap = (p >> 4) & 1;
            queue->distanceFog = (p >> 5) & 1;
            frame->prepareQueue(queue);
            frame->pass = passes[p >> 6];
            frame->width = kSize;
            frame->height = kSize;
            MaterialPassFeatures features = renderMesh->passFeatures;
            features.words[2] = p & 7;
            rd->setRenderTargets(0, reinterpret_cast<uintptr_t>(rd->window(0)->backBuffer));
            rd->device()->BeginScene();
            const bool applied = m->apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, features, {}, {1, 1, 1, 1},
                                          nullptr, 0);
            if (applied && (p == 0 || p == 0x3F)) renderMesh->drawSubset(0);
            rd->device()->EndScene();
            frame->endFrame();
            EXPECT_TRUE(applied) << m->name << " permutation " << p;
            ++applies;
        }
    gl.readBackBuffer();  // every draw has run
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    frame->pass = 0;
    EXPECT_GE(applies, 64 * int(materials.size()));
    EXPECT_EQ(out.find("missing program"), std::string::npos) << out;
    EXPECT_EQ(err.find("does not compile"), std::string::npos) << err;
    EXPECT_EQ(err.find("do not link"), std::string::npos) << err;

    frameQueue.reset();  // device resources go before the device
    mesh.reset();
    owned.clear();
    for (const Ozra::RenderScene::TextureBinding& b : held) b.release();
    for (IRenderTexture** frames : sequences) delete[] frames;
}

}  // namespace
