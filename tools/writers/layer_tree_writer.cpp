/*
 * Builds the export as one growing text, each call adding its line and returning the writer so
 * that calls can be chained. The header goes in first, and the depth that group() and close() keep
 * decides how many TABs each later line gets. Encoding and line ends are settled only in bytes(),
 * which leaves the text unchanged.
 */
#include "tools/writers/layer_tree_writer.h"

namespace Ozra {

LayerTreeWriter::LayerTreeWriter(int width, int height, int third)
{
    text_ = std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(third) + "\n";
}

LayerTreeWriter& LayerTreeWriter::group(const std::string& name, int opacityPercent)
{
    text_ += tabs() + "group`" + name + "`visible`" + std::to_string(opacityPercent) + "%\n";
    ++depth_;
    return *this;
}

LayerTreeWriter& LayerTreeWriter::close()
{
    // The depth drops before the line is written, so a group opened at depth 1 has its members at
    // 2 and its "end" at 1. With no group open the depth stays 0 and an "end" is still written.
    if (depth_ > 0) --depth_;
    text_ += tabs() + "end\n";
    return *this;
}

LayerTreeWriter& LayerTreeWriter::layer(const std::string& name, const std::string& image, int x, int y, int width,
                                        int height, int opacityPercent, const std::string& blend)
{
    text_ += tabs() + "layer`" + name + "`visible`" + image + "`" + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(opacityPercent) + "% " +
             blend + "\n";
    return *this;
}

LayerTreeWriter& LayerTreeWriter::raw(const std::string& text)
{
    text_ += tabs() + text + "\n";
    return *this;
}

std::vector<uint8_t> LayerTreeWriter::bytes(bool utf16) const
{
    std::vector<uint8_t> out;
    if (!utf16) {
        for (char c : text_) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                out.push_back(byte);
            } else {
                // A Latin-1 character from 0x80 up takes two bytes in UTF-8: 0xE9 becomes 0xC3
                // (0xC0 | 3) and 0xA9 (0x80 | 0x29).
                out.push_back(uint8_t(0xC0 | byte >> 6));
                out.push_back(uint8_t(0x80 | (byte & 0x3F)));
            }
        }
        return out;
    }
    out = {0xFF, 0xFE};
    // Latin-1 codes equal the first 256 of Unicode, so the high byte of each unit is 0.
    auto put = [&out](unsigned char c) {
        out.push_back(c);
        out.push_back(0);
    };
    for (char c : text_) {
        if (c == '\n') put('\r');
        put(static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace Ozra
