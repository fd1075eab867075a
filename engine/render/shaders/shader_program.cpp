/*
 * Creates Direct3D 9 shaders, sets their constants and textures, and manages programs and their
 * variants. A variant cache turns an index into a file, entry points and defines; the program adds
 * the global defines, asks the shader database for the result and later fetches it. Requesting and
 * fetching are separate steps, so many variants can be requested before the first is collected.
 * One lock guards the state of the programs and another the lists of ready variants; where both
 * are needed, the shader lock is taken first. Raising the generation makes each cache drop its
 * programs at its next use.
 */
#include "engine/render/shaders/shader_program.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_stats.h"
#include "engine/render/shaders/shader_database.h"

using namespace plat::d3d;

namespace Ozra_render {

namespace {

// Slot -1 means that a stage does not use the constant, so setting a value through this table does
// nothing. Programs without a table of their own point here and need no null check.
struct EmptyConstants {
    ShaderConstant table[kEmptyConstantCount];
    EmptyConstants() { std::fill(std::begin(table), std::end(table), ShaderConstant{-1, -1}); }
};

// One lock for all programs. It is built on first use, so static objects that need it during
// start-up find it ready.
Ozra::CriticalSection& programLock()
{
    static Ozra::CriticalSection lock;
    return lock;
}

Ozra::CriticalSection& shaderLock()
{
    static Ozra::CriticalSection lock;
    return lock;
}

// Caches only compare this number with the one they saw last. No other data is published through
// it, so relaxed ordering is enough.
std::atomic<int32_t> g_shaderGeneration{0};

IDirect3DDevice9* currentDevice()
{
    RenderDevice* rd = renderDevice();
    return rd ? rd->device() : nullptr;
}

// Null without a render or when it is not a Render_DX9; callers then fall back to default settings
// or skip the state.
const RenderDeviceSettings* currentCapabilities()
{
    auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render ? &render->deviceSettings : nullptr;
}

}  // namespace

const ShaderConstant* emptyConstantTable()
{
    static const EmptyConstants empty;
    return empty.table;
}

// Returns a record even when there is no device or Direct3D rejects the bytecode, so a non-null
// result does not prove that a shader exists. The counter goes up in either case, matching the
// decrement in destroyCompiledShader.
CompiledShader* createCompiledShader(bool vertex, const uint8_t* bytecode, size_t size)
{
    auto* shader = new CompiledShader;
    if (IDirect3DDevice9* device = currentDevice(); device && size > 0 && size <= 0x7FFFFFFF) {
        if (vertex) {
            IDirect3DVertexShader9* vs = nullptr;
            if (SUCCEEDED(device->CreateVertexShader(bytecode, UINT(size), &vs))) shader->shader = vs;
        } else {
            IDirect3DPixelShader9* ps = nullptr;
            if (SUCCEEDED(device->CreatePixelShader(bytecode, UINT(size), &ps))) shader->shader = ps;
        }
    }
    statAdd(renderStats().shadersLoaded, 1);
    return shader;
}

// The vertex flag must be the one used at creation, because it decides which interface the stored
// pointer is cast to.
void destroyCompiledShader(CompiledShader* shader, bool vertex)
{
    if (!shader) return;
    if (shader->shader) {
        if (vertex) static_cast<IDirect3DVertexShader9*>(shader->shader)->Release();
        else static_cast<IDirect3DPixelShader9*>(shader->shader)->Release();
    }
    statAdd(renderStats().shadersLoaded, -1);
    delete shader;
}

// ------------------------------------------------------------- constants

void ShaderConstant::setFloat4(const float* data, uint32_t count) const
{
    // count is in registers of four floats, so data must hold 4 * count values. A constant used by
    // both stages is written twice, once to each slot.
    IDirect3DDevice9* device = currentDevice();
    if (!device) return;
    if (vertexSlot >= 0) device->SetVertexShaderConstantF(UINT(vertexSlot), data, count);
    if (pixelSlot >= 0) device->SetPixelShaderConstantF(UINT(pixelSlot), data, count);
}

// Filter 1 turns mip maps off and 101 means point sampling with point mips. Values above 102 ask
// for anisotropy in the pixel stage, and the remaining ones go to Direct3D as they are, with
// linear mips.
void ShaderConstant::setTexture(uintptr_t texture, uint32_t filter, uint32_t address, uint32_t border) const
{
    RenderDevice* rd = renderDevice();
    if (!rd || !rd->device()) return;
    IDirect3DDevice9* device = rd->device();
    auto* object = handleObject<IDirect3DBaseTexture9>(texture);
    DWORD mip = D3DTEXF_LINEAR;
    if (filter == 1) {
        mip = D3DTEXF_NONE;
    } else if (filter == 101) {
        mip = D3DTEXF_POINT;
        filter = D3DTEXF_POINT;
    }
    if (pixelSlot >= 0) {
        DWORD s = DWORD(pixelSlot);
        // The check protects only the record of bound textures; the device calls are made for any
        // slot. The record keeps the handle with its lowest bit cleared.
        if (s < std::size(rd->boundTextures)) rd->boundTextures[s] = texture & ~uintptr_t(1);
        device->SetTexture(s, object);
        device->SetSamplerState(s, D3DSAMP_BORDERCOLOR, border);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
        device->SetSamplerState(s, D3DSAMP_ADDRESSW, address);
        if (filter > 102) {
            device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
            device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            // The degree is the filter minus 102, capped by the device: 118 asks for 16, which
            // becomes 8 on a device whose maximum is 8.
            device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, std::min(filter - 102, rd->maxAnisotropy));
        } else {
            device->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
            device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter);
            device->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, rd->maxAnisotropy);
        }
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
        const RenderDeviceSettings* caps = currentCapabilities();
        // The sRGB choice travels in the handle's tag, so the same texture can be bound with or
        // without conversion. Without hardware support the state is left alone.
        if (caps && caps->hardwareSrgb) device->SetSamplerState(s, D3DSAMP_SRGBTEXTURE, DWORD(handleTag(texture)));
    }
    if (vertexSlot >= 0) {
        // Direct3D 9 numbers vertex samplers from D3DVERTEXTEXTURESAMPLER0, so slot 1 is that
        // constant plus 1. These bindings are not entered in boundTextures.
        DWORD s = D3DVERTEXTEXTURESAMPLER0 + DWORD(vertexSlot);
        device->SetTexture(s, object);
        device->SetSamplerState(s, D3DSAMP_BORDERCOLOR, border);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, address);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, address);
        device->SetSamplerState(s, D3DSAMP_ADDRESSW, address);
        // Filter 3 is anisotropic in Direct3D 9; it is used for minification, while magnification
        // gets linear.
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, filter == 3 ? DWORD(D3DTEXF_LINEAR) : filter);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, mip);
    }
}

// --------------------------------------------------------------- programs

void ShaderProgram::request(const ShaderParamEntry* owner, const char* file, const char* vertexEntry,
                            const char* pixelEntry, const std::vector<ShaderDefine>& defines)
{
    Ozra::ScopedLock lock(programLock());
    // A request still on its way is kept, so calling this twice before a fetch starts only one.
    if (pending) return;
    // A complete program is made again.
    if (vertexShader && pixelShader && constants) {
        vertexShader = pixelShader = nullptr;
        constants = nullptr;
    }
    const RenderDeviceSettings* caps = currentCapabilities();
    const std::vector<ShaderDefine> list = programDefines(defines, caps ? *caps : RenderDeviceSettings{});
    // The database receives the addresses of the members, so they may already be filled when it
    // returns. A result of 0 means there is nothing to fetch; the empty table then stands in if no
    // constants were given.
    pending = shaderDatabase().request(file, vertexEntry, pixelEntry, list, owner, &vertexShader, &pixelShader,
                                       &constants);
    if (pending == 0 && !constants) constants = emptyConstantTable();
}

void ShaderProgram::fetch()
{
    Ozra::ScopedLock lock(programLock());
    int32_t number = pending;
    if (number == 0) return;
    // The lock is given up during the database call so that other programs are not held up. The
    // results go to locals first, because the members may change meanwhile.
    lock.release();
    CompiledShader* vs = nullptr;
    CompiledShader* ps = nullptr;
    const ShaderConstant* table = nullptr;
    shaderDatabase().fetch(number, &vs, &ps, &table);
    Ozra::ScopedLock again(programLock());
    // Another thread may have fetched, reset or requested again while the lock was free. The
    // number then differs, and this result must not overwrite the newer state.
    if (pending != number) return;
    vertexShader = vs;
    pixelShader = ps;
    constants = table ? table : emptyConstantTable();
    pending = 0;
}

bool ShaderProgram::isReady() const
{
    Ozra::ScopedLock lock(programLock());
    return vertexShader && pixelShader && constants && pending == 0;
}

// Cancels a request under way and forgets the shaders without destroying them. The program can be
// requested again afterwards.
void ShaderProgram::reset()
{
    Ozra::ScopedLock lock(programLock());
    if (pending) shaderDatabase().cancel(pending);
    pending = 0;
    vertexShader = pixelShader = nullptr;
    constants = nullptr;
}

// Does nothing unless both shaders are present, so a program whose load failed leaves the previous
// pair bound.
void ShaderProgram::bind() const
{
    RenderDevice* rd = renderDevice();
    if (!rd || !vertexShader || !pixelShader) return;
    rd->setVertexShader(vertexShader);
    rd->setPixelShader(pixelShader);
}

bool ShaderProgram::isBound() const
{
    RenderDevice* rd = renderDevice();
    return rd && vertexShader && pixelShader && rd->currentVertexShader() == vertexShader &&
           rd->currentPixelShader() == pixelShader;
}

// ------------------------------------------------------ locks and defines

int32_t shaderGeneration() { return g_shaderGeneration.load(std::memory_order_relaxed); }
// Resets nothing by itself: each ShaderVariantCache notices the new number in followGeneration().
void startShaderGeneration() { g_shaderGeneration.fetch_add(1, std::memory_order_relaxed); }
void setShaderGenerationForTests(int32_t generation) { g_shaderGeneration = generation; }

void lockShaders() { shaderLock().enter(); }
void unlockShaders() { shaderLock().leave(); }

// The answer is the render's preloadShaders setting, false without a render or its settings.
// requestAll() and collectAll() use it to decide whether variants are loaded ahead of use.
bool hardwareShadowsSupported()
{
    IRender* render = getRender();
    return render && render->settings() && render->settings()->preloadShaders;
}

// The order of the entries matters: buildShaderKey writes defines in list order, so moving one
// changes the key and its hash. Modes outside 0 to 4 add neither HDR nor light buffer defines.
std::vector<ShaderDefine> globalShaderDefines(const RenderDeviceSettings& caps)
{
    std::vector<ShaderDefine> d;
    if (caps.nativeDepth) d.push_back({"_NATIVEDEPTH", "1"});
    if (caps.hardwareSrgb) d.push_back({"_HW_SRGB", "1"});
    if (caps.finalLinear) d.push_back({"_FINAL_LINEAR", "1"});
    // Mode 0 fixes the light buffer define and ignores lightBufferMode, which is read only for
    // modes 1 to 4.
    if (caps.hdrMode == 0) {
        d.push_back({"_LIGHTBUFFER_RAW", "1"});
    } else if (caps.hdrMode >= 1 && caps.hdrMode <= 4) {
        d.push_back({"_HDR", "1"});
        if (caps.hdrMode == 1) {
            char scale[64];
            // The text becomes part of the key, so its digits matter: 0.5 is written as
            // "0.500000". The largest float needs fewer than 50 characters here.
            std::snprintf(scale, sizeof scale, "%f", double(caps.hdrScaling));
            d.push_back({"_HDR_FRAMEBUFFER_FIXED", "1"});
            d.push_back({"FRAMEBUFFER_HDR_SCALING", scale});
        } else {
            static const char* const kFrameBuffer[] = {"_HDR_FRAMEBUFFER_RGBM", "_HDR_FRAMEBUFFER_RGBM_HYBRID",
                                                       "_HDR_FRAMEBUFFER_FLOAT"};
            d.push_back({"FRAMEBUFFER_HDR_SCALING", "1"});
            // Modes 2 to 4 map to entries 0 to 2, so mode 3 picks _HDR_FRAMEBUFFER_RGBM_HYBRID.
            d.push_back({kFrameBuffer[caps.hdrMode - 2], "1"});
        }
        switch (caps.lightBufferMode) {
        case 0: d.push_back({"_LIGHTBUFFER_LINEAR", "1"}); break;
        case 1: d.push_back({"_LIGHTBUFFER_LUV8888", "1"}); break;
        case 2: d.push_back({"_LIGHTBUFFER_RAW", "1"}); break;
        default: break;
        }
    }
    if (caps.textureSkinning) d.push_back({"_TEXTURE_SKINNING", "1"});
    return d;
}

std::vector<ShaderDefine> globalShaderDefines()
{
    const RenderDeviceSettings* caps = currentCapabilities();
    return globalShaderDefines(caps ? *caps : RenderDeviceSettings{});
}

// The program's own defines come first, then the global ones, then _PC. Keys depend on this order.
std::vector<ShaderDefine> programDefines(const std::vector<ShaderDefine>& defines,
                                         const RenderDeviceSettings& capabilities)
{
    std::vector<ShaderDefine> list = defines;
    std::vector<ShaderDefine> global = globalShaderDefines(capabilities);
    list.insert(list.end(), global.begin(), global.end());
    list.push_back({"_PC", "1"});
    return list;
}

// Bit i adds names[i] with an empty value: mask 5 over k2DBits gives _Tex1 and _ZTEST. Null or
// empty names use up a bit without adding a define. Names past the 32nd are ignored, since the
// mask has no bit for them.
void addDefinesFromMask(uint32_t mask, std::span<const char* const> names, std::vector<ShaderDefine>& defines)
{
    const size_t bits = std::min<size_t>(names.size(), 32);
    for (size_t i = 0; i < bits; ++i)
        if ((mask >> i) & 1 && names[i] && names[i][0]) defines.push_back({names[i], ""});
}

// Only starts the request; the program still needs fetch() before its shaders can be counted on.
void requestShaderVariant(const ShaderParamEntry* owner, ShaderProgram& program, const char* file,
                          const char* vertexEntry, const char* pixelEntry, uint32_t mask,
                          std::span<const char* const> names)
{
    std::vector<ShaderDefine> defines;
    addDefinesFromMask(mask, names, defines);
    program.request(owner, file, vertexEntry, pixelEntry, defines);
}

// Compares the text, so unlike ShaderDecl::findParam it also accepts names that are not interned.
// Unnamed entries are skipped and the first match wins.
const MaterialValueDesc* ShaderParamTable::find(std::span<const MaterialValueDesc> values, const char* name)
{
    if (!name) return nullptr;
    for (const MaterialValueDesc& v : values)
        if (v.name && std::strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

// --------------------------------------------------------- variant caches

ShaderParamChain::ShaderParamChain(std::initializer_list<const char*> names)
    : nodes_(new ShaderParamEntry[names.size()]), count_(names.size())
{
    int32_t i = 0;
    for (const char* name : names) {
        // Each node points back to the one before: for A, B, C the links run C to B to A, with
        // indices 2, 1, 0. The array never grows, so the links stay valid. Names are kept as
        // pointers and must outlive the chain.
        nodes_[i] = {name, i, i > 0 ? &nodes_[i - 1] : nullptr};
        ++i;
    }
}

// Compares by text and returns the position in the constructor's list, or -1. The name must not be
// null.
int32_t ShaderParamChain::indexOf(const char* name) const
{
    for (size_t i = 0; i < count_; ++i)
        if (std::string_view(nodes_[i].name) == name) return int32_t(i);
    return -1;
}

// Nothing is requested yet. The programs sit in an array of fixed size, so the pointers put into
// ready_ stay valid for the life of the cache.
ShaderVariantCache::ShaderVariantCache(uint32_t variants, std::initializer_list<const char*> parameters)
    : parameters_(parameters),
      variants_(variants),
      ready_(new ShaderProgram*[variants]()),
      programs_(new ShaderProgram[variants]),
      generation_(shaderGeneration())
{
}

void ShaderVariantCache::followGeneration()
{
    if (generation_ == shaderGeneration()) return;
    for (uint32_t i = 0; i < variants_; ++i) {
        programs_[i].reset();
        ready_[i] = nullptr;
    }
    generation_ = shaderGeneration();
}

// Loads a variant on first use, waiting on neither requestAll() nor collectAll(). If one was
// requested earlier, request() returns at once and fetch() completes it. The result is kept even
// when shaders are missing, so a failed variant is not tried again before a release or a new
// generation.
ShaderProgram* ShaderVariantCache::get(uint32_t index)
{
    if (index >= variants_) return nullptr;
    followGeneration();
    if (ready_[index]) return ready_[index];
    ShaderProgram& program = programs_[index];
    const ShaderRequest r = variantRequest(index);
    program.request(parameters_.head(), r.file, r.vertexEntry, r.pixelEntry, r.defines);
    program.fetch();
    ready_[index] = &program;
    return &program;
}

// A variant that is already complete is dropped and requested again, so collectAll() should follow
// before such a program is bound.
void ShaderVariantCache::requestAll()
{
    if (!hardwareShadowsSupported()) return;
    followGeneration();
    for (uint32_t i = 0; i < variants_; ++i) {
        const ShaderRequest r = variantRequest(i);
        programs_[i].request(parameters_.head(), r.file, r.vertexEntry, r.pixelEntry, r.defines);
    }
}

void ShaderVariantCache::collectAll()
{
    followGeneration();
    // Walks from the last variant to the first; testing before the decrement keeps the unsigned
    // index from wrapping. The fetches run before the shader lock is taken, so it is not held
    // during database calls.
    if (hardwareShadowsSupported())
        for (uint32_t i = variants_; i-- > 0;) programs_[i].fetch();
    lockShaders();
    // Only complete programs are listed as ready; the others are left for get() to load.
    for (uint32_t i = 0; i < variants_; ++i)
        if (programs_[i].isReady()) ready_[i] = &programs_[i];
    unlockShaders();
}

// Drops all programs but leaves the cache usable: the next get() requests its variant again.
void ShaderVariantCache::release()
{
    lockShaders();
    for (uint32_t i = 0; i < variants_; ++i) {
        programs_[i].reset();
        ready_[i] = nullptr;
    }
    unlockShaders();
}

// Position i is bit i of a variant index, so index 5 means _TANGENT and _ANIM. Three pass classes
// share this table, and their 1024 variants are the 2^10 combinations. Reordering it would change
// what every stored index means.
const char* const kPassVariantBits[10] = {"_TANGENT",          "_COLOR",           "_ANIM",     "_DRAW_ALPHATEST",
                                          "_TEXSPECULARPOWER", "_TEXNORMALHEIGHT", "_PLANTVERTEXDEFORM",
                                          "_UVDeform",         "_DRAW_DECAL",      "_MatUV"};

namespace {
const char* const kSimpleDeferredBits[] = {"_AMBMAP", "_FOGMAP", "_DISTANCE_FOG"};
const char* const k2DBits[] = {"_Tex1", "_DUDV", "_ZTEST", "_ZTEST_HW"};
// Spelling and case go into the key, so _TEX1 here differs from _Tex1 in k2DBits. "__null" is not
// an empty name, so bit 3 adds it as a define.
const char* const kQuad3DBits[] = {"_TEX1", "_USE_LIGHTING", "_DRAW_ALPHATEST", "__null", "_BILLBOARD",
                                   "_PARTICLEPASS"};
const char* const kFlareBits[] = {"_ZTEST_HW"};
}  // namespace

// Keeps the file, entry names and bit table by reference, so they must outlive the cache; the
// callers here pass literals and static arrays.
MaskVariantCache::MaskVariantCache(uint32_t variants, const char* file, const char* vertexEntry,
                                   const char* pixelEntry, std::span<const char* const> bits,
                                   std::initializer_list<const char*> parameters)
    : ShaderVariantCache(variants, parameters),
      file_(file),
      vertexEntry_(vertexEntry),
      pixelEntry_(pixelEntry),
      bits_(bits)
{
}

ShaderRequest MaskVariantCache::variantRequest(uint32_t index) const
{
    ShaderRequest r{file_, vertexEntry_, pixelEntry_, {}};
    addDefinesFromMask(index, bits_, r.defines);
    return r;
}

// The order of the parameter names fixes their indices and enters the key. The same name can have
// another index elsewhere: TexDiffuse is 6 here and 5 in APassShaders.
ZPassShaders::ZPassShaders()
    : MaskVariantCache(1024, "ZPass.fx", "VShader", "PShader", kPassVariantBits,
                       {"WorldMatrix", "ModelScale", "BonesMatrix", "BonesTexture", "BonesTextureOffset",
                        "AlphaTestRef", "TexDiffuse", "TexNormalHeight", "TexSpecularPower", "MatParams",
                        "TexNormalFit", "ViewMatrix", "WorldViewProjMatrix", "CameraPos", "NearFarZRange", "Time",
                        "VertexDeformParams", "UVDeform", "MatUV"})
{
}

APassShaders::APassShaders()
    : MaskVariantCache(1024, "APass.fx", "VShader", "PShader", kPassVariantBits,
                       {"WorldMatrix", "ModelScale", "BonesMatrix", "BonesTexture", "BonesTextureOffset",
                        "TexDiffuse", "ViewMatrix", "WorldViewProjMatrix", "Time", "VertexDeformParams", "UVDeform",
                        "MatUV"})
{
}

ObjectIDShaders::ObjectIDShaders()
    : MaskVariantCache(1024, "ObjectID.fx", "VShader", "PShader", kPassVariantBits,
                       {"WorldMatrix", "ModelScale", "BonesMatrix", "BonesTexture", "BonesTextureOffset",
                        "AlphaTestRef", "TexDiffuse", "ObjectID", "ViewMatrix", "WorldViewProjMatrix", "Time",
                        "VertexDeformParams"})
{
}

// Eight variants cover three bits; index 6 selects _FOGMAP and _DISTANCE_FOG.
SimpleDeferredShaders::SimpleDeferredShaders()
    : MaskVariantCache(8, "SimpleDeferred.fx", "VShader", "PShader", kSimpleDeferredBits,
                       {"NearFarZRange", "ProjMatrix", "ViewMatrix", "TexLightBuffer", "TexNormal", "TexHDRConfig",
                        "TexFog", "VFogColor", "VFogParams", "TexDepth", "ScreenSize", "TexAmbientMap",
                        "AmbientParams", "TexDiffuse", "Viewport"})
{
}

Shader2D::Shader2D()
    : MaskVariantCache(32, "ozra_2d.fx", "VShader", "PShader", k2DBits,
                       {"Tex0", "Tex1", "TexScreenCopy", "ztest_point", "ScreenSize", "NearFarZRange", "Viewport",
                        "TexDepth", "TexFlares"})
{
}

// Index 0 is the plain variant and index 1 adds _ZTEST_HW.
FlareVisibilityShaders::FlareVisibilityShaders()
    : MaskVariantCache(2, "Utils/FlareVisibility.fx", "VShader_flare", "PShader_flare", kFlareBits,
                       {"ScreenSize", "NearFarZRange", "Viewport", "TexDepth"})
{
}

Quad3DShaders::Quad3DShaders()
    : MaskVariantCache(64, "ozra_quad3d.fx", "VShader", "PShader", kQuad3DBits,
                       {"Tex0", "Tex1", "WorldViewProjMatrix", "CameraPos", "ViewMatrix", "NearFarZRange",
                        "TexLightBuffer", "TexDepth", "TexHDRConfig", "TexFog", "TexAmbientMap", "VFogColor",
                        "VFogParams", "ScreenSize", "AmbientParams"})
{
}

// Bit 3 also switches both entry points, on top of the defines from the mask. Index 9 therefore
// gives _TEX1 and __null with VShaderZPass and PShaderZPass.
ShaderRequest Quad3DShaders::variantRequest(uint32_t index) const
{
    ShaderRequest r = MaskVariantCache::variantRequest(index);
    if (index & 8) r.vertexEntry = "VShaderZPass", r.pixelEntry = "PShaderZPass";
    return r;
}

}  // namespace Ozra_render
