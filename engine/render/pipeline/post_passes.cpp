/*
 * Gathers the frame values the final-image effects read, binds their programs and sets the device
 * up around their draws. Parameters are found by name in the program's chain, and setting one does
 * nothing when the program or the name is absent, so a pass needs to test ok() only once before it
 * draws.
 */
#include "engine/render/pipeline/post_passes.h"

#include "engine/render/pipeline/effect_passes.h"
#include "engine/render/device/render_dx9.h"
#include "engine/render/queue/render_queue.h"
#include "engine/render/pipeline/frame_renderer.h"

namespace Ozra_render {

PostFrame postFrameOf(const RenderQueue& queue, const TargetSet& targets)
{
    PostFrame f;
    const FrameRenderer* frame = pipelineFrameRenderer();
    // Both sizes must be non-zero; otherwise the target set's size is used, and with it the
    // default viewport.
    if (frame && frame->width && frame->height) {
        f.width = frame->width;
        f.height = frame->height;
    } else {
        f.width = targets.width;
        f.height = targets.height;
    }
    f.viewport = {0, 0, int32_t(f.width), int32_t(f.height)};
    if (frame && frame->viewport) {
        const int32_t* r = frame->viewport;
        f.viewport = {r[0], r[1], r[2], r[3]};
    }
    f.timeStep = queue.frameDelta();
    f.nearZ = queue.view().frustum.nearDistance;
    f.farZ = queue.view().frustum.farDistance;
    // With another renderer, or none, the struct's defaults stay: HDR mode 0 and A8R8G8B8 for both
    // formats.
    if (const auto* render = dynamic_cast<Render_DX9*>(getRender())) {
        f.hdrMode = render->deviceSettings.hdrMode;
        f.ldrFormat = render->deviceSettings.ldrFormat;
        f.hdrFormat = render->deviceSettings.hdrFormat;
    }
    if (RenderDevice* device = renderDevice()) f.randomTexture = device->deviceTextures[RenderDevice::kAoRandomVectors];
    return f;
}

PassProgram::PassProgram(BuiltinEffect& effect) : program_(effectProgramOf(effect)), chain_(effect.parameters())
{
    bind();
}

PassProgram::PassProgram(ShaderVariantCache& cache, uint32_t variant)
    : program_(effectVariantOf(cache, variant)), chain_(cache.parameters())
{
    bind();
}

void PassProgram::bind()
{
    if (program_ && !program_->isBound()) program_->bind();
}

void PassProgram::vector(const char* name, const Ozra::float4& value) const
{
    if (!program_) return;
    // The position in the chain is also the index into the program's constants, so both must come
    // from the same effect or cache.
    const int32_t i = chain_.indexOf(name);
    if (i >= 0) program_->constants[i].setFloat4(&value.x, 1);
}

void PassProgram::texture(const char* name, uintptr_t handle, uint32_t filter, uint32_t address) const
{
    if (!program_) return;
    const int32_t i = chain_.indexOf(name);
    if (i >= 0) program_->constants[i].setTexture(handle, filter, address, 0);
}

PassScene::PassScene()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device() || device->insideScene) return;
    device->device()->BeginScene();
    device->insideScene = 1;
    began_ = true;
}

PassScene::~PassScene()
{
    // Ends only a scene this object began. Made inside an open scene, it leaves both the scene and
    // the flag to whoever opened it.
    if (!began_) return;
    RenderDevice* device = renderDevice();
    device->device()->EndScene();
    device->insideScene = 0;
}

void setPassState()
{
    RenderDevice* device = renderDevice();
    if (!device || !device->device()) return;
    device->setBlend({0, 0, 1, 0, 1, 0});
    device->setDepthTest(0, 0, plat::d3d::D3DCMP_LESSEQUAL);
    device->setDepthWrite(0, 0);
    device->setCullMode(2);
}

}  // namespace Ozra_render
