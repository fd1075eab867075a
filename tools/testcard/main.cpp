// Draws the test card through the engine on the OpenGL back end and writes it
// as a PNG file (the reference picture of the card's test is made this way).
//
//   testcard <game folder> <out.png>
//       the build's game folder: it holds shaders.cache, Engine/ and the bundled fonts
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engineslowlevel/corelib/common/log.h"
#include "tools/testcard/test_card.h"

int main(int argc, char** argv)
{
    // A reader that refuses a file says why on standard error.
    Ozra::showEngineLogOnStandardError();
    if (argc != 3) {
        std::fprintf(stderr, "usage: testcard <game folder> <out.png>\n");
        return 2;
    }
    // Without a display the frame is drawn offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<uint32_t> pixels;
    std::string error;
    if (!Ozra::renderTestCard(argv[1], pixels, error)) {
        std::fprintf(stderr, "testcard: %s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> png = Ozra::encodeTestCardPng(pixels);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    if (!out) {
        std::fprintf(stderr, "testcard: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
