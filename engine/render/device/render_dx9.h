// The Direct3D 9 renderer and its two emulated-screen variants, which show
// the frame rotated on one or two screens.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/render/render.h"
#include "engine/render/device/render_window.h"

namespace Ozra_render {

class Render_DX9 : public IRender {
public:
    Render_DX9() = default;
    // Releases only the settings copy; shutdown releases the device side.
    ~Render_DX9() override = default;

    RenderSettings* settings() override { return &settings_; }
    void shutdown() override;
    void setOutputWindow(IRenderWindow* window) override;
    void setOutputTexture(IRenderTexture* texture, int32_t face) override;
    void renderFrame(IRenderQueue* queue) override;
    void renderForward(IRenderQueue* queue) override;
    void renderObjectIds(IRenderQueue* queue) override;
    bool present() override;
    IRenderWindow* renderWindow(int32_t index) override;
    Material* createMaterial(const MaterialDesc& desc) override;
    IRenderTexture* copyTexture(IRenderTexture* source, uint32_t flags, uint32_t mipLimit) override;
    uint32_t queryMaterialPass(const MaterialDesc& desc, const char* name) override;
    IRenderTexture* loadTexture(Ozra::IFile* file, uint32_t flags, uint32_t mipLimit) override;
    IRenderTexture* createDynamicTexture(const DynamicTextureDesc& desc) override;
    IRenderMesh* createMesh(const MeshCreateInfo& info) override;
    IRenderQueue* createRenderQueue() override;
    const uint8_t* defaultFlags() override;
    bool isDeviceLost() override;
    bool resetDevice() override;
    virtual bool init(const RenderSettings& settings);

    // What the device supports (filled by init and device creation).
    RenderDeviceSettings deviceSettings;
    // The thread that ran init: device tests and resets run on it.
    uint64_t windowThreadId() const { return windowThread_; }
    bool deviceLostFlag() const { return deviceLost_; }
    IRenderWindow* outputWindow() const { return outputWindow_; }
    float outputWidth() const { return outputWidth_; }
    float outputHeight() const { return outputHeight_; }
    int32_t lastFrameNumber() const { return frameNumber_; }

protected:
    // Steps of renderFrame; the 3DS variant skips the frame-number ones.
    enum class FrameKind { Deferred, Forward, ObjectIds };
    void drawQueue(IRenderQueue* queue, FrameKind kind, bool trackFrameNumber);

    RenderSettings settings_;
    IRenderWindow* outputWindow_ = nullptr;
    IRenderTexture* outputTexture_ = nullptr;
    float outputWidth_ = 1.0f;
    float outputHeight_ = 1.0f;
    int32_t outputFace_ = -1;
    uint64_t windowThread_ = 0;
    std::atomic<uint8_t> deviceLost_{0};  // set by present (render thread), cleared by test or reset
    std::atomic<int32_t> frameNumber_{0};  // of the last drawn queue; handed to the device at present
};

// The emulated-screen present: blits each window through its rotated chain.
class IRender_Emu {
public:
    virtual ~IRender_Emu() = default;
    virtual void presentEmulated(IRenderWindow* first, IRenderWindow* second, int32_t angle) = 0;
};

class Render_GenericEmu : public Render_DX9, public IRender_Emu {
public:
    void presentEmulated(IRenderWindow* first, IRenderWindow* second, int32_t angle) override;
};

class Render_3DSEmu : public Render_DX9, public IRender_Emu {
public:
    // Keeps multi-buffered textures and the present's frame number as they are.
    void renderFrame(IRenderQueue* queue) override;
    void presentEmulated(IRenderWindow* first, IRenderWindow* second, int32_t angle) override;
};

// Runs call on the window thread and waits for it (directly when the caller
// is that thread). False, without running it, once the window thread has ended.
bool runOnWindowThread(uint64_t windowThread, void (*call)(void* argument), void* argument);

}  // namespace Ozra_render
