// The program's life: configuration, the window thread and its ready wait,
// sound, the game start-up, and the ordered shut-down of the level-only path.
#pragma once

namespace Ozra {

// What the entry plugs in from the layers above the core.
struct ApplicationParts {
    // Stores the render flags word that the configuration computed.
    void (*setRenderFlags)(unsigned flags) = nullptr;
    // After the window thread is ready: whether the renderer exists.
    bool (*rendererReady)() = nullptr;
    // The game start-up sequence; returning means the level-only path ended.
    void (*gameMain)() = nullptr;
    // The render part of the shut-down list: runners idle and stopped, render
    // resources released, renderer deleted.
    void (*stopRendering)() = nullptr;
};

// Returns the window thread's exit code when it ended before it was ready,
// 1 when the configuration or the renderer is unusable, else 0.
int runApplication(const char* const* argv, const ApplicationParts& parts);

}  // namespace Ozra
