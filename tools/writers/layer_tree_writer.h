// Writes layer-tree exports ("layers_AMMO.txt") of menu screens from groups and layers
// placed in document pixels: UTF-8 with LF, or UTF-16 (little endian, with its mark)
// with CR LF. Group lines are closed by a line "end" at their depth. Used by the tests, the fuzz
// seeds and the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ozra {

class LayerTreeWriter {
public:
    // The header: document width and height in pixels and the third value.
    LayerTreeWriter(int width, int height, int third = 0);

    // Opens a group at the current depth; its members follow one TAB deeper.
    LayerTreeWriter& group(const std::string& name, int opacityPercent = 100);
    // Closes the innermost open group with a line at its depth.
    LayerTreeWriter& close();
    LayerTreeWriter& layer(const std::string& name, const std::string& image, int x, int y, int width, int height,
                           int opacityPercent = 100, const std::string& blend = "BlendMode.NORMAL");
    // A line written as given, after the current depth's TABs.
    LayerTreeWriter& raw(const std::string& text);

    int depth() const { return depth_; }
    // The export as the reader sees it: one byte per character (Latin-1), LF line ends.
    std::string text() const { return text_; }
    // The export as a file: UTF-8 without a mark, or UTF-16 LE with its mark and CR LF
    // line ends (each byte of the text is one character).
    std::vector<uint8_t> bytes(bool utf16 = false) const;

private:
    std::string tabs() const { return std::string(size_t(depth_), '\t'); }

    std::string text_;
    int depth_ = 0;
};

}  // namespace Ozra
