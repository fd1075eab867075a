#include "game/player/skills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "game/player/players_data.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

// A profile holding the levels the test sets; every other skill and perk is at level 0.
struct FakeProfile : SkillsInterface {
    std::map<int, int32_t> skills;
    std::map<int, int32_t> perks;
    mutable int skillQueries = 0;
    int32_t skillLevel(int id) const override
    {
        ++skillQueries;
        const auto it = skills.find(id);
        return it == skills.end() ? 0 : it->second;
    }
    int32_t perkLevel(int id) const override
    {
        const auto it = perks.find(id);
        return it == perks.end() ? 0 : it->second;
    }
};

// A game folder with data/skills.lua (or none), the working folder while it lives.
class SkillsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.file("data"));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    void TearDown() override { here.reset(); }

    // Writes the file (null: removes it), makes a Skills over the profile and loads it; what the
    // load said on standard error.
    std::string load(const char* text)
    {
        std::filesystem::remove(folder.file("data/skills.lua"));
        if (text) {
            const std::string t = text;
            ozra_test::writeBytes(folder.file("data/skills.lua"), ozra_test::Bytes(t.begin(), t.end()));
        }
        skills.reset();
        skills = std::make_unique<Skills>(&profile);
        testing::internal::CaptureStderr();
        skills->load();
        return testing::internal::GetCapturedStderr();
    }

    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
    FakeProfile profile;
    std::unique_ptr<Skills> skills;
};

// GetPerkValue called from the shared state with the Lua argument list given: "nil", or the
// result's type name and value ("number:2.5", "boolean:false", "string:hit").
std::string getPerkValue(const std::string& arguments)
{
    lua_State* L = Ozra::getLuaState();
    const std::string chunk = "return GetPerkValue(" + arguments + ")";
    if (luaL_loadstring(L, chunk.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
        const std::string error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return "error: " + error;
    }
    std::string out;
    if (lua_gettop(L) != 1) out = "results: " + std::to_string(lua_gettop(L));
    else if (lua_isnil(L, 1)) out = "nil";
    else if (lua_isboolean(L, 1)) out = std::string("boolean:") + (lua_toboolean(L, 1) ? "true" : "false");
    else if (lua_type(L, 1) == LUA_TNUMBER) out = "number:" + std::string(lua_tostring(L, 1));
    else if (lua_type(L, 1) == LUA_TSTRING) out = "string:" + std::string(lua_tostring(L, 1));
    else out = lua_typename(L, lua_type(L, 1));
    lua_settop(L, 0);
    return out;
}

constexpr int kToughness = 0, kLightWeapon = 1, kHeavyWeapon = 2, kSpecialEquipment = 3, kWrath = 4;

// Every array of distinct values: entry i of array k is (k + 1) * 10 + i.
const char* kSkillsFile = R"(
SKILLS = {
    GrenadesMaxNum = { 10, 11, 12, 13, 14 },
    ExplosiveArrowsMaxNum = { 20, 21, 22, 23, 24 },
    DelayedArrowsMaxNum = { 30, 31, 32, 33, 34 },
    BowStretchingMultiplier = { 40, 41, 42, 43, 44 },
    RecivedDamageMultiplier = { 50, 51, 52, 53, 54 },
    WrathLevel = { 60, 61, 62, 63, 64 },
    WeaponDamage = { 70, 71, 72, 73, 74 },
    WeaponAmmo = { 80, 81, 82, 83, 84 },
    WeaponReload = { 90, 91, 92, 93, 94 },
}
)";

struct SkillGetter {
    const char* name;
    std::function<double(const Skills&)> read;
    int skill;  // the skill whose level indexes it; -1: none
    double first;
    double neutral;
};

const SkillGetter kGetters[] = {
    {"grenadesMaxNum", [](const Skills& s) { return s.grenadesMaxNum(); }, kSpecialEquipment, 10, 0},
    {"explosiveArrowsMaxNum", [](const Skills& s) { return s.explosiveArrowsMaxNum(); }, kSpecialEquipment, 20, 0},
    {"delayedArrowsMaxNum", [](const Skills& s) { return s.delayedArrowsMaxNum(); }, kSpecialEquipment, 30, 0},
    {"bowStretchingMultiplier", [](const Skills& s) { return s.bowStretchingMultiplier(); }, kSpecialEquipment, 40, 1},
    {"receivedDamageMultiplier", [](const Skills& s) { return s.receivedDamageMultiplier(); }, kToughness, 50, 1},
    {"wrathLevel", [](const Skills& s) { return s.wrathLevel(); }, kWrath, 60, 0},
    {"weaponDamage(0)", [](const Skills& s) { return s.weaponDamage(0); }, kLightWeapon, 70, 1},
    {"weaponDamage(1)", [](const Skills& s) { return s.weaponDamage(1); }, kHeavyWeapon, 70, 1},
    {"weaponDamage(2)", [](const Skills& s) { return s.weaponDamage(2); }, -1, 70, 1},
    {"weaponAmmo(0)", [](const Skills& s) { return s.weaponAmmo(0); }, kLightWeapon, 80, 1},
    {"weaponAmmo(1)", [](const Skills& s) { return s.weaponAmmo(1); }, kHeavyWeapon, 80, 1},
    {"weaponAmmo(2)", [](const Skills& s) { return s.weaponAmmo(2); }, -1, 80, 1},
    {"weaponReload(0)", [](const Skills& s) { return s.weaponReload(0); }, kLightWeapon, 90, 1},
    {"weaponReload(1)", [](const Skills& s) { return s.weaponReload(1); }, kHeavyWeapon, 90, 1},
    {"weaponReload(-1)", [](const Skills& s) { return s.weaponReload(-1); }, -1, 90, 1},
};

TEST_F(SkillsTest, SkillGettersIndexByTheLevelOfTheirSkillAndStayInsideTheArray)
{
    ASSERT_EQ(load(kSkillsFile), "");
    // The profile's level and the entry it reads: a level past the five entries reads the fifth,
    // a negative one the first.
    const struct {
        int32_t level;
        int entry;
    } levels[] = {{0, 0}, {1, 1}, {3, 3}, {4, 4}, {5, 4}, {9, 4}, {INT32_MAX, 4}, {-1, 0}, {INT32_MIN, 0}};
    for (const SkillGetter& g : kGetters) {
        for (const auto& l : levels) {
            SCOPED_TRACE(std::string(g.name) + " at level " + std::to_string(l.level));
            // Only the getter's own skill is raised: the others stay at a level of their own.
            profile.skills = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}};
            if (g.skill >= 0) profile.skills[g.skill] = l.level;
            else profile.skills = {{0, l.level}, {1, l.level}, {2, l.level}, {3, l.level}, {4, l.level}};
            profile.skillQueries = 0;
            EXPECT_EQ(g.read(*skills), g.first + (g.skill >= 0 ? l.entry : 0));
            // A weapon of neither class reads the level-0 entry without asking the profile.
            if (g.skill < 0) {
                EXPECT_EQ(profile.skillQueries, 0);
            }
        }
    }
}

TEST_F(SkillsTest, FilesWithoutUsableArraysGiveNeutralValuesAndSayWhyOnce)
{
    const struct {
        const char* text;  // null: no file
        const char* said;  // the start of the one line; "" nothing
    } cases[] = {
        {nullptr, "data/skills.lua: not found; every skill and perk reads its neutral value\n"},
        {"", ""},
        {"SKILLS = 5 PERKS = 'x'", ""},
        {"SKILLS = { GrenadesMaxNum = {}, WeaponDamage = 3, WrathLevel = { x = 1 } }", ""},
        {"SKILLS = { GrenadesMaxNum = { 1, 2 }", "data/skills.lua: "},
        {"SKILLS = { GrenadesMaxNum = { 1, 2 } } error('broken')", "data/skills.lua: "},
        {"while true do end", "data/skills.lua: "},
        {"t = {} for i = 1, 1e9 do t[i] = {} end", "data/skills.lua: "},
        {"\x1bLua", "data/skills.lua: "},
        // Metamethods never run while the tables are read.
        {"SKILLS = setmetatable({}, { __index = function() error('no') end })", ""},
        {"setmetatable(_G, { __index = function() while true do end end })", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        const std::string said = load(c.text);
        if (*c.said) {
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        } else {
            EXPECT_EQ(said, "");
        }
        for (int level : {0, 3, -2}) {
            profile.skills = {{0, level}, {1, level}, {2, level}, {3, level}, {4, level}};
            profile.perks.clear();
            for (int id = 0; id < kPerkCount; ++id) profile.perks[id] = level;
            for (const SkillGetter& g : kGetters) EXPECT_EQ(g.read(*skills), g.neutral) << g.name;
            for (int id = 0; id < kPerkCount; ++id) {
                EXPECT_TRUE(skills->perkTable(id).values.empty());
                EXPECT_EQ(skills->perkValue(id), 0.0f);
            }
        }
    }
}

// One file, then every perk read at a level: the getters and GetPerkValue by the perk's kind.
// A skill value outside its range is held to the nearer end, one line each under "load_errors"
// naming the file, the key and the entry; values inside, and at the ends, are taken as written.
TEST_F(SkillsTest, ValuesOutsideTheirRangeAreHeldAndSaid)
{
    const struct {
        const char* skills;  // inside SKILLS
        const char* said;    // all of standard error with load_errors on
        std::function<double(const Skills&)> read;
        double want;  // at level 1
    } cases[] = {
        {"GrenadesMaxNum = { 2, 2147483647 }",
         "data/skills.lua: SKILLS.GrenadesMaxNum entry 2 is 2.14748e+09, not from 0 to 99; it reads 99\n",
         [](const Skills& s) { return s.grenadesMaxNum(); }, 99},
        {"WrathLevel = { 1, 1e9 }", "data/skills.lua: SKILLS.WrathLevel entry 2 is 1e+09, not from 0 to 99; it reads 99\n",
         [](const Skills& s) { return s.wrathLevel(); }, 99},
        {"ExplosiveArrowsMaxNum = { -5, -3 }",
         "data/skills.lua: SKILLS.ExplosiveArrowsMaxNum entry 1 is -5, not from 0 to 99; it reads 0\n"
         "data/skills.lua: SKILLS.ExplosiveArrowsMaxNum entry 2 is -3, not from 0 to 99; it reads 0\n",
         [](const Skills& s) { return s.explosiveArrowsMaxNum(); }, 0},
        {"WeaponDamage = { 1, 1/0 }", "data/skills.lua: SKILLS.WeaponDamage entry 2 is inf, not from 0 to 100; it reads 100\n",
         [](const Skills& s) { return s.weaponDamage(0); }, 100},
        {"RecivedDamageMultiplier = { 1, -0.5 }",
         "data/skills.lua: SKILLS.RecivedDamageMultiplier entry 2 is -0.5, not from 0 to 100; it reads 0\n",
         [](const Skills& s) { return s.receivedDamageMultiplier(); }, 0},
        {"GrenadesMaxNum = { 0, 99 }, WeaponAmmo = { 0, 100 }", "", [](const Skills& s) { return s.grenadesMaxNum(); }, 99},
        {"WeaponAmmo = { 1, 0.5 }", "", [](const Skills& s) { return s.weaponAmmo(1); }, 0.5},
    };
    profile.skills = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
    for (const bool tag : {true, false}) {
        if (tag) Ozra::enablePrintfTag("load_errors");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.skills) + (tag ? "" : " (load_errors off)"));
            const std::string text = std::string("SKILLS = { ") + c.skills + " }";
            EXPECT_EQ(load(text.c_str()), tag ? c.said : "");
            EXPECT_DOUBLE_EQ(c.read(*skills), c.want);
        }
        Ozra::clearPrintfTagsForTests();
    }
}

TEST_F(SkillsTest, PerkValuesByKindAndLevel)
{
    ASSERT_EQ(load(R"(
SKILLS = { GrenadesMaxNum = { 1, "x", "3", 0/0, true } }
PERKS = {
    CheckpointsNum = { 2.7, 3.9, -1.5 },
    HitSceneProps = { "hit", "blood", 5, true },
    WrathFromDamage = { false, true, 0 },
    BulletDamage = { "2.5", 3, "fast" },
    ScoreMult = { {}, 2 },
    MoreScoreInWrath = {},
    FasterReloads = { 5 },
    scoremult = { 5 },
    QTEScore = 7,
    [1] = { 6 },
    [4] = { 7 },
}
)"),
              "");
    // Entries of a skill list that are no number read as 0; a text that reads as one counts.
    const int grenades[] = {1, 0, 3, 0, 0};
    for (int level = 0; level < 5; ++level) {
        profile.skills[kSpecialEquipment] = level;
        EXPECT_EQ(skills->grenadesMaxNum(), grenades[level]) << "level " << level;
    }

    const struct {
        const char* perk;
        int32_t level;
        bool flag;
        float value;
        int intValue;
        const char* text;
        const char* script;  // GetPerkValue's result
    } cases[] = {
        {"CheckpointsNum", 0, false, 2.7f, 2, "", "number:2.7"},
        {"CheckpointsNum", 1, false, 3.9f, 3, "", "number:3.9"},
        {"CheckpointsNum", 2, false, -1.5f, -1, "", "number:-1.5"},
        {"CheckpointsNum", 3, false, 0, 0, "", "number:0"},
        {"CheckpointsNum", -1, false, 0, 0, "", "number:0"},
        {"HitSceneProps", 0, false, 0, 0, "hit", "string:hit"},
        {"HitSceneProps", 1, false, 0, 0, "blood", "string:blood"},
        {"HitSceneProps", 2, false, 0, 0, "5", "string:5"},
        {"HitSceneProps", 3, false, 0, 0, "", "string:"},
        {"HitSceneProps", 4, false, 0, 0, "", "string:"},
        {"WrathFromDamage", 0, false, 0, 0, "", "boolean:false"},
        {"WrathFromDamage", 1, true, 0, 0, "", "boolean:true"},
        {"WrathFromDamage", 2, true, 0, 0, "", "boolean:true"},
        {"WrathFromDamage", 7, false, 0, 0, "", "boolean:false"},
        // A first value that reads as a number makes a number perk.
        {"BulletDamage", 0, false, 2.5f, 2, "", "number:2.5"},
        {"BulletDamage", 1, false, 3, 3, "", "number:3"},
        {"BulletDamage", 2, false, 0, 0, "", "number:0"},
        // A first value of none of the three kinds, an empty list, a misspelt key and a value
        // that is no list leave the perk empty.
        {"ScoreMult", 0, false, 0, 0, "", "number:0"},
        {"ScoreMult", 1, false, 0, 0, "", "number:0"},
        {"MoreScoreInWrath", 0, false, 0, 0, "", "number:0"},
        {"FasterReload", 0, false, 0, 0, "", "number:0"},
        {"QTEScore", 0, false, 0, 0, "", "number:0"},
        {"BiggerAmmoClips", 0, false, 0, 0, "", "number:0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.perk) + " at level " + std::to_string(c.level));
        const int id = perkIndexFromName(c.perk);
        ASSERT_LT(id, kPerkCount);
        profile.perks = {{id, c.level}};
        EXPECT_EQ(skills->perkFlag(id), c.flag);
        EXPECT_FLOAT_EQ(skills->perkValue(id), c.value);
        EXPECT_EQ(skills->perkIntValue(id), c.intValue);
        EXPECT_EQ(skills->perkText(id), c.text);
        EXPECT_EQ(getPerkValue(std::string("'") + c.perk + "'"), c.script);
    }
    EXPECT_TRUE(skills->perkTable(perkIndexFromName("ScoreMult")).values.empty());
    EXPECT_EQ(skills->perkTable(perkIndexFromName("HitSceneProps")).kind, PerkTable::kText);
    // Ids outside the table read as empty.
    for (int id : {-1, kPerkCount, 1000}) {
        EXPECT_FALSE(skills->perkFlag(id));
        EXPECT_EQ(skills->perkIntValue(id), 0);
        EXPECT_EQ(skills->perkText(id), "");
    }
}

TEST_F(SkillsTest, GetPerkValueAnswersNilUnlessGivenOneKnownName)
{
    ASSERT_EQ(load("PERKS = { ScoreMult = { 1.5 } }"), "");
    EXPECT_EQ(getPerkValue("'ScoreMult'"), "number:1.5");
    for (const char* arguments : {"", "'ScoreMult', 'ScoreMult'", "'ScoreMult', nil", "nil", "'scoremult'",
                                  "'SCOREMULT'", "'NoSuchPerk'", "18", "{}", "'ScoreMult\\0'"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(getPerkValue(arguments), "nil");
    }

    // The newest object answers; once it is gone, nothing does.
    FakeProfile other;
    other.perks[perkIndexFromName("ScoreMult")] = 3;
    auto newer = std::make_unique<Skills>(&other);
    EXPECT_EQ(Skills::current(), newer.get());
    EXPECT_EQ(getPerkValue("'ScoreMult'"), "number:0");
    newer.reset();
    EXPECT_EQ(Skills::current(), nullptr);
    EXPECT_EQ(getPerkValue("'ScoreMult'"), "nil");
}

TEST(SkillNames, MatchExactlyAndCaseSensitively)
{
    EXPECT_EQ(skillIndexFromName("WRATH"), 4);
    EXPECT_EQ(skillIndexFromName("TOUGHNESS"), 0);
    for (const char* name : {"wrath", "Wrath", "WRATH ", "", "LIGHT"}) EXPECT_EQ(skillIndexFromName(name), kSkillCount);
    EXPECT_EQ(perkIndexFromName("FasterReload"), 24);
    EXPECT_EQ(perkIndexFromName("fasterreload"), kPerkCount);
    EXPECT_EQ(perkNameFromIndex(1), "HitSceneProps");
    EXPECT_EQ(perkNameFromIndex(kPerkCount), "");
    EXPECT_EQ(perkNameFromIndex(-1), "");
}

// The bundled file: nine arrays for skill levels 0 to 4, every perk defined with the kind its
// readers expect and a value for each perk level 0 to 3, neutral at level 0.
TEST_F(SkillsTest, BundledFileDefinesEverySkillLevelAndPerk)
{
    const std::filesystem::path bundled = std::filesystem::path(OZRA_SOURCE_DIR_PATH) / "data/skills.lua";
    std::filesystem::copy_file(bundled, folder.file("data/skills.lua"));
    skills = std::make_unique<Skills>(&profile);
    testing::internal::CaptureStderr();
    skills->load();
    ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    // Each skill helps more from level to level (less damage taken for toughness).
    for (const SkillGetter& g : kGetters) {
        if (g.skill < 0) continue;
        SCOPED_TRACE(g.name);
        const double direction = g.skill == kToughness ? -1 : 1;
        double previous = 0;
        for (int level = 0; level <= 4; ++level) {
            profile.skills = {{g.skill, level}};
            const double value = g.read(*skills);
            if (level == 0) {
                EXPECT_EQ(value, g.neutral == 0 ? value : 1.0);
            } else {
                EXPECT_GE(direction * (value - previous), 0) << "level " << level;
            }
            previous = value;
        }
        profile.skills = {{g.skill, 0}};
        const double first = g.read(*skills);
        EXPECT_GT(direction * (previous - first), 0);
    }
    for (int id = 0; id < kPerkCount; ++id) {
        SCOPED_TRACE(perkNameFromIndex(id));
        const PerkTable& table = skills->perkTable(id);
        EXPECT_EQ(table.values.size(), 4u);
        const std::string name = perkNameFromIndex(id);
        const int kind = name == "HitSceneProps" ? PerkTable::kText
                         : (id >= 9 && id <= 12) ? PerkTable::kFlag
                                                 : PerkTable::kNumber;
        EXPECT_EQ(table.kind, kind);
        if (table.values.empty()) continue;
        const PerkValue& v = table.values[0];
        EXPECT_EQ(v.text, kind == PerkTable::kText ? "hit" : "");
        EXPECT_FALSE(v.flag);
        EXPECT_EQ(v.value, kind != PerkTable::kNumber || name == "CheckpointsNum" || name == "WrathBurn" ? 0.0f : 1.0f);
    }
}

}  // namespace
