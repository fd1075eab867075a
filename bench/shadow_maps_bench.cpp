// The shadow maps of a demo-sized scene at 1280 x 720 on the OpenGL back end: a 4-cascade sun,
// a shadowed spot and a shadowed point light's six atlas cells, drawn by `renderShadowMap` from
// the lights' records (caster collection and sorting, the caster programs and their constants),
// against a bare program drawing the same meshes depth-only into the same D24S8 surfaces with
// the same viewports, clears, depth bias and culling (one matrix per mesh, no other work). Each
// round ends with a 16 x 16 target drawn from the sun's map and read back, so the drawing is
// done when the clock stops; timed as the whole process's processor time.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gl.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_lists.h"
#include "engine/render/pipeline/light_pass.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/pipeline/shadow_maps.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/shaders/shader_database.h"

namespace {

using namespace Ozra_render;
using namespace plat::d3d;
using Ozra::float3;

constexpr uint32_t kW = 1280, kH = 720;
// Rounds per timed batch; the clock is read once around both.
constexpr int kRounds = 2;
constexpr int kBoxes = 48;  // 8 x 6 crates around the origin, on a 24 m ground

using ozra_bench::processSeconds;

// Direct3D 9 takes float render states as the raw bits in a DWORD: 1.0f has to arrive as
// 0x3F800000. A plain cast would convert the value instead and turn a small bias into 0.
DWORD floatBits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A box of 12 triangles (or the ground's square), wound outwards.
IRenderMesh* boxMesh(IRender& render, const float3& half)
{
    std::vector<float3> p, n;
    std::vector<uint32_t> indices;
    const float3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (float s : {-1.0f, 1.0f}) {
            // Only u takes the sign, so u x v equals the normal on both sides: for a = 0 and s =
            // -1, u is -y, v is +z and their product is -x. One index order then serves all six
            // faces.
            const float3 normal = axes[a] * s, u = axes[(a + 1) % 3] * s, v = axes[(a + 2) % 3];
            const float3 centre{normal.x * half.x, normal.y * half.y, normal.z * half.z};
            auto scaled = [&](const float3& d) { return float3{d.x * half.x, d.y * half.y, d.z * half.z}; };
            // Faces share no vertices, since each needs its own normal: 24 vertices and 36 indices
            // in all, the third face starting at vertex 8.
            const uint32_t base = uint32_t(p.size());
            for (const auto& [du, dv] : {std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}, std::pair{1.0f, 1.0f},
                                         std::pair{-1.0f, 1.0f}}) {
                p.push_back(centre + scaled(u * du) + scaled(v * dv));
                n.push_back(normal);
            }
            // With u x v along the normal, the order 0, 2, 1 has its right-hand normal pointing
            // inwards. Both rounds cull by this winding, so changing it changes which side of a
            // box reaches the map.
            for (uint32_t i : {0u, 2u, 1u, 0u, 3u, 2u}) indices.push_back(base + i);
        }
    // The list and the mesh description point into this function's vectors, which end when it
    // returns.
    MeshIndexList list{indices.data(), uint32_t(indices.size())};
    MeshCreateInfo info;
    info.positions = p.data();
    info.normals = n.data();
    info.vertexCount = uint32_t(p.size());
    info.indexLists = &list;
    info.indexListCount = 1;
    return render.createMesh(info);
}

// The mesh is not owned: ShadowBench holds the ground and the one box that all 48 crates share.
struct Caster {
    RenderMesh* mesh;
    Ozra::float3x4 world;
};

// One shadow view: the records' view, the surface it draws into and its atlas cell.
struct ShadowView {
    // These three point into the queue's light records, so the records must stay in place as long
    // as the views are drawn.
    const QueueLightEntry* light;
    const ShadowMapEntry* entry;
    const RenderView* view;
    // The cascade number for the sun, the shadow face for the spot, the cube face for the point
    // light.
    int index;
    uint32_t casterBits;
    // True for the point light's faces, which share an atlas; rect is read only then, and the
    // other views take the whole surface.
    bool cell;
    ViewportRect rect;
};

// The constructor builds the scene, the light records and the bare programs once, and both
// benchmarks draw from the same views. A round is begin(), the drawing, then finish();
// engineRound() and bareRound() call begin() themselves and leave finish() to the caller.
struct ShadowBench {
    // Set by the constructor's last line, so it stays false after any of the early returns.
    bool ready = false;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<IRenderMesh> ground, box;
    Material material;
    std::vector<Caster> casters;
    std::vector<ShadowView> views;
    std::unique_ptr<RenderTarget> probe;
    IDirect3DSurface9* probeCopy = nullptr;
    IDirect3DVertexShader9 *bareVs = nullptr, *quadVs = nullptr;
    IDirect3DPixelShader9 *barePs = nullptr, *quadPs = nullptr;
    int32_t rect[4] = {0, 0, int32_t(kW), int32_t(kH)};

    ShadowBench()
    {
        registerFramePipeline();
        if (!ozra_bench::renderSystemUp() || !pipelineFrameRenderer()) return;
        shaderDatabase().setBaseName(std::string(OZRA_GAME_DIR) + "/shaders");
        IRender* render = Ozra::renderSystem().renderer;
        ground.reset(boxMesh(*render, {12, 12, 0.05f}));
        box.reset(boxMesh(*render, {0.4f, 0.4f, 0.4f}));
        if (!ground || !box) return;
        casters.push_back({static_cast<RenderMesh*>(ground.get()), Ozra::float3x4::identity()});
        // Eight columns and six rows, 1.5 apart and centred: crate 47 is in column 7, row 5, at x
        // = 5.25, y = 3.75. Heights cycle through 0.45, 0.75 and 1.05; at 0.45 a crate of half
        // height 0.4 just touches the ground's top at 0.05.
        for (int i = 0; i < kBoxes; ++i) {
            Ozra::float3x4 world = Ozra::float3x4::identity();
            world.m[3] = float(i % 8) * 1.5f - 5.25f;
            world.m[7] = float(i / 8) * 1.5f - 3.75f;
            world.m[11] = 0.45f + float(i % 3) * 0.3f;
            casters.push_back({static_cast<RenderMesh*>(box.get()), world});
        }

        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -9, 4}, {0, 0, 0.5f}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, float(kW) / kH, 0.25f, 200.0f);
        queue->setCamera(view, projection, nullptr);
        queue->setViewport(rect);
        if (!frameShadowMaps()) return;
        LightDesc sun;
        sun.type = LightDesc::kDirectional;
        sun.directional = 1;
        sun.secondPoint = Ozra::normalizeSafe(float3{0.4f, 0.3f, -1});
        sun.color = {1, 1, 1, 1};
        sun.shadowFlags = 4;
        sun.range = 40;
        sun.firstFactor = 1;
        LightDesc spot;
        spot.type = LightDesc::kSpot;
        spot.position = {-3, -2, 4};
        // From (-3, -2, 4) this direction leads to the origin, about 5.4 away and so well within
        // the range of 12.
        spot.secondPoint = Ozra::normalizeSafe(float3{3, 2, -4});
        spot.color = {1, 1, 1, 1};
        spot.range = 12;
        spot.innerCone = 0.8f;
        spot.outerCone = 1.2f;
        spot.shadowFlags = 1;
        spot.nearDistance = 0.2f;
        spot.firstFactor = 1;
        LightDesc point;
        point.type = LightDesc::kPoint;
        point.position = {1, 1, 2.5f};
        point.color = {1, 1, 1, 1};
        point.range = 8;
        point.shadowFlags = 1;
        point.nearDistance = 0.1f;
        point.firstFactor = 1;
        // All 49 casters are added to each light under the index addLight returned, so the three
        // lights have the same casters to draw.
        for (const LightDesc& d : {sun, spot, point}) {
            const int32_t index = queue->addLight(d, nullptr, nullptr);
            for (const Caster& c : casters)
                queue->addShadowCaster(index, c.world, c.mesh, 0, &material, {}, {1, 1, 1, 1}, nullptr, 2, 0x3F);
        }
        const auto& lists = *static_cast<const PipelineLightLists*>(queue->lightLists());
        // Exactly one record of each kind is required, as the code below takes element 0 of each
        // list.
        if (lists.suns.size() != 1 || lists.spots.size() != 1 || lists.points.size() != 1) return;
        const SunLightRecord& s = lists.suns[0];
        // From the last cascade down to 0. They share one shadow entry, and the bare round clears
        // the whole surface for each, so cascade 0 is the picture left in the map when finish()
        // samples it. The sun's views also have to come first, since finish() reads views[0].
        for (int k = s.cascadeCount - 1; k >= 0; --k)
            views.push_back({s.light, s.shadow, &s.views[k].view, k, 16, false, {}});
        const SpotLightRecord& sp = lists.spots[0];
        views.push_back({sp.light, sp.shadow, &sp.view, sp.shadowFace, 0, false, {}});
        const PointLightRecord& pt = lists.points[0];
        // Six views into one atlas, told apart by their cells; the cell size passed is half the
        // map's height, so 512 for a height of 1024.
        for (int f = 0; f < 6; ++f)
            views.push_back({pt.light, pt.faces[f].shadow, &pt.faces[f].view, f, 0, true,
                             pointAtlasCell(f, pt.faces[f].shadow->height / 2)});
        for (const ShadowView& v : views)
            if (!v.entry || !v.entry->usable()) return;

        IDirect3DDevice9* d = renderDevice()->device();
        // A vector on the left of a GLSL matrix is dotted with its columns, so each clip
        // coordinate is the position dotted with one constant register. The matrix rows can
        // therefore be uploaded as they are, without a transpose.
        const char bareVsText[] = "//!d3dsh vs 1\nvoid main()\n{\n"
                                  "    gl_Position = vec4(d3d_POSITION0.xyz, 1.0) * mat4(VC(0), VC(1), VC(2), VC(3));\n}\n";
        const char barePsText[] = "//!d3dsh ps 1\nvoid main()\n{\n    d3d_COLOR0 = vec4(0.0);\n}\n";
        const char quadVsText[] = "//!d3dsh vs 1\nout vec2 v_uv;\nvoid main()\n{\n"
                                  "    gl_Position = vec4(d3d_POSITION0.xy, 0.5, 1.0);\n    v_uv = d3d_TEXCOORD0.xy;\n}\n";
        // Depth is read from the red channel and written to all four, so finish() may look at any
        // byte of a pixel.
        const char quadPsText[] = "//!d3dsh ps 1\nin vec2 v_uv;\nuniform sampler2D d3d_s0;\nvoid main()\n{\n"
                                  "    d3d_COLOR0 = vec4(texture(d3d_s0, v_uv).r);\n}\n";
        d->CreateVertexShader(bareVsText, sizeof bareVsText - 1, &bareVs);
        d->CreatePixelShader(barePsText, sizeof barePsText - 1, &barePs);
        d->CreateVertexShader(quadVsText, sizeof quadVsText - 1, &quadVs);
        d->CreatePixelShader(quadPsText, sizeof quadPsText - 1, &quadPs);
        probe = std::make_unique<RenderTarget>(16, 16, D3DFMT_A8R8G8B8, "bench probe", 0);
        // GetRenderTargetData copies only between surfaces of the same size and format, into
        // system memory, so this must match the probe above.
        d->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
        ready = bareVs && barePs && quadVs && quadPs && probeCopy && probe->hasSurface();
    }

    // Opens the frame that finish() closes with endFrame(); every begin() needs its finish().
    void begin()
    {
        FrameRenderer* frame = pipelineFrameRenderer();
        frame->beginWindowFrame(renderDevice()->window(0));
        frame->prepareQueue(queue.get());
        frame->viewport = rect;
    }
    // A 16 x 16 picture of the sun's map, read back: the round's drawing is done. Its centre
    // is below 1 where the casters were drawn.
    float finish()
    {
        RenderDevice& device = *renderDevice();
        IDirect3DDevice9* d = device.device();
        bindTargets(nullptr, probe.get());
        device.setViewport({0, 0, 16, 16}, 0, 1);
        device.invalidateState();
        // From here the states go straight to the Direct3D device. Without depth test or culling,
        // the quad covers the probe whatever was drawn before.
        d->SetRenderState(D3DRS_ZENABLE, 0);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        d->SetVertexShader(quadVs);
        d->SetPixelShader(quadPs);
        // The first view is the sun's, so this is the map whose drawing is checked.
        d->SetTexture(0, views[0].entry->surface->texture);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->BeginScene();
        drawFullScreenQuad(0.5f, {0, 0}, {1, 1});
        d->EndScene();
        // A surface must not be sampled while it is drawn into, and the next round binds this one
        // as its depth target.
        d->SetTexture(0, nullptr);
        d->GetRenderTargetData(probe->surface, probeCopy);
        D3DLOCKED_RECT locked{};
        // Starts at the value of an empty map, so a failed lock counts as nothing drawn.
        float centre = 1;
        if (probeCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            // Row 8, column 8 at four bytes a pixel: byte 8 * Pitch + 32. A depth of 0.5 comes
            // back as about 128 / 255, and a depth very close to 1 rounds to 255 and reads as
            // empty.
            centre = float(static_cast<const uint8_t*>(locked.pBits)[8 * locked.Pitch + 8 * 4]) / 255.0f;
            probeCopy->UnlockRect();
        }
        pipelineFrameRenderer()->endFrame();
        renderDevice()->resetState();
        return centre;
    }

    void engineRound()
    {
        begin();
        for (const ShadowView& v : views)
            renderShadowMap(*v.light, *v.entry, *v.view, v.index, v.casterBits, v.cell ? &v.rect : nullptr);
    }

    // The same views bare: the surface bound, the viewport and clear, then every mesh with its
    // matrix through one depth-only program, culled as the casters are (front faces away).
    void bareRound()
    {
        begin();
        RenderDevice& device = *renderDevice();
        IDirect3DDevice9* d = device.device();
        for (const ShadowView& v : views) {
            bindTargets(v.entry->surface, nullptr);
            device.setViewport(v.cell ? v.rect : ViewportRect{0, 0, int32_t(v.entry->width), int32_t(v.entry->height)},
                               0, 1);
            device.invalidateState();
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            d->SetRenderState(D3DRS_STENCILENABLE, 0);
            // With no rectangles given, Clear is limited to the viewport, so clearing one cell of
            // the point light's atlas leaves the faces already drawn in the others. It has to
            // follow setViewport for that.
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
            d->SetRenderState(D3DRS_ZENABLE, 1);
            d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
            const float bias = kShadowDepthBias, slope = kShadowSlopeBias;
            d->SetRenderState(D3DRS_DEPTHBIAS, floatBits(bias));
            d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, floatBits(slope));
            d->SetVertexShader(bareVs);
            d->SetPixelShader(barePs);
            d->BeginScene();
            for (const Caster& c : casters) {
                Ozra::float4x4 wvp;
                // The world matrix is applied first, then the light's view and projection; the
                // result is the middle argument.
                Ozra::float4x4::multiply(v.view->depthViewProjection, wvp, Ozra::float4x4::fromAffine(c.world));
                d->SetVertexShaderConstantF(0, wvp.m, 4);
                c.mesh->drawSubset(0);
            }
            d->EndScene();
            // The bias is taken off and colour writes come back on, so that neither carries over
            // to the next drawing.
            d->SetRenderState(D3DRS_DEPTHBIAS, 0);
            d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        }
    }
};

ShadowBench& bench()
{
    static ShadowBench* b = new ShadowBench;  // lives with the render system
    return *b;
}

// Takes one of the two round methods as a member pointer, so both benchmarks share the same
// checks, warm-up and timing.
template <class Round>
void measure(benchmark::State& state, Round round)
{
    ShadowBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no OpenGL window, shadow surfaces or lights");
        return;
    }
    // The driver compiles its code on the first draws; the casters must reach the sun's map.
    (b.*round)();
    // Written as a negation so that a result which does not compare at all would also be refused.
    if (!(b.finish() < 1.0f)) {
        state.SkipWithError("nothing was drawn into the sun's map");
        return;
    }
    // A batch counts as kRounds iterations while the time set below covers all of them, so the
    // reported figure is per round. finish() is inside the timed part, so the cost of the probe is
    // in both benchmarks.
    while (state.KeepRunningBatch(kRounds)) {
        const double before = processSeconds();
        for (int i = 0; i < kRounds; ++i) {
            (b.*round)();
            b.finish();
        }
        state.SetIterationTime(processSeconds() - before);
    }
}

void BM_ShadowMapsGl(benchmark::State& state) { measure(state, &ShadowBench::engineRound); }
// SetIterationTime only counts for a benchmark registered with UseManualTime.
BENCHMARK(BM_ShadowMapsGl)->UseManualTime();

void BM_ShadowMapsBareGl(benchmark::State& state) { measure(state, &ShadowBench::bareRound); }
BENCHMARK(BM_ShadowMapsBareGl)->UseManualTime();

}  // namespace
