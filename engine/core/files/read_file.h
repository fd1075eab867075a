// Reading a whole file into memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/files/file.h"

namespace Ozra {

// Reads from the current position to the end; false when the file comes up short
// (bytes then holds what arrived).
bool readWholeFile(IFile& file, std::vector<uint8_t>& bytes);

}  // namespace Ozra
