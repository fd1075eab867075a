// The one object through which the rest of the system reaches the graphics
// device: resource creation, drawing a frame's render queue, presentation and
// lost-device handling. Made once by createRender on the window thread.
#pragma once

#include <cstdint>

#include "engine/render/queue/render_queue.h"
#include "engine/render/device/render_settings.h"

namespace Ozra {
class IFile;
}
struct MeshCreateInfo;

namespace Ozra_render {

class IRenderTexture;
class IRenderMesh;
class RenderEffect;
class Material;
struct MaterialDesc;
using ::MeshCreateInfo;

// A texture made in memory: format code, kind (1 2D, 2 cube, 3 volume),
// creation flags, width (the edge of cube and volume textures), height.
struct DynamicTextureDesc {
    uint32_t formatCode;
    uint32_t kind;
    uint32_t flags;
    uint32_t width;
    uint32_t height;
};

class IRender {
public:
    virtual ~IRender() = default;
    virtual RenderSettings* settings() = 0;
    // Releases the device side (frame renderer and device).
    virtual void shutdown() = 0;
    virtual void setOutputWindow(IRenderWindow* window) = 0;
    virtual void setOutputTexture(IRenderTexture* texture, int32_t face) = 0;
    virtual void renderFrame(IRenderQueue* queue) = 0;
    virtual void renderForward(IRenderQueue*) {}
    // The queue's items drawn with their identification values (render id) instead of colours.
    virtual void renderObjectIds(IRenderQueue*) {}
    // False when the device reported itself lost.
    virtual bool present() = 0;
    // 0 the main window, 1 the second one when there is one; else null.
    virtual IRenderWindow* renderWindow(int32_t index) = 0;
    virtual Material* createMaterial(const MaterialDesc& desc) = 0;
    // Texture creation flags for a material parameter (0x1000, or 0x1008 gamma coded; 0 unknown).
    virtual uint32_t queryMaterialPass(const MaterialDesc&, const char*) { return 0; }
    virtual IRenderTexture* copyTexture(IRenderTexture*, uint32_t, uint32_t) { return nullptr; }
    virtual IRenderTexture* loadTexture(Ozra::IFile* file, uint32_t flags, uint32_t mipLimit) = 0;
    virtual IRenderTexture* createDynamicTexture(const DynamicTextureDesc& desc) = 0;
    virtual IRenderMesh* createMesh(const MeshCreateInfo& info) = 0;
    virtual IRenderQueue* createRenderQueue() = 0;
    // A new effect by its name (the registered factory); null for an unknown name.
    virtual RenderEffect* createEffect(const char* name);
    // Five bytes: 1, 0, 1, 1, 1.
    virtual const uint8_t* defaultFlags() = 0;
    // True when a reset is needed (size change, or a lost device that can be reset now).
    virtual bool isDeviceLost() { return false; }
    virtual bool resetDevice() { return false; }
};

// Builds the renderer for settings.renderMode (0, 1: Render_DX9; 4:
// Render_3DSEmu; others: Render_GenericEmu). When init fails the renderer is
// deleted, the global pointer cleared, the reason printed, and null returned.
IRender* createRender(const RenderSettings& settings);
// The process's renderer (null before createRender or after a failed one).
IRender* getRender();
// Replaces the global pointer (the shut-down path clears it after deleting).
void setRender(IRender* render);

}  // namespace Ozra_render
