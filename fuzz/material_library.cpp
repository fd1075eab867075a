// Fuzzes the material library reader: the header, then every material body through a builder
// that touches each string it is given. An empty corpus folder is seeded with a generated library.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/renderscene/material_library.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "tools/writers/material_library_writer.h"

namespace {

using namespace Ozra::SimpleScene_Internal;

// Adds the length of each string and the numeric arguments it receives into one running total, so
// a builder passed to every readNext call keeps accumulating across the materials of a library.
class SummingBuilder : public SimpleMaterialBuilder {
public:
    std::size_t sum = 0;
    void begin(std::string name, std::string secondName) override { sum += name.size() + secondName.size(); }
    void setting(std::string key, std::string value) override { sum += key.size() + value.size(); }
    void texture(std::string name, std::string path, uint32_t flags, uint32_t frameRate) override
    {
        // The sum is unsigned, so large flags or frame rates from the input wrap around instead of
        // overflowing.
        sum += name.size() + path.size() + flags + frameRate;
    }
    // Adds only 0 or 1 for x, since converting a NaN or out-of-range float to an integer would be
    // undefined behaviour.
    void vector(std::string name, Ozra::float4 value) override { sum += name.size() + std::size_t(value.x != 0); }
};

std::vector<uint8_t> seedLibrary()
{
    using namespace ozra_writers;
    MatLibFile lib;
    // One material per version, m1 to m5, each with the same shader setting, colour and texture,
    // so a single seed holds all five versions.
    for (uint32_t version = 1; version <= 5; ++version) {
        MatLibMaterial m{"m" + std::to_string(version), version, "second", {{"shader", "mat_Common.fx"}}, {}};
        MatLibValue colour;
        colour.name = "Color";
        MatLibValue tex;
        tex.name = "DiffuseMap";
        tex.kind = 2;
        tex.path = "textures/a.dds";
        tex.frameRate = 12;
        tex.clamp = 1;
        m.values = {colour, tex};
        lib.materials.push_back(m);
    }
    return writeMaterialLibrary(lib);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, {seedLibrary()}, ".3dnmat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    ozra_fuzz::MemoryInputFile file(data, size);
    MaterialLibraryReader reader;
    reader.open(file);
    SummingBuilder builder;
    // Stops at an empty current name or at the first material that readNext rejects, whichever
    // comes first.
    while (!reader.currentName().empty())
        if (!reader.readNext(builder)) break;
    return 0;
}
