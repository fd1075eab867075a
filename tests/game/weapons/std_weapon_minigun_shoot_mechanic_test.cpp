#include "game/weapons/std_weapon_minigun_shoot_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/player/recording_menu_sink.h"
#include "tests/game/weapons/shot_fixture.h"
#include "tests/game/weapons/weapon_test_families.h"

namespace {

using shot_test::expectNear;
using weapon_test::kStep;
using Inst = StdWeaponMinigunShootMechanic_Inst;

// One second of spin-up, 10 volleys a second of three rays on a ring of radius 0.5, the cursor
// turning up to 360 degrees a second, a camera kick with every volley.
const std::string kTable =
    "acceleration_anim = 'up', deceleration_anim = 'down', acceleration_anim_length = 1, shooting_anim = 'spin', "
    "shooting_anim_length = 0.5, shots_per_second = 10, shots_in_shot = 3, cursor_acceleration = 360, "
    "shooting_radius = 0.5, range = 100, micro_move_action = 'kick'";

class MinigunTest : public shot_test::ShotTest {
protected:
    // Loads the weapon with kTable and then the fields (a later key wins); what loading said.
    std::string load(const std::string& fields)
    {
        return loadTable(StdWeaponMinigunShootMechanic_Intr::kKey, kTable + ", " + fields,
                         std::make_unique<StdWeaponMinigunShootMechanic_Intr>(&actions, nullptr));
    }
    StdWeaponMinigunShootMechanic_Type* gunType() const { return mechanicType<StdWeaponMinigunShootMechanic_Type>(); }
    Inst& gun() const
    {
        return *static_cast<Inst*>(weapon->findMechanic(StdWeaponMinigunShootMechanic_Intr::kKey));
    }
    // The recording family after the gun.
    weapon_test::TestMechanic& logged() const { return weapon_test::mechanicAt(*weapon, 1); }
    // Steps with fire as given until the gun is in the state; the steps taken (at most limit).
    int stepUntil(bool fire, int state, int limit = 200)
    {
        int steps = 0;
        while (steps < limit) {
            step(fire);
            ++steps;
            if (gun().spinState == state) break;
        }
        return steps;
    }
    size_t heard(const std::string& entry) const { return size_t(std::count(log.begin(), log.end(), entry)); }
    // The gun's saved texts after the type's reference.
    std::vector<std::string> savedTexts(StdWeaponInstance& held) const
    {
        StateStore store;
        type->saveLinks(store);
        held.save(store);
        const auto key = reinterpret_cast<uintptr_t>(held.findMechanic(StdWeaponMinigunShootMechanic_Intr::kKey));
        std::vector<std::string> out;
        for (size_t i = 1; i < store.valueCount(key); ++i) out.push_back(store.getText(key, int(i)));
        return out;
    }
};

// A ray's angle on the ring around the view axis, in degrees from 0 to 360: the view turns the
// ring's (sin, 0, cos) into (0, sin, cos) about the camera at (1, 2, 3).
float ringAngle(const Ozra::float3& origin, float radius)
{
    const float degrees = std::atan2((origin.y - 2) / radius, (origin.z - 3) / radius) * 180 / std::numbers::pi_v<float>;
    return degrees < 0 ? degrees + 360 : degrees;
}

TEST_F(MinigunTest, LoaderReadsTheTableAndSaysWhatItCannotUse)
{
    struct Case {
        const char* fields;  // over kTable, or the whole table when it starts with '!'
        std::vector<std::string> said;
        bool fires;
        std::function<void(const StdWeaponMinigunShootMechanic_Type&)> check;
    };
    const Case cases[] = {
        {"penetration = 3, splash_damage = { radius = 2 }, additional_parameters = { kind = 'mini' }", {}, true,
         [](const auto& t) {
             EXPECT_FLOAT_EQ(t.spinUpTime, 1);
             EXPECT_EQ(t.accelerationAnimation, "up");
             EXPECT_EQ(t.decelerationAnimation, "down");
             EXPECT_EQ(t.shootingAnimation, "spin");
             EXPECT_FLOAT_EQ(t.shootingAnimationLength, 0.5f);
             EXPECT_EQ(t.shotsPerSecond, 10);
             EXPECT_EQ(t.shotsInShot, 3);
             EXPECT_FLOAT_EQ(t.cursorAcceleration, 360);
             EXPECT_FLOAT_EQ(t.shootingRadius, 0.5f);
             EXPECT_EQ(t.penetration, 3);  // not scaled by 255
             EXPECT_FLOAT_EQ(t.shotDelay, 0);
             EXPECT_FLOAT_EQ(t.range, 100);
             EXPECT_FLOAT_EQ(t.decalSize, 0.1f);
             EXPECT_FLOAT_EQ(t.damage, 5);
             EXPECT_FLOAT_EQ(t.force, 5);
             EXPECT_FLOAT_EQ(t.particlePower + t.particleIntensity + t.particleSize, 15);
             EXPECT_FLOAT_EQ(t.splashRadius, 2);
             EXPECT_FLOAT_EQ(t.splashImpulse, 0);
             EXPECT_FLOAT_EQ(t.splashDamage, 0);
             EXPECT_TRUE(t.microMove);
             EXPECT_EQ(t.weaponParams.size(), 1u);
         }},
        {"!",
         {"no acceleration_anim_length; it is 0", "no shooting_anim_length; it is 0",
          "no shots_per_second; the weapon fires no volleys", "no shots_in_shot; the weapon fires no volleys",
          "no cursor_acceleration; it is 0", "no shooting_radius; it is 0"},
         false,
         [](const auto& t) {
             EXPECT_FLOAT_EQ(t.spinUpTime, 0);
             EXPECT_FLOAT_EQ(t.cursorAcceleration, 0);
             EXPECT_FLOAT_EQ(t.shootingRadius, 0);
             EXPECT_EQ(t.shotsInShot, 0);
         }},
        {"shots_in_shot = 100", {"shots_in_shot above 64; it reads 64"}, true,
         [](const auto& t) { EXPECT_EQ(t.shotsInShot, 64); }},
        {"shots_per_second = 0", {"shots_per_second below 1; the weapon fires no volleys"}, false, nullptr},
        {"shots_in_shot = -2", {"shots_in_shot below 1; the weapon fires no volleys"}, false, nullptr},
        {"shots_in_shot = 0.5", {"shots_in_shot below 1; the weapon fires no volleys"}, false, nullptr},
        {"shots_per_second = 'fast'", {"an unusable shots_per_second; the weapon fires no volleys"}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        clearWeaponInterpreters();
        const bool whole = c.fields[0] == '!';
        const std::string said =
            whole ? loadTable(StdWeaponMinigunShootMechanic_Intr::kKey, "",
                              std::make_unique<StdWeaponMinigunShootMechanic_Intr>(&actions, nullptr))
                  : load(c.fields);
        std::string expected;
        for (const std::string& line : c.said) expected += "data/mechanics/weapons/gun.gun: " + line + "\n";
        EXPECT_EQ(said, expected);
        ASSERT_NE(gunType(), nullptr);
        if (c.check) c.check(*gunType());
        EXPECT_EQ(gunType()->firesVolleys(), c.fires);

        // Held for two seconds: the gun spins, and fires only with volleys to fire.
        run(std::vector<bool>(60, true));
        EXPECT_EQ(recording->shots.empty(), !c.fires);
        EXPECT_EQ(heard("LOG:message 4") != 0, c.fires);
    }
}

// Spin-up of 1 s: 30 spin-up updates after the press, the switch to firing with one
// "ChangeCursorMode" (false), the first volley in the next update; the frames of the spin-up
// are shown at their fraction, the firing loop starts, the next volley follows 0.1 s later.
TEST_F(MinigunTest, HoldingFireSpinsUpThenFiresVolleys)
{
    load("shot_delay = 0");
    int firstVolley = 0, switched = 0;
    for (int n = 1; n <= 40 && !firstVolley; ++n) {
        step(true);
        if (!switched && gun().spinState == Inst::Firing) switched = n;
        if (!recording->shots.empty()) firstVolley = n;
    }
    EXPECT_NEAR(switched, 31, 1);
    EXPECT_EQ(firstVolley, switched + 1);
    EXPECT_EQ(hud("ChangeCursorMode"), (std::vector<std::string>{"(0, false)"}));
    EXPECT_EQ(heard("LOG:showAnimationFrame up"), size_t(switched - 1));
    const std::vector<float>& fractions = logged().fractions;
    ASSERT_FALSE(fractions.empty());
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_NEAR(fractions.front(), kStep, 1e-5);
    EXPECT_LT(fractions[fractions.size() - 2], 1);
    EXPECT_GE(fractions.back(), 1);
    EXPECT_EQ(heard("LOG:playAnimation spin"), 1u);
    EXPECT_EQ(heard("LOG:message 4"), 3u);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"kick 0.100000 0"}));
    EXPECT_EQ(recording->record.weaponNames, (std::vector<std::string>{"gun"}));
    ASSERT_EQ(recording->shots.size(), 3u);
    for (const auto& shot : recording->shots) {
        EXPECT_EQ(shot.accuracyId, recording->shots[0].accuracyId);
        expectNear(shot.ray, {0, 100, 0});
        EXPECT_FLOAT_EQ(shot.decalSize, 0.1f);
        EXPECT_TRUE(shot.effects);
    }

    // The next volley once 0.1 s has been counted off, with a new shot id.
    int next = 0;
    while (recording->shots.size() == 3 && next < 10) {
        step(true);
        ++next;
    }
    EXPECT_GE(next, 4);
    EXPECT_LE(next, 5);
    ASSERT_EQ(recording->shots.size(), 6u);
    EXPECT_EQ(recording->shots[3].accuracyId, recording->shots[0].accuracyId + 1);
    EXPECT_EQ(hud("ChangeCursorMode").size(), 1u);
    EXPECT_EQ(gunType()->countersText(), "volleys 2, rays 6, spin-downs 0");
}

// The rays of a volley start on the ring at the cursor's angle plus 360 i / n degrees (integer
// division), all along the aim; the HUD's cursor ring is drawn at that angle with n marks.
TEST_F(MinigunTest, RaysStartOnTheRingTurnedByTheCursor)
{
    const std::vector<std::vector<float>> cases = {{0, 120, 240}, {0, 51, 102, 154, 205, 257, 308}};
    for (const std::vector<float>& angles : cases) {
        const int n = int(angles.size());
        SCOPED_TRACE(n);
        clearWeaponInterpreters();
        load("acceleration_anim_length = 0, shots_in_shot = " + std::to_string(n));
        run({true, true, true});
        ASSERT_EQ(recording->shots.size(), size_t(n));
        const float cursor = gun().cursorAngle;
        EXPECT_GT(cursor, 0);  // the ring has turned
        std::vector<float> seen, expected;
        for (const auto& shot : recording->shots) {
            seen.push_back(ringAngle(shot.origin, 0.5f));
            EXPECT_NEAR(shot.origin.x, 1, 1e-5);
            expectNear(shot.ray, {0, 100, 0});
        }
        for (float a : angles) expected.push_back(std::fmod(a + cursor, 360.0f));
        std::sort(seen.begin(), seen.end());
        std::sort(expected.begin(), expected.end());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(seen[size_t(i)], expected[size_t(i)], 1e-3);

        sink.calls.clear();
        weapon->draw();
        EXPECT_EQ(hud("SetCursorRotation"),
                  (std::vector<std::string>{ozra_test_player::RecordingMenuSink::text({0, cursor, n}).substr(1)}));
    }
}

// Letting go right after pressing (spinTime 0.05 of 2 s): mirrored to 0.95, cut to 0.8, so the
// spin-down lasts 0.2 of the spin-up time (12 steps); letting go at full speed: the whole second,
// and the cursor's speed falls back by what the spin-up added. "ChangeCursorMode" (true) and the
// spin-down frame go in every step of it.
TEST_F(MinigunTest, LettingGoSpinsDown)
{
    struct Case {
        const char* name;
        const char* fields;
        int held;        // steps with fire held before the release
        int spinDown;    // steps from the release to idle (the last may fall one later)
        float afterRelease;  // spinTime after the release step; negative: not checked
    };
    const Case cases[] = {
        {"right after pressing", "acceleration_anim_length = 2", 4, 12, 1.6f + kStep},
        {"at full speed", "", 45, 30, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearWeaponInterpreters();
        load(c.fields);
        run(std::vector<bool>(size_t(c.held), true));
        const float speed = gun().cursorSpeed;
        sink.calls.clear();
        log.clear();
        step(false);
        EXPECT_EQ(gun().spinState, Inst::SpinningDown);
        if (c.afterRelease >= 0) {
            EXPECT_NEAR(gun().spinTime, c.afterRelease, 1e-4);
        }
        const int steps = 1 + stepUntil(false, Inst::Idle);
        EXPECT_GE(steps, c.spinDown);
        EXPECT_LE(steps, c.spinDown + 1);
        EXPECT_EQ(hud("ChangeCursorMode"), std::vector<std::string>(size_t(steps), "(0, true)"));
        EXPECT_EQ(heard("LOG:showAnimationFrame down"), size_t(steps));
        EXPECT_NEAR(gun().cursorSpeed, speed - 360 * kStep * steps, 1e-2);
        if (c.afterRelease < 0) {
            EXPECT_NEAR(gun().cursorSpeed, 0, 360 * kStep + 1e-2);
        }
        EXPECT_EQ(gunType()->countersText().substr(gunType()->countersText().find("spin-downs")), "spin-downs 1");
    }
}

// Overheating while firing spins down over the whole spin-up time (no cut) with fire held; while
// overheated the held fire does nothing else; cooled down, it spins up again.
TEST_F(MinigunTest, OverheatSpinsDownAndHoldsFire)
{
    load("shot_delay = 0");
    run(std::vector<bool>(40, true));
    const size_t fired = recording->shots.size();
    ASSERT_GT(fired, 0u);
    message(Overheated);
    const int steps = stepUntil(true, Inst::Idle);
    EXPECT_GE(steps, 30);
    EXPECT_LE(steps, 31);
    run(std::vector<bool>(30, true));
    EXPECT_EQ(gun().spinState, Inst::Idle);
    EXPECT_EQ(recording->shots.size(), fired);
    message(CooledDown);
    step(true);
    EXPECT_EQ(gun().spinState, Inst::SpinningUp);
}

// The clip running out at the second ray of the second volley: the third ray is not recorded,
// the spin-down ends in that very update with one "ChangeCursorMode" (true), and held fire does
// nothing more.
TEST_F(MinigunTest, ClipRunningOutInsideAVolley)
{
    load("shot_delay = 0");
    int rounds = 0;
    logged().onMessageDo = [&](int32_t code) {
        if (code == RoundFired && ++rounds == 5) message(ClipEmpty);
    };
    int steps = 0;
    while (recording->shots.size() <= 3 && steps < 100) {
        step(true);
        ++steps;
    }
    EXPECT_EQ(recording->shots.size(), 5u);
    EXPECT_EQ(gun().spinState, Inst::Idle);
    EXPECT_EQ(hud("ChangeCursorMode"), (std::vector<std::string>{"(0, false)", "(0, true)"}));
    run(std::vector<bool>(30, true));
    EXPECT_EQ(recording->shots.size(), 5u);
    EXPECT_EQ(hud("ChangeCursorMode").size(), 2u);
    EXPECT_EQ(gunType()->countersText(), "volleys 2, rays 5, spin-downs 1");
}

// reset drops the pending rays (none is cast) and clears the clip and heat marks, but leaves the
// spin, its times and the cursor as they were.
TEST_F(MinigunTest, ResetDropsPendingRaysAndKeepsTheSpin)
{
    load("shot_delay = 0.5");
    while (gun().pendingShots.empty() && recording->shots.empty() && log.size() < 1000) step(true);
    message(ClipEmpty);
    message(Overheated);
    const auto spin = [](const Inst& g) {
        return std::vector<float>{float(g.spinState), g.spinTime, g.volleyTimer, g.shootingAnimTimer, g.cursorSpeed,
                                  g.cursorAngle, float(g.firedOnce)};
    };
    const std::vector<float> before = spin(gun());
    weapon->reset();
    EXPECT_TRUE(gun().pendingShots.empty());
    EXPECT_TRUE(gun().canFire);
    EXPECT_FALSE(gun().overheated);
    EXPECT_EQ(gun().spinState, Inst::Firing);
    EXPECT_EQ(spin(gun()), before);
    run(std::vector<bool>(30, false));
    EXPECT_TRUE(recording->shots.empty());
}

// A checkpoint taken with rays pending: the restored gun has them (their shot forgotten: id -1)
// and casts them when their delay runs out; the spin and the cursor come back.
TEST_F(MinigunTest, CheckpointWithPendingRays)
{
    load("shot_delay = 1");
    run(std::vector<bool>(36, true));  // volleys at the 32nd and 36th steps
    ASSERT_EQ(gun().pendingShots.size(), 6u);
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    auto* restored = static_cast<Inst*>(other->findMechanic(StdWeaponMinigunShootMechanic_Intr::kKey));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->pendingShots.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const MinigunShot& a = gun().pendingShots[i];
        const MinigunShot& b = restored->pendingShots[i];
        EXPECT_NEAR(b.delay, a.delay, 1e-6);
        expectNear(b.direction, a.direction, 1e-6f);
        expectNear(b.origin, a.origin, 1e-6f);
        EXPECT_EQ(b.accuracyId, -1);
    }
    EXPECT_EQ(restored->spinState, Inst::Firing);
    EXPECT_NEAR(restored->cursorAngle, gun().cursorAngle, 1e-5);
    EXPECT_NEAR(restored->cursorSpeed, gun().cursorSpeed, 1e-5);
    EXPECT_TRUE(restored->firedOnce);

    for (int n = 0; n < 35; ++n) other->update(aim, view, false);
    ASSERT_EQ(recording->shots.size(), 6u);
    for (const auto& shot : recording->shots) EXPECT_EQ(shot.accuracyId, -1);
}

// The values are saved as "%f" texts and read back with atof: what six decimals hold comes back
// exactly, and a saved copy saves the very same texts again.
TEST_F(MinigunTest, CheckpointTextsReadBackExactly)
{
    load("");
    Inst& g = gun();
    g.pendingShots = {MinigunShot{{0.375f, {0, 1, 0}, {1.5f, 2.25f, -3.125f}}, 7}};
    g.canFire = false;
    g.overheated = true;
    g.spinState = Inst::SpinningDown;
    g.spinTime = 0.25f;
    g.volleyTimer = -0.125f;
    g.shootingAnimTimer = 0.5f;
    g.cursorSpeed = 270.5f;
    g.cursorAngle = 359.75f;
    g.firedOnce = true;
    const std::vector<std::string> texts = savedTexts(*weapon);
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "0.375000", "0.000000", "1.000000", "0.000000", "1.500000",
                                               "2.250000", "-3.125000", "false", "true", "3", "0.250000",
                                               "-0.125000", "0.500000", "270.500000", "359.750000", "1.000000",
                                               "true"}));
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    const Inst& r = *static_cast<Inst*>(other->findMechanic(StdWeaponMinigunShootMechanic_Intr::kKey));
    ASSERT_EQ(r.pendingShots.size(), 1u);
    EXPECT_EQ(r.pendingShots[0].delay, 0.375f);
    EXPECT_EQ(r.pendingShots[0].origin.y, 2.25f);
    EXPECT_EQ(r.pendingShots[0].origin.z, -3.125f);
    EXPECT_FALSE(r.canFire);
    EXPECT_TRUE(r.overheated);
    EXPECT_EQ(r.spinState, Inst::SpinningDown);
    EXPECT_EQ(r.spinTime, 0.25f);
    EXPECT_EQ(r.volleyTimer, -0.125f);
    EXPECT_EQ(r.shootingAnimTimer, 0.5f);
    EXPECT_EQ(r.cursorSpeed, 270.5f);
    EXPECT_EQ(r.cursorAngle, 359.75f);
    EXPECT_EQ(r.intervalFactor, 1.0f);
    EXPECT_TRUE(r.firedOnce);
    EXPECT_EQ(savedTexts(*other), texts);

    // A value six decimals do not hold comes back as its text says, and stays so.
    g.spinTime = 1.0f / 30.0f;
    EXPECT_EQ(savedTexts(*weapon)[11], "0.033333");
    const std::unique_ptr<StdWeaponInstance> third = restoredCopy();
    EXPECT_EQ(static_cast<Inst*>(third->findMechanic(StdWeaponMinigunShootMechanic_Intr::kKey))->spinTime,
              float(0.033333));
    EXPECT_EQ(savedTexts(*third), savedTexts(*weapon));
}

// Spin-up and firing loop of no time: the spin-up is complete at its first step and the spin-down
// at its first (frames at fraction 1, no division); no firing animation is played.
TEST_F(MinigunTest, LengthsOfNoTimeCompleteAtOnce)
{
    for (const char* length : {"0", "-1"}) {
        SCOPED_TRACE(length);
        clearWeaponInterpreters();
        load(std::string("shot_delay = 0, acceleration_anim_length = ") + length + ", shooting_anim_length = " + length);
        step(true);
        step(true);
        EXPECT_EQ(gun().spinState, Inst::Firing);
        step(true);
        EXPECT_EQ(recording->shots.size(), 3u);
        step(false);
        EXPECT_EQ(gun().spinState, Inst::Idle);
        EXPECT_EQ(logged().fractions, (std::vector<float>{1, 1}));
        EXPECT_EQ(heard("LOG:playAnimation spin"), 0u);
        EXPECT_EQ(hud("ChangeCursorMode"), (std::vector<std::string>{"(0, false)", "(0, true)"}));
    }
}

}  // namespace
