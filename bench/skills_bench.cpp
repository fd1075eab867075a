// A million Skills::weaponDamage and Skills::perkValue calls over the profile, as the shooting
// and score mechanics ask per shot and per hit, against the same levels found in a plain map and
// the same values read by array index, with the same checks of a level against its list.
// Both loops sum the values' bit patterns in an integer: the calls keep it in a register, where a
// float sum lives in a register the calls do not keep, so it would go to the stack and back around
// each call and the row would time that chain of stores and loads, which the processor hides or
// not from one process to the next, instead of the lookups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "game/player/players_data.h"
#include "game/player/skills.h"

namespace {

constexpr int kCalls = 1'000'000;

const char* kSkillsText = R"(
SKILLS = {
    WeaponDamage = { 1.0, 1.1, 1.2, 1.35, 1.5 },
}
PERKS = {
    ScoreMult = { 1.0, 1.1, 1.2, 1.3 },
    BulletDamage = { 1.0, 1.05, 1.1, 1.2 },
    QTEScore = { 1.0, 1.2, 1.4, 1.6 },
    FasterCover = { 1.0, 0.9, 0.8, 0.7 },
}
)";

// The perks asked in turn (number perks of the text above).
constexpr std::array<int, 4> kPerks = {18, 19, 17, 22};

struct Fixture {
    NullSaveUtil saveUtil;
    PlayersData profile{saveUtil};
    std::unique_ptr<Skills> skills;
    // The anchor's copy: the levels in plain maps, the values in plain arrays.
    std::map<int, int32_t> skillLevels;
    std::map<int, int32_t> perkLevels;
    std::vector<float> weaponDamage;
    std::array<std::vector<float>, kPerkCount> perkValues;

    Fixture()
    {
        // The profile holds every skill and every perk, as it does from its defaults on.
        profile.skills[1] = 2;
        profile.skills[2] = 3;
        profile.perks[17] = 1;
        profile.perks[18] = 2;
        profile.perks[19] = 3;
        profile.perks[22] = 1;
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ozra_bench_skills";
        std::filesystem::create_directories(folder / "data");
        std::ofstream(folder / "data/skills.lua") << kSkillsText;
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        skills = std::make_unique<Skills>(&profile);
        skills->load();
        std::filesystem::current_path(previous);

        for (int id = 0; id < kSkillCount; ++id) skillLevels[id] = profile.skills[size_t(id)];
        for (int id = 0; id < kPerkCount; ++id) perkLevels[id] = profile.perks[size_t(id)];
        weaponDamage = {1.0f, 1.1f, 1.2f, 1.35f, 1.5f};
        for (int id : kPerks)
            for (const PerkValue& v : skills->perkTable(id).values) perkValues[size_t(id)].push_back(v.value);
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

void BM_SkillsWeaponDamagePerkValue(benchmark::State& state)
{
    const Skills& skills = *fixture().skills;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            sum += std::bit_cast<uint32_t>(skills.weaponDamage(i & 1));
            sum += std::bit_cast<uint32_t>(skills.perkValue(kPerks[size_t(i) & 3]));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SkillsWeaponDamagePerkValue)->Unit(benchmark::kMillisecond);

void BM_PlainMapLookupArrayIndex(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < kCalls; ++i) {
            // A stored level may lie outside the file's list (a profile older or newer than the
            // data): the weapon list holds at its ends, a perk level without an entry reads 0.
            const auto skill = f.skillLevels.find(1 + (i & 1));
            const int32_t level = skill == f.skillLevels.end() ? 0 : skill->second;
            const float damage = f.weaponDamage[size_t(std::clamp(level, 0, int32_t(f.weaponDamage.size()) - 1))];
            sum += std::bit_cast<uint32_t>(damage);
            const int id = kPerks[size_t(i) & 3];
            const auto perk = f.perkLevels.find(id);
            const int32_t perkLevel = perk == f.perkLevels.end() ? 0 : perk->second;
            const std::vector<float>& values = f.perkValues[size_t(id)];
            const float value = perkLevel >= 0 && size_t(perkLevel) < values.size() ? values[size_t(perkLevel)] : 0.0f;
            sum += std::bit_cast<uint32_t>(value);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PlainMapLookupArrayIndex)->Unit(benchmark::kMillisecond);

}  // namespace
