// What the core calls in the layers above it: the render system start and
// stop, the sound system start and stop, the game start-up, the main loop's input pump and frame, the release
// of resources the core holds by name, and the game's functions in the shared
// Lua state. The program's entry fills it in once; every call has a
// do-nothing default, so the core also runs without the layers above.
#pragma once

#include "engine/core/input/render_hooks.h"

struct lua_State;
class Image;
class SimpleSceneHolder;
class SoundSample;

namespace Ozra {

struct StartupConfig;

class UpperLayers {
public:
    virtual ~UpperLayers() = default;

    // Window thread, once the window exists: makes the renderer and binds the
    // views' render windows.
    virtual void startRenderSystem(const RenderStartSettings& settings) {}
    // After the window thread is ready: whether the renderer exists.
    virtual bool rendererReady() { return true; }
    // Before the audio engine goes: what is left of the sound manager and the cache (the
    // start-up sequence made and normally ended them), then the back end.
    virtual void stopSoundSystem() {}
    // The game start-up sequence; returning means the level-only path ended.
    virtual void gameMain() {}
    // The render part of the shut-down list: runners idle and stopped, render
    // resources released, renderer deleted.
    virtual void stopRendering() {}
    // In the shut-down list: the game's worker threads that may still run end their work
    // and are joined.
    virtual void joinGameWorkers() {}

    // Main loop: refreshes the input tables before a step.
    virtual void pumpInput() {}
    // Main loop: starts a frame on a screen view (0 is the main view).
    virtual void beginFrame(int view, int mode) {}
    // Main loop: ends the frame; bit 2 of flags presents it.
    virtual void endFrame(int flags) {}

    // CommonLoadable unload: image release then delete, simple scene clear then
    // delete, sound release then delete. The defaults only drop the pointer.
    virtual void releaseImage(Image* image) {}
    virtual void releaseSimpleScene(SimpleSceneHolder* scene) {}
    virtual void releaseSound(SoundSample* sound) {}

    // Right after the shared Lua state got the AI script library: adds the game's functions.
    virtual void registerGameLuaApi(lua_State* state) {}

    // Window thread, when the window is closed, just before the process ends.
    virtual void windowClosed() {}
};

// The layers the entry wired (the do-nothing ones when none, or null, is set).
UpperLayers& upperLayers();
void setUpperLayers(UpperLayers* layers);

}  // namespace Ozra
