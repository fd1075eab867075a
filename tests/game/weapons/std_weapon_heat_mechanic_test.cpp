#include "game/weapons/std_weapon_heat_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

// Player 0's weapon "gun" with a heat table (and a shooting one when asked), a recording family
// after them; the draw counter shared by all heat instances starts from 0 and is left at 0.
class HeatTest : public launcher_test::LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        StdWeaponHeatMechanic_Inst::heatDrawCounter = 0;
    }
    void TearDown() override
    {
        StdWeaponHeatMechanic_Inst::heatDrawCounter = 0;
        LauncherTest::TearDown();
    }

    std::string loadHeat(const std::string& heatFields, const std::string& shootFields = "")
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        std::string text = "GUN_DATA = { object_path = 'p', STD_HEAT_MECHANIC = {" + heatFields + "}, ";
        if (!shootFields.empty()) {
            families.push_back(std::make_unique<StdWeaponShootMechanic_Intr>(&actions, avatar.get(), nullptr));
            text += "STD_SHOOTING_MECHANIC = {" + shootFields + "}, ";
        }
        families.push_back(std::make_unique<StdWeaponHeatMechanic_Intr>());
        return loadFamilies(text + "LOG = {} }", std::move(families));
    }
    StdWeaponHeatMechanic_Inst& heat(StdWeaponInstance& w) const
    {
        return *static_cast<StdWeaponHeatMechanic_Inst*>(w.findMechanic(StdWeaponHeatMechanic_Intr::kKey));
    }
    StdWeaponHeatMechanic_Type& heatType() const { return *mechanicType<StdWeaponHeatMechanic_Type>(); }
    void step(bool fire = false)
    {
        input.press(0, fire);
        weapon->update({0, 1, 0}, Ozra::float3x4::identity(), true);
    }
    bool heardInLastStep(int code)
    {
        const bool heard = std::count(log.begin(), log.end(), "LOG:message " + std::to_string(code)) > 0;
        log.clear();
        return heard;
    }
};

TEST_F(HeatTest, TableValuesAndWhatCannotBeUsed)
{
    EXPECT_EQ(loadHeat("heat_increase_per_shot = 0.02, heat_decrease_per_second = 0.2, overheat_time = 1,"
                       " cooldown_time = 2"),
              "");
    EXPECT_FLOAT_EQ(heatType().increasePerShot, 0.02f);
    EXPECT_FLOAT_EQ(heatType().decreasePerSecond, 0.2f);
    EXPECT_FLOAT_EQ(heatType().overheatTime, 1.0f);
    EXPECT_FLOAT_EQ(heatType().cooldownTime, 2.0f);

    // No increase: 0, said naming the file, so the weapon never overheats. Absent keys are 0
    // silently; a time below 0 (-1 would keep the cool-down from ever ending) is 0, said.
    EXPECT_EQ(loadHeat("heat_decrease_per_second = 'x', cooldown_time = -1, overheat_time = 0/0"),
              "data/mechanics/weapons/gun.gun: no heat_increase_per_shot; it is 0\n"
              "data/mechanics/weapons/gun.gun: an unusable heat_decrease_per_second; it is 0\n"
              "data/mechanics/weapons/gun.gun: an unusable overheat_time; it is 0\n"
              "data/mechanics/weapons/gun.gun: an unusable cooldown_time; it is 0\n");
    EXPECT_EQ(heatType().increasePerShot, 0.0f);
    EXPECT_EQ(heatType().cooldownTime, 0.0f);
    for (int i = 0; i < 200; ++i) {
        message(RoundFired);
        step();
    }
    EXPECT_EQ(heat(*weapon).heat, 0.0f);
    EXPECT_FALSE(heat(*weapon).overheated);
    EXPECT_EQ(heatType().countersText(), "overheats 0");
}

// The heat mechanic runs after the shooting one: the round that reaches full heat overheats in
// its own update, and the shooter holds fire until the cool-down's code 10 comes.
TEST_F(HeatTest, TheTenthRoundOverheatsInItsOwnUpdateAndCoolDownZeroReleasesNextUpdate)
{
    ASSERT_EQ(loadHeat("heat_increase_per_shot = 0.1", "shooting_mode = { 'AUTO' }, shooting_speed = 0"), "");
    auto rounds = [&] { return std::count(log.begin(), log.end(), "LOG:message 4"); };
    for (int i = 1; i <= 9; ++i) {
        step(true);
        ASSERT_EQ(rounds(), 1) << "update " << i;
        EXPECT_FALSE(heardInLastStep(Overheated));
    }
    EXPECT_NEAR(heat(*weapon).heat, 0.9f, 1e-5f);
    step(true);
    EXPECT_EQ(rounds(), 1);
    EXPECT_TRUE(heardInLastStep(Overheated));
    EXPECT_EQ(heat(*weapon).heat, 0.99f);
    EXPECT_TRUE(heat(*weapon).overheated);

    // Cool-down 0: code 10 in the next update, after the shooter has passed it by.
    step(true);
    EXPECT_EQ(rounds(), 0);
    EXPECT_TRUE(heardInLastStep(CooledDown));
    // Without a bleed the next round, from 0.99, overheats again.
    step(true);
    EXPECT_EQ(rounds(), 1);
    EXPECT_TRUE(heardInLastStep(Overheated));
    EXPECT_EQ(heatType().countersText(), "overheats 2");
}

TEST_F(HeatTest, FrozenForTheOverheatTimeThenDrainingAndCooledDownAfterTheCoolDown)
{
    // The bleed of the update comes before its test for full heat.
    ASSERT_EQ(loadHeat("heat_increase_per_shot = 2, heat_decrease_per_second = 0.3, overheat_time = 1,"
                       " cooldown_time = 2"),
              "");
    StdWeaponHeatMechanic_Inst& h = heat(*weapon);
    message(RoundFired);
    step();
    ASSERT_TRUE(heardInLastStep(Overheated));
    int drainsFrom = 0, cooledAt = 0;
    for (int i = 1; i <= 90 && !cooledAt; ++i) {
        step();
        if (!drainsFrom && h.heat < 0.99f) drainsFrom = i;
        if (heardInLastStep(CooledDown)) cooledAt = i;
        if (!drainsFrom) {
            EXPECT_EQ(h.heat, 0.99f);
        }
    }
    // One second is 30 updates, two are 60; the timers end in the update after they reach 0.
    EXPECT_NEAR(drainsFrom, 31, 1);
    EXPECT_NEAR(cooledAt, 61, 1);
    EXPECT_NEAR(h.heat, 0.99f - 0.3f * float(cooledAt - drainsFrom + 1) / 30.0f, 1e-4f);
    EXPECT_EQ(h.cooldownTimer, -1.0f);
    EXPECT_EQ(h.overheatTimer, -1.0f);
    EXPECT_FALSE(h.overheated);
}

TEST_F(HeatTest, EveryFifthDrawOverAllHeatWeaponsSendsItsHeat)
{
    ASSERT_EQ(loadHeat("heat_increase_per_shot = 0.25"), "");
    std::unique_ptr<StdWeaponInstance> second(
        static_cast<StdWeaponInstance*>(type->createInstance(1, nullptr, runtime.get()).release()));
    second->reset();
    message(RoundFired);
    second->broadcastMessage(WeaponMessage{RoundFired, {}});
    second->broadcastMessage(WeaponMessage{RoundFired, {}});
    for (int i = 0; i < 5; ++i) {
        weapon->draw();
        second->draw();
    }
    // The fifth draw is the first player's third, the tenth the second player's fifth.
    EXPECT_EQ(hud("SetHeat"), (std::vector<std::string>{"(0, 0.25)", "(1, 0.5)"}));
    EXPECT_EQ(StdWeaponHeatMechanic_Inst::heatDrawCounter, 0);
}

TEST_F(HeatTest, ResetAndHideKeepTheHeatAndTheHudShowsIt)
{
    ASSERT_EQ(loadHeat("heat_increase_per_shot = 0.4"), "");
    message(RoundFired);
    weapon->reset();
    weapon->hide(0.5f);
    EXPECT_FLOAT_EQ(heat(*weapon).heat, 0.4f);
    weapon->showHud(true);
    weapon->showHud(false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud SetHeat (0, 0.4)", "hud ShowHeat (0, true)",
                                                    "hud ShowHeat (0, false)"}));
}

TEST_F(HeatTest, CheckpointTextsReadBackExactly)
{
    ASSERT_EQ(loadHeat("heat_increase_per_shot = 0.1, overheat_time = 1.25, cooldown_time = 2"), "");
    StdWeaponHeatMechanic_Inst& h = heat(*weapon);
    h.heat = 0.99f;
    h.cooldownTimer = 1.5f;
    h.overheatTimer = -1;
    h.overheated = true;

    StateStore store;
    type->saveLinks(store);
    weapon->save(store);
    const auto key = reinterpret_cast<uintptr_t>(&h);
    std::vector<std::string> texts;
    for (int i = 1; i <= 4; ++i) texts.push_back(store.getText(key, i));
    EXPECT_EQ(texts, (std::vector<std::string>{"0.990000", "1.500000", "-1.000000", "true"}));

    std::unique_ptr<StdWeaponInstance> back = restoredCopy();
    StdWeaponHeatMechanic_Inst& b = heat(*back);
    EXPECT_EQ(b.heat, 0.99f);
    EXPECT_EQ(b.cooldownTimer, 1.5f);
    EXPECT_EQ(b.overheatTimer, -1.0f);
    EXPECT_TRUE(b.overheated);
}

}  // namespace
