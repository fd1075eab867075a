// Skinned items on the OpenGL back end (llvmpipe under SDL's offscreen
// driver): the object-ID frame and the colour frame of a two-bone mesh seen
// from above, read back, cover where its pose puts the vertices and leave its
// bind pose empty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "tests/support/gl_renderer.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr float kFov = 1.0f, kNear = 0.25f, kFar = 20.0f;
constexpr uint32_t kId = 200;
const Ozra::float3 kEye{0, 0, 8}, kTarget{0, 0, 0}, kUp{0, 1, 0};

// Bind pose: quad A (bone 0) at x in [-3, -1], y in [0.5, 2]; quad B (bone 1)
// at x in [-3, -1], y in [-2, -0.5], both on z = 0. The pose moves A by
// (4, -2.5, 0) and turns B half round the z axis, so both land on x in [1, 3]:
// A at y in [-2, -0.5], B at y in [0.5, 2].
bool inRect(float x, float y, float x0, float x1, float y0, float y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}
bool posedCovers(float x, float y) { return inRect(x, y, 1, 3, -2, -0.5f) || inRect(x, y, 1, 3, 0.5f, 2); }
bool bindCovers(float x, float y) { return inRect(x, y, -3, -1, -2, -0.5f) || inRect(x, y, -3, -1, 0.5f, 2); }

// Where the ray through screen point (px, py) meets z = 0.
Ozra::float2 groundAt(float px, float py)
{
    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, kEye, kTarget, kUp);
    const Ozra::float3 s{view.m[0], view.m[1], view.m[2]}, u{view.m[4], view.m[5], view.m[6]};
    const Ozra::float3 f{-view.m[8], -view.m[9], -view.m[10]};
    const float c = 1.0f / std::tan(kFov * 0.5f), aspect = float(kWidth) / kHeight;
    const float x = (px / kWidth) * 2 - 1, y = 1 - (py / kHeight) * 2;
    const Ozra::float3 d = s * (x * aspect / c) + u * (y / c) + f;
    const float t = -kEye.z / d.z;
    return {kEye.x + d.x * t, kEye.y + d.y * t};
}

// A pixel whose neighbourhood (a pixel and a half around the centre) is all inside or all outside both shapes.
bool awayFromEdges(int px, int py)
{
    const Ozra::float2 c = groundAt(float(px), float(py));
    const bool posed = posedCovers(c.x, c.y), bind = bindCovers(c.x, c.y);
    for (float dy : {-1.5f, 1.5f})
        for (float dx : {-1.5f, 1.5f}) {
            const Ozra::float2 p = groundAt(px + dx, py + dy);
            if (posedCovers(p.x, p.y) != posed || bindCovers(p.x, p.y) != bind) return false;
        }
    return px > 0 && py > 0 && px < kWidth - 1 && py < kHeight - 1;
}

class SkinningGl : public testing::Test {
protected:
    void SetUp() override
    {
        render = static_cast<Render_DX9*>(gl.render());
        ASSERT_NE(render, nullptr);
        ASSERT_NE(pipelineFrameRenderer(), nullptr);
        test_support::makeWhiteMaterial(render, "mat_Common.fx", diffuse, material);
        if (HasFatalFailure()) return;

        // Two quads, each vertex on one bone with full weight.
        Ozra::float3 positions[8] = {{-3, 2, 0},     {-1, 2, 0},     {-3, 0.5f, 0}, {-1, 0.5f, 0},
                                     {-3, -0.5f, 0}, {-1, -0.5f, 0}, {-3, -2, 0},   {-1, -2, 0}};
        Ozra::float3 normals[8];
        for (Ozra::float3& n : normals) n = {0, 0, 1};
        Ozra::float2 uvs[8] = {};
        float indices[32] = {}, weights[32] = {};
        for (int v = 0; v < 8; ++v) {
            indices[v * 4] = v < 4 ? 0.0f : 1.0f;
            weights[v * 4] = 1;
        }
        uint32_t triangles[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
        MeshIndexList list{triangles, 12};
        MeshCreateInfo info;
        info.positions = positions;
        info.normals = normals;
        info.texCoords[0] = uvs;
        info.boneIndices = indices;
        info.boneWeights = weights;
        info.vertexCount = 8;
        info.indexLists = &list;
        info.indexListCount = 1;
        mesh.reset(render->createMesh(info));
        ASSERT_NE(mesh, nullptr);
        meshBits = static_cast<RenderMesh*>(mesh.get())->passFeatures.words[0];
        ASSERT_NE(meshBits & 0x4, 0u) << "the mesh draws with \"_ANIM\"";

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, kEye, kTarget, kUp);
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, kFov, float(kWidth) / kHeight, kNear, kFar);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
        queue->addMesh(Ozra::float3x4::identity(), mesh.get(), 0, material.get(), {}, {1, 1, 1, 1}, &pose,
                       kId * 256 + 2);
        render->setOutputWindow(render->renderWindow(0));
    }
    void TearDown() override
    {
        queue.reset();
        mesh.reset();
        material.reset();
        diffuse.reset();
        shaderDatabase().setBaseName("shaders");
    }
    // A database with the object-ID program of the mesh's variant and every
    // colour-pass permutation of the material, from the effect files in the source tree.
    void useDatabase()
    {
        const std::string source = std::getenv("OZRA_SOURCE_DIR");
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        ShaderVariantCache& cache = renderDevice()->builtinEffects.objectId;
        const ShaderRequest r = cache.variantRequest(material->passFeatures.words[0] | meshBits);
        ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                       programDefines(r.defines, render->deviceSettings), cache.parameters().head()))
            << builder.error();
        std::string error;
        ASSERT_TRUE(test_support::addFramePrograms(builder, render->deviceSettings,
                                                   {material->passFeatures.words[0] | meshBits}, error))
            << error;
        for (uint32_t p = 0; p < 64; ++p) {
            const ShaderRequest m = material->shader->permutationRequest(p);
            ASSERT_TRUE(builder.addProgram(m.file, m.vertexEntry, m.pixelEntry,
                                           programDefines(m.defines, render->deviceSettings),
                                           material->shader->chain()))
                << builder.error();
        }
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    // Compares every pixel away from the edges: covered(pixel) where the posed
    // mesh lies, background elsewhere (the bind-pose place among them).
    template <class Covered, class Background>
    void expectPosedCoverage(const std::vector<uint32_t>& actual, Covered covered, Background background)
    {
        ASSERT_EQ(actual.size(), size_t(kWidth) * kHeight);
        int compared = 0, wrong = 0, posedSeen = 0, bindSeen = 0;
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                if (!awayFromEdges(px, py)) continue;
                const Ozra::float2 c = groundAt(float(px), float(py));
                const bool posed = posedCovers(c.x, c.y);
                posedSeen += posed;
                bindSeen += bindCovers(c.x, c.y);
                const uint32_t pixel = actual[size_t(py) * kWidth + size_t(px)];
                ++compared;
                if (!(posed ? covered(pixel) : background(pixel)) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << " (" << c.x << ", " << c.y << "): " << std::hex
                                  << pixel;
            }
        EXPECT_EQ(wrong, 0) << " of " << compared;
        // Both posed quads and both bind-pose places are in view and compared.
        EXPECT_GT(posedSeen, 50);
        EXPECT_GT(bindSeen, 50);
    }

    ozra_test::TempFolder folder;
    test_support::GlRenderer gl{kWidth, kHeight};
    Render_DX9* render = nullptr;
    std::unique_ptr<RenderTexture> diffuse;
    std::unique_ptr<Material> material;
    std::unique_ptr<IRenderMesh> mesh;
    uint32_t meshBits = 0;
    std::unique_ptr<RenderQueue> queue;
    Ozra::float3x4 bones[2] = {{{1, 0, 0, 4, 0, 1, 0, -2.5f, 0, 0, 1, 0}}, {{-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0}}};
    PoseBuffer pose{bones, 2, -1};
};

int channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

TEST_F(SkinningGl, ObjectIdFrameDrawsTheMeshWhereItsBonesPutIt)
{
    useDatabase();
    render->renderObjectIds(queue.get());
    expectPosedCoverage(
        gl.readBackBuffer(),
        [](uint32_t p) { return std::abs(channel(p, 16) - int(kId)) <= 2 && channel(p, 8) <= 2 && channel(p, 0) <= 2; },
        [](uint32_t p) { return channel(p, 16) <= 2 && channel(p, 8) <= 2 && channel(p, 0) <= 2; });
}

// The deferred frame draws the common material's skinned permutation: the
// white diffuse under an ambient of 1 lands on the posed place only.
TEST_F(SkinningGl, ColourFrameDrawsTheMaterialWhereItsBonesPutIt)
{
    useDatabase();
    queue->ambientParams = {1, 1, 1, 1};
    render->renderFrame(queue.get());
    const std::vector<uint32_t> actual = gl.readBackBuffer();
    ASSERT_FALSE(actual.empty());
    const uint32_t clear = actual[0];  // a corner no shape reaches
    expectPosedCoverage(
        actual, [](uint32_t p) { return channel(p, 16) >= 200 && channel(p, 8) >= 200 && channel(p, 0) >= 200; },
        [clear](uint32_t p) {
            for (int shift : {16, 8, 0})
                if (std::abs(channel(p, shift) - channel(clear, shift)) > 2) return false;
            return true;
        });
}

}  // namespace
