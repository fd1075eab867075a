// Writes a small Ogg Theora movie of a moving pattern, with or without a
// Vorbis tone. Usage: moviegen <output file> [--size WxH] [--format 420|422|444]
// [--frames N] [--fps N] [--audio CHANNELS] [--rate HZ] [--quality 0..63]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/writers/movie_writer.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: moviegen <output file> [--size WxH] [--format 420|422|444] [--frames N] [--fps N]"
                 " [--audio CHANNELS] [--rate HZ] [--quality 0..63]\n");
    return 2;
}

// Accepts text only when strtol reads it to its end and the value lies within low and high, both
// included; "12a" stops at the "a" and fails. A number too large for long comes back clamped and
// so misses the range. On failure out keeps its old value.
bool number(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = int(v);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return usage();
    Ozra::MovieClip clipDesc;
    // Fields not set here keep the defaults of MovieClip unless an option changes them.
    clipDesc.width = 320;
    clipDesc.height = 180;
    clipDesc.frames = 50;
    clipDesc.audioChannels = 2;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        // Every option takes one value, so a last option without one ends here before argv is read
        // past its arguments.
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        bool ok = false;
        if (opt == "--size") {
            int w = 0, h = 0;
            const char* x = std::strchr(value, 'x');
            // For "640x360" the text before the "x" gives 640 and the text after it 360. Without
            // an "x" the test stops before x + 1 is formed.
            ok = x && number(std::string(value, x).c_str(), 1, 4096, w) && number(x + 1, 1, 4096, h);
            clipDesc.width = w;
            clipDesc.height = h;
        } else if (opt == "--format") {
            const std::string f = value;
            ok = f == "420" || f == "422" || f == "444";
            // An unknown format picks 4:2:0 here, but ok is already false and the clip is never
            // encoded.
            clipDesc.pixelFormat = f == "422" ? Ozra::kMovie422 : f == "444" ? Ozra::kMovie444 : Ozra::kMovie420;
        } else if (opt == "--frames") {
            ok = number(value, 1, 100000, clipDesc.frames);
        } else if (opt == "--fps") {
            ok = number(value, 1, 240, clipDesc.fpsNumerator);
        } else if (opt == "--audio") {
            ok = number(value, 0, 8, clipDesc.audioChannels);
        } else if (opt == "--rate") {
            ok = number(value, 8000, 192000, clipDesc.audioRate);
        } else if (opt == "--quality") {
            ok = number(value, 0, 63, clipDesc.quality);
        }
        // An unknown option name also lands here, since no branch set ok.
        if (!ok) {
            std::fprintf(stderr, "moviegen: bad option %s %s\n", opt.c_str(), value);
            return usage();
        }
    }
    const std::vector<uint8_t> bytes = Ozra::encodeOggTheora(clipDesc);
    if (bytes.empty()) {
        std::fprintf(stderr, "moviegen: the encoders refused the movie\n");
        return 1;
    }
    // Opened only after encoding succeeded, so a refused movie leaves an existing file untouched.
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "moviegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
