// Runs arbitrary bytes as a construct file (a Lua chunk, source only) and reads an object set from
// it: the first byte picks the set ("stdc", "tall" or Objects itself). The chunk runs under the
// instruction limit and the memory cap; whatever it leaves gives a definition or none.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "game/scene/map/construct_file.h"
#include "tools/writers/hf3map_writer.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        const std::string texts[] = {
            ozra_writers::stackConstruct(),
            "Construct = { Name = 'n', Objects = { stdc = { {'crate', 5, 's'}, {'a', 'b'}, {'a', true, 'c'} } } }",
            "Construct = { Objects = { {'crate', 'g', ''}, 7, {} } }",
            "Construct = setmetatable({}, { __index = function(t, k) return { stdc = { {'x', 'y', 'z'} } } end })",
        };
        for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
        return out;
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".cnst");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    static const char* const kSets[] = {"stdc", "tall", ""};
    const std::string set = kSets[size % 3];
    const std::string chunk(bytes.begin(), bytes.end());
    loadConstructText(chunk, "fuzz.cnst", set);
    return 0;
}
