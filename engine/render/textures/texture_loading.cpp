/*
 * Turns image files into device textures and makes smaller copies of existing ones, leaving out
 * the large top mip levels when a limit asks for it. The file loader reads the whole file, lets
 * D3DX identify it, then sends 2D and cube DDS data that has a mip limit to the reader here and
 * the rest to D3DX. That reader settles header, format and level layout and checks them against
 * the file length before it creates anything, so the copy loop works on known ranges. The texture
 * copier locks source and target level by level instead. Both member functions release the texture
 * they hold first, so a failed call does not bring the old one back.
 */
#include "engine/render/textures/texture_loading.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/render/device/render_device.h"
#include "engine/render/textures/render_texture.h"
#include "engine/render/device/render_window.h"
#include "platform/d3d/d3dx.h"
#include "platform/os/byte_reader.h"

using namespace plat::d3d;
using plat::os::ByteReader;

namespace Ozra_render {

namespace {

constexpr uint32_t kDdsMagic = MAKEFOURCC('D', 'D', 'S', ' ');
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_MIPMAP = 0x400000, DDSCAPS2_CUBEMAP = 0x200;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;

// How a DDS file's levels are laid out: block size of compressed data, else
// bytes per pixel, else rows of the file's own length.
struct DdsFormat {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t blockBytes = 0;   // 8 or 16 for DXT data
    uint32_t pixelBytes = 0;   // bytes of one pixel in the texture
    bool fileRows = false;     // rows of the header pitch (uncompressed files)
};

// The header fields that decide size, level count, faces and pixel format. The pitch counts only
// when DDSD_PITCH is set in flags.
struct DdsHeader {
    uint32_t flags = 0, height = 0, width = 0, pitch = 0, mipCount = 0;
    uint32_t pfSize = 0, pfFlags = 0, fourCC = 0, rgbBits = 0, blueMask = 0, alphaMask = 0;
    uint32_t caps = 0, caps2 = 0;
};

// Reads the fields in file order without looking at each result; the one test of failed() at the
// end answers for all of them, so h must not be used when this returns false.
bool readHeader(ByteReader& r, DdsHeader& h)
{
    uint32_t magic = 0, unused = 0;
    r.readU32(magic);
    r.readU32(unused);
    r.readU32(h.flags);
    r.readU32(h.height);
    r.readU32(h.width);
    r.readU32(h.pitch);
    r.readU32(unused);  // depth: does not change the result
    r.readU32(h.mipCount);
    // The mip count ends at byte 32. The 44 bytes after it are reserved, and the pixel format
    // block starts at 76.
    r.seek(76);
    r.readU32(h.pfSize);
    r.readU32(h.pfFlags);
    r.readU32(h.fourCC);
    r.readU32(h.rgbBits);
    r.skip(8);  // red and green masks
    r.readU32(h.blueMask);
    r.readU32(h.alphaMask);
    r.readU32(h.caps);
    r.readU32(h.caps2);
    return !r.failed() && magic == kDdsMagic;
}

// Tries the kinds in a fixed order: a four-character code wins over RGB, RGB over luminance with
// alpha, and alpha alone comes last. f is written only when the answer is true.
bool resolveFormat(const DdsHeader& h, DdsFormat& f)
{
    if (h.pfFlags & DDPF_FOURCC) {
        switch (h.fourCC) {
        case D3DFMT_DXT1: f = {D3DFMT_DXT1, 8, 0, false}; return true;
        case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
            f = {D3DFORMAT(h.fourCC), 16, 0, false};
            return true;
        // Float formats have no letters, so the field holds the D3DFORMAT number itself. Numbers
        // not listed, such as 115, are refused.
        case 112: f = {D3DFMT_G16R16F, 0, 4, false}; return true;
        case 113: f = {D3DFMT_A16B16G16R16F, 0, 8, false}; return true;
        case 114: f = {D3DFMT_R32F, 0, 4, false}; return true;
        case 116: f = {D3DFMT_A32B32G32R32F, 0, 16, false}; return true;
        default: return false;
        }
    }
    // Uncompressed rows are copied byte for byte, so only 32-bit RGB data matches the texture.
    if (h.pfFlags & DDPF_RGB) {
        if (h.rgbBits != 32) return false;
        f = {(h.blueMask || h.alphaMask) ? D3DFMT_A8R8G8B8 : D3DFMT_G16R16F, 0, 4, true};
        return true;
    }
    if ((h.pfFlags & DDPF_LUMINANCE) && (h.pfFlags & DDPF_ALPHAPIXELS)) {
        f = {D3DFMT_A8L8, 0, 2, true};
        return true;
    }
    if (h.pfFlags & DDPF_ALPHA) {
        f = {D3DFMT_A8, 0, 1, true};
        return true;
    }
    return false;
}

// Gives 0 for both 0 and 1, and 9 for 1000. A full mip chain has one level more than this value of
// the longer side: 256 gives 8, so 9 levels.
uint32_t floorLog2(uint32_t v)
{
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// v & (v - 1) clears the lowest set bit, which leaves zero only for a single bit. Zero itself is
// ruled out first.
bool isPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Bytes of one row of a level in memory (a row of 4x4 blocks for DXT formats).
uint64_t levelRowBytes(D3DFORMAT format, uint32_t width)
{
    switch (format) {
    case D3DFMT_A8L8: return uint64_t(width) * 2;
    case D3DFMT_R8G8B8: return uint64_t(width) * 3;
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
        // Partial blocks count as whole ones: a DXT1 level 5 pixels wide has two blocks, so 16
        // bytes, and one of width 1 still takes 8.
        return uint64_t((width + 3) / 4) * (format == D3DFMT_DXT1 ? 8 : 16);
    default: return textureLevelBytes(format, width, 1);
    }
}

bool isBlockFormat(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// Locks one level of a 2D or cube texture.
HRESULT lockLevel(IDirect3DBaseTexture9* texture, UINT face, UINT level, D3DLOCKED_RECT* locked, DWORD flags)
{
    // The face matters only for cubes and is ignored for 2D textures. Volume textures match
    // neither cast and get the error code.
    if (auto* t = dynamic_cast<IDirect3DTexture9*>(texture)) return t->LockRect(level, locked, nullptr, flags);
    if (auto* c = dynamic_cast<IDirect3DCubeTexture9*>(texture))
        return c->LockRect(D3DCUBEMAP_FACES(face), level, locked, nullptr, flags);
    return D3DERR_INVALIDCALL;
}

// Must get the same face and level as the lock that succeeded; other kinds of texture are passed
// over.
void unlockLevel(IDirect3DBaseTexture9* texture, UINT face, UINT level)
{
    if (auto* t = dynamic_cast<IDirect3DTexture9*>(texture)) t->UnlockRect(level);
    else if (auto* c = dynamic_cast<IDirect3DCubeTexture9*>(texture)) c->UnlockRect(D3DCUBEMAP_FACES(face), level);
}

// Describes level 0 only, since the callers derive the smaller levels by halving.
HRESULT levelDesc(IDirect3DBaseTexture9* texture, D3DSURFACE_DESC* desc)
{
    if (auto* t = dynamic_cast<IDirect3DTexture9*>(texture)) return t->GetLevelDesc(0, desc);
    if (auto* c = dynamic_cast<IDirect3DCubeTexture9*>(texture)) return c->GetLevelDesc(0, desc);
    return D3DERR_INVALIDCALL;
}

}  // namespace

// Each false return comes before a texture exists, with *texture already null. Once creation
// succeeds the result is true, even if a level could not be filled.
bool loadDDS(const uint8_t* data, uint64_t length, IDirect3DBaseTexture9** texture, IDirect3DDevice9* device,
             DWORD usage, D3DPOOL pool, uint32_t* width, uint32_t* height, int32_t mipLimit)
{
    if (!texture) return false;
    *texture = nullptr;
    // 128 bytes are the magic and the header together, so a file without a byte of pixel data
    // stops here. Pixel data starts at that same offset below.
    if (!data || length <= 128 || !device) return false;
    ByteReader r(data, size_t(length));
    DdsHeader h;
    if (!readHeader(r, h)) return false;
    const uint32_t required = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if ((h.flags & required) != required || h.pfSize != 32) return false;
    // Sizes and counts from the file are bounded before any size is computed from them.
    if (h.width == 0 || h.height == 0 || h.width > kMaxDdsSide || h.height > kMaxDdsSide) return false;
    const bool hasCaps = h.flags & DDSD_CAPS;
    uint32_t levels = 1;
    // The mip count is believed only if the count flag and both caps bits are set; otherwise the
    // file is read as one level. A stored count of 0 becomes 1.
    if (hasCaps && (h.flags & DDSD_MIPMAPCOUNT) && (h.caps & DDSCAPS_MIPMAP) && (h.caps & DDSCAPS_COMPLEX))
        levels = std::max(h.mipCount, 1u);
    // A 256x64 file may have at most 9 levels. With sides capped at 16384 the count never passes
    // 15, which bounds the layout vector and keeps the shifts by level number below 32.
    if (levels > 1 + floorLog2(std::max(h.width, h.height))) return false;
    const uint32_t faces = (hasCaps && (h.caps2 & DDSCAPS2_CUBEMAP)) ? 6 : 1;
    // A cube's faces are square: other data would not fit its levels.
    if (faces == 6 && h.width != h.height) return false;

    // Counts the top levels to leave out. 1024x512 with limit 8 goes to 512 and then 256, so skip
    // is 2. Only the width is held against the limit, but halving also stops once the shorter side
    // is 7 or less: 1024x16 with limit 5 ends at 256x4. Limits of 32 and up exceed any 32-bit
    // width and are answered without the shift.
    uint32_t skip = 0;
    if (mipLimit >= 0) {
        uint64_t w = h.width, m = std::min(h.width, h.height);
        while ((mipLimit >= 32 ? false : (uint64_t(1) << mipLimit) < w) && m > 7) {
            w >>= 1;
            m >>= 1;
            ++skip;
        }
    }
    int64_t kept = int64_t(levels) - skip;
    // When the file has fewer levels than the limit would skip, its smallest level is kept: with 1
    // level and skip 2, skip becomes 0.
    if (kept < 1) {
        skip = levels - 1;
        kept = 1;
    }

    DdsFormat f;
    if (!resolveFormat(h, f)) return false;
    // Length of a level 0 row in the file, used only for uncompressed formats. The header pitch
    // wins because rows may be padded.
    const uint64_t topRow = (h.flags & DDSD_PITCH) ? uint64_t(h.pitch) : uint64_t(h.width) * h.rgbBits / 8;
    struct Level {
        uint32_t width, height;
        uint64_t fileRow;  // bytes of one row (of blocks) in the file
        uint32_t rows;
        uint64_t bytes;
    };
    // Skipped levels are laid out too, as their bytes must be stepped over in each face.
    std::vector<Level> layout(levels);
    uint64_t skippedBytes = 0, keptBytes = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        Level& l = layout[i];
        l.width = std::max(1u, h.width >> i);
        l.height = std::max(1u, h.height >> i);
        if (f.blockBytes) {
            l.fileRow = uint64_t((l.width + 3) / 4) * f.blockBytes;
            l.rows = (l.height + 3) / 4;
        } else {
            // Scales the top row, padding included, to the level's width: with a pitch of 1024 at
            // width 256, the level of width 64 has rows of 256 bytes.
            l.fileRow = f.fileRows ? topRow * l.width / h.width : uint64_t(l.width) * f.pixelBytes;
            l.rows = l.height;
        }
        l.bytes = l.fileRow * l.rows;
        (i < skip ? skippedBytes : keptBytes) += l.bytes;
    }
    // Guarantees that each level viewed below lies inside the data. The sum cannot wrap: a pitch
    // below 2^32, 16384 rows, 15 levels and six faces stay under 2^53.
    if (128 + uint64_t(faces) * (skippedBytes + keptBytes) > length) return false;

    // The first kept level of the file becomes level 0 of the texture.
    const uint32_t w0 = layout[skip].width, h0 = layout[skip].height;
    if (faces == 6) {
        IDirect3DCubeTexture9* cube = nullptr;
        if (FAILED(device->CreateCubeTexture(w0, UINT(kept), usage, f.format, pool, &cube, nullptr))) return false;
        *texture = cube;
    } else {
        IDirect3DTexture9* flat = nullptr;
        if (FAILED(device->CreateTexture(w0, h0, UINT(kept), usage, f.format, pool, &flat, nullptr))) return false;
        *texture = flat;
    }

    // Faces follow one another in the file, each with its whole chain, so the skipped bytes are
    // jumped once per face and not once per file.
    size_t offset = 128;
    for (uint32_t face = 0; face < faces; ++face) {
        offset += size_t(skippedBytes);
        for (uint32_t i = skip; i < levels; ++i) {
            const Level& l = layout[i];
            const uint8_t* bytes = nullptr;
            r.seek(offset);
            r.view(size_t(l.bytes), bytes);
            // Moves on before the lock is tried, so a level that stays unfilled does not shift the
            // ones after it.
            offset += size_t(l.bytes);
            D3DLOCKED_RECT locked;
            // A level that cannot be locked stays unfilled.
            if (!bytes || FAILED(lockLevel(*texture, face, i - skip, &locked, 0))) continue;
            // The smallest of the three lengths stays inside both buffers. An A8L8 level 100
            // pixels wide with file rows of 256 bytes copies 200 per row, while the source still
            // advances by 256 and the target by its own pitch.
            const uint64_t copy =
                std::min({l.fileRow, levelRowBytes(f.format, l.width), uint64_t(std::max(locked.Pitch, 0))});
            auto* to = static_cast<uint8_t*>(locked.pBits);
            for (uint32_t row = 0; row < l.rows; ++row)
                std::memcpy(to + size_t(row) * size_t(locked.Pitch), bytes + row * l.fileRow, size_t(copy));
            unlockLevel(*texture, face, i - skip);
        }
    }
    if (width) *width = w0;
    if (height) *height = h0;
    return true;
}

// The new texture takes usage, format and pool from the source, whose levels must be lockable for
// reading. Unlike in loadDDS, a limit of -1 does not mean every level here: the lower the limit,
// the more is left out.
bool copyTextureReduced(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9** texture, IDirect3DDevice9* device,
                        bool cube, uint32_t* width, uint32_t* height, int32_t mipLimit)
{
    if (!texture) return false;
    *texture = nullptr;
    D3DSURFACE_DESC desc;
    if (!source || !device || FAILED(levelDesc(source, &desc))) return false;
    const int32_t sourceLevels = int32_t(source->GetLevelCount());
    const int32_t chain = int32_t(floorLog2(std::max(desc.Width, desc.Height)));
    // Raises the limit so that at least one level remains. 1024x1024 has chain 10: with 11 levels
    // and limit 8, two are dropped; with only 2 levels the limit becomes 9 and one is dropped.
    const int32_t limit = std::max(mipLimit, chain - sourceLevels + 1);
    // A limit above the chain skips nothing (never more levels than the source has).
    const int32_t requested = std::max(chain - limit, 0);
    uint32_t w = desc.Width, h = desc.Height;
    int32_t halvings = 0;
    // May stop before the requested count, once a side is 7 or less. As halvings never exceeds
    // requested, halvings + kept stays within the source's levels and the locks below name
    // existing ones.
    while (halvings < requested && w > 7 && h > 7) {
        w >>= 1;
        h >>= 1;
        ++halvings;
    }
    int32_t kept = sourceLevels - requested;
    // Sizes that are not powers of two are copied at full size, as level 0 alone.
    if (!isPow2(desc.Width) || !isPow2(desc.Height)) {
        halvings = 0;
        kept = 1;
        w = desc.Width;
        h = desc.Height;
    }
    if (cube) {
        IDirect3DCubeTexture9* c = nullptr;
        if (FAILED(device->CreateCubeTexture(w, UINT(kept), desc.Usage, desc.Format, desc.Pool, &c, nullptr)))
            return false;
        *texture = c;
    } else {
        IDirect3DTexture9* t = nullptr;
        if (FAILED(device->CreateTexture(w, h, UINT(kept), desc.Usage, desc.Format, desc.Pool, &t, nullptr)))
            return false;
        *texture = t;
    }
    const bool blocks = isBlockFormat(desc.Format);
    for (UINT face = 0; face < (cube ? 6u : 1u); ++face) {
        for (int32_t i = 0; i < kept; ++i) {
            const uint32_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
            D3DLOCKED_RECT from, to;
            if (FAILED(lockLevel(source, face, UINT(halvings + i), &from, D3DLOCK_READONLY))) {
                releaseObject(*texture);
                return false;
            }
            if (FAILED(lockLevel(*texture, face, UINT(i), &to, 0))) {
                // The source level is already locked at this point and has to be unlocked before
                // leaving.
                unlockLevel(source, face, UINT(halvings + i));
                releaseObject(*texture);
                return false;
            }
            // Each row is the level's own bytes, never a pitch's worth.
            const uint64_t rowBytes = std::min({levelRowBytes(desc.Format, lw), uint64_t(std::max(from.Pitch, 0)),
                                                uint64_t(std::max(to.Pitch, 0))});
            // Block formats store one row per four pixel rows, so a level of height 2 still has
            // one row to copy.
            const uint32_t rows = blocks ? (lh + 3) / 4 : lh;
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(row) * size_t(to.Pitch),
                            static_cast<const uint8_t*>(from.pBits) + size_t(row) * size_t(from.Pitch),
                            size_t(rowBytes));
            unlockLevel(*texture, face, UINT(i));
            unlockLevel(source, face, UINT(halvings + i));
        }
    }
    if (width) *width = w;
    if (height) *height = cube ? w : h;
    return true;
}

bool RenderTexture::loadFromFile(Ozra::IFile* file, uint32_t flags, int32_t mipLimit)
{
    // Comes before any check, so the old texture is gone even when the file turns out unreadable.
    releaseTexture();
    IDirect3DDevice9* d = renderDevice() ? renderDevice()->device() : nullptr;
    if (!file || !d) return false;
    const uint64_t size = file->size();
    // The read and the D3DX calls take 32-bit sizes. Empty files are refused as well, and a short
    // read counts as failure below.
    if (size == 0 || size > 0xFFFFFFFFu) return false;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (file->read(data.data(), uint32_t(size)) != size) return false;
    D3DXIMAGE_INFO info;
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data.data(), UINT(size), &info))) return false;

    const bool dds = info.ImageFileFormat == D3DXIFF_DDS;
    const bool pow2 = isPow2(info.Width) && isPow2(info.Height);
    // For D3DX, 0 asks for a full chain down to 1x1. Only the 2D call uses this value; volume and
    // cube files pass the level count of the image.
    UINT levels = 0;
    if (flags & kTextureSingleLevel) levels = 1;
    else if (dds) levels = info.MipLevels;
    else levels = pow2 ? 0 : 1;
    // With this flag a DDS file of other than power-of-two size loses its limit, which also sends
    // it to D3DX below.
    if (dds && (flags & kTextureFullNonPow2) && !pow2) mipLimit = -1;
    // A limit has an effect only on this path: other image formats and volume textures load
    // without it.
    const bool ownReader = mipLimit != -1 && data.size() >= 4 && std::memcmp(data.data(), "DDS ", 4) == 0;

    // The image's own size, replaced by that of the first kept level when loadDDS does the work.
    uint32_t w = info.Width, h = info.Height;
    IDirect3DBaseTexture9* made = nullptr;
    bool ok = false;
    switch (info.ResourceType) {
    case D3DRTYPE_TEXTURE:
        kind_ = kTexture2D;
        if (ownReader) {
            // Managed textures survive a device reset and can be locked, which copyFrom relies on.
            ok = loadDDS(data.data(), size, &made, d, 0, D3DPOOL_MANAGED, &w, &h, mipLimit);
        } else {
            IDirect3DTexture9* t = nullptr;
            ok = SUCCEEDED(D3DXCreateTextureFromFileInMemoryEx(d, data.data(), UINT(size), info.Width, info.Height,
                                                               levels, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED,
                                                               D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
                                                               nullptr, &t));
            made = t;
        }
        break;
    case D3DRTYPE_VOLUMETEXTURE: {
        kind_ = kTextureVolume;
        IDirect3DVolumeTexture9* t = nullptr;
        ok = SUCCEEDED(D3DXCreateVolumeTextureFromFileInMemoryEx(
            d, data.data(), UINT(size), info.Width, info.Height, info.Depth, info.MipLevels, 0, D3DFMT_FROM_FILE,
            D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &t));
        made = t;
        break;
    }
    case D3DRTYPE_CUBETEXTURE:
        kind_ = kTextureCube;
        if (ownReader) {
            ok = loadDDS(data.data(), size, &made, d, 0, D3DPOOL_MANAGED, &w, &h, mipLimit);
        } else {
            IDirect3DCubeTexture9* t = nullptr;
            ok = SUCCEEDED(D3DXCreateCubeTextureFromFileInMemoryEx(d, data.data(), UINT(size), info.Width,
                                                                   info.MipLevels, 0, D3DFMT_FROM_FILE,
                                                                   D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                                   D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &t));
            made = t;
        }
        break;
    default: break;
    }
    // Resource types outside the switch also end here, with ok still false. kind_ was set before
    // the attempt and is put back.
    if (!ok || !made) {
        releaseObject(made);
        kind_ = kTextureNone;
        return false;
    }
    texture_ = made;
    width_ = w;
    height_ = h;
    // Cubes report their six faces as depth; other kinds report at least 1.
    depth_ = kind_ == kTextureCube ? 6 : std::max(info.Depth, 1u);
    flags_ = flags;
    formatCode_ = formatCodeOf(info.Format);
    name_ = file->name();
    return true;
}

bool RenderTexture::copyFrom(IRenderTexture* source, uint32_t flags, int32_t mipLimit)
{
    releaseTexture();
    // Null and sources of another class both give null here and are refused.
    auto* from = dynamic_cast<RenderTexture*>(source);
    IDirect3DDevice9* d = renderDevice() ? renderDevice()->device() : nullptr;
    if (!from || !from->texture_ || !d) return false;
    const uint32_t kind = from->kind_;
    if (kind != kTexture2D && kind != kTextureCube) return false;
    uint32_t w = 0, h = 0;
    // The limit is never below 2, so -1 means the strongest reduction: a 1024x1024 source with 11
    // levels becomes 4x4 with 3 levels.
    if (!copyTextureReduced(from->texture_, &texture_, d, kind == kTextureCube, &w, &h, std::max(mipLimit, 2)))
        return false;
    kind_ = kind;
    flags_ = flags;
    formatCode_ = from->formatCode_;
    name_ = from->name_;
    width_ = w;
    height_ = h;
    depth_ = from->depth_;
    return true;
}

}  // namespace Ozra_render
