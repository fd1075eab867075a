// Images: counted references to render textures with the rectangle they show,
// loaded from files, made CPU-writable for movie frames, read pixel by pixel,
// and drawn as 2D quads in the drawing space centred on the screen (y from -1
// to 1 over the screen height, x from -aspect to aspect).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/maths/maths.h"
#include "engine/render/device/managed_resource.h"

namespace Ozra {
class IFile;
}
namespace Ozra_render {
class IRenderTexture;
}

namespace Ozra {

// Frees a texture when the last image lets go: unlinks its count block and hands
// the texture to the deferred release.
class ImageManager : public IResourceManager<Ozra_render::IRenderTexture> {
public:
    void release(Ozra_render::IRenderTexture* texture) override;
    static ImageManager& instance();
};

}  // namespace Ozra

// A point of drawQuad and drawMapped: position in the drawing space and texture coordinates over the image.
struct ImagePoint {
    float x, y, u, v;
};

class Image {
public:
    Image() = default;
    // A copy takes its own reference of the texture.
    Image(const Image& other);
    Image& operator=(const Image& other);
    // No destructor of its own: the owner calls release.
    ~Image() = default;

    Ozra_render::IRenderTexture* texture() const { return texture_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t textureWidth() const { return textureWidth_; }
    int32_t textureHeight() const { return textureHeight_; }
    int32_t xOffset() const { return xOffset_; }
    int32_t yOffset() const { return yOffset_; }
    // Shows a part of a larger texture.
    void setOffset(int32_t x, int32_t y)
    {
        xOffset_ = x;
        yOffset_ = y;
    }

    // Drops this image's reference (the last one frees the texture); the image is then empty.
    void release();
    bool loadFromFile(Ozra::IFile* file, uint32_t loadFlags);
    bool load(const std::string& path, uint32_t loadFlags);
    // A CPU-writable 2D texture; an existing one of the same size and format is kept.
    bool createDynamic(int32_t width, int32_t height, uint32_t formatCode, const void* pixels, uint32_t flags);
    // 32-bit ARGB; 0 outside the image or when empty.
    uint32_t pixel(int32_t x, int32_t y) const;

    // Movie frames: an immediate upload tagged with the frame counter, or a deferred one
    // (tag frame counter + 1024) shown from the frame of showDeferredFrame on.
    bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t chromaPitch);
    int32_t uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                 uint32_t chromaPitch);
    bool uploadYUV422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t uPitch,
                      uint32_t vPitch);
    int32_t uploadYUV422Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                 uint32_t uPitch, uint32_t vPitch);
    void showDeferredFrame(int32_t tag);

    // texRect: four (u, v) pairs over the image in corner order, or null for the whole image.
    void draw(float x, float y, float depth, float width, float height, const Ozra::float4* colour, float rotation,
              const float* texRect, int32_t blendMode) const;
    void drawQuad(const ImagePoint* points, float depth, const Ozra::float4* colours, int32_t blendMode) const;
    // Maps second over the same quad through the reference quad (its third point is not used).
    void drawMapped(const ImagePoint* points, float depth, const Ozra::float4* colours, const Image& second,
                    const ImagePoint* reference, int32_t blendMode) const;
    // (s, t) over the image into the texture's coordinates.
    void mapToTexture(float s, float t, float* u, float* v) const;

private:
    // Takes a texture just made: a count block of 1 owned by the image manager, sizes from the texture.
    void adopt(Ozra_render::IRenderTexture* texture);

    Ozra_render::IRenderTexture* texture_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t textureWidth_ = 0;
    int32_t textureHeight_ = 0;
    int32_t xOffset_ = 0;
    int32_t yOffset_ = 0;
};

// Drawing space to the render queue's 0-to-1 screen space, over the current view's picture size.
void screenToNdc(float x, float y, float* u, float* v);
