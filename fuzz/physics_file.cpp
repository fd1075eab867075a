// Feeds arbitrary bytes to the physics file check and, when it passes, to the physics library's
// importer: a file either loads or is refused, never crashes. Half of the inputs damage one of
// the generated sample files first, so that deep paths are reached without seeds.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "game/scene/physics/physics_file_check.h"
#include "tools/writers/physics_samples.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& s : ozra_writers::physicsSamples()) out.push_back(ozra_writers::physicsSample(s.name));
        out.push_back(ozra_writers::physicsBoxPile(3));
        return out;
    }();
    return all;
}

}  // namespace

// Writes the generated samples into the first corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".bullet");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    std::string reason;
    if (!checkPhysicsFile(bytes, reason)) return 0;
    PhysicsFileImporter importer;
    importer.setVerboseMode(0);
    importer.loadChecked(bytes);
    importer.deleteAllData();
    return 0;
}
