// The demo's kill cam: the hero model it shows, a plainly coloured figure with its bow and quiver
// on layers of their own and a "shoot" animation, which levelgen writes into the game folder, and
// the names its configuration data/mechanics/projectiles/kill_cam_config.lua (written by hand)
// gives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

// The configuration's path, the names it gives that the tests and the hero model use, and the
// hero's colour. The names must match data/mechanics/projectiles/kill_cam_config.lua: kArrow and
// kExplosiveArrow its projectile_types (line 5), kSpawnNode tharrow_spawn_box (line 7),
// kSideCamera side_cam_name (line 9), kAnimation tharrow_animation (line 11), kArrowBox
// arrow_box_name (line 13), the layers those of layers and projectile_layers (lines 20 to 24);
// ProjectileKillCamNames.MatchTheBundledConfiguration checks that they do.
struct KillCamLayout {
    static constexpr const char* kConfigPath = "data/mechanics/projectiles/kill_cam_config.lua";
    static constexpr const char* kArrow = "arrow";
    static constexpr const char* kExplosiveArrow = "arrow_explosive";
    static constexpr const char* kSpawnNode = "hero_spawn";
    static constexpr const char* kSideCamera = "side_cam";
    static constexpr const char* kArrowBox = "arrow_box";
    static constexpr const char* kAnimation = "shoot";
    static constexpr const char* kBodyLayer = "body";
    static constexpr const char* kBowLayer = "bow";
    static constexpr const char* kQuiverLayer = "quiver";
    // The hero's colour (0xRRGGBB), for a probe of a picture taken during its animation.
    static constexpr uint32_t kHeroColour = 0xE01CB4;
};

// "kill_cam_config.lua", the table PROJECTILE_KILL_CAM, read from the source tree.
std::string killCamConfigText();

// The generated files by their path from the game folder: the hero model with its events file,
// library and texture.
std::vector<std::pair<std::string, std::vector<uint8_t>>> killCamGeneratedFiles();
// Those and the configuration read from the source tree, for the tests.
std::vector<std::pair<std::string, std::vector<uint8_t>>> killCamContentFiles();

}  // namespace ozra_writers
