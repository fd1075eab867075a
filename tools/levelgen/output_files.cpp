/*
 * Both public writers pass their bytes to writeData, which replaces the whole file.
 */
#include "tools/levelgen/output_files.h"

#include <cstdio>

namespace {

bool writeData(const std::filesystem::path& path, const void* data, size_t size)
{
    std::error_code error;
    // The error is not checked here: if the folder is missing, the open below fails and reports
    // it.
    std::filesystem::create_directories(path.parent_path(), error);
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "levelgen: %s does not open for writing\n", path.string().c_str());
        return false;
    }
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed even after a short write; it also reveals
    // errors in flushing buffered bytes.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "levelgen: %s was not written whole\n", path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return writeData(path, bytes.data(), bytes.size());
}

bool writeText(const std::filesystem::path& path, std::string_view text)
{
    return writeData(path, text.data(), text.size());
}
