/*
 * Supplies scene property data in two independent ways. The looks and the level's file list are
 * read through sourceDataText, while encodeText converts a given text in memory. The list takes
 * its UTF-16 and UTF-32 variants from their own files and doesn't call encodeText.
 */
#include "tools/writers/scnprop_writer.h"

#include "tools/writers/source_data.h"

namespace ozra_writers {

std::string scnpropDay() { return sourceDataText("levels/level01/day.scnprop"); }

std::string scnpropDusk() { return sourceDataText("levels/level01/dusk.scnprop"); }

std::vector<uint8_t> encodeText(const std::string& text, TextEncoding encoding)
{
    std::vector<uint8_t> out;
    // Appends c as a fixed number of bytes in the given order: 0xFEFF in two bytes is FE FF when
    // big is set and FF FE when not.
    const auto put = [&out](uint32_t c, int bytes, bool big) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = big ? 8 * (bytes - 1 - i) : 8 * i;
            out.push_back(uint8_t(c >> shift));
        }
    };
    const auto each = [&](int bytes, bool big) {
        // The mark goes through put like any character, so its byte order matches the text after
        // it.
        put(0xFEFF, bytes, big);
        for (unsigned char c : text) put(c, bytes, big);
    };
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Mark:
        if (encoding == TextEncoding::Utf8Mark) out = {0xEF, 0xBB, 0xBF};
        for (unsigned char c : text) {
            if (c < 0x80) {
                out.push_back(c);
            } else {
                // One input byte is at most 0xFF, so two bytes are enough: 0xE9 becomes C3 A9.
                out.push_back(uint8_t(0xC0 | (c >> 6)));
                out.push_back(uint8_t(0x80 | (c & 0x3F)));
            }
        }
        break;
    case TextEncoding::Utf16LE: each(2, false); break;
    case TextEncoding::Utf16BE: each(2, true); break;
    case TextEncoding::Utf32LE: each(4, false); break;
    case TextEncoding::Utf32BE: each(4, true); break;
    }
    return out;
}

std::vector<ScnpropFile> levelScnpropFiles()
{
    std::vector<ScnpropFile> files;
    for (const char* name : {"day.scnprop", "dusk.scnprop", "day_utf16le.scnprop", "day_utf16be.scnprop",
                             "day_utf32le.scnprop", "day_utf32be.scnprop"}) {
        const std::string text = sourceDataText(std::string("levels/level01/") + name);
        files.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    }
    return files;
}

}  // namespace ozra_writers
