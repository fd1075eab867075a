// The demo's camera moves: the micro-move file "data/mechanics/micromove/micromove.lua" and the model
// with the animated camera nodes it names. levelgen writes them into the game folder; tests read
// the same texts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

// Every file by its path from the game folder (each starts with "data/").
std::vector<std::pair<std::string, std::vector<uint8_t>>> microMoveContentFiles();

}  // namespace ozra_writers
