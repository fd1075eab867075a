#include "tools/writers/combat_content_writer.h"

#include <cstdio>

namespace ozra_writers {

namespace {

using L = CombatLayout;

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string entry(const std::string& key, double value)
{
    char text[128];
    std::snprintf(text, sizeof text, "    %s = %.9g,\n", key.c_str(), value);
    return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string coverSoundName(const char* key) { return std::string(L::kCoverSoundFolder) + "/" + key + ".wav"; }

std::string coversConfigText()
{
    return "-- Covers: how fast a held direction swings the camera to its cover point, and the camera's\n"
           "-- moves (the loop runs while a cover is taken).\n"
           "COVERS = {\n" +
           entry("cover_speed", L::kCoverSpeed) +
           "    Micromove = {\n"
           "        left = \"\",\n"
           "        right = \"\",\n"
           "        down = \"\",\n"
           "        loop = " + quoted(L::kCoverLoop) + ",\n"
           "    },\n"
           "}\n";
}

std::string coverSoundsText()
{
    std::string text = "-- The sounds a cover direction plays when it is pressed: three a direction.\nSOUNDS = {\n";
    for (const char* key : L::kCoverSoundKeys) text += "    " + std::string(key) + " = " + quoted(coverSoundName(key)) + ",\n";
    return text + "}\n";
}

std::string rageConfigText()
{
    std::string text =
        "-- Rage: what a bar holds, how the meter changes a second outside and in rage mode, and what\n"
        "-- each rage level (the full bars it started with) gives: slow motion, healing, damage factors.\n"
        "RAGE_MECHANIC = {\n" +
        entry("rage_per_bar", L::kRagePerBar) + entry("rage_diff_per_second_std", 0) +
        entry("rage_diff_per_second_rage", L::kRageDrain) + "    burning_multipliers = { 1, 1, 1, 1 },\n";
    for (int n = 1; n <= L::kRageLevels; ++n) {
        const std::string level = std::to_string(n);
        text += entry("slowmotion_speed_level_" + level, L::kRageSlowMotion) + entry("heal_level_" + level, L::kRageHeal) +
                entry("damge_multiplayer_level_" + level, L::kRageDamage) +
                entry("damge_taken_multiplayer_level_" + level, L::kRageDamageTaken);
    }
    return text + entry("infinity_ammo_start_wrtah_level", L::kInfiniteAmmoLevel) +
           "    slow_motion_on_rage_activation = true,\n"
           "    infinity_ammo_inst_reaload = true,\n" +
           entry("in_ragemode_rage_multiplayer", L::kInRageGain) + "    SOUNDS = {\n        start = " +
           quoted(L::kRageStartSound) + ",\n        finish = " + quoted(L::kRageFinishSound) + ",\n    },\n}\n";
}

std::string rageLookText()
{
    // Blended over the level's look in rage mode: a thick red haze and a red ambient.
    char text[384];
    const float* c = L::kRageRed;
    std::snprintf(text, sizeof text,
                  "// rage\n"
                  "FX Fog color %g %g %g 0 distance.enabled 1 0 0 0 distance.near 0 0 0 0 "
                  "distance.far 8 0 0 0 distance.max_amount 0.9 0 0 0\n"
                  "FX Ambient color %g %g %g 0 vtx_amb_mul 1.5 0 0 0\n",
                  double(c[0]), double(c[1]), double(c[2]), double(c[0]), double(c[1]), double(c[2]));
    return text;
}

std::string stageConfigText()
{
    return "-- The stage fight: how long a felled enemy of a stage stays away (seconds, drawn between the\n"
           "-- two), how long a cover point just entered keeps the attacks of its sides off (seconds).\n"
           "MiniGames = {\n" +
           entry("RespawnTimeMin", L::kRespawnTimeMin) + entry("RespawnTimeMax", L::kRespawnTimeMax) +
           entry("AfterCoverInvulnerability", L::kAfterCoverInvulnerability) +
           entry("CoverSpeed", L::kStageCoverSpeed) + "}\n";
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> combatContentFiles()
{
    return {
        {L::kCoversConfig, bytesOf(coversConfigText())},
        {L::kCoverSounds, bytesOf(coverSoundsText())},
        {L::kRageConfig, bytesOf(rageConfigText())},
        {L::kRageLook, bytesOf(rageLookText())},
        {L::kStageConfig, bytesOf(stageConfigText())},
    };
}

}  // namespace ozra_writers
