/*
 * Runs the frame cycle between the game thread and two task runners. beginFrame picks a render
 * queue for the game to fill; endFrame packs the frame's state into a record and passes it to the
 * scene runner, which finishes the queue and hands it to the device runner to draw. With
 * multithreaded rendering off, the game thread goes through the same finish and draw steps itself.
 * Two queues take turns, and a count of free ones holds the game thread back when it gets ahead.
 * Stopping waits for both runners before queues and renderer are deleted.
 */
#include "engine/render/render_system.h"

#include <atomic>
#include <memory>

#include "engine/render/2d/debug_line_target.h"
#include "engine/render/device/render_resource.h"
#include "engineslowlevel/corelib/common/timer.h"

namespace Ozra {

using Ozra_render::IRenderQueue;

namespace {

struct Runners {
    std::unique_ptr<TaskRunner> scene = std::make_unique<TaskRunner>("RenderScene");
    std::unique_ptr<TaskRunner> device = std::make_unique<TaskRunner>("Render");
};

Runners& runners()
{
    static Runners* r = new Runners;  // stopped by the shut-down list, never by a static destructor
    return *r;
}

// Game-thread state of the frame cycle.
std::atomic<uint8_t> g_multithreadedActive{0};
// The mode asked for. beginFrame copies it to the active flag, so the switch happens between
// frames.
std::atomic<uint8_t> g_multithreadedWanted{0};
// Records of queued frames. They live here because the runners read them after endFrame has
// returned. A slot is reused only after three other frames, while the two queues limit how many
// can be in flight.
FrameRecord g_frames[4];
std::atomic<bool> g_objectIdFrames{false};
int g_frameIndex = 0;
// Set when the next multithreaded endFrame has to open a deferred release frame. Presenting sets
// it again, so several endFrame calls before one present share a single release frame.
uint8_t g_deferredReleasePending = 1;
bool g_timed = false;
int64_t g_previousPresent = 0;

void queueOn(TaskRunner& runner, void (*function)(void*), void* argument, const char* label,
             int32_t* counter = nullptr)
{
    Task task;
    task.function = function;
    task.argument = argument;
    task.label = label;
    task.doneCounter = counter;
    runner.queue(task);
}

void openQueue(void* queue) { static_cast<IRenderQueue*>(queue)->open(); }
void closeQueue(void* queue) { static_cast<IRenderQueue*>(queue)->close(); }

// Opens (or closes) both queues on the device runner; a missing queue B is
// made first, and its opening brings the free count to 2.
void initQueues()
{
    RenderSystem& rs = renderSystem();
    queueOn(deviceRunner(), &openQueue, rs.renderQueueA, "init A");
    // Stays null when queue B already exists: B is then part of the free count, and raising it
    // again would let the game thread fill a queue that is still being drawn.
    int32_t* counter = nullptr;
    if (!rs.renderQueueB) {
        rs.renderQueueB = rs.renderer->createRenderQueue();
        counter = &rs.freeRenderQueues;
    }
    queueOn(deviceRunner(), &openQueue, rs.renderQueueB, "init B", counter);
}

void closeQueues()
{
    RenderSystem& rs = renderSystem();
    if (rs.renderQueueA) queueOn(deviceRunner(), &closeQueue, rs.renderQueueA, "close A");
    if (rs.renderQueueB) queueOn(deviceRunner(), &closeQueue, rs.renderQueueB, "close B");
}

// Device runner: draws the record's queue into its view's window and makes
// the queue ready for its next filling. A frame without a view only hands
// its queue back.
void renderCurrentQueue(void* arg)
{
    auto* frame = static_cast<FrameRecord*>(arg);
    IRenderQueue* queue = frame->queue;
    Ozra_render::IRenderWindow* window = frame->view ? frame->view->renderWindow() : nullptr;
    if (window) frame->renderer->setOutputWindow(window);
    queue->close();
    if (window) {
        if (g_objectIdFrames.load(std::memory_order_relaxed)) frame->renderer->renderObjectIds(queue);
        else frame->renderer->renderFrame(queue);
    }
    // Done even when nothing was drawn. The multithreaded path of beginFrame does not open the
    // queue, so it has to come back empty and open before it counts as free.
    queue->clear();
    queue->open();
}

// Gives the frame's queue its viewport (the view's letterboxed picture), frame flags and time values.
void finishQueue(FrameRecord* frame)
{
    if (frame->view) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        float aspect = 1.0f;
        frame->view->computeLetterbox(&x, &y, &w, &h, &aspect);
        // Turns position and size into edges: a picture at (0, 60) of 1280 x 600 gives {0, 60,
        // 1280, 660}.
        int32_t rect[4] = {x, y, x + w, y + h};
        frame->queue->setViewport(rect);
    }
    frame->queue->setFrameFlags(frame->frameFlags);
    frame->queue->setTime(frame->time, frame->frameCounter, frame->frameDelta);
}

// Scene runner: finishes the frame's queue and passes it to the device runner.
void renderStop(void* arg)
{
    auto* frame = static_cast<FrameRecord*>(arg);
    finishQueue(frame);
    // The counter goes up when the draw is done, not when it is queued; that is what releases a
    // beginFrame waiting for a free queue.
    queueOn(deviceRunner(), &renderCurrentQueue, frame, "Render current RQ", frame->freeRenderQueues);
}

void presentFrame(void* renderer)
{
    static_cast<Ozra_render::IRender*>(renderer)->present();
    Ozra_render::endDeferredReleaseFrame();
}

// Goes by way of the scene runner so that the present reaches the device runner behind the draws
// queued there by earlier "Render stop" tasks.
void remotePresent(void* renderer)
{
    queueOn(deviceRunner(), &presentFrame, renderer, "Present");
}

}  // namespace

void RenderSystem::setStartupOption(uint32_t)
{
    screenOrientation = 1;
    startupWord = 0;
}

void RenderSystem::drawDebugLine(const float3& a, const float3& b, const float4& colorA, const float4& colorB,
                                 bool depthTested)
{
    // The pointer is loaded once, so a target change between the test and the call cannot turn it
    // null. With no target the line is dropped.
    if (Ozra_render::IDebugLineTarget* target = Ozra_render::debugLineTarget())
        target->drawLine(a, b, colorA, colorB, depthTested ? 2 : 4);
}

RenderSystem& renderSystem()
{
    static RenderSystem* rs = new RenderSystem;  // lives for the whole process
    return *rs;
}

TaskRunner& sceneRunner() { return *runners().scene; }
TaskRunner& deviceRunner() { return *runners().device; }

Ozra_render::RenderSettings& renderSettings()
{
    static Ozra_render::RenderSettings* settings = new Ozra_render::RenderSettings;
    return *settings;
}

// Read on the device runner at the moment of drawing, so frames already queued can be affected
// too.
void setObjectIdFrames(bool on) { g_objectIdFrames.store(on, std::memory_order_relaxed); }

bool multithreadedRenderingActive() { return g_multithreadedActive != 0; }

// The argument is passed on as a bare pointer: after a true result it must stay valid until the
// task has run.
bool queueFrameTask(void (*function)(void*), void* argument, const char* label)
{
    if (!g_multithreadedActive) return false;
    queueOn(sceneRunner(), function, argument, label);
    return true;
}

void startRenderSystem(const RenderStartSettings& start)
{
    RenderSystem& rs = renderSystem();
    rs.setStartupOption(start.startupOption);

    const uint32_t flags = rs.flags();
    Ozra_render::RenderSettings& settings = renderSettings();
    settings.firstWindow = start.firstWindow;
    settings.secondWindow = start.secondWindow;
    settings.renderMode = start.renderMode;
    settings.vsync = flags & 1;
    settings.flagBit2 = (flags >> 2) & 1;
    settings.flagBit1 = (flags >> 1) & 1;
    // Overrides the value copied in with firstWindow, so it must follow that copy. Flags 0x309
    // (bits 0, 3, 8 and 9) give vsync 1, windowed 0 and preloadShaders 1.
    settings.firstWindow.windowed = (flags & 8) ? 0 : 1;
    settings.preloadShaders = (flags >> 9) & 1;

    if (Ozra_render::IRender* renderer = Ozra_render::createRender(settings)) attachRenderer(renderer);
}

void attachRenderer(Ozra_render::IRender* renderer)
{
    RenderSystem& rs = renderSystem();
    // Only notes the wish; the next beginFrame sees the difference, makes queue B and switches
    // over.
    g_multithreadedWanted = (rs.flags() >> 8) & 1;
    rs.renderer = renderer;
    rs.renderQueueA = rs.renderer->createRenderQueue();
    rs.freeRenderQueues = 1;

    screenView(0).setRenderWindow(rs.renderer->renderWindow(0));
    screenView(1).setRenderWindow(rs.renderer->renderWindow(1));

    sceneRunner().start();
    deviceRunner().start();
}

bool beginFrame(ScreenView* view, int mode)
{
    RenderSystem& rs = renderSystem();
    Ozra_render::IRender* renderer = rs.renderer;
    if (!renderer) return mode != 1;

    // A lost device (or a new window size): reset it with nothing drawing.
    if (renderer->isDeviceLost()) {
        // The scene runner is emptied first because its tasks queue draws on the device runner. In
        // the other order a draw could still arrive after the device runner was found idle.
        sceneRunner().waitIdle();
        if (g_multithreadedActive) closeQueues();
        deviceRunner().waitIdle();
        do {
            renderer->resetDevice();
        } while (renderer->isDeviceLost());
        if (g_multithreadedActive) initQueues();
    }

    // Taken before the swap below. If A is Q1 and B is Q2, this frame fills Q1 and the swap makes
    // Q2 the A of the next frame.
    rs.currentRenderQueue = rs.renderQueueA;
    if (g_multithreadedWanted != g_multithreadedActive) {
        g_multithreadedActive = g_multithreadedWanted.load();
        sceneRunner().waitIdle();
        if (g_multithreadedActive) initQueues();
        else closeQueues();
        // Ensures the queued opens or closes have run; after a first switch the free count has
        // thus reached 2 before it is waited on.
        deviceRunner().waitIdle();
    }
    if (g_multithreadedActive) {
        // Waits while both queues are in flight; the frame fills the one that was A.
        deviceRunner().waitCounter(&rs.freeRenderQueues);
        std::swap(rs.renderQueueA, rs.renderQueueB);
    } else {
        rs.currentRenderQueue->open();
    }
    rs.currentView = view;
    return mode != 1;
}

void endFrame(uint32_t flags)
{
    RenderSystem& rs = renderSystem();
    rs.frameFlags[0] = flags & 1;
    IRenderQueue* queue = rs.currentRenderQueue;
    ScreenView* view = rs.currentView;

    // Without a frame begun there is no queue to hand on.
    if (queue && rs.renderer) {
        // Copies frameFlags[1] before this call updates it. Calls with flags 1 and then 5 after a
        // present record {1, 0} and {1, 1}; the second one presents and clears the byte again.
        FrameRecord record{rs.renderer, nullptr,          view,          {rs.frameFlags[0], rs.frameFlags[1]},
                           queue,       flags,            rs.accumulatedTime, rs.frameDelta,
                           rs.frameCounter, &rs.freeRenderQueues};
        rs.currentRenderQueue = nullptr;
        if (g_multithreadedActive) {
            g_frameIndex = (g_frameIndex + 1) % 4;
            if (g_deferredReleasePending) {
                Ozra_render::beginDeferredReleaseFrame();
                g_deferredReleasePending = 0;
            }
            g_frames[g_frameIndex] = record;
            queueOn(sceneRunner(), &renderStop, &g_frames[g_frameIndex], "Render stop");
        } else {
            // Without the runners the game thread draws the frame itself.
            finishQueue(&record);
            renderCurrentQueue(&record);
            // Drawing leaves the queue open for the multithreaded path; inline, beginFrame opens
            // it anew for each frame.
            queue->close();
        }
    }
    if (flags & 1) rs.frameFlags[1] = 1;

    bool present = (flags & 4) && view;
    rs.currentView = nullptr;
    if (!present) return;

    rs.frameFlags[1] = 0;
    g_deferredReleasePending = 1;
    if (rs.renderer) {
        // Inline, nothing is in flight: dropped resources were deleted at once.
        if (g_multithreadedActive) queueOn(sceneRunner(), &remotePresent, rs.renderer, "Remote Present");
        else rs.renderer->present();
    }

    int64_t now = clockMicroseconds();
    if (g_timed) {
        int64_t elapsed = now - g_previousPresent;
        // Microseconds to scaled seconds: 20000 elapsed at timeScale 0.5 gives 0.01. The first
        // present has no earlier one to measure from and keeps the delta already set.
        rs.frameDelta = float(double(elapsed) * rs.timeScale / 1000000.0);
    }
    g_timed = true;
    g_previousPresent = now;
    // Counter and time move only on a present, so the endFrame calls leading up to it, and the
    // presenting one, record the same values.
    ++rs.frameCounter;
    rs.accumulatedTime += rs.frameDelta;
}

void screenSize(int32_t* width, int32_t* height)
{
    ScreenView* view = renderSystem().currentView;
    *width = *height = 0;
    if (view) view->pictureSize(width, height);
}

void stopRenderSystem()
{
    RenderSystem& rs = renderSystem();
    // Nothing may still be queued to draw with, or present, the renderer.
    sceneRunner().waitIdle();
    deviceRunner().waitIdle();
    sceneRunner().stop();
    deviceRunner().stop();
    rs.currentRenderQueue = nullptr;
    delete rs.renderQueueA;
    delete rs.renderQueueB;
    rs.renderQueueA = rs.renderQueueB = nullptr;
    rs.freeRenderQueues = 0;
    // Runs after the queues are gone but while the renderer still exists, since the renderer is
    // shut down and deleted next.
    Ozra_render::flushDeferredRelease();
    if (rs.renderer) {
        screenView(0).setRenderWindow(nullptr);
        screenView(1).setRenderWindow(nullptr);
        rs.renderer->shutdown();
        delete rs.renderer;
        Ozra_render::setRender(nullptr);
        rs.renderer = nullptr;
    }
    g_multithreadedActive = 0;
}

void resetRenderSystemForTests()
{
    stopRenderSystem();
    Runners& r = runners();
    // Destroys the old runners, so references taken earlier from sceneRunner() or deviceRunner()
    // become invalid. The new ones are started by attachRenderer.
    r.scene = std::make_unique<TaskRunner>("RenderScene");
    r.device = std::make_unique<TaskRunner>("Render");
    RenderSystem& rs = renderSystem();
    rs.frameFlags[0] = rs.frameFlags[1] = 0;
    // Sets bits 1, 2 and 9. Bit 8 is clear, so a renderer attached with this word draws on the
    // game thread.
    rs.setFlags(0x206);
    rs.screenOrientation = 1;
    rs.currentView = nullptr;
    rs.accumulatedTime = 0.0f;
    rs.frameDelta = 1.0f / 60.0f;
    rs.timeScale = 1.0f;
    rs.frameCounter = 80000;
    g_multithreadedWanted = 0;
    g_frameIndex = 0;
    g_deferredReleasePending = 1;
    g_timed = false;
    g_previousPresent = 0;
}

}  // namespace Ozra

namespace Ozra_render {

namespace {
std::atomic<IDebugLineTarget*> g_debugLineTarget{nullptr};
}

IDebugLineTarget* debugLineTarget() { return g_debugLineTarget.load(); }

// Returns the previous target, so a caller can put it back later.
IDebugLineTarget* setDebugLineTarget(IDebugLineTarget* target) { return g_debugLineTarget.exchange(target); }

}  // namespace Ozra_render
