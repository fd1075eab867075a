/*
 * Maps skill and perk names to ids and perk ids back to names by a linear search of two fixed
 * tables, where a name's position is its id. An unknown name gives the table's size, one past the
 * last id, so callers must test the result before indexing with it.
 */
#include "game/player/skill_names.h"

namespace {

constexpr const char* kSkillNames[kSkillCount] = {"TOUGHNESS", "LIGHT_WEAPON", "HEAVY_WEAPON", "SPECIAL_EQUIPMENT",
                                                  "WRATH"};

// A list shorter than kPerkCount would still compile, leaving null entries for the search to read
// through.
constexpr const char* kPerkNames[kPerkCount] = {
    "CheckpointsNum",     "HitSceneProps",        "JusticeShotHealth",  "HeadshotHealth",
    "BiggerAmmoClips",    "ExpGrowth",            "ActiveReloadLasting", "WrathGrowth",
    "WrathBurn",          "WrathFromDamage",      "WrathFromPerfectReload", "PerfectReloadCoDwa",
    "NoQTEFails",         "HeadshotPoints",       "GetAndGiveMoreDamage", "MoreScoreInWrath",
    "ShootingToCorpsePoints", "QTEScore",         "ScoreMult",          "BulletDamage",
    "EasierChainKills",   "BiggerClipInCover",    "FasterCover",        "HpFromKillInWrath",
    "FasterReload"};

}  // namespace

int skillIndexFromName(std::string_view name)
{
    for (int i = 0; i < kSkillCount; ++i)
        if (name == kSkillNames[i]) return i;
    return kSkillCount;
}

int perkIndexFromName(std::string_view name)
{
    for (int i = 0; i < kPerkCount; ++i)
        if (name == kPerkNames[i]) return i;
    return kPerkCount;
}

std::string perkNameFromIndex(int id) { return id >= 0 && id < kPerkCount ? kPerkNames[id] : std::string(); }
