// The demo's kill cam: the hero model it shows, a plainly coloured figure with its bow and quiver
// on layers of their own and a "shoot" animation, which levelgen writes into the game folder, and
// what its configuration data/mechanics/projectiles/kill_cam_config.lua (written by hand: the bow
// and both arrows, the level's hero node and side camera, the slow motions and the watch) names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

struct KillCamLayout {
    static constexpr const char* kConfigPath = "data/mechanics/projectiles/kill_cam_config.lua";
    static constexpr const char* kHeroPath = "data/mechanics/kill_cam/hero.3dn";
    static constexpr const char* kWeapon = "bow";
    static constexpr const char* kArrow = "arrow";
    static constexpr const char* kExplosiveArrow = "arrow_explosive";
    static constexpr const char* kObjectTypePrefix = "enemy";
    static constexpr const char* kSpawnNode = "hero_spawn";
    static constexpr const char* kSideCamera = "side_cam";
    static constexpr const char* kArrowBox = "arrow_box";
    static constexpr const char* kAnimation = "shoot";
    static constexpr const char* kBodyLayer = "body";
    static constexpr const char* kBowLayer = "bow";
    static constexpr const char* kQuiverLayer = "quiver";
    // The levels whose hero shows the bow (the quiver comes with the arrow).
    static constexpr const char* kLevel = "level05";
    static constexpr float kFirstBlend = 0.5f, kAnimationLength = 1.0f, kSecondBlend = 0.5f;
    static constexpr float kFirstSlowMotion = 0.2f, kSecondSlowMotion = 0.1f;
    static constexpr float kStopDistance = 3.0f, kWatchLength = 1.5f;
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
