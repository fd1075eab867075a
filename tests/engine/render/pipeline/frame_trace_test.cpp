// The deferred frame's pass order on the null back end, as traces compared with
// the reviewed files under golden/: every clear, copy and draw with its program,
// targets, viewport and the depth, stencil, cull, blend and colour-write state,
// for an empty queue and for one holding every item kind, sprites of the three
// sprite buckets, each line flag, 2D and lens-flare records; in HDR modes 0 and
// 4, with native depth on and off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/files/string_utils.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "platform/d3d/d3d_null.h"
#include "platform/platform.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/frame_programs.h"
#include "engine/render/shaders/shader_key.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
namespace d3d = plat::d3d;

namespace {

// The 2:1 shape matches the 2.0f given to perspective() in make(). The size also ends up in the
// traces, as the viewport of draws to full-size targets, so a change here means new golden files.
constexpr int kWidth = 64, kHeight = 32;

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// failed comparison and not as an error of its own. Binary mode leaves line ends alone: a golden
// file saved with CR LF would differ from the trace's plain "\n".
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each case runs make(), fillEveryKind() if wanted, drawFrame(), trace() and drop(), in that
// order. make() builds a renderer on the null device with a mesh, materials, a shader database and
// an empty queue; drawFrame() leaves records in the null device's logs; trace() turns these into
// text by looking up shader and surface pointers in name tables. The tables are built from live
// objects, so trace() has to run before drop().
class FrameTraceTest : public ::testing::Test {
protected:
    void SetUp() override { plat::startPlatform(plat::Backends::Headless); }
    void TearDown() override { drop(); }

    // Runs after each case and again from TearDown(), so it must cope with nothing left to free.
    // The queue, materials and mesh were made by the renderer and go before it is shut down and
    // deleted.
    void drop()
    {
        queue.reset();
        materials.clear();
        mesh.reset();
        if (render) {
            render->shutdown();
            delete render;
            setRender(nullptr);
            render = nullptr;
        }
        // The base name is global and make() points it into this test's temporary folder, so it is
        // put back for whatever runs next in the process.
        shaderDatabase().setBaseName("shaders");
        d3d::resetNullControls();
    }
    // Everything is built afresh for each mode, because the program keys depend on the device
    // settings and so one database would not serve all four combinations.
    void make(int hdrMode, bool nativeDepth)
    {
        d3d::resetNullControls();
        // The profile must be in place before createRender(), since the device settings are worked
        // out while the renderer is created. The test checks afterwards that the wanted HDR mode
        // and depth kind came out.
        d3d::nullControls().profile = d3d::nullHdrProfile(hdrMode, nativeDepth);
        RenderSettings settings;
        settings.firstWindow.width = kWidth;
        settings.firstWindow.height = kHeight;
        // The run needs OZRA_SOURCE_DIR in its environment, naming the folder above data.
        settings.engineDataFolder = std::string(std::getenv("OZRA_SOURCE_DIR")) + "/data";
        // The start-up output is captured only to be thrown away, which keeps it out of the test's
        // log.
        testing::internal::CaptureStdout();
        render = dynamic_cast<Render_DX9*>(createRender(settings));
        testing::internal::GetCapturedStdout();
        ASSERT_NE(render, nullptr);
        frame = pipelineFrameRenderer();
        ASSERT_NE(frame, nullptr);

        // One triangle is enough: a trace line holds the primitive count and the state of a draw,
        // never its pixels.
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

        // One material per item kind (0 to 7) and a refracting one (kind 5).
        struct Kind {
            const char* shader;
            int32_t drawMode;
            uint32_t flags;
        };
        // The row number becomes the index into materials, and other code counts on it:
        // fillEveryKind() takes rows 0 to 7 as the kinds, row 4 again for the near volume and row
        // 8 for refraction, and programNames() takes row 2 as the one from mat_Common.fx. New rows
        // belong at the end.
        const Kind kinds[] = {
            {"mat_Forward.fx", Material::Solid, 0},
            {"mat_Forward.fx", Material::AlphaTest, 0},
            {"mat_Common.fx", Material::AlphaTest, MaterialFlags::Deferred},
            {"mat_Forward.fx", Material::Decal, 0},
            {"mat_Forward.fx", Material::Decal, MaterialFlags::Volumetric},
            {"mat_Forward.fx", Material::Alpha, 0},
            {"mat_Forward.fx", Material::AlphaZ, 0},
            {"mat_Forward.fx", Material::Solid, MaterialFlags::AmbientBox},
            {"mat_Forward.fx", Material::DuDv, 0},
        };
        for (const Kind& k : kinds) {
            std::unique_ptr<Material> m(render->createMaterial({{}, {{"shader", k.shader}}}));
            ASSERT_TRUE(m && !m->invalid() && m->shader) << k.shader;
            m->drawMode = k.drawMode;
            // The Deferred bit is cleared first because the loaded material may already carry it;
            // only row 2 gets it back through k.flags. The other flags the material came with are
            // kept.
            m->flags = (m->flags & ~(MaterialFlags::Deferred)) | k.flags;
            materials.push_back(std::move(m));
        }

        // Programs whose text is their key: each draw's shaders name its program.
        Ozra::ShaderDbWriter writer;
        // Puts one program into the database under the key built from its request, the device's
        // defines and its parameter chain. count must be the length of that chain, as it sets how
        // many constant entries are written, each of them -1, -1.
        auto add = [&](const ShaderRequest& r, const ShaderParamEntry* chain, int32_t count) {
            std::string key;
            buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, programDefines(r.defines, render->deviceSettings),
                           chain);
            writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key,
                       std::vector<Ozra::ShaderDbConstant>(size_t(count), {-1, -1}));
            return true;
        };
        const uint32_t meshBits = static_cast<RenderMesh*>(mesh.get())->passFeatures.words[0];
        // The feature bits of material and mesh are joined, so the programs are generated for the
        // pair that is drawn together. Only the first word of each mask is used.
        auto bits = [&](size_t m) { return materials[m]->passFeatures.words[0] | meshBits; };
        test_support::forEachFrameProgram(
            {bits(0), bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8)},
            [&](const ShaderRequest& r, const ShaderParamChain& chain) { return add(r, chain.head(), chain.count()); });
        // The frame's programs are covered above; this adds the materials' own. A material gives
        // only the head of its parameter chain, so the entries are counted by walking it, and
        // permutations not in use are left out.
        for (const std::unique_ptr<Material>& m : materials) {
            int32_t count = 0;
            for (const ShaderParamEntry* e = m->shader->chain(); e; e = e->next) ++count;
            for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
                if (m->shader->inUse(p)) add(m->shader->permutationRequest(p), m->shader->chain(), count);
        }
        // The file is written before the database is pointed at it, and the base name goes without
        // the extension: "shaders" stands for shaders.cache.
        ozra_test::writeBytes(folder.file("shaders.cache"), writer.build());
        shaderDatabase().setBaseName(folder.file("shaders"));

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        // The eye is at (0, -6, 2), looking at the origin with z up. The positions in
        // fillEveryKind() are chosen against this camera.
        Ozra::float4x4::lookAt(view, {0, -6, 2}, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 2.0f, 0.5f, 50.0f);
        queue->setCamera(view, projection, nullptr);
        const int32_t rect[4] = {0, 0, kWidth, kHeight};
        queue->setViewport(rect);
    }
    // An item of every kind (the volume seen from outside and from inside),
    // two refracting ones, sprites of the three buckets (one written into the
    // G-buffer), lines of each flag, a 2D quad and two flares of two quads each.
    void fillEveryKind()
    {
        // A transform with the same scale on each axis and the translation (x, y, 0) in its last
        // column.
        auto at = [](float x, float y, float scale = 1) {
            return Ozra::float3x4{{scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, 0}};
        };
        // The kinds stand in a row along x, from -4 for kind 0 to 3 for kind 7, each with the
        // material of the same number.
        for (int k = 0; k < 8; ++k)
            queue->addMesh(at(float(k) - 4, 0), mesh.get(), 0, materials[size_t(k)].get(), {}, {1, 1, 1, 1}, nullptr,
                           k == 0 ? 3 : 0);
        // The second volume is doubled in size and about 2 units from the eye, where the one from
        // the loop, at the origin, is about 6.3 away.
        queue->addMesh(at(0, -5.5f, 2), mesh.get(), 0, materials[4].get(), {}, {1, 1, 1, 1}, nullptr, 0);
        for (float y : {1.0f, 2.0f})
            queue->addMesh(at(0, y), mesh.get(), 0, materials[8].get(), {}, {1, 1, 1, 1}, nullptr, 0);

        queue->open();
        const BillboardDesc sprite{{1, 1, 1, 1}, {0, 0, 1}, {0, 0, 1, 1}, {1, 0}, 0.5f, 0.5f};
        queue->addBillboard(0, 0, 0, sprite);  // bucket 0
        queue->addBillboard(0, 0, 1, sprite);  // bucket 0, into the G-buffer
        queue->addBillboard(0, 0, 8, sprite);  // bucket 1
        queue->addBillboard(0, 2, 0, sprite);  // bucket 5
        queue->close();
        // The values are the four ways to set or clear bits 4 and 16; 20 is both together.
        for (uint32_t flags : {0u, 16u, 4u, 20u})
            queue->addLine({-1, 0, 0}, {1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, flags);

        const Ozra::float2 corners[4] = {{0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.3f}, {0.1f, 0.3f}};
        const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
        const Ozra::float4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        queue->addQuad2D(corners, 0.1f, uv, white, 0, 0, 1);
        // Two quads share the point (0, 0, -5) and two share (1, 0, -5), which makes the two
        // flares.
        for (float x : {0.0f, 0.0f, 1.0f, 1.0f})
            queue->addDepthTestedQuad2D(corners, 0.1f, uv, white, 0, 0, {x, 0, -5}, 2);
    }
    void drawFrame()
    {
        render->setOutputWindow(render->renderWindow(0));
        render->renderFrame(queue.get());
    }

    // Names of the programs used so far, by pixel shader.
    std::map<const void*, std::string> programNames() const
    {
        // emplace() keeps the name already there, so the order of the notes below decides what a
        // shared shader is called: built-in effects first, then the variant caches, then the
        // materials. Changing that order can rename programs in the golden files.
        std::map<const void*, std::string> names;
        auto note = [&](ShaderProgram* p, const std::string& name) {
            if (p && p->pixelShader) names.emplace(p->pixelShader->shader, name);  // the first of equal programs
        };
        BuiltinEffects& fx = renderDevice()->builtinEffects;
        const std::pair<BuiltinEffect*, const char*> effects[] = {
            {&fx.fill, "fill"},       {&fx.depthReload, "zreload"}, {&fx.downZN, "downzn"},
            {&fx.lines, "line"},      {&fx.fatLines, "fatline"},    {&fx.copy, "copy"},
            {&fx.decodeRgbm, "rgbm"}, {&fx.ldrToHdr, "ldr2hdr"},     {&fx.particlesToHdr, "part2hdr"},
            {&fx.hdrToLdr, "hdr2ldr"}};
        for (const auto& [e, name] : effects)
            note(e->programPointer(), name);
        const std::pair<ShaderVariantCache*, const char*> caches[] = {
            {&fx.simpleDeferred, "combine"}, {&fx.shader2d, "2d"},  {&fx.flareVisibility, "flarevis"},
            {&fx.quad3d, "quad3d"},          {&fx.zpass, "zpass"}, {&fx.apass, "apass"}};
        // A variant's name is the cache's name and its number, as in "zpass3". Variants without a
        // program are skipped by note().
        for (const auto& [cache, name] : caches)
            for (uint32_t v = 0; v < cache->variants(); ++v) note(cache->get(v), name + std::to_string(v));
        // Materials of one file share their programs.
        for (size_t m = 0; m < materials.size(); ++m)
            for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
                note(materials[m]->shader->ready[p], (m == 2 ? "common." : "forward.") + std::to_string(p));
        return names;
    }
    std::map<const void*, std::string> surfaceNames() const
    {
        // Here a later entry replaces an earlier one, unlike in programNames(). "output" and
        // "depth" are therefore written after the lists of each set, and win if the same surface
        // is in both.
        std::map<const void*, std::string> names;
        for (const auto& set : frame->targetSets()) {
            for (const auto& t : set->allTargets) names[t->surface] = t->name();
            for (const auto& t : set->allDepthSurfaces) names[t->surface] = t->name();
            names[set->output->surface] = "output";
            names[set->depth->surface] = "depth";
        }
        if (frame->flareVisibility) names[frame->flareVisibility->surface] = "Flare visibility";
        return names;
    }

    // One line per clear, copy and draw of the last frame.
    std::string trace() const
    {
        using namespace d3d;
        const auto programs = programNames();
        const auto surfaces = surfaceNames();
        // "-" means that nothing was bound, so an empty slot can be told from a surface or shader
        // without a name.
        auto name = [](const std::map<const void*, std::string>& m, const void* p) {
            const auto i = m.find(p);
            return i == m.end() ? std::string(p ? "?" : "-") : i->second;  // "?": the device's stand-in
        };
        // The first target is printed even when it is empty, further ones only when bound, and the
        // depth surface comes last: two targets A and B with depth give "A+B / depth".
        auto targetsOf = [&](const IDirect3DSurface9* const* targets, const IDirect3DSurface9* depth) {
            std::string s = name(surfaces, targets[0]);
            for (UINT i = 1; i < kRenderTargetCount; ++i)
                if (targets[i]) s += "+" + name(surfaces, targets[i]);
            return s + " / " + name(surfaces, depth);
        };
        // These tables are indexed by the Direct3D 9 enum values, which start at 1, so entry 0 is
        // only a filler. D3DCMP_LESSEQUAL is 4 and gives "le"; D3DCULL_CCW is 3 and gives "ccw".
        static const char* kCmp[] = {"", "never", "lt", "eq", "le", "gt", "ne", "ge", "always"};
        static const char* kOp[] = {"", "keep", "zero", "repl", "incs", "decs", "inv", "incr", "decr"};
        static const char* kCull[] = {"", "none", "cw", "ccw"};
        const std::vector<DrawRecord> draws = nullDrawLog(renderDevice()->device());
        const std::vector<ClearRecord> clears = nullClearLog(renderDevice()->device());
        const std::vector<CopyRecord> copies = nullCopyLog(renderDevice()->device());
        std::ostringstream out;
        // c and k only move forward through the clear and copy logs, which works because each log
        // is in the order of recording and drawsBefore never falls.
        size_t c = 0, k = 0;
        // The loop takes one round more than there are draws, so that clears and copies after the
        // last draw are printed too: with 2 draws, a clear with drawsBefore 2 comes out in the
        // third round, which then ends at the break. Between the same two draws clears are printed
        // ahead of copies, whatever their order was.
        for (size_t i = 0; i <= draws.size(); ++i) {
            for (; c < clears.size() && clears[c].drawsBefore == i; ++c) {
                const ClearRecord& r = clears[c];
                out << "clear " << targetsOf(r.targets, r.depth);
                char values[64];
                if (r.flags & D3DCLEAR_TARGET) std::snprintf(values, sizeof values, " colour %08X", unsigned(r.color));
                else values[0] = 0;
                out << values;
                if (r.flags & D3DCLEAR_ZBUFFER) out << " depth " << r.z;
                if (r.flags & D3DCLEAR_STENCIL) out << " stencil " << r.stencil;
                out << "\n";
            }
            for (; k < copies.size() && copies[k].drawsBefore == i; ++k)
                out << "copy " << name(surfaces, copies[k].source) << " to " << name(surfaces, copies[k].dest) << "\n";
            if (i == draws.size()) break;
            const DrawRecord& d = draws[i];
            auto rs = [&](D3DRENDERSTATETYPE t) { return d.renderState(t); };
            out << name(programs, d.pixelShader) << " " << d.params.primitiveCount << " -> "
                << targetsOf(d.targets, d.depth) << " " << d.viewport.Width << "x" << d.viewport.Height;
            // The comparison is shown only while the depth test is on, but "zw" follows the write
            // state alone. "z off zw" can therefore appear, although Direct3D 9 writes no depth
            // with the test off.
            out << " z " << (rs(D3DRS_ZENABLE) ? kCmp[rs(D3DRS_ZFUNC)] : "off") << (rs(D3DRS_ZWRITEENABLE) ? " zw" : "");
            // The comparison, the reference value and the pass operation are shown. The fail
            // operations and the masks are not, so a change in those leaves the trace as it was.
            if (rs(D3DRS_STENCILENABLE))
                out << " stencil " << kCmp[rs(D3DRS_STENCILFUNC)] << " " << rs(D3DRS_STENCILREF) << " "
                    << kOp[rs(D3DRS_STENCILPASS)];
            out << " cull " << kCull[rs(D3DRS_CULLMODE)];
            // The blend factors are raw D3DBLEND numbers: "5,6" is source alpha and inverse source
            // alpha.
            if (rs(D3DRS_ALPHABLENDENABLE))
                out << " blend " << rs(D3DRS_SRCBLEND) << "," << rs(D3DRS_DESTBLEND);
            // Printed only when some channel is held back. The bits are red 1, green 2, blue 4 and
            // alpha 8, so "mask 7" writes colour without alpha.
            if (rs(D3DRS_COLORWRITEENABLE) != 0xF) out << " mask " << rs(D3DRS_COLORWRITEENABLE);
            out << "\n";
        }
        return out.str();
    }

    ozra_test::TempFolder folder;
    // Owned by the fixture, but as a plain pointer: drop() has to shut it down before the delete
    // and clear the global one after it.
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<IRenderMesh> mesh;
    std::vector<std::unique_ptr<Material>> materials;
    std::unique_ptr<RenderQueue> queue;
};

// Each case's trace against its reviewed file; a differing trace is written
// beside the test's working folder for review.
TEST_F(FrameTraceTest, PassOrderFollowsTheGoldenTraces)
{
    // Two modes, two depth kinds and two queues make eight cases, each with its own golden file,
    // such as frame_every_kind_hdr4_native.trace.
    for (int hdrMode : {0, 4})
        for (bool nativeDepth : {false, true})
            for (bool full : {false, true}) {
                const std::string name = std::string(full ? "every_kind" : "empty") + "_hdr" +
                                         std::to_string(hdrMode) + (nativeDepth ? "_native" : "_float");
                SCOPED_TRACE(name);
                make(hdrMode, nativeDepth);
                ASSERT_EQ(render->deviceSettings.hdrMode, hdrMode);
                ASSERT_EQ(render->deviceSettings.nativeDepth != 0, nativeDepth);
                if (full) fillEveryKind();
                // Draws logged while the renderer was created or the queue was filled must not get
                // into the trace, so the log is emptied right before the frame.
                d3d::clearNullDrawLog(renderDevice()->device());
                drawFrame();
                const std::string actual = trace();
                const std::string path = std::string(OZRA_TESTS_DIR) + "/engine/render/pipeline/golden/frame_" +
                                         name + ".trace";
                const std::string golden = readFile(path);
                // EXPECT rather than ASSERT: after a difference the trace still has to be written,
                // the renderer dropped and the remaining cases run.
                EXPECT_EQ(actual, golden) << "golden " << path;
                if (actual != golden) {
                    std::filesystem::create_directories("frame_traces");
                    // The file has the same name as its golden file, so the two can be compared
                    // directly.
                    std::ofstream("frame_traces/frame_" + name + ".trace") << actual;
                }
                drop();
            }
}

}  // namespace
