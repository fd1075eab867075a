// The render system: the renderer, the two render queues the game thread
// fills in turn, frame timing and the render flags, and the frame begin and
// end that hand frames to the scene and device task runners.
#pragma once

#include <cstdint>

#include "engine/core/input/render_hooks.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/loop/task_runner.h"
#include "engine/core/startup/startup_config.h"
#include "engine/render/render.h"

namespace Ozra {

class RenderSystem {
public:
    Ozra_render::IRender* renderer = nullptr;
    // Queues the game thread may fill: 1 after start, 2 once queue B exists.
    int32_t freeRenderQueues = 0;  // guarded by the device runner's lock
    Ozra_render::IRenderQueue* currentRenderQueue = nullptr;  // being filled this frame; null between frames
    Ozra_render::IRenderQueue* renderQueueA = nullptr;
    Ozra_render::IRenderQueue* renderQueueB = nullptr;
    // [0]: bit 0 of the last endFrame flags; [1]: sticky, cleared when a frame is presented.
    uint8_t frameFlags[2] = {};
    int32_t screenOrientation = 1;  // 1: unrotated
    uint32_t startupWord = 0;
    ScreenView* currentView = nullptr;
    float accumulatedTime = 0.0f;
    float frameDelta = 1.0f / 60.0f;
    float timeScale = 1.0f;
    int32_t frameCounter = 80000;
    CriticalSection lock;

    // The render flags word is start-up's (renderFlags, startup_config.h): bit 0
    // v-sync, 1 and 2 device options, 3 full screen, 4 resizable, 8 task runners,
    // 9 preload shaders. The render system reads it where it starts.
    void setFlags(uint32_t word) { setRenderFlags(word); }
    uint32_t flags() const { return renderFlags(); }
    // Orientation back to unrotated; the word itself is cleared, nothing reads it.
    void setStartupOption(uint32_t word);
    // Hands a line to the registered debug line target (the simple scene): mode 2
    // (depth-tested) when depthTested is set, else 4 (drawn on top).
    void drawDebugLine(const float3& a, const float3& b, const float4& colorA, const float4& colorB, bool depthTested);
};

// What one frame in flight hands to the runners.
struct FrameRecord {
    Ozra_render::IRender* renderer;
    Ozra_render::IRenderTexture* texture;  // always null: frames are drawn into views
    ScreenView* view;
    uint8_t frameFlags[2];
    Ozra_render::IRenderQueue* queue;
    uint32_t flags;
    float time;
    float frameDelta;
    int32_t frameCounter;
    int32_t* freeRenderQueues;
};

RenderSystem& renderSystem();
// "RenderScene": scene work and frame finishing. "Render": everything that draws with the device.
TaskRunner& sceneRunner();
TaskRunner& deviceRunner();
// The settings record the render system start filled.
Ozra_render::RenderSettings& renderSettings();
bool multithreadedRenderingActive();
// Frames draw each item's render id instead of the picture (bring-up and tests).
void setObjectIdFrames(bool on);

// Queues scene work on the scene runner (true) once multithreaded rendering
// is active; otherwise false and the caller does the work itself.
bool queueFrameTask(void (*function)(void*), void* argument, const char* label);
// Called once by the window thread: makes the renderer and queue A, binds the
// views' render windows and starts both runners. Leaves no renderer when
// creation failed (getRender then reads null).
void startRenderSystem(const RenderStartSettings& settings);
// The start's steps after the factory: queue A, the views' render windows,
// multithreaded rendering wanted from flags bit 8, both runners started.
void attachRenderer(Ozra_render::IRender* renderer);
// Prepares the frame (lost device, queue choice); true when mode is not 1.
bool beginFrame(ScreenView* view, int mode);
// Hands the frame to the runners; bit 0 marks it, bit 2 presents it.
void endFrame(uint32_t flags);
// The current view's picture size (0 x 0 between frames).
void screenSize(int32_t* width, int32_t* height);
// The shut-down list's render part: waits until both runners are idle and
// stops them; then deletes the queues and, after shutting its device side
// down, the renderer.
void stopRenderSystem();
// Back to the state before start, with fresh runners (tests).
void resetRenderSystemForTests();

}  // namespace Ozra
