// The light step of a frame on the null renderer: a 4-cascade sun, 10 shadowed
// spots and 20 shadowed points added to the queue with 500 shadow casters, then
// the light pass (every shadow map and light draw), against a plain loop in the
// same run doing the same matrices, visibility tests, caster sorts and device
// calls by hand. The null device records every call it gets: both sides drop its
// records at the end of each frame, so that a round does not time a record that
// only grows (its allocations and page faults).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include "bench/bench_device.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_pass.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_key.h"
#include "platform/d3d/d3d_null.h"
#include "tools/writers/shader_db_writer.h"

using namespace Ozra_render;
using Ozra::float3;
using Ozra::float3x4;
using Ozra::float4x4;

namespace {

// Times the light pass against a hand-written loop that does the same work for the same lights and
// casters. Scene builds what both rows share: a shader database, one quad mesh, 31 lights, 500
// casters and a queue for each row. In a round a row fills its queue, begins the frame, prepares
// the queue, draws, ends the frame and clears the null device's log, and that whole sequence is
// timed. For each light the plain loop makes the views, sorts the casters, draws the shadow maps
// and then draws the light itself.
constexpr int kSpots = 10, kPoints = 20, kCasters = 500;

// Registers for every parameter of a cache: textures on samplers, values on
// pixel registers in declaration order (matrices 4, the kernel 16).
std::vector<Ozra::ShaderDbConstant> registersOf(const ShaderParamChain& chain)
{
    // Values and textures are counted apart. A matrix, a plain value, PCFKernel and another plain
    // value get registers 0, 4, 5 and 21; a texture among them takes the next sampler and leaves
    // the register count alone.
    std::vector<Ozra::ShaderDbConstant> out;
    int16_t reg = 0, sampler = 0;
    for (int32_t i = 0; i < chain.count(); ++i) {
        const std::string name = chain.nameAt(i);
        // rfind from position 0 tests only the start of the name, so BonesTexture, with its Tex
        // further in, has to be named on its own.
        if (name.rfind("Tex", 0) == 0 || name == "BonesTexture") {
            out.push_back({-1, sampler++});
            continue;
        }
        const int16_t size = name == "PCFKernel" ? 16 : name.find("Matrix") != std::string::npos || name == "ShadowProj" ? 4 : 1;
        out.push_back({-1, reg});
        reg = int16_t(reg + size);
    }
    return out;
}

struct Scene {
    // Declared first: the constructor takes the renderer from it, and members are destroyed in
    // reverse order, so the mesh and the queues would go before it.
    ozra_bench::NullRendererScope scope;
    Render_DX9* render = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<RenderQueue> plainQueue;  // its lights go to the empty base lists
    std::unique_ptr<IRenderMesh> mesh;
    Material material;
    std::vector<LightDesc> lights;
    std::vector<float3x4> casterWorlds;
    bool ready = false;

    Scene()
    {
        // The null device's records of a frame are freed together at its end: the allocator keeps
        // that memory for the next frame instead of handing it back and faulting it in again,
        // which would make a round's time hang on where the other side left the heap.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        render = dynamic_cast<Render_DX9*>(scope.render());
        frame = pipelineFrameRenderer();
        if (!render || !frame) return;
        // The plain loop passes the same 512 to buildCascades; the two must change together.
        render->deviceSettings.shadowMapSize[0] = render->deviceSettings.shadowMapSize[1] = 512;
        const std::string folder = (std::filesystem::temp_directory_path() / "ozra_light_bench").string();
        std::filesystem::create_directories(folder);
        Ozra::ShaderDbWriter writer;
        LightShaders& s = *frame->lightShaders;
        // Stores an entry under the key built from the file, entry points, defines, device
        // settings and parameters. The shader text is a header line and the key itself, so
        // different variants get different text.
        auto add = [&](const char* file, const char* vs, const char* ps, const std::vector<ShaderDefine>& defines,
                       const ShaderParamChain& params) {
            std::string key;
            buildShaderKey(key, file, vs, ps, programDefines(defines, render->deviceSettings), params.head());
            writer.add(key, "//!d3dsh vs 1\n" + key, "//!d3dsh ps 1\n" + key, registersOf(params));
        };
        for (ShaderVariantCache* cache : {static_cast<ShaderVariantCache*>(&s.sun), static_cast<ShaderVariantCache*>(&s.spot),
                                          static_cast<ShaderVariantCache*>(&s.point), static_cast<ShaderVariantCache*>(&s.caster)})
            for (uint32_t v = 0; v < cache->variants(); ++v) {
                const ShaderRequest r = cache->variantRequest(v);
                add(r.file, r.vertexEntry, r.pixelEntry, r.defines, cache->parameters());
            }
        BuiltinEffect& geometry = renderDevice()->builtinEffects.geometry;
        add(geometry.file(), geometry.vertexEntry(), geometry.pixelEntry(), {}, geometry.parameters());
        const std::vector<uint8_t> image = writer.build();
        std::ofstream(folder + "/shaders.cache", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        shaderDatabase().setBaseName(folder + "/shaders");

        float3 positions[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
        float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        MeshIndexList list{indices, 6};
        MeshCreateInfo info;
        info.positions = positions;
        info.normals = normals;
        info.vertexCount = 4;
        info.indexLists = &list;
        info.indexListCount = 1;
        mesh.reset(render->createMesh(info));
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        // The creator in force when a queue is made decides its light lists: queue was made with
        // the pipeline's, plainQueue gets the base ones. The pipeline's creator is put back
        // afterwards, for queues made later.
        setLightListsCreator([]() -> std::unique_ptr<LightLists> { return std::make_unique<LightLists>(); });
        plainQueue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        registerPipelineLightLists();

        LightDesc sun;
        sun.type = LightDesc::kDirectional;
        sun.directional = 1;
        sun.secondPoint = {0.3f, 0.2f, -1};
        sun.color = {1, 1, 1, 1};
        sun.shadowFlags = 4;
        sun.range = 80;
        sun.firstFactor = 1.5f;
        lights.push_back(sun);
        // Spots come first, then points, six to a row and 4 apart: the first stands at (-10, 0,
        // 5), the last at (10, 16, 5).
        for (int i = 0; i < kSpots + kPoints; ++i) {
            LightDesc d;
            const bool spot = i < kSpots;
            d.type = spot ? LightDesc::kSpot : LightDesc::kPoint;
            d.position = {float(i % 6) * 4 - 10, float(i / 6) * 4, 5};
            d.secondPoint = {0.2f, 0.1f, -1};
            d.color = {1, 0.9f, 0.8f, 1};
            d.range = 8;
            d.innerCone = 0.6f;
            d.outerCone = 1.0f;
            d.shadowFlags = 1;
            d.nearDistance = 0.2f;
            d.firstFactor = 1;
            lights.push_back(d);
        }
        // No rotation, and the position in the fourth number of each row: 25 by 20 casters one
        // unit apart, from (-12, -10, 0) to (12, 9, 0).
        for (int i = 0; i < kCasters; ++i)
            casterWorlds.push_back({{1, 0, 0, float(i % 25) - 12, 0, 1, 0, float(i / 25) - 10, 0, 0, 1, 0}});
        ready = mesh != nullptr;
    }
    void fillQueue(RenderQueue* queue)
    {
        queue->clear();
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -30, 15}, {0, 5, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 16.0f / 9.0f, 0.5f, 300.0f);
        queue->setCamera(view, projection, nullptr);
        // 200 casters for the sun, 10 for each spot and point light.
        size_t next = 0;
        // 200 + 30 * 10 = 500 casters, as many as kCasters, so each matrix is used once a frame;
        // the remainder keeps the index in range if the counts change.
        for (size_t l = 0; l < lights.size(); ++l) {
            const int32_t index = queue->addLight(lights[l], nullptr, nullptr);
            const size_t count = l == 0 ? 200 : 10;
            // 0x3F has bits 0 to 5 set, one for each face of a point light. The plain loop tests
            // bit k for view k, so a caster takes part in all of its light's views.
            for (size_t c = 0; c < count; ++c, ++next)
                queue->addShadowCaster(index, casterWorlds[next % casterWorlds.size()], mesh.get(), 0, &material, {},
                                       {1, 1, 1, 1}, nullptr, 2, 0x3F);
        }
    }
};

Scene* scene()
{
    // The pipeline is registered before the Scene is made, since the constructor asks for the
    // frame renderer and gives up without one. Both rows call this ahead of their loops, so the
    // setup is not timed.
    static Scene* made = [] {
        registerFramePipeline();
        return new Scene;
    }();
    return made;
}

void BM_LightPass(benchmark::State& state)
{
    Scene* s = scene();
    if (!s->ready) return state.SkipWithError("no null renderer");
    for (auto _ : state) {
        s->fillQueue(s->queue.get());
        s->frame->beginWindowFrame(s->render->renderWindow(0));
        s->frame->prepareQueue(s->queue.get());
        renderLightPass(*s->frame, nullptr);
        s->frame->endFrame();
        clearNullDrawLog(renderDevice()->device());
    }
}

// --------------------------------------------------------------- the plain loop

struct PlainView {
    RenderView view;
    // Squared distance to the light, and a pointer to the caster's matrix in the queue. Clearing
    // the queue ends the use of these pointers, so the list is refilled for each light before it
    // is read.
    std::vector<std::pair<float, const float3x4*>> casters;
};

// One program bound with n values and t textures set, as a light or caster draw sets them.
void plainProgram(RenderDevice& device, const ShaderProgram* program, int values, int textures, const float* data)
{
    // The values come first among the constants and the textures right after: with 12 values and 4
    // textures, the textures are constants 12 to 15. Each value is set with four vectors, so data
    // must hold at least 16 floats.
    program->bind();
    for (int i = 0; i < values; ++i) program->constants[i].setFloat4(data, 4);
    for (int i = 0; i < textures; ++i) program->constants[values + i].setTexture(0, 1, 3, 0);
    (void)device;
}

void BM_LightPassPlainLoop(benchmark::State& state)
{
    Scene* s = scene();
    if (!s->ready) return state.SkipWithError("no null renderer");
    RenderDevice& device = *renderDevice();
    LightShaders& shaders = *s->frame->lightShaders;
    const ShaderProgram* sun = shaders.sun.get(14);
    const ShaderProgram* sunFull = shaders.sun.get(30);
    const ShaderProgram* spot = shaders.spot.get(14);
    const ShaderProgram* point = shaders.point.get(6);
    const ShaderProgram* caster = shaders.caster.get(16);
    const ShaderProgram* casterSpot = shaders.caster.get(0);
    const ShaderProgram* geometry = device.builtinEffects.geometry.program();
    auto* mesh = static_cast<RenderMesh*>(s->mesh.get());
    ShadowMapSet& set = *frameShadowMaps();
    const float values[64] = {};
    // 360 floats. A vertex takes 12 bytes, three floats, so the largest draw below, 20 triangles,
    // reads 20 * 3 * 3 = 180 of them.
    std::vector<float> volume(60 * 3 * 2, 0.5f);
    PlainView views[6];
    for (auto _ : state) {
        s->fillQueue(s->plainQueue.get());
        s->frame->beginWindowFrame(s->render->renderWindow(0));
        s->frame->prepareQueue(s->plainQueue.get());
        const RenderView& camera = s->plainQueue->view();
        const TargetSet& targets = *s->frame->targets;
        // Each spot and point light gets a stencil value of its own, 2 to 31 for the 30 lights, so
        // one light's marks are not taken for another's.
        uint32_t stencil = 2;
        for (size_t l = 0; l < s->lights.size(); ++l) {
            const LightDesc& d = s->lights[l];
            const QueueLightEntry& entry = s->plainQueue->lights()[l];
            int viewCount = 1;
            // The light's views.
            if (d.type == LightDesc::kDirectional) {
                float splits[4];
                computeCascadeSplits(camera.frustum.nearDistance, d.range, 0.8f, 4, splits);
                CascadeRecord cascades[4];
                buildCascades(Ozra::normalizeSafe(d.secondPoint), camera.frustum, 4, d.range, 512, 4, 500, cascades);
                for (int k = 0; k < 4; ++k) views[k].view.setCamera(cascades[k].lightView, cascades[k].lightProjection);
                viewCount = 4;
            } else if (d.type == LightDesc::kSpot) {
                float3x4 v;
                // The view looks from the light to a point one range away along its direction; the
                // projection below takes the outer cone as its field of view.
                float4x4::lookAt(v, d.position, d.position + Ozra::normalizeSafe(d.secondPoint) * d.range, {0, 0, 1});
                float4x4 p;
                float4x4::perspective(p, d.outerCone, 1, d.nearDistance, d.range);
                views[0].view.setCamera(v, p);
                // The spot's pyramid: its tip here, then the four corners at its range, written
                // from index 1.
                float3 corners[5] = {d.position};
                Ozra::frustumSliceBounds(views[0].view.frustum, d.range, corners + 1);
                // The visibility test is made for its cost alone: no light is left out on its
                // result, and DoNotOptimize keeps the compiler from dropping it.
                benchmark::DoNotOptimize(camera.frustum.planes.clipPoints(corners, 5));
            } else {
                benchmark::DoNotOptimize(camera.frustum.planes.testSphere({d.position.x, d.position.y, d.position.z, d.range}));
                float4x4 p;
                // A quarter turn for each face, so that six square faces close round the light;
                // one projection serves them all.
                float4x4::perspective(p, 1.5707964f, 1, d.nearDistance, d.range);
                for (int k = 0; k < 6; ++k) views[k].view.setCamera(pointFaceView(k, d.position), p);
                viewCount = 6;
            }
            // Each view's casters nearest first, its map cleared and drawn.
            const ShadowMapEntry& map = d.type == LightDesc::kDirectional ? set.first
                                        : d.type == LightDesc::kSpot      ? set.second
                                                                          : set.pointAtlas;
            for (int k = 0; k < viewCount; ++k) {
                PlainView& view = views[k];
                view.casters.clear();
                entry.casters.forEach([&](const QueueShadowCaster& c) {
                    if (!(c.viewBits & (1u << k))) return;
                    // Squared distances sort like distances and need no root. For the first spot,
                    // at (-10, 0, 5), casters 200 and 201 at (-12, -2, 0) and (-11, -2, 0) give 33
                    // and 30, so 201 is drawn before 200.
                    const float3 t = c.item.world.translation() - d.position;
                    view.casters.push_back({Ozra::dot(t, t), &c.item.world});
                });
                // Stable, so casters at the same distance stay in queue order.
                std::stable_sort(view.casters.begin(), view.casters.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                device.setDepthWrite(1, 0);
                device.setDepthBias(1, 1);
                device.setRenderTargets(map.surface->surfaceHandle(), 0);
                // The whole map, or the point light's face cell of its atlas, as the pass clears.
                const ViewportRect cell = d.type == LightDesc::kPoint
                                              ? pointAtlasCell(k, map.height / 2)
                                              : ViewportRect{0, 0, int32_t(map.width), int32_t(map.height)};
                // Set before the clear, which in Direct3D stops at the viewport: a point light's
                // face clears its own cell and leaves the faces already drawn.
                device.setViewport(cell, 0, 1);
                device.setColorWriteMask(0);
                device.clear(0, 1, 1, 0, 1, 0);
                device.setDepthTest(1, 0, plat::d3d::D3DCMP_LESSEQUAL);
                device.device()->BeginScene();
                const ShaderProgram* program = d.type == LightDesc::kDirectional ? caster : casterSpot;
                program->bind();
                // The view is the same for all of its casters, so it is set once; constants 1 to 3
                // are set again for each caster.
                program->constants[0].setFloat4(view.view.view.m, 3);
                for (const auto& c : view.casters) {
                    device.setCullMode(0);
                    float4x4 wvp;
                    float4x4::multiply(view.view.depthViewProjection, wvp, float4x4::fromAffine(*c.second));
                    program->constants[1].setFloat4(c.second->m, 3);
                    program->constants[2].setFloat4(wvp.m, 4);
                    program->constants[3].setFloat4(values, 1);
                    mesh->drawSubset(0);
                }
                device.device()->EndScene();
                // The bias is device state and would carry over into the light's own draws below.
                device.setDepthBias(0, 0);
            }
            // The light's draws into "Light".
            device.setRenderTargets(targets.depth->surfaceHandle(), targets.light->surfaceHandle());
            // The last shadow map left its own viewport on the device, so it goes back to the full
            // size of the frame's targets.
            device.setViewport({0, 0, int32_t(targets.width), int32_t(targets.height)}, 0, 1);
            if (d.type == LightDesc::kDirectional) {
                for (int k = 0; k < 7; ++k) {
                    device.setStencil(1, 6, 1, 255, 1, 1, 3, 255);
                    device.setDepthTest(1, 0, plat::d3d::D3DCMP_LESSEQUAL);
                    device.setCullMode(1);
                    plainProgram(device, sun, 12, 4, values);
                    device.setVertexDeclaration(device.findVertexDeclaration(nullptr));
                    device.drawUP(plat::d3d::D3DPT_TRIANGLELIST, 12, volume.data(), 12);
                }
                plainProgram(device, sunFull, 12, 4, values);
                drawFullScreenQuad(0.5f, {0, 0}, {1, 1});
            } else {
                device.setBlend({1, 0, 1, 1, 1, 1});
                device.device()->BeginScene();
                // The volume is drawn twice with one stencil value: first with the geometry
                // program, then with the light's own program.
                device.setStencil(1, 8, stencil, 255, 1, 3, 1, 255);
                device.setCullMode(1);
                const int triangles = d.type == LightDesc::kSpot ? 6 : 20;
                geometry->bind();
                geometry->constants[0].setFloat4(camera.depthViewProjection.m, 4);
                device.drawUP(plat::d3d::D3DPT_TRIANGLELIST, uint32_t(triangles), volume.data(), 12);
                // The old value is passed and only then raised, so this draw uses the same one as
                // the draw before it and the next light starts on a fresh one.
                device.setStencil(1, 3, stencil++, 255, 1, 1, 1, 255);
                device.setCullMode(0);
                plainProgram(device, d.type == LightDesc::kSpot ? spot : point, 14, 5, values);
                device.drawUP(plat::d3d::D3DPT_TRIANGLELIST, uint32_t(triangles), volume.data(), 12);
                device.device()->EndScene();
            }
        }
        s->frame->endFrame();
        clearNullDrawLog(device.device());
    }
}

BENCHMARK(BM_LightPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightPassPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
