#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/scripting/state_store.h"
#include "game/onr/mechanics/object_rotation_mechanic.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "tests/game/onr/camera/camera_fixtures.h"

using camera_test::aboutZ;
using camera_test::at;
using camera_test::rotated;
using Ozra::float3;
using Ozra::float3x4;

namespace {

// Every message an object gets goes to LOG; ON_FINISHED, when set, runs on each.
const char* kTurnerClass = R"(
LOG = {}
Turner = {} Turner.__index = Turner
function Turner:Create(name) return setmetatable({}, Turner) end
function Turner:OnMessage(sender, p)
  LOG[#LOG + 1] = p.type .. (sender == self and ' from self' or '')
  if ON_FINISHED then ON_FINISHED(self) end
end
function Turner:EndAnimation() return 1, 'ALL' end
)";

constexpr float kStep = 1.0f / 30.0f;
constexpr float kPi = std::numbers::pi_v<float>;

// A runtime with the rotation mechanic among its mechanics and its objects' cleaners, on-rails
// objects of the script type, and the spawn point "sp2" with one object.
struct Rotation : script_test::SharedState {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    ObjectRotationMechanic* mechanic = nullptr;
    OnRObjectInstance* spawned = nullptr;
    float savedStep = gameFrameTime;

    Rotation()
    {
        folder.write("data/ai/turner.lua", kTurnerClass);
        type->addAiScriptType("crate_patrol", "patrol", new OnRAiScripType("data/ai/turner.lua", "Turner"));
        mechanic = new ObjectRotationMechanic(runtime.get());
        runtime->mechanics.emplace_back(mechanic);
        runtime->cleaners.push_back(mechanic);
        runtime->spawnScene = &scene;
        gameFrameTime = kStep;
        SpawnPoint& sp = runtime->addSpawnPoint();
        sp.name = "sp2";
        sp.lifetime = -1;
        spawned = new SpScriptedObjInstance(runtime.get(), type.get(), &sp, "", "patrol");
        sp.addElement(spawned);
        spawned->setTransform(at(0, 10, 0), 1);
    }
    ~Rotation() override
    {
        runtime.reset();
        gameFrameTime = savedStep;
    }

    // An object of the runtime placed at m, its script table in the global name.
    OnRObjectInstance* place(const float3x4& m, const std::string& global = "")
    {
        OnRAiParam param{nullptr, runtime.get()};
        auto* o = new OnRObjectInstance(&scene, type.get(), runtime->objectCleaners(), "", "patrol", &param);
        o->setTransform(m, 1);
        runtime->objects.push_back(o);
        if (!global.empty()) {
            EXPECT_EQ(run(global + " = " + o->ai->name), "");
        }
        return o;
    }
    std::string log() { return globalText("table.concat(LOG, ',')"); }
};

float3 column(const float3x4& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

// The unit direction from the object to the point.
float3 towards(const OnRObjectInstance* o, const float3& p) { return Ozra::normalizeSafe(p - o->getTransform().translation()); }

TEST_F(Rotation, EachAxisNameTurnsItsAxisToTheTargetInPlace)
{
    struct Case {
        const char* axis;
        int column;
        float sign;
    } cases[] = {{"XP", 0, 1}, {"XN", 0, -1}, {"YP", 1, 1}, {"YN", 1, -1}, {"ZP", 2, 1}, {"ZN", 2, -1},
                 {"xp", 0, 1}, {"zp", 0, 1}, {"Q", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        OnRObjectInstance* o = place(rotated(aboutZ(0.3f), {1, 1, 1}), "SELF");
        OnRObjectInstance* target = place(at(4, 5, 3), "TARGET");
        // Fast enough to arrive in one update.
        ASSERT_EQ(run(std::string("StartRotationToObject(SELF, TARGET, 1000, '") + c.axis + "')"), "");
        ASSERT_EQ(mechanic->rotations.size(), 1u);
        runtime->mechanics[0]->update();
        const float3x4 m = o->getTransform();
        camera_test::expectNearPoint(m.translation(), {1, 1, 1});
        camera_test::expectNearPoint(column(m, c.column) * c.sign, towards(o, target->getTransform().translation()), 1e-3f);
        // Still a rotation: the other axes stay perpendicular.
        EXPECT_NEAR(Ozra::dot(column(m, 0), column(m, 1)), 0, 1e-4f);
        EXPECT_NEAR(Ozra::float3::length(column(m, 2)), 1, 1e-4f);
        mechanic->rotations.clear();
    }
}

// The angle shrinks by speed x step per update (the object turns twice that), so the step of
// slow motion slows it; speed x step at least the angle arrives at once. The last case starts at
// -100 degrees about z and aims at +170: the two quaternions come with opposite signs, and the
// angle must be the 45 degrees between the rotations, not the 135 between the signs.
TEST_F(Rotation, TurnsBySpeedTimesTheGameStepAndArrivesWhenThatCoversTheAngle)
{
    const float quarter = kPi / 4;  // the quaternion angle of a 90 degree turn
    struct Case {
        float startDegrees;
        float aimDegrees;
        float speed;
        float step;
        float turnedRadians;  // after one update
    } cases[] = {
        {0, 90, 3, kStep, 0.2f},
        {0, 90, 3, kStep / 2, 0.1f},  // slow motion at half speed
        {0, 90, 3, 0, 0},             // a paused game step
        {0, 90, quarter / kStep, kStep, 2 * quarter},
        {-100, 170, (quarter + 0.01f) / kStep, kStep, 2 * quarter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.startDegrees) + " to " + std::to_string(c.aimDegrees) + " step " +
                     std::to_string(c.step));
        const float start = c.startDegrees * kPi / 180, aim = c.aimDegrees * kPi / 180;
        OnRObjectInstance* o = place(rotated(aboutZ(start), {0, 0, 0}), "SELF");
        place(at(10 * std::cos(aim), 10 * std::sin(aim), 0), "TARGET");
        ASSERT_EQ(run("LOG = {} StartRotationToObject(SELF, TARGET, " + std::to_string(c.speed) + ", 'XP')"), "");
        gameFrameTime = c.step;
        mechanic->update();
        const float3 x = column(o->getTransform(), 0);
        const float turned = std::remainder(std::atan2(x.y, x.x) - start, 2 * kPi);
        EXPECT_NEAR(std::fabs(turned), c.turnedRadians, 1e-3f);
        EXPECT_NEAR(x.z, 0, 1e-5f);
        const bool arrived = c.turnedRadians == 2 * quarter;
        mechanic->update();
        EXPECT_EQ(log(), arrived ? "OnRotationFinished from self" : "");
        EXPECT_EQ(mechanic->rotations.empty(), arrived);
        mechanic->rotations.clear();
        gameFrameTime = kStep;
    }
}

TEST_F(Rotation, AnObjectAlreadyFacingHearsInTheNextUpdateAndMayStartAnotherTurn)
{
    OnRObjectInstance* o = place(at(0, 0, 0), "SELF");
    place(at(10, 0, 0), "TARGET");
    OnRObjectInstance* next = place(at(0, 0, 10), "NEXT");
    ASSERT_EQ(run("ON_FINISHED = function(self) if not CHAINED then CHAINED = true "
                  "StartRotationToObject(self, NEXT, 1, 'YP') end end "
                  "StartRotationToObject(SELF, TARGET, 0, 'XP')"),
              "");
    mechanic->update();
    EXPECT_EQ(log(), "OnRotationFinished from self");
    camera_test::expectNear(o->getTransform(), at(0, 0, 0));
    // The turn started from the message is kept.
    ASSERT_EQ(mechanic->rotations.size(), 1u);
    EXPECT_EQ(mechanic->rotations[0].target, next);
    EXPECT_EQ(mechanic->rotations[0].axis, 2);
}

TEST_F(Rotation, ASecondCallReplacesTheTurnAndTwoObjectsTurnToOneTarget)
{
    OnRObjectInstance* a = place(at(0, 0, 0), "A");
    OnRObjectInstance* b = place(at(5, 5, 0), "B");
    OnRObjectInstance* first = place(at(-10, 0, 0), "FIRST");
    OnRObjectInstance* target = place(at(0, -10, 2), "TARGET");
    ASSERT_EQ(run("StartRotationToObject(A, FIRST, 1, 'XP') StartRotationToObject(B, TARGET, 1000, 'YN') "
                  "StartRotationToObject(A, TARGET, 1000, 'ZP', { 0, 0, -2 })"),
              "");
    ASSERT_EQ(mechanic->rotations.size(), 2u);
    EXPECT_EQ(mechanic->rotations[0].target, target);
    EXPECT_EQ(mechanic->rotations[0].axis, 4);
    (void)first;
    mechanic->update();
    // The offset lowers the aim to the object's height.
    camera_test::expectNearPoint(column(a->getTransform(), 2), {0, -1, 0}, 1e-3f);
    camera_test::expectNearPoint(column(b->getTransform(), 1) * -1.0f, towards(b, target->getTransform().translation()),
                                 1e-3f);
    mechanic->update();
    EXPECT_EQ(log(), "OnRotationFinished from self,OnRotationFinished from self");
}

// Straight above, the aim has no side: the object keeps its rotation until the target moves.
TEST_F(Rotation, ATargetStraightAboveKeepsTheRotationForThatUpdate)
{
    OnRObjectInstance* o = place(rotated(aboutZ(0.5f), {1, 2, 0}), "SELF");
    OnRObjectInstance* target = place(at(1, 2, 10), "TARGET");
    for (const char* axis : {"XP", "ZP"}) {
        ASSERT_EQ(run(std::string("StartRotationToObject(SELF, TARGET, 1000, '") + axis + "')"), "");
        mechanic->update();
        camera_test::expectNear(o->getTransform(), rotated(aboutZ(0.5f), {1, 2, 0}));
        EXPECT_EQ(mechanic->rotations.size(), 1u);
    }
    // The same object as its own target has no direction at all.
    ASSERT_EQ(run("StartRotationToObject(SELF, SELF, 1000, 'XP')"), "");
    mechanic->update();
    camera_test::expectNear(o->getTransform(), rotated(aboutZ(0.5f), {1, 2, 0}));
    ASSERT_EQ(run("StartRotationToObject(SELF, TARGET, 1000, 'XP')"), "");
    target->setTransform(at(11, 2, 10), 1);
    mechanic->update();
    camera_test::expectNearPoint(column(o->getTransform(), 0), towards(o, {11, 2, 10}), 1e-3f);
    EXPECT_EQ(log(), "");
}

TEST_F(Rotation, ARemovedTargetOrObjectDropsItsTurnsSilently)
{
    OnRObjectInstance* a = place(at(0, 0, 0), "A");
    OnRObjectInstance* c = place(at(1, 0, 0), "C");
    OnRObjectInstance* target = place(at(0, 10, 0), "TARGET");
    OnRObjectInstance* d = place(at(2, 0, 0), "D");
    ASSERT_EQ(run("StartRotationToObject(D, 'sp2', 0.1, 'XP') StartRotationToObject(A, TARGET, 0.1, 'XP') "
                  "StartRotationToObject(C, TARGET, 0.1, 'XP')"),
              "");
    // Both turns to the target go, the second after taking the first one's place.
    std::erase(runtime->objects, target);
    delete target;
    ASSERT_EQ(mechanic->rotations.size(), 1u);
    EXPECT_EQ(mechanic->rotations[0].object, d);
    std::erase(runtime->objects, d);
    delete d;
    EXPECT_TRUE(mechanic->rotations.empty());
    // The spawned target goes the same way.
    ASSERT_EQ(run("StartRotationToObject(A, 'sp2', 0.1, 'XP')"), "");
    delete spawned;
    EXPECT_TRUE(mechanic->rotations.empty());
    mechanic->update();
    EXPECT_EQ(log(), "");
    (void)a;
    (void)c;
}

TEST_F(Rotation, EveryRestoreStopsEveryTurn)
{
    place(at(0, 0, 0), "A");
    place(at(1, 0, 0), "B");
    for (bool withStore : {false, true}) {
        ASSERT_EQ(run("StartRotationToObject(A, 'sp2', 0, 'YP') StartRotationToObject(B, A, 0, 'XN')"), "");
        ASSERT_EQ(mechanic->rotations.size(), 2u);
        StateStore store;
        mechanic->restore(withStore ? &store : nullptr);
        EXPECT_TRUE(mechanic->rotations.empty());
        mechanic->update();
        EXPECT_EQ(log(), "");
    }
}

// A call whose object, target or axis does not exist does nothing; a speed that is no finite
// number reads 0; a number counts as a text for the target and the axis.
TEST_F(Rotation, TheLuaFunctionReadsItsArgumentsOrDoesNothing)
{
    OnRObjectInstance* self = place(at(0, 0, 0), "SELF");
    OnRObjectInstance* other = place(at(5, 0, 0), "OTHER");
    SpawnPoint& numbered = runtime->addSpawnPoint();
    numbered.name = "42";
    numbered.lifetime = -1;
    auto* answer = new SpScriptedObjInstance(runtime.get(), type.get(), &numbered, "", "patrol");
    numbered.addElement(answer);
    runtime->addSpawnPoint().name = "empty";
    {
        OnRAiParam param{nullptr, runtime.get()};
        OnRObjectInstance dead(&scene, type.get(), {}, "", "patrol", &param);
        ASSERT_EQ(run("DEAD = " + dead.ai->name), "");
    }
    auto plain = makeObject();
    ASSERT_EQ(run("PLAIN = " + plain->ai->name), "");

    struct Case {
        const char* call;
        PhysicalObjInstance* target;  // null: no turn
        float speed;
        int axis;
        float3 offset;
    } cases[] = {
        {"SELF, OTHER, 1", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, 'nowhere', 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, 'empty', 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, true, 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, DEAD, 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},
        {"DEAD, OTHER, 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},
        {"PLAIN, OTHER, 1, 'XP'", nullptr, 0, 0, {0, 0, 0}},  // not an object of the runtime
        {"SELF, OTHER, 1, {}", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, OTHER, 1, nil", nullptr, 0, 0, {0, 0, 0}},
        {"SELF, 'SP2', 2, 'ZN'", spawned, 2, 5, {0, 0, 0}},
        {"SELF, 42, 2, 'XN'", answer, 2, 1, {0, 0, 0}},
        {"SELF, OTHER, 0/0, 'YN'", other, 0, 3, {0, 0, 0}},
        {"SELF, OTHER, math.huge, 'YP'", other, 0, 2, {0, 0, 0}},
        {"SELF, OTHER, -1e300, 'YP'", other, 0, 2, {0, 0, 0}},
        {"SELF, OTHER, '1.5', 'YP', { 1, 2, 3, 4 }", other, 1.5f, 2, {1, 2, 3}},
        {"SELF, OTHER, 'fast', 4, { x = 7 }", other, 0, 0, {7, 0, 0}},
        {"SELF, OTHER, 1, 'ZP', 'up'", other, 1, 4, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        mechanic->rotations.clear();
        EXPECT_EQ(globalText(std::string("select('#', StartRotationToObject(") + c.call + "))"), "0");
        if (!c.target) {
            EXPECT_TRUE(mechanic->rotations.empty());
            continue;
        }
        ASSERT_EQ(mechanic->rotations.size(), 1u);
        const ObjectRotation& r = mechanic->rotations[0];
        EXPECT_EQ(r.object, self);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.axis, c.axis);
        camera_test::expectNearPoint(r.offset, c.offset, 0);
    }
    // Without the mechanic the call reaches nothing.
    runtime->cleaners.clear();
    runtime->mechanics.clear();
    mechanic = nullptr;
    EXPECT_EQ(run("StartRotationToObject(SELF, OTHER, 1, 'XP')"), "");
}

}  // namespace
