// Writes the demo level's folder: levelgen <data folder> writes <data folder>/levels/level01/ with
// "day.scnprop" and "dusk.scnprop" (every kind of line), their UTF-16 and UTF-32 variants with
// marks, "postprocess.png" (an opaque frame around a transparent middle), the decal set
// "decals.3dn" with its library "decals.3dnmat" (the marks' dark red "decals.png"), the sparks
// effect the lamp plays (particle/sparks), the level's map "level01.hf3map" with an old-format copy "level01_old.hf3map", its LS timeline script "level01.ls", the map's
// object types under <data folder>/assets (the animated lamp in lamp/: model, events file,
// "info.lod", material library and textures; the crate in crate/, crate_type.h), the construct
// file <data folder>/assets/stack.cnst, and the lens-flare configurations "glow" (the lamp's
// bulb) and "sun" with their images under <data folder>/flares/, the object scripts
// (object_scripts.h), and the spawn points' model
// "paths.3dn" with the walker they spawn (walker_content.h). The view's camera rig "rig.3dn"
// (with "rig.3dnss") and the dusk look's quality variants "dusk_medium.scnprop" and
// "dusk_low.scnprop" go into the level folder, the reverb presets into
// <data folder>/sounds/reverb.settings and the reaction object's type "__reactions" into
// <data folder>/assets/__reactions/ (its model, and its script "basic").
// The level's "config" names its models (rig.3dn, world.3dn, paths.3dn), look, map and script,
// and gives the game's settings of the level (its weapons, star scores, compressor and limiter);
// "world.3dn" is the demo scene with its physics and library, a sign board (layer "signs") and the
// node "blast" where the script's splash goes off. The weapons' files go beside the level: the
// pistol's weapon file and the weapons' shared configuration in <data folder>/mechanics/weapons,
// the avatar's in <data folder>/mechanics/avatar and the pistol's model in
// <data folder>/models/weapons/pistol (weapon_content_writer.h). The score and health settings
// with the hit look, the HUD's settings and the achievement thresholds go under <data folder>
// (score_hud_content_writer.h), the covers' and rage's configurations and rage's look under
// <data folder>/mechanics (combat_content_writer.h), the recorded input that plays the level
// from its start to its summary, "playthrough_level.input" in the level folder, and the same level
// part framed by the front end from the splash to "Quit", "playthrough_menu.input" beside it
// (playthrough_input.h), the physical materials, <data folder>/physical_materials.conf
// (physical_materials_writer.h). The projectile weapons' content (the harpoon gun and its harpoon
// type, the hand grenade, the harpoon range's barrel, bush and wall: projectile_content_writer.h)
// goes under <data folder>, and the recorded input that shoots the barrel and throws a grenade at
// the crates, "harpoon_range.input", into the level folder (projectile_demo_input.h); the recorded
// input that plays the level's quick-time route, "quick_time.input", too (qte_demo_input.h), and
// the one that plays its stage fight, "stage.input" (stage_demo_input.h), and the two that play its
// media route, "movie_end.input" and "movie_skip.input" (media_demo_input.h), and the one that
// plays its tank-and-bow stretch, "tank_bow.input" (tank_demo_input.h). The minigun and the
// shotgun (family_weapons_writer.h) go under <data folder> too, and the recorded input that shows
// them on the stage, "minigun_shotgun.input", into the level folder (family_weapons_input.h). So
// do the tank, its model and its shell (tank_content_writer.h), the bow, its model and its two
// arrows (bow_content_writer.h), the kill cam's configuration with its hero model
// (kill_cam_content_writer.h), and the recorded input that plays the level's tutorial and
// demolition stretch, "extras.input" (extras_demo_input.h). Last the kill cam's level,
// <data folder>/levels/level05 (kill_cam_level.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/levelgen/crate_type.h"
#include "tools/levelgen/kill_cam_level.h"
#include "tools/levelgen/object_scripts.h"
#include "tools/levelgen/output_files.h"
#include "tools/levelgen/walker_content.h"
#include "tools/writers/bow_content_writer.h"
#include "tools/writers/camera_rig_writer.h"
#include "tools/writers/combat_content_writer.h"
#include "tools/writers/demo_lamp_writer.h"
#include "tools/writers/demo_world_writer.h"
#include "tools/writers/enemy_content_writer.h"
#include "tools/writers/extras_demo_input.h"
#include "tools/writers/family_weapons_input.h"
#include "tools/writers/family_weapons_writer.h"
#include "tools/writers/flare_writer.h"
#include "tools/writers/hf3map_writer.h"
#include "tools/writers/image_writer.h"
#include "tools/writers/level_config_writer.h"
#include "tools/writers/material_library_writer.h"
#include "tools/writers/media_demo_input.h"
#include "tools/writers/micromove_content_writer.h"
#include "tools/writers/kill_cam_content_writer.h"
#include "tools/writers/ls_script_writer.h"
#include "tools/writers/model3dn_samples.h"
#include "tools/writers/physical_materials_writer.h"
#include "tools/writers/physics_samples.h"
#include "tools/writers/playthrough_input.h"
#include "tools/writers/projectile_content_writer.h"
#include "tools/writers/projectile_demo_input.h"
#include "tools/writers/qte_demo_input.h"
#include "tools/writers/reverb_settings_writer.h"
#include "tools/writers/scnprop_writer.h"
#include "tools/writers/score_hud_content_writer.h"
#include "tools/writers/stage_demo_input.h"
#include "tools/writers/tank_demo_input.h"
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: levelgen <data folder>\n");
        return 2;
    }
    const std::filesystem::path level = std::filesystem::path(argv[1]) / "levels" / "level01";
    for (const auto& file : ozra_writers::levelScnpropFiles())
        if (!writeBytes(level / file.name, file.bytes)) return 1;
    const int width = 256, height = 144;
    if (!writeBytes(level / "postprocess.png", Ozra::encodePngRgba(width, height, overlayFrame(width, height)))) return 1;
    if (!writeBytes(level / "decals.3dn", ozra_test::decals3DN().bytes()) ||
        !writeBytes(level / "decals.3dnmat",
                    ozra_writers::writeMaterialLibrary(decalsMaterials("levels/level01/decals.png"))) ||
        !writeBytes(level / "decals.png", solidPng(4, 4, kDecalRgb)))
        return 1;
    for (const auto& [name, bytes] : ozra_writers::lampFiles("levels/level01"))
        if (!writeBytes(std::filesystem::path(argv[1]) / name, bytes)) return 1;
    for (const auto& [name, bytes] : ozra_writers::flareFiles())
        if (!writeBytes(std::filesystem::path(argv[1]) / name, bytes)) return 1;
    const auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    if (!writeBytes(level / "level01.hf3map", bytesOf(ozra_writers::demoLevelMap()))) return 1;
    if (!writeBytes(level / "level01_old.hf3map", bytesOf(ozra_writers::demoLevelMapOldFormat()))) return 1;
    if (!writeBytes(level / "level01.ls", bytesOf(ozra_writers::levelScript()))) return 1;
    if (!writeBytes(level / "playthrough_level.input", bytesOf(ozra_writers::playthrough::recordedInput())) ||
        !writeBytes(level / "playthrough_menu.input", bytesOf(ozra_writers::playthrough::menuRecordedInput())))
        return 1;
    if (!writeBytes(level / "harpoon_range.input", bytesOf(ozra_writers::harpoon_range::recordedInput()))) return 1;
    if (!writeBytes(level / "quick_time.input", bytesOf(ozra_writers::quick_time::recordedInput()))) return 1;
    if (!writeBytes(level / "stage.input", bytesOf(ozra_writers::stage_fight::recordedInput()))) return 1;
    if (!writeBytes(level / "tank_bow.input", bytesOf(ozra_writers::tank_bow::recordedInput()))) return 1;
    if (!writeBytes(level / "movie_end.input", bytesOf(ozra_writers::media_route::recordedInput(false))) ||
        !writeBytes(level / "movie_skip.input", bytesOf(ozra_writers::media_route::recordedInput(true))))
        return 1;
    if (!writeBytes(level / "minigun_shotgun.input", bytesOf(ozra_writers::minigun_shotgun::recordedInput()))) return 1;
    if (!writeBytes(level / "extras.input", bytesOf(ozra_writers::extras_route::recordedInput()))) return 1;
    if (!writeBytes(level / "rig.3dn", ozra_test::cameraRig3DN().bytes())) return 1;
    if (!writeBytes(level / "rig.3dnss", bytesOf(ozra_test::cameraRigAnimations()))) return 1;
    for (const char* variant : {"dusk_medium.scnprop", "dusk_low.scnprop"})
        if (!writeBytes(level / variant, bytesOf(ozra_writers::scnpropDusk()))) return 1;
    const std::filesystem::path data = argv[1];
    if (!writeBytes(data / "sounds" / "reverb.settings", bytesOf(ozra_writers::reverbSettingsText()))) return 1;
    if (!writeBytes(data / "physical_materials.conf", bytesOf(ozra_writers::physicalMaterialsText()))) return 1;
    if (!writeBytes(data / "assets" / "__reactions" / "__reactions.3dn", ozra_test::reactionObject3DN().bytes())) return 1;
    if (!writeBytes(std::filesystem::path(argv[1]) / "assets" / "stack.cnst", bytesOf(ozra_writers::stackConstruct())))
        return 1;
    // The level's config and its world: the demo scene with its physics and library, and the sign
    // board on the layer "signs".
    if (!writeBytes(level / "config", bytesOf(ozra_writers::levelConfig() + ozra_writers::levelGameSettings())))
        return 1;
    if (!writeBytes(level / "world.3dn", ozra_writers::demoWorld3DN().bytes())) return 1;
    if (!writeBytes(level / "world.bullet", ozra_writers::physicsSample("demo-scene"))) return 1;
    if (!writeBytes(level / "world.3dnmat",
                   ozra_writers::writeMaterialLibrary(ozra_writers::demoWorldMaterials("levels/level01/sign.png"))))
        return 1;
    if (!writeBytes(level / "sign.png", ozra_writers::signTexturePng())) return 1;
    if (!writeObjectScripts(argv[1])) return 1;
    if (!writeWalkerContent(argv[1])) return 1;
    if (!writeCrateType(argv[1])) return 1;
    // The weapons' content, named from the game folder: every path starts with "data/".
    for (const auto& files : {ozra_writers::weaponContentFiles(), ozra_writers::microMoveContentFiles(),
                              ozra_writers::enemyContentFiles(), ozra_writers::scoreHudContentFiles(),
                              ozra_writers::combatContentFiles(), ozra_writers::projectileContentFiles(),
                              ozra_writers::familyWeaponFiles(), ozra_writers::tankContentFiles(),
                              ozra_writers::bowContentFiles(), ozra_writers::killCamContentFiles()})
        for (const auto& [name, bytes] : files)
            if (!writeBytes(data / name.substr(std::string("data/").size()), bytes)) return 1;
    if (!writeKillCamLevel(data)) return 1;
    return 0;
}
