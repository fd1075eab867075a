/*
 * Chooses and binds the shader programs of the light pass and the shadow caster pass. For a light,
 * the record's flags, surface and filter radius form a variant mask, the variant's program is
 * bound, and a Setter fills its parameters by name, the camera's shared ones included. Null comes
 * back when there is no frame or usable program, and the caller must then skip its draw. Casters
 * are bound per mesh, so that path remembers the last shadow view and sends view values only when
 * the program, view or frame changes. The drawsShadows functions are the common test that keeps
 * variant, parameters and shadow map drawing in agreement.
 */
#include "engine/render/pipeline/light_shaders.h"

#include <cmath>

#include "engine/render/frame_renderer.h"
#include "engine/render/queue/light_lists.h"
#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/program_lookup.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/device/render_device.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/textures/render_texture.h"

namespace Ozra_render {

using Ozra::float4;
using Ozra::float4x4;

namespace {

// The order of the names has to follow the variant mask's bits. The fifth place differs by light:
// suns use it for the full-screen quad, spots for leaving out the cone attenuation, and both are
// reached through kFifth.
constexpr const char* kSunBits[] = {"_NOSHADOWS", "_HWSHADOWS", "_PCF", "_WORLDPROJ", "_TRANSFORMEDPOS"};
constexpr const char* kSpotBits[] = {"_NOSHADOWS", "_HWSHADOWS", "_PCF", "_WORLDPROJ", "_NOSPOTATTEN"};
constexpr const char* kPointBits[] = {"_NOSHADOWS", "_HWSHADOWS", "_PCF"};
constexpr const char* kCasterBits[] = {"_COLOR", "_ANIM", "_DRAW_ALPHATEST", "_PLANTVERTEXDEFORM",
                                       "_DIRLIGHT", "_HWSHADOWS", "_PCF"};

// Sampler codes of the constant setter.
constexpr uint32_t kPoint = 1, kLinear = 2;
// The same numbers as Direct3D 9's D3DTADDRESS_WRAP and D3DTADDRESS_CLAMP, as the filters above
// match D3DTEXF_POINT and D3DTEXF_LINEAR.
constexpr uint32_t kWrap = 1, kClamp = 3;

// Without a DX9 renderer the default device settings decide, so a variant can still be chosen.
bool hardwareShadowMaps()
{
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    return render ? render->deviceSettings.hardwareShadowMaps != 0 : RenderDeviceSettings{}.hardwareShadowMaps != 0;
}

// Parameter setters by name; nothing for a name the cache does not declare, or a texture of handle 0.
struct Setter {
    // Both are references, so a Setter must not outlive them, and the chain must belong to the
    // program's own cache: its indices select the program's constants.
    const ShaderProgram& program;
    const ShaderParamChain& chain;

    // registers counts float4 rows: 3 for an affine 3x4 matrix, 4 for a full one. values must hold
    // four floats for each.
    void float4s(const char* name, const float* values, uint32_t registers = 1) const
    {
        const int32_t i = chain.indexOf(name);
        if (i >= 0) program.constants[i].setFloat4(values, registers);
    }
    void vector(const char* name, const float4& v) const { float4s(name, &v.x); }
    // A 0 handle leaves the earlier binding in place; it does not unbind.
    void texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address) const
    {
        const int32_t i = chain.indexOf(name);
        if (i >= 0 && handle) program.constants[i].setTexture(handle, filter, address, 0);
    }
};

// Enough to turn a standard Direct3D depth d back into view distance as z / (y + d * w). Near 1
// and far 101 give (1, 101, 101, -100): d = 0 yields 1 and d = 1 yields 101 / 1 = 101.
float4 nearFarOf(const Ozra::ViewFrustum& f)
{
    return {f.nearDistance, f.farDistance, f.nearDistance * f.farDistance, f.nearDistance - f.farDistance};
}

// A missing entry or surface gives 0, which Setter::texture skips.
uintptr_t depthTextureOf(const ShadowMapEntry* entry)
{
    return entry && entry->surface ? entry->surface->textureHandle() : 0;
}

uintptr_t deviceTexture(RenderDevice::DeviceTexture which)
{
    RenderDevice* device = renderDevice();
    return device ? device->deviceTextures[which] : 0;
}

// The shadow view the bound caster program was last given, and in which frame
// (a later frame's records may reuse the address; render thread).
const RenderView* g_casterView = nullptr;
uint32_t g_casterViewFrame = 0;

// The camera values the three light programs share.
void setCameraParams(const Setter& set, const IFrameRenderer& frame)
{
    // The queue must exist; bindVariant has checked that before a light program gets here.
    const RenderView& view = frame.queue->view();
    const Ozra::float3 eye = view.frustum.position;
    set.vector("CameraPos", {eye.x, eye.y, eye.z, 1});
    set.float4s("ViewMatrix", view.view.m, 3);
    set.float4s("ProjMatrix", view.projection.m, 4);
    set.vector("NearFarZRange", nearFarOf(view.frustum));
    const float w = float(frame.width), h = float(frame.height);
    // Size and its reciprocal, so 1920 x 1080 gives (1920, 1080, 0.00052, 0.00093). A size of 0
    // gives a reciprocal of 0 instead of a division by zero.
    set.vector("ScreenSize", {w, h, w > 0 ? 1 / w : 0.0f, h > 0 ? 1 / h : 0.0f});
    set.vector("Viewport", pictureOnTarget(frame));
    const FrameTargetTextures& t = frame.targetTextures;
    // Point sampling keeps the stored values of neighbouring pixels from being mixed; an average
    // of two depths or normals across an edge would belong to neither surface.
    set.texture("TexDepth", t.depthTexture, kPoint, kClamp);
    set.texture("TexNormal", t.normal, kPoint, kClamp);
    set.texture("TexHDRConfig", t.currentHdrConfig, kPoint, kClamp);
}

// The frame and the variant's program, bound; null outside a frame or without a program.
ShaderProgram* bindVariant(ShaderVariantCache& cache, uint32_t variant, IFrameRenderer*& frame)
{
    // frame is an output and is written even on failure, so callers test the returned program
    // before using it.
    frame = frameRenderer();
    if (!frame || !frame->queue) return nullptr;
    ShaderProgram* program = usableVariant(cache, variant, "Light pass", "its lights are skipped");
    if (!program) return nullptr;
    program->bind();
    return program;
}

}  // namespace

// Five switches make 2^5 = 32 variants. The list holds the names the Setter can find: a parameter
// left out of it is silently not set, so a new one has to be added here as well as in the bind
// function.
SunLightShaders::SunLightShaders()
    : MaskVariantCache(32, "Lighting/SunLight.fx", "VShader", "PShader", kSunBits,
                       {"CameraPos", "ViewMatrix", "ProjMatrix", "NearFarZRange", "ScreenSize", "LightColor",
                        "LightDir", "TexDepth", "TexNormal", "TexHDRConfig", "TexShadowMap", "LightMatrix",
                        "ShadowMapSize", "ShadowNearFarZRange", "TexRot", "PCFKernel", "ShadowFade", "Viewport"})
{
}

SpotLightShaders::SpotLightShaders()
    : MaskVariantCache(32, "Lighting/SpotLight.fx", "VShader", "PShader", kSpotBits,
                       {"CameraPos", "ViewMatrix", "ProjMatrix", "NearFarZRange", "ScreenSize", "LightColor",
                        "LightDir", "LightPosAndRange", "LightAtt", "TexDepth", "TexNormal", "TexHDRConfig",
                        "TexShadowMap", "LightMatrix", "ShadowMapSize", "ShadowNearFarZRange", "TexRot", "PCFKernel",
                        "ShadowFade", "Viewport"})
{
}

// Three switches make 8 variants. There is no LightMatrix as for suns and spots; a single
// ShadowProj serves the six cube faces.
PointLightShaders::PointLightShaders()
    : MaskVariantCache(8, "Lighting/PointLight.fx", "VShader", "PShader", kPointBits,
                       {"CameraPos", "ViewMatrix", "ProjMatrix", "NearFarZRange", "ScreenSize", "LightColor",
                        "LightPosAndRange", "TexDepth", "TexNormal", "TexHDRConfig", "TexShadowMap",
                        "TexCubeIndirect", "TexCubeVis", "ShadowMapSize", "ShadowNearFarZRange", "ShadowProj",
                        "TexRot", "PCFKernel", "ShadowFade", "Viewport"})
{
}

// Seven switches make 128 variants, the range the mask in shadowCasterVariant keeps to.
ShadowCasterShaders::ShadowCasterShaders()
    : MaskVariantCache(128, "ShadowMap.fx", "VShader", "PShader", kCasterBits,
                       {"WorldMatrix", "ModelScale", "BonesMatrix", "BonesTexture", "BonesTextureOffset",
                        "AlphaTestRef", "TexDiffuse", "ViewMatrix", "WorldViewProjMatrix", "CameraPos",
                        "NearFarZRange", "Time", "VertexDeformParams"})
{
}

// Each cache is requested in full and collected before the next one starts. Together that is 32 +
// 32 + 8 + 128 = 200 variants.
void LightShaders::precompile()
{
    for (ShaderVariantCache* cache : {static_cast<ShaderVariantCache*>(&sun), static_cast<ShaderVariantCache*>(&spot),
                                      static_cast<ShaderVariantCache*>(&point),
                                      static_cast<ShaderVariantCache*>(&caster)}) {
        cache->requestAll();
        cache->collectAll();
    }
}

// The frame renderer owns the shaders, so the pointer is good only as long as that renderer, and
// is null without one.
LightShaders* lightShaders()
{
    FrameRenderer* frame = pipelineFrameRenderer();
    return frame ? frame->lightShaders.get() : nullptr;
}

// The flag only says that shadows are wanted. Without a usable surface the light falls back to its
// unshadowed variant.
bool drawsShadows(const SunLightView& view)
{
    return (view.flags & LightViewFlags::kShadows) && view.shadow && view.shadow->usable();
}

bool drawsShadows(const SpotLightRecord& light)
{
    return (light.flags & LightViewFlags::kShadows) && light.shadow && light.shadow->usable();
}

// Face 0 answers for the whole light, so the six faces have to be given their surfaces together.
bool drawsShadows(const PointLightRecord& light)
{
    return (light.flags & LightViewFlags::kShadows) && light.faces[0].shadow && light.faces[0].shadow->usable();
}

// A shadowed full-screen view with a filter radius of 2 on hardware shadow maps gives kHwShadows |
// kPcf | kFifth. The bits are independent: an unshadowed view adds kNoShadows but still carries
// kHwShadows when the device setting is on.
uint32_t sunLightVariant(const SunLightView& view, bool hardwareShadows, bool fullScreen)
{
    using namespace LightVariant;
    return (drawsShadows(view) ? 0 : kNoShadows) | (hardwareShadows ? kHwShadows : 0) |
           (view.filterRadius != 0 ? kPcf : 0) | ((view.flags & LightViewFlags::kLightSpaceProj) ? kWorldProj : 0) |
           (fullScreen ? kFifth : 0);
}

uint32_t spotLightVariant(const SpotLightRecord& light, bool hardwareShadows)
{
    using namespace LightVariant;
    return (drawsShadows(light) ? 0 : kNoShadows) | (hardwareShadows ? kHwShadows : 0) |
           (light.filterRadius != 0 ? kPcf : 0) | ((light.flags & LightViewFlags::kLightSpaceProj) ? kWorldProj : 0) |
           ((light.flags & LightViewFlags::kNoSpotAtten) ? kFifth : 0);
}

// The filter radius of face 0 stands for all six faces, as the bind function also sends only that
// one.
uint32_t pointLightVariant(const PointLightRecord& light, bool hardwareShadows)
{
    using namespace LightVariant;
    return (drawsShadows(light) ? 0 : kNoShadows) | (hardwareShadows ? kHwShadows : 0) |
           (light.faces[0].filterRadius != 0 ? kPcf : 0);
}

// The sources overlap freely, as a bit set by any of them counts once. The mask drops bits above
// the seven switches, so 133 becomes 5 and the result stays below 128.
uint32_t shadowCasterVariant(uint32_t materialCasterBits, uint32_t meshBits, uint32_t casterBits)
{
    return (materialCasterBits | meshBits | casterBits) & 127;
}

// The size vector holds the map width measured in filter radii and its reciprocal: width 1024 with
// radius 2 gives 512 and about 0.00195. A negative index skips just that parameter.
void setShadowFilter(const ShaderProgram& program, int32_t kernelParam, int32_t sizeParam, const ShadowMapEntry& entry,
                     float radius)
{
    if (kernelParam >= 0) program.constants[kernelParam].setFloat4(&pcfKernel()->x, kPcfKernelSize);
    const float w = float(entry.width);
    const float size[4] = {w / radius, radius / w, 0, 0};
    if (sizeParam >= 0) program.constants[sizeParam].setFloat4(size, 1);
}

// Null means nothing was bound for this light, and the caller must leave out the draw, or it would
// run with another pass's program. fullScreen has to match the geometry: true for the quad, false
// for a cascade box.
ShaderProgram* bindSunLight(const SunLightView& view, bool fullScreen)
{
    LightShaders* shaders = lightShaders();
    IFrameRenderer* frame = nullptr;
    ShaderProgram* program =
        shaders ? bindVariant(shaders->sun, sunLightVariant(view, hardwareShadowMaps(), fullScreen), frame) : nullptr;
    if (!program) return nullptr;
    const ShaderParamChain& chain = shaders->sun.parameters();
    const Setter set{*program, chain};
    set.vector("LightColor", view.color);
    set.vector("LightDir", {view.direction.x, view.direction.y, view.direction.z, 1});
    if (drawsShadows(view)) {
        // Clip space to shadow-map texels, with the half-texel offset of the texture lookup.
        const float w = float(view.shadow->width), h = float(view.shadow->height);
        // Maps x from -1..1 to 0..1 and flips y, because texture rows run downwards. With a width
        // of 1024, x = -1 lands on 0.00049, the centre of the first texel.
        float4x4 toTexture;
        float4x4::setRows(toTexture, {0.5f, 0, 0, 0.5f + 0.5f / w}, {0, -0.5f, 0, 0.5f + 0.5f / h}, {0, 0, 1, 0},
                          {0, 0, 0, 1});
        float4x4 lightMatrix;
        // The middle argument receives the product. The cascade's view-projection applies first
        // and the texture mapping after it; swapping the operands would shift and scale world
        // positions instead.
        float4x4::multiply(toTexture, lightMatrix, view.view.depthViewProjection);
        set.float4s("LightMatrix", lightMatrix.m, 4);
        set.texture("TexShadowMap", depthTextureOf(view.shadow), kLinear, kClamp);
        set.vector("ShadowNearFarZRange", nearFarOf(view.view.frustum));
        set.texture("TexRot", deviceTexture(RenderDevice::kShadowMapRot), kPoint, kWrap);
        // Farther cascades usually spread each texel over more ground, so a smaller radius in
        // texels keeps the blur from growing. A radius of 4 becomes 4, 2, 1 and 1 for cascades 0
        // to 3.
        static constexpr float kCascadeDivisor[4] = {1, 2, 4, 4};
        // An index outside 0..3, such as the unshadowed view's -1, reads the first divisor and not
        // memory beyond the table.
        const int cascade = view.cascadeIndex >= 0 && view.cascadeIndex < 4 ? view.cascadeIndex : 0;
        setShadowFilter(*program, chain.indexOf("PCFKernel"), chain.indexOf("ShadowMapSize"), *view.shadow,
                        view.filterRadius / kCascadeDivisor[cascade]);
        set.vector("ShadowFade", {view.shadowFade, view.shadowFade, view.shadowFade, view.shadowFade});
    }
    setCameraParams(set, *frame);
    return program;
}

ShaderProgram* bindSpotLight(const SpotLightRecord& light)
{
    LightShaders* shaders = lightShaders();
    IFrameRenderer* frame = nullptr;
    ShaderProgram* program =
        shaders ? bindVariant(shaders->spot, spotLightVariant(light, hardwareShadowMaps()), frame) : nullptr;
    if (!program) return nullptr;
    const ShaderParamChain& chain = shaders->spot.parameters();
    const Setter set{*program, chain};
    set.vector("LightColor", light.color);
    set.vector("LightDir", {light.direction.x, light.direction.y, light.direction.z, 1});
    // The reciprocal spares the shader a division. faultOf names ranges at or below 0 as unusable,
    // so a listed light has a positive one.
    set.vector("LightPosAndRange", {light.position.x, light.position.y, light.position.z, 1 / light.range});
    const float ci = std::cos(light.innerAngle * 0.5f), co = std::cos(light.outerAngle * 0.5f);
    // The last two values form a ramp, cosine * w + z, that is 0 at the outer edge and 1 at the
    // inner. Angles are full cones in radians, hence the halves: 60 and 90 degrees give cosines
    // 0.866 and 0.707, so w is about 6.29 and z about -4.45.
    set.vector("LightAtt", {ci, co, -co / (ci - co), 1 / (ci - co)});
    if (drawsShadows(light)) {
        // Unlike the sun's matrix, this one ends in clip space: the scale, flip and half-texel
        // offset are not folded in.
        set.float4s("LightMatrix", light.view.depthViewProjection.m, 4);
        set.texture("TexShadowMap", depthTextureOf(light.shadow), kLinear, kClamp);
        set.vector("ShadowNearFarZRange", nearFarOf(light.view.frustum));
        set.texture("TexRot", deviceTexture(RenderDevice::kShadowMapRot), kPoint, kWrap);
        setShadowFilter(*program, chain.indexOf("PCFKernel"), chain.indexOf("ShadowMapSize"), *light.shadow,
                        light.filterRadius);
        set.vector("ShadowFade", {light.shadowFade, light.shadowFade, light.shadowFade, light.shadowFade});
    }
    setCameraParams(set, *frame);
    return program;
}

ShaderProgram* bindPointLight(const PointLightRecord& light)
{
    LightShaders* shaders = lightShaders();
    IFrameRenderer* frame = nullptr;
    ShaderProgram* program =
        shaders ? bindVariant(shaders->point, pointLightVariant(light, hardwareShadowMaps()), frame) : nullptr;
    if (!program) return nullptr;
    const ShaderParamChain& chain = shaders->point.parameters();
    const Setter set{*program, chain};
    set.vector("LightColor", light.color);
    set.vector("LightPosAndRange", {light.position.x, light.position.y, light.position.z, 1 / light.range});
    setCameraParams(set, *frame);
    if (drawsShadows(light)) {
        // Only face 0's atlas, near and far, projection, filter and fade are sent, so the six
        // faces must agree on them; they differ in view direction and atlas cell.
        const PointLightFace& face = light.faces[0];
        set.texture("TexShadowMap", depthTextureOf(face.shadow), kLinear, kClamp);
        set.vector("ShadowNearFarZRange", nearFarOf(face.view.frustum));
        set.texture("TexRot", deviceTexture(RenderDevice::kShadowMapRot), kPoint, kWrap);
        set.texture("TexCubeIndirect", deviceTexture(RenderDevice::kCubeIndirect), kLinear, kClamp);
        setShadowFilter(*program, chain.indexOf("PCFKernel"), chain.indexOf("ShadowMapSize"), *face.shadow,
                        face.filterRadius);
        set.vector("ShadowFade", {face.shadowFade, face.shadowFade, face.shadowFade, face.shadowFade});
        set.float4s("ShadowProj", face.view.depthProjection.m, 4);
    }
    return program;
}

// Values are sent at three rates: time when the program changes, view and eye when the shadow view
// changes, and matrices, scale, bones and material values for each mesh. Null means the mesh is to
// be skipped.
ShaderProgram* bindShadowCaster(uint32_t meshBits, const Material* material, const RenderView& shadowView,
                                const QueueMeshItem& item, const Ozra::float4& modelScale, const PoseBuffer* skin,
                                uint32_t casterBits)
{
    LightShaders* shaders = lightShaders();
    RenderDevice* device = renderDevice();
    IFrameRenderer* frame = frameRenderer();
    if (!shaders || !device || !frame) return nullptr;
    // A missing or invalid material is replaced by the device's fallback. That may be null as
    // well, which is why m is tested again at every later use.
    const Material* m = material && !material->invalid() ? material : device->fallbackMaterial();
    const uint32_t materialBits = m ? m->passFeatures.words[1] : 0;
    ShaderProgram* program = usableVariant(shaders->caster, shadowCasterVariant(materialBits, meshBits, casterBits),
                                           "Shadow caster pass", "its casters are skipped");
    if (!program) return nullptr;
    const Setter set{*program, shaders->caster.parameters()};
    // A light program bound in between makes this true again. The newly bound program has not been
    // given this view, so the remembered view is dropped to force the block below to run.
    if (!program->isBound()) {
        program->bind();
        set.vector("Time", frame->timeValues);
        g_casterView = nullptr;
    }
    if (g_casterView != &shadowView || g_casterViewFrame != frame->frameStamp) {
        set.float4s("ViewMatrix", shadowView.view.m, 3);
        const Ozra::float3 eye = shadowView.frustum.position;
        set.vector("CameraPos", {eye.x, eye.y, eye.z, 1});
        g_casterView = &shadowView;
        g_casterViewFrame = frame->frameStamp;
    }
    set.float4s("WorldMatrix", item.world.m, 3);
    float4x4 wvp;
    // fromAffine widens the 3x4 world matrix to 4x4. The mesh goes to world space first and then
    // through the light's view-projection.
    float4x4::multiply(shadowView.depthViewProjection, wvp, float4x4::fromAffine(item.world));
    set.float4s("WorldViewProjMatrix", wvp.m, 4);
    set.vector("ModelScale", modelScale);
    if (skin) frame->setSkinningParams(program, skin, set.chain.indexOf("BonesMatrix"));
    // Other draw modes need neither texture nor threshold, as their silhouette comes from the
    // geometry alone.
    if (m && m->drawMode == Material::AlphaTest) {
        const MaterialValue* diffuse = m->specials.texDiffuse;
        // The frame time picks the current image, so an animated texture casts the shadow of the
        // image shown now. A value of another type is not read as a texture.
        if (diffuse && diffuse->type == MaterialValueDesc::kTexture)
            set.texture("TexDiffuse", textureHandle(diffuse->texture.currentFrame(frame->timeValues.x)), kLinear,
                        kWrap);
        set.vector("AlphaTestRef", {m->alphaReference, 0, 0, 0});
    }
    // A negative index means the material has no such value. The upper bound and the type are
    // checked too, because the index and the value array are stored separately.
    if (m && m->specials.vertexDeformParams >= 0 && size_t(m->specials.vertexDeformParams) < m->values.size()) {
        const MaterialValue& v = m->values[size_t(m->specials.vertexDeformParams)];
        if (v.type == MaterialValueDesc::kFloat4) set.vector("VertexDeformParams", v.vector);
    }
    return program;
}

// The shaders are looked up when the callback runs, not when it is registered, so registration may
// come before the frame renderer exists; without one the callback does nothing.
void registerLightShaderPrecompiler()
{
    setLightShaderPrecompiler([] {
        if (LightShaders* shaders = lightShaders()) shaders->precompile();
    });
}

}  // namespace Ozra_render
