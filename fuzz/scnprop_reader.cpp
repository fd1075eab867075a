// Feeds arbitrary bytes to the scene property reader as an in-memory file for both of its
// passes, with texture loading through a renderer-less image (every texture fails to load):
// a file loads or reads as far as it can, never crashes. Half of the inputs damage one of the
// level's property files first, so that deep paths are reached without seeds.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "game/scene/properties/scene_properties.h"
#include "tools/writers/scnprop_writer.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (auto& f : ozra_writers::levelScnpropFiles()) out.push_back(std::move(f.bytes));
        return out;
    }();
    return all;
}

}  // namespace

// Writes the level's property files into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".scnprop");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    // Short reads on odd sizes, to cross the text reader's refills at other places.
    const uint32_t readLimit = (size & 1) ? 7 : 0;
    const auto open = [&bytes, readLimit]() -> std::unique_ptr<Ozra::IFile> {
        return std::make_unique<ozra_fuzz::MemoryInputFile>(bytes.data(), bytes.size(), readLimit);
    };
    ScenePropsParams params;
    MySceneProperties properties;
    properties.loadFrom(open, &params, false);
    return 0;
}
