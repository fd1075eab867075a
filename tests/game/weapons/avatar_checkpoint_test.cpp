// The avatar's checkpoint with real weapon types: two players' slots save and restore their three
// lists, their flags and grenades, and every rebuilt weapon gets its mechanics back through the
// weapon types' links, which the restore binds before it rebuilds any weapon.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "game/weapons/weapon_registry.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/game/weapons/weapon_test_families.h"
#include "tests/support/file_fixtures.h"
#include "tests/support/scoped_state.h"

namespace {

using weapon_test::TestMechanic;

constexpr const char* kFolder = "data/mechanics/weapons/";

class AvatarCheckpointTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder.file(kFolder));
        here = std::make_unique<test_support::ScopedCurrentPath>(folder.path());
        setMechanicInputModes({});
        AvatarMechanic::setMenuSink(&hud);
    }
    void TearDown() override
    {
        avatar.reset();
        AvatarMechanic::setMenuSink(nullptr);
        clearWeaponInterpreters();
        here.reset();
    }

    // Three weapons of one family each (the grenade's is the throwing one), loaded as a level does.
    void makeAvatar()
    {
        const std::pair<const char*, const char*> guns[] = {
            {"pistol", "MOVE_MECHANIC = { label = 'pistol' }"},
            {"rifle", "MOVE_MECHANIC = { label = 'rifle' }"},
            {"grenade", "STD_THROW_MECHANIC = { label = 'grenade' }"},
        };
        std::vector<std::unique_ptr<Weapon_Type>> types;
        for (const auto& [name, table] : guns) {
            const std::string text = std::string("GUN_DATA = { object_path = 'p/") + name + "', " + table + " }";
            ozra_test::writeBytes(folder.file(std::string(kFolder) + name + ".gun"),
                                  ozra_test::Bytes(text.begin(), text.end()));
            types.push_back(std::make_unique<StdWeapon_Type>(kFolder, name, nullptr, nullptr, nullptr, nullptr));
        }
        for (const char* key : {"MOVE_MECHANIC", "STD_THROW_MECHANIC"})
            registerWeaponInterpreter(std::make_unique<weapon_test::TestInterpreter>(key, &log));
        avatar = std::make_unique<AvatarMechanic>(
            nullptr, nullptr, std::move(types),
            std::vector<std::vector<std::string>>{{"pistol", "grenade"}, {"rifle"}}, nullptr, nullptr);
        testing::internal::CaptureStderr();  // the level's configuration files are not there
        avatar->onLevelLoaded();
        testing::internal::GetCapturedStderr();
        for (int p = 0; p < 2; ++p) avatar->slot(p)->grenadeMaximum = 3;
        avatar->restore(nullptr);
    }

    static StdWeaponInstance& stdWeapon(WeaponInstance* weapon) { return *static_cast<StdWeaponInstance*>(weapon); }
    static TestMechanic& mechanic(WeaponInstance* weapon)
    {
        return static_cast<TestMechanic&>(*stdWeapon(weapon).mechanics().at(0));
    }
    // "name(mechanic label, state)" per weapon of the list.
    static std::vector<std::string> describe(const WeaponList& list)
    {
        std::vector<std::string> out;
        for (WeaponInstance* weapon : list.weapons) {
            const StdWeaponInstance& w = stdWeapon(weapon);
            std::string text = w.type()->name() + "(";
            for (const auto& m : w.mechanics()) {
                const auto& t = static_cast<const TestMechanic&>(*m);
                text += t.type_->label + " " + std::to_string(t.state);
            }
            out.push_back(text + ")");
        }
        return out;
    }
    static void step(AvatarPlayerSlot& slot) { slot.update({0, 1, 0}, Ozra::float3x4{}, 0, 0); }

    weapon_test::CallLog log;
    ozra_test::TempFolder folder;
    std::unique_ptr<test_support::ScopedCurrentPath> here;
    ozra_test_player::RecordingMenuSink hud;
    std::unique_ptr<AvatarMechanic> avatar;
};

TEST_F(AvatarCheckpointTest, TwoPlayersGetTheirListsFlagsAndGrenadesBackWithTheirMechanics)
{
    makeAvatar();
    AvatarPlayerSlot& first = *avatar->slot(0);
    AvatarPlayerSlot& second = *avatar->slot(1);
    ASSERT_EQ(describe(first.mainList), (std::vector<std::string>{"pistol(pistol 0)", "grenade(grenade 0)"}));
    ASSERT_EQ(describe(second.mainList), (std::vector<std::string>{"rifle(rifle 0)"}));

    // Player 1 goes over to a temporary pistol: its rifle goes down at once, the pistol is drawn.
    mechanic(second.weaponInHand()).hideMoving = false;
    second.changeWeapon("pistol", 0);
    step(second);
    ASSERT_FALSE(second.mainListActive);
    mechanic(second.weaponInHand()).state = 5;
    // Player 0 is asked for a rifle while its pistol is still going down: the rifle waits pending.
    mechanic(first.weaponInHand()).state = 7;
    first.changeWeapon("rifle", 0);
    ASSERT_EQ(first.pendingList.weapons.size(), 1u);
    mechanic(first.pendingList.weapons[0]).state = 3;
    first.setGrenades(1);
    first.setShootingEnabled(false);
    first.damageMultiplier_ = 2.5f;
    second.infiniteAmmo_ = true;
    avatar->setWeaponsDown(true, 0);

    StateStore store;
    avatar->save(store);

    // The level goes on from its start, then returns to the checkpoint.
    avatar->restore(nullptr);
    ASSERT_EQ(first.grenades, 3);
    hud.calls.clear();
    const int madeBefore = weapon_test::serialCounter();
    store.rewind();
    avatar->restore(&store);

    EXPECT_EQ(describe(first.pendingList), (std::vector<std::string>{"rifle(rifle 3)"}));
    EXPECT_EQ(describe(first.mainList), (std::vector<std::string>{"pistol(pistol 7)", "grenade(grenade 0)"}));
    EXPECT_TRUE(first.temporaryList.weapons.empty());
    EXPECT_EQ(first.switchState, 1);
    EXPECT_EQ(first.switchKind, AvatarPlayerSlot::kSwitchToTemporary);
    EXPECT_TRUE(first.mainListActive);
    EXPECT_EQ(first.grenades, 1);
    EXPECT_FALSE(first.shootingEnabled);
    EXPECT_FLOAT_EQ(first.damageMultiplier(), 2.5f);
    EXPECT_TRUE(first.weaponsDown);

    EXPECT_EQ(describe(second.mainList), (std::vector<std::string>{"rifle(rifle 0)"}));
    EXPECT_EQ(describe(second.temporaryList), (std::vector<std::string>{"pistol(pistol 5)"}));
    EXPECT_FALSE(second.mainListActive);
    EXPECT_EQ(second.temporaryList.current, 0);
    EXPECT_TRUE(second.infiniteAmmo());
    EXPECT_EQ(second.grenades, 3);
    EXPECT_TRUE(avatar->weaponsDown());

    // Every weapon and mechanic is new, made from the live types (bound by the types' links).
    for (AvatarPlayerSlot* slot : {&first, &second})
        for (const WeaponList* list : {&slot->pendingList, &slot->mainList, &slot->temporaryList})
            for (WeaponInstance* weapon : list->weapons) {
                EXPECT_GT(mechanic(weapon).serial, madeBefore);
                EXPECT_EQ(mechanic(weapon).type(), stdWeapon(weapon).type()->mechanicTypes().at(0).get());
                EXPECT_EQ(stdWeapon(weapon).playerSlot(), slot);
            }

    const std::vector<std::string>& calls = hud.calls;
    for (const char* call : {"hud SetWeapons (0, true, 0)", "hud SetWeapons (1, false, \"pistol\")",
                             "hud SetGrenadesNum (0, 1)", "hud SetGrenadesNum (1, 3)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
}

}  // namespace
