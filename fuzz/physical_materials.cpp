// The physical materials file read from the input's text, its decals resolved through the demo
// level's decal set. Nothing may crash, hang or leak; every record holds only decals of the set,
// names and places alike, and no splat count above 64.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/seed_corpus.h"
#include "game/mechanics/tharrow_physical_material_loader.h"
#include "tools/writers/source_data.h"

namespace {

// Writes each input to disk as the materials file, reads it into a fresh map, resolves the decal
// names against this fixed set and checks the records, aborting on a broken rule so that the
// fuzzer reports it. LLVMFuzzerInitialize has to run first, because it moves the process into the
// folder where the inputs are written.
const std::map<std::string, int32_t> kDecals = {{"bullet_hole", 0}, {"blood", 1}, {"scorch", 2}};

std::vector<std::vector<uint8_t>> seeds()
{
    // In Lua 0/0 is NaN and -1/0 is minus infinity, so the second text offers numbers that no
    // integer can hold.
    const std::string texts[] = {
        ozra_writers::sourceDataText("physical_materials.conf"),
        "MATERIALS = { a = { SOUND = { FILE = { 'x.wav', 3, {} }, VOLUME = 'v', RANGE_FAR = 0/0 },"
        " STEP_SOUND = 4, DECAL = { 'blood', 'none', '', SIZE = 2 }, PENETRATION_RESISTANCE = 1e300,"
        " SPLAT = { SPLAT_COUNT = -1/0, MATERIAL = 'scorch', ANGLE = '9' }, PARTICLE = { 1, { NAME = {} } },"
        " IS_ENEMY = 'yes', DISABLE_CONTACT_RESPONSE = 1e99 }, [1] = {}, b = 'c' }\n",
        "MATERIALS = setmetatable({}, { __index = function() while true do end end })\n",
        "MATERIALS = { x = { DECAL = { MATERIAL = { 'scorch', 'scorch' }, RAY_TEST_RANGE = '0x10' } } }"
        " setmetatable({}, { __gc = function() MATERIALS = nil end }) collectgarbage()\n",
        "while true do end\n",
        "MATERIALS = {} for i = 1, 1e9 do MATERIALS['m' .. i] = { SPLAT = { SPLAT_COUNT = i } } end\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& text : texts) out.emplace_back(text.begin(), text.end());
    return out;
}

// Pairs the lists by position: "blood", "scorch" passes with 1, 2 but fails with 2, 1 or with 1
// alone. Two empty lists pass.
bool onlyKnownDecals(const std::vector<std::string>& names, const std::vector<int32_t>& indices)
{
    if (names.size() != indices.size()) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto it = kDecals.find(names[i]);
        if (it == kDecals.end() || it->second != indices[i]) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".conf");
    // The file is written in the working folder the target moves to.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    // The process id keeps fuzzer processes running side by side from overwriting each other's
    // file.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_physical_materials_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data");
    std::filesystem::current_path(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read. Opening truncates, so no tail of a longer earlier input remains.
    std::ofstream(kPhysicalMaterialsFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    PhysicalMaterialMap materials;
    readPhysicalMaterialsFile(kPhysicalMaterialsFile, materials);
    resolveMaterialDecals(materials, kDecals);
    for (const auto& [name, m] : materials) {
        if (!onlyKnownDecals(m.decals, m.decalIndices) || !onlyKnownDecals(m.splats, m.splatIndices)) std::abort();
        if (m.splatCount > 64) std::abort();
        // No step here loads sounds, so a filled handle list breaks the rule.
        for (const MaterialSoundSet* set : {&m.sounds, &m.collisionSounds, &m.stepSounds})
            if (!set->handles.empty()) std::abort();
    }
    return 0;
}
