// Finds the corpus folder that a fuzz target may seed: the first folder named on the command
// line, when it is empty.
#pragma once

#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

namespace ozra_fuzz {

// The folder, or an empty text when the first folder argument is missing or not empty.
inline std::string emptyCorpusFolder(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') continue;
        std::error_code error;
        if (!std::filesystem::is_directory(arg, error) || !std::filesystem::is_empty(arg, error)) return {};
        return arg;
    }
    return {};
}

// Writes one seed file.
template <class Bytes>
void writeSeed(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes seed<k><extension> for each seed into the first corpus folder, when it is empty.
inline void seedEmptyCorpus(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds,
                            const std::string& extension)
{
    const std::string folder = emptyCorpusFolder(argc, argv);
    if (folder.empty()) return;
    for (std::size_t k = 0; k < seeds.size(); ++k)
        writeSeed(folder + "/seed" + std::to_string(k) + extension, seeds[k]);
}

}  // namespace ozra_fuzz
