// Textures on the device: loaded from image files, copied with fewer mip
// levels, or made empty as render targets and CPU-written textures, with
// pixel reads through a small cache and YUV 4:2:0 uploads.
#pragma once

#include <cstdint>
#include <string>

#include "engine/render/device/managed_resource.h"
#include "engine/render/device/render_resource.h"
#include "platform/d3d/d3d_device.h"

namespace Ozra {
class IFile;
}

namespace Ozra_render {

class RenderTexture;

enum TextureKind : uint32_t { kTextureNone = 0, kTexture2D = 1, kTextureCube = 2, kTextureVolume = 3 };

// Creation flags of a texture.
enum : uint32_t {
    kTextureRenderTarget = 0x1,
    kTextureWritable = 0x2,
    kTextureSingleLevel = 0x4,
    kTextureGamma = 0x8,
    kTexturePlaceholder = 0x200,
    kTextureMultiBuffer = 0x800,
    kTextureFullNonPow2 = 0x1000,
};

// Bytes per pixel of an engine format code (0 for codes without a size).
uint32_t bytesPerPixel(uint32_t formatCode);
// True for the codes whose pixels carry alpha.
bool formatHasAlpha(uint32_t formatCode);

class IRenderTexture : public IRenderResource<IRenderTexture>, public Ozra::ManagedResource<IRenderTexture> {
public:
    // Drops the pixel-read cache entries that name this texture.
    ~IRenderTexture() override;

    // Bytes counted against the managed pool: 0 when any creation flag is set.
    virtual uint64_t managedBytes() { return 0; }
    // Bytes of all levels and faces.
    virtual uint64_t byteSize() { return 0; }
    virtual uint32_t width() = 0;
    virtual uint32_t height() = 0;
    virtual uint32_t format() = 0;
    virtual uint32_t kind() = 0;
    virtual uint32_t getWidth() { return width(); }
    virtual uint32_t getHeight() { return height(); }
    // Level 0 as packed rows of width x bytes-per-pixel; false when not possible.
    virtual bool download(void*, int32_t) { return false; }
    // The pixel at (x, y) as 32-bit ARGB through the pixel-read cache; 0 when unreadable.
    virtual uint32_t readPixel(uint32_t x, uint32_t y, uint32_t ignored);
    virtual bool upload(const void*, int32_t) { return false; }
    virtual bool uploadYUV420(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t yPitch,
                              uint32_t chromaPitch, int32_t tag);
    // YUV 4:2:2 with a pitch per plane: no texture of this renderer supports it.
    virtual bool uploadYUV422(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, int32_t)
    {
        return false;
    }
    virtual void replaceBuffer(int32_t, int32_t) {}
    virtual void adopt(RenderTexture* other) = 0;
    // Whether a device texture stands behind the object (a failed creation has none).
    virtual bool hasDeviceTexture() { return false; }
};

class RenderTexture : public IRenderTexture, public UnmanagedResource {
public:
    // An object without a texture, to be filled by loadFromFile or copyFrom.
    RenderTexture();
    // Empty creation of kind, format code and flags; s1 is the width (the edge of cube and volume textures).
    RenderTexture(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1, uint32_t s2, const std::string& name);
    ~RenderTexture() override;

    uint64_t managedBytes() override;
    uint64_t byteSize() override;
    uint32_t width() override { return width_; }
    uint32_t height() override { return height_; }
    uint32_t format() override { return formatCode_; }
    uint32_t kind() override { return kind_; }
    bool download(void* destination, int32_t tag) override;
    bool upload(const void* source, int32_t tag) override;
    void adopt(RenderTexture* other) override;
    bool hasDeviceTexture() override { return texture_ != nullptr; }
    virtual uint32_t depth() { return depth_; }

    // Reads a whole image file; mipLimit -1 for none.
    bool loadFromFile(Ozra::IFile* file, uint32_t flags, int32_t mipLimit);
    // Copies a 2D or cube texture without its top levels (kind 0 for other kinds).
    bool copyFrom(IRenderTexture* source, uint32_t flags, int32_t mipLimit);

    void releaseDeviceObjects() override;
    void recreateDeviceObjects() override;

    plat::d3d::IDirect3DBaseTexture9* deviceTexture() const { return texture_; }
    uint32_t creationFlags() const { return flags_; }
    const std::string& name() const { return name_; }

protected:
    // Makes one empty one-level texture of this object's kind, format and sizes.
    plat::d3d::IDirect3DBaseTexture9* createEmpty() const;
    // Releases the held texture and leaves the unmanaged list; kind := 0.
    void releaseTexture();
    bool copyIn(plat::d3d::IDirect3DBaseTexture9* texture, const void* source);
    bool copyOut(plat::d3d::IDirect3DBaseTexture9* texture, void* destination);

    uint32_t kind_ = kTextureNone;
    uint32_t flags_ = 0;
    uint32_t formatCode_ = 0;
    plat::d3d::IDirect3DBaseTexture9* texture_ = nullptr;
    std::string name_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t depth_ = 1;
};

// Three buffers handed out by frame tag, so the game thread writes one while
// the render thread draws another.
class RenderTextureMulti : public RenderTexture {
public:
    RenderTextureMulti(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1, uint32_t s2,
                       const std::string& name);
    ~RenderTextureMulti() override;

    bool download(void* destination, int32_t tag) override;
    bool upload(const void* source, int32_t tag) override;
    void replaceBuffer(int32_t oldTag, int32_t newTag) override;
    bool hasDeviceTexture() override;
    void releaseDeviceObjects() override;
    void recreateDeviceObjects() override;

    // The buffer drawn for frame F: the greatest tag t with F - 1,000,000 < t <= F.
    static void selectFrameBuffers(int32_t frameNumber);
    int32_t bufferTag(int index) const;
    plat::d3d::IDirect3DBaseTexture9* buffer(int index) const;

private:
    // Index of the buffer with the greatest tag in (limit - 1,000,000, limit], or -1.
    int newestAtOrBelow(int32_t limit) const;
    int drawnIndex() const;

    plat::d3d::IDirect3DBaseTexture9* buffers_[3] = {};  // guarded by the multi-texture lock
    int32_t tags_[3] = {0, -1, -2};                     // guarded by the multi-texture lock
    RenderTextureMulti* nextMulti_ = nullptr;           // guarded by the multi-texture lock
    RenderTextureMulti* previousMulti_ = nullptr;       // guarded by the multi-texture lock
    int drawnBeforeReset_ = 0;                          // guarded by the multi-texture lock
};

// The device texture of a render texture as a sampler handle (bit 0 asks for
// sRGB reads, from the gamma creation flag); 0 without a device texture.
uintptr_t textureHandle(IRenderTexture* texture);
// The dynamic-texture factory: a RenderTextureMulti with flag 0x800, else an empty RenderTexture.
RenderTexture* createDynamicRenderTexture(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1,
                                          uint32_t s2, const std::string& name);
// Byte size of a device texture: all levels, six faces of a cube, every slice of a volume.
uint64_t deviceTextureBytes(plat::d3d::IDirect3DBaseTexture9* texture);
// Frees the shared system-memory surface of render-target downloads (before the device goes).
void releaseTextureDownloadSurface();
// Empties the pixel-read cache (tests).
void clearPixelReadCache();

}  // namespace Ozra_render
