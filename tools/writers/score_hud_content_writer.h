// Where the score, health and HUD settings of the demo game are and what they hold: the score
// mechanic's configuration and its red hit look, the HUD's configuration and the achievement
// thresholds, all written by hand under data/.
#pragma once

namespace ozra_writers {

// What the files hold, for the tests that check what the game makes of them.
struct ScoreHudLayout {
    static constexpr const char* kScoreConfig = "data/mechanics/basic_mech/config.lua";
    // The hit look's name is the bundled skills' "HitSceneProps" text.
    static constexpr const char* kHitLook = "data/mechanics/basic_mech/hit.scnprop";
    static constexpr const char* kHudConfig = "data/mechanics/hud_display/config.lua";
    static constexpr const char* kAchievements = "data/achievements.lua";
    // HP: the pad's rumble between the weakest and the strongest damage, and the hit look's fade.
    static constexpr float kMinVibDamage = 5, kMaxVibDamage = 50;
    static constexpr float kMinVibPower = 0.3f, kMaxVibPower = 1.0f;
    static constexpr float kMinVibTime = 0.2f, kMaxVibTime = 0.6f;
    static constexpr float kHitBackTime = 0.5f, kDamageEffectTime = 0.5f;
    // SCORE_MULTIPLIER: seconds a raised multiplier holds, then seconds per step down and the step.
    static constexpr float kActiveTime = 3.0f, kDecreaseStep = 1.0f, kDecreasePerStep = 0.5f;
    // POINTS: what a kill earns.
    static constexpr int kKillPoints = 100;
    // RAIN and HP_BARS.
    static constexpr float kRainSizeSpread = 0.2f, kHpBarSpeed = 0.4f;
    static constexpr int kAchievementCount = 27;
};

}  // namespace ozra_writers
