/*
 * Chooses a renderer for the render mode, finds out which surface formats the adapter can draw to,
 * and passes render queues to the frame renderer and then to the screen. Start-up builds the
 * device first and the frame renderer last, and shutdown takes them down in reverse. A frame goes
 * in the order output, queue, present, and the queue's frame number is held in between so that
 * present can hand it to the device. The emulated variants reuse the same drawing path and add
 * their own rotated blit and present.
 */
#include "engine/render/device/render_dx9.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/render/frame_renderer.h"
#include "engine/render/materials/material.h"
#include "engine/render/device/render_device.h"
#include "engine/render/materials/render_mesh.h"
#include "engine/render/textures/render_texture.h"
#include "platform/os/os.h"

namespace Ozra_render {

using namespace plat::d3d;

namespace {

std::atomic<IRender*> g_render{nullptr};

// Format support on the adapter, as device creation asks it.
bool formatSupported(IDirect3D9* d3d, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)
{
    // The question is put for the default adapter, the hardware device type and an X8R8G8B8
    // display mode, so the answer holds for that combination only.
    return SUCCEEDED(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, type, format));
}

// The shadow maps' edge from OZRA_SHADOW_MAP_SIZE, a developer's setting (the tests that run the
// whole program use it to draw their frames at less cost): a power of two from 64 to 4096. Unset,
// the maps keep the device's size; any other value is said and ignored.
void applyShadowMapSizeSetting(RenderDeviceSettings& caps)
{
    const char* text = std::getenv("OZRA_SHADOW_MAP_SIZE");
    if (!text || !*text) return;
    char* end = nullptr;
    const long size = std::strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so "256px" leaves end on the 'p' and is
    // refused. A power of two shares no bit with the number below it: 128 & 127 is 0, while 96 &
    // 95 is 64 and fails.
    if (*end != '\0' || size < 64 || size > 4096 || (size & (size - 1)) != 0) {
        std::fprintf(stderr, "OZRA_SHADOW_MAP_SIZE \"%s\" is not a power of two from 64 to 4096; the shadow maps stay %d\n",
                     text, int(caps.shadowMapSize[0]));
        return;
    }
    // Both entries get the same size, so the maps stay square.
    caps.shadowMapSize[0] = caps.shadowMapSize[1] = int32_t(size);
}

}  // namespace

IRender* getRender() { return g_render; }
void setRender(IRender* render) { g_render = render; }

IRender* createRender(const RenderSettings& settings)
{
    Render_DX9* render = nullptr;
    // Mode 4 gets the two-window variant; every value besides 0, 1 and 4 falls through to the
    // generic one.
    if (settings.renderMode == 0 || settings.renderMode == 1) render = new Render_DX9;
    else if (settings.renderMode == 4) render = new Render_3DSEmu;
    else render = new Render_GenericEmu;
    // Set before init, so getRender already answers while the device is being made. The failure
    // path below has to clear it again before the object is deleted.
    g_render = render;
    if (render->init(settings)) return render;
    // Nothing may reach a renderer without a device: take it down again.
    std::fprintf(stderr, "The renderer could not create its Direct3D device (%ux%u, render mode %d)\n",
                 unsigned(settings.firstWindow.width), unsigned(settings.firstWindow.height), settings.renderMode);
    // Needed because init can fail after the RenderDevice was registered; the renderer's
    // destructor does not free it.
    render->shutdown();
    g_render = nullptr;
    delete render;
    return nullptr;
}

bool Render_DX9::init(const RenderSettings& settings)
{
    // Whichever thread calls init becomes the window thread, the one on which device tests and
    // resets must run.
    windowThread_ = plat::os::currentThreadId();
    auto* device = new RenderDevice;
    setRenderDevice(device);
    settings_ = settings;
    // Device creation writes the capability record first; the format checks below then overwrite
    // parts of it, so they must come after.
    if (!device->create(settings_, deviceSettings)) return false;

    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    RenderDeviceSettings& caps = deviceSettings;
    if (!formatSupported(d3d, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A2R10G10B10)) {
        // Without a 10-bit target, HDR is off: the HDR format equals the LDR one and the scale
        // stays neutral.
        caps.hdrMode = 0;
        caps.hdrFormat = caps.ldrFormat;
        caps.hdrScaling = 1.0f;
    } else {
        caps.hdrFormat = D3DFMT_A2R10G10B10;
        caps.hdrMode = 1;
        caps.hdrScaling = 32.0f;
        caps.lightBufferMode = 0;
        // Half-float support is asked only once the 10-bit format has passed. If it is there too,
        // it replaces the choice just made: mode 1 with scale 32 becomes mode 4 with scale 1, and
        // the light buffer uses the same format.
        if (formatSupported(d3d, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_A16B16G16R16F)) {
            caps.lightBufferMode = 2;
            caps.lightBufferFormat = D3DFMT_A16B16G16R16F;
            caps.hdrMode = 4;
            caps.hdrFormat = D3DFMT_A16B16G16R16F;
            caps.hdrScaling = 1.0f;
        }
    }
    // L8 takes one byte a pixel; the fallback takes four, but holds the single value as well.
    D3DFORMAT small = formatSupported(d3d, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_L8) ? D3DFMT_L8
                                                                                                 : D3DFMT_A8R8G8B8;
    caps.aoFormat = small;
    caps.alphaAccumulationFormat = small;
    // The checks stop at the first failure.
    caps.hardwareSrgb = formatSupported(d3d, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8) &&
                        formatSupported(d3d, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_DXT1) &&
                        formatSupported(d3d, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_DXT5) &&
                        formatSupported(d3d, D3DUSAGE_QUERY_SRGBWRITE, D3DRTYPE_SURFACE, caps.ldrFormat);
    d3d->Release();
    // Applied after device creation, because the setting replaces the size already in the record
    // and the warning prints that size.
    applyShadowMapSizeSetting(caps);

    setFrameRenderer(createFrameRenderer());
    outputWidth_ = float(settings_.firstWindow.width);
    outputHeight_ = float(settings_.firstWindow.height);
    return true;
}

void Render_DX9::shutdown()
{
    // The frame renderer goes first, so its destructor still finds a live device. Deleting null
    // does nothing, which lets this run after an init that stopped halfway.
    delete frameRenderer();
    setFrameRenderer(nullptr);
    delete renderDevice();
    setRenderDevice(nullptr);
}

void Render_DX9::setOutputWindow(IRenderWindow* window)
{
    outputWindow_ = window;
    // Window and texture outputs exclude each other: setting one clears the other. A null window
    // clears both but keeps the last output size.
    outputTexture_ = nullptr;
    outputFace_ = -1;
    if (window) {
        int32_t w = 0, h = 0;
        window->requestedSize(&w, &h);
        outputWidth_ = float(w);
        outputHeight_ = float(h);
    }
}

void Render_DX9::setOutputTexture(IRenderTexture* texture, int32_t face)
{
    outputTexture_ = texture;
    outputFace_ = face;
    // The output size is not updated here, so it still tells the size of the last window.
    outputWindow_ = nullptr;
}

void Render_DX9::drawQueue(IRenderQueue* queue, FrameKind kind, bool trackFrameNumber)
{
    IFrameRenderer* frame = frameRenderer();
    if (!frame || !queue) return;
    // The buffers of multi-buffered textures are picked by frame number, so this comes before
    // anything is drawn with them.
    if (trackFrameNumber) RenderTextureMulti::selectFrameBuffers(queue->frameNumber());
    if (outputTexture_) frame->beginTextureFrame(outputTexture_, outputFace_);
    else frame->beginWindowFrame(outputWindow_);
    frame->prepareQueue(queue);
    if (trackFrameNumber) frameNumber_ = queue->frameNumber();
    if (kind == FrameKind::Deferred) frame->renderDeferred(queue->viewport(), queue->viewport());
    else if (kind == FrameKind::Forward) frame->renderForward();
    else frame->renderObjectIds();
    frame->endFrame();
}

void Render_DX9::renderFrame(IRenderQueue* queue)
{
    drawQueue(queue, FrameKind::Deferred, true);
}

void Render_DX9::renderForward(IRenderQueue* queue)
{
    drawQueue(queue, FrameKind::Forward, true);
}

void Render_DX9::renderObjectIds(IRenderQueue* queue)
{
    drawQueue(queue, FrameKind::ObjectIds, true);
}

bool Render_DX9::present()
{
    RenderDevice* device = renderDevice();
    bool presented = true;
    if (device && device->device()) {
        // The field is a plain int32_t, so atomic_ref makes this one store atomic.
        std::atomic_ref<int32_t>(device->frameNumber).store(frameNumber_);
        // Only a lost device makes present return false; a missing device or another error code
        // still returns true.
        if (device->device()->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) {
            deviceLost_ = 1;
            presented = false;
        }
    }
    // While lost, slow the caller to ten tries a second until a reset.
    if (deviceLost_) plat::os::sleepMs(100);
    return presented;
}

IRenderWindow* Render_DX9::renderWindow(int32_t index)
{
    RenderDevice* device = renderDevice();
    if (!device || (index != 0 && index != 1)) return nullptr;
    return device->window(size_t(index));
}

Material* Render_DX9::createMaterial(const MaterialDesc& desc)
{
    auto* material = new Material;
    material->build(desc);
    return material;
}

uint32_t Render_DX9::queryMaterialPass(const MaterialDesc& desc, const char* name)
{
    // The namespace is spelled out because the member of the same name hides the free function;
    // without it the call would recurse forever.
    return Ozra_render::queryMaterialPass(desc, name);
}

IRenderTexture* Render_DX9::copyTexture(IRenderTexture* source, uint32_t flags, uint32_t mipLimit)
{
    if (!source) return nullptr;
    auto* texture = new RenderTexture;
    // The caller owns the returned texture. A failed copy is deleted here, so no half-built object
    // gets out.
    if (texture->copyFrom(source, flags, int32_t(mipLimit))) return texture;
    delete texture;
    return nullptr;
}

IRenderTexture* Render_DX9::loadTexture(Ozra::IFile* file, uint32_t flags, uint32_t mipLimit)
{
    if (!file) return nullptr;
    auto* texture = new RenderTexture;
    if (texture->loadFromFile(file, flags, int32_t(mipLimit))) return texture;
    delete texture;
    return nullptr;
}

IRenderTexture* Render_DX9::createDynamicTexture(const DynamicTextureDesc& desc)
{
    return createDynamicRenderTexture(desc.kind, desc.formatCode, desc.flags, desc.width, desc.height, "Memory");
}

IRenderMesh* Render_DX9::createMesh(const MeshCreateInfo& info)
{
    auto* mesh = new RenderMesh;
    if (mesh->fill(info)) return mesh;
    delete mesh;
    return nullptr;
}

IRenderQueue* Render_DX9::createRenderQueue()
{
    return new RenderQueue(uint32_t(deviceSettings.renderQueueCapacity), deviceSettings.textureSkinning != 0);
}

const uint8_t* Render_DX9::defaultFlags()
{
    static uint8_t flags[5];
    flags[0] = 1;
    flags[1] = 0;
    flags[2] = 1;
    flags[3] = 1;
    flags[4] = 1;
    return flags;
}

void Render_GenericEmu::presentEmulated(IRenderWindow* first, IRenderWindow*, int32_t angle)
{
    auto* window = dynamic_cast<RenderWindow*>(first);
    // The cast also gives null for a null argument, so one test covers both a missing window and
    // one of another type.
    if (!window) return;
    blitRotated(window, angle);
    presentRotated(window, angle);
    // The bound-state cache is marked unknown after the blits, so the next setters bind afresh
    // rather than trust stale entries.
    if (RenderDevice* device = renderDevice()) device->invalidateState();
}

void Render_3DSEmu::renderFrame(IRenderQueue* queue)
{
    // With false, the frame number is not recorded and present hands over the earlier one. The
    // forward and object-id draws are inherited and still track it.
    drawQueue(queue, FrameKind::Deferred, false);
}

void Render_3DSEmu::presentEmulated(IRenderWindow* first, IRenderWindow* second, int32_t angle)
{
    auto* a = dynamic_cast<RenderWindow*>(first);
    auto* b = dynamic_cast<RenderWindow*>(second);
    if (!a) return;
    blitRotated(a, angle);
    // The second screen is optional, but the paired present is called either way and receives null
    // for it.
    if (b) blitRotated(b, angle);
    presentRotatedPair(a, b, angle);
    if (RenderDevice* device = renderDevice()) device->invalidateState();
}

}  // namespace Ozra_render
