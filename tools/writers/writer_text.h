// Small pieces the content writers share: a text as file bytes, numbers and quoted names as
// the game's Lua and table files write them, and a plain one-colour texture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/writers/image_writer.h"

namespace ozra_writers {

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

inline std::string number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

inline std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// A 2 x 2 texture of one colour (0xRRGGBB).
inline std::vector<uint8_t> solidPng(uint32_t rgb)
{
    std::vector<uint8_t> rgba(16);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = uint8_t(rgb >> 16);
        rgba[i + 1] = uint8_t(rgb >> 8);
        rgba[i + 2] = uint8_t(rgb);
        rgba[i + 3] = 0xFF;
    }
    return Ozra::encodePngRgba(2, 2, rgba);
}

}  // namespace ozra_writers
