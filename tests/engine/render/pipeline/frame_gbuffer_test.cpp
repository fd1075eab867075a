// The G-buffer pass on the null back end: the stencil values the opaque
// buckets write, the items left out, the volume rule, the targets and the
// stencil clear at the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_key.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// Sets the mode and flag word directly, so a test picks an item's bucket without loading a
// material. The size checks below show the mapping: mode 0 lands in bucket 0, mode 5 in bucket 1
// and mode 2 in bucket 4.
struct ModeMaterial : Material {
    ModeMaterial(int32_t mode, uint32_t materialFlags)
    {
        drawMode = mode;
        flags = materialFlags;
    }
};

// Starts a headless renderer with a one-triangle mesh and a shader database on disk, so that draws
// reach the null device's log, where a test can read back the state each one was issued with.
class FrameGBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        d3d::resetNullControls();
        // The profile has to be in place before createRender, which builds its device on the null
        // back end.
        d3d::nullControls().profile = d3d::nullHdrProfile(0, false);
        RenderSettings settings;
        settings.firstWindow.width = 64;
        settings.firstWindow.height = 32;
        testing::internal::CaptureStdout();
        render = dynamic_cast<Render_DX9*>(createRender(settings));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(render, nullptr);
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));

        // Every G-buffer variant, so that each item draws.
        ZPassShaders& zpass = renderDevice()->builtinEffects.zpass;
        Ozra::ShaderDbWriter writer;
        for (uint32_t v = 0; v < zpass.variants(); ++v) {
            // The key is built from the request's file, entries and defines plus this device's
            // settings, so the database has to be written after the renderer exists.
            const ShaderRequest r = zpass.variantRequest(v);
            std::string key;
            buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, render->deviceSettings),
                           zpass.parameters().head());
            // The key is part of the program text, so different variants get different text; the
            // constant table has one entry per effect parameter.
            writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key,
                       std::vector<Ozra::ShaderDbConstant>(size_t(zpass.parameters().count()), {-1, -1}));
        }
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        // The create info only points at these local arrays, which end with SetUp.
        Ozra::float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        Ozra::float3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        uint32_t indices[3] = {0, 1, 2};
        MeshIndexList list{indices, 3};
        MeshCreateInfo info;
        info.positions = positions;
        info.normals = normals;
        info.vertexCount = 3;
        info.indexLists = &list;
        info.indexListCount = 1;
        mesh.reset(render->createMesh(info));
        ASSERT_NE(mesh, nullptr);
    }
    void TearDown() override
    {
        // The queue and the mesh came from the renderer, so they go before it shuts down.
        queue.reset();
        mesh.reset();
        render->shutdown();
        delete render;
        // The global pointer would otherwise still name the deleted renderer.
        setRender(nullptr);
        // The database is shared beyond this fixture, and its base name still points into the
        // temporary folder.
        shaderDatabase().setBaseName("shaders");
        d3d::resetNullControls();
    }
    // An item at (x, 0, 0) with the stencil value in the low byte of its flag word.
    void add(Material& material, float x, uint32_t stencil)
    {
        const Ozra::float3x4 world = {{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0}};
        // The 7 fills the bits above the low byte, so a reference value taken from the whole word
        // would show: stencil 5 gives 1797, and 1797 & 0xFF is 5 again.
        queue->addMesh(world, mesh.get(), 0, &material, {}, {1, 1, 1, 1}, nullptr, 7 * 256 + stencil);
    }

    ozra_test::TempFolder folder;
    Render_DX9* render = nullptr;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<IRenderMesh> mesh;
};

// Stencil state changes only where the value changes, "NoLight" items stay
// out, volumes switch their depth test and culling on the 3.2 x scale² rule
// and test their stencil value; the written stencil is cleared at the end.
TEST_F(FrameGBufferTest, GBufferPassWritesStencilValuesAndFollowsTheVolumeRule)
{
    ModeMaterial solid(0, 0), noLight(0, MaterialFlags::NoLight), alphaTested(5, 0),
        volume(2, MaterialFlags::Volumetric);
    queue->setCamera(Ozra::float3x4::identity(), Ozra::float4x4::identity(), nullptr);
    add(solid, 2, 2);
    add(solid, 3, 2);
    // The value 9 appears in no expected row, so a draw of this item would show up at once.
    add(noLight, 3.5f, 9);
    add(solid, 4, 5);
    add(alphaTested, 5, 5);
    add(alphaTested, 6, 0);
    add(volume, 1.8f, 3);  // 3.24 > 3.2: outside
    add(volume, 1.7f, 3);  // 2.89 < 3.2: inside

    FrameRenderer& frame = *pipelineFrameRenderer();
    frame.beginWindowFrame(renderDevice()->window(0));
    frame.prepareQueue(queue.get());
    // The NoLight item is counted here: sorting keeps it and only the drawing leaves it out, so 4
    // + 2 + 2 items give 7 draws.
    ASSERT_EQ(frame.buckets[0].size(), 4u);
    ASSERT_EQ(frame.buckets[1].size(), 2u);
    ASSERT_EQ(frame.buckets[4].size(), 2u);
    const int32_t rect[4] = {0, 0, 64, 32};
    frame.viewport = rect;
    ASSERT_TRUE(frame.beginGBuffer());
    d3d::IDirect3DDevice9* dev = renderDevice()->device();
    // Emptied after beginGBuffer, so that the log holds only what renderGBuffer issues.
    d3d::clearNullDrawLog(dev);
    frame.renderGBuffer();
    const std::vector<d3d::DrawRecord> draws = d3d::nullDrawLog(dev);
    const std::vector<d3d::ClearRecord> clears = d3d::nullClearLog(dev);
    TargetSet& set = *frame.targets;
    frame.endFrame();

    using d3d::DWORD;
    struct Expected {
        DWORD stencilEnable, stencilFunc, stencilRef, stencilPass, zEnable, cull, colourMask;
        bool floatDepthBound;
    };
    using namespace d3d;
    const DWORD always = D3DCMP_ALWAYS, equal = D3DCMP_EQUAL, replace = D3DSTENCILOP_REPLACE,
                keep = D3DSTENCILOP_KEEP, cw = D3DCULL_CW, ccw = D3DCULL_CCW;
    const Expected expected[] = {
        {1, always, 2, replace, 1, cw, 0xF, true},  {1, always, 2, replace, 1, cw, 0xF, true},
        {1, always, 5, replace, 1, cw, 0xF, true},  {1, always, 5, replace, 1, cw, 0xF, true},
        {1, always, 0, replace, 1, cw, 0xF, true},  // bucket 1 continues the remembered value
        {1, equal, 3, keep, 1, cw, 7, false},       // volumes in queue order: outside,
        {1, equal, 3, keep, 0, ccw, 7, false},      // then inside
    };
    // Stops the test on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(draws.size(), std::size(expected));
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        const DrawRecord& d = draws[i];
        const Expected& e = expected[i];
        // Rows 0 to 4 are the opaque draws, rows 5 and 6 the volumes.
        const bool volumeDraw = i >= 5;
        EXPECT_EQ(d.renderState(D3DRS_STENCILENABLE), e.stencilEnable);
        EXPECT_EQ(d.renderState(D3DRS_STENCILFUNC), e.stencilFunc);
        EXPECT_EQ(d.renderState(D3DRS_STENCILREF), e.stencilRef);
        EXPECT_EQ(d.renderState(D3DRS_STENCILPASS), e.stencilPass);
        // Compared as on or off, since Direct3D 9 has more than one non-zero depth mode.
        EXPECT_EQ(d.renderState(D3DRS_ZENABLE) != 0, e.zEnable != 0);
        EXPECT_EQ(d.renderState(D3DRS_CULLMODE), e.cull);
        // 0xF writes all four channels; 7 leaves alpha untouched.
        EXPECT_EQ(d.renderState(D3DRS_COLORWRITEENABLE), e.colourMask);
        EXPECT_EQ(d.renderState(D3DRS_ZWRITEENABLE), volumeDraw ? 0u : 1u);
        EXPECT_EQ(d.targets[0], set.normal->surface);
        EXPECT_EQ(d.targets[1], e.floatDepthBound ? set.floatDepth->surface : nullptr);
        EXPECT_EQ(d.depth, set.depth->surface);
    }
    // The stencil written by buckets 0 and 1 goes back to 0 for the light pass.
    ASSERT_EQ(clears.size(), 1u);
    // Stencil alone is cleared, so the depth written by the opaque draws stays.
    EXPECT_EQ(clears[0].flags, DWORD(D3DCLEAR_STENCIL));
    EXPECT_EQ(clears[0].stencil, 0u);
    // All 7 draws come before the clear, so the volumes could still test the stencil values.
    EXPECT_EQ(clears[0].drawsBefore, draws.size());
}

}  // namespace
