/*
 * Turns a cover sound's key into its name: "left_1" becomes "covers/left_1.wav".
 */
#include "tools/writers/combat_content_writer.h"

namespace ozra_writers {

std::string coverSoundName(const char* key) { return std::string(CombatLayout::kCoverSoundFolder) + "/" + key + ".wav"; }

}  // namespace ozra_writers
