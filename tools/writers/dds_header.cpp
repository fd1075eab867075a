/*
 * Writes the fixed start of a DDS file by byte offset and packs texels behind it. put32 overwrites
 * bytes already in the vector while appendWords grows it; both put the low byte first whatever the
 * machine's own order.
 */
#include "tools/writers/dds_header.h"

#include <cstddef>

namespace Ozra {

namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> ddsHeader(const DdsLayout& layout)
{
    // Fields not set below stay 0. Offsets count the 4-byte magic, hence 4 + 124 = 128.
    std::vector<uint8_t> out(128, 0);
    out[0] = 'D', out[1] = 'D', out[2] = 'S', out[3] = ' ';
    put32(out, 4, 124);
    const bool volume = layout.depth > 0;
    // caps, height, width, format; a volume also gives its pitch and depth
    put32(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | (volume ? 0x8 | 0x800000 : 0));
    put32(out, 12, layout.height);
    put32(out, 16, layout.width);
    if (volume) {
        put32(out, 20, layout.width * 4);
        put32(out, 24, layout.depth);
    }
    put32(out, 28, 1);
    put32(out, 76, 32);
    // A format code replaces the bit count and channel masks; the two descriptions are
    // alternatives.
    if (layout.fourcc) {
        put32(out, 80, 0x4);
        put32(out, 84, layout.fourcc);
    } else {
        put32(out, 80, 0x40 | 0x1);  // RGB with alpha
        put32(out, 88, 32);
        put32(out, 92, 0xFF0000);
        put32(out, 96, 0xFF00);
        put32(out, 100, 0xFF);
        put32(out, 104, 0xFF000000u);
    }
    put32(out, 108, layout.cube || volume ? 0x1000 | 0x8 : 0x1000);  // texture, complex
    put32(out, 112, layout.cube ? 0xFE00 : volume ? 0x200000 : 0);   // every face; volume
    return out;
}

// The texel 0xFF102030 is stored as the bytes 30 20 10 FF, which matches the masks in the header.
void appendWords(std::vector<uint8_t>& out, const std::vector<uint32_t>& words)
{
    out.reserve(out.size() + words.size() * 4);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

}  // namespace Ozra
