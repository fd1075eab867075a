#include "game/weapons/std_weapon_throw_mechanic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/onr/onr_object.h"
#include "game/player/avatar/avatar_mechanic.h"
#include "game/player/avatar/avatar_player_slot.h"
#include "game/weapons/std_weapon_projectile_shoot_mechanic.h"
#include "game/weapons/std_weapon_type.h"
#include "tests/game/weapons/launcher_fixture.h"

namespace {

using Inst = StdWeaponThrowMechanic_Inst;
using Type = StdWeaponThrowMechanic_Type;

const std::string kSaid = "data/mechanics/weapons/gun.gun: ";
// A 0.15 s preparation (five steps) and a 0.15 s throw; the grenade type "grenade" of the test.
const std::string kThrow = "prepare_anim = 'prepare', prepare_anim_length = 0.15, throw_anim = 'throw', "
                           "throw_anim_length = 0.15, detonation_time = 2.5, force = 6, object_name = 'grenade', "
                           "script_name = 'grenade_ai', launch_node_name = 'muzzle', rb_node_name = 'body', ";
constexpr int kPrepareSteps = 5;

// The grenade's script keeps what its messages said.
const char* const kGrenadeScript = R"(Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(sender, p)
  GOT = (GOT or '') .. p.type .. ' '
  if p.type == 'RegisterAccuracy' then PLAYER = p.player ID = p.accuracyID end
  if p.type == 'SetDetonationTime' then TIME = p.time end
end
)";

class ThrowTest : public launcher_test::LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        write("data/ai/target.lua", kGrenadeScript);
        // Grenades of one box body on the node "body"; the runtime does not keep them.
        launcherRuntime->maker = [this](const std::string& name) -> PhysicalObjInstance* {
            if (name != "grenade") return nullptr;
            OnRObjectInstance* made = object({{"body", "x", 1, {0, 0, 0}}}, "grenade");
            std::erase(runtime->objects, made);
            return made;
        };
    }
    // Loads the weapon with the throw table (and a launcher table first when given).
    std::string load(const std::string& fields, const std::string& launcher = "")
    {
        std::vector<std::unique_ptr<StdWeaponFunctionInterpreter>> families;
        families.push_back(
            std::make_unique<StdWeaponProjectileShootMechanic_Intr>(projectiles.get(), nullptr, avatar.get()));
        families.push_back(
            std::make_unique<StdWeaponThrowMechanic_Intr>(runtime.get(), avatar.get(), projectiles.get()));
        std::string gun = "GUN_DATA = { object_path = 'p', STD_THROW_MECHANIC = {" + fields + "}, LOG = {}";
        if (!launcher.empty()) gun += ", STD_PROJECTILE_SHOOTING_MECHANIC = {" + launcher + "}";
        const std::string said = loadFamilies(gun + " }", std::move(families));
        avatar->slot(0)->switchState = 0;
        return said;
    }
    Type* throwType() const { return mechanicType<Type>(); }
    Inst& thrower(StdWeaponInstance* w = nullptr) const
    {
        return *static_cast<Inst*>((w ? w : weapon.get())->findMechanic(StdWeaponThrowMechanic_Intr::kKey));
    }
    void step(bool held, StdWeaponInstance* w = nullptr)
    {
        input.press(0, held);
        (w ? w : weapon.get())->update({0, 1, 0}, Ozra::float3x4::identity(), false);
    }
    // The updates (counted from 0) at which the throw started, the grenade left and the player was
    // switched back; the action is held in the first `held` updates; -1 for what did not happen.
    struct Timeline {
        int throwing = -1, released = -1, back = -1;
        bool operator==(const Timeline&) const = default;
    };
    Timeline run(int held, int updates = 20, const std::function<void(int)>& before = nullptr)
    {
        Timeline t;
        for (int i = 0; i < updates; ++i) {
            if (before) before(i);
            const size_t timed = projectiles->timed.size();
            const int state = thrower().state;
            step(i < held);
            if (t.throwing < 0 && state == Inst::kHeld && thrower().state >= Inst::kThrowing) t.throwing = i;
            if (t.released < 0 && projectiles->timed.size() > timed) t.released = i;
            if (t.back < 0 && avatar->slot(0)->switchState == 1) t.back = i;
        }
        return t;
    }
    double told() { return std::atof(value("TIME").c_str()); }
};

TEST_F(ThrowTest, TableValuesAndNumbersWithoutDefault)
{
    EXPECT_EQ(load(kThrow + "release_moment = 0.5, object_name = 'grenade/red', in_hand_boom_anim = 'boom'"), "");
    const Type& t = *throwType();
    EXPECT_EQ(t.prepareAnimation, "prepare");
    EXPECT_FLOAT_EQ(t.prepareLength, 0.15f);
    EXPECT_EQ(t.throwAnimation, "throw");
    EXPECT_FLOAT_EQ(t.releaseMoment, 0.5f);
    EXPECT_FLOAT_EQ(t.throwLength, 0.15f);
    EXPECT_FLOAT_EQ(t.detonationTime, 2.5f);
    EXPECT_FLOAT_EQ(t.force, 6);
    EXPECT_EQ(t.objectName, "grenade");
    EXPECT_EQ(t.objectVariant, "/red");
    EXPECT_EQ(t.scriptName, "grenade_ai");
    EXPECT_EQ(t.launchNodeName, "muzzle");
    EXPECT_EQ(t.bodyNodeName, "body");
    // The grenade's type is loaded with the weapon, its variant the only one.
    EXPECT_EQ(launcherRuntime->loaded, (std::vector<std::string>{"grenade '/red' 0"}));

    struct Case {
        const char* fields;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"",
         {"no prepare_anim_length; it is 0", "no release_moment; it is 0", "no throw_anim_length; it is 0",
          "no detonation_time; it is 0", "no force; it is 0"}},
        {"prepare_anim_length = -1, release_moment = 'late', throw_anim_length = -0.5, detonation_time = 1/0, "
         "force = -3",
         {"an unusable prepare_anim_length; it is 0", "an unusable release_moment; it is 0",
          "an unusable throw_anim_length; it is 0", "an unusable detonation_time; it is 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        launcherRuntime->loaded.clear();
        std::string expected;
        for (const std::string& line : c.said) expected += kSaid + line + "\n";
        EXPECT_EQ(load(c.fields), expected);
        const Type& u = *throwType();
        EXPECT_EQ(u.prepareLength, 0);
        EXPECT_EQ(u.throwLength, 0);
        EXPECT_EQ(u.releaseMoment, 0);
        EXPECT_EQ(u.detonationTime, 0);
        EXPECT_TRUE(u.objectName.empty() && u.objectVariant.empty());
        // No type to load without a name.
        EXPECT_TRUE(launcherRuntime->loaded.empty());
        // The grenade weapon with empty names still goes through its states.
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(0, 6), (Timeline{2, -1, 4}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  kSaid + "the model has no launch node \"\"; the grenade is not thrown\n");
    }
}

// A tap throws as soon as the preparation is over, a hold when the action is let go; the script
// is told the fuse less the preparation in both; the release moment and a throw of no length.
TEST_F(ThrowTest, TheThrowsTimeline)
{
    struct Case {
        const char* fields;
        int held;
        Timeline expected;
    };
    const Case cases[] = {
        {"release_moment = 0.5", 1, {6, 9, 11}},
        {"release_moment = 0.5", 9, {9, 12, 14}},
        {"release_moment = 0", 1, {6, 7, 11}},
        {"release_moment = 1", 1, {6, 11, 12}},
        {"release_moment = 0.5, throw_anim_length = 0", 1, {6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " held " + std::to_string(c.held));
        load(kThrow + c.fields);
        EXPECT_EQ(run(c.held, 15), c.expected);
        ASSERT_EQ(projectiles->timed.size(), 1u);
        EXPECT_FLOAT_EQ(projectiles->timed[0].seconds, 2.5f);
        EXPECT_NEAR(told(), 2.5 - kPrepareSteps / 30.0, 1e-5);
        EXPECT_EQ(value("GOT"), "RegisterAccuracy SetDetonationTime ");
        EXPECT_EQ(lua("GOT = nil"), "");
    }
    // After the switch back the next update starts a throw again.
    load(kThrow + "release_moment = 0.5");
    run(1, 12);
    EXPECT_EQ(thrower().state, Inst::kStart);
    log.clear();
    step(false);
    EXPECT_EQ(thrower().state, Inst::kPreparing);
    EXPECT_EQ(heard(), (std::vector<std::string>{"playAnimation prepare"}));
}

// The grenade: made by the factory, placed at the muzzle with its first two axes exchanged,
// pushed along the launch's second axis, turned about its first, told the player and shot id.
TEST_F(ThrowTest, TheReleasedGrenade)
{
    load(kThrow + "release_moment = 0");
    Ozra::float3x4 pose = Ozra::float3x4::identity();
    pose(0, 0) = 0, pose(0, 1) = -1, pose(1, 0) = 1, pose(1, 1) = 0;
    pose(0, 3) = 1, pose(1, 3) = 2, pose(2, 3) = 3;
    weapon->setTransform(pose);
    const int shotId = OnRSystem::nextShotId;
    run(1, 8);
    ASSERT_EQ(projectiles->timed.size(), 1u);
    EXPECT_EQ(launcherRuntime->made, (std::vector<std::string>{"grenade 0 '' grenade_ai"}));
    PhysicalObjInstance* grenade = projectiles->timed[0].object;
    const Ozra::float3x4& at = grenade->getTransform();
    const float expected[12] = {-1, 0, 0, 0,  //
                                0, 1, 0, 2.5f,  //
                                0, 0, 1, 3};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(at.m[i], expected[i], 1e-5) << i;
    RigidBodyInstance* body = grenade->findRigidBodyByNode("body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getMotionType(), RigidBodyInstance::kDynamic);
    const btVector3 velocity = body->body->getLinearVelocity();
    EXPECT_NEAR(velocity.x(), -6, 1e-4);
    EXPECT_NEAR(velocity.y(), 0, 1e-4);
    EXPECT_NEAR(velocity.z(), 0, 1e-4);
    const btVector3 torque = body->body->getTotalTorque();
    EXPECT_NEAR(torque.x(), 0, 1e-5);
    EXPECT_NEAR(torque.y(), 0.5, 1e-5);
    EXPECT_NEAR(torque.z(), 0, 1e-5);
    EXPECT_EQ(value("PLAYER"), "0");
    EXPECT_EQ(value("ID"), std::to_string(shotId));
}

// Code 7 or hide while held throws at the next update with the action still down; while still
// preparing they change nothing.
TEST_F(ThrowTest, FiringDisabledOrHideWhileHeldThrows)
{
    const std::function<void(StdWeaponInstance&)> triggers[] = {
        [](StdWeaponInstance& w) { w.broadcastMessage(WeaponMessage{FiringDisabled, {}}); },
        [](StdWeaponInstance& w) { w.hide(0.2f); },
    };
    for (const auto& trigger : triggers) {
        load(kThrow + "release_moment = 0.5");
        const Timeline t = run(40, 20, [&](int i) {
            if (i == 2 || i == 10) trigger(*weapon);
        });
        EXPECT_EQ(t, (Timeline{10, 13, 15}));
    }
}

// With a launcher on the weapon the throw waits while the launcher holds projectiles, even with
// the action up, until code 7; an empty launcher lets it go as a tap.
TEST_F(ThrowTest, ALauncherWithProjectilesHoldsTheThrow)
{
    const std::string launcher = "launch_node_name = 'muzzle', shooting_length = 0, loading_length = 0, "
                                 "launch_initial_power = 1, shooting_mode = 'SINGLE', limit = ";
    load(kThrow + "release_moment = 0.5", launcher + "2");
    EXPECT_EQ(run(0, 15), (Timeline{}));
    EXPECT_EQ(thrower().state, Inst::kHeld);
    message(FiringDisabled);
    EXPECT_EQ(run(0, 6), (Timeline{0, 3, 5}));

    load(kThrow + "release_moment = 0.5", launcher + "0");
    EXPECT_EQ(run(0, 12), (Timeline{6, 9, 11}));
}

// A checkpoint load mid-throw: the throw is gone and the next update starts from the beginning.
TEST_F(ThrowTest, CheckpointLoadStartsOver)
{
    load(kThrow + "release_moment = 0.5");
    run(20, 8);
    ASSERT_EQ(thrower().state, Inst::kHeld);
    const std::unique_ptr<StdWeaponInstance> other = restoredCopy();
    Inst& loaded = thrower(other.get());
    EXPECT_EQ(loaded.state, Inst::kStart);
    EXPECT_EQ(loaded.prepareTimer, -1);
    EXPECT_EQ(loaded.throwTimer, -1);
    step(false, other.get());
    EXPECT_EQ(loaded.state, Inst::kPreparing);
    EXPECT_FLOAT_EQ(loaded.detonationTimer, 2.5f);
}

// A release that cannot be made is skipped with a message; the throw still ends and switches back.
TEST_F(ThrowTest, AReleaseThatCannotBeMadeIsSkipped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"launch_node_name = 'nozzle'", "the model has no launch node \"nozzle\""},
        {"object_name = 'rock'", "no object of the type \"rock\" could be made"},
        {"rb_node_name = 'handle'", "the object \"grenade\" has no body on the node \"handle\""},
    };
    for (const auto& [fields, why] : cases) {
        SCOPED_TRACE(fields);
        load(kThrow + "release_moment = 0.5, " + fields);
        testing::internal::CaptureStderr();
        const Timeline t = run(1, 12);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kSaid + why + "; the grenade is not thrown\n");
        EXPECT_EQ(t, (Timeline{6, -1, 11}));
        EXPECT_TRUE(projectiles->timed.empty());
        EXPECT_EQ(value("GOT"), "nil");
    }
}

}  // namespace
