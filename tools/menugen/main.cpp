// Writes the bundled demo menu into a data folder: menugen <data folder>.
// t_menu/main holds a two-tone 1280 x 720 background, two 300 x 80 button plates and
// the layer-tree export that places them; t_menu/!!!animations holds pop.3dn and slide.3dn.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/menugen/menu_animations.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "menugen: cannot write %s\n", path.string().c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: menugen <data folder>\n");
        return 2;
    }
    const std::filesystem::path main = std::filesystem::path(argv[1]) / "t_menu" / "main";
    Ozra::LayerTreeWriter tree(1280, 720);
    tree.group("T_PICTURE background").layer("bg", "bg.png", 0, 0, 1280, 720).close();
    tree.group("T_BUTTON play").layer("plate", "play.png", 490, 300, 300, 80).close();
    tree.group("T_BUTTON quit").layer("plate", "quit.png", 490, 420, 300, 80).close();
    const bool ok = writeFile(main / "bg.png", twoTone(1280, 720, 360, 0x1c2a3aff, 0x0e151dff, 0)) &&
                    writeFile(main / "play.png", twoTone(300, 80, 40, 0x3f8f4fff, 0x2f6f3fff, 4)) &&
                    writeFile(main / "quit.png", twoTone(300, 80, 40, 0x8f3f3fff, 0x6f2f2fff, 4)) &&
                    writeFile(main / "layers_AMMO.txt", tree.bytes()) && writeMenuAnimations(argv[1]);
    return ok ? 0 : 1;
}
