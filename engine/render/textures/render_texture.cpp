/*
 * Wraps Direct3D 9 textures: creation, CPU copies in and out, single-pixel reads, YUV conversion
 * and rebuilding after a device reset. Uploads end in copyIn, which locks the texture; downloads
 * end in copyOut, which locks it too or reads a render target back through one shared
 * system-memory surface. A multi-buffered texture holds three device textures with frame tags:
 * upload fills one while selectFrameBuffers points texture_ at the one to draw. The pixel cache,
 * the read-back surface and the multi-buffer list each have a lock of their own.
 */
#include "engine/render/textures/render_texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/render/device/render_device.h"
#include "engine/render/device/render_window.h"
#include "platform/os/os.h"

using namespace plat::d3d;

namespace Ozra_render {

namespace {

// How far below the limit a tag may lie and still count in newestAtOrBelow. With limit 1000005 tag
// 6 is accepted and tag 5 is too old.
constexpr int32_t kTagWindow = 1000000;

// The pixel-read cache: whole textures kept in memory for readPixel.
struct PixelCacheEntry {
    // The cache counter at the last use; the entry with the lowest stamp is replaced first, so 0
    // means free.
    uint32_t stamp = 0;
    // Compared by address and not owned; null while the entry holds nothing usable.
    IRenderTexture* texture = nullptr;
    std::vector<uint8_t> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    bool hasAlpha = false;
    uint32_t format = 0;
};

struct PixelCache {
    std::mutex lock;  // guards everything below
    PixelCacheEntry entries[4];
    uint32_t stamp = 0;
};

PixelCache& pixelCache()
{
    static PixelCache* cache = new PixelCache;  // outlives static destructors
    return *cache;
}

// The system-memory surface render targets are read back through, shared by all textures.
struct DownloadSurface {
    std::mutex lock;  // guards everything below
    IDirect3DSurface9* surface = nullptr;
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

DownloadSurface& downloadSurface()
{
    static DownloadSurface* s = new DownloadSurface;  // outlives static destructors
    return *s;
}

// The multi-texture lock and the list of multi-buffered textures it guards.
Ozra::CriticalSection& multiLock()
{
    static Ozra::CriticalSection* lock = new Ozra::CriticalSection;  // outlives static destructors
    return *lock;
}
// Head of a doubly linked list that the constructor and destructor of RenderTextureMulti maintain.
RenderTextureMulti* g_multiHead = nullptr;  // guarded by multiLock()

IDirect3DDevice9* device()
{
    RenderDevice* rd = renderDevice();
    return rd ? rd->device() : nullptr;
}

// The counter is a plain field, so atomic_ref makes this read atomic. Without a render device the
// frame number is 0.
int32_t deviceFrameNumber()
{
    RenderDevice* rd = renderDevice();
    return rd ? std::atomic_ref<int32_t>(rd->frameNumber).load() : 0;
}

// bytesPerPixel answers 1 for these codes although their data comes in blocks, so the copy
// functions have to test for them separately.
bool isBlockFormat(uint32_t code) { return code >= 16 && code <= 18; }

// Copies rows between packed memory and locked rows; never past either row.
void copyRows(uint8_t* to, size_t toPitch, const uint8_t* from, size_t fromPitch, size_t rowBytes, uint32_t rows)
{
    // The two pitches differ when locked rows are padded. With 15-byte packed rows and a pitch of
    // 16, row 2 starts at byte 30 on one side and byte 32 on the other.
    for (uint32_t r = 0; r < rows; ++r) std::memcpy(to + r * toPitch, from + r * fromPitch, rowBytes);
}

}  // namespace

// An unknown code gives 0, which makes row sizes computed from it empty.
uint32_t bytesPerPixel(uint32_t code)
{
    switch (code) {
    case 1: case 15: case 24: return 4;
    case 2: return 3;
    case 3: case 4: case 5: case 8: case 23: return 2;
    case 6: case 7: case 9: case 10: case 11: case 16: case 17: case 18: return 1;
    case 19: return 8;
    default: return 0;
    }
}

// For codes not listed here, among them the 4-byte codes 15 and 24, readPixel forces alpha to 255.
bool formatHasAlpha(uint32_t code) { return code == 1 || code == 3 || code == 4 || code == 7 || code == 19; }

// The interface found by the casts decides how the levels are added up; a null texture fails every
// cast and counts 0 bytes.
uint64_t deviceTextureBytes(IDirect3DBaseTexture9* texture)
{
    uint64_t bytes = 0;
    if (auto* t = dynamic_cast<IDirect3DTexture9*>(texture)) return RenderDevice::textureMemoryBytes(t);
    if (auto* c = dynamic_cast<IDirect3DCubeTexture9*>(texture)) {
        for (UINT level = 0; level < c->GetLevelCount(); ++level) {
            D3DSURFACE_DESC d;
            // The description covers a single face, hence the factor of 6.
            if (SUCCEEDED(c->GetLevelDesc(level, &d))) bytes += 6 * textureLevelBytes(d.Format, d.Width, d.Height);
        }
    } else if (auto* v = dynamic_cast<IDirect3DVolumeTexture9*>(texture)) {
        for (UINT level = 0; level < v->GetLevelCount(); ++level) {
            D3DVOLUME_DESC d;
            if (SUCCEEDED(v->GetLevelDesc(level, &d)))
                bytes += uint64_t(d.Depth) * textureLevelBytes(d.Format, d.Width, d.Height);
        }
    }
    return bytes;
}

// Clearing the size and format along with the surface makes the next render-target read in copyOut
// create a new one.
void releaseTextureDownloadSurface()
{
    DownloadSurface& s = downloadSurface();
    std::lock_guard lock(s.lock);
    releaseObject(s.surface);
    s.width = s.height = 0;
    s.format = D3DFMT_UNKNOWN;
}

// readPixel answers from a held copy without asking the device again, so pixels uploaded later
// show only after this call or after the entry has been replaced.
void clearPixelReadCache()
{
    PixelCache& cache = pixelCache();
    std::lock_guard lock(cache.lock);
    for (PixelCacheEntry& e : cache.entries) e = PixelCacheEntry{};
    cache.stamp = 0;
}

// ------------------------------------------------------------- IRenderTexture

IRenderTexture::~IRenderTexture()
{
    // A new texture may be allocated at the same address; an entry left behind would then answer
    // for it with the old pixels.
    PixelCache& cache = pixelCache();
    std::lock_guard lock(cache.lock);
    for (PixelCacheEntry& e : cache.entries)
        if (e.texture == this) e.texture = nullptr;
}

// A miss downloads the whole texture into the least recently used entry, and later reads of any
// pixel come from memory. The lock is held during the download, so other threads' reads wait, and
// download must not call readPixel itself.
uint32_t IRenderTexture::readPixel(uint32_t x, uint32_t y, uint32_t)
{
    PixelCache& cache = pixelCache();
    std::lock_guard lock(cache.lock);
    PixelCacheEntry* entry = nullptr;
    for (PixelCacheEntry& e : cache.entries)
        if (e.texture == this) entry = &e;
    if (!entry) {
        // The strict comparison keeps the first of equal stamps: stamps 5, 0, 3, 0 pick entry 1.
        entry = &cache.entries[0];
        for (PixelCacheEntry& e : cache.entries)
            if (e.stamp < entry->stamp) entry = &e;
        // Cleared before the buffer is overwritten and set again only after a successful download,
        // so a failure leaves no entry that matches a texture.
        entry->texture = nullptr;
        entry->width = width();
        entry->height = height();
        entry->format = format();
        entry->bytesPerPixel = bytesPerPixel(entry->format);
        entry->hasAlpha = formatHasAlpha(entry->format);
        entry->pixels.assign(size_t(entry->width) * entry->height * entry->bytesPerPixel, 0);
        // A texture that cannot be read keeps no entry.
        if (!download(entry->pixels.data(), 0)) {
            entry->pixels.clear();
            entry->stamp = 0;
            return 0;
        }
        entry->texture = this;
    }
    // Any hit renews the stamp, even when the coordinates then turn out to lie outside the texture
    // and 0 is returned.
    entry->stamp = ++cache.stamp;
    if (x >= entry->width || y >= entry->height) return 0;

    const uint8_t* p = entry->pixels.data() + (size_t(y) * entry->width + x) * entry->bytesPerPixel;
    uint32_t value = 0;
    switch (entry->bytesPerPixel) {
    case 4: std::memcpy(&value, p, 4); break;
    case 3: value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); break;
    case 8:
        // Keeps the high byte of each 16-bit channel, so a channel of 0x80FF becomes 0x80.
        for (int k = 0; k < 4; ++k) value |= uint32_t(p[2 * k + 1]) << (8 * k);
        break;
    case 2: {
        // Each field is shifted to the top of its byte and the low bits stay 0: in format 5 the
        // value 0xFFFF becomes 0xFFF8FCF8. A 2-byte code without a branch here reads as opaque
        // black.
        uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
        if (entry->format == 3)
            value = ((v >> 11 & 31) << 3) | ((v >> 6 & 31) << 11) | ((v >> 1 & 31) << 19) | ((v & 1) << 31);
        else if (entry->format == 4)
            value = ((v >> 12 & 15) << 4) | ((v >> 8 & 15) << 12) | ((v >> 4 & 15) << 20) | ((v & 15) << 28);
        else if (entry->format == 5)
            value = ((v >> 11 & 31) << 3) | ((v >> 5 & 63) << 10) | ((v & 31) << 19) | 0xFF000000u;
        break;
    }
    case 1:
        // Format 7 repeats the byte in alpha as well, the others in the three colours only: 0x40
        // gives 0x40404040 or, after the alpha step below, 0xFF404040.
        value = p[0] * (entry->format == 7 ? 0x01010101u : 0x00010101u);
        break;
    default: break;
    }
    if (!entry->hasAlpha) value |= 0xFF000000u;
    return value;
}

bool IRenderTexture::uploadYUV420(const uint8_t* yPlane, const uint8_t* uPlane, const uint8_t* vPlane,
                                  uint32_t yPitch, uint32_t chromaPitch, int32_t tag)
{
    if (!hasDeviceTexture() || !yPlane || !uPlane || !vPlane) return false;
    // BT.601 limited range in 16.16 fixed point, rounded to nearest.
    struct Tables {
        int32_t y[256], rv[256], gu[256], gv[256], bu[256];
        Tables()
        {
            for (int i = 0; i < 256; ++i) {
                // The added half rounds the whole sum, as each channel uses exactly one y entry.
                // With neutral chroma of 128, Y 235 gives 1.164 * 219 = 254.9 and ends as 255,
                // while Y 16 ends as 0.
                y[i] = int32_t(1.164 * (i - 16) * 65536.0) + 32768;
                rv[i] = int32_t(1.596 * (i - 128) * 65536.0);
                gu[i] = int32_t(-0.392 * (i - 128) * 65536.0);
                gv[i] = int32_t(-0.813 * (i - 128) * 65536.0);
                bu[i] = int32_t(2.017 * (i - 128) * 65536.0);
            }
        }
    };
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race to it.
    static const Tables t;
    // Sums can leave the byte range: Y 16 with V 0 gives a red of about -204, which becomes 0.
    auto clamp8 = [](int32_t v) { return uint32_t(std::clamp(v >> 16, 0, 255)); };

    const uint32_t w = width(), h = height();
    // Every format but 2 is written as 4-byte pixels, so the texture must really have a 4-byte
    // format, or upload would read the rows at the wrong width.
    const uint32_t bpp = format() == 2 ? 3 : 4;
    // One scratch buffer per thread: fonts load and movies decode on different threads.
    thread_local std::vector<uint8_t> scratch;
    // A vector keeps its capacity when resized, so frames of one size reuse the memory after the
    // first.
    scratch.resize(size_t(w) * h * bpp);
    // Chroma indices stay inside the half-size planes for odd sizes.
    const uint32_t lastCx = w ? (w - 1) / 2 : 0, lastCy = h ? (h - 1) / 2 : 0;
    uint8_t* out = scratch.data();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* yr = yPlane + size_t(y) * yPitch;
        // One chroma row serves two picture rows, and likewise for columns: rows 6 and 7 both read
        // chroma row 3.
        const size_t cRow = size_t(std::min(y / 2, lastCy)) * chromaPitch;
        for (uint32_t x = 0; x < w; ++x) {
            const size_t c = cRow + std::min(x / 2, lastCx);
            const int32_t yy = t.y[yr[x]];
            const uint32_t r = clamp8(yy + t.rv[vPlane[c]]);
            const uint32_t g = clamp8(yy + t.gu[uPlane[c]] + t.gv[vPlane[c]]);
            const uint32_t b = clamp8(yy + t.bu[uPlane[c]]);
            if (bpp == 3) {
                // Format 2 stores red first in memory; the 4-byte word below puts blue in the
                // lowest byte.
                out[0] = uint8_t(r);
                out[1] = uint8_t(g);
                out[2] = uint8_t(b);
            } else {
                const uint32_t word = 0xFF000000u | (r << 16) | (g << 8) | b;
                std::memcpy(out, &word, 4);
            }
            out += bpp;
        }
    }
    // The call is virtual, so a multi-buffered texture puts the picture into one of its buffers
    // under the tag.
    return upload(scratch.data(), tag);
}

// ------------------------------------------------------------- RenderTexture

RenderTexture::RenderTexture() : UnmanagedResource(0) {}

RenderTexture::RenderTexture(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1, uint32_t s2,
                             const std::string& name)
    : UnmanagedResource((flags & kTextureRenderTarget) ? kLockHeld | kListed : 0),
      kind_(kind),
      flags_(flags),
      formatCode_(formatCode),
      name_(name),
      width_(s1),
      height_(kind == kTexture2D ? s2 : s1),
      depth_(kind == kTextureCube ? 6 : kind == kTextureVolume ? s1 : 1)
{
    // May leave texture_ null when there is no device or creation fails. For a render target the
    // list is unlocked only after this, so that nobody walking it meets an object whose texture is
    // still being made.
    texture_ = createEmpty();
    if (flags & kTextureRenderTarget) unlockList();
}

RenderTexture::~RenderTexture() { releaseObject(texture_); }

// Makes a one-level texture from the stored kind, size, format and flags, and returns null on
// failure. It changes no member, so the reset code and the multi-buffered class can call it for as
// many textures as they need.
IDirect3DBaseTexture9* RenderTexture::createEmpty() const
{
    IDirect3DDevice9* d = device();
    if (!d) return nullptr;
    const bool target = flags_ & kTextureRenderTarget;
    DWORD usage = 0;
    if (target) {
        usage = formatCode_ == 22 ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
        if (flags_ & kTextureWritable) usage |= D3DUSAGE_DYNAMIC;
    }
    // Direct3D restores managed textures itself after a reset; default-pool ones must be released
    // before it and made again.
    const D3DPOOL pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    const D3DFORMAT format = d3dFormatOf(formatCode_);
    if (kind_ == kTexture2D) {
        IDirect3DTexture9* t = nullptr;
        return SUCCEEDED(d->CreateTexture(width_, height_, 1, usage, format, pool, &t, nullptr)) ? t : nullptr;
    }
    if (kind_ == kTextureCube) {
        IDirect3DCubeTexture9* t = nullptr;
        return SUCCEEDED(d->CreateCubeTexture(width_, 1, usage, format, pool, &t, nullptr)) ? t : nullptr;
    }
    if (kind_ == kTextureVolume) {
        IDirect3DVolumeTexture9* t = nullptr;
        // Volumes are cubes: the width serves for all three edges.
        return SUCCEEDED(d->CreateVolumeTexture(width_, width_, width_, 1, usage, format, pool, &t, nullptr)) ? t
                                                                                                         : nullptr;
    }
    return nullptr;
}

// Leaving the list comes first, so a device reset can no longer reach the object while its texture
// goes away.
void RenderTexture::releaseTexture()
{
    leaveList();
    releaseObject(texture_);
    kind_ = kTextureNone;
}

uint64_t RenderTexture::byteSize() { return deviceTextureBytes(texture_); }

// Any creation flag at all makes this 0, not just the render-target one.
uint64_t RenderTexture::managedBytes() { return flags_ ? 0 : byteSize(); }

// The source must be tightly packed, width times pixel size per row, with volume slices one after
// another. Cube textures are refused, and so is a texture whose lock fails.
bool RenderTexture::copyIn(IDirect3DBaseTexture9* texture, const void* source)
{
    const uint32_t bpp = bytesPerPixel(formatCode_);
    // Block formats have no pixel rows to copy.
    if (!texture || !source || isBlockFormat(formatCode_)) return false;
    const size_t rowBytes = size_t(width_) * bpp;
    const auto* from = static_cast<const uint8_t*>(source);
    if (kind_ == kTexture2D) {
        auto* t = dynamic_cast<IDirect3DTexture9*>(texture);
        D3DLOCKED_RECT locked;
        if (!t || FAILED(t->LockRect(0, &locked, nullptr, 0))) return false;
        copyRows(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch), from, rowBytes,
                 std::min(rowBytes, size_t(locked.Pitch)), height_);
        t->UnlockRect(0);
        return true;
    }
    if (kind_ == kTextureVolume) {
        auto* t = dynamic_cast<IDirect3DVolumeTexture9*>(texture);
        D3DLOCKED_BOX locked;
        if (!t || FAILED(t->LockBox(0, &locked, nullptr, 0))) return false;
        // Slice 2 of a 4x4x4 volume with 4-byte pixels starts at 2 * 16 * 4 = 128 bytes in the
        // source, whatever the locked pitches are.
        for (uint32_t slice = 0; slice < depth_; ++slice)
            copyRows(static_cast<uint8_t*>(locked.pBits) + size_t(slice) * locked.SlicePitch, size_t(locked.RowPitch),
                     from + size_t(slice) * rowBytes * height_, rowBytes,
                     std::min(rowBytes, size_t(locked.RowPitch)), height_);
        t->UnlockBox(0);
        return true;
    }
    return false;
}

// Writes level 0 tightly packed, so the destination needs width * height * pixel size bytes. Only
// 2D textures in pixel formats can be read.
bool RenderTexture::copyOut(IDirect3DBaseTexture9* texture, void* destination)
{
    auto* t = dynamic_cast<IDirect3DTexture9*>(texture);
    const size_t rowBytes = size_t(width_) * bytesPerPixel(formatCode_);
    if (!t || kind_ != kTexture2D || isBlockFormat(formatCode_)) return false;
    // A format without a pixel size (no engine code) has no bytes to copy: an empty copy.
    if (rowBytes == 0) return true;
    if (!destination) return false;
    auto* to = static_cast<uint8_t*>(destination);
    D3DLOCKED_RECT locked;
    // Managed textures can be locked directly. A failed lock is not yet an error but leads to the
    // read-back below.
    if (SUCCEEDED(t->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) {
        copyRows(to, rowBytes, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch),
                 std::min(rowBytes, size_t(locked.Pitch)), height_);
        t->UnlockRect(0);
        return true;
    }
    // A render target: read it back through the shared system-memory surface.
    D3DSURFACE_DESC desc;
    IDirect3DDevice9* d = device();
    if (!d || FAILED(t->GetLevelDesc(0, &desc))) return false;
    DownloadSurface& s = downloadSurface();
    // Held until the rows are copied out, because another thread's read would overwrite the shared
    // surface.
    std::lock_guard lock(s.lock);
    // GetRenderTargetData needs a surface of the same size and format, so the kept one is reused
    // only on an exact match.
    if (!s.surface || s.width != desc.Width || s.height != desc.Height || s.format != desc.Format) {
        releaseObject(s.surface);
        if (FAILED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                  &s.surface, nullptr)))
            return false;
        s.width = desc.Width;
        s.height = desc.Height;
        s.format = desc.Format;
    }
    IDirect3DSurface9* level = nullptr;
    if (FAILED(t->GetSurfaceLevel(0, &level))) return false;
    const bool read = SUCCEEDED(d->GetRenderTargetData(level, s.surface));
    // GetSurfaceLevel added a reference, which has to be dropped whether or not the read worked.
    level->Release();
    if (!read || FAILED(s.surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    copyRows(to, rowBytes, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch),
             std::min(rowBytes, size_t(locked.Pitch)), height_);
    s.surface->UnlockRect();
    return true;
}

bool RenderTexture::download(void* destination, int32_t) { return copyOut(texture_, destination); }

// Only textures created with the writable flag accept data; the tag has no meaning for a single
// buffer.
bool RenderTexture::upload(const void* source, int32_t)
{
    if (!(flags_ & kTextureWritable)) return false;
    return copyIn(texture_, source);
}

// Takes over the device texture of other and deletes other, which must therefore come from new and
// not be used afterwards. This object keeps its address, so holders of a placeholder see the real
// texture.
void RenderTexture::adopt(RenderTexture* other)
{
    if (!other || other == this) return;
    releaseTexture();
    flags_ = other->flags_;
    texture_ = other->texture_;
    kind_ = other->kind_;
    width_ = other->width_;
    height_ = other->height_;
    // The adopted texture's format and depth describe it; the name stays.
    formatCode_ = other->formatCode_;
    depth_ = other->depth_;
    // Without this the destructor of other would release the texture just taken over.
    other->texture_ = nullptr;
    delete other;
}

// Only render targets are listed; cube targets too, since a reset fails while
// any default-pool texture lives.
void RenderTexture::releaseDeviceObjects()
{
    if (kind_ == kTexture2D || kind_ == kTextureCube) releaseObject(texture_);
}

void RenderTexture::recreateDeviceObjects()
{
    // The target returns with its old size and format but without its old contents. A texture that
    // still exists is left alone.
    if ((kind_ == kTexture2D || kind_ == kTextureCube) && !texture_) texture_ = createEmpty();
}

// ------------------------------------------------------------- RenderTextureMulti

RenderTextureMulti::RenderTextureMulti(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1, uint32_t s2,
                                       const std::string& name)
    : RenderTexture(kind, formatCode, flags, s1, s2, name)
{
    // texture_ always aliases one of the buffers and holds no reference of its own; the base
    // constructor has already made the first.
    buffers_[0] = texture_;
    buffers_[1] = createEmpty();
    buffers_[2] = createEmpty();
    Ozra::ScopedLock lock(multiLock());
    nextMulti_ = g_multiHead;
    if (g_multiHead) g_multiHead->previousMulti_ = this;
    g_multiHead = this;
}

RenderTextureMulti::~RenderTextureMulti()
{
    Ozra::ScopedLock lock(multiLock());
    // The buffer that texture_ points to is left for the base destructor; releasing it here too
    // would release it twice.
    for (IDirect3DBaseTexture9*& b : buffers_)
        if (b != texture_) releaseObject(b);
    if (previousMulti_) previousMulti_->nextMulti_ = nextMulti_;
    else g_multiHead = nextMulti_;
    if (nextMulti_) nextMulti_->previousMulti_ = previousMulti_;
}

// Picks the highest tag not above limit: tags 10, 12 and 15 with limit 13 give index 1. Returns -1
// when no tag fits. Callers hold multiLock, since the tags change under it.
int RenderTextureMulti::newestAtOrBelow(int32_t limit) const
{
    int best = -1;
    for (int i = 0; i < 3; ++i) {
        // The 64-bit arithmetic keeps limit minus the window from overflowing when limit is very
        // negative.
        const int64_t t = tags_[i];
        if (t <= limit && t > int64_t(limit) - kTagWindow && (best < 0 || t > tags_[best])) best = i;
    }
    return best;
}

// Falls back to 0 when texture_ matches no buffer, so the result can be used as an index without a
// check.
int RenderTextureMulti::drawnIndex() const
{
    for (int i = 0; i < 3; ++i)
        if (buffers_[i] == texture_) return i;
    return 0;
}

void RenderTextureMulti::selectFrameBuffers(int32_t frameNumber)
{
    Ozra::ScopedLock lock(multiLock());
    for (RenderTextureMulti* m = g_multiHead; m; m = m->nextMulti_) {
        const int i = m->newestAtOrBelow(frameNumber);
        // A texture without a fitting tag keeps the buffer it showed before.
        if (i >= 0) m->texture_ = m->buffers_[i];
    }
}

// Overwrites the buffer with the lowest tag, waiting while that is the one due for the next frame.
// With tags 9, 10, 11 and frame 8, next is 9 and buffer 0 is due, so it waits; at frame 9 buffer 1
// is due and buffer 0 is written. The wait ends when the frame number or a tag changes, so the
// thread that advances frames must keep running.
bool RenderTextureMulti::upload(const void* source, int32_t tag)
{
    if (kind_ != kTexture2D || !(flags_ & kTextureWritable) || !hasDeviceTexture()) return false;
    IDirect3DBaseTexture9* target = nullptr;
    for (;;) {
        Ozra::ScopedLock lock(multiLock());
        int oldest = 0;
        for (int i = 1; i < 3; ++i)
            if (tags_[i] < tags_[oldest]) oldest = i;
        // The buffer the render thread may be drawing for the next frame is not written.
        const int32_t next = deviceFrameNumber() + 1;
        int drawing = newestAtOrBelow(next);
        if (drawing < 0) drawing = drawnIndex();
        if (oldest != drawing) {
            // The tag claims the buffer under the lock while the pixels are copied after it is let
            // go, so the tag should belong to a later frame.
            tags_[oldest] = tag;
            target = buffers_[oldest];
            break;
        }
        // Released before sleeping, or selectFrameBuffers could not get the lock during the wait.
        lock.release();
        plat::os::sleepMs(1);
    }
    return copyIn(target, source);
}

bool RenderTextureMulti::download(void* destination, int32_t tag)
{
    if (kind_ != kTexture2D) return false;
    IDirect3DBaseTexture9* source = nullptr;
    {
        Ozra::ScopedLock lock(multiLock());
        // Reads the buffer that would be shown at frame tag, or the currently drawn one when none
        // fits.
        const int i = newestAtOrBelow(tag);
        source = i >= 0 ? buffers_[i] : texture_;
    }
    return copyOut(source, destination);
}

// Relabels a buffer without touching its pixels. Only the first match changes, and an unknown tag
// changes nothing.
void RenderTextureMulti::replaceBuffer(int32_t oldTag, int32_t newTag)
{
    Ozra::ScopedLock lock(multiLock());
    for (int32_t& t : tags_)
        if (t == oldTag) {
            t = newTag;
            return;
        }
}

// All three must exist because upload may choose any of them.
bool RenderTextureMulti::hasDeviceTexture()
{
    Ozra::ScopedLock lock(multiLock());
    return buffers_[0] && buffers_[1] && buffers_[2];
}

// A reset rebuilds all three buffers of a render target, keeping the drawn one.
void RenderTextureMulti::releaseDeviceObjects()
{
    if (kind_ != kTexture2D) return;
    Ozra::ScopedLock lock(multiLock());
    // Remembered as an index, since the pointers will be different after the reset.
    drawnBeforeReset_ = drawnIndex();
    for (IDirect3DBaseTexture9*& b : buffers_) releaseObject(b);
    // It pointed to one of the buffers just released.
    texture_ = nullptr;
}

void RenderTextureMulti::recreateDeviceObjects()
{
    if (kind_ != kTexture2D) return;
    Ozra::ScopedLock lock(multiLock());
    // Fills only the gaps, so buffers that exist are kept. The tags are not touched by a reset.
    for (IDirect3DBaseTexture9*& b : buffers_)
        if (!b) b = createEmpty();
    if (!texture_) texture_ = buffers_[drawnBeforeReset_];
}

// The index must be 0 to 2; it is not checked.
int32_t RenderTextureMulti::bufferTag(int index) const
{
    Ozra::ScopedLock lock(multiLock());
    return tags_[index];
}

// No reference is added for the caller, so the pointer lasts only until a reset or the destructor
// releases the buffer.
IDirect3DBaseTexture9* RenderTextureMulti::buffer(int index) const
{
    Ozra::ScopedLock lock(multiLock());
    return buffers_[index];
}

// Interface pointers are aligned, which leaves bit 0 free for the gamma flag: 0x1000 becomes
// 0x1001, and the receiver must mask the bit off. Returns 0 when there is no device texture.
uintptr_t textureHandle(IRenderTexture* texture)
{
    auto* t = dynamic_cast<RenderTexture*>(texture);
    if (!t || !t->deviceTexture()) return 0;
    return reinterpret_cast<uintptr_t>(t->deviceTexture()) | ((t->creationFlags() & kTextureGamma) ? 1 : 0);
}

// The caller receives an object made with new. s2 matters for 2D textures only, as the other kinds
// take their size from s1.
RenderTexture* createDynamicRenderTexture(uint32_t kind, uint32_t formatCode, uint32_t flags, uint32_t s1,
                                          uint32_t s2, const std::string& name)
{
    if (flags & kTextureMultiBuffer) return new RenderTextureMulti(kind, formatCode, flags, s1, s2, name);
    return new RenderTexture(kind, formatCode, flags, s1, s2, name);
}

}  // namespace Ozra_render
