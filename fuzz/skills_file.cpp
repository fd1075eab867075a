// The skills file read from texts of the input, then every getter and "GetPerkValue" asked at
// levels, a weapon class and an argument list decoded from the input's first bytes. Nothing may
// crash, hang or leak; "GetPerkValue" answers one value of the perk's kind for every perk name.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/scripting/script_runner.h"
#include "fuzz/seed_corpus.h"
#include "game/player/players_data.h"
#include "game/player/skills.h"

namespace {

// The bytes before the file's text: five skill levels, the perk level, the weapon class and
// the form of one more "GetPerkValue" call.
constexpr size_t kArgumentBytes = 8;

// A byte as a level: its signed value, with the two ends standing for the ends of int32.
int32_t levelFrom(uint8_t byte)
{
    const auto value = int8_t(byte);
    if (value == INT8_MAX) return INT32_MAX;
    if (value == INT8_MIN) return INT32_MIN;
    return value;
}

struct Profile : SkillsInterface {
    int32_t skills[kSkillCount] = {};
    int32_t perk = 0;
    int32_t skillLevel(int id) const override { return id >= 0 && id < kSkillCount ? skills[id] : 0; }
    int32_t perkLevel(int) const override { return perk; }
};

void writeText(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// GetPerkValue called with the argument list; the type of its one result (-1: not one result).
int callGetPerkValue(lua_State* L, const std::string& arguments)
{
    const std::string chunk = "return GetPerkValue(" + arguments + ")";
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) std::abort();
    const int type = lua_gettop(L) == 1 ? lua_type(L, 1) : -1;
    lua_settop(L, 0);
    return type;
}

int luaTypeOfKind(int kind)
{
    if (kind == PerkTable::kFlag) return LUA_TBOOLEAN;
    if (kind == PerkTable::kText) return LUA_TSTRING;
    return LUA_TNUMBER;
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::string arguments[] = {
        std::string("\x01\x02\x03\x04\x05\x01\x00\x03", kArgumentBytes),
        std::string("\x7f\x80\xff\x09\x00\x7f\x02\x00", kArgumentBytes),
        std::string("\x00\x00\x00\x00\x00\xff\x01\x01", kArgumentBytes),
    };
    const std::string texts[] = {
        "SKILLS = { GrenadesMaxNum = { 2, 3, 3, 4, 5 }, ExplosiveArrowsMaxNum = { 3, 4 },"
        " DelayedArrowsMaxNum = {}, BowStretchingMultiplier = { 1.0, 1.5 }, RecivedDamageMultiplier = { 1, 0.5 },"
        " WrathLevel = { 1, 2, 3, 4, 5 }, WeaponDamage = { 1, 1.1, 1.2 }, WeaponAmmo = { 1, 2 },"
        " WeaponReload = { 1, '1.5', 'x', 0/0, 1e300 } }\n"
        "PERKS = { CheckpointsNum = { 2.7, 3.9 }, HitSceneProps = { 'hit', 5, true }, WrathFromDamage = { false, true },"
        " BulletDamage = { '2.5', 3 }, ScoreMult = { {}, 2 }, scoremult = { 1 }, [3] = { 1 }, QTEScore = 4 }\n",
        "SKILLS = setmetatable({}, { __index = function() error('x') end }) PERKS = { FasterReload = {} }\n",
        "t = {} for i = 1, 1e9 do t[i] = i end\n",
        "while true do end\n",
    };
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < std::size(texts); ++i) {
        const std::string input = arguments[i % std::size(arguments)] + texts[i];
        out.emplace_back(input.begin(), input.end());
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".lua");
    // The file is written in the working folder the target moves to.
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_skills_file_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data");
    std::filesystem::current_path(folder);
    Ozra::getLuaState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t arguments[kArgumentBytes] = {};
    const size_t argumentSize = size < kArgumentBytes ? size : kArgumentBytes;
    for (size_t i = 0; i < argumentSize; ++i) arguments[i] = data[i];
    writeText("data/skills.lua", data + argumentSize, size - argumentSize);

    Profile profile;
    for (int i = 0; i < kSkillCount; ++i) profile.skills[i] = levelFrom(arguments[i]);
    profile.perk = levelFrom(arguments[5]);
    const int weaponClass = int8_t(arguments[6]);

    Skills skills(&profile);
    skills.load();
    volatile double sink = skills.grenadesMaxNum() + skills.explosiveArrowsMaxNum() + skills.delayedArrowsMaxNum() +
                           skills.bowStretchingMultiplier() + skills.receivedDamageMultiplier() + skills.wrathLevel() +
                           skills.weaponDamage(weaponClass) + skills.weaponAmmo(weaponClass) +
                           skills.weaponReload(weaponClass);
    lua_State* L = Ozra::getLuaState();
    for (int id = -1; id <= kPerkCount; ++id) {
        sink = sink + skills.perkFlag(id) + skills.perkValue(id) + skills.perkIntValue(id) +
               double(skills.perkText(id).size());
        if (id < 0 || id >= kPerkCount) continue;
        if (callGetPerkValue(L, "'" + perkNameFromIndex(id) + "'") != luaTypeOfKind(skills.perkTable(id).kind))
            std::abort();
    }
    // One more call: none, two or a wrong argument answers nil.
    const std::string odd[] = {"", "'ScoreMult', 1", "'scoremult'", "7"};
    if (callGetPerkValue(L, odd[arguments[7] % std::size(odd)]) != LUA_TNIL) std::abort();
    (void)sink;
    return 0;
}
