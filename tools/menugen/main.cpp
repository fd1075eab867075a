// Writes the bundled demo menu into a data folder: menugen <data folder>.
// The front end's other screens and the level's come from the menu scripts' writer
// (menu_scripts_writer.h, front_end_screens_writer.h).
// t_menu/main holds a two-tone 1280 x 720 background, two 300 x 80 button plates and
// the layer-tree export that places them; t_menu/!!!animations holds pop.3dn and slide.3dn;
// localisation holds the translation and subtitle tables (the intro's rows within the bundled
// two-second intro movie, and the level's radio call "radio"), two text styles and a button
// image in each language's font folder (fontgen writes the fonts beside it); t_menu also gets
// the level and challenge lists the player profile starts from; data/dot.png is the loading
// screen's dot; data/front_end.input the recorded walk through the front end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/menugen/menu_animations.h"
#include "tools/writers/file_output.h"
#include "tools/writers/front_end_input.h"
#include "tools/writers/menu_scripts_writer.h"
#include "tools/writers/profile_lists_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/layer_tree_writer.h"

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

bool writeText(const std::filesystem::path& path, const std::string& text)
{
    return ozra_writers::writeFile(path, text, "menugen");
}

// A 32 x 32 green disc with a white ring on a clear ground: the pad's A button.
std::vector<uint8_t> buttonA()
{
    const int size = 32;
    std::vector<uint8_t> rgba(size_t(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = float(x) + 0.5f - size / 2.0f, dy = float(y) + 0.5f - size / 2.0f;
            const float r2 = dx * dx + dy * dy;
            uint8_t* p = &rgba[(size_t(y) * size + size_t(x)) * 4];
            if (r2 > 15.0f * 15.0f) continue;
            const bool ring = r2 > 12.0f * 12.0f;
            p[0] = ring ? 255 : 40, p[1] = ring ? 255 : 170, p[2] = ring ? 255 : 60, p[3] = 255;
        }
    }
    return Ozra::encodePngRgba(size, size, rgba);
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

// The language tables (UTF-8), the menu's two text styles and the button image of each font folder.
bool writeLocalisation(const std::filesystem::path& data)
{
    const std::filesystem::path root = data / "localisation";
    const std::string translation =
        "\"ID\",\"English\",\"German\",\"France\",\"Comment\"\r\n"
        "\"main/T_BUTTON play\",\"Play\",\"Spielen\",\"Jouer\",\"main menu\"\r\n"
        "\"main/T_BUTTON quit\",\"Quit\",\"Schlie\u00dfen\",\"Quitter\",\"main menu\"\r\n"
        "\"splash/title\",\"THARROW\",\"THARROW\",\"THARROW\",\"splash screen\"\r\n"
        "\"splash/press enter\",\"Press Enter\",\"Eingabetaste dr\u00fccken\",\"Appuyez sur Entr\u00e9e\",\"splash screen\"\r\n"
        "\"main/hint jump\",\"Press <image=button_a> to jump\",\"Dr\u00fccke <image=button_a> zum Springen\","
        "\"Appuyez sur <image=button_a> pour sauter\",\"inline image\"\r\n"
        "\"splash/loading\",\"Loading\",\"Laden\",\"Chargement\",\"splash screen\"\r\n"
        "\"loading_screen/press enter\",\"Press Enter\",\"Eingabetaste dr\u00fccken\",\"Appuyez sur Entr\u00e9e\","
        "\"loading screen\"\r\n"
        "\"in_game_menu/T_BUTTON resume\",\"Resume\",\"Weiter\",\"Reprendre\",\"in-game menu\"\r\n"
        "\"in_game_menu/T_BUTTON restart\",\"Restart\",\"Neu starten\",\"Recommencer\",\"in-game menu\"\r\n"
        "\"in_game_menu/T_BUTTON menu\",\"Menu\",\"Men\u00fc\",\"Menu\",\"in-game menu\"\r\n"
        "\"death_popup/T_BUTTON checkpoint\",\"Checkpoint\",\"Kontrollpunkt\",\"Point de contr\u00f4le\","
        "\"death popup\"\r\n"
        "\"death_popup/T_BUTTON restart\",\"Restart\",\"Neu starten\",\"Recommencer\",\"death popup\"\r\n"
        "\"death_popup/T_BUTTON menu\",\"Menu\",\"Men\u00fc\",\"Menu\",\"death popup\"\r\n"
        "\"summary/T_BUTTON continue\",\"Continue\",\"Weiter\",\"Continuer\",\"summary\"\r\n"
        "\"path_chooser/left_route\",\"Through the yard\",\"\u00dcber den Hof\",\"Par la cour\",\"path chooser\"\r\n"
        "\"path_chooser/right_route\",\"Past the crates\",\"An den Kisten vorbei\",\"Par les caisses\",\"path chooser\"\r\n"
        "\"main/hint quit\",\"<key=main/T_BUTTON quit> ends the game\",\"<key=main/T_BUTTON quit> beendet das Spiel\","
        "\"<key=main/T_BUTTON quit> termine la partie\",\"another text inside\"\r\n";
    const std::string subtitles =
        "\"Name\",\"Start\",\"End\",\"English\",\"German\",\"France\"\r\n"
        "\"intro\",\"00:00:00,200\",\"00:00:01,800\",\"The road starts here.\",\"Hier beginnt der Weg.\","
        "\"La route commence ici.\"\r\n"
        ",\"00:00:01,800\",\"00:00:04,000\",\"Press <image=button_a> to jump.\",\"Dr\u00fccke <image=button_a> zum Springen.\","
        "\"Appuyez sur <image=button_a> pour sauter.\"\r\n"
        "\"radio\",\"00:00:00,300\",\"00:00:02,300\",\"Yard team, do you copy?\",\"Hof-Team, h\u00f6rt ihr mich?\","
        "\"\u00c9quipe de la cour, vous me recevez ?\"\r\n"
        ",\"00:00:02,300\",\"00:00:04,500\",\"Hold the gate until the lights come back.\","
        "\"Haltet das Tor, bis das Licht zur\u00fcckkommt.\",\"Tenez la porte jusqu'au retour de la lumi\u00e8re.\"\r\n";
    // Every number set: a style file's unset numbers read 0.
    const std::string big = "STYLE = {\n  font_name = \"font\",\n  size_y = 0.08,\n  size_x = 1,\n"
                            "  between_letter_space = 0.004,\n  color_r = 1,\n  color_g = 1,\n  color_b = 1,\n}\n";
    const std::string small = "STYLE = {\n  font_name = \"font\",\n  size_y = 0.05,\n  size_x = 1,\n"
                              "  between_letter_space = 0.002,\n  color_r = 0.8,\n  color_g = 0.85,\n  color_b = 0.9,\n}\n";
    bool ok = writeText(root / "translation.csv", translation) && writeText(root / "subtitles.csv", subtitles) &&
              writeText(root / "styles" / "menu_big.style", big) && writeText(root / "styles" / "menu_small.style", small);
    for (const char* language : {"english", "german", "france"})
        ok = ok && writeFile(root / language / "font" / "button_a.png", buttonA());
    return ok;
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
    tree.group("background").layer("bg", "bg.png", 0, 0, 1280, 720).close();
    tree.group("T_BUTTON play").layer("plate", "play.png", 490, 300, 300, 80).close();
    tree.group("T_BUTTON quit").layer("plate", "quit.png", 490, 420, 300, 80).close();
    const bool ok = writeFile(main / "bg.png", twoTone(1280, 720, 360, 0x1c2a3aff, 0x0e151dff, 0)) &&
                    writeFile(main / "play.png", twoTone(300, 80, 40, 0x3f8f4fff, 0x2f6f3fff, 4)) &&
                    writeFile(main / "quit.png", twoTone(300, 80, 40, 0x8f3f3fff, 0x6f2f2fff, 4)) &&
                    writeFile(main / "layers_AMMO.txt", tree.bytes()) && writeLocalisation(argv[1]) &&
                    writeFile(std::filesystem::path(argv[1]) / "dot.png", whiteDot()) &&
                    writeMenuAnimations(argv[1]) && writeMenuScripts(argv[1]) &&
                    writeText(std::filesystem::path(argv[1]) / "front_end.input",
                              ozra_writers::front_end::recordedInput()) &&
                    writeProfileLists(argv[1], "menugen");
    return ok ? 0 : 1;
}
