/*
 * Builds whole image files in memory and returns their bytes; nothing here touches the disk. PNG
 * and TGA files go through stb's writers, while DDS, palette PNG and BMP files are laid out byte
 * by byte. makeDds fills each level to the size ddsLevelBytes gives, so a test can use the same
 * function to find where a level starts.
 */
#include "tests/support/image_fixtures.h"

#include <algorithm>
#include <cstring>

#include <stb/stb_image_write.h>
#include <zlib.h>

namespace test_support {

namespace {

// Overwrites four bytes, lowest first (124 becomes 7C 00 00 00); out must already reach at + 4.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// Compares the first three letters only, so the digit in the top byte does not matter.
bool isDxt(uint32_t fourCC) { return (fourCC & 0xFFFFFF) == ('D' | 'X' << 8 | 'T' << 16); }

// For formats stored pixel by pixel; ddsLevelBytes handles the DXT codes before it gets here.
// Codes not listed count as 4 bytes.
uint32_t bytesPerPixel(const DdsLayout& s)
{
    switch (s.fourCC) {
    case 0: return s.rgbBits / 8;
    case 111: return 2;
    case 112: case 114: return 4;
    case 113: case 115: return 8;
    case 116: return 16;
    default: return 4;
    }
}

}  // namespace

uint32_t ddsLevelBytes(const DdsLayout& s, uint32_t level)
{
    // Each side halves per level but never drops below 1: 8 x 2 at level 2 is 2 x 1. A depth of 0
    // counts as one slice.
    uint32_t w = std::max(1u, s.width >> level), h = std::max(1u, s.height >> level);
    uint32_t d = s.depth ? std::max(1u, s.depth >> level) : 1;
    if (isDxt(s.fourCC)) {
        uint32_t block = s.fourCC == ('D' | 'X' << 8 | 'T' << 16 | '1' << 24) ? 8 : 16;
        // DXT stores blocks of 4 x 4 pixels, with partial blocks rounded up: a 6 x 6 DXT1 level
        // takes 2 * 2 * 8 = 32 bytes, and a 1 x 1 level still takes a whole block.
        return (w + 3) / 4 * ((h + 3) / 4) * block * d;
    }
    return w * h * d * bytesPerPixel(s);
}

std::vector<uint8_t> makeDds(const DdsLayout& s, uint8_t seed)
{
    // The 4 bytes of the magic and the 124 of the header; fields not written below stay zero.
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    put32(out, 4, 124);
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
    if (s.mipLevels > 1) flags |= 0x20000;
    if (s.depth) flags |= 0x800000;
    put32(out, 8, flags);
    put32(out, 12, s.height);
    put32(out, 16, s.width);
    put32(out, 24, s.depth);
    put32(out, 28, s.mipLevels);
    put32(out, 76, 32);
    if (s.fourCC) {
        put32(out, 80, 0x4);
        put32(out, 84, s.fourCC);
    } else {
        put32(out, 80, 0x40 | 0x1);
        put32(out, 88, s.rgbBits);
        put32(out, 92, 0xFF0000);
        put32(out, 96, 0xFF00);
        put32(out, 100, 0xFF);
        put32(out, 104, 0xFF000000u);
    }
    uint32_t caps = 0x1000;
    // With complexCaps off, the header still gives the level count and its flag, but these caps
    // bits stay out.
    if (s.mipLevels > 1 && s.complexCaps) caps |= 0x400000 | 0x8;
    put32(out, 108, caps);
    put32(out, 112, (s.cube ? 0xFE00u : 0) | (s.depth ? 0x200000u : 0));
    // The value runs on across levels and faces and wraps from 255 to 0. With seed 1, a 4 x 4
    // level of 32 bits holds 1 to 64, and the next level starts at 65.
    uint8_t value = seed;
    for (int face = 0; face < (s.cube ? 6 : 1); ++face)
        for (uint32_t level = 0; level < s.mipLevels; ++level)
            for (uint32_t i = 0; i < ddsLevelBytes(s, level); ++i) out.push_back(value++);
    return out;
}

std::vector<uint8_t> makePng(int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    // The callback appends, so it does not matter in how many pieces stb delivers the file. Rows
    // are tightly packed, so pixels must hold width * height * channels bytes.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(context);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

std::vector<uint8_t> makeTga(int width, int height, int channels, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    stbi_write_tga_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(context);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, channels, pixels.data());
    return out;
}

// Indices are stored in one byte, so the picture may have at most 256 colours. A row of red, blue,
// red gives the palette red, blue and the raw bytes 0, 0, 1, 0, the first being the filter byte.
std::vector<uint8_t> makePalettePng(int width, int height, const std::vector<uint8_t>& rgb)
{
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint8_t> raw;      // filter byte 0, then the indices of each row
    for (size_t p = 0; p < size_t(width) * size_t(height); ++p) {
        if (p % size_t(width) == 0) raw.push_back(0);
        size_t index = 0;
        // Stops at the matching colour or just past the palette's end, which marks a new colour.
        while (index * 3 < palette.size() && !std::equal(rgb.begin() + ptrdiff_t(3 * p),
                                                         rgb.begin() + ptrdiff_t(3 * p + 3),
                                                         palette.begin() + ptrdiff_t(3 * index)))
            ++index;
        if (index * 3 == palette.size()) palette.insert(palette.end(), rgb.begin() + ptrdiff_t(3 * p),
                                                        rgb.begin() + ptrdiff_t(3 * p + 3));
        raw.push_back(uint8_t(index));
    }
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&out](const char* type, const std::vector<uint8_t>& data) {
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(data.size() >> (8 * i)));
        // Taken after the length, because a PNG chunk's checksum covers its type and data but not
        // the length.
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        const uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(crc >> (8 * i)));
    };
    std::vector<uint8_t> header = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                                   uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8),
                                   uint8_t(height), 8, 3, 0, 0, 0};
    // compressBound gives the worst case; compress then sets packedSize to the real length, and
    // the buffer is cut to it.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
    packed.resize(packedSize);
    chunk("IHDR", header);
    // PNG requires the palette before the image data.
    chunk("PLTE", palette);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

std::vector<uint8_t> makeBmp(int width, int height, int bits, bool topDown, const std::vector<uint8_t>& rgb)
{
    // Palette: each colour once, in the order of first use.
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        uint32_t color = uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
        auto at = std::find(palette.begin(), palette.end(), color);
        // insert returns the new element's place, so the index below is right for new and known
        // colours alike.
        if (at == palette.end()) at = palette.insert(at, color);
        indices.push_back(uint8_t(at - palette.begin()));
    }
    // Must come before dataOffset, which counts the palette's entries.
    if (bits != 8) palette.clear();
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
    const uint32_t rowBytes = (uint32_t(width) * uint32_t(bits) + 31) / 32 * 4;
    const uint32_t dataOffset = 14 + 40 + 4 * uint32_t(palette.size());
    std::vector<uint8_t> out;
    auto add = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    out.push_back('B');
    out.push_back('M');
    add(dataOffset + rowBytes * uint32_t(height), 4);
    add(0, 4);
    add(dataOffset, 4);
    add(40, 4);
    add(uint32_t(width), 4);
    add(uint32_t(topDown ? -height : height), 4);
    add(1, 2);
    add(uint32_t(bits), 2);
    add(0, 4);  // no compression
    add(rowBytes * uint32_t(height), 4);
    add(2835, 4);
    add(2835, 4);
    add(uint32_t(palette.size()), 4);
    add(0, 4);
    // Written lowest byte first, 0x00RRGGBB lands as blue, green, red, zero, the order of a BMP
    // palette.
    for (uint32_t color : palette) add(color, 4);
    for (int row = 0; row < height; ++row) {
        // Stored bottom-up, the file's first row is the picture's last.
        const int y = topDown ? row : height - 1 - row;
        const size_t rowStart = out.size();
        for (int x = 0; x < width; ++x) {
            const size_t p = size_t(y) * size_t(width) + size_t(x);
            if (bits == 8) {
                out.push_back(indices[p]);
                continue;
            }
            out.push_back(rgb[3 * p + 2]);
            out.push_back(rgb[3 * p + 1]);
            out.push_back(rgb[3 * p]);
            if (bits == 32) out.push_back(0xFF);
        }
        out.resize(rowStart + rowBytes, 0);
    }
    return out;
}

}  // namespace test_support
