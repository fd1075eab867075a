// Menu drawing on the OpenGL back end: an offscreen game window with the renderer made
// on it from a game folder (shaders.cache, Engine/), 2D quads routed through the simple
// scene, and each drawn frame read back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/screen_view.h"
#include "engine/core/maths/maths.h"
#include "tools/testcard/game_window.h"

namespace Ozra_render {
class IRender;
class IQuad2DTarget;
}  // namespace Ozra_render

namespace menurun {

class MenuGlFrame {
public:
    // The window runs proc and hands each message to onMessage (see GameWindowThread).
    MenuGlFrame(const std::string& gameFolder, int width, int height,
                plat::win::WindowProc proc = &plat::win::defWindowProc,
                Ozra::GameWindowThread::MessageHook onMessage = {});
    // Images drawn must be released before (the renderer goes here).
    ~MenuGlFrame();
    MenuGlFrame(const MenuGlFrame&) = delete;
    MenuGlFrame& operator=(const MenuGlFrame&) = delete;

    // False, with the reason in error(), when the window or the renderer did not start.
    bool ok() const { return render_ != nullptr; }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }
    plat::win::Window* window() const { return window_ ? window_->window() : nullptr; }
    void* nativeWindow() const { return window_ ? window_->nativeWindow() : nullptr; }
    // The renderer's window the frame is drawn into (null when it did not start).
    Ozra_render::IRenderWindow* renderWindow() const;

    // Clears the frame, runs draw (which draws 2D quads), renders and reads the frame back
    // as 0xAARRGGBB pixels row by row; false with error() set when it cannot be read.
    bool drawFrame(const std::function<void()>& draw, std::vector<uint32_t>& pixels,
                   const Ozra::float4& clear = {0, 0, 0, 1});

private:
    std::string declarationFolder_;
    std::unique_ptr<Ozra::GameWindowThread> window_;
    int width_, height_;
    std::string error_;
    Ozra_render::IRender* render_ = nullptr;
    Ozra::ScreenView view_;
    Ozra::ScreenView* previousView_ = nullptr;
    Ozra_render::IQuad2DTarget* previousTarget_ = nullptr;
};

// The pixels as a PNG file's bytes.
std::vector<uint8_t> encodeFramePng(const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace menurun
