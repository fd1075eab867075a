// Prints a lens-flare configuration as the engine reads it and the quads of one flare of it:
// flaretool <file.flare> [x y distance time [aspect]]. The globals, then each element with its
// keys, pairing and the formula texts compiled after substitution; with a position, the quads
// the flare adds at screen position (x, y) (x over [-aspect, aspect], y over [-1, 1] downwards)
// at that distance and time, for the owner's colour (1, 1, 1, 1). The reader's messages go to
// standard error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/render/pipeline/flare_system.h"

namespace {

const char* kSlotKeys[kFlareFormulaCount] = {"x:", "y:", "Rot:", "ScX:", "ScY:", "R:", "G:", "B:", "A:"};

void printSet(const FlareSystem& set)
{
    std::printf("fade_in %.4f fade_out %.4f\n", set.fadeIn, set.fadeOut);
    std::printf("varG \"%s\" varH \"%s\" varI \"%s\" varJ \"%s\" varK \"%s\"\n", set.varG.c_str(), set.varH.c_str(),
                set.varI.c_str(), set.varJ.c_str(), set.varK.c_str());
    std::printf("global_alpha \"%s\" global_size_mul %.4f global_distance_mul %.4f\n", set.globalAlpha.c_str(),
                set.globalSizeMul, set.globalDistanceMul);
    std::printf("colour_mul %.4f %.4f %.4f master %.4f\n", set.colorMulR, set.colorMulG, set.colorMulB,
                set.colorMulMaster);
    std::printf("elements %zu\n", set.elements.size());
    for (size_t i = 0; i < set.elements.size(); ++i) {
        const FlareElement& e = *set.elements[i];
        std::printf("element %zu \"%s\" image \"%s\" blend %d mask %d partner %s multiply \"%s\"\n", i, e.name.c_str(),
                    e.imagePath.c_str(), int(e.blendMode), int(e.isMask),
                    e.partner ? ("\"" + e.partner->name + "\"").c_str() : "-", e.multiply.c_str());
        std::printf("  colour %.4f %.4f %.4f %.4f\n", e.colorR, e.colorG, e.colorB, e.colorA);
        for (int slot = 0; slot < kFlareFormulaCount; ++slot)
            std::printf("  %-5s %s\n", kSlotKeys[slot], set.expandedFormula(e, slot).c_str());
    }
}

void printQuads(const FlareSystem& set, float x, float y, float distance, float time, float aspect)
{
    std::printf("flare at x %.4f y %.4f distance %.4f time %.4f aspect %.4f\n", x, y, distance, time, aspect);
    for (size_t i = 0; i < set.elements.size(); ++i) {
        const FlareElement& e = *set.elements[i];
        FlareQuad q;
        if (!set.evaluateElement(e, x, y, distance, time, {1, 1, 1, 1}, {1, 1, 1, 1}, aspect, 1.0f, q)) {
            std::printf("quad %zu \"%s\": none (the mask of \"%s\")\n", i, e.name.c_str(), e.partner->name.c_str());
            continue;
        }
        std::printf("quad %zu \"%s\" blend %d masked by %s\n", i, e.name.c_str(), int(q.blendMode),
                    e.partner ? ("\"" + e.partner->name + "\"").c_str() : "-");
        for (int c = 0; c < 4; ++c)
            std::printf("  corner %d at %.4f %.4f image %.4f %.4f mask %.4f %.4f colour %.4f %.4f %.4f %.4f\n", c,
                        q.corners[c].x, q.corners[c].y, q.texCoords[c].x, q.texCoords[c].y, q.texCoords[c].z,
                        q.texCoords[c].w, q.colours[c].x, q.colours[c].y, q.colours[c].z, q.colours[c].w);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: flaretool <file.flare> [x y distance time [aspect]]\n");
        return 2;
    }
    FlareSystem set;
    // The reader's messages are the engine's (standard output): send them to standard error.
    std::fflush(stdout);
    const int out = dup(1);
    dup2(2, 1);
    const bool loaded = set.load(argv[1]);
    std::fflush(stdout);
    dup2(out, 1);
    close(out);
    if (!loaded) return 1;
    printSet(set);
    if (argc >= 6) {
        const float aspect = argc == 7 ? float(std::atof(argv[6])) : 16.0f / 9.0f;
        printQuads(set, float(std::atof(argv[2])), float(std::atof(argv[3])), float(std::atof(argv[4])),
                   float(std::atof(argv[5])), aspect);
    }
    return 0;
}
