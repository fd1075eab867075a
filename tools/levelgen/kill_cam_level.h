// The kill cam's level "level05": the demo level's ground and models with the kill cam's nodes
// "hero_spawn" and "side_cam" in its world, and a short timeline that hands the player the bow
// and brings one enemy, the archer (a kill-cam candidate), into its sight.
#pragma once

#include <filesystem>
#include <string>

struct KillCamLevelLayout {
    static constexpr const char* kFolder = "level05";
    static constexpr const char* kScript = "level05.ls";
    static constexpr const char* kMap = "level05.hf3map";
    // The archer's AI script, beside the enemy's "stand" in its type's folder.
    static constexpr const char* kArcherAi = "enemy_archer";
    // The bow is handed over at 0.5 s (the switch takes 0.5 s); the archer stands at the enemy's
    // spawn point e1 from 1 s; the timeline says "resumed" at 6 s, which a kill cam started at
    // about 4.4 s (the clock stands while it runs) reaches only after its end, and "done" at 20 s.
    static constexpr const char* kResumed = "resumed";
};

// Writes the generated files of <data>/levels/level05/ (world, rig, paths model); its config, look,
// map, timeline and paths script and the archer's AI (data/assets/enemy/enemy_archer.ai) are
// written by hand. The demo level's folder <data>/levels/level01 must be written already (its
// paths model and the sign's texture are shared). False after a message when a file is not written.
bool writeKillCamLevel(const std::filesystem::path& data);
