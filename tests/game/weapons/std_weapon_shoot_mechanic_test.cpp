#include "game/weapons/std_weapon_shoot_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/player/input_interfaces.h"
#include "game/player/skills.h"
#include "game/scene/level_runtime_links.h"
#include "game/weapons/camera_action_starter.h"
#include "game/weapons/challenge_stats.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/game/weapons/shot_fixture.h"
#include "tests/game/weapons/weapon_mechanic_fixture.h"
#include "tests/game/weapons/weapon_test_families.h"

namespace {

using weapon_test::FixedSkills;
using weapon_test::kStep;

using shot_test::expectNear;
using shot_test::RecordingRuntime;

// The shooting table's weapon over the recording runtime, with a scripted target class for the
// blocked aim.
class ShootMechanicTest : public shot_test::ShotTest {
protected:
    void SetUp() override
    {
        ShotTest::SetUp();
        write("data/ai/target.lua", "Target = {} Target.__index = Target\n"
                                    "function Target:Create(name) return setmetatable({}, Target) end\n");
    }
    // Loads the weapon "gun" with the table's fields; what the loading and the first instance said.
    std::string load(const std::string& fields, Skills* skills = nullptr, const char* weaponClass = "LIGHT")
    {
        return loadTable(StdWeaponShootMechanic_Intr::kKey, fields,
                         std::make_unique<StdWeaponShootMechanic_Intr>(&actions, avatar.get(), skills), weaponClass);
    }
    StdWeaponShootMechanic_Type* shootType() const { return mechanicType<StdWeaponShootMechanic_Type>(); }
    StdWeaponShootMechanic_Inst& shooter() const
    {
        return *static_cast<StdWeaponShootMechanic_Inst*>(weapon->findMechanic(StdWeaponShootMechanic_Intr::kKey));
    }
};

TEST_F(ShootMechanicTest, DefaultsAndTheValuesTheLoaderCannotUse)
{
    EXPECT_EQ(load("shooting_mode = { 'SINGLE' }, shooting_speed = 0.25"), "");
    const StdWeaponShootMechanic_Type& d = *shootType();
    EXPECT_FLOAT_EQ(d.shotDuration, 0.25f);
    EXPECT_FLOAT_EQ(d.damage, 5);
    EXPECT_FLOAT_EQ(d.range, 500);
    EXPECT_FLOAT_EQ(d.force, 5);
    EXPECT_EQ(d.penetration, 0);
    EXPECT_EQ(d.semiautoShots, 3);
    EXPECT_EQ(d.rays, 1);
    EXPECT_FALSE(d.shotgun);
    EXPECT_FALSE(d.spread);
    EXPECT_FALSE(d.microMove);
    EXPECT_FLOAT_EQ(d.cursorMuzzleSize, -1);
    EXPECT_TRUE(d.countAccuracy && d.emitShotEffects && d.affectCursor && !d.rayAfterDelay);

    struct Case {
        const char* fields;
        const char* said;  // after "data/mechanics/weapons/gun.gun: "
        std::function<void(const StdWeaponShootMechanic_Type&)> check;
    };
    const Case cases[] = {
        {"", "no shooting_speed; a shot takes 0.1 s",
         [](const auto& t) { EXPECT_FLOAT_EQ(t.shotDuration, 0.1f); }},
        {"shooting_speed = -1", "an unusable shooting_speed; a shot takes 0.1 s",
         [](const auto& t) { EXPECT_FLOAT_EQ(t.shotDuration, 0.1f); }},
        {"shooting_speed = 0/0", "an unusable shooting_speed; a shot takes 0.1 s",
         [](const auto& t) { EXPECT_FLOAT_EQ(t.shotDuration, 0.1f); }},
        {"shooting_speed = 'fast'", "an unusable shooting_speed; a shot takes 0.1 s",
         [](const auto& t) { EXPECT_FLOAT_EQ(t.shotDuration, 0.1f); }},
        {"shooting_speed = 0, spread_options = { spread_speed = 0, spread_return_speed = 1, angle = 5 }",
         "spread_options need spread_speed and spread_return_speed above 0; no spread",
         [](const auto& t) { EXPECT_FALSE(t.spread); }},
        {"shooting_speed = 0, spread_options = { spread_speed = 1, angle = 5 }",
         "spread_options need spread_speed and spread_return_speed above 0; no spread",
         [](const auto& t) { EXPECT_FALSE(t.spread); }},
        {"shooting_speed = 0, spread_options = { spread_speed = 1, spread_return_speed = 2 }", nullptr,
         [](const auto& t) {
             EXPECT_TRUE(t.spread);
             EXPECT_FLOAT_EQ(t.spreadAngle, 0);
         }},
        {"shooting_speed = 0, shotgun_options = {}", nullptr,
         [](const auto& t) {
             EXPECT_TRUE(t.shotgun);
             EXPECT_EQ(t.rays, 1);
             EXPECT_FLOAT_EQ(t.rayAngle, 0);
         }},
        {"shooting_speed = 0, shotgun_options = { rays = 1e12, angle = 1/0 }", nullptr,
         [](const auto& t) {
             EXPECT_EQ(t.rays, 1);  // beyond 1e9: refused, the default stays
             EXPECT_FLOAT_EQ(t.rayAngle, 0);
         }},
        {"shooting_speed = 0, shotgun_options = { rays = -3 }", nullptr, [](const auto& t) { EXPECT_EQ(t.rays, 1); }},
        {"shooting_speed = 0, splash_damage = { radius = 2 }", nullptr,
         [](const auto& t) {
             EXPECT_FLOAT_EQ(t.splashRadius, 2);
             EXPECT_FLOAT_EQ(t.splashImpulse, 0);
             EXPECT_FLOAT_EQ(t.splashDamage, 0);
         }},
        {"shooting_speed = 0, cursor_muzzle = { name = 'flash' }", nullptr,
         [](const auto& t) {
             EXPECT_EQ(t.cursorMuzzleName, "flash");
             EXPECT_FLOAT_EQ(t.cursorMuzzleSize, -1);
         }},
        {"shooting_speed = 0, damage = 1e300, range = -1/0, force = 0/0, penetration = 7, shot_delay = 1/0", nullptr,
         [](const auto& t) {
             EXPECT_FLOAT_EQ(t.damage, 5);  // beyond 1e9: refused, the default stays
             EXPECT_FLOAT_EQ(t.range, 500);
             EXPECT_FLOAT_EQ(t.force, 5);
             EXPECT_EQ(t.penetration, 255);
             EXPECT_FLOAT_EQ(t.shotDelay, 0);
         }},
        {"shooting_speed = 0, penetration = 0.5, count_accuracy = 0, affect_cursor = false, "
         "additional_parameters = { kind = 'laser', power = 2, [1] = 3, bad = {} }, micro_move_action = 'recoil'",
         nullptr,
         [](const auto& t) {
             EXPECT_EQ(t.penetration, 127);
             EXPECT_TRUE(t.countAccuracy);  // only a boolean is taken
             EXPECT_FALSE(t.affectCursor);
             EXPECT_EQ(t.weaponParams.size(), 2u);
             EXPECT_TRUE(t.microMove);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        clearWeaponInterpreters();
        const std::string said = load(std::string("shooting_mode = { 'AUTO' }, ") + c.fields);
        EXPECT_EQ(said, c.said ? std::string("data/mechanics/weapons/gun.gun: ") + c.said + "\n" : "");
        ASSERT_NE(shootType(), nullptr);
        c.check(*shootType());
        // Said once per weapon type, not per instance.
        testing::internal::CaptureStderr();
        type->createInstance(1, nullptr, runtime.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Without a mode list the weapon has no shooting mechanic.
    clearWeaponInterpreters();
    load("shooting_speed = 1, shooting_mode = 'AUTO'");
    EXPECT_EQ(shootType(), nullptr);
}

// damage × (weapon damage of the class + the two damage perks − 2); no skills: the damage stands.
TEST_F(ShootMechanicTest, DamageTakesTheSkillBonus)
{
    write("data/skills.lua", "SKILLS = { WeaponDamage = { 1.5 } }\n"
                             "PERKS = { BulletDamage = { 1.25 }, GetAndGiveMoreDamage = { 1 } }\n");
    FixedSkills profile;
    Skills skills(&profile);
    testing::internal::CaptureStderr();
    skills.load();
    testing::internal::GetCapturedStderr();
    load("shooting_mode = { 'SINGLE' }, shooting_speed = 0, damage = 20", &skills);
    EXPECT_FLOAT_EQ(shootType()->damage, 20 * 1.75f);
    clearWeaponInterpreters();
    load("shooting_mode = { 'SINGLE' }, shooting_speed = 0, damage = 20");
    EXPECT_FLOAT_EQ(shootType()->damage, 20);

    // A skills file without the perks: the two factors neutral, the damage stands (not turned
    // negative, as perks read 0 would make it).
    write("data/skills.lua", "SKILLS = {}\n");
    Skills neutral(&profile);
    testing::internal::CaptureStderr();
    neutral.load();
    testing::internal::GetCapturedStderr();
    clearWeaponInterpreters();
    load("shooting_mode = { 'SINGLE' }, shooting_speed = 0, damage = 20", &neutral);
    EXPECT_FLOAT_EQ(shootType()->damage, 20);
}

// The level's shot: one press gives one ray from the camera along the turned aim, the range long,
// with a new accuracy id and the damage times the slot's multiplier; another press another id.
TEST_F(ShootMechanicTest, OnePressInSingleModeCastsOneRayFromTheCamera)
{
    load("shooting_mode = { 'SINGLE' }, shooting_speed = 0.2, damage = 25, range = 200, shooting_anim = 'shoot', "
         "vib_power = 0.4, vib_time = 0.1, micro_move_action = 'recoil', additional_parameters = { kind = 'pistol' }");
    avatar->setDamageMultiplier(0, 2);
    const int firstId = OnRSystem::nextShotId;
    EXPECT_EQ(run({true, true, true, true, true, true, true, true, true, true}),
              (std::vector<size_t>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    ASSERT_EQ(recording->shots.size(), 1u);
    const RecordingRuntime::Shot& shot = recording->shots[0];
    expectNear(shot.origin, {1, 2, 3});
    expectNear(shot.ray, {0, 200, 0});
    EXPECT_EQ(shot.accuracyId, firstId);
    EXPECT_FLOAT_EQ(shot.damage, 50);
    EXPECT_EQ(shot.shooter, 0);
    EXPECT_EQ(shot.params, 1u);
    EXPECT_EQ(input.vibrations, (std::vector<std::string>{"0 0.400000 0.100000"}));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"recoil 0.200000 0"}));
    EXPECT_EQ(recording->record.weaponNames, (std::vector<std::string>{"gun"}));

    step(false);
    step(true);
    ASSERT_EQ(recording->shots.size(), 2u);
    EXPECT_EQ(recording->shots[1].accuracyId, firstId + 1);
}

// A blocked aim: no shot, no trigger message, and the blockade mark sent true and false in
// alternate steps; the held trigger fires once the aim is free.
TEST_F(ShootMechanicTest, ABlockedAimFiresNothingAndBlinksTheMark)
{
    write("data/mechanics/avatar/config.lua",
          "SOUNDS = {} SHOOTING_BLOCKING = { ray_range = 5, materials = { 'concrete' } }\n");
    object({{"wall", "0.5\x1Fx\x1F" "concrete", 0, {2, 0, 0}}});
    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    testing::internal::GetCapturedStderr();
    load("shooting_mode = { 'AUTO' }, shooting_speed = 0");
    avatar->slot(0)->aimOrigin = {0, 0, 0};
    avatar->slot(0)->aimDirection = {1, 0, 0};

    EXPECT_EQ(run({true, true, true, true}), (std::vector<size_t>{0, 0, 0, 0}));
    EXPECT_EQ(hud("SetBlockadeOnCursor"), (std::vector<std::string>{"(0, true)", "(0, false)", "(0, true)", "(0, false)"}));
    EXPECT_TRUE(heard().empty());
    avatar->slot(0)->aimDirection = {-1, 0, 0};
    EXPECT_EQ(run({true}), (std::vector<size_t>{1}));
}

// "shot_delay" 0 casts in the firing update; 0.1 in the third update counting that one.
TEST_F(ShootMechanicTest, ShotDelayCountsLevelSteps)
{
    const std::pair<const char*, std::vector<size_t>> cases[] = {
        {"0", {1, 1, 1, 1}},
        {"0.1", {0, 0, 1, 1}},
    };
    for (const auto& [delay, expected] : cases) {
        SCOPED_TRACE(delay);
        clearWeaponInterpreters();
        load(std::string("shooting_mode = { 'SINGLE' }, shooting_speed = 1, shot_delay = ") + delay);
        EXPECT_EQ(run({true, false, false, false}), expected);
    }
}

TEST_F(ShootMechanicTest, FiringModes)
{
    // "AUTO" held: the next shot in the very update that finds the previous shot's time over.
    // A shot of 0.05 s: it runs out in the third step after it, which fires again.
    load("shooting_mode = { 'AUTO', 'SEMIAUTO' }, shooting_speed = 0.05, semiauto_shots = 3");
    EXPECT_EQ(run({true, true, true, true, true, true, true, true}), (std::vector<size_t>{1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_EQ(shooter().burstLeft, -3);
    // Burst count below 0 after automatic fire: switching to "SEMIAUTO" while held keeps firing.
    step(true, true, true);
    EXPECT_EQ(shooter().modeIndex, 1);
    EXPECT_EQ(run({true, true, true, true, true}), (std::vector<size_t>{4, 4, 4, 5, 5}));

    // "SEMIAUTO" (a shot of 0 s fires every step): three shots a press, an early release ends the
    // burst, a new press restarts it at three.
    clearWeaponInterpreters();
    load("shooting_mode = { 'SEMIAUTO' }, shooting_speed = 0");
    EXPECT_EQ(run({true, true, true, true, true, true}), (std::vector<size_t>{1, 2, 3, 3, 3, 3}));
    EXPECT_EQ(run({false, true, false, true, true, true, true}), (std::vector<size_t>{3, 4, 4, 5, 6, 7, 7}));

    // An unknown mode text never fires; an empty list neither, and cycling stays inside it.
    for (const char* modes : {"{ 'BURST' }", "{}"}) {
        SCOPED_TRACE(modes);
        clearWeaponInterpreters();
        load(std::string("shooting_mode = ") + modes + ", shooting_speed = 0");
        EXPECT_EQ(run({true, false, true}), (std::vector<size_t>{0, 0, 0}));
        step(false, true, true);
        step(false, false, false);
        step(false, false, true);
        EXPECT_EQ(shooter().modeIndex, 0);
        EXPECT_EQ(run({true, false, true}), (std::vector<size_t>{0, 0, 0}));
    }
}

// Three modes cycle 0, 1, 2, 0 on each press of change mode, also while not ready.
TEST_F(ShootMechanicTest, ModeCyclingWhileNotReady)
{
    load("shooting_mode = { 'AUTO', 'SEMIAUTO', 'SINGLE' }, shooting_speed = 0");
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        step(false, false, true);
        seen.push_back(shooter().modeIndex);
        step(false, false, false);
    }
    step(false, false, true);
    step(false, false, true);  // held: no second change
    seen.push_back(shooter().modeIndex);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_TRUE(recording->shots.empty());
}

// Trigger, start and round in order for every shot; on an empty clip the trigger alone and the
// empty sound; a loaded clip fires again; code 3 fires once with the trigger up.
TEST_F(ShootMechanicTest, MessagesAndTheOtherMechanicsAnswers)
{
    load("shooting_mode = { 'AUTO' }, shooting_speed = 0.05, shooting_anim = 'shoot'");
    step(true);
    EXPECT_EQ(heard(), (std::vector<std::string>{"message 5", "playAnimation shoot", "message 2", "message 4"}));
    step(true);
    step(true);
    log.clear();
    step(true);  // the time has run out: done, then the next shot
    EXPECT_EQ(heard(),
              (std::vector<std::string>{"message 1", "message 5", "playAnimation shoot", "message 2", "message 4"}));
    EXPECT_EQ(recording->shots.size(), 2u);
    EXPECT_EQ(hud("ChangeCursorMode"), (std::vector<std::string>{"(0, false)", "(0, true)", "(0, false)"}));

    message(ClipEmpty);
    log.clear();
    step(true);
    EXPECT_EQ(heard(), (std::vector<std::string>{"message 5"}));
    EXPECT_TRUE(shooter().clipEmpty);
    EXPECT_FALSE(shooter().canFire);
    message(ClipLoaded);
    EXPECT_EQ(run({true, true}), (std::vector<size_t>{2, 3}));

    // Heat: no shot while overheated.
    message(Overheated);
    step(true);
    step(true);
    step(true);
    EXPECT_EQ(recording->shots.size(), 3u);
    message(CooledDown);
    step(true);
    EXPECT_EQ(recording->shots.size(), 4u);

    // Code 3 with the trigger up: one shot on the next ready update.
    step(false);
    step(false);
    message(FireRequest);
    step(false, false);
    EXPECT_EQ(recording->shots.size(), 4u);
    EXPECT_EQ(run({false, false, false, false}), (std::vector<size_t>{5, 5, 5, 5}));
}

// Eight pellets share one accuracy id, or -1 without counting; each leaves within the cone around
// the weapon's forward axis (its pose's second axis) and is the range long.
TEST_F(ShootMechanicTest, ShotgunPelletsShareOneShot)
{
    for (const char* count : {"true", "false"}) {
        SCOPED_TRACE(count);
        clearWeaponInterpreters();
        load(std::string("shooting_mode = { 'SINGLE' }, shooting_speed = 0, range = 10, "
                         "shotgun_options = { rays = 8, angle = 10 }, count_accuracy = ") + count);
        Ozra::float3x4 pose = Ozra::float3x4::identity();  // forward (0, 1, 0) turned to (0, 0, 1)
        pose(1, 1) = 0, pose(1, 2) = -1, pose(2, 1) = 1, pose(2, 2) = 0;
        weapon->setTransform(pose);
        const int next = OnRSystem::nextShotId;
        step(true);
        ASSERT_EQ(recording->shots.size(), 8u);
        for (const auto& shot : recording->shots) {
            EXPECT_EQ(shot.accuracyId, std::string(count) == "true" ? next : -1);
            EXPECT_NEAR(Ozra::float3::length(shot.ray), 10, 1e-3);
            EXPECT_GE(shot.ray.z / 10, std::cos(5.0 * std::numbers::pi / 180) - 1e-4);
        }
    }
}

// Spread (1, 2): full in about a second of fire, back to none about two seconds after; the
// cursor hears of it only after spread rays; rays stay the range long.
TEST_F(ShootMechanicTest, SpreadClimbsAndFalls)
{
    // A shot of 0 s fires every step: growth 1.5 / 30 a step less the recovery of 0.5 / 30.
    load("shooting_mode = { 'AUTO', 'SINGLE' }, shooting_speed = 0, range = 10, "
         "spread_options = { spread_speed = 1, spread_return_speed = 2, angle = 20 }");
    weapon->setTransform(Ozra::float3x4::identity());
    int steps = 0;
    while (shooter().spreadFactor < 1 && steps < 100) {
        step(true);
        ++steps;
    }
    EXPECT_NEAR(steps, 30, 2);
    const size_t spreadCalls = hud("SetCursorSpread").size();
    EXPECT_GT(spreadCalls, 0u);
    for (const auto& shot : recording->shots) EXPECT_NEAR(Ozra::float3::length(shot.ray), 10, 1e-3);
    steps = 0;
    while (shooter().spreadFactor > 0 && steps < 200) {
        step(false);
        ++steps;
    }
    EXPECT_NEAR(steps, 60, 2);
    EXPECT_EQ(hud("SetCursorSpread").size(), spreadCalls);

    // "SINGLE" with spread options: straight rays, no cursor spread.
    step(false, true, true);
    recording->shots.clear();
    step(true);
    ASSERT_EQ(recording->shots.size(), 1u);
    expectNear(recording->shots[0].ray, {0, 10, 0});
    EXPECT_EQ(hud("SetCursorSpread").size(), spreadCalls);
}

// reset drops what is pending without rays and keeps the mode and the clip state.
TEST_F(ShootMechanicTest, ResetDropsPendingShotsAndKeepsModeAndClip)
{
    load("shooting_mode = { 'SINGLE', 'AUTO' }, shooting_speed = 0.2, shot_delay = 0.5");
    step(false, true, true);
    step(true);
    message(ClipEmpty);
    EXPECT_EQ(shooter().pendingShots.size(), 1u);
    sink.calls.clear();
    weapon->reset();
    EXPECT_TRUE(shooter().pendingShots.empty());
    EXPECT_EQ(shooter().modeIndex, 1);
    EXPECT_TRUE(shooter().clipEmpty);
    EXPECT_FALSE(shooter().firing);
    EXPECT_EQ(hud("SetBlockadeOnCursor"), (std::vector<std::string>{"(0, false)"}));
    run(std::vector<bool>(30, false));
    EXPECT_TRUE(recording->shots.empty());
}

// The checkpoint keeps overheating, burst, mode and the fired mark; a mode index the list no
// longer holds reads as the first.
TEST_F(ShootMechanicTest, SaveAndLoad)
{
    load("shooting_mode = { 'SINGLE', 'AUTO' }, shooting_speed = 0.2, cursor_muzzle = { name = 'm', size_multiplier = 2 }");
    step(false, true, true);
    step(true);
    message(Overheated);
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    auto* loaded = static_cast<StdWeaponShootMechanic_Inst*>(other->findMechanic(StdWeaponShootMechanic_Intr::kKey));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->overheated);
    EXPECT_EQ(loaded->burstLeft, -1);
    EXPECT_EQ(loaded->modeIndex, 1);
    EXPECT_TRUE(loaded->firedOnce);
    EXPECT_TRUE(loaded->pendingShots.empty());

    sink.calls.clear();
    other->showHud(true);
    other->showHud(false);
    EXPECT_EQ(hud("SetCursorMuzzle"), (std::vector<std::string>{"(0, \"m\", 2)"}));
}

}  // namespace
