/*
 * Checks a weapon's projectile launcher from its script table through to the launches, messages,
 * animations and HUD calls it produces. A test builds a weapon with `load()`, drives it through
 * `step()` or `run()`, and then compares what the fixture's recorders collected, often next to the
 * launcher's own public fields. Launch, message and HUD records add up across steps, so expected
 * lists cover everything since the last load or explicit clear. The launcher's state is a count of
 * projectiles, two phase timers, a cycle flag and an armed flag; the tests follow these through
 * firing, blocking, a checkpoint and a HUD reset.
 */
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_system.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

using Inst = StdWeaponProjectileShootMechanic_Inst;
using Type = StdWeaponProjectileShootMechanic_Type;

const std::string kSaid = "data/mechanics/weapons/gun.gun: ";
// A cycle of a 0.05 s shot and a 0.05 s load at 30 steps a second: a launch every fifth step.
const std::string kCycle = "launch_node_name = 'muzzle', shooting_length = 0.05, loading_length = 0.05, "
                           "launch_initial_power = 0.6, projectile_name = 'harpoon', ";

class ProjectileShootTest : public launcher_test::LauncherTest {
protected:
    // Wraps the fields in a weapon table, loads it with this one family, and returns what was said
    // while loading, which is empty when there was nothing to report. Each call replaces the
    // weapon and its type and starts the launch list anew, so references taken from an earlier
    // load must not be used afterwards.
    std::string load(const std::string& fields)
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        // The family works directly on the fixture's own objects, which is why launches turn up in
        // `projectiles->launches` and camera actions in `actions.calls`.
        families.push_back(
            std::make_unique<StdWeaponProjectileShootMechanic_Intr>(projectiles.get(), &actions, avatar.get()));
        return loadFamilies("GUN_DATA = { object_path = 'p', STD_PROJECTILE_SHOOTING_MECHANIC = {" + fields +
                                "}, LOG = {} }",
                            std::move(families));
    }
    Type* launcherType() const { return mechanicType<Type>(); }
    Inst& launcher(StdWeaponInstance* w = nullptr) const
    {
        // The cast is unchecked and the result is dereferenced, so this needs a weapon whose table
        // loaded this mechanic. Without an argument it is the fixture's weapon; the checkpoint
        // test passes its restored copy.
        return *static_cast<Inst*>((w ? w : weapon.get())->findMechanic(StdWeaponProjectileShootMechanic_Intr::kKey));
    }
    void step(bool fire, StdWeaponInstance* w = nullptr)
    {
        // The input is set before the update, so a press counts in the same step: the first
        // `step(true)` on a fresh weapon already launches.
        input.press(0, fire);
        (w ? w : weapon.get())->update({0, 1, 0}, Ozra::float3x4::identity(), true);
    }
    // The launches so far after each step (fire held per entry).
    std::vector<size_t> run(const std::vector<bool>& held)
    {
        std::vector<size_t> out;
        for (bool fire : held) {
            step(fire);
            out.push_back(projectiles->launches.size());
        }
        return out;
    }
};

// Finds a parameter by name and returns a pointer into the list, or null if it is absent. The null
// result is how the test shows that the boolean parameter was dropped.
const Ozra::ScriptValue* param(const Ozra::ScriptParams& params, const std::string& name)
{
    for (const auto& p : params)
        if (p.name == name) return &p.value;
    return nullptr;
}

TEST_F(ProjectileShootTest, TableValuesAndNumbersWithoutDefault)
{
    EXPECT_EQ(load("shooting_anim = 'shoot', shooting_length = 0.5, loading_anim = 'load', loading_length = 1, "
                   "launch_node_name = 'muzzle', launch_initial_power = 0.75, projectile_name = 'harpoon', "
                   "shooting_mode = 'SINGLE', micro_move_action = 'kick', always_can_shoot = true, limit = '5', "
                   "affect_cursor = false, additional_parameters = { n = 2, t = 'barbed', s = '3.5', b = true }"),
              "");
    const Type& t = *launcherType();
    EXPECT_EQ(t.shootingAnimationName(), "shoot");
    EXPECT_FLOAT_EQ(t.shootingLength, 0.5f);
    EXPECT_EQ(t.loadingAnimationName(), "load");
    EXPECT_FLOAT_EQ(t.loadingLength, 1);
    EXPECT_EQ(t.launchNode(), "muzzle");
    EXPECT_FLOAT_EQ(t.launchPower, 0.75f);
    EXPECT_EQ(t.projectile(), "harpoon");
    EXPECT_EQ(t.mode(), "SINGLE");
    EXPECT_TRUE(t.microMove);
    EXPECT_EQ(t.cameraAction(), "kick");
    EXPECT_TRUE(t.alwaysCanShoot);
    EXPECT_EQ(t.limit, 5);
    EXPECT_FALSE(t.affectCursor);
    // A new instance takes its count from the type's limit, here given as the text '5' and read as
    // a number.
    EXPECT_EQ(launcher().projectilesLeft, 5);
    // A number, a plain text, a numeric text and a boolean: numbers, text, dropped.
    ASSERT_EQ(t.weaponParams.size(), 3u);
    ASSERT_NE(param(t.weaponParams, "n"), nullptr);
    EXPECT_EQ(param(t.weaponParams, "n")->type, Ozra::ScriptValue::kNumber);
    EXPECT_EQ(param(t.weaponParams, "n")->number, 2);
    ASSERT_NE(param(t.weaponParams, "t"), nullptr);
    EXPECT_EQ(param(t.weaponParams, "t")->text, "barbed");
    ASSERT_NE(param(t.weaponParams, "s"), nullptr);
    EXPECT_EQ(param(t.weaponParams, "s")->type, Ozra::ScriptValue::kNumber);
    EXPECT_EQ(param(t.weaponParams, "s")->number, 3.5);
    EXPECT_EQ(param(t.weaponParams, "b"), nullptr);

    struct Case {
        // The fields are added after a valid launch node, and `said` holds the messages in the
        // order they are expected.
        const char* fields;
        std::vector<std::string> said;  // each after the file's name
        std::function<void(const Type&)> check;
    };
    const Case cases[] = {
        {"",
         {"no shooting_length; it is 0", "no loading_length; it is 0", "no launch_initial_power; it is 0"},
         [](const Type& t) {
             EXPECT_EQ(t.shootingLength, 0);
             EXPECT_EQ(t.loadingLength, 0);
             EXPECT_EQ(t.launchPower, 0);
             EXPECT_EQ(t.limit, -1);
             EXPECT_FALSE(t.microMove);
             EXPECT_FALSE(t.alwaysCanShoot);
             EXPECT_TRUE(t.affectCursor);
             EXPECT_TRUE(t.weaponParams.empty());
         }},
        // A length of -1 would read as an idle timer and hold the cycle open for ever.
        {"shooting_length = 'x', loading_length = -1, launch_initial_power = 0/0",
         {"an unusable shooting_length; it is 0", "an unusable loading_length; it is 0",
          "an unusable launch_initial_power; it is 0"},
         [](const Type& t) {
             EXPECT_EQ(t.shootingLength, 0);
             EXPECT_EQ(t.loadingLength, 0);
             EXPECT_EQ(t.launchPower, 0);
         }},
        {"shooting_length = 1, loading_length = 0, launch_initial_power = -2, limit = 'many', always_can_shoot = 1, "
         "affect_cursor = 'no', projectile_name = 12, micro_move_action = {}",
         {},
         [](const Type& t) {
             // A negative power is accepted, unlike a negative length. The other odd values fall
             // back without a message: a limit that is no number means -1, a flag that is no
             // boolean keeps its default, and the number 12 becomes the text "12".
             EXPECT_EQ(t.launchPower, -2);
             EXPECT_EQ(t.limit, -1);
             EXPECT_FALSE(t.alwaysCanShoot);
             EXPECT_TRUE(t.affectCursor);
             EXPECT_EQ(t.projectile(), "12");
             EXPECT_FALSE(t.microMove);
         }},
        {"shooting_length = 1, loading_length = 1, launch_initial_power = 1, limit = 2.7",
         {},
         [](const Type& t) { EXPECT_EQ(t.limit, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::string expected;
        for (const std::string& line : c.said) expected += kSaid + line + "\n";
        // Every case names a node the model has, so the message about a missing node cannot mix
        // into the expected text.
        EXPECT_EQ(load(std::string("launch_node_name = 'muzzle', ") + c.fields), expected);
        ASSERT_NE(launcherType(), nullptr);
        c.check(*launcherType());
        // Said once per weapon type, not per instance.
        testing::internal::CaptureStderr();
        type->createInstance(1, nullptr, runtime.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// "limit" 3, "SINGLE": three presses, three launches from the muzzle along the weapon's forward
// axis, the counts 2, 1, 0; a fourth press nothing; projectiles held until the third cycle ends.
TEST_F(ProjectileShootTest, ALimitedSingleShotLauncher)
{
    load(kCycle + "shooting_mode = 'SINGLE', limit = 3, shooting_anim = 'shoot', loading_anim = 'load', "
                  "micro_move_action = 'kick', additional_parameters = { kind = 'barb' }");
    // The weapon turned a quarter about z and standing at (1, 2, 3).
    Ozra::float3x4 pose = Ozra::float3x4::identity();
    // A local point (x, y, z) becomes (1 - y, 2 + x, 3 + z). The launch position (0, 2.5, 3) below
    // is therefore the local point (0.5, 1, 0), and the local y axis comes out as the direction
    // (-1, 0, 0).
    pose(0, 0) = 0, pose(0, 1) = -1, pose(1, 0) = 1, pose(1, 1) = 0;
    pose(0, 3) = 1, pose(1, 3) = 2, pose(2, 3) = 3;
    weapon->setTransform(pose);
    ProjectileQuery& query = *stdWeaponProjectileQuery();
    // The shot counter is shared by the whole program and may already have advanced, so ids are
    // compared relative to its value here. Each launch takes one id, which makes the third
    // `firstId + 2`.
    const int firstId = OnRSystem::nextShotId;

    step(true);
    ASSERT_EQ(projectiles->launches.size(), 1u);
    // This refers to an entry inside the launch list, so it is read only before the next launch
    // adds to that list.
    const auto& shot = projectiles->launches[0];
    EXPECT_EQ(shot.type, "harpoon");
    EXPECT_FLOAT_EQ(shot.power, 0.6f);
    EXPECT_EQ(shot.shooter, 0);
    EXPECT_EQ(shot.accuracyId, firstId);
    EXPECT_NEAR(shot.transform(0, 3), 0, 1e-6);
    EXPECT_NEAR(shot.transform(1, 3), 2.5, 1e-6);
    EXPECT_NEAR(shot.transform(2, 3), 3, 1e-6);
    EXPECT_NEAR(shot.direction.x, -1, 1e-6);
    EXPECT_NEAR(shot.direction.y, 0, 1e-6);
    EXPECT_NEAR(shot.direction.z, 0, 1e-6);
    // Compares addresses: the launch is handed the type's own parameter list, not a copy of it.
    EXPECT_EQ(shot.params, &launcherType()->weaponParams);
    EXPECT_EQ(heard(), (std::vector<std::string>{"playAnimation shoot", "message 7", "message 2"}));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"kick 0.050000 0"}));
    // The weapon's name is recorded at its first launch only; after three launches the list still
    // has one entry.
    EXPECT_EQ(launcherRuntime->record.weaponNames, (std::vector<std::string>{"gun"}));

    log.clear();
    EXPECT_EQ(run({false, false, false, false, false}), (std::vector<size_t>{1, 1, 1, 1, 1}));
    EXPECT_EQ(heard(), (std::vector<std::string>{"playAnimation load", "message 6", "message 1"}));
    // Clearing `log` does not clear the HUD calls, so this list still spans the whole cycle from
    // the launch onwards.
    EXPECT_EQ(hud("ChangeCursorMode"), (std::vector<std::string>{"(0, false)", "(0, true)"}));

    EXPECT_EQ(run({true, false, false, false, false, false}), (std::vector<size_t>{2, 2, 2, 2, 2, 2}));
    step(true);
    EXPECT_EQ(projectiles->launches.size(), 3u);
    EXPECT_EQ(projectiles->launches[2].accuracyId, firstId + 2);
    // The count goes to the HUD once per launch, already lowered by the projectile just fired.
    EXPECT_EQ(hud("SetProjectilesNum"), (std::vector<std::string>{"(0, 2)", "(0, 1)", "(0, 0)"}));
    // The third cycle still runs: the avatar still sees projectiles until it has ended.
    int steps = 0;
    // The bound of 20 steps ends the loop even if the cycle never closes. The count is already 0
    // here, so the query has to look at the running cycle too.
    while (launcher().inCycle && steps < 20) {
        EXPECT_TRUE(query.hasProjectilesLeft(*weapon));
        step(false);
        ++steps;
    }
    // The two phases add up to 0.1 s, which is three steps of time, yet the cycle closes on the
    // fifth step after the launch.
    EXPECT_EQ(steps, 5);
    EXPECT_FALSE(query.hasProjectilesLeft(*weapon));
    EXPECT_EQ(run({true, false, true}), (std::vector<size_t>{3, 3, 3}));
    EXPECT_EQ(launcherRuntime->record.weaponNames.size(), 1u);
}

// "AUTO" held: a launch each time both phases have run out; code 8 stops it until code 6
// unless "always_can_shoot".
TEST_F(ProjectileShootTest, AutoFireAndWhatStopsIt)
{
    load(kCycle + "shooting_mode = 'AUTO'");
    const std::vector<bool> held(11, true);
    // Launches fall on steps 1, 6 and 11, so the run ends with a cycle that has just begun.
    EXPECT_EQ(run(held), (std::vector<size_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
    // Let go: the running cycle ends and nothing follows.
    EXPECT_EQ(run(std::vector<bool>(8, false)), std::vector<size_t>(8, 3));
    EXPECT_TRUE(stdWeaponProjectileQuery()->hasProjectilesLeft(*weapon));  // unlimited
    // The value -1 stands for no limit: launches do not lower it, and no count is sent to the HUD.
    EXPECT_EQ(launcher().projectilesLeft, -1);
    EXPECT_TRUE(hud("SetProjectilesNum").empty());

    for (const char* always : {"false", "true"}) {
        SCOPED_TRACE(always);
        load(kCycle + "shooting_mode = 'AUTO', always_can_shoot = " + always);
        // Sent before the first step, so without `always_can_shoot` not even the first press
        // launches.
        message(ClipEmpty);
        const bool keeps = std::string(always) == "true";
        EXPECT_EQ(run(held), keeps ? (std::vector<size_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3})
                                   : std::vector<size_t>(11, 0));
        // From here only the step after the release message counts. With `always_can_shoot` the
        // eleventh step has just launched, so the twelfth falls inside that cycle and adds
        // nothing.
        projectiles->launches.clear();
        message(FiringEnabled);
        step(true);
        EXPECT_EQ(projectiles->launches.size(), keeps ? 0u : 1u);  // keeps: mid-cycle
    }
}

// A blocked aim launches nothing and blinks the mark; the held action fires at the first free
// step, after which one false ends the marks.
TEST_F(ProjectileShootTest, BlockedAimBlinksAndHoldsTheLaunch)
{
    write("data/ai/target.lua", "Target = {} Target.__index = Target\n");
    write("data/mechanics/avatar/config.lua",
          "SOUNDS = {} SHOOTING_BLOCKING = { ray_range = 5, materials = { 'concrete' } }\n");
    // The wall stands at x = 2, within the ray range of 5, and its material is on the blocking
    // list. The text is split in two because a hex escape takes in every hex digit that follows,
    // and the "c" of "concrete" is one.
    object({{"wall", "0.5\x1Fx\x1F" "concrete", 0, {2, 0, 0}}});
    testing::internal::CaptureStderr();
    avatar->onLevelLoaded();
    // Ends the capture and drops whatever loading the level said, which is not under test.
    testing::internal::GetCapturedStderr();
    load(kCycle + "shooting_mode = 'AUTO'");
    avatar->slot(0)->aimOrigin = {0, 0, 0};
    avatar->slot(0)->aimDirection = {1, 0, 0};

    EXPECT_EQ(run({true, true, true}), (std::vector<size_t>{0, 0, 0}));
    avatar->slot(0)->aimDirection = {-1, 0, 0};
    // Fire has been held all along, so no new press is needed: the first free step launches and
    // the second is already inside the cycle.
    EXPECT_EQ(run({true, true}), (std::vector<size_t>{1, 1}));
    // The three blocked steps give true, false, true; the first free step gives the last false,
    // and the second sends nothing.
    EXPECT_EQ(hud("SetBlockadeOnCursor"),
              (std::vector<std::string>{"(0, true)", "(0, false)", "(0, true)", "(0, false)"}));
}

// A checkpoint keeps the count and the fired mark; the running cycle is gone.
TEST_F(ProjectileShootTest, CheckpointKeepsCountAndFiredMark)
{
    load(kCycle + "shooting_mode = 'SINGLE', limit = 3");
    step(true);
    ASSERT_TRUE(launcher().inCycle);
    // The copy is a separate weapon, but its launches go into the same list as the original's,
    // hence the total of 2 further down.
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    Inst& loaded = launcher(other.get());
    EXPECT_EQ(loaded.projectilesLeft, 2);
    EXPECT_TRUE(loaded.firedOnce);
    EXPECT_EQ(loaded.shotTimer, -1);
    EXPECT_EQ(loaded.loadTimer, -1);
    EXPECT_FALSE(loaded.inCycle);
    EXPECT_TRUE(loaded.armed);

    launcherRuntime->record.weaponNames.clear();
    // The fire input is still down from before the checkpoint, so it is let go first to make the
    // next step a fresh press.
    step(false, other.get());
    step(true, other.get());
    EXPECT_EQ(projectiles->launches.size(), 2u);
    EXPECT_EQ(loaded.projectilesLeft, 1);
    // The restored fired mark keeps the weapon's name from being recorded a second time.
    EXPECT_TRUE(launcherRuntime->record.weaponNames.empty());
}

// showHud (true) shows a count only when there is one left to show, and resets in every case.
TEST_F(ProjectileShootTest, ShowHudShowsTheCountAndResets)
{
    struct Case {
        const char* limit;
        int left;
        std::vector<std::string> set, show;
    };
    const Case cases[] = {
        {"limit = 5", 5, {"(0, 5)"}, {"(0, true)"}},
        {"limit = 5", 0, {}, {}},
        {"", -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit + std::to_string(c.left));
        load(kCycle + "shooting_mode = 'SINGLE', " + c.limit);
        // Sets up by hand a weapon in mid-cycle that is not armed, so that the reset done by
        // `showHud(true)` becomes visible. A count of 0 or -1 must not reach the HUD.
        launcher().projectilesLeft = c.left;
        launcher().inCycle = true;
        launcher().shotTimer = 0.3f;
        launcher().armed = false;
        weapon->showHud(true);
        EXPECT_EQ(hud("SetProjectilesNum"), c.set);
        EXPECT_EQ(hud("ShowProjectilesNum"), c.show);
        EXPECT_FALSE(launcher().inCycle);
        EXPECT_EQ(launcher().shotTimer, -1);
        EXPECT_TRUE(launcher().armed);
        EXPECT_EQ(hud("SetBlockadeOnCursor"), (std::vector<std::string>{"(0, false)"}));
        sink.calls.clear();
        weapon->showHud(false);
        // Hiding is sent in every case, even where the count was never shown.
        EXPECT_EQ(hud("ShowProjectilesNum"), (std::vector<std::string>{"(0, false)"}));
    }
}

// What never launches: a model without the launch node (said once, when the weapon is made), a
// mode that is neither "AUTO" nor "SINGLE", and an empty weapon.
TEST_F(ProjectileShootTest, WeaponsThatNeverLaunch)
{
    const std::pair<std::string, std::string> cases[] = {
        {"launch_node_name = 'nozzle', shooting_length = 0, loading_length = 0, launch_initial_power = 1, "
         "shooting_mode = 'SINGLE', limit = 2",
         kSaid + "the model has no launch node \"nozzle\"; the weapon launches nothing\n"},
        {kCycle + "shooting_mode = 'BURST'", ""},
        {kCycle + "shooting_mode = 'AUTO', limit = 0", ""},
    };
    for (const auto& [fields, said] : cases) {
        SCOPED_TRACE(fields);
        EXPECT_EQ(load(fields), said);
        testing::internal::CaptureStderr();
        auto second = type->createInstance(1, nullptr, runtime.get());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const int left = launcher().projectilesLeft;
        // The press, release and second press would set off both "SINGLE" and "AUTO" weapons, so
        // the zeros do not come from a missing fresh press.
        EXPECT_EQ(run({true, false, true, true}), (std::vector<size_t>{0, 0, 0, 0}));
        // A weapon that cannot launch must not use up its count either: it stays at 2, -1 and 0 in
        // the three cases.
        EXPECT_EQ(launcher().projectilesLeft, left);
        EXPECT_TRUE(heard().empty());
        EXPECT_TRUE(hud("ChangeCursorMode").empty());
    }
}

}  // namespace
