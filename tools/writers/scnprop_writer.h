// Scene property files (".scnprop") for the tests and the fuzz seeds: the demo level's two looks
// with every kind of line and their encodings, read from the source tree's data/levels/level01
// (written by hand), and the text encodings the reader takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ozra_writers {

enum class TextEncoding { Utf8, Utf8Mark, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The daylight look: sun, range, lod_multiplier, overlay and "FX" lines for Fog, Ambient,
// Glow, ColorCorrection and MotionBlur2.
std::string scnpropDay();
// The evening look with the same effects at other values, a low sun and a colour cube.
std::string scnpropDusk();

// Each character of text as one code point, in the encoding (marks for all but Utf8).
std::vector<uint8_t> encodeText(const std::string& text, TextEncoding encoding);

struct ScnpropFile {
    std::string name;
    std::vector<uint8_t> bytes;
};
// "day.scnprop" and "dusk.scnprop" in UTF-8, then "day_utf16le", "day_utf16be", "day_utf32le"
// and "day_utf32be" variants with their marks, as the level folder has them.
std::vector<ScnpropFile> levelScnpropFiles();

}  // namespace ozra_writers
