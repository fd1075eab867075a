/*
 * Encodes pictures in memory: RGBA pixels to PNG through stb, and ready-made DXT1 blocks to a DDS
 * file with a single mip level. Both return the file's bytes and leave writing them to the caller.
 */
#include "tools/writers/image_writer.h"

#include <cstring>

#include <stb/stb_image_write.h>

namespace Ozra {

std::vector<uint8_t> encodePngRgba(int width, int height, const std::vector<uint8_t>& rgba)
{
    std::vector<uint8_t> out;
    // stb hands the encoded bytes to the callback, which appends them to out through the context
    // pointer. Rows are packed, so rgba must hold width * height * 4 bytes.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<std::vector<uint8_t>*>(context);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// The low bits are dropped: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

std::vector<uint8_t> writeDdsDxt1(uint32_t width, uint32_t height, const std::vector<Dxt1Block>& blocks)
{
    // Four bytes of magic and the 124-byte header; fields not set below stay zero.
    std::vector<uint8_t> out(128, 0);
    auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(out.data(), "DDS ", 4);
    put32(4, 124);                                  // header size
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);  // caps, height, width, pixel format, linear size
    put32(12, height);
    put32(16, width);
    put32(20, uint32_t(blocks.size()) * 8);
    put32(28, 1);
    put32(76, 32);  // pixel format size
    put32(80, 0x4);
    std::memcpy(out.data() + 84, "DXT1", 4);
    put32(108, 0x1000);  // a texture
    for (const Dxt1Block& b : blocks) {
        out.push_back(uint8_t(b.color0));
        out.push_back(uint8_t(b.color0 >> 8));
        out.push_back(uint8_t(b.color1));
        out.push_back(uint8_t(b.color1 >> 8));
        for (int row = 0; row < 4; ++row) {
            uint8_t bits = 0;
            // The leftmost texel takes the lowest two bits: indices 0, 1, 2, 3 give 0xE4.
            for (int x = 0; x < 4; ++x) bits = uint8_t(bits | (b.indices[row * 4 + x] & 3) << (2 * x));
            out.push_back(bits);
        }
    }
    return out;
}

}  // namespace Ozra
