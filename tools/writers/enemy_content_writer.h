// The demo's enemy: the object type under "data/assets/enemy" (its model with a body and the
// "snap_helper" node, and its AI script). levelgen writes it into the game folder; tests read the
// same files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozra_writers {

// Every file by its path from the game folder (each starts with "data/").
std::vector<std::pair<std::string, std::vector<uint8_t>>> enemyContentFiles();

}  // namespace ozra_writers
