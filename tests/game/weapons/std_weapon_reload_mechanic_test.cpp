#include "game/weapons/std_weapon_reload_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/skills.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/reload_fixture.h"
#include "tests/game/weapons/weapon_test_families.h"

namespace {

// A thirty-round clip, a 1.5 s window (45 steps) and reloads of 1.2, 0.6 and 2 s.
constexpr const char* kTable =
    "capacity = 30, normal_reload_anim = 'normal', normal_reload_speed = 1.2, fast_reload_anim = 'fast', "
    "fast_reload_speed = 0.6, jammed_reload_anim = 'jammed', jammed_reload_speed = 2, "
    "active_reload_lasting = 1.5, active_reload_zones = { first = 40, second = 20, third = 40 }";

using weapon_test::FakeCovers;
using weapon_test::FakeRage;

// The reload table's weapon held by player 0 over a bare runtime.
class ReloadMechanicTest : public weapon_test::ReloadTest {
protected:
    // Loads the weapon "gun" with the reload table's fields; what the loading and the first instance said.
    std::string load(const std::string& fields, Skills* withSkills = nullptr)
    {
        return loadReload("STD_RELOAD_MECHANIC = {" + fields + "}",
                          std::make_unique<StdWeaponReloadMechanic_Intr>(avatar.get(), withSkills));
    }
    StdWeaponReloadMechanic_Type* reloadType() const { return mechanicType<StdWeaponReloadMechanic_Type>(); }
    StdWeaponReloadMechanic_Inst& reload() const
    {
        return *static_cast<StdWeaponReloadMechanic_Inst*>(weapon->findMechanic(StdWeaponReloadMechanic_Intr::kKey));
    }
    // A press, then after `after` steps a second press (none for after < 0), then steps until the
    // reload is done (or 200 steps).
    void reloadWith(int after)
    {
        step(true);
        if (after >= 0) {
            steps(after);
            step(true);
        }
        for (int i = 0; i < 200 && reload().reloading; ++i) step();
    }
};

TEST_F(ReloadMechanicTest, LoadingTakesTheSkillsAndPerks)
{
    Skills* bonus = skillsWith("WeaponAmmo = { 1.2 }, WeaponReload = { 1.5 }",
                               "BiggerAmmoClips = { 1.0 }, FasterReload = { 0.5 }, ActiveReloadLasting = { 2.0 }");
    EXPECT_EQ(load("capacity = 30, normal_reload_speed = 1.2, fast_reload_speed = 0.6, jammed_reload_speed = 2, "
                   "active_reload_lasting = 1, active_reload_zones = { first = 40, second = 20, third = 10 }",
                   bonus),
              "");
    const StdWeaponReloadMechanic_Type& t = *reloadType();
    EXPECT_EQ(t.capacity, 36);  // floor(30 × (1.2 + 1 − 1) + 0.5)
    EXPECT_FLOAT_EQ(t.normalTime, 0.6f);
    EXPECT_FLOAT_EQ(t.fastTime, 0.3f);
    EXPECT_FLOAT_EQ(t.jammedTime, 1.0f);
    EXPECT_FLOAT_EQ(t.activeReloadTime, 1.5f);  // 1 × (0.5 + 2 − 1)
    EXPECT_FLOAT_EQ(t.zoneFirst, 30);
    EXPECT_FLOAT_EQ(t.zoneSecond, 30);
    EXPECT_FLOAT_EQ(t.zoneThird, 10);
    EXPECT_FLOAT_EQ(t.jamShare, 0.5f);
    EXPECT_FLOAT_EQ(t.normalShare, 1.0f);
    EXPECT_FLOAT_EQ(t.perfectShare, 2.0f);
    EXPECT_EQ(reload().clip, 36);

    step(true);
    EXPECT_EQ(hud("StartActiveReload"), (std::vector<std::string>{"(0, 0.3, 0.3, 0.1, 1.5)"}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"7"}));
    EXPECT_FLOAT_EQ(reload().activeTimer, 1.5f);

    // Without skills the file's numbers stand.
    load("capacity = 30, active_reload_zones = { first = 40, second = 20, third = 10 }");
    EXPECT_EQ(reloadType()->capacity, 30);
    EXPECT_FLOAT_EQ(reloadType()->zoneFirst, 40);
    EXPECT_FLOAT_EQ(reloadType()->zoneSecond, 20);
}

// A reload table the loader cannot use in part: missing keys take their defaults and say so, a
// capacity that gives no round rejects the mechanic, and nothing unusable reaches the numbers.
TEST_F(ReloadMechanicTest, BadTables)
{
    const std::string gun = "data/mechanics/weapons/gun.gun: ";
    const std::string times = "normal_reload_speed = 1, fast_reload_speed = 1, jammed_reload_speed = 1, "
                              "active_reload_lasting = 1, ";
    const std::string rejected = "the weapon of p: STD_RELOAD_MECHANIC has ";
    struct Case {
        std::string fields;
        std::string said;
        std::function<void(const StdWeaponReloadMechanic_Type*)> check;
    };
    const auto noType = [](const StdWeaponReloadMechanic_Type* t) { EXPECT_EQ(t, nullptr); };
    const Case cases[] = {
        {"", rejected + "no capacity; the weapon has no reload\n", noType},
        {"capacity = 'many'", rejected + "an unusable capacity; the weapon has no reload\n", noType},
        {"capacity = 0/0", rejected + "an unusable capacity; the weapon has no reload\n", noType},
        {"capacity = 0.4", rejected + "an unusable capacity; the weapon has no reload\n", noType},
        {"capacity = -30", rejected + "an unusable capacity; the weapon has no reload\n", noType},
        {"capacity = 30",
         gun + "no normal_reload_speed; it is 1 s\n" + gun + "no fast_reload_speed; it is 1 s\n" + gun +
             "no jammed_reload_speed; it is 1 s\n" + gun + "no active_reload_lasting; it is 1 s\n" + gun +
             "no active_reload_zones table; the zones are 0\n",
         [](const StdWeaponReloadMechanic_Type* t) {
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->capacity, 30);
             EXPECT_FLOAT_EQ(t->normalTime, 1);
             EXPECT_FLOAT_EQ(t->fastTime, 1);
             EXPECT_FLOAT_EQ(t->jammedTime, 1);
             EXPECT_FLOAT_EQ(t->activeReloadTime, 1);
             EXPECT_FLOAT_EQ(t->zoneFirst + t->zoneSecond + t->zoneThird, 0);
         }},
        // Numbers beyond 1e9 are refused as those that are no number are: the defaults stay.
        {"capacity = 1e300", rejected + "an unusable capacity; the weapon has no reload\n", noType},
        {"capacity = 30, normal_reload_speed = -1, fast_reload_speed = 0/0, jammed_reload_speed = 'slow', "
         "active_reload_lasting = 1e300, active_reload_zones = { first = 'a', second = 1/0, third = -1e300 }",
         gun + "an unusable normal_reload_speed; it is 1 s\n" + gun + "an unusable fast_reload_speed; it is 1 s\n" +
             gun + "an unusable jammed_reload_speed; it is 1 s\n" + gun +
             "an unusable active_reload_lasting; it is 1 s\n",
         [](const StdWeaponReloadMechanic_Type* t) {
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->capacity, 30);
             EXPECT_FLOAT_EQ(t->normalTime, 1);
             EXPECT_FLOAT_EQ(t->fastTime, 1);
             EXPECT_FLOAT_EQ(t->activeReloadTime, 1);
             EXPECT_FLOAT_EQ(t->zoneFirst, 0);
             EXPECT_FLOAT_EQ(t->zoneSecond, 0);
             EXPECT_FLOAT_EQ(t->zoneThird, 0);
         }},
        {"capacity = 30, " + times + "active_reload_zones = 'wide', capacity_multiplier = { perfect = 3 }",
         gun + "no active_reload_zones table; the zones are 0\n",
         [](const StdWeaponReloadMechanic_Type* t) {
             ASSERT_NE(t, nullptr);
             EXPECT_FLOAT_EQ(t->jamShare, 0);
             EXPECT_FLOAT_EQ(t->normalShare, 0);
             EXPECT_FLOAT_EQ(t->perfectShare, 3);
         }},
        {"capacity = 30, " + times + "active_reload_zones = {}, capacity_multiplier = 4", "",
         [](const StdWeaponReloadMechanic_Type* t) {
             ASSERT_NE(t, nullptr);
             EXPECT_FLOAT_EQ(t->zoneFirst + t->zoneSecond + t->zoneThird, 0);
             EXPECT_FLOAT_EQ(t->jamShare, 0.5f);
             EXPECT_FLOAT_EQ(t->perfectShare, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(load(c.fields), c.said);
        c.check(reloadType());
        // Said once per weapon type, not per instance.
        testing::internal::CaptureStderr();
        type->createInstance(1, nullptr, runtime.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // A capacity that the skill takes below one round rejects the mechanic as well.
    Skills* shrink = skillsWith("WeaponAmmo = { 0.01 }", "");
    EXPECT_EQ(load("capacity = 30", shrink), rejected + "an unusable capacity; the weapon has no reload\n");
    EXPECT_EQ(reloadType(), nullptr);
}

// Rounds count down; the last one empties the clip (code 8) before the HUD shows 0, and the clip
// stays at 0. Infinite ammunition counts nothing; a fill tops the clip up to the capacity and keeps a fuller one.
TEST_F(ReloadMechanicTest, TheClipCountsRounds)
{
    load(kTable);
    fire(29);
    EXPECT_EQ(reload().clip, 1);
    EXPECT_TRUE(messages().size() == 29u);
    sink.calls.clear();
    fire(1);
    // The empty clip is told to every mechanic before the HUD shows 0.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"message 8", "hud SetAmmo (0, 0, 30)", "message 4"}));

    avatar->setInfiniteAmmo(0, true);
    sink.calls.clear();
    fire(1);
    EXPECT_EQ(reload().clip, 0);
    EXPECT_EQ(hud("SetAmmo"), (std::vector<std::string>{"(0, 0, 30)"}));
    avatar->setInfiniteAmmo(0, false);

    // A round reported on an empty clip leaves it empty (and says so again), never below 0.
    sink.calls.clear();
    fire(1);
    EXPECT_EQ(reload().clip, 0);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"message 8", "hud SetAmmo (0, 0, 30)", "message 4"}));

    sink.calls.clear();
    weapon->broadcastMessage(WeaponMessage{FillAmmo, {}});
    EXPECT_EQ(reload().clip, 30);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud SetAmmo (0, 30, 30)", "message 16"}));
    reload().clip = 60;
    weapon->broadcastMessage(WeaponMessage{FillAmmo, {}});
    EXPECT_EQ(reload().clip, 60);
}

// The HUD's answer to the second press decides the reload; anything but jammed or perfect (also
// no answer at all) is a normal reload, so the weapon is never left unable to fire.
TEST_F(ReloadMechanicTest, TheSecondPressTakesTheHudsOutcome)
{
    struct Case {
        const char* name;
        std::vector<MenuSinkValue> answer;
        const char* result;
        const char* combo;
        const char* animation;
        int clip;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"jammed", {1}, "JAM_RELOAD", "DeactivateCombo", "jammed", 15},
        {"perfect", {2}, "PERFECT_RELOAD", "ActivateCombo", "fast", 60},
        {"normal", {3}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"a float truncated", {2.9f}, "PERFECT_RELOAD", "ActivateCombo", "fast", 60},
        {"no answer", {}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"another number", {7}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"zero", {0}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"not a number", {nan}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"huge", {1e30f}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"a text", {std::string("2")}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
        {"a boolean", {true}, "NORMAL_RELOAD", "DeactivateCombo", "normal", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(kTable);
        if (!c.answer.empty()) sink.results["hud FinishActiveReload"] = c.answer;
        else sink.results.erase("hud FinishActiveReload");
        fire(20);
        sink.calls.clear();
        log.clear();
        reloadWith(20);
        EXPECT_FALSE(reload().reloading);
        EXPECT_EQ(reload().clip, c.clip);
        EXPECT_FLOAT_EQ(reload().activeTimer, -1);
        EXPECT_FLOAT_EQ(reload().reloadTimer, -1);
        EXPECT_EQ(calls({"message", "FinishActiveReload", "HideActiveReload", "ReloadResult", "ActivateCombo",
                         "DeactivateCombo", "SetAmmo"}),
                  (std::vector<std::string>{"message 7", "call hud FinishActiveReload (0)",
                                            std::string("hud ReloadResult (0, \"") + c.result + "\")",
                                            std::string("hud ") + c.combo + " (0, \"clip\")",
                                            "hud SetAmmo (0, " + std::to_string(c.clip) + ", 30)", "message 6",
                                            "message 9"}));
        EXPECT_NE(std::find(log.begin(), log.end(), std::string("LOG:playAnimation ") + c.animation), log.end());
        // The weapon fires and reloads again.
        step();
        sink.calls.clear();
        step(true);
        EXPECT_EQ(messages(), (std::vector<std::string>{"7"}));
    }
}

// Without a second press the window runs out into a normal reload: the HUD hides the bar, no
// outcome is asked; one press ends the window, so a third press is no outcome of its own.
TEST_F(ReloadMechanicTest, TheWindowRunsOutIntoANormalReload)
{
    load(kTable);
    sink.results["hud FinishActiveReload"] = {2};
    fire(10);
    sink.calls.clear();
    step(true);
    steps(43);
    EXPECT_TRUE(hud("HideActiveReload").empty());
    steps(3);
    EXPECT_EQ(calls({"FinishActiveReload", "HideActiveReload", "DeactivateCombo", "StartReloadProgressBar",
                     "ReloadResult"}),
              (std::vector<std::string>{"call hud HideActiveReload (0)", "hud DeactivateCombo (0, \"clip\")",
                                        "hud StartReloadProgressBar (0, 1.2)",
                                        "hud ReloadResult (0, \"NORMAL_RELOAD\")"}));
    EXPECT_TRUE(reload().reloading);
    step(true);  // during the reload time: no outcome, no new reload
    for (int i = 0; i < 40 && reload().reloading; ++i) step();
    EXPECT_FALSE(reload().reloading);
    EXPECT_EQ(reload().clip, 30);
    EXPECT_TRUE(hud("FinishActiveReload").empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"7", "6", "9"}));
}

// A reload started and finished in cover loads the cover share on top; leaving cover in the
// window or in the reload time cancels it; without covers the player is never in cover.
TEST_F(ReloadMechanicTest, CoverBonus)
{
    Skills* perks = skillsWith("", "BiggerClipInCover = { 1.5 }");
    struct Case {
        const char* name;
        bool covers;
        int leaveAt, backAt;  // steps after the first press; -1 never
        int clip;
    };
    // The second press comes 20 steps after the first; the normal reload takes 36 more.
    const Case cases[] = {
        {"stays in cover", true, -1, -1, 45},
        {"out and back in the window", true, 5, 10, 30},
        {"out and back in the reload time", true, 30, 35, 30},
        {"back in the window", true, 0, 10, 30},
        {"no covers in the level", false, -1, -1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeFakes();
        FakeCovers* covers = c.covers ? &addCovers() : nullptr;
        load(kTable, perks);
        sink.results["hud FinishActiveReload"] = {3};
        if (covers) covers->inCover = c.leaveAt != 0;
        step(true);
        for (int i = 1; i <= 200 && reload().reloading; ++i) {
            if (covers && i == c.leaveAt) covers->inCover = false;
            if (covers && i == c.backAt) covers->inCover = true;
            step(i == 20);
        }
        EXPECT_EQ(reload().clip, c.clip);
    }
}

// With "PerfectReloadCoDwa" every second reload is perfect at once, without the window.
TEST_F(ReloadMechanicTest, EverySecondReloadPerfectWithThePerk)
{
    FakeRage& rage = addRage();
    load(kTable, skillsWith("", "PerfectReloadCoDwa = { true }, WrathFromPerfectReload = { true }"));
    std::vector<int> clips;
    std::vector<size_t> windows;
    for (int i = 0; i < 4; ++i) {
        sink.calls.clear();
        reloadWith(-1);
        clips.push_back(reload().clip);
        windows.push_back(hud("StartActiveReload").size());
        if (i == 1) {
            EXPECT_EQ(calls({"ExcelentReload", "StartReloadProgressBar"}),
                      (std::vector<std::string>{"hud ExcelentReload (0)", "hud StartReloadProgressBar (0, 0.6)"}));
        }
    }
    EXPECT_EQ(clips, (std::vector<int>{30, 60, 30, 60}));
    EXPECT_EQ(windows, (std::vector<size_t>{1, 0, 1, 0}));
    EXPECT_EQ(rage.added, (std::vector<float>{5, 5}));
}

// With "WrathFromPerfectReload" a perfect reload adds 5 rage and a jammed one empties the meter;
// without the perk, or without a rage meter, nothing is added.
TEST_F(ReloadMechanicTest, RageFromTheOutcome)
{
    FakeRage& rage = addRage();
    Skills* wrath = skillsWith("", "WrathFromPerfectReload = { true }");
    load(kTable, wrath);
    for (int outcome : {2, 1, 3}) {
        sink.results["hud FinishActiveReload"] = {outcome};
        reloadWith(20);
    }
    EXPECT_EQ(rage.added, (std::vector<float>{5, -100000}));

    rage.added.clear();
    load(kTable);
    sink.results["hud FinishActiveReload"] = {2};
    reloadWith(20);
    EXPECT_TRUE(rage.added.empty());

    removeFakes();
    load(kTable, wrath);
    reloadWith(20);
    EXPECT_EQ(reload().clip, 60);
}

// The low-ammo blink turns on once at 10 % or less and off once after the reload; a hidden weapon
// does not blink, and hiding turns the blink off.
TEST_F(ReloadMechanicTest, LowAmmoBlink)
{
    load(kTable);
    fire(26);
    steps(3);
    EXPECT_TRUE(hud("BlinkReload").empty());
    fire(1);
    steps(3);
    EXPECT_EQ(hud("BlinkReload"), (std::vector<std::string>{"(0, true)"}));
    sink.calls.clear();
    reloadWith(-1);
    steps(3);
    EXPECT_EQ(hud("BlinkReload"), (std::vector<std::string>{"(0, false)"}));

    fire(28);
    weapon->hide(0);
    sink.calls.clear();
    steps(3);
    EXPECT_TRUE(hud("BlinkReload").empty());
    EXPECT_FALSE(reload().blinking);
}

// Rage's two flags together refill an unfull clip at once and release firing.
TEST_F(ReloadMechanicTest, InstantReloadWithInfiniteAmmo)
{
    load(kTable);
    fire(12);
    avatar->setInstantReload(0, true);
    step();
    EXPECT_EQ(reload().clip, 18);  // one flag alone does nothing
    avatar->setInfiniteAmmo(0, true);
    sink.calls.clear();
    step();
    EXPECT_EQ(reload().clip, 30);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"message 6", "message 9", "hud SetAmmo (0, 30, 30)"}));
    sink.calls.clear();
    step();
    EXPECT_TRUE(sink.calls.empty());
}

// A press while a shot's time runs, or while a reload runs, starts nothing; unhiding drops a
// running reload and releases firing when rounds are left.
TEST_F(ReloadMechanicTest, WhenAReloadMayStart)
{
    load(kTable);
    weapon->broadcastMessage(WeaponMessage{FiringStarted, {}});
    sink.calls.clear();
    step(true);
    step(false, true);
    step(true, false);  // not ready
    EXPECT_FALSE(reload().reloading);
    weapon->broadcastMessage(WeaponMessage{FiringDone, {}});
    step();
    step(true);
    EXPECT_TRUE(reload().reloading);

    fire(5);
    sink.calls.clear();
    weapon->unhide(0);
    EXPECT_FALSE(reload().reloading);
    EXPECT_FLOAT_EQ(reload().activeTimer, -1);
    EXPECT_EQ(reload().clip, 25);
    EXPECT_EQ(messages(), (std::vector<std::string>{"9"}));
    fire(25);
    sink.calls.clear();
    weapon->unhide(0);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ReloadMechanicTest, TheAmmoOnTheHud)
{
    load(kTable);
    fire(4);
    sink.calls.clear();
    weapon->showHud(true);
    weapon->showHud(false);
    weapon->hide(0);
    EXPECT_EQ(calls({"SetAmmo", "ShowAmmo", "BlinkReload"}),
              (std::vector<std::string>{"hud SetAmmo (0, 26, 30)", "hud ShowAmmo (0, true)", "hud SetAmmo (0, \" \", 30)",
                                        "hud ShowAmmo (0, false)", "hud BlinkReload (0, false)"}));
}

// A checkpoint keeps whether the weapon was put away; the clip comes back full and the blink off.
TEST_F(ReloadMechanicTest, SaveAndLoad)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        load(kTable);
        fire(28);
        step();
        ASSERT_TRUE(reload().blinking);
        if (hidden) weapon->hide(0);
        sink.calls.clear();
        log.clear();
        const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
        auto* loaded = static_cast<StdWeaponReloadMechanic_Inst*>(other->findMechanic(StdWeaponReloadMechanic_Intr::kKey));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->clip, 30);
        EXPECT_EQ(loaded->hidden, hidden);
        EXPECT_FALSE(loaded->blinking);
        EXPECT_EQ(hud("BlinkReload"), hidden ? std::vector<std::string>{} : std::vector<std::string>{"(0, false)"});
        // The family after it reads its own entry.
        EXPECT_NE(std::find(log.begin(), log.end(), "LOG:load"), log.end());
    }
}

}  // namespace
