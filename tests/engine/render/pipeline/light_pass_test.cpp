// The light pass on the null back end: golden traces of its clears and draws
// (targets, programs, depth, stencil, culling, blending) for typical frames,
// the light volumes and their far-plane clamp, and the shadow casters of one
// shadow view.
#include "engine/render/pipeline/light_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_key.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/shader_db_builder.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4x4;

namespace {

using Trace = std::vector<std::string>;

// Runs the real renderer on the null device, whose logs stand in for a picture. A test fills
// `queue` through `addLight`, calls `runLightPass`, then compares `trace()` with literal lines or
// reads the logs itself. A second frame in the same test needs `endFrame`, a new queue and the
// camera set again.
class LightPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::startPlatform(plat::Backends::Headless);
        registerFramePipeline();
        d3d::resetNullControls();
        // Set after the controls are reset and before `createRender`, so that the device is
        // created with this profile.
        d3d::nullControls().profile = d3d::nullHdrProfile(0, false);
        RenderSettings settings;
        settings.firstWindow.width = 64;
        settings.firstWindow.height = 32;
        // Stdout is captured around the creation to keep start-up messages out of the test's
        // output.
        testing::internal::CaptureStdout();
        render = dynamic_cast<Render_DX9*>(createRender(settings));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(render, nullptr);
        // Small maps keep the traces readable: the sun's map is 32 texels wide and the spot's 16.
        // The point atlas works out as 48 x 32, six cells of 16, which is where the cell
        // rectangles in the golden traces come from.
        render->deviceSettings.shadowMapSize[0] = 32;
        render->deviceSettings.shadowMapSize[1] = 16;
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);

        // Written once the device settings are final, because `programDefines` turns them into
        // part of each shader key.
        writeDatabase(true);

        float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        float3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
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
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        // A default view for the tests that keep this first queue. The camera belongs to the
        // queue, so a test that replaces the queue calls `setCamera` again.
        setCamera({0, -10, 2}, {0, 0, 0});
    }
    void TearDown() override
    {
        // The queue and the mesh came from the renderer and go before it. The global renderer
        // pointer is cleared after the delete so that it does not dangle, and the shader
        // database's base name and the null controls are put back for the next test, since they
        // outlive the fixture.
        queue.reset();
        mesh.reset();
        render->shutdown();
        delete render;
        setRender(nullptr);
        shaderDatabase().setBaseName("shaders");
        d3d::resetNullControls();
    }
    // Every light and caster variant (the sun's only withSun) and the geometry program.
    void writeDatabase(bool withSun)
    {
        Ozra::ShaderDbWriter writer;
        // The key is built from the same file, entries, defines and parameters as the cache's own
        // request, otherwise the lookup would miss. Each source contains its key, so two programs
        // never share a text. The constants {-1, -1} give no parameter a register in either stage:
        // these programs serve to identify draws, not to check values.
        auto add = [&](const std::string& file, const char* vs, const char* ps,
                       const std::vector<ShaderDefine>& defines, const ShaderParamChain& params) {
            std::string key;
            buildShaderKey(key, file.c_str(), vs, ps, programDefines(defines, render->deviceSettings), params.head());
            writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key,
                       std::vector<Ozra::ShaderDbConstant>(size_t(params.count()), {-1, -1}));
        };
        // With `withSun` false the condition fails at once for the sun's cache, so the file holds
        // none of its variants while the spot, point and caster ones stay complete.
        for (ShaderVariantCache* cache : caches())
            for (uint32_t v = 0; v < cache->variants() && (withSun || cache != &frame->lightShaders->sun); ++v) {
                const ShaderRequest r = cache->variantRequest(v);
                add(r.file, r.vertexEntry, r.pixelEntry, r.defines, cache->parameters());
            }
        BuiltinEffect& geometry = renderDevice()->builtinEffects.geometry;
        add(geometry.file(), geometry.vertexEntry(), geometry.pixelEntry(), {}, geometry.parameters());
        // The file is in place before the database is pointed at it. The base name has no
        // extension: "shaders" stands for "shaders.cache".
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));
    }
    std::vector<ShaderVariantCache*> caches() const
    {
        LightShaders& s = *frame->lightShaders;
        return {&s.sun, &s.spot, &s.point, &s.caster};
    }
    void setCamera(const float3& eye, const float3& target)
    {
        float3x4 view;
        float4x4::lookAt(view, eye, target, {0, 0, 1});
        float4x4 projection;
        // Field of view 1, aspect 2 to match the 64 x 32 window, near 0.5 and far 100. The up
        // vector is +z, so the eye must not look straight up or down.
        float4x4::perspective(projection, 1.0f, 2.0f, 0.5f, 100.0f);
        queue->setCamera(view, projection, nullptr);
    }
    static LightDesc sun(int cascades)
    {
        LightDesc d;
        d.type = LightDesc::kDirectional;
        d.directional = 1;
        d.secondPoint = {0.3f, 0.2f, -1};
        d.color = {1, 0.9f, 0.8f, 1};
        // For a sun this field carries the number of cascades, with 0 for no shadows; for spots
        // and points it is just on or off.
        d.shadowFlags = cascades;
        d.range = 60;
        d.firstFactor = 1.5f;
        return d;
    }
    // `at` is a point 4 below the light, which shines straight down with range 10. The default (3,
    // 0, 1) puts the light at (3, 0, 5) and the end of its range at z = -5.
    static LightDesc spot(bool shadows, const float3& at = {3, 0, 1})
    {
        LightDesc d;
        d.type = LightDesc::kSpot;
        d.position = at + float3{0, 0, 4};
        d.secondPoint = {0, 0, -1};
        d.color = {1, 1, 1, 2};
        d.range = 10;
        d.innerCone = 0.5f;
        d.outerCone = 1.0f;
        d.shadowFlags = shadows;
        d.nearDistance = 0.2f;
        // This is the filter radius. At 1 the PCF variant is picked (spot14 in the traces); at 0
        // the variant loses its 4, as in spot11.
        d.firstFactor = shadows ? 1.0f : 0.0f;
        return d;
    }
    // Unlike `spot`, `at` is the light's own position here. Whether the camera is within 2 x
    // `range` of it decides which side of the volume is drawn.
    static LightDesc point(bool shadows, const float3& at = {-3, 0, 2}, float range = 4)
    {
        LightDesc d;
        d.type = LightDesc::kPoint;
        d.position = at;
        d.color = {0.5f, 1, 0.5f, 1};
        d.range = range;
        d.shadowFlags = shadows;
        d.nearDistance = 0.1f;
        d.firstFactor = shadows ? 1.0f : 0.0f;
        return d;
    }
    // Adds the light with one caster (kind 0) in each of its views.
    void addLight(const LightDesc& desc)
    {
        const int32_t index = queue->addLight(desc, nullptr, nullptr);
        queue->addShadowCaster(index, float3x4::identity(), mesh.get(), 0, &material, {}, {1, 1, 1, 1}, nullptr, 2,
                               0x3F);
    }
    // The frame up to its light step, then the light pass with the logs cleared before it.
    void runLightPass()
    {
        // The order matters: the light pass works on the lists that `prepareQueue` makes for the
        // frame just begun. The frame is left open so that `trace()` can still compare surfaces
        // with the frame's targets; a test that starts another frame calls `endFrame` first.
        frame->beginWindowFrame(renderDevice()->window(0));
        frame->prepareQueue(queue.get());
        d3d::clearNullDrawLog(renderDevice()->device());
        renderLightPass(*frame, nullptr);
    }
    // One line per clear and draw, in order.
    RenderDevice* device() const { return renderDevice(); }
    // Merges two logs into one list of text lines. Pixel shader pointers are first mapped to names
    // such as "sun14" (cache and variant), then the draws are walked in order, and each clear is
    // inserted ahead of the draw it preceded. A shader or surface that is not recognised appears
    // as "?", which makes the comparison fail visibly.
    Trace trace() const
    {
        std::map<const void*, std::string> programs;
        for (ShaderVariantCache* cache : caches()) {
            const char* name = cache == &frame->lightShaders->sun     ? "sun"
                               : cache == &frame->lightShaders->spot  ? "spot"
                               : cache == &frame->lightShaders->point ? "point"
                                                                      : "caster";
            for (uint32_t v = 0; v < cache->variants(); ++v)
                if (ShaderProgram* p = cache->get(v); p && p->pixelShader)
                    programs[p->pixelShader->shader] = name + std::to_string(v);
        }
        // The geometry program draws the light volumes that write stencil with colour off; it is
        // named "geom".
        if (ShaderProgram* g = renderDevice()->builtinEffects.geometry.program(); g && g->pixelShader)
            programs[g->pixelShader->shader] = "geom";
        const ShadowMapSet& set = *shadowMapSet();
        // An entry without a surface gives null, as happens with hardware shadow maps off.
        auto surfaceOf = [](const ShadowMapEntry& e) -> const void* { return e.surface ? e.surface->surface : nullptr; };
        // The light buffer is recognised by its colour surface and is tested first, because draws
        // into it can have a depth surface bound too. Shadow maps are recognised by their depth
        // surface.
        auto target = [&](const d3d::IDirect3DSurface9* s, const d3d::IDirect3DSurface9* depth) -> std::string {
            if (frame->targets && s == frame->targets->light->surface) return "light";
            // The test for a null `depth` is needed: without it a draw with no depth surface would
            // equal an entry that has no surface either, and be called "sunmap".
            if (depth && depth == surfaceOf(set.first)) return "sunmap";
            if (depth && depth == surfaceOf(set.second)) return "spotmap";
            if (depth && depth == surfaceOf(set.pointAtlas)) return "atlas";
            return "?";
        };
        // These tables are indexed by the raw Direct3D 9 enum values, which start at 1, hence the
        // empty first entry: D3DCMP_LESSEQUAL is 4 and gives "le", D3DCULL_CCW is 3 and gives
        // "ccw". `kOp` goes as far as D3DSTENCILOP_REPLACE, so a pass that uses a later operation
        // needs its name added here.
        static const char* kCmp[] = {"", "never", "less", "eq", "le", "gt", "ne", "ge", "always"};
        static const char* kCull[] = {"", "none", "cw", "ccw"};
        static const char* kOp[] = {"", "keep", "zero", "repl"};
        const auto draws = d3d::nullDrawLog(renderDevice()->device());
        const auto clears = d3d::nullClearLog(renderDevice()->device());
        Trace out;
        size_t c = 0;
        // Runs one step past the last draw so that clears made after it are written too. With no
        // draws and one clear, step 0 writes the clear and then leaves: that is the whole trace of
        // a frame without lights.
        for (size_t i = 0; i <= draws.size(); ++i) {
            // `c` carries on from draw to draw, so a clear is written once, at the step where
            // `drawsBefore` equals the number of draws already written.
            for (; c < clears.size() && clears[c].drawsBefore == i; ++c) {
                const d3d::ClearRecord& r = clears[c];
                std::ostringstream s;
                s << "clear " << target(r.targets[0], r.depth) << ((r.flags & d3d::D3DCLEAR_TARGET) ? " colour" : "")
                  << ((r.flags & d3d::D3DCLEAR_ZBUFFER) ? " depth" : "")
                  << ((r.flags & d3d::D3DCLEAR_STENCIL) ? " stencil" : "");
                // The rectangle is written for the atlas alone, where a clear has to stay within
                // one face's cell.
                if (target(r.targets[0], r.depth) == "atlas")
                    s << " " << r.rect.left << "," << r.rect.top << "," << r.rect.right << "," << r.rect.bottom;
                out.push_back(s.str());
            }
            if (i == draws.size()) break;
            const d3d::DrawRecord& d = draws[i];
            auto rs = [&](d3d::D3DRENDERSTATETYPE t) { return d.renderState(t); };
            std::ostringstream s;
            const auto found = programs.find(d.pixelShader);
            s << (found == programs.end() ? "?" : found->second) << " " << target(d.targets[0], d.depth);
            // Draws into the light buffer are described by their render states. Shadow map draws
            // get the viewport's corner and width instead, which show the cell or map they went
            // to.
            if (target(d.targets[0], d.depth) == "light") {
                s << " cull " << kCull[rs(d3d::D3DRS_CULLMODE)];
                s << " z " << (rs(d3d::D3DRS_ZENABLE) ? kCmp[rs(d3d::D3DRS_ZFUNC)] : "off");
                // Reads as function, reference, then depth-fail and pass operations. "always 1
                // keep/repl" writes 1 where the depth test passes; "always 2 repl/keep" writes 2
                // where it fails.
                if (rs(d3d::D3DRS_STENCILENABLE))
                    s << " stencil " << kCmp[rs(d3d::D3DRS_STENCILFUNC)] << " " << rs(d3d::D3DRS_STENCILREF) << " "
                      << kOp[rs(d3d::D3DRS_STENCILZFAIL)] << "/" << kOp[rs(d3d::D3DRS_STENCILPASS)];
                s << " rgb " << (rs(d3d::D3DRS_COLORWRITEENABLE) ? "on" : "off");
                // "add" stands for blending being enabled; the blend factors themselves are not
                // part of the trace.
                s << " blend " << (rs(d3d::D3DRS_ALPHABLENDENABLE) ? "add" : "off");
            } else {
                s << " " << d.viewport.X << "," << d.viewport.Y << " " << d.viewport.Width;
            }
            out.push_back(s.str());
        }
        return out;
    }

    ozra_test::TempFolder folder;
    // Owned by the fixture and deleted in `TearDown`, unlike `frame`, which the pipeline hands out
    // and the fixture does not delete.
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    // Handed to the queue by address for each caster, so it is a member and not a local of
    // `addLight`.
    Material material;
    std::unique_ptr<IRenderMesh> mesh;
    std::unique_ptr<RenderQueue> queue;
};

// Golden traces: no lights; a shadowless sun; a 4-cascade sun (maps 3, 2, 1,
// then 0, peeled with stencil 1) with a shadowed spot (stencil two-pass,
// added) and a shadowed point light (six atlas cells, each cleared and drawn
// inside its cell); a spot first (the buffer cleared before it) and the
// camera inside a point light's 2 x range (its far side, GREATEREQUAL).
TEST_F(LightPassTest, FramesDrawTheirGoldenTraces)
{
    // The two draws made for each of cascades 3, 2 and 1. The first lights the pixels whose
    // stencil is not yet 1; the second, with colour off, writes 1 there. A pixel is therefore lit
    // by one cascade and skipped by those after it, and cascade 0 takes what is left with a full
    // draw that ignores depth.
    const std::string sunCascade = "sun14 light cull ccw z le stencil ne 1 keep/keep rgb on blend off";
    const std::string sunMark = "sun14 light cull ccw z le stencil ne 1 keep/repl rgb off blend off";
    struct Case {
        const char* name;
        std::vector<LightDesc> lights;
        float3 eye, target;
        Trace expected;
    };
    // A sun that comes first replaces the buffer's contents (blend off), so no clear is seen; with
    // no light, or a spot first, the buffer is cleared. The spot's first pass draws the far side
    // of its volume and writes 2 where the scene is nearer than that side; its second draws the
    // near side and adds light where the scene lies behind it and the stencil is 2, that is,
    // inside the volume. Atlas faces fill a column of two cells and then move right: face 3 starts
    // at 16,16.
    const Case cases[] = {
        {"no lights", {}, {0, -10, 2}, {0, 0, 0}, {"clear light colour"}},
        {"shadowless sun", {sun(0)}, {0, -10, 2}, {0, 0, 0}, {"sun19 light cull none z off rgb on blend off"}},
        {"cascaded sun, spot and point",
         {sun(4), spot(true), point(true)},
         {0, -10, 2},
         {0, 0, 0},
         {"sun3 light cull ccw z le stencil always 1 keep/repl rgb on blend off",
          "clear sunmap depth stencil", "caster16 sunmap 0,0 32", sunCascade, sunMark,
          "clear sunmap depth stencil", "caster16 sunmap 0,0 32", sunCascade, sunMark,
          "clear sunmap depth stencil", "caster16 sunmap 0,0 32", sunCascade, sunMark,
          "clear sunmap depth stencil", "caster16 sunmap 0,0 32",
          "sun30 light cull none z off stencil ne 1 keep/keep rgb on blend off",
          "clear spotmap depth stencil", "caster0 spotmap 0,0 16",
          "geom light cull ccw z le stencil always 2 repl/keep rgb off blend add",
          "spot14 light cull cw z le stencil eq 2 keep/keep rgb on blend add",
          "clear atlas depth stencil 0,0,16,16", "caster0 atlas 0,0 16",
          "clear atlas depth stencil 0,16,16,32", "caster0 atlas 0,16 16",
          "clear atlas depth stencil 16,0,32,16", "caster0 atlas 16,0 16",
          "clear atlas depth stencil 16,16,32,32", "caster0 atlas 16,16 16",
          "clear atlas depth stencil 32,0,48,16", "caster0 atlas 32,0 16",
          "clear atlas depth stencil 32,16,48,32", "caster0 atlas 32,16 16",
          "point6 light cull cw z le rgb on blend add"}},
        {"spot first, camera inside a point light",
         {point(false), spot(false)},
         {-3, -5, 2},
         {-3, 0, 2},
         {"clear light colour", "geom light cull ccw z le stencil always 2 repl/keep rgb off blend add",
          "spot11 light cull cw z le stencil eq 2 keep/keep rgb on blend add",
          "point3 light cull ccw z ge rgb on blend add"}},
    };
    for (const Case& c : cases) {
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        setCamera(c.eye, c.target);
        for (const LightDesc& light : c.lights) addLight(light);
        runLightPass();
        // Compared before `endFrame`, while the frame's targets that `trace()` looks at are those
        // of this pass.
        EXPECT_EQ(trace(), c.expected) << c.name;
        frame->endFrame();
    }
}

// With the light programs' own sources (whose registers the null device
// reads), no light or caster draw reads a NaN or an infinity: not a 4-cascade
// sun with a shadowed spot and point, nor a shadowed spot and point without
// PCF, whose "ShadowMapSize" is infinite but read only by the PCF variants;
// a shadowed light whose filter radius or shadow fade is not a finite number
// is left out (it would have sent them).
TEST_F(LightPassTest, NoLightOrCasterDrawReadsANonFiniteConstant)
{
    // Compiles the shader sources found under OZRA_SOURCE_DIR, which must be set for this test.
    // The fixture's own programs have no registers, so with them no draw would read any constant
    // and the check would prove nothing.
    Ozra::ShaderDbBuilder builder(std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data/shaders");
    for (ShaderVariantCache* cache : caches())
        for (uint32_t v = 0; v < cache->variants(); ++v) {
            const ShaderRequest r = cache->variantRequest(v);
            ASSERT_TRUE(builder.addProgram(r.file, r.vertexEntry, r.pixelEntry,
                                           programDefines(r.defines, render->deviceSettings), cache->parameters().head()))
                << builder.error();
        }
    BuiltinEffect& geometry = renderDevice()->builtinEffects.geometry;
    ASSERT_TRUE(builder.addProgram(geometry.file(), geometry.vertexEntry(), geometry.pixelEntry(),
                                   programDefines({}, render->deviceSettings), geometry.parameters().head()))
        << builder.error();
    // Replaces the file written by `SetUp` under the same name, and does so before the first light
    // pass of the test.
    ozra_test::writeBytes(folder.file("shaders.cache"), builder.writer().build());
    shaderDatabase().setBaseName(folder.file("shaders"));

    // A filter radius of 0 selects the variants without PCF while the light keeps its shadow map.
    auto sharp = [](LightDesc d) {
        d.firstFactor = 0;
        return d;
    };
    // The two factors are the filter radius and the shadow fade, the values the last three cases
    // make non-finite.
    auto with = [](LightDesc d, float filter, float fade) {
        d.firstFactor = filter;
        d.secondFactor = fade;
        return d;
    };
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<LightDesc> lights;
        size_t draws;  // light and caster draws
        bool infiniteSize;  // some draw was given an infinite "ShadowMapSize"
    };
    // The 22 draws are 12 for the sun (4 casters, the unshadowed far part, two draws for each of 3
    // cascades, the final one), 3 for the spot (caster, stencil, light) and 7 for the point (6
    // casters, light). Without the sun 10 remain. The size constant is map width / filter radius,
    // so a radius of 0 makes it infinite; a light that is left out gives 0 draws, its casters
    // included.
    const Case cases[] = {
        {"cascaded sun, spot and point", {sun(4), spot(true), point(true)}, 22, false},
        {"spot and point without PCF", {sharp(spot(true)), sharp(point(true))}, 10, true},
        {"NaN filter radius", {with(spot(true), nan, 1)}, 0, false},
        {"infinite filter radius", {with(point(true), inf, 1)}, 0, false},
        {"NaN shadow fade", {with(sun(2), 1, nan)}, 0, false},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        setCamera({0, -10, 2}, {0, 0, 0});
        for (const LightDesc& light : c.lights) addLight(light);
        runLightPass();
        const auto draws = d3d::nullDrawLog(renderDevice()->device());
        EXPECT_EQ(draws.size(), c.draws) << c.name;
        // Looks at what was set, whereas `nonFiniteConstants` above reports what the program
        // reads. Finding the infinity here proves that the second case really sent one and that
        // its programs ignored it.
        bool infiniteSize = false;
        for (const d3d::DrawRecord& d : draws) {
            for (const auto& f : d.nonFiniteConstants)
                ADD_FAILURE() << c.name << ": " << (f.vertex ? "vs c" : "ps c") << f.reg << " " << f.name;
            for (const auto& range : d.pixelConstants)
                for (float v : range.values) infiniteSize |= std::isinf(v);
        }
        EXPECT_EQ(infiniteSize, c.infiniteSize) << c.name;
        frame->endFrame();
    }
    testing::internal::GetCapturedStderr();
}

// A point face's shadow map clears and draws inside its atlas cell only: the
// rest of the atlas keeps the depth it had.
TEST_F(LightPassTest, PointFacesKeepToTheirAtlasCells)
{
    addLight(point(true));
    runLightPass();
    // The records are taken from the queue after the pass because they hold the face views that
    // `renderShadowMap` needs.
    const auto* lists = dynamic_cast<const PipelineLightLists*>(queue->lightLists());
    ASSERT_EQ(lists->points.size(), 1u);
    const PointLightRecord& light = lists->points[0];
    const ShadowMapEntry& atlas = shadowMapSet()->pointAtlas;
    ASSERT_TRUE(atlas.usable());
    for (int face = 0; face < 6; ++face) {
        // Each face starts from an atlas filled with depth 0, so a trace of the previous face
        // cannot hide or cause an error. The viewport is opened to the full atlas before the clear
        // because a Direct3D 9 clear is limited to the viewport.
        ASSERT_TRUE(bindTargets(atlas.surface, nullptr));
        device()->setViewport({0, 0, int32_t(atlas.width), int32_t(atlas.height)}, 0, 1);
        device()->clear(0, 1, 1, 0, 0.0f, 0);
        // Half the atlas height is the cell size: 32 / 2 = 16, so face 3 covers x and y from 16 up
        // to, but not including, 32.
        const ViewportRect cell = pointAtlasCell(face, atlas.height / 2);
        renderShadowMap(*light.light, atlas, light.faces[face].view, face, 0, &cell);
        const std::vector<uint8_t> bytes = d3d::nullSurfaceBytes(atlas.surface->surface);
        ASSERT_EQ(bytes.size(), size_t(atlas.width) * atlas.height * 4);
        int wrong = 0;
        for (uint32_t y = 0; y < atlas.height; ++y)
            for (uint32_t x = 0; x < atlas.width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, &bytes[(size_t(y) * atlas.width + x) * 4], 4);
                const bool inside = int32_t(x) >= cell.x0 && int32_t(x) < cell.x1 && int32_t(y) >= cell.y0 &&
                                    int32_t(y) < cell.y1;
                // The mask takes the 24 depth bits and drops the top byte. Inside the cell the
                // depth must have changed from 0, outside it must still be 0; the inequality
                // counts a mistake of either kind.
                wrong += inside != ((pixel & 0xFFFFFF) != 0);
            }
        EXPECT_EQ(wrong, 0) << "face " << face;
    }
}

// A light whose program is missing draws nothing (no other pass's program
// draws in its place) and the light buffer still ends cleared.
TEST_F(LightPassTest, ALightWithoutItsProgramDrawsNothing)
{
    testing::internal::CaptureStdout();
    // Rewrites the database without the sun's variants before any light is drawn. One shadowless
    // and one cascaded sun then cover both ways a sun is drawn.
    writeDatabase(false);
    addLight(sun(0));
    addLight(sun(2));
    runLightPass();
    testing::internal::GetCapturedStdout();
    // `rfind` with position 0 tests for a prefix. Caster lines such as "caster16 sunmap" do not
    // begin with "sun" and so are not counted as sun draws.
    for (const std::string& line : trace()) EXPECT_EQ(line.rfind("sun", 0), std::string::npos) << line;
    // Neither sun has filled the buffer, so it has to be cleared just as in a frame without
    // lights.
    EXPECT_EQ(trace().back(), "clear light colour");
}

// Statistics and stencil values: 3 spots and 2 points leave `stencilRef` at 7;
// past 255 the stencil is cleared and the values start again at 2; a second
// cascaded sun starts from a clear stencil.
TEST_F(LightPassTest, CountersAndStencilValues)
{
    RenderStats& stats = renderStats();
    // The counters are global and may already hold counts, so the test compares differences from
    // these starting values.
    const int32_t suns = stats.sunLights->value, spots = stats.spotLights->value, points = stats.omniLights->value;
    for (float x : {-2.0f, 0.0f, 2.0f}) addLight(spot(false, {x, 0, 0}));
    for (float x : {-1.0f, 1.0f}) addLight(point(false, {x, 0, 1}, 1));
    runLightPass();
    // Values start at 2, since 1 is the sun's mark. Three spots take 2, 3 and 4, two points use up
    // 5 and 6, and 7 is the next free one.
    EXPECT_EQ(frame->stencilRef, 7);
    EXPECT_EQ(stats.spotLights->value - spots, 3);
    EXPECT_EQ(stats.omniLights->value - points, 2);
    EXPECT_EQ(stats.sunLights->value - suns, 0);
    frame->endFrame();

    // Two spots with the values 255 and then (after a stencil clear) 2.
    queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
    setCamera({0, -10, 2}, {0, 0, 0});
    for (float x : {-2.0f, 2.0f}) addLight(spot(false, {x, 0, 0}));
    frame->beginWindowFrame(renderDevice()->window(0));
    frame->prepareQueue(queue.get());
    // The steps of `runLightPass` are written out here so that the value can be put in after the
    // frame is prepared and before the pass reads it. The first spot takes 255, the largest an
    // 8-bit stencil holds; 256 would not fit, so the stencil is cleared, the second spot takes 2,
    // and 3 is left as the next value.
    frame->stencilRef = 255;
    d3d::clearNullDrawLog(renderDevice()->device());
    renderLightPass(*frame, nullptr);
    const Trace wrapped = {"clear light colour",
                           "geom light cull ccw z le stencil always 255 repl/keep rgb off blend add",
                           "spot11 light cull cw z le stencil eq 255 keep/keep rgb on blend add",
                           "clear light stencil",
                           "geom light cull ccw z le stencil always 2 repl/keep rgb off blend add",
                           "spot11 light cull cw z le stencil eq 2 keep/keep rgb on blend add"};
    EXPECT_EQ(trace(), wrapped);
    EXPECT_EQ(frame->stencilRef, 3);
    frame->endFrame();

    queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
    setCamera({0, -10, 2}, {0, 0, 0});
    addLight(sun(1));
    addLight(sun(1));
    runLightPass();
    // Keeps the clears of the light buffer and the sun draws; shadow map clears and caster draws
    // are dropped, as they say nothing about the stencil.
    Trace firstLines;
    for (const std::string& line : trace())
        if (line.rfind("clear light", 0) == 0 || line.rfind("sun", 0) == 0) firstLines.push_back(line);
    // After the first sun its marks of 1 are still in the stencil, and the second sun's "ne 1"
    // test would skip those pixels. Hence the stencil clear between them. The second sun blends,
    // because the buffer already holds the light of the first.
    const Trace expected = {"sun3 light cull ccw z le stencil always 1 keep/repl rgb on blend off",
                            "sun30 light cull none z off stencil ne 1 keep/keep rgb on blend off",
                            "clear light stencil",
                            "sun3 light cull ccw z le stencil always 1 keep/repl rgb on blend add",
                            "sun30 light cull none z off stencil ne 1 keep/keep rgb on blend add"};
    EXPECT_EQ(firstLines, expected);
}

// Without shadow surfaces (hardware shadow maps off, or a failed creation)
// every light draws unshadowed and no shadow map is drawn.
TEST_F(LightPassTest, LightsWithoutShadowSurfacesDrawUnshadowed)
{
    // Changed after `SetUp` but before the first light pass of the test, so no shadow map has been
    // drawn yet.
    render->deviceSettings.hardwareShadowMaps = 0;
    addLight(sun(4));
    addLight(spot(true));
    addLight(point(true));
    runLightPass();
    // Each variant is odd: the 1 stands for the unshadowed program. The 2 found in the usual
    // numbers (sun19, spot14, point6) is gone with hardware shadow maps off, so 19 becomes 17.
    // Spot and point keep the 4 of their filter radius: 13 = 8 + 4 + 1 and 5 = 4 + 1. The sun is
    // one full draw and uses no stencil, and the spot still takes 2.
    const Trace expected = {"sun17 light cull none z off rgb on blend off",
                            "geom light cull ccw z le stencil always 2 repl/keep rgb off blend add",
                            "spot13 light cull cw z le stencil eq 2 keep/keep rgb on blend add",
                            "point5 light cull cw z le rgb on blend add"};
    EXPECT_EQ(trace(), expected);
}

}  // namespace

namespace {

// The order of the corners matters: it gives the direction of the face normal and the sign of
// `screenArea`.
struct Triangle {
    float3 a, b, c;
};

// Nine floats make one triangle, so 18 floats give two, starting at 0 and 9. The loop condition
// leaves out an incomplete triangle at the end instead of reading past it.
std::vector<Triangle> trianglesOf(const LightVolume& volume)
{
    const std::vector<float>& p = volume.positions();
    std::vector<Triangle> out;
    for (size_t i = 0; i + 9 <= p.size(); i += 9)
        out.push_back({{p[i], p[i + 1], p[i + 2]}, {p[i + 3], p[i + 4], p[i + 5]}, {p[i + 6], p[i + 7], p[i + 8]}});
    return out;
}

// The up vector is +z, so the line from eye to target must not be vertical.
Ozra::ViewFrustum cameraFrustum(const float3& eye, const float3& target, float farDistance)
{
    float3x4 view;
    float4x4::lookAt(view, eye, target, {0, 0, 1});
    float4x4 projection;
    float4x4::perspective(projection, 1.0f, 1.5f, 0.5f, farDistance);
    Ozra::ViewFrustum f;
    Ozra::setupViewFrustum(f, view, projection, -1.0f);
    return f;
}

// Signed area on screen (clip x, y after the divide).
float screenArea(const Ozra::ViewFrustum& camera, const Triangle& t)
{
    float4x4 vp;
    float4x4::multiply(camera.projection, vp, float4x4::fromAffine(camera.view));
    Ozra::float2 s[3];
    const float3 corners[3] = {t.a, t.b, t.c};
    for (int k = 0; k < 3; ++k) {
        float3 p;
        float4x4::projectPoint(vp, p, corners[k]);
        s[k] = {p.x, p.y};
    }
    return 0.5f * ((s[1].x - s[0].x) * (s[2].y - s[0].y) - (s[2].x - s[0].x) * (s[1].y - s[0].y));
}

}  // namespace

// Every volume is closed and wound outwards (right-hand rule): each face's
// normal points away from a point inside; the icosahedron's faces lie at
// least a radius from its centre.
TEST(LightVolumes, VolumesAreWoundOutwardsAroundTheirInside)
{
    RenderView spot;
    float3x4 view;
    // This light looks straight down, so y is the up vector here; z would be parallel to the view.
    float4x4::lookAt(view, {1, 2, 8}, {1, 2, 0}, {0, 1, 0});
    float4x4 projection;
    float4x4::perspective(projection, 1.2f, 1.0f, 0.2f, 8.0f);
    spot.setCamera(view, projection);
    struct Case {
        const char* name;
        LightVolume volume;
        float3 inside;
        size_t triangles;
    };
    // Triangle counts follow from the shapes: four sides and a two-triangle base make 6, six box
    // faces of two make 12. The box's inside point is a placeholder until its transform is known
    // below.
    Case cases[3] = {{"pyramid", {}, {1, 2, 2}, 6}, {"icosahedron", {}, {-1, 0, 3}, 20}, {"box", {}, {0, 0, 0}, 12}};
    cases[0].volume.addSpotPyramid(spot.frustum);
    cases[1].volume.addIcosahedron({-1, 0, 3}, 2.5f);
    float3x4 rotated;
    float4x4::lookAt(rotated, {3, 1, 2}, {0, 0, 0}, {0, 0, 1});
    float3x4 toWorld;
    rigidInverse(rotated, toWorld);
    // The box is given in view space, where the camera looks along -z, so its z range is negative.
    // The point (0, 0, -2) lies within it and is moved to world space by the same transform.
    cases[2].volume.addBox({-1, -2, -5}, {1, 2, -0.1f}, toWorld);
    Ozra::float3x4::transformPoint(toWorld, cases[2].inside, {0, 0, -2});
    for (const Case& c : cases) {
        const std::vector<Triangle> faces = trianglesOf(c.volume);
        EXPECT_EQ(faces.size(), c.triangles) << c.name;
        for (const Triangle& t : faces) {
            // With a unit normal the dot product below is the distance from the inside point to
            // the face's plane, positive when the face is wound outwards.
            const float3 n = Ozra::normalizeSafe(Ozra::cross(t.b - t.a, t.c - t.a));
            EXPECT_GT(Ozra::dot(n, t.a - c.inside), 0.0f) << c.name;
            // The count of 20 picks out the icosahedron. Each face plane lies at least the radius
            // 2.5 from the centre, so the solid encloses the whole sphere and no lit pixel falls
            // outside it.
            if (c.triangles == 20) {
                EXPECT_GE(Ozra::dot(n, t.a - c.inside), 2.5f) << c.name;
            }
        }
    }
}

// The far-plane clamp on an icosahedron across the camera's far plane: a
// triangle with no vertex beyond stays; one with one or two beyond becomes
// three (one in its place, two appended in order), none beyond; one wholly
// beyond is projected onto the plane. Each keeps its outline on screen.
TEST(LightVolumes, FarPlaneClampKeepsTheOutlineOnScreen)
{
    const Ozra::ViewFrustum camera = cameraFrustum({0, 0, 0}, {0, 10, 0}, 20.0f);
    const Ozra::float4 plane = camera.planes.planes[1];
    // Measured from a plane one unit in front of the far plane, which is where the clamp puts
    // points. With the far plane at y = 20, a point at y = 19 gives 0 and one at y = 20 gives -1;
    // negative means beyond. The icosahedron is centred at y = 19, so it straddles that plane.
    auto distance = [&](const float3& p) { return Ozra::dot(plane.xyz(), p) + plane.w - 1; };
    LightVolume volume;
    volume.addIcosahedron({0.5f, 19, 0.3f}, 3.0f);
    const std::vector<Triangle> before = trianglesOf(volume);
    volume.clampToFarPlane(camera);
    const std::vector<Triangle> after = trianglesOf(volume);

    int seen[4] = {};
    // Index of the next appended triangle. The clamp adds its extra pieces behind the original
    // ones in the order of the triangles they came from, so a single running index finds the two
    // that belong to triangle `i`.
    size_t appended = before.size();
    for (size_t i = 0; i < before.size(); ++i) {
        const Triangle& t = before[i];
        const int beyond = (distance(t.a) < 0) + (distance(t.b) < 0) + (distance(t.c) < 0);
        ++seen[beyond];
        std::vector<Triangle> now = {after[i]};
        if (beyond == 1 || beyond == 2) {
            ASSERT_LE(appended + 2, after.size());
            now.push_back(after[appended++]);
            now.push_back(after[appended++]);
        }
        float area = 0;
        for (const Triangle& n : now) {
            area += screenArea(camera, n);
            for (const float3& p : {n.a, n.b, n.c}) EXPECT_GT(distance(p), -1e-3f) << i;
        }
        if (beyond == 0) {
            EXPECT_EQ(now[0].a.x, t.a.x);
            EXPECT_EQ(now[0].c.z, t.c.z);
        }
        if (beyond == 3) {
            for (const float3& p : {now[0].a, now[0].b, now[0].c}) EXPECT_NEAR(distance(p), 0, 1e-3f);
        }
        // Points beyond the plane move along their line of sight, which leaves their place on
        // screen unchanged. The areas of the pieces must therefore add up to that of the original
        // triangle.
        EXPECT_NEAR(area, screenArea(camera, t), 1e-4f) << i << " with " << beyond << " beyond";
    }
    // No appended triangle may be left over that does not belong to a split one.
    EXPECT_EQ(appended, after.size());
    // Each of the four cases must have occurred, or the checks above would pass without having
    // tested it.
    for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << k << " beyond";
}

// The casters of one view: only those whose mask has its bit and whose kind is
// 0, 1 or 2, by kind, each bucket nearest the light first; a sun's are
// ordered from the side its light comes from.
TEST(ShadowCasters, CollectKeepsTheViewsCastersByKindNearestFirst)
{
    LightDesc point;
    point.type = LightDesc::kPoint;
    point.position = {0, 0, 0};
    QueueLightEntry light(point);
    // The world matrix is stored by rows, so `x` in the fourth place is the translation. With the
    // light at the origin, the distance of a caster is the absolute value of `x`.
    auto add = [&](float x, uint32_t bits, int16_t kind) {
        QueueShadowCaster& c = light.casters.emplace_back();
        c.viewBits = bits;
        c.item = {};
        c.item.world = {{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0}};
        c.item.kind = kind;
    };
    add(5, 0b10, 0);
    add(-2, 0b11, 0);
    add(3, 0b01, 0);  // not in view 1
    add(1, 0b10, 1);
    add(4, 0b10, 2);
    add(0.5f, 0b10, 3);  // kind 3: never drawn
    add(2, 0b10, 2);
    CasterBuckets& buckets = casterBuckets();
    // View 1 is tested through bit 1 of the mask, 0b10. The caster at 3 has just bit 0 and is
    // dropped; of the other two of kind 0, -2 is at distance 2 and comes before 5, although it was
    // added later.
    buckets.collect(light, 1);
    auto xs = [&](int k) {
        std::vector<float> out;
        for (const CasterBuckets::Entry& e : buckets.buckets[k]) out.push_back(e.item->world.translation().x);
        return out;
    };
    EXPECT_EQ(xs(0), (std::vector<float>{-2, 5}));
    EXPECT_EQ(xs(1), (std::vector<float>{1}));
    EXPECT_EQ(xs(2), (std::vector<float>{2, 4}));
    // The caster of kind 3 must not turn up in a later bucket either.
    for (int k = 3; k < CasterBuckets::kBuckets; ++k) EXPECT_TRUE(buckets.buckets[k].empty());

    // A sun shining along +x meets the casters at smaller x first.
    LightDesc sunDesc;
    sunDesc.directional = 1;
    sunDesc.secondPoint = {1, 0, 0};
    QueueLightEntry sun(sunDesc);
    for (float x : {3.0f, -4.0f, 0.0f}) {
        QueueShadowCaster& c = sun.casters.emplace_back();
        c.viewBits = 1;
        c.item = {};
        c.item.world = {{1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, 0}};
    }
    // Uses the same shared buckets again, so the result also shows that `collect` drops what the
    // point light left there. The order follows position along the light's direction: by distance
    // from the origin it would have been 0, 3, -4.
    buckets.collect(sun, 0);
    EXPECT_EQ(xs(0), (std::vector<float>{-4, 0, 3}));
}
