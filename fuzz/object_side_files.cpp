// Feeds arbitrary "info.lod" and events files to an extended object type over a generated
// model with known layers and nodes: every file is read or refused, never crashes.
// Input: one flag byte (bit 0: there is an "info.lod"; bit 1: there is an events file), the
// length of the "info.lod" bytes (16 bits, little endian), those bytes, then the events file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "fuzz/seed_corpus.h"
#include "game/scene/objects/extended_obj.h"
#include "tools/writers/demo_lamp_writer.h"
#include "tools/writers/object_side_files_writer.h"

namespace {

std::vector<uint8_t> sample(const std::vector<uint8_t>& lod, const std::vector<uint8_t>& events)
{
    std::vector<uint8_t> out = {3, uint8_t(lod.size()), uint8_t(lod.size() >> 8)};
    out.insert(out.end(), lod.begin(), lod.end());
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

std::vector<std::vector<uint8_t>> seeds()
{
    using namespace ozra_writers;
    std::vector<std::string> all = sampleAnimationLines();
    for (const std::string& l : sampleEventLines()) all.push_back(l);
    std::vector<std::vector<uint8_t>> out;
    for (bool wide : {false, true}) out.push_back(sample(sideFileBytes(sampleLodLines(), wide), sideFileBytes(all, wide)));
    out.push_back(sample({}, sideFileBytes({"#(\"idle\",0.00.00,0.02.00)", "idle#100#x"})));
    // The demo level's lamp as levelgen writes it.
    out.push_back(sample(sideFileBytes(lampLodLines()), sideFileBytes(lampEventLines())));
    return out;
}

const std::vector<uint8_t>& model()
{
    static const std::vector<uint8_t> bytes = ozra_writers::sideFileModel();
    return bytes;
}

}  // namespace

// Writes the generated samples into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".side");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const std::size_t lodSize = std::min<std::size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    std::vector<uint8_t> lod(data + 3, data + 3 + lodSize);
    std::vector<uint8_t> events(data + 3 + lodSize, data + size);

    std::vector<uint8_t> modelBytes = model();
    Ozra::MemFile modelFile(modelBytes.data(), uint32_t(modelBytes.size()), Ozra::kFileRead, "model.xdn");
    DummyResourceManager textures;
    ExtendedObj type(&textures, nullptr);
    type.ObjectLoader::load(&modelFile, false);

    Ozra::MemFile lodFile(lod.data(), uint32_t(lod.size()), Ozra::kFileRead, "info.lod");
    type.readLodFile((flags & 1) ? &lodFile : nullptr);
    Ozra::MemFile eventsFile(events.data(), uint32_t(events.size()), Ozra::kFileRead, "model.xdnss");
    std::vector<std::string> used;
    type.readEventsFile((flags & 2) ? &eventsFile : nullptr, "model.xdnss", {"sparks"}, &used);
    type.findFlares(nullptr);
    if (type.getAnimationCount() < 1) __builtin_trap();
    return 0;
}
