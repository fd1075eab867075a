/*
 * Creates or replaces a file from one block of bytes, making its parent folders first and
 * reporting failure on standard error.
 */
#include "tools/writers/file_output.h"

#include <cstdio>
#include <system_error>

namespace ozra_writers {

bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size, const char* tool)
{
    // A folder that cannot be made shows as the file not opening.
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path.string().c_str());
        return false;
    }
    const bool whole = std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that it runs even after a short write; it also flushes buffered bytes,
    // so a full disk may show only here.
    if (std::fclose(f) != 0 || !whole) {
        std::fprintf(stderr, "%s: %s was not written whole\n", tool, path.string().c_str());
        return false;
    }
    return true;
}

}  // namespace ozra_writers
