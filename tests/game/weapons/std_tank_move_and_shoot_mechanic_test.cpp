// The tank's turret and second gun: the table and its missing numbers, the two objects' layers per
// player, the shot and cooldown cycle by update counts, the firing messages, the turret cursor's
// chase, the animations split between the two objects, the HUD calls and the launches.
#include "game/weapons/std_tank_move_and_shoot_mechanic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

using Inst = StdTankMoveAndShootMechanic_Inst;
using Type = StdTankMoveAndShootMechanic_Type;
using Ozra::float3;
using Ozra::float3x4;

const std::string kCursorPath = "hud/T_PLAYER_HUD 1/tank_cursor";
// The demo tank's table but for the numbers a test sets.
const std::string kTank = "layers = { 'turret' }, cursor = 'tank_cursor', shooting_anim = 'fire', "
                          "launch_node_name = 'barrel_end', launch_initial_power = 40, projectile_name = 'shell', "
                          "idle_anim = 'idle', additional_parameters = { damage = '25', kind = 'he' }, ";

ExtendedObjAnimation clip(const char* name, float start, float end)
{
    ExtendedObjAnimation a;
    a.name = name;
    a.start = start;
    a.end = end;
    return a;
}

class TankMechanicTest : public launcher_test::LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        // Layers: the turret, the second gun ("0") and a part neither shows.
        model = std::make_unique<ExtendedObj>(&textures, nullptr);
        ozra_test::MemoryFile file(script_test::scriptModel(
            {"turret", "0", "hull"}, {{"barrel_end", 0, {0, 2, 0.5f}}, {"hull_light", 2, {0, 0, 0}}}));
        model->ObjectLoader::load(&file, false);
        model->layerNames = {"turret", "0", "hull"};
        model->layerGroups = {{0}, {1}, {2}};
        model->animations = {clip("idle", 0, 9), clip("fire", 10, 40), clip("MG_SHOT", 50, 56)};
    }

    std::string load(const std::string& fields)
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        families.push_back(std::make_unique<StdTankMoveAndShootMechanic_Intr>(projectiles.get(), &actions));
        return loadFamilies("GUN_DATA = { object_path = 'p', TANK_MOVE_AND_SHOOT_MECHANIC = {" + fields +
                                "}, LOG = {} }",
                            std::move(families));
    }
    Type* tankType() const { return mechanicType<Type>(); }
    Inst& tank(StdWeaponInstance* w = nullptr) const
    {
        return *static_cast<Inst*>((w ? w : weapon.get())->findMechanic(StdTankMoveAndShootMechanic_Intr::kKey));
    }
    void step(bool fire, const float3& aim = {0, 1, 0})
    {
        input.press(0, fire);
        weapon->update(aim, float3x4::identity(), true);
    }
    // The updates (from 1) in which a launch left, and those in which the ready look came, over
    // count updates with the action held.
    void holdFor(int count, std::vector<int>& shots, std::vector<int>& readyLooks)
    {
        for (int i = 1; i <= count; ++i) {
            const size_t launches = projectiles->launches.size();
            sink.calls.clear();
            step(true);
            if (projectiles->launches.size() > launches) shots.push_back(i);
            for (const std::string& c : sink.calls)
                if (c == kCursorPath + " ChangeCursorMode (true)") readyLooks.push_back(i);
        }
    }
};

TEST_F(TankMechanicTest, TheTableWithItsMissingNumbersAndTheObjectsEachPlayerSees)
{
    const std::string said = load("layers = { 'turret' }, speed = 2, another_shooting_enabled = 1,"
                                  " second_cursor = 'mg', micro_move_action = 'kick', shooting_mode = 'AUTO',"
                                  " additional_parameters = { damage = '25', kind = 'he', [1] = 3, x = {} }");
    Type* type = tankType();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->layers, std::vector<std::string>{"turret"});
    EXPECT_FLOAT_EQ(type->cursorStep, 1.0f / 30.0f);
    EXPECT_TRUE(type->anotherShootingEnabled);
    EXPECT_EQ(type->secondCursor, "mg");
    EXPECT_TRUE(type->hasMicroMoveAction);
    EXPECT_EQ(type->microMoveAction, "kick");
    ASSERT_EQ(type->additionalParameters.size(), 2u);
    // Said once, with the first instance, naming the file: each number without a default is 0,
    // and the model lacks the (empty) launch node.
    EXPECT_EQ(type->shootingLength, 0.0f);
    EXPECT_EQ(type->cooldown, 0.0f);
    EXPECT_EQ(type->launchInitialPower, 0.0f);
    for (const char* key : {"no shooting_length; it is 0", "no cooldown; it is 0", "no launch_initial_power; it is 0",
                            "no launch node"})
        EXPECT_NE(said.find(key), std::string::npos) << said;

    Inst& first = tank();
    ASSERT_NE(first.object, nullptr);
    ASSERT_NE(first.secondObject, nullptr);
    EXPECT_EQ(first.object->getLayerMask(), "100");
    EXPECT_EQ(first.secondObject->getLayerMask(), "010");
    EXPECT_EQ(first.mainAnimationRate, 0.0f);
    EXPECT_EQ(first.secondAnimationRate, 0.0f);
    EXPECT_FALSE(first.weaponNameRecorded);
    // No camera node: the view is taken as it is.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(type->cameraNodeInverse.m[i], float3x4::identity().m[i]);

    // The second player sees neither object.
    {
        auto second = std::unique_ptr<StdWeaponInstance>(
            static_cast<StdWeaponInstance*>(this->type->createInstance(1, avatar->slot(0), runtime.get()).release()));
        EXPECT_EQ(tank(second.get()).object->getLayerMask(), "000");
        EXPECT_EQ(tank(second.get()).secondObject->getLayerMask(), "000");
    }

    // Hidden and shown again the turret gets its layers back; shown before it was ever hidden it
    // keeps them.
    first.setShown(true);
    EXPECT_EQ(first.object->getLayerMask(), "100");
    weapon->setShown(false);
    EXPECT_EQ(first.object->getLayerMask(), "000");
    EXPECT_EQ(first.secondObject->getLayerMask(), "010");
    weapon->setShown(true);
    EXPECT_EQ(first.object->getLayerMask(), "100");

    // Without "layers" there is no tank mechanic; "speed" absent never moves the cursor, 0 or less
    // lands it at once.
    load("cursor = 'c'");
    EXPECT_EQ(tankType(), nullptr);
    load("layers = {}");
    EXPECT_EQ(tankType()->cursorStep, 0.0f);
    EXPECT_FALSE(tankType()->instantCursor);
    load("layers = {}, speed = -1");
    EXPECT_TRUE(tankType()->instantCursor);
}

TEST_F(TankMechanicTest, ShotAndCooldownCyclesCountedInUpdates)
{
    struct Case {
        const char* numbers;
        int updates;
        std::vector<int> shots, readyLooks;
    };
    const std::vector<Case> cases = {
        // The ready look 31 updates after the shot; the next shot 47 after it (the float step
        // leaves a remainder after 15 steps of the cooldown).
        {"shooting_length = 1, cooldown = 0.5, shooting_mode = 'AUTO'", 100, {1, 48, 95}, {32, 79}},
        {"shooting_length = 0, cooldown = 0, shooting_mode = 'AUTO'", 4, {1, 2, 3, 4}, {2, 3, 4}},
        // Held: one shot only.
        {"shooting_length = 0, cooldown = 0, shooting_mode = 'SINGLE'", 4, {1}, {2}},
        {"shooting_length = 0, cooldown = 0, shooting_mode = 'BURST'", 4, {}, {}},
    };
    for (const Case& c : cases) {
        load(kTank + c.numbers);
        std::vector<int> shots, readyLooks;
        holdFor(c.updates, shots, readyLooks);
        EXPECT_EQ(shots, c.shots) << c.numbers;
        EXPECT_EQ(readyLooks, c.readyLooks) << c.numbers;
    }

    // SINGLE again after a release.
    step(false);
    const size_t before = projectiles->launches.size();
    step(true);
    EXPECT_EQ(projectiles->launches.size(), before);  // BURST never fires
    load(kTank + "shooting_length = 0, cooldown = 0, shooting_mode = 'SINGLE'");
    step(true);
    step(true);
    step(false);
    step(true);
    EXPECT_EQ(projectiles->launches.size(), 2u);
}

TEST_F(TankMechanicTest, AShotLaunchesFromTheNodeAndTellsTheWeaponAndTheHud)
{
    load(kTank + "shooting_length = 0.5, cooldown = 0.5, shooting_mode = 'AUTO', micro_move_action = 'kick'");
    step(true);
    ASSERT_EQ(projectiles->launches.size(), 1u);
    const auto& launch = projectiles->launches[0];
    EXPECT_EQ(launch.type, "shell");
    EXPECT_FLOAT_EQ(launch.power, 40.0f);
    EXPECT_EQ(launch.shooter, 0);
    EXPECT_EQ(launch.params, &tankType()->additionalParameters);
    // The weapon's transform (the turret's pose) times the node's.
    float3x4 node, expected;
    model->findNode("barrel_end")->worldTransformAt(node, 0.0f);
    float3x4::multiply(expected, weapon->transform(), node);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(launch.transform.m[i], expected.m[i], 1e-5f);
    EXPECT_NEAR(launch.direction.x, expected(0, 1), 1e-6f);
    EXPECT_NEAR(launch.direction.y, expected(1, 1), 1e-6f);
    EXPECT_NEAR(launch.direction.z, expected(2, 1), 1e-6f);

    EXPECT_EQ(heard(), (std::vector<std::string>{"playAnimation fire", "message 4"}));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"kick 0.500000 0"});
    EXPECT_EQ(launcherRuntime->record.weaponNames, std::vector<std::string>{"gun"});
    EXPECT_TRUE(tank().weaponNameRecorded);
    EXPECT_EQ(sink.calls, std::vector<std::string>{kCursorPath + " ChangeCursorMode (false)"});
    EXPECT_EQ(tankType()->countersText(), "shots 1");
    EXPECT_FLOAT_EQ(tank().mainAnimationRate, 30.0f / 0.5f);

    // A model without the launch node: the cycle runs, nothing leaves.
    load(kTank + "shooting_length = 0, cooldown = 0, shooting_mode = 'AUTO', launch_node_name = 'nozzle'");
    step(true);
    step(true);
    EXPECT_TRUE(projectiles->launches.empty());
    EXPECT_EQ(tankType()->shots, 2);
}

TEST_F(TankMechanicTest, AnEmptyClipStopsTheTriggerUntilFiringIsEnabledButARunningPhaseEnds)
{
    load(kTank + "shooting_length = 0.1, cooldown = 0, shooting_mode = 'AUTO'");
    step(true);
    message(ClipEmpty);
    std::vector<int> shots, readyLooks;
    holdFor(10, shots, readyLooks);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(readyLooks, std::vector<int>{4});
    message(FiringDisabled);
    message(FiringEnabled);
    holdFor(1, shots, readyLooks);
    EXPECT_EQ(shots, std::vector<int>{1});
}

TEST_F(TankMechanicTest, TheTurretCursorChasesThePlayersAndTheTurretAimsThroughIt)
{
    load(kTank + "speed = 2");
    Inst& t = tank();
    t.setCursor(0.5f, 0);
    int landed = 0;
    for (int i = 1; i <= 20 && !landed; ++i) {
        step(false);
        if (t.turretCursor.x == 0.5f) landed = i;
        else EXPECT_NEAR(t.turretCursor.x, float(i) / 30.0f, 1e-5f);
    }
    EXPECT_EQ(landed, 15);
    EXPECT_EQ(t.turretCursor.y, 0.0f);

    // The turret points along the view ray through its cursor, the second gun along the aim.
    float3 ray;
    runtime->screenToWorldDirection(0.5f, 0, ray);
    const float3x4 turret = tankAimFrame(ray);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(weapon->transform().m[i], turret.m[i], 1e-5f);
    const float3x4 second = tankAimFrame({0, 1, 0});
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(t.secondPose.m[i], second.m[i], 1e-5f);

    // reset takes the cursor home but keeps the target.
    t.reset();
    EXPECT_EQ(t.turretCursor.x, 0.0f);
    EXPECT_EQ(t.targetCursor.x, 0.5f);

    // "speed" absent: the cursor never moves; 0: it lands at once.
    load(kTank);
    tank().setCursor(0.5f, -0.25f);
    step(false);
    EXPECT_EQ(tank().turretCursor.x, 0.0f);
    load(kTank + "speed = 0");
    tank().setCursor(0.5f, -0.25f);
    step(false);
    EXPECT_EQ(tank().turretCursor.x, 0.5f);
    EXPECT_EQ(tank().turretCursor.y, -0.25f);
    // A cursor position that is no number leaves the target where it was.
    for (const auto& [x, y] : {std::pair{NAN, 0.0f}, {0.0f, INFINITY}, {-INFINITY, NAN}}) {
        tank().setCursor(x, y);
        step(false);
        EXPECT_EQ(tank().targetCursor.x, 0.5f);
        EXPECT_EQ(tank().turretCursor.y, -0.25f);
        for (float v : tank().turretPose.m) EXPECT_TRUE(std::isfinite(v));
    }

    // A vertical aim takes the right axis (1, 0, 0).
    step(false, {0, 0, 1});
    for (float v : tank().secondPose.m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(tank().secondPose(0, 0), 1.0f);
    const float3x4 up = tankAimFrame({0, 0, -2});
    EXPECT_EQ(up(0, 0), 1.0f);
    EXPECT_NEAR(up(1, 2), 1.0f, 1e-6f);  // u = r x f, normalised
}

TEST_F(TankMechanicTest, MgShotPlaysOnTheSecondGunAndUnknownNamesAreIgnored)
{
    load(kTank);
    Inst& t = tank();
    weapon->playAnimation("MG_SHOT", 0.2f);
    EXPECT_FLOAT_EQ(t.secondAnimationRate, 6.0f / 0.2f);
    EXPECT_EQ(t.mainAnimationRate, 0.0f);
    EXPECT_EQ(t.secondObject->getExtendedType()->animations[size_t(t.secondObject->getAnimation())].name, "MG_SHOT");
    weapon->playAnimation("fire", 1.0f);
    EXPECT_FLOAT_EQ(t.mainAnimationRate, 30.0f);
    EXPECT_FLOAT_EQ(t.secondAnimationRate, 30.0f);
    weapon->playAnimation("no such", 1.0f);
    EXPECT_FLOAT_EQ(t.mainAnimationRate, 30.0f);
    t.scaleAnimationSpeed(0.5f);
    EXPECT_FLOAT_EQ(t.mainAnimationRate, 15.0f);
    EXPECT_FLOAT_EQ(t.secondAnimationRate, 15.0f);
    t.showAnimationFrame("fire", 0.5f);
    EXPECT_FLOAT_EQ(t.mainAnimationRate, 15.0f);
    t.showAnimationFrame("no such", 0.5f);

    // An unknown idle animation: reset leaves the objects as they are.
    load(kTank + "idle_anim = 'none'");
    for (float v : tank().turretPose.m) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(TankMechanicTest, ShowHudAndDrawTalkToTheCursorElement)
{
    load(kTank);
    weapon->showHud(true);
    weapon->showHud(false);
    tank().draw();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud SetVisibility (\"tank_cursor\", true, 0)",
                                                    "hud SetVisibility (\"tank_cursor\", false, 0)",
                                                    "hud SetPosition (\"tank_cursor\", 0, 0, 0)"}));
    load(kTank + "another_shooting_enabled = true, second_cursor = 'mg'");
    weapon->showHud(true);
    weapon->showHud(false);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"hud SetVisibility (\"tank_cursor\", true, 0)",
                                                    "hud ChangeCursor (0, \"mg\")",
                                                    "hud SetVisibility (\"tank_cursor\", false, 0)"}));
}

}  // namespace
