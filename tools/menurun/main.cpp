// Builds a menu screen from its layer tree as plain components (no scripts) and draws it
// on the OpenGL back end, or prints its elements. Run it in the game folder:
//
//   menurun <menu folder> <screen> --png <out.png> [width height]    (default 1280 x 720)
//   menurun <menu folder> <screen> --tree
//   menurun <menu folder> [<screen>] --steps N --input <file> [--png <out.png> [width height]]
//       the whole menu with its scripts, stepped with the input of the file (see
//       scripted_menu.h): what scripts did per step, the focus, then the tree; a screen named
//       is shown before the first step
//   --tag <name> anywhere turns on a print tag (repeatable); the print tag "load_errors" is
//   always on, so what the menu leaves out silently is said on standard error
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engineslowlevel/corelib/common/log.h"
#include "game/menu/elements/menu_image_cache.h"
#include "game/menu/screens/menu_manager.h"
#include "tools/menurun/menu_gl_frame.h"
#include "tools/menurun/plain_screen.h"
#include "tools/menurun/scripted_menu.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: menurun <menu folder> <screen> --png <out.png> [width height]\n"
                         "       menurun <menu folder> <screen> --tree\n"
                         "       menurun <menu folder> [<screen>] --steps N --input <file> [--png <out.png> [width height]]\n"
                         "       any of them with --tag <print tag> (repeatable), e.g. --tag menu_lua\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Ozra::showEngineLogOnStandardError();
    // What the game leaves out silently (a layer tree cut short, a missing image, a damaged
    // translation table) the tool says; "--tag <name>" (anywhere, repeatable) turns on
    // another print tag, such as "menu_lua".
    Ozra::enablePrintfTag("load_errors");
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]) == "--tag") {
            if (i + 1 >= argc) return usage();
            Ozra::enablePrintfTag(argv[++i]);
            continue;
        }
        args.push_back(argv[i]);
    }
    argc = int(args.size());
    argv = args.data();
    if (argc < 4) return usage();
    // A screen named before "--steps" is shown first.
    std::string firstScreen;
    if (argc >= 5 && std::string(argv[3]) == "--steps") {
        firstScreen = argv[2];
        args.erase(args.begin() + 2);
        argc = int(args.size());
        argv = args.data();
    }
    if (std::string(argv[2]) == "--steps") {
        const int steps = argc >= 6 ? std::atoi(argv[3]) : 0;
        if (steps <= 0 || std::string(argv[4]) != "--input" || !(argc == 6 || argc == 8 || argc == 10)) return usage();
        if (argc > 6 && std::string(argv[6]) != "--png") return usage();
        const int w = argc == 10 ? std::atoi(argv[8]) : 1280, h = argc == 10 ? std::atoi(argv[9]) : 720;
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return usage();
        return menurun::runScriptedMenu(argv[1], steps, argv[5], argc > 6 ? argv[7] : "", w, h, firstScreen);
    }
    const std::string folder = argv[1], screenName = argv[2], mode = argv[3];
    const bool tree = mode == "--tree" && argc == 4;
    const bool png = mode == "--png" && (argc == 5 || argc == 7);
    if (!tree && !png) return usage();
    int width = 1280, height = 720;
    if (argc == 7) {
        width = std::atoi(argv[5]);
        height = std::atoi(argv[6]);
        if (width <= 0 || height <= 0 || width > 8192 || height > 8192) {
            std::fprintf(stderr, "menurun: the picture size must be 1 to 8192 pixels each way\n");
            return 2;
        }
    }

    MenuManager manager(nullptr, nullptr);
    PsdLayerTree layers;
    std::unique_ptr<menurun::PlainComponent> screen = menurun::buildPlainScreen(folder, screenName, manager, layers);
    if (!screen) {
        std::fprintf(stderr, "menurun: no layer tree in %s/%s\n", folder.c_str(), screenName.c_str());
        return 1;
    }
    if (tree) {
        menurun::printElements(*screen, stdout);
        return 0;
    }

    // Without a display the frame is drawn offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<uint32_t> pixels;
    {
        menurun::MenuGlFrame frame(".", width, height);
        if (!frame.ok()) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            return 1;
        }
        screen->takeImages();
        const bool drawn = frame.drawFrame(
            [&] { T_Menu::drawElement(*screen, Ozra::float3x4::identity(), 1.0f); }, pixels);
        screen->dropImages();
        screen.reset();
        MenuImageCache::resetForTests();
        if (!drawn) {
            std::fprintf(stderr, "menurun: %s\n", frame.error().c_str());
            return 1;
        }
    }
    const std::vector<uint8_t> bytes = menurun::encodeFramePng(pixels, width, height);
    std::ofstream out(argv[4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "menurun: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
