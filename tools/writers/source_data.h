// The bundled content written by hand, read from the source tree's data/ folder: the tests, fuzz
// seeds and benchmarks read the same files the build copies into the game folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ozra_writers {

// The source tree's data/ folder.
std::filesystem::path sourceDataFolder();

// The file at path below data/ (a leading "data/" is allowed), whole. Empty, said on standard
// error with the file's name, when it does not open or is not read whole.
std::string sourceDataText(std::string_view path);

// Files by their path from the game folder ("data/..."), with the bytes of data/<path less
// "data/"> of the source tree, in the order given.
std::vector<std::pair<std::string, std::vector<uint8_t>>> sourceDataFiles(const std::vector<std::string>& paths);

}  // namespace ozra_writers
