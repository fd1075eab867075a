// The exit report's weapon family lines: per weapon type the texts its families counted, joined in
// the type's family order; types whose families counted nothing, and types not made of mechanic
// modules, are left out; "none" when no type says anything.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/bringup/weapon_family_report.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"
#include "tests/game/player/avatar/fake_weapon.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

using namespace Tharrow;

// A family whose type says the text "counted" of its table as what it counted.
class CountedType : public StdWeaponFunctionType {
public:
    explicit CountedType(std::string text) : text_(std::move(text)) {}
    std::unique_ptr<StdWeaponFunctionInstance> createInstance(StdWeaponInstance*, OnRSystem*, MyGameplayScene*) override
    {
        return nullptr;
    }
    std::string countersText() const override { return text_; }

private:
    std::string text_;
};

class CountedInterpreter : public StdWeaponFunctionInterpreter {
public:
    explicit CountedInterpreter(std::string key) : key_(std::move(key)) {}
    std::string mechanicKey() const override { return key_; }
    std::unique_ptr<StdWeaponFunctionType> parse(lua_State* L, int) override
    {
        lua_getfield(L, -1, "counted");
        std::string text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
        lua_settop(L, -2);
        return std::make_unique<CountedType>(text);
    }

private:
    std::string key_;
};

constexpr const char* kFolder = "data/mechanics/weapons/";

// A game folder with the weapon files given (name, the families' tables), the working folder
// while it lives; the types loaded over the families "A", "B" and "C" in that order.
class WeaponFamilyReport : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.file(kFolder));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
    }
    void TearDown() override
    {
        types.clear();
        clearWeaponInterpreters();
        here.reset();
    }
    void add(const std::string& name, const std::string& tables)
    {
        const std::string text = "GUN_DATA = { object_path = \"none.3dn\",\n" + tables + "}\n";
        ozra_test::writeBytes(folder.file(kFolder + name + ".gun"), ozra_test::Bytes(text.begin(), text.end()));
        types.push_back(std::make_unique<StdWeapon_Type>(kFolder, name, nullptr, nullptr, nullptr, nullptr));
    }
    void load()
    {
        for (const char* key : {"A", "B", "C"}) registerWeaponInterpreter(std::make_unique<CountedInterpreter>(key));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        for (auto& type : types) type->load();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }

    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
    std::vector<std::unique_ptr<Weapon_Type>> types;
};

TEST_F(WeaponFamilyReport, EachWeaponSaysWhatItsFamiliesCountedInTheirOrder)
{
    add("pistol", "A = {}, B = {},\n");
    add("minigun", "C = { counted = \"overheats 1\" }, A = { counted = \"volleys 40, rays 120, spin-downs 2\" },\n");
    add("shotgun", "A = { counted = \"shells inserted 3, reload break-offs 1\" }, B = {},"
                   " C = { counted = \"shells ejected 4\" },\n");
    types.push_back(std::make_unique<fake_weapon::FakeWeaponType>("plain"));
    load();
    EXPECT_EQ(weaponFamilyReportLines(types),
              (std::vector<std::string>{
                  "tharrow: weapon minigun: volleys 40, rays 120, spin-downs 2, overheats 1",
                  "tharrow: weapon shotgun: shells inserted 3, reload break-offs 1, shells ejected 4"}));
}

TEST_F(WeaponFamilyReport, WithoutCountsItSaysNone)
{
    EXPECT_EQ(weaponFamilyReportLines(types), std::vector<std::string>{"tharrow: weapon families: none"});
    add("pistol", "A = {}, C = {},\n");
    types.push_back(std::make_unique<fake_weapon::FakeWeaponType>("plain"));
    load();
    EXPECT_EQ(weaponFamilyReportLines(types), std::vector<std::string>{"tharrow: weapon families: none"});
    EXPECT_EQ(weaponFamilyReportLine("grenade", {"thrown 2"}), "tharrow: weapon grenade: thrown 2");
}

}  // namespace
