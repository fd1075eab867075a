// Where the score, health and HUD settings of the demo game are: the score
// mechanic's configuration and its red hit look, the HUD's configuration and the achievement
// thresholds, all written by hand under data/.
#pragma once

namespace ozra_writers {

// Where the files are, for the tests that check what the game makes of them; their numbers are
// the files' own, read by the tests from them.
struct ScoreHudLayout {
    static constexpr const char* kScoreConfig = "data/mechanics/basic_mech/config.lua";
    // The hit look's name is the bundled skills' "HitSceneProps" text.
    static constexpr const char* kHitLook = "data/mechanics/basic_mech/hit.scnprop";
    static constexpr const char* kHudConfig = "data/mechanics/hud_display/config.lua";
    static constexpr const char* kAchievements = "data/achievements.lua";
};

}  // namespace ozra_writers
