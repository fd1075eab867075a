/*
 * Loads content files from the folder that OZRA_SOURCE_DATA_DIR fixes at build time, and pairs
 * their bytes with the paths they were asked for by.
 */
#include "tools/writers/source_data.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace ozra_writers {

std::filesystem::path sourceDataFolder() { return std::filesystem::path(OZRA_SOURCE_DATA_DIR); }

std::string sourceDataText(std::string_view path)
{
    // "data/a/b.lua" and "a/b.lua" name the same file.
    if (path.starts_with("data/")) path.remove_prefix(5);
    const std::filesystem::path file = sourceDataFolder() / std::filesystem::path(std::string(path));
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "source data: cannot read %s\n", file.string().c_str());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> sourceDataFiles(const std::vector<std::string>& paths)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const std::string& path : paths) {
        const std::string text = sourceDataText(path);
        // A file that does not open still gets an entry, with no bytes, so entries match paths
        // index by index.
        files.emplace_back(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    return files;
}

}  // namespace ozra_writers
