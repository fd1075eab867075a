// blbpack: packs a folder into a blob archive.
//   blbpack <archive.blb> <source folder> [path prefix]
// Every file below the folder is stored under prefix + its path relative to the
// folder (lower case, '/' separators); the prefix defaults to "data/", the folder
// the program's paths start from.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/writers/blob_writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: blbpack <archive.blb> <source folder> [path prefix]\n");
        return 2;
    }
    const fs::path output = argv[1];
    const fs::path source = argv[2];
    const std::string prefix = argc > 3 ? argv[3] : "data/";

    std::error_code error;
    if (!fs::is_directory(source, error)) {
        std::fprintf(stderr, "blbpack: %s is not a folder\n", source.c_str());
        return 1;
    }
    // Sorted, so the same folder always gives the same archive (and digest).
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file()) files.push_back(it->path());
    }
    if (error) {
        std::fprintf(stderr, "blbpack: cannot walk %s: %s\n", source.c_str(), error.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    Ozra::BlobWriter writer;
    uint64_t bytes = 0;
    for (const fs::path& file : files) {
        const std::string path = prefix + file.lexically_relative(source).generic_string();
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "blbpack: cannot read %s\n", file.c_str());
            return 1;
        }
        if (data.empty()) std::fprintf(stderr, "blbpack: warning: %s is empty and cannot be found in the archive\n", file.c_str());
        bytes += data.size();
        if (!writer.add(path, std::move(data))) {
            std::fprintf(stderr, "blbpack: %s is stored twice (paths are case-blind)\n", path.c_str());
            return 1;
        }
    }

    // Written beside the target and renamed, so a failed run never leaves half an archive.
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !writer.write(out)) {
            std::fprintf(stderr, "blbpack: cannot write %s (or the archive passes the 32-bit limits)\n", temporary.c_str());
            fs::remove(temporary, error);
            return 1;
        }
    }
    fs::rename(temporary, output, error);
    if (error) {
        std::fprintf(stderr, "blbpack: cannot write %s: %s\n", output.c_str(), error.message().c_str());
        return 1;
    }
    std::printf("blbpack: %s: %zu files, %llu bytes\n", output.c_str(), writer.fileCount(),
                static_cast<unsigned long long>(bytes));
    return 0;
}
