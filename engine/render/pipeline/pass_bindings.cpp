/*
 * Picks the shader program for a draw or screen pass, binds it and fills its parameters; the bool
 * result tells the caller whether to draw, and false comes back before anything is bound. Most
 * binders check that a frame is running, build a variant number from material, mesh or queue
 * state, fetch that program from the device's caches, and write values by name through Setter,
 * with FrameValues deriving the camera and screen vectors. Mesh and 3D quad programs get their
 * per-frame values again only after a rebind or in a new frame, tracked by a stamp on the program.
 * Passes drawn on their own set everything on each call.
 */
#include "engine/render/pipeline/pass_bindings.h"

#include <utility>

#include "engine/render/frame_renderer.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/program_lookup.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"

namespace Ozra_render {

namespace {

// Sampler codes of the constant setter.
constexpr uint32_t kPoint = 1, kLinear = 2, kPointMip = 101;
// Address codes, with the numbering of Direct3D 9's D3DTADDRESS values. With kBorder, a sample
// outside the texture reads the border colour handed to Setter::texture.
constexpr uint32_t kWrap = 1, kClamp = 3, kBorder = 4;

// Null means the variant cannot be used; the binders turn that into false, so one broken variant
// costs its own draws and not the frame.
ShaderProgram* variantProgram(ShaderVariantCache& cache, uint32_t variant)
{
    return usableVariant(cache, variant, "Pass binding", "its draws are skipped");
}

ShaderProgram* effectProgram(BuiltinEffect& effect)
{
    return usableEffect(effect, "Pass binding", "its draws are skipped");
}

// Binds the program unless it is bound; true when the per-frame values are
// due: the program was not bound, or not yet set in this frame.
bool bindForFrame(ShaderProgram& program, const IFrameRenderer& frame)
{
    // Read before bind(), which would make the answer true in every case.
    const bool bound = program.isBound();
    if (!bound) program.bind();
    // Shader constants belong to the device, so another program may have overwritten them since
    // this one was last bound. Drawing A, A, B, A in one frame sends A's per-frame values on the
    // first and last draw and skips them on the second.
    const bool due = !bound || program.frameStamp != frame.frameStamp;
    program.frameStamp = frame.frameStamp;
    return due;
}

// The parameter setters of one program: by chain index, nothing for a
// parameter the chain lacks; a texture of handle 0 (none, or a target whose
// surface could not be made) leaves its sampler alone.
struct Setter {
    // The chain must be the one that describes this program: an index found in the chain is used
    // directly on program.constants. Both are references, so a Setter is meant to live no longer
    // than the call that makes it.
    const ShaderProgram& program;
    const ShaderParamChain& chain;

    // The names are this file's literals: their index in a chain is looked up
    // once and then found by the two addresses, and checked by the address of
    // the chain's own name there (a chain of another device may later take
    // the same address).
    int32_t at(const char* name) const
    {
        // One remembered lookup. chainName is the pointer the chain itself returned for that
        // index, kept so that a later hit can be checked by comparing addresses instead of text.
        struct Entry {
            const ShaderParamChain* chain;
            const char* name;
            const char* chainName;
            int32_t index;
        };
        // One table per thread, so no lock is needed. Each key has a single place; two keys that
        // share it overwrite each other, which costs a repeated lookup but never a wrong index.
        static thread_local Entry memo[256] = {};
        const uintptr_t key = reinterpret_cast<uintptr_t>(&chain) ^ (reinterpret_cast<uintptr_t>(name) * 31);
        // Folds higher bits into the low eight, since addresses tend to be aligned and their
        // lowest bits alone would crowd a few slots.
        Entry& e = memo[(key ^ (key >> 8) ^ (key >> 16)) & 255];
        // The range test must come before nameAt, because a different chain at the same address
        // may be shorter than the one remembered. An absent name has a negative index and no chain
        // name to check, so it never hits and is searched again on each call.
        if (e.chain == &chain && e.name == name && e.index >= 0 && e.index < chain.count() &&
            chain.nameAt(e.index) == e.chainName)
            return e.index;
        const int32_t index = chain.indexOf(name);
        e = {&chain, name, index >= 0 ? chain.nameAt(index) : nullptr, index};
        return index;
    }
    // values holds four floats per register: a 3x4 world matrix takes 3 registers, a full
    // projection matrix 4.
    void float4(const char* name, const float* values, uint32_t registers = 1) const
    {
        const int32_t i = at(name);
        if (i >= 0) program.constants[i].setFloat4(values, registers);
    }
    // Passes the address of x, so it relies on the four components lying one after another in
    // memory.
    void vector(const char* name, const Ozra::float4& v) const { float4(name, &v.x); }
    void texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address, uint32_t border = 0) const
    {
        const int32_t i = at(name);
        if (i >= 0 && handle) program.constants[i].setTexture(handle, filter, address, border);
    }
};

// Derives the vectors the passes share from the current frame, on demand. It holds references and
// its makers dereference frame->queue, so build one only after currentFrame has returned true.
struct FrameValues {
    IFrameRenderer& frame;
    const RenderQueue& queue;
    const RenderView& view;

    float nearZ() const { return view.frustum.nearDistance; }
    float farZ() const { return view.frustum.farDistance; }
    // The terms for turning a 0 to 1 perspective depth d into a view distance: near * far / (far +
    // d * (near - far)). With near 1 and far 100 the vector is (1, 100, 100, -99), and d = 0 gives
    // 1 while d = 1 gives 100.
    Ozra::float4 nearFar() const { return {nearZ(), farZ(), nearZ() * farZ(), nearZ() - farZ()}; }
    // Not interchangeable with nearFar: the third component is 1 / far and the fourth is 1. Near
    // 0.5 and far 200 give (0.5, 200, 0.005, 1). A far distance of 0 yields 0 there instead of a
    // division by zero.
    Ozra::float4 gBufferNearFar() const { return {nearZ(), farZ(), farZ() != 0 ? 1.0f / farZ() : 0.0f, 1}; }
    // Size and its reciprocal, the step of one pixel in texture coordinates. An empty frame gives
    // reciprocals of 0, not infinity.
    Ozra::float4 screen() const
    {
        const float w = float(frame.width), h = float(frame.height);
        return {w, h, w > 0 ? 1 / w : 0.0f, h > 0 ? 1 / h : 0.0f};
    }
    // The queue's rectangle is left, top, right, bottom in pixels; the result is its size, then
    // its offset, as fractions of the frame. A rectangle (320, 0, 960, 720) in a 1280 x 720 frame
    // gives (0.5, 1, 0.25, 0). A zero size divides by 1.
    Ozra::float4 viewportValues() const
    {
        const int32_t* r = queue.viewport();
        const float w = frame.width ? float(frame.width) : 1.0f, h = frame.height ? float(frame.height) : 1.0f;
        return {float(r[2] - r[0]) / w, float(r[3] - r[1]) / h, float(r[0]) / w, float(r[1]) / h};
    }
    Ozra::float4 cameraPos() const
    {
        const Ozra::float3 eye = view.frustum.position;
        return {eye.x, eye.y, eye.z, 1};
    }
    Ozra::float4 fogColor() const { return {queue.fogColor.x, queue.fogColor.y, queue.fogColor.z, 1}; }
    Ozra::float4 fogParams() const { return queue.distanceFogParams(); }
    // The world matrix has three rows, so it is widened to four before it can be combined with the
    // projection.
    Ozra::float4x4 worldViewProj(const Ozra::float3x4& world) const
    {
        Ozra::float4x4 wvp;
        Ozra::float4x4::multiply(view.depthViewProjection, wvp, Ozra::float4x4::fromAffine(world));
        return wvp;
    }
};

// The frame being drawn; false outside a frame.
bool currentFrame(RenderDevice*& device, IFrameRenderer*& frame)
{
    // Both outputs are written even when the result is false, so a caller must test the result and
    // not just one pointer. The queue is part of the test because the binders dereference it
    // straight afterwards.
    device = renderDevice();
    frame = frameRenderer();
    return device && frame && frame->queue;
}

// Chooses between shader variants that read depth differently. It needs both the setting and the
// D24S8 format; a renderer of another type makes the cast null and the answer false.
bool nativeDepth75()
{
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render && render->deviceSettings.nativeDepth &&
           render->deviceSettings.depthFormat == plat::d3d::D3DFMT_D24S8;
}

// A material's texture value as a sampler handle: the override at its place when it has the same type.
const MaterialValueDesc* valueOf(const Material& m, const MaterialValue* own, MaterialOverrides overrides)
{
    if (!own) return nullptr;
    // own must point into m.values: the subtraction recovers its place, and overrides are matched
    // by that place. With own at place 3, five overrides give overrides[3] if the types agree,
    // while three overrides leave the material's own value in use.
    const size_t i = size_t(own - m.values.data());
    return i < overrides.size() && overrides[i].type == own->type ? &overrides[i] : own;
}

// Same lookup by index. A negative or too large index means the material has no such value and
// gives null, which the callers take as nothing to set.
const MaterialValueDesc* valueAt(const Material& m, int32_t index, MaterialOverrides overrides)
{
    if (index < 0 || size_t(index) >= m.values.size()) return nullptr;
    return valueOf(m, &m.values[size_t(index)], overrides);
}

// The time picks the frame of an animated texture. A missing value or one of another type gives
// handle 0, which Setter::texture ignores.
uintptr_t textureOf(const MaterialValueDesc* v, float time)
{
    if (!v || v->type != MaterialValueDesc::kTexture) return 0;
    return textureHandle(v->texture.currentFrame(time));
}

// A material texture with its own sampling (filter and address from its flags).
void materialTexture(const Setter& set, const char* name, const MaterialValueDesc* v, float time)
{
    // The type is tested here as well as in textureOf, because the flags are read from the texture
    // member first.
    if (!v || v->type != MaterialValueDesc::kTexture) return;
    const uint32_t n = v->texture.flags & MaterialTexture::kFilterMask;
    // Filter field 0 becomes code 1 and field 1 becomes code 2; from 2 up the codes continue at
    // 104, so 3 gives 105.
    const uint32_t filter = n == 0 ? kPoint : n == 1 ? kLinear : 102 + n;
    set.texture(name, textureOf(v, time), filter, (v->texture.flags & MaterialTexture::kClamp) ? kClamp : kWrap);
}

// The float4 material parameter mapped to a parameter of the pass, when mapped.
void mappedVector(const Setter& set, const char* name, const Material& m, int32_t index, MaterialOverrides overrides)
{
    // A value that is unmapped or not a float4 sends nothing, so the parameter keeps what it held
    // before.
    const MaterialValueDesc* v = valueAt(m, index, overrides);
    if (v && v->type == MaterialValueDesc::kFloat4) set.vector(name, v->vector);
}

// What the three mesh passes set on every draw: transforms, scale and skinning.
void setItemValues(const Setter& set, const FrameValues& fv, ShaderProgram* program, const Ozra::float3x4& world,
                   const Ozra::float4& modelScale, const PoseBuffer* skin)
{
    set.float4("WorldMatrix", world.m, 3);
    const Ozra::float4x4 wvp = fv.worldViewProj(world);
    set.float4("WorldViewProjMatrix", wvp.m, 4);
    set.vector("ModelScale", modelScale);
    // The bone parameter's index is looked up here and the upload left to the frame renderer;
    // without a pose, nothing is sent for it.
    if (skin) fv.frame.setSkinningParams(program, skin, set.at("BonesMatrix"));
}

// The material that draws: a material that failed to load draws as the device's fallback.
const Material* drawnMaterial(const Material* material, RenderDevice& device)
{
    // A null material is treated like a failed one. The fallback can itself be null, so the
    // binders test the result again.
    if (!material || material->invalid()) return device.fallbackMaterial();
    return material;
}

}  // namespace

// In the particle pass, kinds 1 and 2 have rows of their own, the others repeat row 0, and a kind
// outside 0 to 6 also gets row 0. Other passes hand the kind to lightBlendState unchanged. The
// particle rows are static, so a returned reference to one stays valid.
const BlendState& quadBlendState(int32_t kind, bool particlePass)
{
    static const BlendState kParticle[7] = {
        {0, 0, 1, 0, 1, 0}, {1, 0, 4, 5, 0, 5}, {1, 0, 4, 1, 0, 1}, {0, 0, 1, 0, 1, 0},
        {0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}, {0, 0, 1, 0, 1, 0},
    };
    if (!particlePass) return lightBlendState(kind);
    return kParticle[kind >= 0 && kind < 7 ? kind : 0];
}

bool bindGBufferMaterial(uint32_t meshBits, const Material* material, const Ozra::float3x4& world,
                         const Ozra::float4& modelScale, MaterialOverrides overrides, const PoseBuffer* skin)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    const Material* m = drawnMaterial(material, *device);
    if (!m) return false;
    ZPassShaders& cache = device->builtinEffects.zpass;
    // The variant comes from the material's own feature bits and the mesh bits. Overrides play no
    // part in it: they can replace a value but cannot switch a shader feature on or off.
    ShaderProgram* program = variantProgram(cache, m->passFeatures.words[0] | meshBits);
    if (!program) return false;
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, cache.parameters()};
    const float time = frame->timeValues.x;
    // Values that hold for the whole frame go inside this block; whatever differs between items
    // must stay below it, or a second item drawn with the same program would inherit the first
    // one's.
    if (bindForFrame(*program, *frame)) {
        set.float4("ViewMatrix", fv.view.view.m, 3);
        set.texture("TexNormalFit", device->deviceTextures[RenderDevice::kNormalFit], kPointMip, kClamp);
        set.vector("CameraPos", fv.cameraPos());
        set.vector("NearFarZRange", fv.gBufferNearFar());
        set.vector("Time", frame->timeValues);
    }
    setItemValues(set, fv, program, world, modelScale, skin);
    const MaterialSpecials& s = m->specials;
    materialTexture(set, "TexNormalHeight", valueOf(*m, s.texNormalHeight, overrides), time);
    materialTexture(set, "TexSpecularPower", valueOf(*m, s.texSpecularPower, overrides), time);
    // Taken straight from the material; overrides do not reach it.
    set.vector("MatParams", s.matParams);
    // Blending is device state that outlives the draw, so modes 0, 2 and 5 each set it in full.
    // Any other mode leaves the state of the previous draw in place.
    switch (m->drawMode) {
    case 0: device->setBlend({0, 0, 1, 0, 1, 0}); break;
    case 2: device->setBlend({1, 0, 4, 5, 4, 5}); break;
    case 5: {
        device->setBlend({0, 0, 1, 0, 1, 0});
        // The reference is a single number, but a register is four floats wide, so it is padded
        // with zeros.
        const float reference[4] = {m->alphaReference, 0, 0, 0};
        set.float4("AlphaTestRef", reference);
        break;
    }
    default: break;
    }
    // Modes 2 and 5 are the ones here that get the diffuse texture; for the rest its sampler is
    // left alone.
    if (m->drawMode == 2 || m->drawMode == 5)
        materialTexture(set, "TexDiffuse", valueOf(*m, s.texDiffuse, overrides), time);
    mappedVector(set, "VertexDeformParams", *m, s.vertexDeformParams, overrides);
    mappedVector(set, "UVDeform", *m, s.uvDeform, overrides);
    mappedVector(set, "MatUV", *m, s.matUV, overrides);
    return true;
}

// Follows the same path as bindGBufferMaterial but sets no blend state, so the caller's stays in
// force.
bool bindAlphaMaterial(uint32_t meshBits, const Material* material, const Ozra::float3x4& world,
                       const Ozra::float4& modelScale, MaterialOverrides overrides, const PoseBuffer* skin)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    const Material* m = drawnMaterial(material, *device);
    if (!m) return false;
    APassShaders& cache = device->builtinEffects.apass;
    ShaderProgram* program = variantProgram(cache, m->passFeatures.words[0] | meshBits);
    if (!program) return false;
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, cache.parameters()};
    if (bindForFrame(*program, *frame)) {
        set.float4("ViewMatrix", fv.view.view.m, 3);
        set.vector("Time", frame->timeValues);
    }
    setItemValues(set, fv, program, world, modelScale, skin);
    const MaterialSpecials& s = m->specials;
    // Filter and address are fixed to linear and wrap here; the texture's own sampling flags are
    // not consulted, unlike in materialTexture.
    set.texture("TexDiffuse", textureOf(valueOf(*m, s.texDiffuse, overrides), frame->timeValues.x), kLinear, kWrap);
    mappedVector(set, "VertexDeformParams", *m, s.vertexDeformParams, overrides);
    mappedVector(set, "UVDeform", *m, s.uvDeform, overrides);
    mappedVector(set, "MatUV", *m, s.matUV, overrides);
    return true;
}

// Takes no overrides, so the variant, the diffuse texture and the deform values all come from the
// material that draws. objectId is sent on every call because it differs between items that share
// a program.
bool bindObjectIdMaterial(uint32_t meshBits, const Ozra::float4& objectId, const Material* material,
                          const Ozra::float3x4& world, const Ozra::float4& modelScale, const PoseBuffer* skin)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    const Material* m = drawnMaterial(material, *device);
    if (!m) return false;
    ObjectIDShaders& cache = device->builtinEffects.objectId;
    ShaderProgram* program = variantProgram(cache, m->passFeatures.words[0] | meshBits);
    if (!program) return false;
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, cache.parameters()};
    if (bindForFrame(*program, *frame)) {
        set.float4("ViewMatrix", fv.view.view.m, 3);
        set.vector("Time", frame->timeValues);
    }
    setItemValues(set, fv, program, world, modelScale, skin);
    set.vector("ObjectID", objectId);
    // The alpha-tested mode needs the texture and the reference here too, so that cut-out pixels
    // can be left out of the ids.
    if (m->drawMode == 5) {
        set.texture("TexDiffuse", textureOf(m->specials.texDiffuse, frame->timeValues.x), kLinear, kWrap);
        const float reference[4] = {m->alphaReference, 0, 0, 0};
        set.float4("AlphaTestRef", reference);
    }
    mappedVector(set, "VertexDeformParams", *m, m->specials.vertexDeformParams, {});
    return true;
}

namespace {

// Bit 0 marks a second texture and bit 1 kind 6. Two textures with kind 6 give 3; one texture with
// another kind gives 0.
uint32_t quad2DBits(IRenderTexture* texture2, uint32_t kind) { return (texture2 ? 1u : 0u) | (kind == 6 ? 2u : 0u); }

// Shared by both 2D binders, which differ in the variant they pass. program is an output and is
// null when the result is false.
bool bind2D(RenderDevice& device, uint32_t variant, const Quad2DRecord& item, IRenderTexture* texture2,
            uint32_t kind, ShaderProgram*& program)
{
    program = variantProgram(device.builtinEffects.shader2d, variant);
    if (!program) return false;
    // The record keeps its first texture as an integer, hence the cast. Program, textures and kind
    // are handed over together, and the parameters that follow are set after this call.
    device.applyLightBlend(program, textureHandle(reinterpret_cast<IRenderTexture*>(item.first)),
                           textureHandle(texture2), int32_t(kind));
    // Kind 6 distorts the frame's copy of the screen (the overlay makes it) at the pixel's place.
    IFrameRenderer* frame = frameRenderer();
    // Outside a frame the extra values are skipped and the binding still succeeds.
    if (kind == 6 && frame && frame->queue) {
        const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
        const Setter set{*program, device.builtinEffects.shader2d.parameters()};
        set.texture("TexScreenCopy", frame->targetTextures.destinationCopy, kLinear, kClamp);
        set.vector("ScreenSize", fv.screen());
        set.vector("Viewport", fv.viewportValues());
    }
    return true;
}

}  // namespace

// Needs a device but no running frame, so 2D quads can be bound outside one.
bool bindQuad2D(const Quad2DRecord& item, IRenderTexture* texture2, uint32_t kind)
{
    RenderDevice* device = renderDevice();
    ShaderProgram* program;
    return device && bind2D(*device, quad2DBits(texture2, kind), item, texture2, kind, program);
}

bool bindQuad2DDepthTested(const Quad2DRecord& item, IRenderTexture* texture2, uint32_t kind,
                           const Ozra::float3& point, uintptr_t flareTexture)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    uint32_t variant = quad2DBits(texture2, kind);
    // Bits 2 and 3 choose how visibility is tested. With one texture and an ordinary kind, a flare
    // texture gives variant 8, native depth gives 12 and other depth gives 4; a second texture
    // adds 1 to each.
    if (flareTexture) variant |= 8;
    else variant |= nativeDepth75() ? 4 | 8 : 4;
    ShaderProgram* program;
    if (!bind2D(*device, variant, item, texture2, kind, program)) return false;
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, device->builtinEffects.shader2d.parameters()};
    set.vector("ztest_point", {point.x, point.y, point.z, 1});
    set.vector("ScreenSize", fv.screen());
    set.vector("Viewport", fv.viewportValues());
    set.vector("NearFarZRange", fv.nearFar());
    // Point sampling keeps a depth from being averaged with its neighbours, and the border makes a
    // point off the texture read 0 instead of the nearest edge depth.
    set.texture("TexDepth", frame->targetTextures.depthTexture, kPoint, kBorder, 0);
    // Without a flare texture the handle is 0 and the setter leaves this sampler alone.
    set.texture("TexFlares", flareTexture, kPoint, kBorder, 0);
    return true;
}

bool bindFlareVisibility()
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    FlareVisibilityShaders& cache = device->builtinEffects.flareVisibility;
    // Variant 1 reads native depth and variant 0 the other kind, the same choice the depth-tested
    // quads make.
    ShaderProgram* program = variantProgram(cache, nativeDepth75() ? 1 : 0);
    if (!program) return false;
    program->bind();
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, cache.parameters()};
    set.vector("ScreenSize", fv.screen());
    set.vector("Viewport", fv.viewportValues());
    set.vector("NearFarZRange", fv.nearFar());
    set.texture("TexDepth", frame->targetTextures.depthTexture, kPoint, kBorder, 0);
    return true;
}

bool bindQuad3D(uintptr_t texture0, uintptr_t texture1, uint32_t width, uint32_t height, int32_t blendKind,
                uint32_t itemFlags, bool zPass, bool particlePass)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    // Packs the choices into six bits: second texture 1, item flag bit 1 to 2, flag bit 3 to 4,
    // the z pass 8, flag bit 4 to 16, the particle pass 32. Item flags 10 (bits 1 and 3) with a
    // second texture in the particle pass give 1 + 2 + 4 + 32 = 39.
    const uint32_t variant = (texture1 ? 1u : 0u) | ((itemFlags >> 1) & 1) << 1 | ((itemFlags >> 3) & 1) << 2 |
                             (zPass ? 8u : 0u) | ((itemFlags >> 4) & 1) << 4 | (particlePass ? 32u : 0u);
    Quad3DShaders& cache = device->builtinEffects.quad3d;
    ShaderProgram* program = variantProgram(cache, variant);
    if (!program) return false;
    // Set on every call, outside the per-frame block: two quads with the same program can have
    // different blend kinds.
    device->setBlend(quadBlendState(blendKind, particlePass));
    device->setAlphaTest({0, 0, 8});
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, cache.parameters()};
    const RenderQueue& q = fv.queue;
    const FrameTargetTextures& t = frame->targetTextures;
    if (bindForFrame(*program, *frame)) {
        set.float4("ViewMatrix", fv.view.view.m, 3);
        set.float4("WorldViewProjMatrix", fv.view.depthViewProjection.m, 4);
        set.vector("CameraPos", fv.cameraPos());
        set.vector("NearFarZRange", fv.nearFar());
        set.texture("TexLightBuffer", t.light, kLinear, kClamp);
        set.texture("TexDepth", t.depthTexture, kPoint, kClamp);
        set.texture("TexHDRConfig", t.currentHdrConfig, kPoint, kClamp);
        // The map is bound only when the queue has one, while AmbientParams is sent either way.
        if (q.ambientMap) set.texture("TexAmbientMap", t.ambient, kLinear, kClamp);
        set.vector("AmbientParams", q.ambientParams);
        set.vector("VFogColor", fv.fogColor());
        if (q.fogMap) set.texture("TexFog", t.effectMap, kLinear, kClamp);
        // The quads' fog is not a variant: without distance fog its amount is 0.
        set.vector("VFogParams", q.distanceFog ? fv.fogParams() : Ozra::float4{0, 0, 0, 0});
        // width and height are read only when the per-frame values are due, so quads that keep one
        // program bound within a frame have to pass the same size.
        const float w = float(width), h = float(height);
        set.vector("ScreenSize", {w, h, w > 0 ? 1 / w : 0.0f, h > 0 ? 1 / h : 0.0f});
    }
    // The textures change from quad to quad. When texture1 is 0 its sampler is left alone, and bit
    // 0 of the variant is clear.
    set.texture("Tex0", texture0, kLinear, kBorder, 0);
    set.texture("Tex1", texture1, kLinear, kBorder, 0);
    return true;
}

// Uses nothing from the frame, so a device is enough.
bool bindFill(const Ozra::float4& value)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    BuiltinEffect& effect = device->builtinEffects.fill;
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    Setter{*program, effect.parameters()}.vector("FillColor", value);
    return true;
}

// The depth to read comes from the caller, not from the frame's targets; near and far are sent
// with it so that its values can be converted.
bool bindDepthReload(uintptr_t depthTexture)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    BuiltinEffect& effect = device->builtinEffects.depthReload;
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, effect.parameters()};
    set.texture("SrcDepth", depthTexture, kPoint, kClamp);
    set.vector("ZInfo", fv.nearFar());
    set.vector("ScreenSize", fv.screen());
    return true;
}

bool bindDownsampleZN(uintptr_t depthTexture, uintptr_t normalTexture, const Ozra::float4& aoInfo)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    BuiltinEffect& effect = device->builtinEffects.downZN;
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, effect.parameters()};
    // Both inputs are point sampled: averaging depths or normals across an edge would give a
    // surface that is not there.
    set.texture("TexZ", depthTexture, kPoint, kClamp);
    set.texture("TexN", normalTexture, kPoint, kClamp);
    set.vector("ZInfo", fv.nearFar());
    set.float4("ViewMatrix", fv.view.view.m, 3);
    set.vector("AOInfo", aoInfo);
    set.vector("ScreenSize", fv.screen());
    return true;
}

// Gets the view and projection matrices apart as well as combined.
bool bindFatLine()
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    BuiltinEffect& effect = device->builtinEffects.fatLines;
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    const FrameValues fv{*frame, *frame->queue, frame->queue->view()};
    const Setter set{*program, effect.parameters()};
    set.float4("ViewMatrix", fv.view.view.m, 3);
    set.float4("WorldViewProjMatrix", fv.view.depthViewProjection.m, 4);
    set.float4("ProjMatrix", fv.view.depthProjection.m, 4);
    return true;
}

bool bindDeferredCombine(uintptr_t colourTexture)
{
    RenderDevice* device;
    IFrameRenderer* frame;
    if (!currentFrame(device, frame)) return false;
    const RenderQueue& q = *frame->queue;
    // The queue's state picks the variant: ambient map 1, fog map 2, distance fog 4. Ambient map
    // with distance fog but no fog map gives 5.
    const uint32_t variant = (q.ambientMap ? 1u : 0u) | (q.fogMap ? 2u : 0u) | (q.distanceFog ? 4u : 0u);
    SimpleDeferredShaders& cache = device->builtinEffects.simpleDeferred;
    ShaderProgram* program = variantProgram(cache, variant);
    if (!program) return false;
    program->bind();
    const FrameValues fv{*frame, q, q.view()};
    const Setter set{*program, cache.parameters()};
    const FrameTargetTextures& t = frame->targetTextures;
    set.vector("NearFarZRange", fv.nearFar());
    set.float4("ViewMatrix", fv.view.view.m, 3);
    set.float4("ProjMatrix", fv.view.depthProjection.m, 4);
    set.texture("TexDiffuse", colourTexture, kPoint, kClamp);
    set.texture("TexDepth", t.depthTexture, kPoint, kClamp);
    set.texture("TexLightBuffer", t.light, kPoint, kClamp);
    set.texture("TexNormal", t.normal, kPoint, kClamp);
    set.texture("TexHDRConfig", t.currentHdrConfig, kPoint, kClamp);
    // This test and the two fog tests below mirror the variant bits, so a change to one must be
    // made to the other.
    if (q.ambientMap) set.texture("TexAmbientMap", t.ambient, kLinear, kClamp);
    set.vector("AmbientParams", q.ambientParams);
    set.vector("VFogColor", fv.fogColor());
    if (q.fogMap) set.texture("TexFog", t.effectMap, kLinear, kClamp);
    if (q.distanceFog) set.vector("VFogParams", fv.fogParams());
    set.vector("ScreenSize", fv.screen());
    // Uses pictureOnTarget, not viewportValues as the quad binders do.
    set.vector("Viewport", pictureOnTarget(*frame));
    return true;
}

}  // namespace Ozra_render

namespace Ozra_render {

// The matrix is the caller's, so lines can be drawn with another camera than the frame's, or with
// no frame at all.
bool bindLines(const Ozra::float4x4& viewProjection)
{
    RenderDevice* device = renderDevice();
    if (!device) return false;
    BuiltinEffect& effect = device->builtinEffects.lines;
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    Setter{*program, effect.parameters()}.float4("WorldViewProjMatrix", viewProjection.m, 4);
    return true;
}

// The effect comes from the caller, so no device is looked up here. One filter, linear or point,
// applies to every texture in the list.
bool bindScreenEffect(BuiltinEffect& effect, std::initializer_list<std::pair<const char*, uintptr_t>> textures,
                      std::initializer_list<std::pair<const char*, Ozra::float4>> vectors, bool linear)
{
    ShaderProgram* program = effectProgram(effect);
    if (!program) return false;
    program->bind();
    const Setter set{*program, effect.parameters()};
    // Setter::at remembers names by address, so the names passed in should be string literals: a
    // buffer reused for another name could return the index of the old one.
    for (const auto& [name, handle] : textures) set.texture(name, handle, linear ? kLinear : kPoint, kClamp);
    for (const auto& [name, value] : vectors) set.vector(name, value);
    return true;
}

bool bindTexturedEffect(BuiltinEffect& effect, uintptr_t texture, const Ozra::float4& vector, uint32_t samplerMode)
{
    ShaderProgram* program = effectProgram(effect);
    // Parameters are found by place, not by name: 0 is the texture and 1 the vector. An effect
    // with fewer than two is refused before it is bound.
    if (!program || effect.parameters().count() < 2) return false;
    program->bind();
    // samplerMode packs the address code in its low four bits and the filter code above them: 0x23
    // means filter 2, linear, with address 3, clamp.
    if (texture) program->constants[0].setTexture(texture, samplerMode >> 4, samplerMode & 15, 0);
    program->constants[1].setFloat4(&vector.x, 1);
    return true;
}

}  // namespace Ozra_render
