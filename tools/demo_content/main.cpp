// Writes the bundled engine textures (into Engine/Textures), the colour cubes (into data/textures),
// the demo model's material library
// and texture, and the demo scene with its material library and textures and the crate type's
// library (into data/models), and the background of a level's movies (data/movier.bg.png) of a game
// folder: demo_content <game folder>.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/writers/color_cube_writer.h"
#include "tools/writers/dds_header.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/shadow_textures_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

Bytes png(int width, int height, const std::vector<uint8_t>& rgba)
{
    Bytes out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* o = static_cast<Bytes*>(context);
            o->insert(o->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, width, height, 4, rgba.data(), width * 4);
    return out;
}

// An uncompressed A8R8G8B8 DDS (a cube map with six faces when cube is set); pixels are ARGB words.
Bytes dds(uint32_t width, uint32_t height, bool cube, const std::vector<uint32_t>& argb)
{
    Bytes out = Ozra::ddsHeader({width, height, 0, cube});
    for (int face = 0; face < (cube ? 6 : 1); ++face) Ozra::appendWords(out, argb);
    return out;
}

// A fixed sequence of pseudo-random words, so every build writes the same files.
std::vector<uint32_t> noise(size_t count, uint32_t seed)
{
    std::vector<uint32_t> out(count);
    for (uint32_t& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = 0xFF000000u | (seed >> 8);
    }
    return out;
}

// Unit vectors in random directions (uniform over the sphere), each component c stored as
// (c + 1) / 2 in R, G and B, alpha 255: the occlusion's sample directions.
std::vector<uint32_t> randomUnitVectors(size_t count, uint32_t seed)
{
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f;
    };
    auto encode = [](float c) { return uint32_t(std::lround((c * 0.5f + 0.5f) * 255.0f)); };
    std::vector<uint32_t> out;
    while (out.size() < count) {
        const float x = next(), y = next(), z = next();
        const float len = std::sqrt(x * x + y * y + z * z);
        if (len < 0.05f || len > 1.0f) continue;  // outside the ball: directions would bunch at the corners
        out.push_back(0xFF000000u | encode(x / len) << 16 | encode(y / len) << 8 | encode(z / len));
    }
    return out;
}

// Two-colour checker of side n in cells of cell pixels, as RGBA.
std::vector<uint8_t> checker(int n, int cell, uint32_t a, uint32_t b)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t c = ((x / cell + y / cell) & 1) ? b : a;
            rgba.insert(rgba.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF});
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_content <game folder>\n");
        return 2;
    }
    const std::filesystem::path game = argv[1];
    const std::filesystem::path data = game / "data";
    const std::filesystem::path textures = game / "Engine/Textures";
    bool ok = true;

    // The textures the device loads at creation (the device font is fontgen's), and the
    // missing-texture image (magenta and black), which the engine names "Engine/textures/missing.png":
    // one folder, found ignoring case.
    ok &= writeFile(textures / "shadowmap_rot.dds", Ozra::writeDdsArgb(64, 64, Ozra::shadowRotationTexels(64, 1)));
    ok &= writeFile(textures / "ao_randomvectors.dds", dds(4, 4, false, randomUnitVectors(16, 2)));
    ok &= writeFile(textures / "normalfit.dds", dds(4, 4, false, noise(16, 3)));
    ok &= writeFile(textures / "cube_indirect.dds", Ozra::writeCubeIndirectDds(4));
    ok &= writeFile(textures / "missing.png", png(8, 8, checker(8, 4, 0xFF00FF, 0x000000)));

    // The colour-correction cubes: 16³ texels, the identity and a warm tint.
    ok &= writeFile(data / "textures/identity_cube.dds",
                    Ozra::writeDdsVolume(16, Ozra::colorCubeTexels(16, Ozra::identityColor)));
    ok &= writeFile(data / "textures/warm_cube.dds", Ozra::writeDdsVolume(16, Ozra::colorCubeTexels(16, Ozra::warmColor)));

    // The performance graphs' dot: one white texel tinted by each bar's colour.
    ok &= writeFile(data / "dot.png", png(2, 2, std::vector<uint8_t>(16, 0xFF)));
    // The lamp's sparks: a warm dot fading to nothing at its edge (16 x 16).
    std::vector<uint8_t> spark;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const float dx = (float(x) + 0.5f - 8.0f) / 8.0f, dy = (float(y) + 0.5f - 8.0f) / 8.0f;
            const float f = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            for (float c : {255.0f, 220.0f, 160.0f, 255.0f}) spark.push_back(uint8_t(c * f + 0.5f));
        }
    ok &= writeFile(data / "particles/spark.png", png(16, 16, spark));

    // The demo model's library beside it: the crate's diffuse map, an orange and blue checker.
    ozra_writers::MatLibFile library;
    library.materials.push_back(ozra_writers::demoCrateMaterial());
    ok &= writeFile(data / "models/demo.3dnmat", ozra_writers::writeMaterialLibrary(library));
    ok &= writeFile(data / "models/textures/crate.png", png(8, 8, checker(8, 4, 0xFF8000, 0x0040FF)));

    // The demo scene, its materials (the crate's as in the demo model) and their textures: the
    // ground a checker of 20 x 20 one-metre cells of 8 x 8 texels, the arm plain grey, the
    // crate's strip warm white, the pillar a stone checker, the sky a gradient. The crate
    // type the program drops shares the crate's material.
    ok &= writeFile(data / "models/demo_scene.3dnmat", ozra_writers::writeMaterialLibrary(ozra_writers::demoSceneMaterials()));
    ozra_writers::MatLibFile crateType;
    crateType.materials = {ozra_writers::demoCrateMaterial()};
    ok &= writeFile(data / "models/crate.3dnmat", ozra_writers::writeMaterialLibrary(crateType));
    ok &= writeFile(data / "models/textures/ground.png", png(160, 160, checker(160, 8, 0xD8D8C8, 0x404850)));
    ok &= writeFile(data / "models/textures/arm.png", png(2, 2, std::vector<uint8_t>{0xA0, 0xA0, 0xA0, 0xFF, 0xA0, 0xA0, 0xA0, 0xFF,
                                                                                  0xA0, 0xA0, 0xA0, 0xFF, 0xA0, 0xA0, 0xA0, 0xFF}));
    ok &= writeFile(data / "models/textures/glow.png", png(2, 2, std::vector<uint8_t>{0xFF, 0xF0, 0xC0, 0xFF, 0xFF, 0xF0, 0xC0, 0xFF,
                                                                                    0xFF, 0xF0, 0xC0, 0xFF, 0xFF, 0xF0, 0xC0, 0xFF}));
    ok &= writeFile(data / "models/textures/pillar.png", png(16, 16, checker(16, 4, 0xB8A888, 0xA09070)));
    // The sky: 32 rows from deep blue at the top to pale blue at the bottom (the horizon).
    std::vector<uint8_t> skyRows;
    for (int y = 0; y < 32; ++y) {
        const uint32_t c = ozra_test::demoSkyColour(float(y) / 31.0f);
        for (int x = 0; x < 2; ++x) skyRows.insert(skyRows.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0xFF});
    }
    ok &= writeFile(data / "models/textures/sky.png", png(2, 32, skyRows));
    ok &= writeFile(data / "models/demo_scene.3dn", ozra_test::demoScene3DN().bytes());

    // The background a level's movie is drawn over (shown where a movie's picture leaves the screen
    // free): dark bars, near-black and dark grey bands of 4 rows across 64 x 36 texels.
    std::vector<uint8_t> bars;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t c = (y / 4) % 2 ? 0x24 : 0x0C;
            bars.insert(bars.end(), {c, c, uint8_t(c + 4), 0xFF});
        }
    ok &= writeFile(data / "movier.bg.png", png(64, 36, bars));

    if (!ok) std::fprintf(stderr, "demo_content: could not write every file under %s\n", game.string().c_str());
    return ok ? 0 : 1;
}
