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

// Makes the folders named on the command line absolute, for targets that move to a working
// folder of their own before libFuzzer opens them. Once per process (the texts stay for its life).
inline void makeFoldersAbsolute(int argc, char** argv)
{
    static std::vector<std::string> absolute;
    absolute.reserve(std::size_t(argc));
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        absolute.push_back(std::filesystem::absolute(argv[i]).string());
        argv[i] = absolute.back().data();
    }
}

// The input itself, or, when its first byte has the top bit set, the sample its second byte
// picks with (offset, value) byte triples from the third byte on written over it: damaged
// copies of generated files reach deep paths without seeds.
inline std::vector<uint8_t> inputOrDamagedSample(const uint8_t* data, std::size_t size,
                                                 const std::vector<std::vector<uint8_t>>& samples)
{
    if (size < 3 || !(data[0] & 0x80) || samples.empty()) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> bytes = samples[data[1] % samples.size()];
    if (bytes.empty()) return bytes;
    for (std::size_t i = 2; i + 2 < size; i += 3) {
        const std::size_t at = ((std::size_t(data[i]) << 8 | data[i + 1]) * bytes.size()) >> 16;
        bytes[at] = data[i + 2];
    }
    return bytes;
}

}  // namespace ozra_fuzz
