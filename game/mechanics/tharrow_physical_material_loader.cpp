#include "game/mechanics/tharrow_physical_material_loader.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/core/files/game_folder_paths.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/script_runner.h"
#include "game/mechanics/tharrow_system.h"

namespace {

// Far more than a materials file needs; it keeps a runaway file from taking the machine.
constexpr size_t kMaterialsFileMemoryLimit = 64u << 20;
// A splat casts one ray per count at every hit.
constexpr int32_t kMaxSplatCount = 64;

// What the protected read fills: only plain data, owned outside the call.
struct MaterialsRead {
    const char* path = nullptr;
    PhysicalMaterialMap materials;
    std::vector<std::string> messages;
};

// Pushes table[key] of the table at index, raw (no metamethod runs).
void pushField(lua_State* state, int index, const char* key)
{
    index = lua_absindex(state, index);
    lua_pushstring(state, key);
    lua_rawget(state, index);
}

// The length of the list at index, as far as lua_rawgeti reaches.
int listLength(lua_State* state, int index)
{
    const size_t length = lua_rawlen(state, index);
    return length > size_t(INT_MAX) ? INT_MAX : int(length);
}

// A number, or a text that reads as one; NaN counts as none.
bool numberAt(lua_State* state, int index, double* out)
{
    int isNumber = 0;
    const double value = lua_tonumberx(state, index, &isNumber);
    if (!isNumber || std::isnan(value)) return false;
    *out = value;
    return true;
}

// The text at index, only when it is one (a number is not converted: names are texts).
bool textAt(lua_State* state, int index, std::string* out)
{
    if (lua_type(state, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    out->assign(text, length);
    return true;
}

// Sets out to table[key] when it is a number; otherwise out keeps its value.
void takeNumber(lua_State* state, int table, const char* key, float& out)
{
    pushField(state, table, key);
    double value = 0;
    if (numberAt(state, -1, &value)) out = Ozra::narrowToFloat(value);
    lua_pop(state, 1);
}

// table[key] as a number, fallback when it is none.
float numberOr(lua_State* state, int table, const char* key, float fallback)
{
    takeNumber(state, table, key, fallback);
    return fallback;
}

// Appends the non-empty text at index to names.
void appendName(lua_State* state, int index, std::vector<std::string>& names)
{
    std::string name;
    if (textAt(state, index, &name) && !name.empty()) names.push_back(std::move(name));
}

// Appends the names of the list at index, entries 1 to its length, in order.
void appendNames(lua_State* state, int index, std::vector<std::string>& names)
{
    index = lua_absindex(state, index);
    const int count = listLength(state, index);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(state, index, i);
        appendName(state, -1, names);
        lua_pop(state, 1);
    }
}

// A text as the one file name, or a table of FILE (a text or a list of texts) with VOLUME and
// PRIORITY and, with ranges, RANGE_NEAR and RANGE_FAR: each given value is read as a number (0
// when it is none). A table without a usable FILE is left out whole.
void readSound(lua_State* state, int material, const char* key, MaterialSoundSet& set, bool ranges)
{
    pushField(state, material, key);
    if (lua_type(state, -1) == LUA_TSTRING) {
        appendName(state, -1, set.files);
    } else if (lua_istable(state, -1)) {
        const int sound = lua_gettop(state);
        pushField(state, sound, "FILE");
        const int fileType = lua_type(state, -1);
        if (fileType == LUA_TSTRING)
            appendName(state, -1, set.files);
        else if (fileType == LUA_TTABLE)
            appendNames(state, -1, set.files);
        lua_pop(state, 1);
        if (fileType == LUA_TSTRING || fileType == LUA_TTABLE) {
            const std::pair<const char*, float*> values[] = {
                {"VOLUME", &set.volume}, {"PRIORITY", &set.priority}, {"RANGE_NEAR", &set.rangeNear},
                {"RANGE_FAR", &set.rangeFar}};
            for (const auto& [name, value] : values) {
                if (!ranges && value == &set.rangeNear) break;
                pushField(state, sound, name);
                if (!lua_isnil(state, -1)) {
                    double number = 0;
                    *value = numberAt(state, -1, &number) ? Ozra::narrowToFloat(number) : 0.0f;
                }
                lua_pop(state, 1);
            }
        }
    }
    lua_pop(state, 1);
}

// DECAL: a table whose MATERIAL is a list of names or one name (then its SIZE and
// RAY_TEST_RANGE), a table that is itself the list of names, or one name as text.
void readDecal(lua_State* state, int material, PhysicalMaterial& record)
{
    pushField(state, material, "DECAL");
    if (lua_type(state, -1) == LUA_TSTRING) {
        appendName(state, -1, record.decals);
    } else if (lua_istable(state, -1)) {
        const int decal = lua_gettop(state);
        pushField(state, decal, "MATERIAL");
        const int type = lua_type(state, -1);
        if (type == LUA_TTABLE)
            appendNames(state, -1, record.decals);
        else if (type == LUA_TSTRING)
            appendName(state, -1, record.decals);
        else
            appendNames(state, decal, record.decals);
        lua_pop(state, 1);
        if (type == LUA_TTABLE || type == LUA_TSTRING) {
            takeNumber(state, decal, "SIZE", record.decalSize);
            takeNumber(state, decal, "RAY_TEST_RANGE", record.decalRayTestRange);
        }
    }
    lua_pop(state, 1);
}

std::string materialMessage(const MaterialsRead& read, const std::string& name, const std::string& text)
{
    return std::string(read.path) + ": material \"" + name + "\": " + text;
}

// Text of a number for a message.
std::string numberText(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// SPLAT: its count, names, size, distance, ray-test range and angle, each read from the table
// whatever form MATERIAL has.
void readSplat(lua_State* state, int material, PhysicalMaterial& record, MaterialsRead& read, const std::string& name)
{
    pushField(state, material, "SPLAT");
    if (lua_istable(state, -1)) {
        const int splat = lua_gettop(state);
        pushField(state, splat, "SPLAT_COUNT");
        int isNumber = 0;
        const double count = lua_tonumberx(state, -1, &isNumber);
        lua_pop(state, 1);
        if (!isNumber) {
            record.splatCount = 0;
        } else if (!(count > -2147483649.0 && count < 2147483648.0)) {
            read.messages.push_back(materialMessage(read, name, "SPLAT_COUNT " + numberText(count) +
                                                                    " is no 32-bit integer; it reads 0"));
        } else if (count > double(kMaxSplatCount)) {
            read.messages.push_back(materialMessage(read, name, "SPLAT_COUNT " + numberText(count) + " is above " +
                                                                    std::to_string(kMaxSplatCount) + "; it reads " +
                                                                    std::to_string(kMaxSplatCount)));
            record.splatCount = kMaxSplatCount;
        } else {
            record.splatCount = int32_t(count);
        }
        pushField(state, splat, "MATERIAL");
        if (lua_istable(state, -1))
            appendNames(state, -1, record.splats);
        else
            appendName(state, -1, record.splats);
        lua_pop(state, 1);
        record.splatSize = numberOr(state, splat, "SIZE", 0.0f);
        record.splatDistance = numberOr(state, splat, "DISTANCE", 0.0f);
        record.splatRayTestRange = numberOr(state, splat, "RAY_TEST_RANGE", 0.0f);
        record.splatAngle = numberOr(state, splat, "ANGLE", 180.0f);
    }
    lua_pop(state, 1);
}

// PARTICLE and COLLISION_PARTICLE: entries 1 to the list's length; each a table with a NAME and
// POWER, INTENSITY and SIZE (1.0 where they are no number). Other entries are left out.
void readParticles(lua_State* state, int material, const char* key, std::vector<MaterialParticle>& out)
{
    pushField(state, material, key);
    if (lua_istable(state, -1)) {
        const int list = lua_gettop(state);
        const int count = listLength(state, list);
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(state, list, i);
            if (lua_istable(state, -1)) {
                const int entry = lua_gettop(state);
                MaterialParticle particle;
                pushField(state, entry, "NAME");
                const bool named = textAt(state, -1, &particle.name);
                lua_pop(state, 1);
                if (named) {
                    takeNumber(state, entry, "POWER", particle.power);
                    takeNumber(state, entry, "INTENSITY", particle.intensity);
                    takeNumber(state, entry, "SIZE", particle.size);
                    out.push_back(std::move(particle));
                }
            }
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

// One material table at index into record, key by key in the file format's order.
void readMaterial(lua_State* state, int material, PhysicalMaterial& record, MaterialsRead& read,
                  const std::string& name)
{
    if (!lua_istable(state, material)) return;
    readSound(state, material, "SOUND", record.sounds, true);
    readSound(state, material, "COLLISION_SOUND", record.collisionSounds, true);
    readSound(state, material, "STEP_SOUND", record.stepSounds, false);
    readDecal(state, material, record);

    pushField(state, material, "PENETRATION_RESISTANCE");
    int isNumber = 0;
    const double resistance = lua_tonumberx(state, -1, &isNumber) * 255.0;
    lua_pop(state, 1);
    if (isNumber) {
        if (resistance > -2147483649.0 && resistance < 2147483648.0)
            record.penetrationResistance = int32_t(resistance);
        else
            read.messages.push_back(materialMessage(read, name, "PENETRATION_RESISTANCE times 255 is " +
                                                                    numberText(resistance) +
                                                                    ", no 32-bit integer; the material keeps none"));
    }

    pushField(state, material, "IS_ENEMY");
    if (lua_isboolean(state, -1)) record.enemy = lua_toboolean(state, -1);
    lua_pop(state, 1);

    pushField(state, material, "DISABLE_CONTACT_RESPONSE");
    double disable = 0;
    if (numberAt(state, -1, &disable)) record.contactResponse = Ozra::truncateToInt(disable) == 0;
    lua_pop(state, 1);

    takeNumber(state, material, "COLLISION_MIN_IMPULSE", record.collisionMinImpulse);
    readSplat(state, material, record, read, name);
    readParticles(state, material, "PARTICLE", record.particles);
    readParticles(state, material, "COLLISION_PARTICLE", record.collisionParticles);
}

// Runs protected with the MaterialsRead as light userdata: every text-keyed pair of the global
// MATERIALS becomes a record. Only raw reads: nothing of the file runs here.
int readMaterialsTable(lua_State* state)
{
    auto* read = static_cast<MaterialsRead*>(lua_touserdata(state, 1));
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    pushField(state, -1, "MATERIALS");
    if (!lua_istable(state, -1)) {
        read->messages.push_back(std::string(read->path) + ": MATERIALS is no table but " +
                                 luaL_typename(state, -1) + "; no physical material is read");
        return 0;
    }
    const int table = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table)) {
        // A number key must not be converted in place: the walk goes on from it.
        std::string name;
        if (textAt(state, -2, &name)) {
            PhysicalMaterial& record = read->materials[name];
            record = PhysicalMaterial{};
            readMaterial(state, lua_gettop(state), record, *read, name);
        }
        lua_pop(state, 1);
    }
    return 0;
}

// The names of list whose decal the level has, and their places, in order.
void resolveNames(std::vector<std::string>& names, std::vector<int32_t>& indices,
                  const std::map<std::string, int32_t>& decalIndex)
{
    indices.clear();
    std::vector<std::string> found;
    for (std::string& name : names) {
        const auto it = decalIndex.find(name);
        if (it == decalIndex.end()) continue;
        indices.push_back(it->second);
        found.push_back(std::move(name));
    }
    names = std::move(found);
}

}  // namespace

void readPhysicalMaterialsFile(const std::string& path, PhysicalMaterialMap& materials)
{
    materials.clear();
    Ozra::LimitedLuaState state(Ozra::LimitedLuaState::Libraries::Config, Ozra::kConfigFileInstructionLimit,
                                kMaterialsFileMemoryLimit, "; the materials file only sets tables");
    if (!state) {
        std::fprintf(stderr, "%s: no memory for a Lua state; no physical material is read\n", path.c_str());
        std::fflush(stderr);
        return;
    }
    std::string ran;
    const int result = state.runFile(path, &ran);
    if (result == Ozra::kLuaFileMissing) {
        if (Ozra::isPrintfTagEnabled("load_errors"))
            std::fprintf(stderr, "%s: no physical materials file; no physical material is read\n", path.c_str());
        return;
    }
    if (result != Ozra::kLuaFileRan) {
        Ozra::reportLuaError(state.get(), ran.empty() ? path : ran);
        std::fflush(stderr);
        return;
    }
    // The walk reads only what the run made; it is not held to the run's cap.
    state.liftMemoryCap();
    MaterialsRead read;
    read.path = path.c_str();
    if (state.callProtected(&readMaterialsTable, &read) != LUA_OK) {
        Ozra::reportLuaError(state.get(), ran.empty() ? path : ran);
        std::fflush(stderr);
        return;
    }
    for (const std::string& message : read.messages) std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    // A sound file named outside the game folder is left out, said naming its key.
    for (auto& [name, material] : read.materials) {
        for (auto [set, key] : {std::pair{&material.sounds, "SOUND"}, std::pair{&material.collisionSounds, "COLLISION_SOUND"},
                                std::pair{&material.stepSounds, "STEP_SOUND"}}) {
            std::erase_if(set->files, [&, key = key, &name = name](const std::string& file) {
                return !Ozra::acceptInsideGameFolder(file, path, "MATERIALS." + name + "." + key);
            });
        }
    }
    materials = std::move(read.materials);
}

void resolveMaterialDecals(PhysicalMaterialMap& materials, const std::map<std::string, int32_t>& decalIndex)
{
    for (auto& [name, material] : materials) {
        resolveNames(material.decals, material.decalIndices, decalIndex);
        resolveNames(material.splats, material.splatIndices, decalIndex);
    }
}

void TharrowPhysicalMaterialLoader::fill(PhysicalMaterialMap& materials)
{
    if (system_) system_->loadPhysicalMaterials(materials);
}
