/*
 * Builds the crate's files in memory and writes them in turn through writeBytes and writeText,
 * which report a failure themselves.
 */
#include "tools/levelgen/crate_type.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/levelgen/object_scripts.h"
#include "tools/levelgen/output_files.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"

namespace {

// The demo crate's diffuse map: an 8 x 8 checker of 4-texel cells, orange and blue.
std::vector<uint8_t> crateTexture()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Integer division gives 0 or 1 per axis, and an even sum is orange: texel (5, 2)
            // gives 1 + 0, blue, and (5, 6) gives 1 + 1, orange.
            const bool orange = ((x / 4) + (y / 4)) % 2 == 0;
            rgba.insert(rgba.end(), {uint8_t(orange ? 0xFF : 0x00), uint8_t(orange ? 0x80 : 0x40),
                                     uint8_t(orange ? 0x00 : 0xFF), 0xFF});
        }
    return Ozra::encodePngRgba(8, 8, rgba);
}

}  // namespace

bool writeCrateType(const std::filesystem::path& data)
{
    const std::filesystem::path crate = data / "assets" / "crate";
    ozra_writers::MatLibFile library;
    // Texture paths are named from data/.
    library.materials.push_back(ozra_writers::texturedMaterial("crate", "assets/crate/crate.png"));
    // The chain stops at the first failure: later files are not written, and earlier ones stay on
    // disk. The picture's name here must match the library's path above.
    return writeBytes(crate / "crate.3dn", ozra_test::crateModel3DN().bytes()) &&
           writeText(crate / "crate.3dnss", crateAnimationList()) &&
           writeBytes(crate / "crate.3dnmat", ozra_writers::writeMaterialLibrary(library)) &&
           writeBytes(crate / "crate.png", crateTexture()) &&
           writeBytes(crate / "crate.bullet", ozra_writers::physicsSample("crate"));
}
