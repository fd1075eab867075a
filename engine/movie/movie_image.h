// What the movie player needs of the image that shows its frames: a dynamic
// texture of the picture's size, direct and deferred YUV uploads, and the flip
// of a deferred upload. The image layer's Image answers these operations; the
// program registers a factory that wraps one, and without a factory the player
// draws into an empty image that refuses every upload.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace Ozra {

class MovieImage {
public:
    virtual ~MovieImage() = default;
    // (Re)creates the dynamic texture; false when the renderer refuses it.
    virtual bool createDynamic(int width, int height, int textureFormat, const void* pixels, uint32_t flags) = 0;
    // A 4:2:0 frame shown from the current frame on; false when the texture refuses it.
    virtual bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                              uint32_t chromaPitch) = 0;
    // The same frame kept under the returned tag until showDeferredFrame.
    virtual uint32_t uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                          uint32_t chromaPitch) = 0;
    // 4:2:2 frames, with a pitch per chroma plane; the renderer's textures refuse them.
    virtual bool uploadYUV422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t uPitch,
                              uint32_t vPitch) = 0;
    virtual uint32_t uploadYUV422Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                          uint32_t uPitch, uint32_t vPitch) = 0;
    // The frame uploaded under tag is shown from now on.
    virtual void showDeferredFrame(uint32_t tag) = 0;
    // Drops the texture.
    virtual void release() = 0;
};

using MovieImageFactory = std::function<std::unique_ptr<MovieImage>()>;

// The factory new movies take their image from (empty: an image that refuses everything).
void setMovieImageFactory(MovieImageFactory factory);
std::unique_ptr<MovieImage> createMovieImage();

}  // namespace Ozra
