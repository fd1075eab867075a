// What the demo's cover and rage content holds: the covers' configuration and their nine sounds'
// names, the rage mechanic's configuration and its red look, and the stage fight's configuration,
// all written by hand under data/mechanics and data/minigames; soundgen makes the sounds they name.
#pragma once

#include <string>

namespace ozra_writers {

struct CombatLayout {
    static constexpr const char* kCoversConfig = "data/mechanics/covers/covers.lua";
    static constexpr const char* kCoverSounds = "data/mechanics/covers/sounds.lua";
    static constexpr const char* kRageConfig = "data/mechanics/rage/config.lua";
    static constexpr const char* kRageLook = "data/mechanics/rage/rage.scnprop";
    // COVERS: the weight a cover's camera target gains per 1/60 s (0.01: taken in about 50 steps)
    // and the camera's moves; only the loop is started while a cover is taken: the level's
    // breathing, which goes on as it was.
    static constexpr float kCoverSpeed = 0.01f;
    static constexpr const char* kCoverLoop = "breath";
    // The nine cover sounds by their keys, three per direction, named from data/sounds/.
    static constexpr const char* kCoverSoundKeys[9] = {"left_1",  "left_2",  "left_3", "right_1", "right_2",
                                                       "right_3", "down_1",  "down_2", "down_3"};
    static constexpr const char* kCoverSoundFolder = "covers";
    // RAGE_MECHANIC: one bar holds what a felled enemy adds ("AddRage"(0, 30)); the meter keeps
    // still outside rage mode and empties in rage mode at kRageDrain a second (before the slow
    // motion's division), so one bar burns in about two and a half seconds of the player's time.
    static constexpr float kRagePerBar = 30.0f;
    static constexpr float kRageDrain = -12.0f;
    static constexpr float kRageSlowMotion = 0.5f;
    static constexpr float kRageHeal = 1.0f;        // health a second
    static constexpr float kRageDamage = 1.5f;      // the players' damage factor
    static constexpr float kRageDamageTaken = 1.0f; // the damage they take stays as it is
    static constexpr int kInfiniteAmmoLevel = 2;    // from two full bars on
    static constexpr float kInRageGain = 0.5f;
    static constexpr int kRageLevels = 4;
    static constexpr const char* kRageStartSound = "rage/start.wav";
    static constexpr const char* kRageFinishSound = "rage/finish.wav";
    // The rage look's fog and ambient colour: a deep red that the plain look never shows.
    static constexpr float kRageRed[3] = {1.0f, 0.05f, 0.05f};
    // MiniGames of the stage's configuration: a felled stage enemy comes back 2 to 4 s later, a
    // cover point entered keeps its sides' attacks off for a second.
    static constexpr const char* kStageConfig = "data/minigames/stage/config.lua";
    static constexpr float kRespawnTimeMin = 2.0f, kRespawnTimeMax = 4.0f;
    static constexpr float kAfterCoverInvulnerability = 1.0f;
    static constexpr float kStageCoverSpeed = 1.0f;
};

// A cover sound's name from data/sounds/ ("covers/<key>.wav").
std::string coverSoundName(const char* key);

}  // namespace ozra_writers
