/*
 * Connects the core to the renderer, sound, input, simple scene and game start-up through one
 * object of overrides that wireLayers installs. The core calls in through UpperLayers, and most
 * overrides forward to a single function; the frame, shutdown and release ones also fix an order
 * of steps. The start-up sequence is looked up at each call, so one set after wiring still takes
 * effect.
 */
#include "app/wiring.h"

#include "app/level_path.h"
#include "app/program_end.h"
#include "app/startup/startup.h"
#include "engine/core/input/input.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/input/screen_view.h"
#include "engine/core/startup/application.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/movie/movie_image.h"
#include "engine/render/2d/debug_line_target.h"
#include "engine/render/2d/image.h"
#include "engine/render/pipeline/frame_renderer.h"
#include "engine/render/render_system.h"
#include "engine/renderscene/simple_scene.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "game/player/leaderboard_util.h"
#include "game/scene/objects/script_object_functions.h"

namespace Tharrow {

int exitStatus() { return startupSequence().exitStatus(); }

namespace {

class ProgramLayers : public Ozra::UpperLayers {
public:
    void startRenderSystem(const Ozra::RenderStartSettings& settings) override
    {
        // Comes first so that the frame pipeline is already registered when the render system
        // starts.
        Ozra_render::registerFramePipeline();
        Ozra::startRenderSystem(settings);
    }
    bool rendererReady() override { return Ozra::renderSystem().renderer != nullptr; }
    void stopSoundSystem() override
    {
        Ozra::shutdownSoundSystem();
        Ozra::shutdownSoundBackend();
    }
    void gameMain() override { startupSequence().gameMain(); }
    void stopRendering() override { Ozra::stopRenderSystem(); }
    // The leaderboards' worker drains its queue first.
    void joinGameWorkers() override { PCLeaderboarsUtil::instance().joinWorker(); }

    void pumpInput() override { Ozra::pumpInput(); }
    void beginFrame(int view, int mode) override
    {
        Ozra::beginFrame(&Ozra::screenView(view), mode);
        // The queue is read only after the engine's frame has begun, so the scene gets the one
        // current for this frame.
        Ozra::simpleSceneFrameBegin(Ozra::renderSystem().currentRenderQueue, mode);
        levelPathFrameBegun();
    }
    void endFrame(int flags) override
    {
        // Closes in the reverse order of beginFrame: the scene first, then the engine's frame.
        Ozra::simpleSceneFrameEnd();
        Ozra::endFrame(uint32_t(flags));
        // Tests one bit: flags 5 (4 + 1) counts the frame, flags 3 does not.
        if (flags & 4) countPresentedFrame();
    }
    // Takes ownership: the scene is emptied, then deleted, and null is ignored.
    void releaseSimpleScene(SimpleSceneHolder* scene) override
    {
        if (!scene) return;
        scene->clear();
        delete scene;
    }

    // Takes ownership too, but the image must not be null.
    void releaseImage(Image* image) override
    {
        image->release();
        delete image;
    }

    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }

    void windowClosed() override { sayProgramEnd(); }
};

}  // namespace

void wireLayers()
{
    // Static because the core is handed its address and calls it after this function returns.
    static ProgramLayers layers;
    Ozra::setUpperLayers(&layers);
    Ozra::setMovieImageFactory(Ozra::createEngineMovieImage);
    // Images draw their 2D quads through the global simple scene.
    Ozra_render::setQuad2DTarget(&Ozra::SimpleScene::global());
    // The render system's debug lines go the same way.
    Ozra_render::setDebugLineTarget(&Ozra::SimpleScene::global());
}

}  // namespace Tharrow
