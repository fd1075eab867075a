// D3DX helpers: image files in memory become textures.
#include "platform/d3d/d3dx.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/d3d_objects.h"

#include "platform/os/byte_reader.h"

namespace plat::d3d {

namespace {

// A decoded image file: faces x levels of packed pixel data.
struct Image {
    // info.MipLevels is also the stride of levels, so it must not change once pixel data has been
    // added.
    D3DXIMAGE_INFO info{};
    UINT faces = 1;
    std::vector<std::vector<uint8_t>> levels;  // face-major; each level holds all its slices

    // Face 2, level 1 of a cube with 3 levels per face is entry 2 * 3 + 1 = 7. After a header-only
    // read the vector is empty, so this must not be called then.
    const std::vector<uint8_t>& level(UINT face, UINT l) const { return levels[face * info.MipLevels + l]; }
};

using os::ByteReader;

// Counts through rowBytes and rowCount, so block-compressed formats are measured in rows of
// blocks. The widening to size_t comes first because 16384 x 16384 pixels of 16 bytes already need
// 2^32 bytes.
size_t levelBytes(D3DFORMAT format, UINT w, UINT h, UINT d)
{
    return size_t(rowBytes(format, w)) * rowCount(format, h) * d;
}

// The 124-byte DDS header after the magic, with its 32-byte pixel format block.
struct DdsHeader {
    uint32_t flags = 0, height = 0, width = 0, depth = 0, mipLevels = 0;
    // The pixel format block in file order: its own size, flags, four-character code, bits per
    // pixel and the four channel masks.
    uint32_t formatSize = 0, formatFlags = 0, fourcc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
    uint32_t caps = 0, caps2 = 0;
};

// Leaves the reader at the first byte of pixel data, where readDds goes on. Fields are taken
// strictly in file order, so every skip must stay even though its value is not used.
bool readDdsHeader(ByteReader& in, DdsHeader& h)
{
    const uint8_t* magic;
    if (!in.view(4, magic) || std::memcmp(magic, "DDS ", 4) != 0) return false;
    in.skip(4);  // header size
    in.readU32(h.flags);
    in.readU32(h.height);
    in.readU32(h.width);
    in.skip(4);  // pitch or linear size
    in.readU32(h.depth);
    in.readU32(h.mipLevels);
    in.skip(44);  // reserved
    // The order of this list is the layout of the file; moving an entry would put values in the
    // wrong fields.
    for (uint32_t* v : {&h.formatSize, &h.formatFlags, &h.fourcc, &h.bits, &h.r, &h.g, &h.b, &h.a, &h.caps, &h.caps2})
        in.readU32(*v);
    in.skip(12);  // caps3, caps4, reserved
    // The results of the single reads are ignored above, and one check here covers them all.
    return !in.failed();
}

// The Direct3D format of a DDS pixel format block, or D3DFMT_UNKNOWN.
D3DFORMAT ddsFormat(const DdsHeader& h)
{
    const uint32_t flags = h.formatFlags, fourcc = h.fourcc, bits = h.bits, r = h.r, g = h.g, b = h.b, a = h.a;
    // With this flag the code field decides alone and masks are not looked at. It holds either the
    // letters of a DXT format or, for 16-bit and float formats, the D3DFORMAT number itself.
    if (flags & 0x4) {
        switch (fourcc) {
        case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5:
            return D3DFORMAT(fourcc);
        case D3DFMT_A16B16G16R16: case D3DFMT_R16F: case D3DFMT_G16R16F: case D3DFMT_A16B16G16R16F:
        case D3DFMT_R32F: case D3DFMT_G32R32F: case D3DFMT_A32B32G32R32F:
            return D3DFORMAT(fourcc);
        default: return D3DFMT_UNKNOWN;
        }
    }
    bool alpha = flags & 0x1;
    if (flags & 0x40) {
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000) return alpha ? D3DFMT_A8B8G8R8 : D3DFMT_X8B8G8R8;
        // Blue is not compared, as this format has only red and green.
        if (bits == 32 && r == 0xFFFF && g == 0xFFFF0000u) return D3DFMT_G16R16;
        if (bits == 32 && r == 0x3FF00000 && g == 0xFFC00 && b == 0x3FF) return D3DFMT_A2R10G10B10;
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return D3DFMT_R8G8B8;
        if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F) return D3DFMT_R5G6B5;
        // The 16-bit formats need both the alpha flag and a non-zero alpha mask to count as having
        // alpha; the 32-bit ones above go by the flag alone.
        if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F) return alpha && a ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        if (bits == 16 && r == 0xF00 && g == 0xF0 && b == 0xF) return alpha && a ? D3DFMT_A4R4G4B4 : D3DFMT_X4R4G4B4;
        return D3DFMT_UNKNOWN;
    }
    if (flags & 0x20000) {
        // Luminance is told by bit count alone: 8 bits is L8, 16 bits with the alpha flag is A8L8,
        // and 16 bits without it is refused.
        if (bits == 8) return D3DFMT_L8;
        if (bits == 16 && alpha) return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & 0x2) && bits == 8) return D3DFMT_A8;
    return D3DFMT_UNKNOWN;
}

// Reads a DDS file; false for anything malformed or short.
bool readDds(const uint8_t* data, size_t size, Image* image, bool headerOnly)
{
    ByteReader in(data, size);
    DdsHeader h;
    if (!readDdsHeader(in, h) || h.formatSize != 32) return false;
    // Height, width and pixel format must all be flagged as present, since everything below is
    // computed from them.
    if ((h.flags & 0x1006) != 0x1006) return false;
    D3DXIMAGE_INFO& info = image->info;
    info.Height = h.height;
    info.Width = h.width;
    // A volume needs both the volume capability and the depth flag; with only one of them the
    // depth is taken as 1.
    bool volume = (h.caps2 & 0x200000) && (h.flags & 0x800000);
    bool cube = h.caps2 & 0x200;
    info.Depth = volume ? std::max(1u, h.depth) : 1;
    // The mip count counts only if it is flagged here and the mipmap capability is set on the next
    // line. A stored count of 0 becomes 1, so there is at least a top level.
    info.MipLevels = (h.flags & 0x20000) ? std::max(1u, h.mipLevels) : 1;
    if (!(h.caps & 0x400000)) info.MipLevels = 1;
    info.Format = ddsFormat(h);
    info.ResourceType = cube ? D3DRTYPE_CUBETEXTURE : volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE;
    info.ImageFileFormat = D3DXIFF_DDS;
    // Zero sizes and unknown formats stop here, before any level size is worked out, and the upper
    // limits bound the sizes used in the loops below.
    if (info.Width == 0 || info.Height == 0 || info.Format == D3DFMT_UNKNOWN || info.Width > 16384 ||
        info.Height > 16384 || info.Depth > 2048)
        return false;
    // A header may claim more levels than the size allows; the surplus is dropped, which also
    // keeps the shifts by l below small.
    info.MipLevels = std::min(info.MipLevels, fullChainLevels(info.Width, info.Height, info.Depth));
    image->faces = cube ? 6 : 1;
    if (headerOnly) return true;
    // DDS stores all levels of one face before the next face, and pushing in that order gives the
    // face-major layout level() relies on.
    for (UINT face = 0; face < image->faces; ++face) {
        for (UINT l = 0; l < info.MipLevels; ++l) {
            // Each side halves, rounding down, and stops at 1: a width of 5 gives 5, 2, 1.
            size_t bytes = levelBytes(info.Format, std::max(1u, info.Width >> l), std::max(1u, info.Height >> l),
                                      std::max(1u, info.Depth >> l));
            const uint8_t* level;
            // The whole level must be present; a file that ends inside one fails as a whole rather
            // than giving a shorter chain.
            if (!in.view(bytes, level)) return false;
            image->levels.emplace_back(level, level + bytes);
        }
    }
    return true;
}

// Width and height from a BMP's header. Rows stored top-down give a negative height, which
// stb reports as it stands; the picture's height is its size.
bool readBmpSize(const uint8_t* data, size_t size, int* width, int* height)
{
    ByteReader in(data, size);
    uint32_t headerSize = 0;
    in.skip(14);  // file header
    if (!in.readU32(headerSize)) return false;
    if (headerSize == 12) {  // OS/2 core header: 16-bit sizes, rows bottom-up
        uint16_t w = 0, h = 0;
        if (!in.readU16(w) || !in.readU16(h)) return false;
        *width = w;
        *height = h;
        return true;
    }
    int32_t w = 0, h = 0;
    // INT32_MIN is refused because negating it for a top-down picture would overflow; a height of
    // -64 becomes 64.
    if (!in.readI32(w) || !in.readI32(h) || h == INT32_MIN) return false;
    *width = w;
    *height = h < 0 ? -h : h;
    return true;
}

// Looks at leading bytes only and is asked after stb has accepted the file. TGA has no signature
// at its start, so it is the answer for whatever matches none of the others.
D3DXIMAGE_FILEFORMAT sniff(const uint8_t* data, size_t size)
{
    if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) return D3DXIFF_PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) return D3DXIFF_JPG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return D3DXIFF_BMP;
    return D3DXIFF_TGA;
}

// Reads any image file; pixels of other than DDS files come through stb_image.
bool readImage(const void* data, UINT size, Image* image, bool headerOnly)
{
    if (!data || size == 0) return false;
    auto* bytes = static_cast<const uint8_t*>(data);
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return readDds(bytes, size, image, headerOnly);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &channels)) return false;
    D3DXIMAGE_INFO& info = image->info;
    info.ImageFileFormat = sniff(bytes, size);
    if (info.ImageFileFormat == D3DXIFF_BMP && !readBmpSize(bytes, size, &w, &h)) return false;
    if (w <= 0 || h <= 0) return false;
    info.Width = UINT(w);
    info.Height = UINT(h);
    info.Depth = 1;
    info.MipLevels = 1;
    // The format follows the channel count in the file, not the four channels asked of the decoder
    // below. The conversion loops must write exactly these layouts.
    info.Format = channels == 1 ? D3DFMT_L8 : channels == 2 ? D3DFMT_A8L8 : channels == 3 ? D3DFMT_R8G8B8 : D3DFMT_A8R8G8B8;
    info.ResourceType = D3DRTYPE_TEXTURE;
    if (headerOnly) return true;
    int n = 0;
    // Asking for 4 channels makes each decoded pixel R, G, B, A whatever the file holds, so the
    // loops below can step by 4. The file's own count lands in n and is not needed.
    stbi_uc* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
    if (!pixels) return false;
    // The levels are sized by the header just read: a decode of other sizes is refused.
    if (UINT(w) != info.Width || UINT(h) != info.Height) {
        // The buffer belongs to stb, so each way out after a successful decode has to free it.
        stbi_image_free(pixels);
        return false;
    }
    // Pixels in the file's format: grey as it is, colour as B, G, R (and A) bytes.
    std::vector<uint8_t> out;
    size_t count = size_t(w) * size_t(h);
    if (channels <= 2) {
        out.resize(count * size_t(channels));
        for (size_t i = 0; i < count; ++i) {
            if (channels == 1) {
                // stb repeats grey in R, G and B, so the first byte is enough.
                out[i] = pixels[4 * i];
            } else {
                out[2 * i] = pixels[4 * i];
                // Alpha is the fourth decoded byte; the pair is stored luminance first, as A8L8
                // lies in memory.
                out[2 * i + 1] = pixels[4 * i + 3];
            }
        }
    } else {
        const size_t bpp = channels == 3 ? 3 : 4;
        out.resize(count * bpp);
        for (size_t i = 0; i < count; ++i) {
            // Red and blue change places: decoded bytes 10, 20, 30, 255 are stored as 30, 20, 10,
            // 255, the little-endian order of A8R8G8B8.
            out[bpp * i] = pixels[4 * i + 2];
            out[bpp * i + 1] = pixels[4 * i + 1];
            out[bpp * i + 2] = pixels[4 * i];
            if (bpp == 4) out[4 * i + 3] = pixels[4 * i + 3];
        }
    }
    stbi_image_free(pixels);
    image->levels.push_back(std::move(out));
    return true;
}

// The format a texture of the file is made in: the file's own when asked for it, else 24-bit
// pictures widen to 32 bits.
D3DFORMAT storedFormat(const Image& image, D3DFORMAT requested)
{
    if (requested == D3DFMT_FROM_FILE || requested == image.info.Format) return image.info.Format;
    return image.info.Format == D3DFMT_R8G8B8 ? D3DFMT_X8R8G8B8 : image.info.Format;
}

// Packed data of the file's level in the stored format.
std::vector<uint8_t> sourceLevel(const Image& image, UINT face, UINT level, D3DFORMAT stored)
{
    const std::vector<uint8_t>& data = image.level(face, level);
    if (image.info.Format != D3DFMT_R8G8B8 || stored != D3DFMT_X8R8G8B8) return data;
    // Three bytes become four, so two pixels grow from 6 to 8 bytes; the added byte is set to
    // 0xFF.
    std::vector<uint8_t> out(data.size() / 3 * 4);
    for (size_t i = 0, j = 0; i + 2 < data.size(); i += 3, j += 4) {
        out[j] = data[i];
        out[j + 1] = data[i + 1];
        out[j + 2] = data[i + 2];
        out[j + 3] = 0xFF;
    }
    return out;
}

// A level of half the size: a 2x2 (x 2) box of byte channels, or the nearest
// pixel for other formats. Block-compressed levels cannot be made this way.
std::vector<uint8_t> reduce(const std::vector<uint8_t>& src, D3DFORMAT format, UINT w, UINT h, UINT d)
{
    UINT nw = std::max(1u, w >> 1), nh = std::max(1u, h >> 1), nd = std::max(1u, d >> 1);
    size_t bpp = formatInfo(format)->bytesPerPixel;
    std::vector<uint8_t> out(size_t(nw) * nh * nd * bpp);
    // Only formats whose channels are whole bytes can be averaged byte by byte. In R5G6B5, for
    // one, a byte holds parts of two channels and the mean would mix them.
    bool byteChannels = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R8G8B8 ||
                        format == D3DFMT_L8 || format == D3DFMT_A8L8 || format == D3DFMT_A8 ||
                        format == D3DFMT_A8B8G8R8 || format == D3DFMT_X8B8G8R8;
    auto at = [&](UINT x, UINT y, UINT z) { return src.data() + ((size_t(z) * h + y) * w + x) * bpp; };
    for (UINT z = 0; z < nd; ++z)
        for (UINT y = 0; y < nh; ++y)
            for (UINT x = 0; x < nw; ++x) {
                uint8_t* o = out.data() + ((size_t(z) * nh + y) * nw + x) * bpp;
                if (!byteChannels) {
                    // The clamp matters for sides of 1, where the doubled index must not pass the
                    // last pixel.
                    std::memcpy(o, at(std::min(2 * x, w - 1), std::min(2 * y, h - 1), std::min(2 * z, d - 1)), bpp);
                    continue;
                }
                for (size_t c = 0; c < bpp; ++c) {
                    unsigned sum = 0, n = 0;
                    for (UINT dz = 0; dz < 2; ++dz)
                        for (UINT dy = 0; dy < 2; ++dy)
                            for (UINT dx = 0; dx < 2; ++dx) {
                                // Clamping repeats the edge instead of reading past it. With a
                                // depth of 1 both z steps read the same slice, so each pixel
                                // counts twice and the mean is unchanged.
                                UINT sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1),
                                     sz = std::min(2 * z + dz, d - 1);
                                sum += at(sx, sy, sz)[c];
                                ++n;
                            }
                    // Adding half of n rounds to nearest. For 0, 0, 1, 1 in a flat level the sum
                    // is 4 over 8 samples, and (4 + 4) / 8 gives 1, not 0.
                    o[c] = uint8_t((sum + n / 2) / n);
                }
            }
    return out;
}

// Nearest-pixel resize of packed data (sizes other than the file's).
std::vector<uint8_t> resize(const std::vector<uint8_t>& src, size_t bpp, UINT w, UINT h, UINT nw, UINT nh)
{
    std::vector<uint8_t> out(size_t(nw) * nh * bpp);
    for (UINT y = 0; y < nh; ++y)
        for (UINT x = 0; x < nw; ++x)
            std::memcpy(out.data() + (size_t(y) * nw + x) * bpp,
                        src.data() + (size_t(y * h / nh) * w + x * w / nw) * bpp, bpp);
    return out;
}

// The comparison covers the three special values at the top of the range, D3DX_FROM_FILE,
// D3DX_DEFAULT_NONPOW2 and D3DX_DEFAULT. All mean the file's size; nothing is rounded to a power
// of two.
UINT chosenSize(UINT requested, UINT fromFile)
{
    return requested == 0 || requested >= D3DX_FROM_FILE ? fromFile : requested;
}

// Block-compressed levels cannot be filtered here: their chain stops at the file's.
UINT chosenLevels(UINT requested, const Image& image, UINT w, UINT h, UINT d)
{
    UINT full = fullChainLevels(w, h, d);
    if (isBlockCompressed(image.info.Format)) full = std::min(full, image.info.MipLevels);
    if (requested == 0 || requested == D3DX_DEFAULT) return full;
    if (requested == D3DX_FROM_FILE) return std::min(image.info.MipLevels, full);
    // An explicit count larger than the chain is cut down quietly instead of failing.
    return std::min(requested, full);
}

// The packed data of every level of one face at the texture's sizes.
bool buildLevels(const Image& image, UINT face, D3DFORMAT format, UINT w, UINT h, UINT d, UINT levels,
                 std::vector<std::vector<uint8_t>>* out)
{
    const UINT fw = image.info.Width, fh = image.info.Height, fd = image.info.Depth;
    bool blocks = isBlockCompressed(format);
    // Bytes per pixel mean nothing for blocks; the 0 is not used, since block levels are either
    // copied or refused.
    size_t bpp = blocks ? 0 : formatInfo(format)->bytesPerPixel;
    for (UINT l = 0; l < levels; ++l) {
        UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l), ld = std::max(1u, d >> l);
        // Sizes are compared per level, so a resized texture can meet the file's chain again. A
        // file 4 wide made into a texture 5 wide differs at level 0, but both are 2 wide at level
        // 1.
        if (l < image.info.MipLevels && std::max(1u, fw >> l) == lw && std::max(1u, fh >> l) == lh &&
            std::max(1u, fd >> l) == ld) {
            out->push_back(sourceLevel(image, face, l, format));
        } else if (blocks) {
            return false;
        } else if (l == 0) {
            // Width and height can be resized, depth cannot.
            if (fd != d) return false;
            // Taken in the stored format, so the slice offsets below use that format's bytes per
            // pixel and not the file's.
            std::vector<uint8_t> top = sourceLevel(image, face, 0, format);
            std::vector<uint8_t> slices;
            for (UINT z = 0; z < d; ++z) {
                std::vector<uint8_t> slice(top.begin() + ptrdiff_t(size_t(z) * fw * fh * bpp),
                                           top.begin() + ptrdiff_t(size_t(z + 1) * fw * fh * bpp));
                std::vector<uint8_t> r = resize(slice, bpp, fw, fh, lw, lh);
                slices.insert(slices.end(), r.begin(), r.end());
            }
            out->push_back(std::move(slices));
        } else {
            // The sizes passed are those of level l - 1, which is what back() holds at this point.
            out->push_back(reduce(out->back(), format, std::max(1u, w >> (l - 1)), std::max(1u, h >> (l - 1)),
                                  std::max(1u, d >> (l - 1))));
        }
    }
    return true;
}

// Copies packed rows into a locked level.
void copyRows(uint8_t* dest, int32_t pitch, const uint8_t* src, size_t row, UINT rows)
{
    for (UINT y = 0; y < rows; ++y) std::memcpy(dest + size_t(y) * size_t(pitch), src + y * row, row);
}

// D3DFMT_UNKNOWN and D3DFMT_FROM_FILE leave the choice to storedFormat; a definite format must be
// exactly what it chose.
bool formatAccepted(D3DFORMAT requested, D3DFORMAT stored)
{
    return requested == D3DFMT_UNKNOWN || requested == D3DFMT_FROM_FILE || requested == stored;
}

// Level data is prepared before the texture is created, so a refusal there leaves nothing to
// release. The output pointer is set only once every level is filled.
HRESULT fillFlat(IDirect3DDevice9* device, const Image& image, UINT width, UINT height, UINT mipLevels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture)
{
    D3DFORMAT stored = storedFormat(image, format);
    if (!formatAccepted(format, stored)) return D3DERR_INVALIDCALL;
    UINT w = chosenSize(width, image.info.Width), h = chosenSize(height, image.info.Height);
    UINT levels = chosenLevels(mipLevels, image, w, h, 1);
    // Levels the file holds as they are stored are copied straight from it.
    const bool asStored = w == image.info.Width && h == image.info.Height && levels <= image.info.MipLevels &&
                          stored == image.info.Format;
    std::vector<std::vector<uint8_t>> data;
    // Skipping this for unchanged data saves a second copy of all pixels; the loop below then
    // reads the image directly and data stays empty.
    if (!asStored && !buildLevels(image, 0, stored, w, h, 1, levels, &data)) return D3DERR_INVALIDCALL;
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, stored, pool, &t, nullptr);
    if (FAILED(hr)) return hr;
    for (UINT l = 0; l < levels; ++l) {
        D3DLOCKED_RECT locked;
        if (FAILED(t->LockRect(l, &locked, nullptr, 0))) {
            // The half-filled texture is released here because the caller has not been given it.
            t->Release();
            return D3DERR_INVALIDCALL;
        }
        UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
        copyRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, asStored ? image.level(0, l).data() : data[l].data(),
                 rowBytes(stored, lw), rowCount(stored, lh));
        t->UnlockRect(l);
    }
    *texture = t;
    return D3D_OK;
}

}  // namespace

// Succeeds on a DDS whose pixel data is cut short, as only the header is read. On failure the
// caller's structure is left untouched.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info)
{
    Image image;
    if (!info || !readImage(data, size, &image, true)) return D3DXERR_INVALIDDATA;
    *info = image.info;
    return D3D_OK;
}

// Accepts flat images only; cubes and volumes are refused. The filter, colour key and palette
// arguments are unnamed and have no effect.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO* sourceInfo, void*,
                                            IDirect3DTexture9** texture)
{
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Image image;
    if (!readImage(data, size, &image, false)) return D3DXERR_INVALIDDATA;
    if (image.info.ResourceType != D3DRTYPE_TEXTURE) return D3DXERR_INVALIDDATA;
    // Describes the file, not the texture: a 24-bit picture reports R8G8B8 even if stored as
    // X8R8G8B8. It is already filled in if a later step fails.
    if (sourceInfo) *sourceInfo = image.info;
    return fillFlat(device, image, width, height, mipLevels, usage, format, pool, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT edge,
                                                UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD,
                                                DWORD, D3DCOLOR, D3DXIMAGE_INFO* sourceInfo, void*,
                                                IDirect3DCubeTexture9** texture)
{
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Image image;
    if (!readImage(data, size, &image, false)) return D3DXERR_INVALIDDATA;
    // One edge length serves both directions, so faces that are not square are refused.
    if (image.info.ResourceType != D3DRTYPE_CUBETEXTURE || image.info.Width != image.info.Height)
        return D3DXERR_INVALIDDATA;
    if (sourceInfo) *sourceInfo = image.info;
    D3DFORMAT stored = storedFormat(image, format);
    if (!formatAccepted(format, stored)) return D3DERR_INVALIDCALL;
    UINT e = chosenSize(edge, image.info.Width);
    UINT levels = chosenLevels(mipLevels, image, e, e, 1);
    // All six faces are built before the device is asked for a texture, so a face that cannot be
    // built costs no clean-up.
    std::vector<std::vector<std::vector<uint8_t>>> faces(6);
    for (UINT f = 0; f < 6; ++f)
        if (!buildLevels(image, f, stored, e, e, 1, levels, &faces[f])) return D3DERR_INVALIDCALL;
    IDirect3DCubeTexture9* t = nullptr;
    HRESULT hr = device->CreateCubeTexture(e, levels, usage, stored, pool, &t, nullptr);
    if (FAILED(hr)) return hr;
    for (UINT f = 0; f < 6; ++f)
        for (UINT l = 0; l < levels; ++l) {
            D3DLOCKED_RECT locked;
            // The loop index serves as the face number: DDS files and D3DCUBEMAP_FACES both run
            // +X, -X, +Y, -Y, +Z, -Z.
            if (FAILED(t->LockRect(D3DCUBEMAP_FACES(f), l, &locked, nullptr, 0))) {
                t->Release();
                return D3DERR_INVALIDCALL;
            }
            UINT lw = std::max(1u, e >> l);
            copyRows(static_cast<uint8_t*>(locked.pBits), locked.Pitch, faces[f][l].data(), rowBytes(stored, lw),
                     rowCount(stored, lw));
            t->UnlockRect(D3DCUBEMAP_FACES(f), l);
        }
    *texture = t;
    return D3D_OK;
}

HRESULT D3DXCreateVolumeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size, UINT width,
                                                  UINT height, UINT depth, UINT mipLevels, DWORD usage,
                                                  D3DFORMAT format, D3DPOOL pool, DWORD, DWORD, D3DCOLOR,
                                                  D3DXIMAGE_INFO* sourceInfo, void*, IDirect3DVolumeTexture9** texture)
{
    if (!device || !texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Image image;
    if (!readImage(data, size, &image, false)) return D3DXERR_INVALIDDATA;
    if (image.info.ResourceType != D3DRTYPE_VOLUMETEXTURE) return D3DXERR_INVALIDDATA;
    if (sourceInfo) *sourceInfo = image.info;
    D3DFORMAT stored = storedFormat(image, format);
    if (!formatAccepted(format, stored)) return D3DERR_INVALIDCALL;
    UINT w = chosenSize(width, image.info.Width), h = chosenSize(height, image.info.Height),
         d = chosenSize(depth, image.info.Depth);
    UINT levels = chosenLevels(mipLevels, image, w, h, d);
    std::vector<std::vector<uint8_t>> levelData;
    // A requested depth other than the file's fails here, unless the top level matches in all
    // three sizes.
    if (!buildLevels(image, 0, stored, w, h, d, levels, &levelData)) return D3DERR_INVALIDCALL;
    IDirect3DVolumeTexture9* t = nullptr;
    HRESULT hr = device->CreateVolumeTexture(w, h, d, levels, usage, stored, pool, &t, nullptr);
    if (FAILED(hr)) return hr;
    for (UINT l = 0; l < levels; ++l) {
        D3DLOCKED_BOX locked;
        if (FAILED(t->LockBox(l, &locked, nullptr, 0))) {
            t->Release();
            return D3DERR_INVALIDCALL;
        }
        UINT lw = std::max(1u, w >> l), lh = std::max(1u, h >> l), ld = std::max(1u, d >> l);
        size_t row = rowBytes(stored, lw);
        UINT rows = rowCount(stored, lh);
        // Slices are tightly packed in the source but SlicePitch apart in the locked box. For a 4
        // x 4 level of 4-byte pixels, row is 16 and rows is 4, so slice 2 starts at source byte
        // 128.
        for (UINT z = 0; z < ld; ++z)
            copyRows(static_cast<uint8_t*>(locked.pBits) + size_t(z) * size_t(locked.SlicePitch), locked.RowPitch,
                     levelData[l].data() + size_t(z) * row * rows, row, rows);
        t->UnlockBox(l);
    }
    *texture = t;
    return D3D_OK;
}

// The defaults give the file's size, a full chain and the managed pool. D3DFMT_UNKNOWN rather than
// D3DFMT_FROM_FILE means that 24-bit pictures are widened.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                          IDirect3DTexture9** texture)
{
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                               nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                              IDirect3DCubeTexture9** texture)
{
    return D3DXCreateCubeTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                   texture);
}

HRESULT D3DXCreateVolumeTextureFromFileInMemory(IDirect3DDevice9* device, const void* data, UINT size,
                                                IDirect3DVolumeTexture9** texture)
{
    return D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, size, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                     D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                     D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

// Both arrays must hold count elements; a count of 0 touches neither. Returns out, so the call can
// be used inside an expression.
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const float* in, UINT count)
{
    for (UINT i = 0; i < count; ++i) out[i] = floatToHalf(in[i]);
    return out;
}

// Written for row vectors, with the translation in the last row. For l = 0, r = 800, x = 0 maps to
// -1 and x = 800 to 2 - 1 = 1; z maps zn to 0 and zf to 1. Each pair of bounds must differ, as
// their differences are divisors.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf)
{
    *out = D3DXMATRIX{{{2.0f / (r - l), 0, 0, 0},
                       {0, 2.0f / (t - b), 0, 0},
                       {0, 0, 1.0f / (zf - zn), 0},
                       {(l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1}}};
    return out;
}

}  // namespace plat::d3d
