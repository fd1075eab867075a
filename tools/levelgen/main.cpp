// Writes the demo content that is made rather than written by hand: levelgen <data folder>
// <level script> writes
// the models, their material libraries, events files and textures, the physics files and the
// pictures of the demo level and of the objects, weapons and mechanics it uses, under <data folder>:
// in levels/level01 the overlay "postprocess.png" (an opaque frame around a transparent middle),
// the decal set "decals.3dn" with its library "decals.3dnmat" (the marks' dark red "decals.png"),
// the view's camera rig "rig.3dn" (with "rig.3dnss"), the spawn points' model "paths.3dn"
// (walker_content.h: its enemies stand where the level script's SPAWN lines place them; the build
// gives the source tree's level01.ls) and the world "world.3dn" (the demo scene with its physics and library, a
// sign board on the layer "signs" and the node "blast" where the script's splash goes off); the
// map's object types under assets (the animated lamp in lamp/: model, events file, "info.lod",
// library and textures; the crate in crate/, crate_type.h; the walker; the reaction object
// "__reactions"); the lens flares' images under flares/; the weapons' models under
// models/weapons and the mechanics' models under mechanics (weapon_content_writer.h,
// micromove_content_writer.h, enemy_content_writer.h, projectile_content_writer.h,
// family_weapons_writer.h, tank_content_writer.h, bow_content_writer.h,
// kill_cam_content_writer.h); last the kill cam's level's world and rig in levels/level05
// (kill_cam_level.h).
// The text content beside them (the levels' configs, looks, maps, LS scripts and recorded inputs,
// the weapon and projectile tables, the mechanics' configurations, the object scripts, the flare
// configurations, the physical materials and the reverb presets) is written by hand under the
// source tree's data/ and copied into the game folder by the build.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/levelgen/crate_type.h"
#include "tools/levelgen/kill_cam_level.h"
#include "tools/levelgen/object_scripts.h"
#include "tools/levelgen/output_files.h"
#include "tools/levelgen/walker_content.h"
#include "tools/writers/bow_content_writer.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/demo_lamp_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/family_weapons_writer.h"
#include "tools/writers/flare_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/micromove_content_writer.h"
#include "tools/writers/kill_cam_content_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/ls_spawn_places.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/projectile_content_writer.h"
#include "tools/writers/tank_content_writer.h"
#include "tools/writers/weapon_content_writer.h"

namespace {

// A frame of a sixteenth of the picture's size in an opaque dark blue; the middle fully transparent.
std::vector<uint8_t> overlayFrame(int width, int height)
{
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
    const int border = width / 16;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= border && x < width - border && y >= border && y < height - border) continue;
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = 20;
            p[1] = 30;
            p[2] = 70;
            p[3] = 255;
        }
    }
    return rgba;
}

// The marks' colour: a dark red that nothing else in the level shows.
constexpr uint32_t kDecalRgb = 0x900808;

// A one-colour PNG.
std::vector<uint8_t> solidPng(int width, int height, uint32_t rgb)
{
    std::vector<uint8_t> rgba;
    for (int i = 0; i < width * height; ++i)
        rgba.insert(rgba.end(), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0xFF});
    return Ozra::encodePngRgba(width, height, rgba);
}

// The library of "decals.3dn": its one material "decal", drawn as a decal in the marks' colour
// (the texture at texturePath, named from the data folder).
ozra_writers::MatLibFile decalsMaterials(const std::string& texturePath)
{
    ozra_writers::MatLibMaterial decal{"decal", 5, "", {{"shader", "mat_Common.fx"}, {"decal", "1"}}, {}};
    ozra_writers::MatLibValue diffuse;
    diffuse.name = "TexDiffuse";
    diffuse.kind = 2;
    diffuse.path = texturePath;
    decal.values.push_back(diffuse);
    ozra_writers::MatLibFile library;
    library.materials.push_back(decal);
    return library;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: levelgen <data folder> <level script>\n");
        return 2;
    }
    // The level script's spawn places, for the spawn points' model.
    std::ifstream scriptFile(argv[2], std::ios::binary);
    if (!scriptFile) {
        std::fprintf(stderr, "levelgen: cannot read the level script %s\n", argv[2]);
        return 1;
    }
    std::ostringstream script;
    script << scriptFile.rdbuf();
    std::string placesError;
    const std::vector<ozra_writers::LsSpawnPlace> places = ozra_writers::lsSpawnPlaces(script.str(), &placesError);
    if (!placesError.empty()) {
        std::fprintf(stderr, "levelgen: %s: %s\n", argv[2], placesError.c_str());
        return 1;
    }
    if (!ozra_writers::findSpawnPlace(places, ozra_writers::DemoStageSpawns::kName)) {
        std::fprintf(stderr, "levelgen: %s: no SPAWN line places the spawn point %s\n", argv[2],
                     ozra_writers::DemoStageSpawns::kName);
        return 1;
    }
    const std::filesystem::path level = std::filesystem::path(argv[1]) / "levels" / "level01";
    const int width = 256, height = 144;
    if (!writeBytes(level / "postprocess.png", Ozra::encodePngRgba(width, height, overlayFrame(width, height)))) return 1;
    if (!writeBytes(level / "decals.3dn", ozra_test::decals3DN().bytes()) ||
        !writeBytes(level / "decals.3dnmat",
                    ozra_writers::writeMaterialLibrary(decalsMaterials("levels/level01/decals.png"))) ||
        !writeBytes(level / "decals.png", solidPng(4, 4, kDecalRgb)))
        return 1;
    for (const auto& [name, bytes] : ozra_writers::lampFiles())
        if (!writeBytes(std::filesystem::path(argv[1]) / name, bytes)) return 1;
    for (const auto& [name, bytes] : ozra_writers::flareImageFiles())
        if (!writeBytes(std::filesystem::path(argv[1]) / name, bytes)) return 1;
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    if (!writeBytes(level / "rig.3dn", ozra_test::cameraRig3DN().bytes())) return 1;
    if (!writeBytes(level / "rig.3dnss", bytesOf(ozra_test::cameraRigAnimations()))) return 1;
    const std::filesystem::path data = argv[1];
    if (!writeBytes(data / "assets" / "__reactions" / "__reactions.3dn", ozra_test::reactionObject3DN().bytes())) return 1;
    // The level's world: the demo scene with its physics and library, and the sign board on the
    // layer "signs".
    if (!writeBytes(level / "world.3dn", ozra_writers::demoWorld3DN().bytes())) return 1;
    if (!writeBytes(level / "world.bullet", ozra_writers::physicsSample("demo-scene"))) return 1;
    if (!writeBytes(level / "world.3dnmat",
                   ozra_writers::writeMaterialLibrary(ozra_writers::demoWorldMaterials("levels/level01/sign.png"))))
        return 1;
    if (!writeBytes(level / "sign.png", ozra_writers::signTexturePng())) return 1;
    if (!writeObjectScripts(argv[1])) return 1;
    if (!writeWalkerContent(argv[1], places)) return 1;
    if (!writeCrateType(argv[1])) return 1;
    // The weapons' content, named from the game folder: every path starts with "data/".
    for (const auto& files : {ozra_writers::weaponGeneratedFiles(), ozra_writers::microMoveGeneratedFiles(),
                              ozra_writers::enemyContentFiles(), ozra_writers::projectileContentFiles(),
                              ozra_writers::familyWeaponFiles(), ozra_writers::tankContentFiles(),
                              ozra_writers::bowContentFiles(), ozra_writers::killCamGeneratedFiles()})
        for (const auto& [name, bytes] : files)
            if (!writeBytes(data / name.substr(std::string("data/").size()), bytes)) return 1;
    if (!writeKillCamLevel(data)) return 1;
    return 0;
}
