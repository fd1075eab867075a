// Writes small Ogg movies: a Theora video stream of a known moving pattern
// (libtheoraenc) and, optionally, a Vorbis tone (libvorbisenc) multiplexed
// page by page in time order. Used by tests, benchmarks, the fuzz seeds and
// the movie tool.
#pragma once

#include <cstdint>
#include <vector>

namespace Ozra {

// Chroma layouts of a Theora stream (the codes the Theora header carries).
enum MoviePixelFormat : int { kMovie420 = 0, kMovie422 = 2, kMovie444 = 3 };

struct MovieClip {
    int width = 64;  // the picture: the visible part of the coded frame
    int height = 48;
    int pixelFormat = kMovie420;
    // The picture's place in the frame (coded at multiples of 16); -1: centred on even pixels.
    int pictureX = -1;
    int pictureY = -1;
    int fpsNumerator = 25;
    int fpsDenominator = 1;
    int frames = 10;
    int quality = 48;  // Theora quality 0..63
    bool video = true;
    int audioChannels = 0;  // 0: no audio stream
    int audioRate = 22050;
    float audioSeconds = -1.0f;  // -1: as long as the video
};

// The frame size a picture of that clipDesc is coded at (multiples of 16).
void movieFrameSize(const MovieClip& clipDesc, int& frameWidth, int& frameHeight, int& pictureX, int& pictureY);
// The pattern's luma at picture pixel (x, y) of frame f; the chroma planes hold
// kMoviePatternU and kMoviePatternV in the picture, and the parts of the frame
// outside the picture are black with neutral chroma.
uint8_t moviePatternLuma(int frame, int x, int y);
inline constexpr uint8_t kMoviePatternU = 90;
inline constexpr uint8_t kMoviePatternV = 170;
inline constexpr uint8_t kMoviePaddingLuma = 0;

// The whole file; empty when the encoders refuse the clipDesc.
std::vector<uint8_t> encodeOggTheora(const MovieClip& clipDesc);

}  // namespace Ozra
