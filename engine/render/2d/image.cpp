/*
 * Images are counted handles on render textures: a loader gives a new texture a count block,
 * copies raise the count, and the release that brings it to zero passes the texture to the
 * manager. Sizes and offsets are kept beside the pointer, so texture coordinates are worked out
 * without asking the texture. Drawing builds one quad, moves its corners from the drawing space to
 * the 0-to-1 screen space and gives it to the registered 2D target. Uploads carry a tag taken from
 * the frame counter, which sets deferred pictures apart from immediate ones.
 */
#include "engine/render/2d/image.h"

#include <atomic>
#include <cmath>
#include <memory>

#include "engine/core/files/data_files.h"
#include "engine/render/2d/image_quads.h"
#include "engine/render/2d/quad2d_target.h"
#include "engine/render/render.h"
#include "engine/render/render_system.h"
#include "engine/render/textures/render_texture.h"
#include "engineslowlevel/corelib/common/lock.h"

using Ozra_render::IRenderTexture;

namespace Ozra_render {

namespace {
// Not owned: nothing here deletes the target. Atomic, so it can be swapped on one thread while
// another reads it.
std::atomic<IQuad2DTarget*> registeredTarget{nullptr};
}

IQuad2DTarget* quad2DTarget() { return registeredTarget.load(); }

// Swaps in one atomic step, so the caller gets exactly the target it replaced and can put it back
// later.
IQuad2DTarget* setQuad2DTarget(IQuad2DTarget* target) { return registeredTarget.exchange(target); }

void addQuads2D(const Quad2D* quads, size_t count)
{
    // The pointer is read once, so the test and the call use the same target even if another is
    // registered in between.
    if (IQuad2DTarget* target = quad2DTarget(); target && count > 0) target->addQuads2D(quads, count);
}

}  // namespace Ozra_render

namespace Ozra {

void ImageManager::release(IRenderTexture* texture)
{
    // The block is kept in a local because the texture must not be touched once the renderer has
    // it. The link is cleared first, so the texture never points at the deleted block.
    RefCountedBase<IRenderTexture>* block = texture->managedLink;
    texture->managedLink = nullptr;
    Ozra_render::releaseRenderResource(texture);
    delete block;
}

ImageManager& ImageManager::instance()
{
    static ImageManager manager;
    return manager;
}

}  // namespace Ozra

namespace {

constexpr uint32_t kDeferredTagStep = 1024;

int32_t frameCounter() { return Ozra::renderSystem().frameCounter; }

// Hands one quad to the registered target, when there is one.
void handOver(const Ozra_render::Quad2D& q)
{
    if (Ozra_render::IQuad2DTarget* target = Ozra_render::quad2DTarget())
        target->addQuad2D(q.corners, q.z, q.texCoords, q.colors, q.texture, q.secondTexture, q.flags);
}

}  // namespace

namespace {

// The screen's width over its height; between frames there is no picture: a square one is taken
// rather than divide by 0. A quad's four corners share one reading.
float screenAspect()
{
    int32_t w = 0, h = 0;
    Ozra::screenSize(&w, &h);
    return h > 0 ? float(w) / float(h) : 1.0f;
}

// With aspect 1.6, x = -1.6, 0 and 1.6 give 0, 0.5 and 1; y = -1 gives 0 and is not flipped. x and
// y come by value, so u and v may point at the same variables.
void toNdc(float x, float y, float aspect, float* u, float* v)
{
    *u = (x / aspect) * 0.5f + 0.5f;
    *v = y * 0.5f + 0.5f;
}

}  // namespace

void screenToNdc(float x, float y, float* u, float* v) { toNdc(x, y, screenAspect(), u, v); }

// The members start empty from their initialisers, so the release inside the assignment finds no
// texture to drop.
Image::Image(const Image& other) { *this = other; }

Image& Image::operator=(const Image& other)
{
    if (this == &other) return *this;
    // The new reference is taken before the old one is dropped: when both images show one texture,
    // a count of 2 goes to 3 and back to 2.
    if (other.texture_ && other.texture_->managedLink) Ozra::atomicIncrement(&other.texture_->managedLink->refCount);
    release();
    texture_ = other.texture_;
    width_ = other.width_;
    height_ = other.height_;
    textureWidth_ = other.textureWidth_;
    textureHeight_ = other.textureHeight_;
    xOffset_ = other.xOffset_;
    yOffset_ = other.yOffset_;
    return *this;
}

void Image::release()
{
    if (texture_) {
        Ozra::RefCountedBase<IRenderTexture>* block = texture_->managedLink;
        // Only the decrement that reaches 0 calls the manager. A texture without a count block is
        // just forgotten.
        if (block && Ozra::atomicDecrement(&block->refCount) == 0 && block->manager) block->manager->release(texture_);
    }
    // Clearing the pointer makes a second release harmless, and the zeroed offsets are what adopt
    // relies on.
    texture_ = nullptr;
    width_ = height_ = textureWidth_ = textureHeight_ = xOffset_ = yOffset_ = 0;
}

// Overwrites the pointer without dropping an old texture, so callers release first.
void Image::adopt(IRenderTexture* texture)
{
    auto* block = new Ozra::RefCountedBase<IRenderTexture>;
    block->manager = &Ozra::ImageManager::instance();
    texture->managedLink = block;
    Ozra::atomicIncrement(&block->refCount);
    // The first pair is the divisor in mapToTexture; the second is the size the image shows and
    // the bounds pixel checks.
    textureWidth_ = int32_t(texture->width());
    textureHeight_ = int32_t(texture->height());
    width_ = int32_t(texture->getWidth());
    height_ = int32_t(texture->getHeight());
    texture_ = texture;
}

bool Image::loadFromFile(Ozra::IFile* file, uint32_t loadFlags)
{
    // The old texture goes before the new one is tried, so a failed load leaves the image empty.
    release();
    Ozra_render::IRender* render = Ozra_render::getRender();
    IRenderTexture* texture = render ? render->loadTexture(file, loadFlags, uint32_t(-1)) : nullptr;
    if (!texture) return false;
    adopt(texture);
    return true;
}

bool Image::load(const std::string& path, uint32_t loadFlags)
{
    Ozra::DataFile file = Ozra::dataFiles().open(path, {Ozra::kFileRead | Ozra::kFileUncached, {}});
    // A file that cannot be opened leaves the image as it was, since only loadFromFile releases
    // it.
    if (!file) return false;
    return loadFromFile(file.file.get(), loadFlags);
}

bool Image::createDynamic(int32_t width, int32_t height, uint32_t formatCode, const void* pixels, uint32_t flags)
{
    // A kept texture stays shared, so an upload shows in each copy of this image. The flags are
    // not compared; they count only when a texture is made.
    if (!(texture_ && width_ == width && height_ == height && texture_->format() == formatCode)) {
        release();
        Ozra_render::IRender* render = Ozra_render::getRender();
        // Tested after the release, so a size of 0 or less also empties the image.
        if (!render || width <= 0 || height <= 0) return false;
        IRenderTexture* texture = render->createDynamicTexture(
            {formatCode, Ozra_render::kTexture2D, flags | Ozra_render::kTextureWritable, uint32_t(width), uint32_t(height)});
        if (!texture) return false;
        // The renderer answers an object even when the device refused the texture.
        if (!texture->hasDeviceTexture()) {
            // adopt has not run yet, so there is no count block and the texture goes straight back
            // to the renderer.
            Ozra_render::releaseRenderResource(texture);
            return false;
        }
        adopt(texture);
    }
    // Null pixels leave the content of a kept texture alone.
    if (pixels) texture_->upload(pixels, frameCounter());
    return true;
}

uint32_t Image::pixel(int32_t x, int32_t y) const
{
    // The bounds are those of the image, tested before the offset is added: with an offset of (64,
    // 32), pixel (0, 0) reads texel (64, 32).
    if (!texture_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return texture_->readPixel(uint32_t(x + xOffset_), uint32_t(y + yOffset_), 0);
}

bool Image::uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t chromaPitch)
{
    if (!texture_) return false;
    return texture_->uploadYUV420(y, u, v, yPitch, chromaPitch, frameCounter());
}

int32_t Image::uploadYUV420Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                    uint32_t chromaPitch)
{
    // At frame 500 the tag is 1524. The sum is unsigned because signed overflow would be
    // undefined. The tag is returned even for an empty image.
    const int32_t tag = int32_t(uint32_t(frameCounter()) + kDeferredTagStep);
    if (texture_) texture_->uploadYUV420(y, u, v, yPitch, chromaPitch, tag);
    return tag;
}

bool Image::uploadYUV422(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch, uint32_t uPitch,
                         uint32_t vPitch)
{
    if (!texture_) return false;
    return texture_->uploadYUV422(y, u, v, yPitch, uPitch, vPitch, frameCounter());
}

int32_t Image::uploadYUV422Deferred(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                                    uint32_t uPitch, uint32_t vPitch)
{
    const int32_t tag = int32_t(uint32_t(frameCounter()) + kDeferredTagStep);
    if (texture_) texture_->uploadYUV422(y, u, v, yPitch, uPitch, vPitch, tag);
    return tag;
}

// Takes the tag a deferred upload returned and pairs it with the current frame counter.
void Image::showDeferredFrame(int32_t tag)
{
    if (texture_) texture_->replaceBuffer(tag, frameCounter());
}

// An image 64 wide at offset 32 in a texture 256 wide maps s = 0.5 to (32 + 32) / 256 = 0.25. An
// empty image has texture sizes of 0, so callers check for a texture first.
void Image::mapToTexture(float s, float t, float* u, float* v) const
{
    *u = (s * float(width_) + float(xOffset_)) / float(textureWidth_);
    *v = (t * float(height_) + float(yOffset_)) / float(textureHeight_);
}

void Image::draw(float x, float y, float depth, float width, float height, const Ozra::float4* colour, float rotation,
                 const float* texRect, int32_t blendMode) const
{
    Ozra_render::Quad2D q;
    if (makeImageQuad(*this, x, y, depth, width, height, colour, rotation, texRect, blendMode, screenAspect(), &q))
        handOver(q);
}

// Takes four points and four colours, one per corner, in the same order.
void Image::drawQuad(const ImagePoint* points, float depth, const Ozra::float4* colours, int32_t blendMode) const
{
    if (!texture_) return;
    Ozra_render::Quad2D q;
    const float aspect = screenAspect();
    for (int i = 0; i < 4; ++i) {
        toNdc(points[i].x, points[i].y, aspect, &q.corners[i].x, &q.corners[i].y);
        mapToTexture(points[i].u, points[i].v, &q.texCoords[i].x, &q.texCoords[i].y);
        q.texCoords[i].z = q.texCoords[i].w = 0.0f;
        q.colors[i] = colours[i];
    }
    q.z = depth;
    // The quad carries the bare pointer and takes no reference of its own.
    q.texture = reinterpret_cast<uintptr_t>(texture_);
    q.secondTexture = 0;
    q.flags = uint32_t(blendMode);
    handOver(q);
}

// Places each point along the two reference edges that leave point 0, towards points 1 and 3, then
// reads the second image's coordinates at those fractions. The edges are projected on separately,
// so the fractions are exact when they are perpendicular, and neither may have zero length.
void Image::drawMapped(const ImagePoint* points, float depth, const Ozra::float4* colours, const Image& second,
                       const ImagePoint* reference, int32_t blendMode) const
{
    if (!texture_) return;
    const ImagePoint& r0 = reference[0];
    const float e1x = reference[1].x - r0.x, e1y = reference[1].y - r0.y;
    const float e3x = reference[3].x - r0.x, e3y = reference[3].y - r0.y;
    const float f1u = reference[1].u - r0.u, f1v = reference[1].v - r0.v;
    const float f3u = reference[3].u - r0.u, f3v = reference[3].v - r0.v;
    const float e1e1 = e1x * e1x + e1y * e1y, e3e3 = e3x * e3x + e3y * e3y;

    Ozra_render::Quad2D q;
    const float aspect = screenAspect();
    for (int i = 0; i < 4; ++i) {
        const ImagePoint& p = points[i];
        const float dx = p.x - r0.x, dy = p.y - r0.y;
        // For an edge (2, 0) and a point 1 to the right of its start, e = 2 / 4 = 0.5, halfway
        // along. Points beyond the edge give values below 0 or above 1, which are not clamped.
        const float e = (dx * e1x + dy * e1y) / e1e1;
        const float f = (dx * e3x + dy * e3y) / e3e3;
        q.texCoords[i].z = q.texCoords[i].w = 0.0f;
        // Without a second texture its coordinates stay 0, which avoids dividing by its zero size.
        if (second.texture_)
            second.mapToTexture(r0.u + e * f1u + f * f3u, r0.v + e * f1v + f * f3v, &q.texCoords[i].z,
                                &q.texCoords[i].w);
        toNdc(p.x, p.y, aspect, &q.corners[i].x, &q.corners[i].y);
        mapToTexture(p.u, p.v, &q.texCoords[i].x, &q.texCoords[i].y);
        q.colors[i] = colours[i];
    }
    q.z = depth;
    q.texture = reinterpret_cast<uintptr_t>(texture_);
    q.secondTexture = reinterpret_cast<uintptr_t>(second.texture_);
    q.flags = uint32_t(blendMode);
    handOver(q);
}

float drawingAspect() { return screenAspect(); }

bool makeImageQuad(const Image& image, float x, float y, float depth, float width, float height,
                   const Ozra::float4* colour, float rotation, const float* texRect, int32_t blendMode, float aspect,
                   Ozra_render::Quad2D* quad)
{
    // Alpha 0 still makes a quad; only a negative alpha skips it.
    if (!image.texture() || !colour || colour->w < 0.0f) return false;
    Ozra_render::Quad2D& q = *quad;
    q.corners[0] = {x, y};
    q.corners[1] = {x + width, y};
    q.corners[2] = {x + width, y + height};
    q.corners[3] = {x, y + height};
    // The pairs follow the corner order set above, so texRect must use that order too.
    static const float kWhole[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float* st = texRect ? texRect : kWhole;
    for (int i = 0; i < 4; ++i) {
        image.mapToTexture(st[2 * i], st[2 * i + 1], &q.texCoords[i].x, &q.texCoords[i].y);
        q.texCoords[i].z = q.texCoords[i].w = 0.0f;
    }

    // Degrees, about the quad's centre. This must come before toNdc: in the drawing space x and y
    // have the same scale, while afterwards a turn would distort the shape on a screen that is not
    // square. At 90 degrees a corner at (-1, -1) from the centre moves to (1, -1).
    if (rotation != 0.0f) {
        const double r = double(rotation) * 3.141592653589793 / 180.0;
        const float c = float(std::cos(r)), s = float(std::sin(r));
        const float cx = x + width * 0.5f, cy = y + height * 0.5f;
        for (Ozra::float2& p : q.corners) {
            const float px = p.x - cx, py = p.y - cy;
            p = {cx + c * px - s * py, cy + s * px + c * py};
        }
    }
    for (Ozra::float2& p : q.corners) toNdc(p.x, p.y, aspect, &p.x, &p.y);
    for (Ozra::float4& c : q.colors) c = *colour;
    q.z = depth;
    q.texture = reinterpret_cast<uintptr_t>(image.texture());
    q.secondTexture = 0;
    q.flags = uint32_t(blendMode);
    return true;
}
