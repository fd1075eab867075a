// Writes physics files: bulletgen <sample> <file>, bulletgen --pile <boxes> <file>,
// bulletgen --all <folder> (every sample as <folder>/<sample>.bullet), bulletgen --list.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/writers/file_output.h"
#include "tools/writers/physics_samples.h"

namespace {

// Supplies the tool's name as the third argument, so the callers in main pass only a path and the
// bytes.
bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    return ozra_writers::writeFile(path, bytes, "bulletgen");
}

// Returns the exit status as well as printing, so main can return the call directly; 2 marks a bad
// command line, 1 a failed write.
int usage()
{
    std::fprintf(stderr, "usage: bulletgen <sample> <file> | --pile <boxes> <file> | --all <folder> | --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--list") {
        for (const auto& s : ozra_writers::physicsSamples()) std::printf("%s\t%s\n", s.name.c_str(), s.description.c_str());
        return 0;
    }
    // Has to be tested before the plain sample form, which also takes two arguments: "--all out"
    // would otherwise be looked up as a sample named "--all".
    if (args.size() == 2 && args[0] == "--all") {
        // Stops at the first failed write; the samples written before it stay in the folder.
        for (const auto& s : ozra_writers::physicsSamples())
            if (!writeFile(std::filesystem::path(args[1]) / (s.name + ".bullet"), ozra_writers::physicsSample(s.name))) return 1;
        return 0;
    }
    if (args.size() == 3 && args[0] == "--pile") {
        const int count = std::atoi(args[1].c_str());
        // Both ends are allowed: 0 and 100000 pass, 100001 ends with status 2 before anything is
        // written.
        if (count < 0 || count > 100000) {
            std::fprintf(stderr, "bulletgen: %s is not a box count (0 to 100000)\n", args[1].c_str());
            return 2;
        }
        return writeFile(args[2], ozra_writers::physicsBoxPile(count)) ? 0 : 1;
    }
    if (args.size() != 2) return usage();
    const std::vector<uint8_t> bytes = ozra_writers::physicsSample(args[0]);
    // An empty result stands for an unknown name, and is caught here so that a mistyped name
    // creates no file.
    if (bytes.empty()) {
        std::fprintf(stderr, "bulletgen: no sample \"%s\" (--list shows them)\n", args[0].c_str());
        return 2;
    }
    return writeFile(args[1], bytes) ? 0 : 1;
}
