// A bare SDL2 + OpenGL program drawing the frames the device's own are held against (an empty
// frame; a full sprite buffer uploaded and drawn): it runs as a child process (so its processor
// time is its own, with no engine threads beside it), and draws frames on request.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace plat::d3d {

// How the bare program draws a frame; each ends with glFinish or a read-back, so the frame's
// work is done inside the frame (Mesa's llvmpipe otherwise defers it).
enum class BareFrame {
    ClearSwap,    // clear the window and swap
    TextureCopy,  // clear a texture, copy it into the window turned upright, swap (the
                  // device's way for a window whose size differs from its back buffer)
    // write a full sprite buffer in memory, upload it whole, draw it into a 16 x 16 texture and
    // read that back (the read waits for the draw)
    SpriteBuffer,
};

// The sprite buffer of the SpriteBuffer frame, as the render queue's: 100,000 sprites of four
// 32-byte vertices (position, colour, two texture coordinate pairs), 12.8 MB.
constexpr uint32_t kBareSpriteVertices = 400000;
constexpr uint32_t kBareSpriteStride = 32;
// Writes the frame's sprite vertices: every byte changes from frame to frame; every triangle
// lies at one point outside the target, so the draw costs its vertices and no pixels.
void writeBareSprites(uint8_t* to, uint32_t vertices, uint32_t frame);

// Child side: opens a width x height window with an OpenGL 4.5 context; then for each line "N"
// on standard input draws N frames and answers with a line holding the process's processor time
// for them in nanoseconds ("-1" when it has no window). Ends at end of input or "0". Returns the
// process's exit code.
int serveBareFrames(BareFrame mode, int width, int height);

// Parent side: runs `program argument` (a program that calls serveBareFrames for that argument)
// and asks it for frames.
class BareFrameProgram {
public:
    BareFrameProgram(const char* program, const char* argument);
    ~BareFrameProgram();
    BareFrameProgram(const BareFrameProgram&) = delete;
    BareFrameProgram& operator=(const BareFrameProgram&) = delete;

    // The child's processor time in seconds for that many frames; negative when it cannot draw.
    double drawFrames(int frames);

private:
    pid_t pid_ = -1;
    int channel_ = -1;  // the child's standard input and output
};

}  // namespace plat::d3d
