#include "tools/writers/front_end_pictures_writer.h"

#include <cmath>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/image_writer.h"

namespace {

using L = FrontEndLayout;

bool write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return ozra_writers::writeFile(path, bytes, "menugen");
}

// A picture of two colours (0xRRGGBB): top above the middle row, bottom below, a border of
// width edge in the top colour; at the alpha given.
std::vector<uint8_t> plate(int width, int height, uint32_t top, uint32_t bottom, int edge, uint8_t alpha = 255)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool border = x < edge || y < edge || x >= width - edge || y >= height - edge;
            const uint32_t c = border || y < height / 2 ? top : bottom;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c), p[3] = alpha;
        }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A popup's panel and its buttons' plate.
bool writePopup(const std::filesystem::path& folder)
{
    return write(folder / "panel.png", plate(48, 29, L::kPanelColour, L::kPanelColour, 0, 230)) &&
           write(folder / "plate.png", plate(L::kButtonWidth, L::kButtonHeight, L::kButtonTop, L::kButtonBottom, 4));
}

// The backdrop: dark blue-grey, lighter towards the middle row.
std::vector<uint8_t> backdrop(int width, int height)
{
    std::vector<uint8_t> rgba;
    rgba.reserve(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const int lift = 24 - std::abs(2 * y - height) * 24 / height;
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(0x10 + lift), uint8_t(0x18 + lift), uint8_t(0x24 + lift), 0xFF});
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

}  // namespace

bool writeFrontEndPictures(const std::filesystem::path& menu)
{
    return write(menu / "background" / "backdrop.png", backdrop(320, 180)) && writePopup(menu / "in_game_menu") &&
           writePopup(menu / "death_popup") && writePopup(menu / "summary");
}
