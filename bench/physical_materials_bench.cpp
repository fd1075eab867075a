// Reading a physical materials file of 500 materials (every key given: three sounds, a decal
// table, resistance, flags, a splat and two particle lists) with its decals resolved through a
// three-decal set, against running the same file in a fresh configuration state under a count
// hook and copying the same values into the same records with a plain lua_next walk and
// lua_getfield, the decal names looked up in the same map.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "bench/lua_anchor.h"
#include "engine/core/scripting/script_runner.h"
#include "game/mechanics/tharrow_physical_material_loader.h"

namespace {

// Both rows read one generated Lua file, written once per process, into a map of material records
// and check the last result the same way. The first goes through the game's loader and then
// resolves the decals. The second opens a Lua state for each iteration, runs the file and walks
// the MATERIALS table on the Lua stack. Its helpers leave the stack as they found it, which the
// walk relies on to find its key again.
constexpr int kMaterials = 500;
const std::map<std::string, int32_t> kDecals = {{"bullet_hole", 0}, {"blood", 1}, {"scorch", 2}};

// Odd and even materials differ in the flags. m7, the one checked later, gets resistance 0.07,
// IS_ENEMY true and DISABLE_CONTACT_RESPONSE 1.
std::string materialsText()
{
    std::ostringstream text;
    text << "MATERIALS = {\n";
    for (int i = 0; i < kMaterials; ++i) {
        text << "  m" << i << " = {\n"
             << "    SOUND = { FILE = { \"hit" << i << "a.wav\", \"hit" << i << "b.wav\" }, VOLUME = 0.8,"
             << " PRIORITY = 2, RANGE_NEAR = 2, RANGE_FAR = 40 },\n"
             << "    COLLISION_SOUND = { FILE = \"knock" << i << ".wav\", VOLUME = 0.5, RANGE_FAR = 30 },\n"
             << "    STEP_SOUND = \"step" << i << ".wav\",\n"
             << "    DECAL = { MATERIAL = { \"bullet_hole\", \"scorch\" }, SIZE = 0.3, RAY_TEST_RANGE = 1 },\n"
             << "    PENETRATION_RESISTANCE = " << (i % 100) / 100.0 << ", IS_ENEMY = " << (i % 2 ? "true" : "false")
             << ", DISABLE_CONTACT_RESPONSE = " << i % 2 << ", COLLISION_MIN_IMPULSE = 2,\n"
             << "    SPLAT = { SPLAT_COUNT = 3, MATERIAL = { \"blood\", \"scorch\" }, SIZE = 0.3, DISTANCE = 1,"
             << " RAY_TEST_RANGE = 0.5, ANGLE = 90 },\n"
             << "    PARTICLE = { { NAME = \"sparks\", POWER = 2 }, { NAME = \"dust\" } },\n"
             << "    COLLISION_PARTICLE = { { NAME = \"sparks\", SIZE = 0.5 } },\n"
             << "  },\n";
    }
    text << "}\n";
    return text.str();
}

// The file in a temporary game folder, the working folder from the first use on (each row runs
// in a process of its own).
void enterFolder()
{
    // The static runs the lambda once, however often the row is entered. Both rows open the file
    // by a relative name, so the working folder has to be changed before the first read.
    static const bool made = [] {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("ozra_bench_materials_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder / "data");
        std::ofstream(folder / kPhysicalMaterialsFile) << materialsText();
        std::filesystem::current_path(folder);
        return true;
    }();
    (void)made;
}

// What both sides must have read.
bool readWhole(const PhysicalMaterialMap& materials)
{
    if (materials.size() != size_t(kMaterials)) return false;
    const PhysicalMaterial& m = materials.at("m7");
    // 0.07 * 255 is 17.85, cut to 17. The exact counts also catch a read that adds to the records
    // of the iteration before: the sounds would be four.
    return m.sounds.files.size() == 2 && m.decalIndices.size() == 2 && m.splatIndices.size() == 2 &&
           m.particles.size() == 2 && m.penetrationResistance == 17 && !m.contactResponse && m.enemy;
}

void BM_PhysicalMaterialsRead(benchmark::State& state)
{
    enterFolder();
    PhysicalMaterialMap materials;
    for (auto _ : state) {
        readPhysicalMaterialsFile(kPhysicalMaterialsFile, materials);
        resolveMaterialDecals(materials, kDecals);
        benchmark::DoNotOptimize(materials.size());
    }
    if (!readWhole(materials)) state.SkipWithError("the materials file was not read whole");
}
BENCHMARK(BM_PhysicalMaterialsRead)->Unit(benchmark::kMicrosecond);

// The plain side's helpers: the field of the table on top of the stack.
float numberField(lua_State* L, const char* key, float fallback)
{
    // Pushes a value even when the key is missing (nil), so the pop below is right on both paths.
    // The table has to be on top when this is called.
    lua_getfield(L, -1, key);
    const float value = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : fallback;
    lua_pop(L, 1);
    return value;
}

void appendTexts(lua_State* L, std::vector<std::string>& out)
{
    if (lua_type(L, -1) == LUA_TSTRING) {
        out.emplace_back(lua_tostring(L, -1));
    } else if (lua_istable(L, -1)) {
        const int n = int(lua_rawlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_type(L, -1) == LUA_TSTRING) out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
}

void plainSound(lua_State* L, const char* key, MaterialSoundSet& set)
{
    lua_getfield(L, -1, key);
    // A bare string, as in STEP_SOUND, is one file and leaves the other settings as they were. A
    // missing key matches neither branch.
    if (lua_type(L, -1) == LUA_TSTRING) {
        set.files.emplace_back(lua_tostring(L, -1));
    } else if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "FILE");
        appendTexts(L, set.files);
        lua_pop(L, 1);
        // The set's own value is the fallback: COLLISION_SOUND has no PRIORITY, so the default of
        // the record stays.
        set.volume = numberField(L, "VOLUME", set.volume);
        set.priority = numberField(L, "PRIORITY", set.priority);
        set.rangeNear = numberField(L, "RANGE_NEAR", set.rangeNear);
        set.rangeFar = numberField(L, "RANGE_FAR", set.rangeFar);
    }
    lua_pop(L, 1);
}

void plainNames(lua_State* L, std::vector<std::string>& names, std::vector<int32_t>& indices)
{
    std::vector<std::string> read;
    appendTexts(L, read);
    for (std::string& name : read) {
        const auto it = kDecals.find(name);
        // An unknown name is left out of both lists, so names and indices grow together and match
        // by position. bullet_hole and scorch give 0 and 2.
        if (it == kDecals.end()) continue;
        indices.push_back(it->second);
        names.push_back(std::move(name));
    }
}

void plainParticles(lua_State* L, const char* key, std::vector<MaterialParticle>& out)
{
    lua_getfield(L, -1, key);
    if (lua_istable(L, -1)) {
        const int n = int(lua_rawlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_istable(L, -1)) {
                MaterialParticle p;
                lua_getfield(L, -1, "NAME");
                if (lua_type(L, -1) == LUA_TSTRING) p.name = lua_tostring(L, -1);
                lua_pop(L, 1);
                p.power = numberField(L, "POWER", 1.0f);
                p.intensity = numberField(L, "INTENSITY", 1.0f);
                p.size = numberField(L, "SIZE", 1.0f);
                out.push_back(std::move(p));
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

void BM_PhysicalMaterialsPlainWalk(benchmark::State& state)
{
    enterFolder();
    PhysicalMaterialMap materials;
    for (auto _ : state) {
        // plainSound and the other list helpers append, so without this the second iteration would
        // double the lists.
        materials.clear();
        lua_State* L = Ozra::newConfigLuaState();
        lua_sethook(L, &ozra_bench::countSlice, LUA_MASKCOUNT, 1000);
        const int ran = Ozra::runLuaFile(L, kPhysicalMaterialsFile);
        lua_sethook(L, nullptr, 0, 0);
        lua_getglobal(L, "MATERIALS");
        if (ran == Ozra::kLuaFileRan && lua_istable(L, -1)) {
            lua_pushnil(L);
            // Takes the key from the top and pushes the next key and its value, or nothing at the
            // end. Inside the loop the value is at -1 and the key at -2.
            while (lua_next(L, -2)) {
                // Needs string keys, which the generated m0 to m499 are: lua_tostring changes a
                // number key in place, and that confuses lua_next.
                PhysicalMaterial& m = materials[lua_tostring(L, -2)];
                plainSound(L, "SOUND", m.sounds);
                plainSound(L, "COLLISION_SOUND", m.collisionSounds);
                plainSound(L, "STEP_SOUND", m.stepSounds);
                lua_getfield(L, -1, "DECAL");
                // Lua raises an error here if DECAL is missing, as nil can't be indexed. The
                // generated text gives each material one, and a SPLAT too.
                lua_getfield(L, -1, "MATERIAL");
                plainNames(L, m.decals, m.decalIndices);
                lua_pop(L, 1);
                m.decalSize = numberField(L, "SIZE", m.decalSize);
                m.decalRayTestRange = numberField(L, "RAY_TEST_RANGE", m.decalRayTestRange);
                lua_pop(L, 1);
                // A missing key comes out as -1: the fallback times 255 is a hair below -1 and the
                // cut goes toward zero.
                m.penetrationResistance = int(numberField(L, "PENETRATION_RESISTANCE", -1.0f / 255.0f) * 255.0);
                lua_getfield(L, -1, "IS_ENEMY");
                m.enemy = lua_toboolean(L, -1);
                lua_pop(L, 1);
                // Read as a number because lua_toboolean takes 0 for true. 1 gives false here; 0
                // or a missing key gives true.
                m.contactResponse = int(numberField(L, "DISABLE_CONTACT_RESPONSE", 0.0f)) == 0;
                m.collisionMinImpulse = numberField(L, "COLLISION_MIN_IMPULSE", 1.0f);
                lua_getfield(L, -1, "SPLAT");
                m.splatCount = int(numberField(L, "SPLAT_COUNT", 0.0f));
                lua_getfield(L, -1, "MATERIAL");
                plainNames(L, m.splats, m.splatIndices);
                lua_pop(L, 1);
                m.splatSize = numberField(L, "SIZE", 0.0f);
                m.splatDistance = numberField(L, "DISTANCE", 0.0f);
                m.splatRayTestRange = numberField(L, "RAY_TEST_RANGE", 0.0f);
                m.splatAngle = numberField(L, "ANGLE", 180.0f);
                lua_pop(L, 1);
                plainParticles(L, "PARTICLE", m.particles);
                plainParticles(L, "COLLISION_PARTICLE", m.collisionParticles);
                // Drops the material and leaves its key on top, where lua_next expects it.
                lua_pop(L, 1);
            }
        }
        // The file and decal names are copies in the records, so they outlive the state.
        lua_close(L);
        benchmark::DoNotOptimize(materials.size());
    }
    if (!readWhole(materials)) state.SkipWithError("the materials file was not read whole");
}
BENCHMARK(BM_PhysicalMaterialsPlainWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
