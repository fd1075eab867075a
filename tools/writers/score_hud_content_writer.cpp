/*
 * Produces the text of the score, hit look, HUD and achievement files in memory. The Lua texts are
 * put together from fixed pieces and numbers, with entry formatting one setting a line, and the
 * hit look is a single fixed text. scoreHudContentFiles then pairs each text, as bytes, with its
 * path from ScoreHudLayout. Nothing here writes to disk; the caller gets the paths and the
 * contents.
 */
#include "tools/writers/score_hud_content_writer.h"

#include <cstdio>

namespace ozra_writers {

namespace {

using L = ScoreHudLayout;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// "key = value" for a number, as Lua reads it back exactly.
std::string entry(const char* key, double value)
{
    char text[96];
    // Nine significant digits are enough to tell any two floats apart, so a float widened to
    // double keeps its value: 0.1f prints as 0.100000001. The comma ends a field of the Lua table
    // the line stands in.
    std::snprintf(text, sizeof text, "    %s = %.9g,\n", key, value);
    return text;
}

}  // namespace

// The position in the list is the achievement's index, so a value inserted in the middle would
// shift the meaning of those after it. Index 19 holds 10, index 21 holds 10, index 22 holds 500
// and index 23 holds 100.
const std::vector<int>& achievementThresholds()
{
    // 19: the score multiplier, 21: a kill chain, 22: lifetime kills, 23: lifetime headshots; the
    // rest count what their own readers count.
    static const std::vector<int> thresholds = {1,  5,  10, 25, 50, 100, 3,   5,   10,  1,   3,  5,  1,  3,
                                                10, 20, 50, 2,  4,  10,  200, 10,  500, 100, 15, 30, 60};
    return thresholds;
}

std::string scoreConfigText()
{
    return "-- Score and health: the pad's rumble for a hit (the weakest damage MIN_VIB_DMG and below\n"
           "-- gives the MIN_ power and time, MAX_VIB_DMG and above the MAX_ ones), the red hit look's fade,\n"
           "-- how long a raised score multiplier holds and how it falls back, and what a kill earns.\n"
           "HP = {\n" +
           entry("MAX_DMG_VIB_POWER", L::kMaxVibPower) + entry("MAX_DMG_VIB_TIME", L::kMaxVibTime) +
           entry("MAX_VIB_DMG", L::kMaxVibDamage) + entry("MIN_DMG_VIB_POWER", L::kMinVibPower) +
           entry("MIN_DMG_VIB_TIME", L::kMinVibTime) + entry("MIN_VIB_DMG", L::kMinVibDamage) +
           entry("ON_HIT_BACK_TIME", L::kHitBackTime) + entry("onDamageEffecTime", L::kDamageEffectTime) +
           "}\n\nSCORE_MULTIPLIER = {\n" + entry("time_of_active_mul", L::kActiveTime) +
           entry("decrease_time_step", L::kDecreaseStep) + entry("mul_decrease_in_step", L::kDecreasePerStep) +
           "}\n\nPOINTS = {\n" + entry("KILL", L::kKillPoints) + "}\n";
}

// Each parameter name is followed by four numbers, with single values padded by zeros. The space
// that ends the first Fog piece keeps "0" and "distance.far" apart when the literals are joined.
std::string hitLookText()
{
    // Blended over the level's look while the players are hit: a red haze and a red ambient.
    return "// hit\n"
           "FX Fog color 0.75 0.02 0.02 0 distance.enabled 1 0 0 0 distance.near 0 0 0 0 "
           "distance.far 40 0 0 0 distance.max_amount 0.6 0 0 0\n"
           "FX Ambient color 0.7 0.08 0.08 0 vtx_amb_mul 1 0 0 0\n";
}

std::string hudConfigText()
{
    return "-- The HUD: the spread of the rain drops' sizes and how fast an enemy's HP bar moves.\n"
           "RAIN = {\n" +
           entry("rand_size", L::kRainSizeSpread) + "}\n\nHP_BARS = {\n" + entry("animation_speed", L::kHpBarSpeed) +
           "}\n";
}

std::string achievementsText()
{
    std::string text = "-- The thresholds of the achievements, by index from 0.\nACHIEVEMENTS = {\n    thresholds = {";
    // A new row starts at every tenth value, so the 27 thresholds fill rows of 10, 10 and 7. Lua
    // counts such unnamed fields from 1, so index 0 here is thresholds[1] there, and it accepts
    // the comma after the last value.
    for (size_t i = 0; i < achievementThresholds().size(); ++i)
        text += (i % 10 == 0 ? "\n        " : " ") + std::to_string(achievementThresholds()[i]) + ",";
    return text + "\n    },\n}\n";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> scoreHudContentFiles()
{
    return {
        {L::kScoreConfig, bytesOf(scoreConfigText())},
        {L::kHitLook, bytesOf(hitLookText())},
        {L::kHudConfig, bytesOf(hudConfigText())},
        {L::kAchievements, bytesOf(achievementsText())},
    };
}

}  // namespace ozra_writers
