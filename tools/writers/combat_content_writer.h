// What the demo's cover and rage content holds: the covers' configuration and their nine sounds'
// names, the rage mechanic's configuration and its red look, and the stage fight's configuration,
// all written by hand under data/mechanics and data/minigames; soundgen makes the sounds they name.
#pragma once

#include <string>

namespace ozra_writers {

// Where the files are and what the game reads of them by name; their numbers are the files' own,
// which the tests read from them.
struct CombatLayout {
    static constexpr const char* kCoversConfig = "data/mechanics/covers/covers.lua";
    static constexpr const char* kCoverSounds = "data/mechanics/covers/sounds.lua";
    static constexpr const char* kRageConfig = "data/mechanics/rage/config.lua";
    static constexpr const char* kRageLook = "data/mechanics/rage/rage.scnprop";
    // The nine cover sounds by their keys, three per direction, named from data/sounds/.
    static constexpr const char* kCoverSoundKeys[9] = {"left_1",  "left_2",  "left_3", "right_1", "right_2",
                                                       "right_3", "down_1",  "down_2", "down_3"};
    static constexpr const char* kCoverSoundFolder = "covers";
    static constexpr const char* kStageConfig = "data/minigames/stage/config.lua";
};

// A cover sound's name from data/sounds/ ("covers/<key>.wav").
std::string coverSoundName(const char* key);

}  // namespace ozra_writers
