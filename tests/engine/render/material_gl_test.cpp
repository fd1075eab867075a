// An indexed mesh drawn with the common material and a texture on the OpenGL
// back end (llvmpipe under SDL's offscreen driver), read back: each channel
// within 2/255 of the texel times the light buffer, away from texel edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/frame_renderer.h"
#include "engine/render/material.h"
#include "engine/render/render.h"
#include "engine/render/render_device.h"
#include "engine/render/render_dx9.h"
#include "engine/render/render_mesh.h"
#include "engine/render/render_queue.h"
#include "engine/render/render_texture.h"
#include "engine/render/shader_database.h"
#include "engine/render/shader_decl.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/gl_renderer.h"
#include "tests/support/image_compare.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

constexpr int kSize = 32;

// A 2 x 2 diffuse texture (0xAARRGGBB, top row first) and the light buffer's one texel.
const uint32_t kTexels[4] = {0xFFC83214, 0xFF10E080, 0xFF4080FF, 0xFFFFFFFF};
const uint32_t kLight = 0x00FF80C0;  // alpha 0: no specular term

uint32_t channel(uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

TEST(MaterialGl, IndexedMeshWithTheCommonMaterialAndATexture)
{
    const std::string source = std::getenv("OZRA_SOURCE_DIR");
    ozra_test::TempFolder folder;
    test_support::GlRenderer gl(kSize, kSize);
    IRender* render = gl.render();
    ASSERT_NE(render, nullptr);
    RenderDevice* rd = renderDevice();
    d3d::IDirect3DDevice9* device = rd->device();
    {
        std::unique_ptr<RenderTexture> diffuse(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 2, 2, "d"));
        std::unique_ptr<RenderTexture> light(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 1, 1, "l"));
        ASSERT_TRUE(diffuse->upload(kTexels, 0));
        ASSERT_TRUE(light->upload(&kLight, 0));

        // The material, and a database holding its plain permutation.
        MaterialValueDesc texture{};
        texture.name = Ozra::internString("TexDiffuse");
        texture.texture = {static_cast<IRenderTexture*>(diffuse.get()), 0, 0, MaterialTexture::kClamp};
        texture.type = MaterialValueDesc::kTexture;
        std::unique_ptr<Material> material(render->createMaterial({{texture}, {{"shader", "mat_Common.fx"}}}));
        ASSERT_NE(material, nullptr);
        ASSERT_FALSE(material->invalid());
        const ShaderRequest r = material->shader->permutationRequest(0);
        Ozra::ShaderDbBuilder builder(source + "/data/shaders");
        ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                       programDefines(r.defines, static_cast<Render_DX9*>(render)->deviceSettings),
                                       material->shader->chain()))
            << builder.error();
        ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        // A quad over the whole target in two clockwise triangles; clip space through an identity camera.
        Ozra::float3 positions[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
        Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        MeshIndexList list{indices, 6};
        MeshCreateInfo info;
        info.positions = positions;
        info.texCoords[0] = uvs;
        info.vertexCount = 4;
        info.indexLists = &list;
        info.indexListCount = 1;
        std::unique_ptr<IRenderMesh> mesh(render->createMesh(info));
        ASSERT_NE(mesh, nullptr);
        std::unique_ptr<IRenderQueue> queue(render->createRenderQueue());
        queue->setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);

        FrameRenderer* frame = frameRenderer();
        ASSERT_NE(frame, nullptr);
        frame->prepareQueue(queue.get());
        rd->setCullMode(2);  // the frame's default culling would drop these clockwise triangles
        frame->width = kSize;
        frame->height = kSize;
        frame->targets.light = reinterpret_cast<uintptr_t>(light->deviceTexture());
        RenderWindow* main = rd->window(0);
        rd->setRenderTargets(0, reinterpret_cast<uintptr_t>(main->backBuffer));
        device->Clear(0, nullptr, d3d::D3DCLEAR_TARGET | d3d::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        auto* renderMesh = static_cast<RenderMesh*>(mesh.get());
        ASSERT_TRUE(material->apply(Ozra::float3x4::identity(), {1, 1, 1, 1}, renderMesh->passFeatures, {},
                                    {1, 1, 1, 1}, nullptr, 0));
        renderMesh->drawSubset(0);
        device->EndScene();
        frame->targets = {};
        frame->endFrame();

        const std::vector<uint32_t> actual = gl.readBack(main->backBuffer);
        std::vector<uint32_t> expected(kSize * kSize);
        // Texel times light per channel; pixels next to the texel edges are not compared.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint32_t texel = kTexels[(y * 2 / kSize) * 2 + x * 2 / kSize];
                uint32_t e = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8)
                    e |= ((channel(texel, shift) * channel(kLight, shift) + 127) / 255) << shift;
                expected[size_t(y) * kSize + x] = e;
            }
        test_support::ImageCompare how{kSize, kSize, 2, 1, [](int x, int y) {
                                           return std::abs(2 * x + 1 - kSize) > 2 && std::abs(2 * y + 1 - kSize) > 2;
                                       }};
        EXPECT_TRUE(test_support::imagesMatch(actual, expected, how, "material_gl_common"));
        queue.reset();  // device resources go before the device
    }
}

}  // namespace
