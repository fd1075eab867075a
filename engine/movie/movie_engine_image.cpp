// The movie image over the engine's Image: what the program registers, so
// that movie frames land in a texture the 2D drawing can show.
#include "engine/movie/movie_image.h"
#include "engine/render/2d/image.h"

namespace Ozra {

namespace {

// Each operation goes straight to the wrapped Image; the wrapper adds integer conversions and ties
// the release of the texture to its own lifetime.
class EngineMovieImage final : public MovieImage {
public:
    EngineMovieImage() = default;
    ~EngineMovieImage() override { image_.release(); }
    // Not copyable, since the destructor of each wrapper releases what its image_ holds.
    EngineMovieImage(const EngineMovieImage&) = delete;
    EngineMovieImage& operator=(const EngineMovieImage&) = delete;

    bool createDynamic(int width, int height, int textureFormat, const void* pixels, uint32_t flags) override
    {
        // The format arrives signed from the movie interface and is passed on unsigned.
        return image_.createDynamic(width, height, uint32_t(textureFormat), pixels, flags);
    }
    bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                      uint32_t chromaPitch) override
    {
        return image_.uploadYUV420(y, u, v, yPitch, chromaPitch);
    }
    uint32_t uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                  uint32_t chromaPitch) override
    {
        // The tag is cast to unsigned here and back to signed in showDeferredFrame, so callers
        // must return it unaltered: -1 would travel as 4294967295.
        return uint32_t(image_.uploadYUV420Deferred(y, u, v, yPitch, chromaPitch));
    }
    bool uploadYUV422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t uPitch,
                      uint32_t vPitch) override
    {
        return image_.uploadYUV422(y, u, v, yPitch, uPitch, vPitch);
    }
    uint32_t uploadYUV422Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                  uint32_t uPitch, uint32_t vPitch) override
    {
        return uint32_t(image_.uploadYUV422Deferred(y, u, v, yPitch, uPitch, vPitch));
    }
    void showDeferredFrame(uint32_t tag) override { image_.showDeferredFrame(int32_t(tag)); }
    // CMovie calls this just before it destroys the image, so the destructor then releases the
    // same Image a second time.
    void release() override { image_.release(); }
    ::Image* engineImage() override { return &image_; }

private:
    ::Image image_;
};

}  // namespace

// Fits MovieImageFactory: each call builds a new wrapper with its own Image and gives it to the
// caller.
std::unique_ptr<MovieImage> createEngineMovieImage() { return std::make_unique<EngineMovieImage>(); }

}  // namespace Ozra
