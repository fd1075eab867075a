// Makes bitmap fonts from TrueType files: the page images and "font.data" in
// any of its three forms, and the bundled fonts of the game.
//
//   fontgen <font.ttf> <output folder> <form> [line height]
//       form: v3 (tight boxes), old (cells, one page), oldpages (cells, pages in a
//       container "font.png" with a page column), binary (cells closed by marker pixels)
//   fontgen --bundled <folder with DejaVu fonts> <game folder>
//       the fonts the menus, the HUD and the level scripts load, and the device's devfont.png
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"
#include "tools/writers/font_writer.h"

namespace fs = std::filesystem;

namespace {

bool save(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool save(const fs::path& path, const std::string& text) { return save(path, std::vector<uint8_t>(text.begin(), text.end())); }

bool readFile(const fs::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Writes one font in one form into folder as "font.png" and "font.data".
bool writeFont(const fs::path& ttfPath, const fs::path& folder, const std::string& form, int lineHeight)
{
    std::vector<uint8_t> ttf;
    if (!readFile(ttfPath, ttf)) {
        std::fprintf(stderr, "fontgen: cannot read %s\n", ttfPath.string().c_str());
        return false;
    }
    Ozra::RasteriseOptions options;
    options.lineHeight = lineHeight;
    options.cells = form != "v3";
    options.advanceWide = form == "v3";
    options.pageWidth = form == "oldpages" ? 128 : 512;
    options.pageHeight = form == "oldpages" ? 128 : 512;
    Ozra::BitmapFontData font;
    std::string error;
    if (!Ozra::rasteriseTrueType(ttf, Ozra::latin1Codes(), options, font, error)) {
        std::fprintf(stderr, "fontgen: %s: %s\n", ttfPath.string().c_str(), error.c_str());
        return false;
    }
    const bool onePage = font.pages.size() == 1;
    bool ok;
    if (form == "v3" && onePage) {
        ok = save(folder / "font.png", Ozra::encodePng(font.pages[0])) &&
             save(folder / "font.data", Ozra::writeFontDataV3(font));
    } else if (form == "old" && onePage) {
        ok = save(folder / "font.png", Ozra::encodePng(font.pages[0])) &&
             save(folder / "font.data", Ozra::writeFontDataOld(font, false));
    } else if (form == "oldpages" && font.pages.size() >= 2 && font.pages.size() <= 10) {
        std::vector<std::vector<uint8_t>> pngs;
        for (const Ozra::FontPage& p : font.pages) pngs.push_back(Ozra::encodePng(p));
        ok = save(folder / "font.png", Ozra::writeFileArray(pngs)) &&
             save(folder / "font.data", Ozra::writeFontDataOld(font, true));
    } else if (form == "binary") {
        const Ozra::GridFont grid = Ozra::makeGridFont(font);
        ok = save(folder / "font.png", Ozra::encodePng(grid.page)) &&
             save(folder / "font.data", Ozra::writeFontDataBinary(grid.codes));
    } else {
        std::fprintf(stderr, "fontgen: form %s does not fit %zu page(s) at line height %d\n", form.c_str(),
                     font.pages.size(), lineHeight);
        return false;
    }
    if (!ok) std::fprintf(stderr, "fontgen: cannot write into %s\n", folder.string().c_str());
    return ok;
}

// The device's debug font: DejaVu Sans Mono in 8 x 16 cells, code c at column c % 16, row c / 16.
bool writeDevFont(const fs::path& ttfPath, const fs::path& out)
{
    std::vector<uint8_t> ttf;
    Ozra::BitmapFontData font;
    std::string error;
    std::vector<uint16_t> codes;
    for (int c = 32; c < 256; ++c) codes.push_back(uint16_t(c));
    if (!readFile(ttfPath, ttf) || !Ozra::rasteriseTrueType(ttf, codes, {16, 512, 512, true, 0}, font, error)) {
        std::fprintf(stderr, "fontgen: devfont from %s: %s\n", ttfPath.string().c_str(), error.c_str());
        return false;
    }
    return save(out, Ozra::encodePng(Ozra::makeCodeGrid(font, 8, 16)));
}

bool writeBundled(const fs::path& fonts, const fs::path& game)
{
    const fs::path data = game / "data";
    return writeFont(fonts / "DejaVuSans.ttf", data / "localisation/english/font", "v3", 32) &&
           writeFont(fonts / "DejaVuSans.ttf", data / "localisation/german/font", "v3", 32) &&
           writeFont(fonts / "DejaVuSans.ttf", data / "localisation/france/font", "v3", 32) &&
           writeFont(fonts / "DejaVuSans.ttf", data / "fonts/menu", "v3", 24) &&
           writeFont(fonts / "DejaVuSans-Bold.ttf", data / "fonts/hud", "old", 32) &&
           writeFont(fonts / "DejaVuSansMono.ttf", data / "fonts/small", "binary", 14) &&
           writeDevFont(fonts / "DejaVuSansMono.ttf", game / "Engine/Textures/devfont.png");
}

}  // namespace

int main(int argc, char** argv)
{
    // A reader that refuses a file says why on standard error.
    Ozra::showEngineLogOnStandardError();
    if (argc == 4 && std::string(argv[1]) == "--bundled") return writeBundled(argv[2], argv[3]) ? 0 : 1;
    if (argc == 4 || argc == 5) {
        const int height = argc == 5 ? std::atoi(argv[4]) : 24;
        return writeFont(argv[1], argv[2], argv[3], height) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: fontgen <font.ttf> <output folder> v3|old|oldpages|binary [line height]\n"
                 "       fontgen --bundled <DejaVu font folder> <game folder>\n");
    return 2;
}
