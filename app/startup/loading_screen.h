// The loading animation the main thread shows while start-up loads: each pump presents 20
// frames of one to three white dots near the screen's centre (one more every second). Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Image;

namespace Tharrow {

class LoadingScreen {
public:
    static constexpr int kFramesPerPump = 20;

    // The program's one, made on first use.
    static LoadingScreen& instance();

    // Twenty times: input pumped, a frame begun on the main view, the dots drawn (when the dot
    // image has a texture), the frame presented. The dot image is loaded at the first pump only.
    void pump();
    // The dots a frame shows at a clock reading in milliseconds: 1, 2, 3, 1, ... each second.
    static int dotCount(int64_t milliseconds);

    // Frames presented and dots drawn since the start (or the last release).
    int framesPresented() const { return frames_; }
    int dotsDrawn() const { return dots_; }
    // Whether the dot image was tried, and whether it has a texture.
    bool dotTried() const { return !dotPending_; }
    bool hasDot() const;

    // Frees the dot image (before the renderer goes); a later pump tries the file again.
    void release();

    // Tests: the clock (milliseconds), the dot file, and what draws a dot (index, x, y, size) in
    // place of the image.
    void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    void setDotPath(std::string path) { dotPath_ = std::move(path); }
    void setDotDrawer(std::function<void(int, float, float, float)> drawer) { drawer_ = std::move(drawer); }

private:
    LoadingScreen() = default;
    void drawDots();

    Image* dot_ = nullptr;
    bool dotPending_ = true;
    std::string dotPath_ = "data/dot.png";
    std::function<int64_t()> clock_;
    std::function<void(int, float, float, float)> drawer_;
    int frames_ = 0;
    int dots_ = 0;
};

// LoadingScreen::instance().pump().
void pumpLoadingScreen();

}  // namespace Tharrow
