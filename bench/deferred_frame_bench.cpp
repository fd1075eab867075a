// The deferred frame's own work. On the null device: one frame of 2,000 items of every kind,
// 10,000 sprites, 200 2D records (40 of them lens flares at distinct positions) and 100 lines,
// against a plain loop replaying the device calls that frame made (its state changes, constant
// registers, sprite index fills, clears, copies and draws, taken from the device's log) in the
// same run. On OpenGL at 1280 x 720: drawSprites of 100,000 billboards against one indexed draw
// of the same vertices with the same program; and a frame of the demo's make-up (a lit deferred
// ground and crate, a forward box, a glass pane, sparks, lines, a label and a flare) against
// bare programs drawing as many full-screen quads into targets of the same formats. The first GL
// frame also lists the programs it requested and how long it took.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <malloc.h>

#include "bench/bench_device.h"
#include "bench/bench_gl.h"
#include "engine/core/files/string_utils.h"
#include "engine/render/materials/material.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/pass_bindings.h"
#include "engine/render/pipeline/screen_quads.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "engine/render/shaders/shader_database.h"
#include "engine/render/shaders/shader_decl.h"
#include "engine/render/shaders/shader_key.h"
#include "platform/d3d/d3d_null.h"
#include "tools/writers/shader_db_builder.h"

using namespace Ozra_render;
using namespace plat::d3d;

namespace {

using ozra_bench::processSeconds;

// The effect files the game folder carries.
std::string effectFolder() { return std::string(OZRA_GAME_DIR) + "/Engine/shaders"; }

// The materials of the scene: one per item kind (0 to 7), then a refracting one (kind 5).
struct KindMaterial {
    const char* shader;
    int32_t drawMode;
    uint32_t flags;
};
constexpr KindMaterial kKinds[] = {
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

std::vector<std::unique_ptr<Material>> makeMaterials(IRender& render)
{
    std::vector<std::unique_ptr<Material>> out;
    for (const KindMaterial& k : kKinds) {
        std::unique_ptr<Material> m(render.createMaterial({{}, {{"shader", k.shader}}}));
        if (!m || m->invalid() || !m->shader) return {};
        m->drawMode = k.drawMode;
        m->flags = (m->flags & ~MaterialFlags::Deferred) | k.flags;
        out.push_back(std::move(m));
    }
    return out;
}

// Every program the frame asks for, with the registers of the effect files, as the database.
bool writeFrameDatabase(const RenderDeviceSettings& settings, const std::vector<std::unique_ptr<Material>>& materials,
                        uint32_t meshBits, const std::string& baseName)
{
    Ozra::ShaderDbBuilder builder(effectFolder());
    std::set<std::string> keys;
    bool ok = true;
    auto add = [&](const ShaderRequest& r, const ShaderParamEntry* chain) {
        const std::vector<ShaderDefine> defines = programDefines(r.defines, settings);
        std::string key;
        buildShaderKey(key, r.file, r.vertexEntry, r.pixelEntry, defines, chain);
        if (keys.insert(key).second) ok = builder.addProgram(r.file, r.vertexEntry, r.pixelEntry, defines, chain) && ok;
    };
    BuiltinEffects& fx = renderDevice()->builtinEffects;
    for (BuiltinEffect* e : {&fx.fill, &fx.depthReload, &fx.downZN, &fx.lines, &fx.fatLines, &fx.copy, &fx.decodeRgbm,
                             &fx.ldrToHdr, &fx.particlesToHdr, &fx.hdrToLdr})
        add({e->file(), e->vertexEntry(), e->pixelEntry(), {}}, e->parameters().head());
    for (ShaderVariantCache* cache : std::initializer_list<ShaderVariantCache*>{&fx.simpleDeferred, &fx.shader2d,
                                                                                &fx.flareVisibility, &fx.quad3d})
        for (uint32_t v = 0; v < cache->variants(); ++v) add(cache->variantRequest(v), cache->parameters().head());
    for (const std::unique_ptr<Material>& m : materials) {
        const uint32_t bits = m->passFeatures.words[0] | meshBits;
        add(fx.zpass.variantRequest(bits), fx.zpass.parameters().head());
        add(fx.apass.variantRequest(bits), fx.apass.parameters().head());
        for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
            if (m->shader->inUse(p)) add(m->shader->permutationRequest(p), m->shader->chain());
    }
    if (!ok) {
        std::fprintf(stderr, "ozra_bench: frame programs: %s\n", builder.error().c_str());
        return false;
    }
    const std::vector<uint8_t> image = builder.writer().build();
    FILE* f = std::fopen((baseName + ".cache").c_str(), "wb");
    if (!f) return false;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    shaderDatabase().setBaseName(baseName);
    return true;
}

IRenderMesh* makeTriangleMesh(IRender& render)
{
    Ozra::float3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Ozra::float3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    Ozra::float2 uvs[3] = {{0, 0}, {1, 0}, {0, 1}};
    uint32_t indices[3] = {0, 1, 2};
    MeshIndexList list{indices, 3};
    MeshCreateInfo info;
    info.positions = positions;
    info.normals = normals;
    info.texCoords[0] = uvs;
    info.vertexCount = 3;
    info.indexLists = &list;
    info.indexListCount = 1;
    return render.createMesh(info);
}

uintptr_t textureWord(IRenderTexture* texture) { return reinterpret_cast<uintptr_t>(texture); }

// The renderer, device, frame renderer and shader database a benchmark draws with, current for
// its run; those current before come back after (the GL benchmarks share the process).
class UseRenderer {
public:
    UseRenderer(IRender* render, RenderDevice* device, IFrameRenderer* frame, const std::string& database)
        : render_(getRender()), device_(renderDevice()), frame_(frameRenderer()),
          database_(shaderDatabase().baseName())
    {
        // Another database drops the programs of this one: nothing may stay bound to them.
        if (database != database_) {
            if (device_) device_->resetState();
            if (device) device->resetState();
        }
        setRender(render);
        setRenderDevice(device);
        setFrameRenderer(frame);
        if (database != database_) switchDatabase(database);
    }
    ~UseRenderer()
    {
        if (shaderDatabase().baseName() != database_) {
            if (RenderDevice* now = renderDevice()) now->resetState();
            switchDatabase(database_);
        }
        setRender(render_);
        setRenderDevice(device_);
        setFrameRenderer(frame_);
    }
    UseRenderer(const UseRenderer&) = delete;
    UseRenderer& operator=(const UseRenderer&) = delete;

private:
    // Every program record drops what it holds of the database before: a new shader generation.
    static void switchDatabase(const std::string& baseName)
    {
        shaderDatabase().setBaseName(baseName);
        setShaderGenerationForTests(shaderGeneration() + 1);
    }

    IRender* render_;
    RenderDevice* device_;
    IFrameRenderer* frame_;
    std::string database_;
};

// ------------------------------------------------------------------ the null frame

constexpr int kItems = 2000, kSprites = 10000, kPlain2D = 160, kFlares = 40, kLines = 100;

constexpr const char* kNullDatabase = "/tmp/ozra_bench_deferred_frame";

struct NullFrame {
    IRender* previousRender = getRender();
    RenderDevice* previousDevice = renderDevice();
    IFrameRenderer* previousFrame = frameRenderer();
    std::string previousDatabase = shaderDatabase().baseName();
    ozra_bench::NullRendererScope scope{(std::string(OZRA_GAME_DIR) + "/Engine").c_str()};
    Render_DX9* render = nullptr;
    RenderDevice* device = nullptr;
    FrameRenderer* frame = nullptr;
    std::vector<std::unique_ptr<Material>> materials;
    std::unique_ptr<IRenderMesh> mesh;
    std::vector<std::unique_ptr<RenderTexture>> textures;
    std::unique_ptr<RenderQueue> queue;
    bool ready = false;

    NullFrame()
    {
        make();
        // Made; the benchmarks make it current for their runs.
        setRender(previousRender);
        setRenderDevice(previousDevice);
        setFrameRenderer(previousFrame);
        shaderDatabase().setBaseName(previousDatabase);
    }
    void make()
    {
        render = dynamic_cast<Render_DX9*>(scope.render());
        device = renderDevice();
        frame = pipelineFrameRenderer();
        if (!render || !frame) return;
        materials = makeMaterials(*render);
        mesh.reset(makeTriangleMesh(*render));
        if (materials.empty() || !mesh) return;
        const uint32_t meshBits = static_cast<RenderMesh*>(mesh.get())->passFeatures.words[0];
        if (!writeFrameDatabase(render->deviceSettings, materials, meshBits, kNullDatabase))
            return;
        for (uint32_t i = 0; i < 4; ++i) {
            textures.emplace_back(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 4, 4, "bench"));
            const std::vector<uint32_t> texels(16, 0xFF808080u + i);
            textures.back()->upload(texels.data(), 0);
        }
        queue.reset(static_cast<RenderQueue*>(render->createRenderQueue()));
        fill();
        ready = true;
    }
    void fill()
    {
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -30, 12}, {0, 10, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 1.0f, 0.5f, 300.0f);
        queue->setCamera(view, projection, nullptr);
        queue->ambientParams = {0.4f, 0.4f, 0.45f, 1};
        for (int i = 0; i < kItems; ++i) {
            const int kind = i % 9;
            const float x = float(i % 50) - 25, y = float(i / 50) - 10;
            queue->addMesh({{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, 0}}, mesh.get(), 0, materials[size_t(kind)].get(), {},
                           {1, 1, 1, 1}, nullptr, uint32_t(i % 3));
        }
        queue->open();
        for (int i = 0; i < kSprites; ++i) {
            const BillboardDesc sprite{{1, 0.8f, 0.6f, 1}, {float(i % 100) * 0.3f - 15, float(i / 100) * 0.3f, 1},
                                       {0, 0, 1, 1}, {1, 0}, 0.2f, 0.2f};
            // Buckets 0 (a tenth into the G-buffer too), 1 and 5; textures change every 50.
            const uint32_t blend = i % 5 < 2 ? 2 : 0, flags = i % 5 == 2 ? 8 : i % 10 == 3 ? 1 : 0;
            queue->addBillboard(textureWord(textures[size_t(i / 50) % 4].get()), blend, flags, sprite);
        }
        queue->close();
        for (int i = 0; i < kLines; ++i) {
            static constexpr uint32_t kFlags[] = {0, 16, 4, 20};
            queue->addLine({float(i) * 0.2f - 10, 0, 0}, {float(i) * 0.2f - 10, 5, 2}, {1, 0, 0, 1}, {0, 1, 0, 1},
                           kFlags[i % 4]);
        }
        const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
        const Ozra::float4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        for (int i = 0; i < kPlain2D; ++i) {
            const float x = float(i % 16) / 16, y = float(i / 16) / 10;
            const Ozra::float2 corners[4] = {{x, y}, {x + 0.05f, y}, {x + 0.05f, y + 0.05f}, {x, y + 0.05f}};
            queue->addQuad2D(corners, 0.1f, uv, white, textureWord(textures[size_t(i / 10) % 4].get()), 0, 1);
        }
        for (int i = 0; i < kFlares; ++i) {
            const Ozra::float2 corners[4] = {{0.4f, 0.4f}, {0.6f, 0.4f}, {0.6f, 0.6f}, {0.4f, 0.6f}};
            queue->addDepthTestedQuad2D(corners, 0.1f, uv, white, textureWord(textures[0].get()), 0,
                                        {float(i) - 20, 2, -30}, 2);
        }
    }
    void drawFrame()
    {
        frame->beginWindowFrame(render->renderWindow(0));
        frame->prepareQueue(queue.get());
        frame->renderDeferred(nullptr, nullptr);
        frame->endFrame();
    }
};

NullFrame* nullFrame()
{
    static NullFrame* made = [] {
        registerFramePipeline();
        return new NullFrame;
    }();
    return made;
}

void BM_DeferredFrameNull(benchmark::State& state)
{
    NullFrame* s = nullFrame();
    if (!s->ready) return state.SkipWithError("no null renderer or frame programs");
    const UseRenderer use(s->render, s->device, s->frame, kNullDatabase);
    IDirect3DDevice9* d = renderDevice()->device();
    s->drawFrame();
    state.counters["draws"] = double(nullDrawLog(d).size());
    // The device logs every draw: both loops empty the log after each frame.
    for (auto _ : state) {
        clearNullDrawLog(d);
        s->drawFrame();
    }
    clearNullDrawLog(d);
}
BENCHMARK(BM_DeferredFrameNull)->Unit(benchmark::kMicrosecond);

// One device call of the replay, taken from the log of a frame.
struct Op {
    enum Kind {
        State, Sampler, Texture, VertexShader, PixelShader, VsConstant, PsConstant, Target, Depth, Viewport,
        Declaration, Stream, Indices, FillSpriteIndices, Clear, Copy, BeginScene, EndScene, Draw
    } kind;
    DWORD a = 0, b = 0, c = 0;
    const void* object = nullptr;
    D3DVIEWPORT9 viewport{};
    float values[4] = {};
    size_t record = 0;  // draws: the log's record; clears and copies: theirs
};

// The device calls of one logged frame: before each draw the states, samplers, textures,
// shaders, constant registers, targets, viewport and streams that differ from the draw before;
// the sprite index buffer filled where a chunk starts; the clears and copies where they fell.
std::vector<Op> replayOf(const std::vector<DrawRecord>& draws, const std::vector<ClearRecord>& clears,
                         const std::vector<CopyRecord>& copies, const IDirect3DIndexBuffer9* spriteIndices)
{
    std::vector<Op> ops;
    std::map<UINT, std::vector<float>> vs, ps;
    const DrawRecord* prev = nullptr;
    size_t c = 0, k = 0;
    auto constants = [&](Op::Kind kind, const std::vector<DrawRecord::ConstantRange>& ranges,
                         std::map<UINT, std::vector<float>>& seen) {
        for (const auto& range : ranges)
            for (size_t r = 0; r * 4 < range.values.size(); ++r) {
                std::vector<float> v(range.values.begin() + long(r * 4), range.values.begin() + long(r * 4 + 4));
                auto& old = seen[range.start + UINT(r)];
                if (old == v) continue;
                old = v;
                Op op{kind};
                op.a = range.start + DWORD(r);
                std::memcpy(op.values, v.data(), sizeof op.values);
                ops.push_back(op);
            }
    };
    for (size_t i = 0; i <= draws.size(); ++i) {
        for (; c < clears.size() && clears[c].drawsBefore == i; ++c) ops.push_back({Op::Clear, 0, 0, 0, nullptr, {}, {}, c});
        for (; k < copies.size() && copies[k].drawsBefore == i; ++k) ops.push_back({Op::Copy, 0, 0, 0, nullptr, {}, {}, k});
        if (i == draws.size()) break;
        const DrawRecord& d = draws[i];
        for (DWORD s = 0; s < d.renderStates.size(); ++s)
            if (!prev || prev->renderStates[s] != d.renderStates[s]) ops.push_back({Op::State, s, d.renderStates[s]});
        for (DWORD t = 0; t < kPixelSamplerCount + kVertexSamplerCount; ++t) {
            const DWORD sampler = t < kPixelSamplerCount ? t : D3DVERTEXTEXTURESAMPLER0 + t - kPixelSamplerCount;
            if (!prev || prev->textures[t] != d.textures[t]) ops.push_back({Op::Texture, sampler, 0, 0, d.textures[t]});
            for (DWORD st = 0; st < kSamplerStateCount; ++st) {
                const size_t at = t * kSamplerStateCount + st;
                if (at < d.samplerStates.size() && (!prev || prev->samplerStates[at] != d.samplerStates[at]))
                    ops.push_back({Op::Sampler, sampler, st, d.samplerStates[at]});
            }
        }
        if (!prev || prev->vertexShader != d.vertexShader) ops.push_back({Op::VertexShader, 0, 0, 0, d.vertexShader});
        if (!prev || prev->pixelShader != d.pixelShader) ops.push_back({Op::PixelShader, 0, 0, 0, d.pixelShader});
        constants(Op::VsConstant, d.vertexConstants, vs);
        constants(Op::PsConstant, d.pixelConstants, ps);
        for (DWORD t = 0; t < kRenderTargetCount; ++t)
            if (!prev || prev->targets[t] != d.targets[t]) ops.push_back({Op::Target, t, 0, 0, d.targets[t]});
        if (!prev || prev->depth != d.depth) ops.push_back({Op::Depth, 0, 0, 0, d.depth});
        if (!prev || std::memcmp(&prev->viewport, &d.viewport, sizeof d.viewport) != 0) {
            Op op{Op::Viewport};
            op.viewport = d.viewport;
            ops.push_back(op);
        }
        if (!prev || prev->declaration != d.declaration) ops.push_back({Op::Declaration, 0, 0, 0, d.declaration});
        for (DWORD s = 0; s < kStreamCount; ++s)
            if (!prev || std::memcmp(&prev->streams[s], &d.streams[s], sizeof d.streams[s]) != 0)
                ops.push_back({Op::Stream, s, d.streams[s].offset, d.streams[s].stride, d.streams[s].buffer});
        if (!prev || prev->indices != d.indices) ops.push_back({Op::Indices, 0, 0, 0, d.indices});
        // A sprite chunk: its draws from index 0 on, filled as one discarding write.
        if (d.indices == spriteIndices && d.params.kind == DrawParams::Kind::Indexed && d.params.start == 0) {
            DWORD count = 0;
            for (size_t j = i; j < draws.size() && draws[j].indices == spriteIndices &&
                               draws[j].params.kind == DrawParams::Kind::Indexed && (j == i || draws[j].params.start != 0);
                 ++j)
                count += draws[j].params.primitiveCount * 3;
            ops.push_back({Op::FillSpriteIndices, count});
        }
        ops.push_back({Op::BeginScene});
        ops.push_back({Op::Draw, 0, 0, 0, nullptr, {}, {}, i});
        ops.push_back({Op::EndScene});
        prev = &d;
    }
    return ops;
}

void BM_DeferredFrameNullReplay(benchmark::State& state)
{
    NullFrame* s = nullFrame();
    if (!s->ready) return state.SkipWithError("no null renderer or frame programs");
    const UseRenderer use(s->render, s->device, s->frame, kNullDatabase);
    IDirect3DDevice9* d = renderDevice()->device();
    s->drawFrame();
    clearNullDrawLog(d);
    s->drawFrame();
    const std::vector<DrawRecord> draws = nullDrawLog(d);
    const std::vector<ClearRecord> clears = nullClearLog(d);
    const std::vector<CopyRecord> copies = nullCopyLog(d);
    DynamicIndexBuffer* sprite = RenderQueue::sharedIndexBuffer();
    const std::vector<Op> ops = replayOf(draws, clears, copies, sprite ? sprite->buffer : nullptr);
    auto mutableOf = [](const void* p) { return const_cast<void*>(p); };
    for (auto _ : state) {
        clearNullDrawLog(d);
        // The sprite vertices the frame's chunks index, four per sprite in queue order.
        uint32_t nextSprite = 0;
        for (const Op& op : ops) {
            switch (op.kind) {
            case Op::State: d->SetRenderState(D3DRENDERSTATETYPE(op.a), op.b); break;
            case Op::Sampler: d->SetSamplerState(op.a, D3DSAMPLERSTATETYPE(op.b), op.c); break;
            case Op::Texture: d->SetTexture(op.a, static_cast<IDirect3DBaseTexture9*>(mutableOf(op.object))); break;
            case Op::VertexShader: d->SetVertexShader(static_cast<IDirect3DVertexShader9*>(mutableOf(op.object))); break;
            case Op::PixelShader: d->SetPixelShader(static_cast<IDirect3DPixelShader9*>(mutableOf(op.object))); break;
            case Op::VsConstant: d->SetVertexShaderConstantF(op.a, op.values, 1); break;
            case Op::PsConstant: d->SetPixelShaderConstantF(op.a, op.values, 1); break;
            case Op::Target: d->SetRenderTarget(op.a, static_cast<IDirect3DSurface9*>(mutableOf(op.object))); break;
            case Op::Depth: d->SetDepthStencilSurface(static_cast<IDirect3DSurface9*>(mutableOf(op.object))); break;
            case Op::Viewport: d->SetViewport(&op.viewport); break;
            case Op::Declaration:
                d->SetVertexDeclaration(static_cast<IDirect3DVertexDeclaration9*>(mutableOf(op.object)));
                break;
            case Op::Stream:
                d->SetStreamSource(op.a, static_cast<IDirect3DVertexBuffer9*>(mutableOf(op.object)), op.b, op.c);
                break;
            case Op::Indices: d->SetIndices(static_cast<IDirect3DIndexBuffer9*>(mutableOf(op.object))); break;
            case Op::FillSpriteIndices: {
                auto* out = static_cast<uint32_t*>(sprite->lock(D3DLOCK_DISCARD));
                if (!out) break;
                for (DWORD q = 0; q + 6 <= op.a; q += 6, ++nextSprite) {
                    const uint32_t v = (nextSprite % kSprites) * 4;
                    out[q] = v, out[q + 1] = v + 1, out[q + 2] = v + 2, out[q + 3] = v, out[q + 4] = v + 2,
                    out[q + 5] = v + 3;
                }
                sprite->unlock();
                break;
            }
            case Op::Clear: {
                const ClearRecord& r = clears[op.record];
                d->Clear(1, &r.rect, r.flags, r.color, r.z, r.stencil);
                break;
            }
            case Op::Copy: {
                const CopyRecord& r = copies[op.record];
                d->StretchRect(static_cast<IDirect3DSurface9*>(mutableOf(r.source)), &r.sourceRect,
                               static_cast<IDirect3DSurface9*>(mutableOf(r.dest)), &r.destRect, D3DTEXF_POINT);
                break;
            }
            case Op::BeginScene: d->BeginScene(); break;
            case Op::EndScene: d->EndScene(); break;
            case Op::Draw: {
                const DrawParams& p = draws[op.record].params;
                if (p.kind == DrawParams::Kind::Primitive) d->DrawPrimitive(p.primitive, p.start, p.primitiveCount);
                else if (p.kind == DrawParams::Kind::Indexed)
                    d->DrawIndexedPrimitive(p.primitive, p.baseVertex, p.minIndex, p.vertexCount, p.start,
                                            p.primitiveCount);
                else
                    d->DrawPrimitiveUP(p.primitive, p.primitiveCount, draws[op.record].userVertices.data(),
                                       p.userStride);
                break;
            }
            }
        }
    }
    state.counters["draws"] = double(draws.size());
    state.counters["calls"] = double(ops.size());
    clearNullDrawLog(d);
    renderDevice()->invalidateState();
}
BENCHMARK(BM_DeferredFrameNullReplay)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------------ OpenGL

constexpr uint32_t kW = 1280, kH = 720;
constexpr int kBillboards = 100000;
constexpr uint32_t kSpriteSide = 64;  // the sprites' target: llvmpipe's raster work stays small

std::string gameDatabase() { return std::string(OZRA_GAME_DIR) + "/shaders"; }

// The GL renderer's pieces the rounds use, and a 16 x 16 target read back at the end of each
// round so that its drawing is done when the clock stops.
struct GlScene {
    bool ready = false;
    IRender* render = nullptr;
    RenderDevice* device = nullptr;
    FrameRenderer* frame = nullptr;
    std::unique_ptr<RenderTarget> probe;
    IDirect3DSurface9* probeCopy = nullptr;

    GlScene()
    {
        registerFramePipeline();
        if (!ozra_bench::renderSystemUp() || !pipelineFrameRenderer()) return;
        render = Ozra::renderSystem().renderer;
        device = renderDevice();
        frame = pipelineFrameRenderer();
        probe = std::make_unique<RenderTarget>(16, 16, D3DFMT_A8R8G8B8, "bench probe", 0);
        device->device()->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &probeCopy, nullptr);
        ready = probe->hasSurface() && probeCopy;
    }
    // Clears the probe (a draw-free fence would not wait for the draws) and reads it back.
    void finish()
    {
        bindTargets(nullptr, probe.get());
        device->setViewport({0, 0, 16, 16}, 0, 1);
        device->clear(1, 0, 0, 0, 1.0f, 0);
        device->device()->GetRenderTargetData(probe->surface, probeCopy);
    }
};

GlScene& glScene()
{
    static GlScene* s = new GlScene;  // lives with the render system
    return *s;
}

// 100,000 billboards of one texture and blend into a small target, and the index buffer of
// all their quads for the one-draw anchor, which writes it in each round.
struct SpriteScene {
    bool ready = false;
    std::unique_ptr<RenderQueue> queue;
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTarget> target;
    IDirect3DIndexBuffer9* allQuads = nullptr;

    SpriteScene()
    {
        // The driver gives each written index buffer new storage and frees the old: the allocator
        // keeps freed memory for the next round instead of handing it back and faulting it in again.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        GlScene& g = glScene();
        if (!g.ready) return;
        queue.reset(static_cast<RenderQueue*>(g.render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -10, 0}, {0, 0, 0}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, 1.0f, 0.5f, 100.0f);
        queue->setCamera(view, projection, nullptr);
        texture.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 4, 4, "bench sprite"));
        const std::vector<uint32_t> texels(16, 0x40FFFFFFu);
        texture->upload(texels.data(), 0);
        queue->open();
        for (int i = 0; i < kBillboards; ++i) {
            const BillboardDesc b{{1, 1, 1, 0.5f}, {float(i % 400) * 0.02f - 4, 0, float(i / 400) * 0.03f - 4},
                                  {0, 0, 1, 1}, {1, 0}, 0.02f, 0.02f};
            queue->addBillboard(textureWord(texture.get()), 2, 0, b);
        }
        queue->close();
        target = std::make_unique<RenderTarget>(kSpriteSide, kSpriteSide, D3DFMT_A8R8G8B8, "bench sprites", 0);
        IDirect3DDevice9* d = g.device->device();
        if (d->CreateIndexBuffer(kIndexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT,
                                 &allQuads, nullptr) != D3D_OK)
            return;
        ready = int32_t(queue->sprites().size()) == kBillboards && target->hasSurface() && fillQuads();
    }

    // The indices of all the quads written into the buffer, as drawSprites writes its chunks: in
    // the order of the frame's sorted bucket when given (the order blending needs, which reads
    // the sprites' vertices out of their order in the buffer), else in the buffer's order.
    bool fillQuads(const std::vector<FrameRenderer::SpriteEntry>* order = nullptr)
    {
        if (order && order->size() != size_t(kBillboards)) return false;
        void* to = nullptr;
        if (allQuads->Lock(0, kIndexBytes, &to, D3DLOCK_DISCARD) != D3D_OK || !to) return false;
        auto* out = static_cast<uint32_t*>(to);
        for (uint32_t q = 0; q < uint32_t(kBillboards); ++q) {
            const uint32_t v = (order ? (*order)[q].index : q) * 4;
            uint32_t* i = out + size_t(q) * 6;
            i[0] = v, i[1] = v + 1, i[2] = v + 2, i[3] = v, i[4] = v + 2, i[5] = v + 3;
        }
        allQuads->Unlock();
        return true;
    }

    static constexpr UINT kIndexBytes = UINT(kBillboards) * 6 * 4;
};

SpriteScene& spriteScene()
{
    static SpriteScene* s = new SpriteScene;
    return *s;
}

// Rounds of one sprite frame: the frame begun and the queue prepared (not timed), the draws
// and the read-back timed. The device's thread runs the calls it was handed in its own time:
// the untimed part ends with a read-back too, so that the sprite buffer's upload and the last
// round's end are done before the clock starts and only this round's draws fall inside it.
template <class Draw>
void spriteRounds(benchmark::State& state, Draw draw)
{
    GlScene& g = glScene();
    SpriteScene& s = spriteScene();
    if (!g.ready || !s.ready) return state.SkipWithError("no OpenGL window, sprites or programs");
    const UseRenderer use(g.render, g.device, g.frame, gameDatabase());
    auto round = [&] {
        g.frame->beginWindowFrame(g.device->window(0));
        g.frame->prepareQueue(s.queue.get());
        g.finish();
        const double before = processSeconds();
        bindTargets(nullptr, s.target.get());
        g.device->setViewport({0, 0, int32_t(kSpriteSide), int32_t(kSpriteSide)}, 0, 1);
        g.device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        g.device->setDepthWrite(0, 0);
        g.device->device()->BeginScene();
        draw(s);
        g.device->device()->EndScene();
        g.finish();
        const double seconds = processSeconds() - before;
        g.frame->endFrame();
        g.device->resetState();
        return seconds;
    };
    round();  // the driver compiles its code on the first draw
    while (state.KeepRunningBatch(1)) state.SetIterationTime(round());
}

void BM_DrawSpritesGl(benchmark::State& state)
{
    spriteRounds(state, [](SpriteScene&) {
        glScene().frame->drawSprites(5, kSpriteSide, kSpriteSide, 0, false, false);
    });
}
BENCHMARK(BM_DrawSpritesGl)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same quads as one indexed draw with the program and state of drawSprites' one batch, their
// indices written in each round as drawSprites writes them, in the frame's sorted order.
void BM_BareSpriteDrawGl(benchmark::State& state)
{
    spriteRounds(state, [](SpriteScene& s) {
        if (!s.fillQuads(&glScene().frame->spriteBuckets[5])) {
            std::fprintf(stderr, "ozra_bench: the sprites' index buffer does not lock; the quads are not drawn\n");
            return;
        }
        RenderDevice& device = *glScene().device;
        device.setCullMode(2);
        if (!bindQuad3D(textureHandle(s.texture.get()), 0, kSpriteSide, kSpriteSide, 2, 0, false, false)) return;
        device.setVertexDeclaration(device.findVertexDeclaration(RenderQueue::kSpriteFormat));
        device.setStreamSource(0, s.queue->spriteBuffer(), 0, sizeof(SpriteVertex));
        device.device()->SetIndices(s.allQuads);
        device.device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(kBillboards) * 4, 0,
                                              UINT(kBillboards) * 2);
        device.invalidateState();
    });
}
BENCHMARK(BM_BareSpriteDrawGl)->UseManualTime()->Unit(benchmark::kMillisecond);

// A frame of the demo's make-up at 1280 x 720: the lit deferred ground and crate, a forward box,
// a glass pane, 20 additive sparks, three lines (plain, thick, on top), a 2D label of 12 quads
// and a lens flare; with a database of the programs it draws with, made from the effect files.
constexpr const char* kDemoDatabase = "/tmp/ozra_bench_demo_frame";

struct DemoScene {
    bool ready = false;
    std::unique_ptr<RenderQueue> queue;
    std::vector<std::unique_ptr<Material>> materials;  // deferred, forward, glass
    std::unique_ptr<IRenderMesh> plane;
    std::unique_ptr<RenderTexture> texture;
    int32_t rect[4] = {0, 0, int32_t(kW), int32_t(kH)};
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* sums[8] = {};

    DemoScene()
    {
        GlScene& g = glScene();
        if (!g.ready) return;
        texture.reset(createDynamicRenderTexture(kTexture2D, 1, kTextureWritable, 4, 4, "bench demo"));
        const std::vector<uint32_t> texels(16, 0xFFC08040u);
        texture->upload(texels.data(), 0);
        const std::pair<const char*, std::vector<MaterialParam>> kinds[] = {
            {"mat_Common.fx", {}},
            {"mat_Forward.fx", {}},
            {"mat_Forward.fx", {{"blend", "ADD SRC_ALPHA ONE_MINUS_SRC_ALPHA"}, {"zwrite", "0"}}},
        };
        // The materials' declarations are read from the game folder's effect files.
        const std::string declarations = ShaderDeclCache::instance().folder();
        ShaderDeclCache::instance().setFolder(effectFolder() + "/");
        for (const auto& [shader, pairs] : kinds) {
            MaterialValueDesc value{};
            value.name = Ozra::internString("TexDiffuse");
            value.texture = {static_cast<IRenderTexture*>(texture.get()), 0, 0, MaterialTexture::kClamp};
            value.type = MaterialValueDesc::kTexture;
            std::vector<MaterialParam> all = pairs;
            all.push_back({"shader", shader});
            std::unique_ptr<Material> m(g.render->createMaterial({{value}, all}));
            if (m && !m->invalid()) materials.push_back(std::move(m));
        }
        ShaderDeclCache::instance().setFolder(declarations);
        if (materials.size() != std::size(kinds)) return;
        Ozra::float3 corners[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
        Ozra::float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        Ozra::float2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        uint32_t indices[6] = {0, 1, 2, 1, 3, 2};
        MeshIndexList list{indices, 6};
        MeshCreateInfo info;
        info.positions = corners;
        info.normals = normals;
        info.texCoords[0] = uvs;
        info.vertexCount = 4;
        info.indexLists = &list;
        info.indexListCount = 1;
        plane.reset(g.render->createMesh(info));
        if (!plane) return;
        const uint32_t meshBits = static_cast<RenderMesh*>(plane.get())->passFeatures.words[0];
        if (!writeFrameDatabase(static_cast<Render_DX9*>(g.render)->deviceSettings, materials, meshBits,
                                kDemoDatabase))
            return;

        queue.reset(static_cast<RenderQueue*>(g.render->createRenderQueue()));
        Ozra::float3x4 view;
        Ozra::float4x4::lookAt(view, {0, -8, 3}, {0, 0, 0.5f}, {0, 0, 1});
        Ozra::float4x4 projection;
        Ozra::float4x4::perspective(projection, 1.0f, float(kW) / kH, 0.25f, 200.0f);
        queue->setCamera(view, projection, nullptr);
        queue->setViewport(rect);
        queue->ambientParams = {0.4f, 0.4f, 0.45f, 1};
        auto at = [](float x, float y, float z, float scale) {
            return Ozra::float3x4{{scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z}};
        };
        queue->addMesh(at(0, 0, 0, 20), plane.get(), 0, materials[0].get(), {}, {1, 1, 1, 1}, nullptr, 2);
        queue->addMesh(at(0, 0, 1, 1), plane.get(), 0, materials[0].get(), {}, {1, 1, 1, 1}, nullptr, 2);
        queue->addMesh(at(-2, 1, 0.5f, 0.5f), plane.get(), 0, materials[1].get(), {}, {1, 1, 1, 1}, nullptr, 2);
        queue->addMesh({{1, 0, 0, 1.5f, 0, 0, -1, -1, 0, 1, 0, 1}}, plane.get(), 0, materials[2].get(), {},
                       {1, 1, 1, 1}, nullptr, 2);
        queue->open();
        for (int i = 0; i < 20; ++i) {
            const BillboardDesc spark{{1, 0.7f, 0.3f, 1}, {0.1f * float(i % 5), 0, 1.2f + 0.1f * float(i / 5)},
                                      {0, 0, 1, 1}, {1, 0}, 0.1f, 0.1f};
            queue->addBillboard(textureWord(texture.get()), 2, 0, spark);
        }
        queue->close();
        for (uint32_t flags : {0u, 16u, 4u})
            queue->addLine({-2, 0, 0.1f}, {2, 0, 2}, {1, 1, 0, 1}, {0, 1, 1, 1}, flags);
        const Ozra::float4 uv[4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
        const Ozra::float4 white[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
        for (int i = 0; i < 12; ++i) {
            const float x = 0.05f + 0.02f * float(i);
            const Ozra::float2 c[4] = {{x, 0.05f}, {x + 0.018f, 0.05f}, {x + 0.018f, 0.09f}, {x, 0.09f}};
            queue->addQuad2D(c, 0.1f, uv, white, textureWord(texture.get()), 0, 1);
        }
        const Ozra::float2 flare[4] = {{0.45f, 0.3f}, {0.55f, 0.3f}, {0.55f, 0.45f}, {0.45f, 0.45f}};
        queue->addDepthTestedQuad2D(flare, 0.1f, uv, white, textureWord(texture.get()), 0, {0, 2, -6}, 2);

        IDirect3DDevice9* d = g.device->device();
        const char vsText[] = "//!d3dsh vs 1\nout vec2 v_uv;\nvoid main()\n{\n"
                              "    gl_Position = vec4(d3d_POSITION0.xy, 0.5, 1.0);\n"
                              "    v_uv = d3d_TEXCOORD0.xy;\n}\n";
        d->CreateVertexShader(vsText, sizeof vsText - 1, &vs);
        for (int reads = 1; reads < 8; ++reads) {
            const std::string text = "//!d3dsh ps 1\nin vec2 v_uv;\nuniform sampler2D d3d_s0;\nvoid main()\n{\n"
                                     "    vec4 s = vec4(0.0);\n    for (int k = 0; k < " +
                                     std::to_string(reads) +
                                     "; ++k) s += texture(d3d_s0, v_uv + float(k) * vec2(0.0007, 0.0005));\n"
                                     "    d3d_COLOR0 = s * 0.1;\n}\n";
            d->CreatePixelShader(text.c_str(), text.size(), &sums[reads]);
        }
        ready = vs && sums[7];
    }
    void frame()
    {
        GlScene& g = glScene();
        g.frame->beginWindowFrame(g.device->window(0));
        g.frame->prepareQueue(queue.get());
        g.frame->renderDeferred(rect, rect);
        g.frame->endFrame();
        g.finish();
    }
};

DemoScene& demoScene()
{
    static DemoScene* s = new DemoScene;
    return *s;
}

// What the programs the first frame made ready are: file, entries and defines of each.
std::vector<std::string> readyPrograms(const std::vector<std::unique_ptr<Material>>& materials)
{
    std::vector<std::string> out;
    auto describe = [&](const ShaderRequest& r) {
        std::string line = std::string(r.file) + " " + r.vertexEntry + "/" + r.pixelEntry;
        for (const ShaderDefine& d : r.defines) line += " " + d.name + (d.value.empty() ? "" : "=" + d.value);
        out.push_back(line);
    };
    BuiltinEffects& fx = renderDevice()->builtinEffects;
    for (BuiltinEffect* e : {&fx.fill, &fx.depthReload, &fx.downZN, &fx.lines, &fx.fatLines, &fx.copy, &fx.decodeRgbm,
                             &fx.ldrToHdr, &fx.particlesToHdr, &fx.hdrToLdr})
        if (e->programPointer()) describe({e->file(), e->vertexEntry(), e->pixelEntry(), {}});
    for (ShaderVariantCache* cache :
         std::initializer_list<ShaderVariantCache*>{&fx.simpleDeferred, &fx.shader2d, &fx.flareVisibility, &fx.quad3d,
                                                    &fx.zpass, &fx.apass})
        for (uint32_t v = 0; v < cache->variants(); ++v)
            if (cache->ready(v)) describe(cache->variantRequest(v));
    for (const std::unique_ptr<Material>& m : materials)
        for (uint32_t p = 0; p < MaterialShader::kPermutations; ++p)
            if (m->shader->ready[p]) describe(m->shader->permutationRequest(p));
    return out;
}

// The demo frame drawn by the pipeline, timed as the process's processor time of the frame and
// the read-back. The first frame (the programs requested, made and compiled) is said apart.
void BM_DemoFrameGl1280x720(benchmark::State& state)
{
    GlScene& g = glScene();
    DemoScene& s = demoScene();
    if (!g.ready || !s.ready) return state.SkipWithError("no OpenGL window, demo scene or programs");
    const UseRenderer use(g.render, g.device, g.frame, kDemoDatabase);
    static bool said = false;
    const double before = processSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    s.frame();
    const double first = processSeconds() - before;
    const std::chrono::duration<double> firstWall = std::chrono::steady_clock::now() - wallBefore;
    if (!said) {
        said = true;
        const std::vector<std::string> programs = readyPrograms(s.materials);
        std::fprintf(stderr, "first demo frame: %zu programs requested, %.1f ms processor time (%.1f ms elapsed)\n",
                     programs.size(), first * 1e3, firstWall.count() * 1e3);
        for (const std::string& p : programs) std::fprintf(stderr, "  %s\n", p.c_str());
    }
    while (state.KeepRunningBatch(1)) {
        const double start = processSeconds();
        s.frame();
        state.SetIterationTime(processSeconds() - start);
    }
}
BENCHMARK(BM_DemoFrameGl1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare program: the same clears, and one full-screen quad per pass the demo frame draws over
// the screen, into the frame's own targets (so of the same formats and sizes), each reading its
// source as many times per pixel as the pass samples: the far distance into "FloatDepth" (1),
// the G-buffer into "Normal" and "FloatDepth" (2), the pane into "Alpha accumulation" (1), the
// half-size depth (2), the unlit colour into "ScreenCopy" (1), the combine into "HDR color" (5),
// the output from the HDR target (2).
void BM_BareDemoPassesGl1280x720(benchmark::State& state)
{
    GlScene& g = glScene();
    DemoScene& s = demoScene();
    if (!g.ready || !s.ready) return state.SkipWithError("no OpenGL window, demo scene or programs");
    const UseRenderer use(g.render, g.device, g.frame, kDemoDatabase);
    s.frame();  // the window's set is made
    RenderDevice& device = *g.device;
    IDirect3DDevice9* d = device.device();
    auto round = [&] {
        g.frame->beginWindowFrame(device.window(0));
        const TargetSet& t = *g.frame->targets;
        const uintptr_t source = textureHandle(s.texture.get());
        auto quad = [&](int reads, const ViewportRect& viewport) {
            device.invalidateState();
            device.setViewport(viewport, 0, 1);
            d->SetVertexShader(s.vs);
            d->SetPixelShader(s.sums[reads]);
            d->SetTexture(0, handleObject<IDirect3DBaseTexture9>(source));
            d->BeginScene();
            drawFullScreenQuad(0.5f, {0, 0}, {1, 1});
            d->EndScene();
        };
        const ViewportRect full{0, 0, int32_t(kW), int32_t(kH)}, half{0, 0, int32_t(kW / 2), int32_t(kH / 2)};
        device.setDepthTest(0, 0, D3DCMP_LESSEQUAL);
        bindTargets(t.depth, t.normal, t.floatDepth);
        device.setViewport(full, 0, 1);
        device.clear(1, 1, 1, 0, 1.0f, 0);
        if (t.floatDepth) {
            bindTargets(nullptr, t.floatDepth);
            quad(1, full);
        }
        bindTargets(t.depth, t.normal, t.floatDepth);
        quad(2, full);
        bindTargets(t.depth, t.alphaAccumulation);
        device.clear(1, 0, 0, 0xFFFFFFFF, 1.0f, 0);
        quad(1, full);
        bindTargets(t.depth, t.light);
        device.clear(1, 0, 0, 0, 1.0f, 0);
        bindTargets(t.downsampledDepth, nullptr);
        device.setViewport(half, 0, 1);
        device.clear(0, 1, 1, 0, 1.0f, 0);
        quad(2, half);
        bindTargets(t.downsampledDepth, t.ambient);
        device.clear(1, 0, 0, 0xFF666666, 1.0f, 0);
        bindTargets(t.depth, t.hdrColor ? t.hdrColor : t.output);
        device.setViewport(full, 0, 1);
        device.clear(1, 0, 0, 0, 1.0f, 0);
        bindTargets(t.depth, t.screenCopy);
        device.clear(0, 0, 1, 0, 1.0f, 1);
        quad(1, full);
        bindTargets(t.depth, t.hdrColor ? t.hdrColor : t.output);
        quad(5, full);
        if (t.hdrColor) {
            bindTargets(t.depth, t.output);
            quad(2, full);
        }
        g.frame->endFrame();
        device.resetState();
        g.finish();
    };
    round();  // the driver compiles its code on the first draws
    while (state.KeepRunningBatch(1)) {
        const double start = processSeconds();
        round();
        state.SetIterationTime(processSeconds() - start);
    }
}
BENCHMARK(BM_BareDemoPassesGl1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
