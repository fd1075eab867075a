// Writes the bundled demo menu's pictures and animations into a data folder: menugen <data folder>.
// The menu's text (the screens' scripts and layer trees, the language tables and text styles, the
// profile's lists, the recorded walk through the front end) is in the repository's data folder,
// which the build copies beside them.
// t_menu/main gets a two-tone 1280 x 720 background and two 300 x 80 button plates; the front end's
// other screens and the level's their pictures (menu_pictures_writer.h, front_end_pictures_writer.h);
// t_menu/!!!animations holds pop.3dn and slide.3dn; each language's font folder in localisation the
// pad's button and stick images (fontgen writes the fonts beside it); data/dot.png is the loading screen's dot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/menugen/menu_animations.h"
#include "tools/writers/file_output.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/menu_pictures_writer.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return ozra_writers::writeFile(path, bytes, "menugen");
}

// An image of two colours: top above split rows, bottom below; a border of width edge in the top colour.
std::vector<uint8_t> twoTone(int width, int height, int split, uint32_t top, uint32_t bottom, int edge)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool border = x < edge || y < edge || x >= width - edge || y >= height - edge;
            const uint32_t c = border || y < split ? top : bottom;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
        }
    }
    return Ozra::encodePngRgba(width, height, rgba);
}

// A 32 x 32 disc with a white ring on a clear ground; inside(dx, dy) colours the pixels within
// the ring, at dx, dy from the middle.
std::vector<uint8_t> ringedDisc(const std::function<std::array<uint8_t, 3>(float dx, float dy)>& inside)
{
    const int size = 32;
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - size / 2.0f, dy = float(y) + 0.5f - size / 2.0f;
            const float r2 = dx * dx + dy * dy;
            uint8_t* p = &rgba[(size_t(y) * size + size_t(x)) * 4];
            if (r2 > 15.0f * 15.0f) continue;
            const std::array<uint8_t, 3> c = r2 > 12.0f * 12.0f ? std::array<uint8_t, 3>{255, 255, 255} : inside(dx, dy);
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    }
    return Ozra::encodePngRgba(size, size, rgba);
}

// A green disc with a white ring: the pad's A button.
std::vector<uint8_t> buttonA()
{
    return ringedDisc([](float, float) { return std::array<uint8_t, 3>{40, 170, 60}; });
}

// A dark grey disc with a white ring, and a white arrow in it pointing the way given ("left",
// "down", "right"): the pad's left stick pushed that way.
std::vector<uint8_t> stickPushed(const std::string& direction)
{
    return ringedDisc([&](float dx, float dy) {
        // along: from the arrow's tip (-8, towards the way pushed) back to its base (+4); across:
        // from its middle line.
        float along = dx, across = std::fabs(dy);
        if (direction == "right") along = -dx;
        if (direction == "down") along = -dy, across = std::fabs(dx);
        const bool arrow = along > -8.0f && along < 4.0f && across < (along + 8.0f) * 0.6f;
        return arrow ? std::array<uint8_t, 3>{255, 255, 255} : std::array<uint8_t, 3>{48, 52, 60};
    });
}

// A 16 x 16 white disc on a clear ground, its rim blended over a pixel: the loading screen's dot.
std::vector<uint8_t> whiteDot()
{
    const int size = 16;
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 255);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - size / 2.0f, dy = float(y) + 0.5f - size / 2.0f;
            const float cover = std::clamp(size / 2.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            rgba[(size_t(y) * size + size_t(x)) * 4 + 3] = uint8_t(std::lround(cover * 255.0f));
        }
    }
    return Ozra::encodePngRgba(size, size, rgba);
}

// The button and stick images of each language's font folder.
bool writeButtonImages(const std::filesystem::path& data)
{
    bool ok = true;
    for (const char* language : {"english", "german", "france"}) {
        const std::filesystem::path font = data / "localisation" / language / "font";
        ok = ok && writeFile(font / "button_a.png", buttonA());
        for (const char* direction : {"left", "down", "right"})
            ok = ok && writeFile(font / (std::string("stick_") + direction + ".png"), stickPushed(direction));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: menugen <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = argv[1], main = data / "t_menu" / "main";
    const bool ok = writeFile(main / "bg.png", twoTone(1280, 720, 360, 0x1c2a3aff, 0x0e151dff, 0)) &&
                    writeFile(main / "play.png", twoTone(300, 80, 40, 0x3f8f4fff, 0x2f6f3fff, 4)) &&
                    writeFile(main / "quit.png", twoTone(300, 80, 40, 0x8f3f3fff, 0x6f2f2fff, 4)) &&
                    writeButtonImages(data) && writeFile(data / "dot.png", whiteDot()) && writeMenuAnimations(data) &&
                    writeMenuPictures(data);
    return ok ? 0 : 1;
}
