#include "game/weapons/std_weapon_shotgun_reload_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/skills.h"
#include "game/weapons/std_weapon_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/reload_fixture.h"

namespace {

using weapon_test::FakeCovers;
using weapon_test::FakeRage;

// Eight shells; a 1 s window (30 steps); opening and closing in 0.1 s; insertions of 0.2 s
// (normal), 0.1 s (fast) and 0.3 s (jammed).
constexpr const char* kTable =
    "capacity = 8, before_reload_anim = 'open', before_reload_speed = 0.1, after_reload_anim = 'close', "
    "after_reload_speed = 0.1, normal_reload_anim = 'normal', normal_reload_speed = 0.2, fast_reload_anim = 'fast', "
    "fast_reload_speed = 0.1, jammed_reload_anim = 'jammed', jammed_reload_speed = 0.3, active_reload_lasting = 1, "
    "active_reload_zones = { first = 40, second = 20, third = 40 }";

// A single-shot shooting table for the weapon that fires once the reload is broken off.
constexpr const char* kShooting = "STD_SHOOTING_MECHANIC = { shooting_mode = { 'SINGLE' }, shooting_speed = 0.1 }";

std::vector<std::string> texts(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// The shell reload's weapon held by player 0 over a bare runtime; with the shooting family ahead
// of it when asked, the reload listening to the reload action (2) and the shooting to the fire action.
class ShotgunReloadTest : public weapon_test::ReloadTest {
protected:
    std::string load(const std::string& fields = kTable, Skills* withSkills = nullptr, bool shooting = false)
    {
        std::string tables = "STD_SHOTGUN_RELOAD_MECHANIC = {" + fields + "}";
        std::unique_ptr<StdWeaponFunctionInterpreter> before;
        if (shooting) {
            tables = std::string(kShooting) + ", " + tables;
            before = std::make_unique<StdWeaponShootMechanic_Intr>(nullptr, avatar.get(), nullptr);
        }
        const std::string said = loadReload(
            tables, std::make_unique<StdWeaponShotgunReloadMechanic_Intr>(avatar.get(), withSkills), std::move(before));
        if (shooting) input.action = shellType()->inputMode = 2;
        log.clear();
        return said;
    }
    StdWeaponShotgunReloadMechanic_Type* shellType() const
    {
        return mechanicType<StdWeaponShotgunReloadMechanic_Type>();
    }
    StdWeaponShotgunReloadMechanic_Inst& shells() const
    {
        return *static_cast<StdWeaponShotgunReloadMechanic_Inst*>(
            weapon->findMechanic(StdWeaponShotgunReloadMechanic_Intr::kKey));
    }
    bool running() const { return shells().loading || shells().activeTimer != -1; }
    // A press, a second press after `after` steps (none for after < 0), then steps until the
    // reload is done (or 300 steps); the trigger is pulled in every step before which pullWhen
    // holds, and between(step) runs before each step.
    void reloadWith(int after, const std::function<bool()>& pullWhen = {},
                    const std::function<void(int)>& between = {})
    {
        step(true);
        for (int i = 1; i <= 300 && running(); ++i) {
            if (between) between(i);
            step(i == after, true, pullWhen && pullWhen());
        }
    }
    // The animations the weapon was told to play, in order.
    std::vector<std::string> animations() const
    {
        std::vector<std::string> out;
        for (const std::string& entry : log)
            if (entry.rfind("LOG:playAnimation ", 0) == 0) out.push_back(entry.substr(18));
        return out;
    }
    // The clips the HUD was shown.
    std::vector<int> ammo() const
    {
        std::vector<int> out;
        for (const std::string& args : hud("SetAmmo")) out.push_back(std::stoi(args.substr(4)));
        return out;
    }
};

// The shared keys take the skills and perks as the magazine reload's do; the opening and closing
// take "FasterReload" too, are 0 when the file has none (silently: that phase ends at its first
// step) and 0 with a note when unusable; a shell reload without a capacity is rejected.
TEST_F(ShotgunReloadTest, LoadingTheShellTable)
{
    Skills* bonus = skillsWith("WeaponAmmo = { 1.5 }", "FasterReload = { 0.5 }");
    EXPECT_EQ(load(kTable, bonus), "");
    const StdWeaponShotgunReloadMechanic_Type& t = *shellType();
    EXPECT_EQ(t.capacity, 12);
    EXPECT_FLOAT_EQ(t.beforeTime, 0.05f);
    EXPECT_FLOAT_EQ(t.afterTime, 0.05f);
    EXPECT_FLOAT_EQ(t.normalTime, 0.1f);
    EXPECT_EQ(t.beforeAnimation, "open");
    EXPECT_EQ(t.afterAnimation, "close");
    EXPECT_EQ(std::vector<float>({t.jamShare, t.normalShare, t.perfectShare}), std::vector<float>({1, 1, 2}));

    const std::string gun = "data/mechanics/weapons/gun.gun: ";
    const std::string times = "capacity = 8, normal_reload_speed = 0.2, fast_reload_speed = 0.1, "
                              "jammed_reload_speed = 0.3, active_reload_lasting = 1, active_reload_zones = {}";
    EXPECT_EQ(load(times), "");
    EXPECT_FLOAT_EQ(shellType()->beforeTime, 0);
    EXPECT_FLOAT_EQ(shellType()->afterTime, 0);
    // Without them, the first shell goes in with the outcome's step and the weapon closes in the
    // step after the last.
    sink.results["hud FinishActiveReload"] = {3};
    fire(2);
    sink.calls.clear();
    step(true);
    step();
    step(true);
    EXPECT_EQ(hud("StartReloadProgressBar"), texts({"(0, 0.2)"}));
    for (int i = 0; i < 30 && shells().clip < 8; ++i) step();
    EXPECT_EQ(ammo(), (std::vector<int>{7, 8}));
    EXPECT_TRUE(shells().loading);
    step();
    EXPECT_FALSE(shells().loading);

    EXPECT_EQ(load(times + ", before_reload_speed = -1, after_reload_speed = 'slow'"),
              gun + "an unusable before_reload_speed; it is 0\n" + gun + "an unusable after_reload_speed; it is 0\n");
    EXPECT_FLOAT_EQ(shellType()->beforeTime, 0);

    EXPECT_EQ(load("normal_reload_speed = 1"),
              "the weapon of p: STD_SHOTGUN_RELOAD_MECHANIC has no capacity; the weapon has no reload\n");
    EXPECT_EQ(shellType(), nullptr);
}

// Capacity 8, clip 3, a normal outcome: the weapon opens, five insertions each start the HUD's
// progress bar and show one more shell, the weapon closes and firing is released.
TEST_F(ShotgunReloadTest, ANormalReloadInsertsShellByShell)
{
    load();
    sink.results["hud FinishActiveReload"] = {3};
    fire(5);
    sink.calls.clear();
    reloadWith(10);
    const std::string bar = "hud StartReloadProgressBar (0, 0.2)";
    std::vector<std::string> expected = {"message 7", "call hud FinishActiveReload (0)",
                                         "hud ReloadResult (0, \"NORMAL_RELOAD_SHOTGUN\")",
                                         "hud DeactivateCombo (0, \"clip\")", "message 7"};
    for (int clip = 4; clip <= 8; ++clip) {
        expected.push_back(bar);
        expected.push_back("hud SetAmmo (0, " + std::to_string(clip) + ", 8)");
    }
    expected.insert(expected.end(), {"message 6", "message 9"});
    EXPECT_EQ(calls({"message", "FinishActiveReload", "ReloadResult", "ActivateCombo", "DeactivateCombo",
                     "StartReloadProgressBar", "SetAmmo"}),
              expected);
    EXPECT_EQ(animations(), texts({"open", "normal", "normal", "normal", "normal", "normal", "close"}));
    EXPECT_EQ(shells().clip, 8);
    EXPECT_TRUE(shells().reloadAllowed);
    EXPECT_EQ(shellType()->countersText(), "shells inserted 5, reload break-offs 0");

    // It reloads again; a full clip still gets one insertion, cut to the capacity.
    sink.calls.clear();
    reloadWith(10);
    EXPECT_EQ(ammo(), (std::vector<int>{8}));
    EXPECT_EQ(shellType()->countersText(), "shells inserted 5, reload break-offs 0");
}

// The HUD's outcome picks the insertion and its shells (the share truncated, at least one); an
// outcome other than 1 to 3, or none, takes the normal insertion, also after a perfect reload.
TEST_F(ShotgunReloadTest, TheOutcomeChoosesTheInsertion)
{
    struct Case {
        const char* name;
        std::vector<MenuSinkValue> answer;
        const char* shares;  // the capacity_multiplier table, or none
        int fired;
        const char* result;
        const char* combo;
        const char* insertion;
        std::vector<int> clips;
    };
    const Case cases[] = {
        {"jammed", {1}, "", 5, "JAM_RELOAD_SHOTGUN", "DeactivateCombo", "jammed", {4, 5, 6, 7, 8}},
        {"perfect", {2}, "", 5, "PERFECT_RELOAD_SHOTGUN", "ActivateCombo", "fast", {5, 7, 8}},
        {"perfect at 7 of 8", {2}, "", 1, "PERFECT_RELOAD_SHOTGUN", "ActivateCombo", "fast", {8}},
        {"a float truncated", {2.9f}, "", 5, "PERFECT_RELOAD_SHOTGUN", "ActivateCombo", "fast", {5, 7, 8}},
        {"another number", {7}, "", 5, "NORMAL_RELOAD_SHOTGUN", "DeactivateCombo", "normal", {4, 5, 6, 7, 8}},
        {"no answer", {}, "", 5, "NORMAL_RELOAD_SHOTGUN", "DeactivateCombo", "normal", {4, 5, 6, 7, 8}},
        {"a text", {std::string("2")}, "", 2, "NORMAL_RELOAD_SHOTGUN", "DeactivateCombo", "normal", {7, 8}},
        {"share 0.5", {3}, "normal = 0.5", 3, "NORMAL_RELOAD_SHOTGUN", "DeactivateCombo", "normal", {6, 7, 8}},
        {"share 0 and below", {1}, "jam = -3", 2, "JAM_RELOAD_SHOTGUN", "DeactivateCombo", "jammed", {7, 8}},
        {"share 2.7", {3}, "normal = 2.7", 5, "NORMAL_RELOAD_SHOTGUN", "DeactivateCombo", "normal", {5, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string(kTable) + (*c.shares ? std::string(", capacity_multiplier = {") + c.shares + "}" : ""));
        if (c.answer.empty()) sink.results.erase("hud FinishActiveReload");
        else sink.results["hud FinishActiveReload"] = c.answer;
        fire(c.fired);
        sink.calls.clear();
        reloadWith(10);
        EXPECT_FALSE(running());
        EXPECT_EQ(ammo(), c.clips);
        EXPECT_EQ(hud("ReloadResult"), std::vector<std::string>{std::string("(0, \"") + c.result + "\")"});
        EXPECT_EQ(hud(c.combo), texts({"(0, \"clip\")"}));
        std::vector<std::string> played = {"open"};
        played.insert(played.end(), c.clips.size(), c.insertion);
        played.push_back("close");
        EXPECT_EQ(animations(), played);
        EXPECT_EQ(messages(), texts({"7", "7", "6", "9"}));
    }

    // After a perfect reload an answer that is none of the three is a normal one, not the last.
    load();
    for (int answer : {2, 9}) {
        sink.results["hud FinishActiveReload"] = {answer};
        fire(2);
        log.clear();
        reloadWith(10);
    }
    EXPECT_EQ(animations(), texts({"open", "normal", "normal", "close"}));
}

// The trigger pulled during an insertion lets it complete, then the weapon closes and fires
// (codes 3, 6, 9, then the shot's 2 and 4 in the next step); pulled in the window or while the
// weapon opens, it changes nothing.
TEST_F(ShotgunReloadTest, TheTriggerBreaksOffDuringAnInsertion)
{
    struct Case {
        const char* name;
        std::function<bool(const StdWeaponShotgunReloadMechanic_Inst&)> pullWhen;
        std::vector<int> clips;
        std::vector<std::string> ending;  // the messages from the last insertion on
        int breakOffs;
    };
    const Case cases[] = {
        {"the third insertion",
         [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.shellTimer > 0 && s.clip == 5; },
         {4, 5, 6},
         texts({"3", "6", "9", "5", "2", "4"}), 1},
        {"the window", [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.activeTimer > 0.5f; },
         {4, 5, 6, 7, 8}, texts({"6", "9"}), 0},
        {"the opening", [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.beforeTimer > 0; },
         {4, 5, 6, 7, 8}, texts({"6", "9"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(kTable, nullptr, true);
        sink.results["hud FinishActiveReload"] = {3};
        fire(5);
        sink.calls.clear();
        reloadWith(20, [&] { return c.pullWhen(shells()); });
        EXPECT_EQ(ammo(), c.clips);
        step();
        step();
        // The messages after the last shell's "SetAmmo".
        const auto last = std::find(sink.calls.rbegin(), sink.calls.rend(),
                                    "hud SetAmmo (0, " + std::to_string(c.clips.back()) + ", 8)");
        std::vector<std::string> got;
        for (auto it = last.base(); it != sink.calls.end(); ++it)
            if (it->rfind("message ", 0) == 0) got.push_back(it->substr(8));
        EXPECT_EQ(got, c.ending);
        EXPECT_EQ(shells().clip, c.breakOffs ? c.clips.back() - 1 : 8);
        EXPECT_EQ(shellType()->countersText(), "shells inserted " + std::to_string(c.clips.size()) +
                                                   ", reload break-offs " + std::to_string(c.breakOffs));
    }
}

// Started in cover with "BiggerClipInCover" 1.5, the clip takes 12 while the player stays; leaving
// cover in the window, the opening or between insertions brings the limit back to 8 (a fuller clip
// is cut to 8 at the next insertion); a level without covers has no cover.
TEST_F(ShotgunReloadTest, TheCoverGivesABiggerClip)
{
    Skills* perks = skillsWith("", "BiggerClipInCover = { 1.5 }");
    struct Case {
        const char* name;
        bool covers;
        std::function<bool(const StdWeaponShotgunReloadMechanic_Inst&)> leaveWhen;
        std::vector<int> clips;
    };
    const auto never = [](const StdWeaponShotgunReloadMechanic_Inst&) { return false; };
    const Case cases[] = {
        {"stays in cover", true, never, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"leaves at 10", true, [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.clip == 10; },
         {4, 5, 6, 7, 8, 9, 10, 8}},
        {"leaves in the window", true, [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.activeTimer > 0; },
         {4, 5, 6, 7, 8}},
        {"leaves while it opens", true,
         [](const StdWeaponShotgunReloadMechanic_Inst& s) { return s.beforeTimer > 0; }, {4, 5, 6, 7, 8}},
        {"no covers in the level", false, never, {4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeFakes();
        FakeCovers* covers = c.covers ? &addCovers() : nullptr;
        load(kTable, perks);
        sink.results["hud FinishActiveReload"] = {3};
        fire(5);
        if (covers) covers->inCover = true;
        sink.calls.clear();
        reloadWith(10, {}, [&](int) {
            if (covers && c.leaveWhen(shells())) covers->inCover = false;
        });
        EXPECT_EQ(ammo(), c.clips);
    }
    removeFakes();
}

// With "PerfectReloadCoDwa" the flag flips as the insertions begin (it starts off), so every
// second reload is perfect without the window; without a second press the window runs out into a
// normal reload.
TEST_F(ShotgunReloadTest, EverySecondReloadPerfectWithThePerk)
{
    FakeRage& rage = addRage();
    load(kTable, skillsWith("", "PerfectReloadCoDwa = { true }, WrathFromPerfectReload = { true }"));
    EXPECT_FALSE(shells().secondPerfect);
    std::vector<size_t> windows;
    std::vector<std::vector<std::string>> played;
    for (int i = 0; i < 4; ++i) {
        fire(5);
        sink.calls.clear();
        log.clear();
        reloadWith(-1);
        windows.push_back(hud("StartActiveReload").size());
        played.push_back(animations());
        if (i == 0) {
            EXPECT_EQ(calls({"message", "HideActiveReload", "DeactivateCombo", "ReloadResult", "ExcelentReload"})[0],
                      "message 7");
            EXPECT_EQ(calls({"HideActiveReload", "DeactivateCombo", "ReloadResult"}),
                      texts({"call hud HideActiveReload (0)", "hud DeactivateCombo (0, \"clip\")",
                             "hud ReloadResult (0, \"NORMAL_RELOAD_SHOTGUN\")"}));
        }
        if (i == 1) {
            EXPECT_EQ(hud("ExcelentReload"), texts({"(0)"}));
        }
        EXPECT_EQ(shells().clip, 8);
    }
    EXPECT_EQ(windows, (std::vector<size_t>{1, 0, 1, 0}));
    EXPECT_EQ(played[0], texts({"open", "normal", "normal", "normal", "normal", "normal", "close"}));
    EXPECT_EQ(played[1], texts({"open", "fast", "fast", "fast", "close"}));
    EXPECT_EQ(played[3], played[1]);
    EXPECT_EQ(rage.added, (std::vector<float>{5, 5}));
    removeFakes();
}

// Unhiding or hiding during a reload lets it go on and sends nothing; reset stops it and keeps
// the clip; a press while a reload runs starts nothing.
TEST_F(ShotgunReloadTest, HidingAndResetting)
{
    load();
    sink.results["hud FinishActiveReload"] = {3};
    fire(5);
    reloadWith(10, {}, [&](int i) {
        if (i == 16) {
            sink.calls.clear();
            weapon->hide(0);
            weapon->unhide(0);
            EXPECT_EQ(calls({"message", "SetAmmo"}), std::vector<std::string>{});
        }
        if (i == 20) step(true);
    });
    EXPECT_EQ(shells().clip, 8);
    EXPECT_EQ(hud("StartActiveReload"), std::vector<std::string>{});

    fire(5);
    step(true);
    for (int i = 0; i < 20; ++i) step(i == 10);
    ASSERT_TRUE(shells().loading);
    const int clip = shells().clip;
    weapon->reset();
    EXPECT_FALSE(shells().loading);
    EXPECT_EQ(shells().clip, clip);
    EXPECT_TRUE(shells().reloadAllowed);
    EXPECT_FLOAT_EQ(shells().shellTimer, -1);
    EXPECT_TRUE(shells().hidden);
}

// Rounds count down, the HUD showing each before an empty clip is told (code 8); infinite
// ammunition counts nothing; a fill tops the clip up; rage's two flags refill it at once.
TEST_F(ShotgunReloadTest, TheClipCountsRounds)
{
    load();
    fire(7);
    sink.calls.clear();
    fire(1);
    EXPECT_EQ(sink.calls, texts({"hud SetAmmo (0, 0, 8)", "message 8", "message 4"}));
    avatar->setInfiniteAmmo(0, true);
    fire(1);
    EXPECT_EQ(shells().clip, 0);
    sink.calls.clear();
    weapon->broadcastMessage(WeaponMessage{FillAmmo, {}});
    EXPECT_EQ(sink.calls, texts({"hud SetAmmo (0, 8, 8)", "message 16"}));

    shells().clip = 3;
    avatar->setInstantReload(0, true);
    sink.calls.clear();
    step();
    EXPECT_EQ(sink.calls, texts({"message 6", "message 9", "hud SetAmmo (0, 8, 8)"}));

    sink.calls.clear();
    weapon->showHud(true);
    weapon->showHud(false);
    EXPECT_EQ(calls({"SetAmmo", "ShowAmmo"}),
              texts({"hud SetAmmo (0, 8, 8)", "hud ShowAmmo (0, true)", "hud ShowAmmo (0, false)"}));
}

// A checkpoint keeps whether the weapon was put away; the clip comes back full, the blink off,
// and the HUD is shown the clip.
TEST_F(ShotgunReloadTest, SaveAndLoad)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        load();
        fire(8);
        step();
        ASSERT_TRUE(shells().blinking);
        if (hidden) weapon->hide(0);
        sink.calls.clear();
        const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
        auto* loaded = static_cast<StdWeaponShotgunReloadMechanic_Inst*>(
            other->findMechanic(StdWeaponShotgunReloadMechanic_Intr::kKey));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->clip, 8);
        EXPECT_EQ(loaded->hidden, hidden);
        EXPECT_FALSE(loaded->blinking);
        std::vector<std::string> expected = {"hud SetAmmo (0, 8, 8)"};
        if (!hidden) expected.insert(expected.begin(), "hud BlinkReload (0, false)");
        EXPECT_EQ(calls({"BlinkReload", "SetAmmo"}), expected);
    }
}

}  // namespace
