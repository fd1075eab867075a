// Writing the content tools' output files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ozra_writers {

// Writes size bytes to path, making its folders first. False, said on standard error after
// "<tool>: ", when the file does not open or is not written whole.
bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size, const char* tool);

inline bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, const char* tool)
{
    return writeFile(path, bytes.data(), bytes.size(), tool);
}

inline bool writeFile(const std::filesystem::path& path, const std::string& text, const char* tool)
{
    return writeFile(path, text.data(), text.size(), tool);
}

}  // namespace ozra_writers
