// A projectile file from the input's text read by a projectile type, its object type asked of a
// stub factory. Nothing may crash, hang, leak or raise past the reader; a type that reads is
// usable, asked its object once, and holds an object name without '/' and a variant that is
// empty or starts with one.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/seed_corpus.h"
#include "game/weapons/projectiles/projectile_type.h"

namespace {

const char* kPath = "data/mechanics/projectiles/fuzz.prj";

std::vector<std::vector<uint8_t>> seeds()
{
    const std::string texts[] = {
        "PROJECTILE_DATA = {object = 'harpoon', script_name = 'harpoon', min_speed = 1, max_speed = 2, lifetime = 20,"
        " stab = {penetration_tab = {{'tip', 40}}, physic_box_name = 'shaft', max_drag_distance = 6,"
        " after_stab_lifetime = 20}}",
        "PROJECTILE_DATA = {object = 'arrow/fire', script_name = 's', gravity = 0/0, penetration = 1e300,"
        " min_impulse = -1/0, lifetime = 'x'}",
        "PROJECTILE_DATA = {object = 'a', script_name = 's', stab = {penetration_tab = {{'n', 1}, {'n', 2}, 5, {7, 'x'},"
        " {}}, physic_box_name = 3}}",
        "PROJECTILE_DATA = setmetatable({}, {__index = function(t, k) while true do end end})",
        "PROJECTILE_DATA = {object = '/', script_name = ''}",
        "while true do end",
        "error('x')",
        "PROJECTILE_DATA = 5",
    };
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = seeds();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".prj");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_projectile_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/projectiles");
    std::filesystem::current_path(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    std::ofstream(kPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ProjectileType type(nullptr, kPath);
    int asked = 0;
    const bool read = type.load([&](const std::string& name, const std::string& variant) {
        ++asked;
        if (name.find('/') != std::string::npos || (!variant.empty() && variant[0] != '/')) std::abort();
        return nullptr;
    });
    if (read != type.usable() || asked != (read ? 1 : 0)) std::abort();
    return 0;
}
