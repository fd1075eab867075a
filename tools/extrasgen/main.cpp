// Writes the material library of the bring-up's extras (a blended glass pane with depth writes
// and a box of the forward-lit material) and their one-colour textures into a game folder's data:
// extrasgen <game folder>.
#include <stb/stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bringup/bringup_extras.h"
#include "tools/writers/material_library_writer.h"

namespace {

using Tharrow::BringUpExtras;

// A 4 x 4 PNG of one colour (0xAARRGGBB).
bool writePlainPng(const std::filesystem::path& path, uint32_t argb)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 16; ++i)
        rgba.insert(rgba.end(), {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)});
    return stbi_write_png(path.string().c_str(), 4, 4, 4, rgba.data(), 16) != 0;
}

ozra_writers::MatLibMaterial forwardLit(const std::string& name, const std::string& texture,
                                        std::vector<std::pair<std::string, std::string>> settings)
{
    settings.insert(settings.begin(), {"shader", "mat_Forward.fx"});
    ozra_writers::MatLibMaterial m{name, 5, "", settings, {}};
    ozra_writers::MatLibValue diffuse;
    diffuse.name = "TexDiffuse";
    diffuse.kind = 2;
    diffuse.path = texture;
    m.values.push_back(diffuse);
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: extrasgen <game folder>\n");
        return 2;
    }
    const std::filesystem::path data = std::filesystem::path(argv[1]) / "data";
    // The glass blends over what is behind it and writes depth where its alpha reaches 0.25.
    ozra_writers::MatLibFile library;
    library.materials = {forwardLit(BringUpExtras::kGlassMaterial, BringUpExtras::kGlassTexture,
                                    {{"blend", "ADD ONE ONE_MINUS_SRC_ALPHA"}, {"zwrite", "0.25"}, {"twosided", "1"}}),
                         forwardLit(BringUpExtras::kBoxMaterial, BringUpExtras::kBoxTexture, {})};
    const std::vector<uint8_t> bytes = ozra_writers::writeMaterialLibrary(library);
    bool ok = writePlainPng(data / BringUpExtras::kGlassTexture, BringUpExtras::kGlassTexel) &&
              writePlainPng(data / BringUpExtras::kBoxTexture, BringUpExtras::kBoxTexel);
    const std::filesystem::path out = data / BringUpExtras::kLibrary;
    std::filesystem::create_directories(out.parent_path());
    if (FILE* f = std::fopen(out.string().c_str(), "wb")) {
        ok &= std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok &= std::fclose(f) == 0;
    } else {
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "extrasgen: could not write every file under %s\n", data.string().c_str());
    return ok ? 0 : 1;
}
