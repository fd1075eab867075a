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

#include "game/player/skill_names.h"

class SkillsInterface;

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
    float weaponDamage(int weaponClass) const;
    float weaponAmmo(int weaponClass) const;
    float weaponReload(int weaponClass) const;

    // The perk's value at the player's level of it; a level with no entry (or an unknown id)
    // gives false, 0, 0 and empty text.
    bool perkFlag(int id) const;
    float perkValue(int id) const;
    int perkIntValue(int id) const;  // the value truncated toward zero
    std::string perkText(int id) const;
    // The perk's table; an empty number table for a perk the file did not define.
    const PerkTable& perkTable(int id) const;

    SkillsInterface* profile() const { return profile_; }
    // The object "GetPerkValue" reads: the latest constructed one while it lives, else null.
    static Skills* current();

private:
    int32_t skillLevel(int id) const;
    float weaponEntry(const std::vector<float>& array, int weaponClass) const;
    const PerkValue* perkEntry(int id) const;
    static int getPerkValue(lua_State* state);

    // Per skill level, entry 0 being level 0.
    std::vector<int32_t> grenadesMaxNum_;
    std::vector<int32_t> explosiveArrowsMaxNum_;
    std::vector<int32_t> delayedArrowsMaxNum_;
    std::vector<float> bowStretchingMultiplier_;
    std::vector<float> receivedDamageMultiplier_;
    std::vector<int32_t> wrathLevel_;
    std::vector<float> weaponDamage_;
    std::vector<float> weaponAmmo_;
    std::vector<float> weaponReload_;
    // Indexed by perk id.
    std::array<PerkTable, kPerkCount> perks_;
    SkillsInterface* profile_;  // not owned; null reads every level as 0
};
