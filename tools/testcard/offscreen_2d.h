// A frame of 2D quads drawn through the engine on the OpenGL back end and read back,
// for tools and tests that draw outside the program: the platform with its real back
// ends, an (offscreen) game window of the given size, the renderer on it with the game
// folder's shader database and engine data, the simple scene as the 2D quad target.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"

namespace Ozra {

class Offscreen2D {
public:
    // gameFolder holds "shaders.cache" and "Engine/". Images and fonts made while it lives
    // must be released before it goes.
    Offscreen2D(const std::string& gameFolder, int width, int height);
    // Shuts the renderer down; the platform is headless again and the process's Direct3D object released.
    ~Offscreen2D();
    Offscreen2D(const Offscreen2D&) = delete;
    Offscreen2D& operator=(const Offscreen2D&) = delete;

    // False (with the reason in error) when the window or the renderer did not start.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Clears to the background, runs draw (its quads reach the render queue through the
    // simple scene), renders the frame and reads it back (0xAARRGGBB, top row first).
    bool drawFrame(const float4& background, const std::function<void()>& draw, std::vector<uint32_t>& pixels);

    // The pixels as a PNG file.
    static std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& pixels);

private:
    struct State;
    std::unique_ptr<State> state_;
    int width_, height_;
    bool ok_ = false;
    std::string error_;
};

}  // namespace Ozra
