// The players' skills and perks turned into gameplay numbers: the per-level tables of
// data/skills.lua indexed by the levels the profile holds, read again at every query so a
// change made in the menu counts at once. Mechanics ask through the getters, object scripts
// through the Lua function "GetPerkValue".
#pragma once

#include <lua.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/player/players_data.h"
#include "game/player/skill_names.h"

// One perk level's value; only the member of the perk's kind is meaningful.
struct PerkValue {
    bool flag = false;
    float value = 0.0f;
    std::string text;
};

// A perk's kind and its values, entry i being the value at perk level i.
struct PerkTable {
    enum Kind : int32_t { kNumber = 0, kFlag = 1, kText = 2 };
    int32_t kind = kNumber;
    std::vector<PerkValue> values;
};

// What data/skills.lua gives: the nine per-level arrays (entry i at skill level i) and the perk
// tables indexed by perk id.
struct SkillTables {
    std::vector<int32_t> grenadesMaxNum;
    std::vector<int32_t> explosiveArrowsMaxNum;
    std::vector<int32_t> delayedArrowsMaxNum;
    std::vector<float> bowStretchingMultiplier;
    std::vector<float> receivedDamageMultiplier;
    std::vector<int32_t> wrathLevel;
    std::vector<float> weaponDamage;
    std::vector<float> weaponAmmo;
    std::vector<float> weaponReload;
    std::array<PerkTable, kPerkCount> perks;
};

class Skills {
public:
    // Registers "GetPerkValue" in the shared Lua state; the newest object is the one it reads.
    explicit Skills(SkillsInterface* profile);
    ~Skills();
    Skills(const Skills&) = delete;
    Skills& operator=(const Skills&) = delete;

    // Reads data/skills.lua in a fresh configuration state. A file that is missing or fails
    // leaves every table empty (said in one line on standard error).
    void load();

    // The entry at the player's level of the skill that indexes each array: a level past the
    // array gives its last entry, a negative one its first, an empty array the neutral value
    // (counts 0, factors 1).
    int grenadesMaxNum() const;
    int explosiveArrowsMaxNum() const;
    int delayedArrowsMaxNum() const;
    float bowStretchingMultiplier() const;
    float receivedDamageMultiplier() const;
    int wrathLevel() const;
    // Weapon class 0 is indexed by "LIGHT_WEAPON", 1 by "HEAVY_WEAPON"; any other class reads
    // the level-0 entry.
    float weaponDamage(int weaponClass) const { return weaponEntry(tables_.weaponDamage, weaponClass); }
    float weaponAmmo(int weaponClass) const { return weaponEntry(tables_.weaponAmmo, weaponClass); }
    float weaponReload(int weaponClass) const { return weaponEntry(tables_.weaponReload, weaponClass); }

    // The perk's value at the player's level of it; a level with no entry (or an unknown id)
    // gives false, 0, 0 and empty text.
    bool perkFlag(int id) const
    {
        const PerkValue* entry = perkEntry(id);
        return entry && entry->flag;
    }
    float perkValue(int id) const
    {
        const PerkValue* entry = perkEntry(id);
        return entry ? entry->value : 0.0f;
    }
    // The same with the value a factor has when the file gives the level none (1 for a factor).
    float perkValue(int id, float neutral) const
    {
        const PerkValue* entry = perkEntry(id);
        return entry ? entry->value : neutral;
    }
    int perkIntValue(int id) const;  // the value truncated toward zero
    std::string perkText(int id) const;
    // The perk's table; an empty number table for a perk the file did not define.
    const PerkTable& perkTable(int id) const;

    SkillsInterface* profile() const { return profile_; }
    // The object "GetPerkValue" reads: the latest constructed one while it lives, else null.
    static Skills* current();

private:
    // Skill ids.
    static constexpr int kToughness = 0, kLightWeapon = 1, kHeavyWeapon = 2, kSpecialEquipment = 3, kWrath = 4;

    // The entry at level: the first for a negative level, the last past the end, neutral when empty.
    template <class T>
    static T entryAtLevel(const std::vector<T>& array, int32_t level, T neutral)
    {
        if (array.empty()) return neutral;
        if (level <= 0) return array.front();
        if (size_t(level) >= array.size()) return array.back();
        return array[size_t(level)];
    }
    int32_t skillLevel(int id) const { return profile_ ? profile_->skillLevel(id) : 0; }
    float weaponEntry(const std::vector<float>& array, int weaponClass) const
    {
        if (weaponClass != 0 && weaponClass != 1) return entryAtLevel(array, 0, 1.0f);
        return entryAtLevel(array, skillLevel(weaponClass == 0 ? kLightWeapon : kHeavyWeapon), 1.0f);
    }
    // The perk's entry at the player's level of it; null when the level has none.
    const PerkValue* perkEntry(int id) const
    {
        if (id < 0 || id >= kPerkCount) return nullptr;
        const std::vector<PerkValue>& values = tables_.perks[size_t(id)].values;
        const int32_t level = profile_ ? profile_->perkLevel(id) : 0;
        if (level < 0 || size_t(level) >= values.size()) return nullptr;
        return &values[size_t(level)];
    }
    static int getPerkValue(lua_State* state);

    SkillTables tables_;
    SkillsInterface* profile_;  // not owned; null reads every level as 0
};
