/*
 * Accumulates the frame's lights in the "Light" buffer. renderLightPass fetches the shadow map set
 * and the queue's light lists and hands them to renderLights, which goes through suns, then spots,
 * then point lights. A shadowed light draws its shadow maps first and then binds the light buffer
 * again, because both steps use the same device and its targets. Two pieces of state run through
 * the pass: lightBufferCleared decides whether a draw overwrites or adds, and the frame's
 * stencilRef hands out stencil values to light volumes. Suns must come first, since only they can
 * fill the buffer without a clear.
 */
#include "engine/render/pipeline/light_pass.h"

#include <memory>

#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/pipeline/light_shaders.h"
#include "engine/render/pipeline/render_target.h"
#include "engine/render/device/render_device.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_stats.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

// Cull modes for volumes wound with outward faces by the right-hand rule: the
// device's default culling keeps the side facing the camera, the reverse the far side.
constexpr int32_t kNearSide = 0, kFarSide = 1, kCullNone = 2;
// Stencil values are split: 0 is untouched, 1 is a pixel a cascaded sun has already lit, and 2 to
// 255 belong to light volumes, so a volume's mark is not mistaken for a sun's.
constexpr uint32_t kSunStencil = 1;
constexpr uint32_t kFirstVolumeStencil = 2;


// The device's blend codes: operation 0 ADD, factors 0 ZERO and 1 ONE.
constexpr BlendState kBlendOff = {0, 0, 1, 0, 1, 0};
constexpr BlendState kBlendAdd = {1, 0, 1, 1, 1, 1};

void stencilOff(RenderDevice& d)
{
    d.setStencil(0, D3DCMP_ALWAYS, 0, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, 255);
}

// passOp applies only where both the stencil and the depth test pass; a pixel failing either keeps
// its stencil value.
void stencilTest(RenderDevice& d, uint32_t function, uint32_t ref, uint32_t passOp = D3DSTENCILOP_KEEP)
{
    d.setStencil(1, function, ref, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, passOp, 255);
}

// "Light" with the primary depth, and the viewport; false when either has no surface.
bool bindLightBuffer(const FrameRenderer& frame, const int32_t* viewport)
{
    // Binding comes before the viewport because Direct3D 9 resets the viewport to the full surface
    // when a render target is set.
    RenderDevice* device = renderDevice();
    if (!device || !frame.targets || !bindTargets(frame.targets->depth, frame.targets->light)) return false;
    if (viewport) device->setViewport({viewport[0], viewport[1], viewport[2], viewport[3]}, 0, 1);
    else device->setViewport({0, 0, int32_t(frame.width), int32_t(frame.height)}, 0, 1);
    return true;
}

// insideScene mirrors the device's BeginScene and EndScene state, so the two must change together.
void beginScene(RenderDevice& d)
{
    d.insideScene = 1;
    d.device()->BeginScene();
}

void endScene(RenderDevice& d)
{
    d.device()->EndScene();
    d.insideScene = 0;
}

// Unbinds "TexRot" of the program the cache just bound (the next light may not use it).
void clearRotation(const ShaderProgram* program, const ShaderVariantCache& cache)
{
    // The index is a position in this cache's parameter list, so the cache must be the one the
    // program came from. Handle 0 goes straight to the constant setter, because Setter::texture in
    // the shader code ignores a 0 handle and could not unbind.
    const int32_t i = cache.parameters().indexOf("TexRot");
    if (program && i >= 0) program->constants[i].setTexture(0, 1, 1, 0);
}

// The device's geometry program with the camera's view-projection; false without it.
bool bindGeometry(const RenderView& camera)
{
    // The caller must have checked that a device exists. Volume vertices are already in world
    // space, so the camera's view-projection alone serves as the whole matrix.
    RenderDevice* device = renderDevice();
    BuiltinEffect& effect = device->builtinEffects.geometry;
    ShaderProgram* program = effect.program();
    if (!program || !program->vertexShader || !program->pixelShader || !program->constants) return false;
    program->bind();
    const int32_t i = effect.parameters().indexOf("WVPMatrix");
    if (i >= 0) program->constants[i].setFloat4(camera.depthViewProjection.m, 4);
    return true;
}

// The full-screen quad's texture corners: pixel centres of a W x H target.
void screenTexCoords(const FrameRenderer& frame, Ozra::float2& uv0, Ozra::float2& uv1)
{
    // A 1280 wide target gives u from 0.00039 to 1.00039, the half-texel shift Direct3D 9 needs
    // for texels to land on pixels. A size of 0 counts as 1 to keep the division finite.
    const float w = float(frame.width ? frame.width : 1), h = float(frame.height ? frame.height : 1);
    uv0 = {0.5f / w, 0.5f / h};
    uv1 = {1 + 0.5f / w, 1 + 0.5f / h};
}

// A cascade's light-space box in the world.
void addCascadeBox(LightVolume& volume, const CascadeRecord& c)
{
    Ozra::float3x4 toWorld;
    rigidInverse(c.lightView, toWorld);
    volume.addBox(c.boxMin, c.boxMax, toWorld);
}

// One volume per thread is reused to save allocations. Every call empties it and returns the same
// object, so a reference from an earlier call shows the new contents: finish drawing one volume
// before asking for the next.
LightVolume& scratchVolume()
{
    thread_local LightVolume volume;
    volume.clear();
    return volume;
}

}  // namespace

// Cells fill two rows column by column, so the atlas must hold 3s by 2s texels. With s = 512, face
// 5 is column 2, row 1: (1024, 512) to (1536, 1024).
ViewportRect pointAtlasCell(int face, uint32_t s)
{
    const int32_t x = int32_t(s) * (face / 2), y = int32_t(s) * (face % 2);
    return {x, y, x + int32_t(s), y + int32_t(s)};
}

// Returns the registered set, or makes one on first use. The light shaders own it; setShadowMapSet
// gets only a plain pointer. Null without a DX9 renderer, light shaders or a device.
ShadowMapSet* frameShadowMaps()
{
    if (ShadowMapSet* set = shadowMapSet()) return set;
    // Only a running renderer's frame renderer: the renderer deletes it before the device.
    const auto* render = dynamic_cast<Render_DX9*>(getRender());
    LightShaders* shaders = lightShaders();
    if (!render || !shaders || !renderDevice()) return nullptr;
    if (!shaders->shadowMaps) shaders->shadowMaps = std::make_unique<ShadowMapSet>(render->deviceSettings);
    setShadowMapSet(shaders->shadowMaps.get());
    return shaders->shadowMaps.get();
}

// Clears colour only, in whatever target is bound, so "Light" must be bound first; depth and
// stencil are still needed by the lights.
void ShadowMapSet::clearLightBuffer()
{
    if (RenderDevice* device = renderDevice()) device->clear(1, 0, 0, 0, 1.0f, 0);
    lightBufferCleared = 1;
}

// Mode 2 is a draw that completes the coverage of the screen, mode 1 a first part of such a
// series, mode 0 a draw covering only some pixels. While the buffer is uncleared, modes 1 and 2
// overwrite and so save the clear, and mode 2 then sets the flag. Mode 0 clears first and adds.
// Two unshadowed suns trace as: overwrite, set the flag, then add.
void ShadowMapSet::setLightBlend(int mode)
{
    RenderDevice* device = renderDevice();
    if (!device) return;
    if (!lightBufferCleared && mode > 0) {
        device->setBlend(kBlendOff);
        if (mode >= 2) lightBufferCleared = 1;
        return;
    }
    if (!lightBufferCleared) clearLightBuffer();
    device->setBlend(kBlendAdd);
}

void ShadowMapSet::renderLights(const int32_t* viewport, const PipelineLightLists& lights)
{
    FrameRenderer* frame = pipelineFrameRenderer();
    RenderDevice* device = renderDevice();
    if (!frame || !device || !device->device()) return;
    // The buffer still holds the previous contents at this point; the first light to draw decides
    // whether it is overwritten or cleared.
    lightBufferCleared = 0;
    RenderStats& stats = renderStats();
    statAdd(stats.sunLights, int32_t(lights.suns.size()));
    statAdd(stats.omniLights, int32_t(lights.points.size()));
    statAdd(stats.spotLights, int32_t(lights.spots.size()));

    bool sunMarked = false;
    for (const SunLightRecord& sun : lights.suns) {
        // A cascaded sun marks its pixels with 1: a later one starts from a clear stencil.
        const bool cascaded = sun.cascadeCount > 0 && drawsShadows(sun.views[0]);
        // The clear acts on the bound depth-stencil surface, hence the bind before it. The first
        // cascaded sun needs none, as the stencil is 0 after the G-buffer.
        if (cascaded && sunMarked && bindLightBuffer(*frame, viewport)) device->clear(0, 0, 1, 0, 1.0f, 0);
        sunMarked = sunMarked || cascaded;
        renderSunLight(*this, sun, viewport);
    }
    for (const SpotLightRecord& spot : lights.spots) renderSpotLight(*this, spot, viewport);
    for (const PointLightRecord& point : lights.points) renderPointLight(*this, point, viewport);

    // Still 0 when nothing filled the buffer, for instance with no lights or when the only sun had
    // no program. Clearing here keeps old light out of the frame.
    if (!lightBufferCleared && bindLightBuffer(*frame, viewport)) clearLightBuffer();
}

// With three cascades the order is: pixels beyond box 2 unshadowed, pixels beyond box 1 with
// shadow map 2, pixels beyond box 0 with shadow map 1, and the rest with shadow map 0. Stencil
// value 1 closes the pixels already lit, so one sun lights a pixel once. Shadow maps are drawn one
// at a time, just before their use.
void renderSunLight(ShadowMapSet& set, const SunLightRecord& r, const int32_t* viewport)
{
    FrameRenderer* frame = pipelineFrameRenderer();
    RenderDevice* device = renderDevice();
    LightShaders* shaders = lightShaders();
    if (!frame || !device || !shaders || !bindLightBuffer(*frame, viewport)) return;
    // Without a shadow surface (or its casters) the sun is drawn unshadowed.
    const int n = r.cascadeCount > 0 && r.light && drawsShadows(r.views[0]) ? r.cascadeCount : 0;
    Ozra::float2 uv0, uv1;
    screenTexCoords(*frame, uv0, uv1);
    const ShaderVariantCache& cache = shaders->sun;
    // A draw whose program is missing is left out (the bound one belongs to another pass).

    if (n == 0) {
        device->setColorWriteMask(0xF);
        device->setDepthBias(0, 0);
        stencilOff(*device);
        if (bindSunLight(r.unshadowed, true)) {
            set.setLightBlend(2);
            device->setCullMode(kCullNone);
            device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
            drawFullScreenQuad(0.5f, uv0, uv1);
        }
    } else {
        // Beyond the outermost cascade: unshadowed light, marked 1.
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setDepthWrite(0, 0);
        device->setColorWriteMask(0xF);
        stencilTest(*device, D3DCMP_ALWAYS, kSunStencil, D3DSTENCILOP_REPLACE);
        const ShaderProgram* program = bindSunLight(r.unshadowed, false);
        device->setCullMode(kFarSide);
        // Mode 1 leaves the flag at 0, because pixels inside the outermost box are not written
        // yet.
        set.setLightBlend(1);
        LightVolume& volume = scratchVolume();
        addCascadeBox(volume, r.cascades[n - 1]);
        if (program) volume.draw();
        clearRotation(program, cache);

        // Cascades n-1 .. 1, each lighting what lies beyond the next one in and is not yet marked.
        for (int k = n - 1; k >= 1; --k) {
            renderShadowMap(*r.light, *r.views[k].shadow, r.views[k].view, k, CasterVariant::kDirLight, nullptr);
            bindLightBuffer(*frame, viewport);
            // The flag is still 0 during the frame's first sun, where overwriting is right because
            // the stencil keeps the cascades' pixels apart. For a later sun it is 1 and the light
            // is added.
            device->setBlend(set.lightBufferCleared ? kBlendAdd : kBlendOff);
            device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
            device->setDepthWrite(0, 0);
            device->setColorWriteMask(0xF);
            stencilTest(*device, D3DCMP_NOTEQUAL, kSunStencil);
            program = bindSunLight(r.views[k], false);
            device->setCullMode(kFarSide);
            LightVolume& inner = scratchVolume();
            addCascadeBox(inner, r.cascades[k - 1]);
            if (program) inner.draw();
            // The same box again with colour writes off sets the pixels just lit to 1, so nearer
            // cascades and the closing quad skip them.
            device->setColorWriteMask(0);
            stencilTest(*device, D3DCMP_NOTEQUAL, kSunStencil, D3DSTENCILOP_REPLACE);
            if (program) inner.draw();
            clearRotation(program, cache);
        }

        // Cascade 0 over what is left.
        renderShadowMap(*r.light, *r.views[0].shadow, r.views[0].view, 0, CasterVariant::kDirLight, nullptr);
        bindLightBuffer(*frame, viewport);
        program = bindSunLight(r.views[0], true);
        if (program) {
            // Together with the marked pixels this quad completes the screen, so mode 2 may
            // declare the buffer filled.
            set.setLightBlend(2);
            device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
            device->setDepthWrite(0, 0);
            device->setColorWriteMask(0xF);
            stencilTest(*device, D3DCMP_NOTEQUAL, kSunStencil);
            device->setCullMode(kCullNone);
            // The stencil alone selects the pixels for the quad; a depth test could reject some
            // that no cascade has lit.
            device->setDepthTest(0, 0, D3DCMP_LESSEQUAL);
            drawFullScreenQuad(r.cascades[0].sliceFar, uv0, uv1);
            clearRotation(program, cache);
        }
    }
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    device->setColorWriteMask(0xF);
    stencilOff(*device);
    device->setCullMode(kCullNone);
}

// The shadow map is drawn before the light buffer is bound, and the blend is set after it, since
// mode 0 may clear the bound target.
void renderSpotLight(ShadowMapSet& set, const SpotLightRecord& r, const int32_t* viewport)
{
    FrameRenderer* frame = pipelineFrameRenderer();
    RenderDevice* device = renderDevice();
    if (!frame || !device || !frame->queue) return;
    if (drawsShadows(r) && r.light) renderShadowMap(*r.light, *r.shadow, r.view, r.shadowFace, 0, nullptr);
    const Ozra::ViewFrustum& camera = frame->queue->view().frustum;
    // The margin is twice the near distance, because the camera's near plane can cut into the
    // pyramid's near side while the eye is still just outside it.
    const bool inside = r.view.frustum.planes.containsPointMargin(camera.position, -2 * camera.nearDistance) != 0;
    LightVolume& volume = scratchVolume();
    volume.addSpotPyramid(r.view.frustum);
    volume.clampToFarPlane(camera);
    if (!bindLightBuffer(*frame, viewport)) return;
    set.setLightBlend(0);
    beginScene(*device);
    drawLightVolume(&r, nullptr, volume, inside, true);
    endScene(*device);
}

void renderPointLight(ShadowMapSet& set, const PointLightRecord& r, const int32_t* viewport)
{
    FrameRenderer* frame = pipelineFrameRenderer();
    RenderDevice* device = renderDevice();
    if (!frame || !device || !frame->queue) return;
    if (drawsShadows(r) && r.light)
        for (int face = 0; face < 6; ++face) {
            const ShadowMapEntry& atlas = *r.faces[face].shadow;
            // Two cells are stacked in the atlas height, so a height of 1024 gives cells of side
            // 512.
            const ViewportRect cell = pointAtlasCell(face, atlas.height / 2);
            renderShadowMap(*r.light, atlas, r.faces[face].view, face, 0, &cell);
        }
    const Ozra::ViewFrustum& camera = frame->queue->view().frustum;
    const Ozra::float3 d = camera.position - r.position;
    // Compared as squares to avoid a root: with range 5, an eye closer than 10 units (squared
    // distance below 100) counts as inside. The far-side draw also works from outside, only
    // covering more pixels, so a generous limit is harmless to coverage.
    const bool inside = Ozra::dot(d, d) < (2 * r.range) * (2 * r.range);
    LightVolume& volume = scratchVolume();
    volume.addIcosahedron(r.position, r.range);
    volume.clampToFarPlane(camera);
    if (!bindLightBuffer(*frame, viewport)) return;
    set.setLightBlend(0);
    beginScene(*device);
    drawLightVolume(nullptr, &r, volume, inside, false);
    endScene(*device);
}

// Exactly one of spot and point is expected; point is dereferenced when spot is null. The caller
// binds the light buffer, sets the blend and opens the scene.
void drawLightVolume(const SpotLightRecord* spot, const PointLightRecord* point, const LightVolume& volume,
                     bool cameraInside, bool useStencil)
{
    FrameRenderer* frame = pipelineFrameRenderer();
    RenderDevice* device = renderDevice();
    LightShaders* shaders = lightShaders();
    if (!frame || !device || !shaders || !frame->queue) return;
    // 254 volumes use up the stencil values above the sun's: start again from a clear stencil.
    if (frame->stencilRef < kFirstVolumeStencil) {
        device->clear(0, 0, 1, 0, 1.0f, 0);
        frame->stencilRef = kFirstVolumeStencil;
    }
    // Each volume takes a fresh value, used or not, so marks left by earlier volumes do not match
    // and no clear is needed between them.
    const uint32_t ref = frame->stencilRef++;
    device->setDepthWrite(0, 0);
    // From inside, the near side is behind the eye or cut by the near plane, so the far side is
    // drawn with the depth test reversed.
    if (cameraInside) {
        device->setDepthTest(1, 0, D3DCMP_GREATEREQUAL);
        device->setColorWriteMask(0xF);
        stencilOff(*device);
        device->setCullMode(kFarSide);
    } else if (useStencil) {
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setColorWriteMask(0);
        // The mark is written on depth failure: the far side fails where the scene is in front of
        // it. The near side then passes where the scene is behind it, and both together leave only
        // the scene within the volume. If the geometry program is missing nothing is marked, so
        // nothing is lit.
        device->setStencil(1, D3DCMP_ALWAYS, ref, 255, D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP,
                           255);
        device->setCullMode(kFarSide);
        if (bindGeometry(frame->queue->view())) volume.draw();
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setColorWriteMask(0xF);
        stencilTest(*device, D3DCMP_EQUAL, ref);
        device->setCullMode(kNearSide);
    } else {
        // Without the stencil step, pixels whose scene lies behind the whole volume run the light
        // program too.
        device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
        device->setColorWriteMask(0xF);
        stencilOff(*device);
        device->setCullMode(kNearSide);
    }
    const ShaderProgram* program = spot ? bindSpotLight(*spot) : bindPointLight(*point);
    if (program) volume.draw();
    clearRotation(program, spot ? static_cast<const ShaderVariantCache&>(shaders->spot) : shaders->point);
    // Blending ends switched off, so every light has to choose its blend again before drawing.
    device->setCullMode(kNearSide);
    device->setBlend(kBlendOff);
    device->setDepthTest(1, 0, D3DCMP_LESSEQUAL);
    stencilOff(*device);
}

void renderLightPass(FrameRenderer& frame, const int32_t* viewport)
{
    if (!frame.targets || !frame.queue) return;
    ShadowMapSet* set = frameShadowMaps();
    const auto* lights = dynamic_cast<const PipelineLightLists*>(frame.queue->lightLists());
    if (set && lights) {
        set->renderLights(viewport, *lights);
        return;
    }
    RenderDevice* device = renderDevice();
    // Reached when there is no shadow map set or the queue's lists are of another type; the buffer
    // then holds no light instead of old contents.
    if (device && device->device() && bindLightBuffer(frame, viewport)) device->clear(1, 0, 0, 0, 1.0f, 0);
}

}  // namespace Ozra_render
