// Seeds the first corpus folder named on a fuzz target's command line when that folder is empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ozra_fuzz {

// Writes seed<k><extension> for each seed into the first corpus folder, when it is empty.
inline void seedEmptyCorpus(int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds,
                            const std::string& extension)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') continue;
        std::error_code error;
        if (!std::filesystem::is_directory(arg, error) || !std::filesystem::is_empty(arg, error)) return;
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            std::ofstream out(std::string(arg) + "/seed" + std::to_string(k) + extension, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seeds[k].data()), std::streamsize(seeds[k].size()));
        }
        return;
    }
}

}  // namespace ozra_fuzz
