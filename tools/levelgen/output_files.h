// Writing levelgen's output files: the folders are made, and a file that does not open or is not
// written whole is said on standard error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool writeText(const std::filesystem::path& path, std::string_view text);
