#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/pipeline/flare_system.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/level_object_commands.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "tests/game/onr/body_objects_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"

using onr_test::Body;

namespace {

// Every message goes to LOG as "<tag>:<type>" and is kept in MSG[tag][type].
const char* kTargetClass = R"(
LOG = LOG or {}
MSG = MSG or {}
Target = {} Target.__index = Target
function Target:Create(name) return setmetatable({}, Target) end
function Target:OnMessage(sender, p)
  LOG[#LOG + 1] = (self.tag or '?') .. ':' .. p.type
  MSG[self.tag] = MSG[self.tag] or {}
  MSG[self.tag][p.type] = p
end
function Target:EndAnimation() return 1, 'ALL' end
)";

// A bare level runtime over a gameplay scene whose objects are on-rails objects made of box
// bodies; objects with a tag run the class Target.
class ShotsTest : public onr_test::BodyObjectsTest {
protected:
    void SetUp() override
    {
        BodyObjectsTest::SetUp();
        write("data/ai/target.lua", kTargetClass);
        makeBareRuntime(1);
        runtime->physicalMaterials["wood"] = {};
        runtime->physicalMaterials["trigger"].contactResponse = false;
        runtime->physicalMaterials["flesh"].enemy = true;
    }

    double number(const std::string& expression) { return std::atof(value(expression).c_str()); }
    // The messages so far, in order, and forgets them.
    std::string log()
    {
        const std::string v = value("table.concat(LOG, ',')");
        lua("LOG = {}");
        return v;
    }
    // The same, sorted: for messages whose order is the broadphase's.
    std::string sortedLog()
    {
        lua("table.sort(LOG)");
        return log();
    }
    // A weapon shot along +x from the origin, 20 units long.
    void shoot(int penetration, Ozra::float3 splash = {0, 0, 0}, const Ozra::ScriptParams& weapon = {},
               Ozra::float3 origin = {0, 0, 0}, Ozra::float3 ray = {20, 0, 0})
    {
        runtime->hit(origin, ray, 5.0f, 25.0f, penetration, {1, 1, 1}, splash, 1.0f, 3, 11, weapon, true);
    }
    static float speed(const PhysicalObjInstance* o, size_t body = 0)
    {
        return o->bodies[body]->body->getLinearVelocity().length();
    }

};

}  // namespace

// Penetration 0: the trigger of the walker answers no contact and costs nothing, the body stops
// the shot. The trigger's object hears "OnNonContactHit" with its nodes in byte order, the body's
// object "OnHit" with what the weapon gave; the box behind gets nothing, not even a push.
TEST_F(ShotsTest, ATriggerThenABodyGiveOneNonContactHitAndOneHit)
{
    object({{"zone_b", "0.5\x1Fx\x1Ftrigger", 0, {2, 0, 0}}, {"Zone_a", "0.5\x1Fx\x1Ftrigger", 0, {3, 0, 0}},
            {"zone_c", "0.5\x1Fx\x1Ftrigger", 0, {3, 0, 3}}},
           "zone");
    object({{"chest", "0.5\x1Fx\x1Fwood", 0, {5, 0, 0}}}, "walker");
    OnRObjectInstance* behind = object({{"crate", "0.5\x1Fx", 1, {8, 0, 0}}}, "behind");
    shoot(0, {0, 0, 0}, {Ozra::ScriptParam::fromInt("bullets", 30)});
    EXPECT_EQ(log(), "walker:OnHit,zone:OnNonContactHit");
    // Byte order, not the order met; the box off the ray is not reached.
    EXPECT_EQ(value("MSG.zone.OnNonContactHit.nodes.node0"), "Zone_a");
    EXPECT_EQ(value("MSG.zone.OnNonContactHit.nodes.node1"), "zone_b");
    EXPECT_EQ(value("MSG.zone.OnNonContactHit.nodes.node2"), "nil");
    EXPECT_EQ(value("MSG.zone.OnNonContactHit.weapon_params.bullets"), "30");
    EXPECT_EQ(value("MSG.walker.OnHit.target"), "chest");
    EXPECT_EQ(value("MSG.walker.OnHit.damage"), "25");
    EXPECT_EQ(value("MSG.walker.OnHit.shooter"), "3");
    EXPECT_EQ(value("MSG.walker.OnHit.accuracyID"), "11");
    EXPECT_NEAR(number("MSG.walker.OnHit.hit_point.x"), 4.5, 0.05);
    EXPECT_EQ(value("MSG.walker.OnHit.weapon_params.bullets"), "30");
    EXPECT_EQ(speed(behind), 0.0f);
    EXPECT_EQ(runtime->onHitSent, 1);
    EXPECT_EQ(runtime->onNonContactHitSent, 1);
}

// Entry and exit through two bodies of one object: one "OnHit" naming both, target and point
// from the nearer; the dynamic bodies are pushed along the shot, the static one is not.
TEST_F(ShotsTest, TwoBodiesOfOneObjectGiveOneHitWithBothNodes)
{
    OnRObjectInstance* walker = object({{"front", "0.1\x1Fx\x1Fwood", 1, {2, 0, 0}}, {"back", "0.1\x1Fx", 1, {4, 0, 0}},
                                        {"wall", "0.1\x1Fx", 0, {6, 0, 0}}},
                                       "walker");
    shoot(255);
    EXPECT_EQ(log(), "walker:OnHit");
    EXPECT_EQ(value("MSG.walker.OnHit.target"), "front");
    EXPECT_NEAR(number("MSG.walker.OnHit.hit_point.x"), 1.5, 0.05);
    EXPECT_NEAR(number("MSG.walker.OnHit.extraHitNodes.front.x"), 1.5, 0.05);
    EXPECT_NEAR(number("MSG.walker.OnHit.extraHitNodes.back.x"), 3.5, 0.05);
    EXPECT_NEAR(number("MSG.walker.OnHit.extraHitNodes.wall.x"), 5.5, 0.05);
    // No weapon parameters: the key is absent, not an empty table.
    EXPECT_EQ(value("MSG.walker.OnHit.weapon_params"), "nil");
    for (size_t i = 0; i < 2; ++i) {
        const btVector3 v = walker->bodies[i]->body->getLinearVelocity();
        EXPECT_GT(v.x(), 0.0f) << i;
        EXPECT_NEAR(v.y(), 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(speed(walker, 2), 0.0f);
}

// Only scripted objects are told; a body that drives no node is named by an empty text; an
// object without a script hears nothing.
TEST_F(ShotsTest, PlainObjectsAndScriptlessObjectsHearNothing)
{
    PhysicalObjInstance* box = physical({{"box", "0.1\x1Fx", 1, {2, 0, 0}}});
    object({{"quiet", "0.1\x1Fx", 0, {4, 0, 0}}});
    object({{"", "0.1\x1Fx", 0, {6, 0, 0}}}, "nameless");
    shoot(255);
    EXPECT_GT(speed(box), 0.0f);
    EXPECT_EQ(log(), "nameless:OnHit");
    EXPECT_EQ(value("MSG.nameless.OnHit.target"), "");
    EXPECT_NEAR(number("MSG.nameless.OnHit.extraHitNodes[''].x"), 5.5, 0.05);
}

// Shots that cannot be cast do nothing at all: not finite, no length, or past the float range.
TEST_F(ShotsTest, ShotsThatCannotBeCastDoNothing)
{
    OnRObjectInstance* walker = object({{"chest", "0.5\x1Fx", 1, {5, 0, 0}}}, "walker");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Ozra::float3 origin, ray;
        float force;
    } cases[] = {
        {"NaN origin", {nan, 0, 0}, {20, 0, 0}, 5},
        {"infinite ray", {0, 0, 0}, {inf, 0, 0}, 5},
        {"NaN force", {0, 0, 0}, {20, 0, 0}, nan},
        {"zero ray", {5, 0, 0}, {0, 0, 0}, 5},
        {"end past the float range", {0, 0, 0}, {3e38f, 3e38f, 3e38f}, 5},
    };
    for (const auto& c : cases) {
        runtime->hit(c.origin, c.ray, c.force, 25, 0, {1, 1, 1}, {2, 10, 10}, 1, 0, 0, {}, true);
        runtime->shootRay(c.origin, c.ray, c.force, true);
        EXPECT_EQ(log(), "") << c.what;
        EXPECT_EQ(speed(walker), 0.0f) << c.what;
    }
    runtime->frame();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(runtime->onHitSent + runtime->onSplashQueued, 0);
}

// The splash goes off where the shot stopped before "OnHit" is sent, but its "OnSplash" waits in
// the queue and arrives in the next level frame. A radius of 0 sets off none, whatever the damage.
TEST_F(ShotsTest, SplashFollowsTheHitInTheNextFrameAndRadiusZeroHasNone)
{
    object({{"chest", "0.5\x1Fx", 0, {5, 0, 0}}}, "walker");
    OnRObjectInstance* crate = object({{"crate", "0.5\x1Fx", 1, {5, 0, 2}}}, "crate");
    shoot(0, {0, 40, 50});
    EXPECT_EQ(log(), "walker:OnHit");
    runtime->frame();
    EXPECT_EQ(log(), "");
    EXPECT_EQ(speed(crate), 0.0f);

    shoot(0, {3, 40, 50});
    EXPECT_GT(speed(crate), 0.0f);
    EXPECT_EQ(log(), "walker:OnHit");
    runtime->frame();
    EXPECT_EQ(sortedLog(), "crate:OnSplash,walker:OnSplash");
    EXPECT_EQ(value("MSG.crate.OnSplash.shooter"), "3");
    EXPECT_EQ(value("MSG.crate.OnSplash.accuracyID"), "11");
    EXPECT_NEAR(number("MSG.crate.OnSplash.center.x"), 4.5, 0.05);
    EXPECT_EQ(runtime->onSplashQueued, 2);
}

// Damage per node by the distance from the centre to the body's box over the radius: a box
// holding the centre takes all, one touching the cube at the radius or in its corner beyond the
// radius takes 0 and is still listed; two bodies driving one node leave the later one's value.
TEST_F(ShotsTest, SplashDamageFallsWithTheDistanceToEachBox)
{
    OnRObjectInstance* a = object({{"core", "0.5\x1Fx", 1, {0, 0, 0}}, {"near", "0.5\x1Fx", 1, {2.5f, 0, 0}},
                                   {"edge", "0.5\x1Fx", 1, {4.5f, 0, 0}}, {"corner", "0.5\x1Fx", 1, {4.4f, 4.4f, 4.4f}}},
                                  "a");
    runtime->splashDamage({0, 0, 0}, 4, 60, 100, nullptr, 7, 8);
    EXPECT_EQ(log(), "");
    runtime->frame();
    EXPECT_EQ(log(), "a:OnSplash");
    EXPECT_EQ(value("MSG.a.OnSplash.nodes.core"), "100");
    EXPECT_EQ(value("MSG.a.OnSplash.nodes.near"), "50");
    EXPECT_EQ(value("MSG.a.OnSplash.nodes.edge"), "0");
    EXPECT_EQ(value("MSG.a.OnSplash.nodes.corner"), "0");
    EXPECT_EQ(value("MSG.a.OnSplash.hit_point.x"), "0");
    EXPECT_EQ(value("MSG.a.OnSplash.center.y"), "0");
    EXPECT_EQ(value("MSG.a.OnSplash.shooter") + value("MSG.a.OnSplash.accuracyID"), "78");
    // The box holding the centre has no direction to be pushed along; the near one takes half.
    EXPECT_EQ(speed(a, 0), 0.0f);
    EXPECT_GT(speed(a, 1), 0.0f);
    EXPECT_EQ(speed(a, 2), 0.0f);
    EXPECT_EQ(speed(a, 3), 0.0f);

    // Which of the two is later is the broadphase's order: asked of the same query.
    OnRObjectInstance* b = object({{"shared", "0.5\x1Fx", 0, {20, 0, 0}}, {"shared", "0.5\x1Fx", 0, {22.5f, 0, 0}}}, "b");
    std::vector<PhysicsScene::CollisionResult> area;
    scene->ghostAABB({20, 0, 0}, 4, area, 0, true);
    ASSERT_EQ(area.size(), 2u);
    const bool farLast = area[1].body == b->bodies[1];
    runtime->splashDamage({20, 0, 0}, 4, 0, 100, nullptr, -1, -1);
    runtime->frame();
    EXPECT_EQ(log(), "b:OnSplash");
    EXPECT_EQ(value("MSG.b.OnSplash.nodes.shared"), farLast ? "50" : "100");
}

// Splashes that are not finite, or whose radius is 0, reach nothing; kind 0 objects and objects
// without a script are pushed and told nothing.
TEST_F(ShotsTest, BrokenSplashesReachNothingAndPlainObjectsAreOnlyPushed)
{
    OnRObjectInstance* scripted = object({{"crate", "0.5\x1Fx", 1, {1.5f, 0, 0}}}, "crate");
    PhysicalObjInstance* box = physical({{"box", "0.5\x1Fx", 1, {-1.5f, 0, 0}}});
    OnRObjectInstance* quiet = object({{"quiet", "0.5\x1Fx", 1, {0, 1.5f, 0}}});
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Ozra::float3 centre;
        float radius, impulse, damage;
    } cases[] = {
        {"NaN centre", {0, nan, 0}, 3, 10, 10},   {"infinite radius", {0, 0, 0}, inf, 10, 10},
        {"NaN impulse", {0, 0, 0}, 3, nan, 10},   {"infinite damage", {0, 0, 0}, 3, 10, -inf},
        {"radius 0", {0, 0, 0}, 0, 10, 10},       {"negative radius", {0, 0, 0}, -3, 10, 10},
    };
    for (const auto& c : cases) {
        runtime->splashDamage(c.centre, c.radius, c.impulse, c.damage, nullptr, -1, -1);
        runtime->frame();
        EXPECT_EQ(log(), "") << c.what;
        EXPECT_EQ(speed(scripted) + speed(box) + speed(quiet), 0.0f) << c.what;
    }
    runtime->splashDamage({0, 0, 0}, 3, 10, 10, nullptr, -1, -1);
    runtime->frame();
    EXPECT_EQ(log(), "crate:OnSplash");
    EXPECT_GT(speed(scripted), 0.0f);
    EXPECT_GT(speed(box), 0.0f);
    EXPECT_GT(speed(quiet), 0.0f);
    EXPECT_EQ(runtime->onSplashQueued, 1);
}

// The cosmetic shot: budget 0, enemy surfaces skipped entirely unless asked for, surfaces that
// answer no contact passed over, fixed values; the segment is kept while shot debugging is on.
TEST_F(ShotsTest, CosmeticShotsSendFixedValuesAndSkipEnemiesUnlessAsked)
{
    object({{"skin", "0.5\x1Fx\x1F" "flesh", 0, {2, 0, 0}}}, "enemy");
    OnRObjectInstance* crate = object({{"zone", "0.5\x1Fx\x1Ftrigger", 0, {2, 5, 0}}, {"lid", "0.5\x1Fx\x1Fwood", 1, {4, 5, 0}}}, "crate");
    runtime->shootRay({0, 0, 0}, {20, 0, 0}, 5, false);
    EXPECT_EQ(log(), "");
    runtime->shootRay({0, 0, 0}, {20, 0, 0}, 5, true);
    EXPECT_EQ(log(), "enemy:OnHit");
    EXPECT_EQ(value("MSG.enemy.OnHit.target"), "skin");
    EXPECT_EQ(value("MSG.enemy.OnHit.damage"), "15");
    EXPECT_EQ(value("MSG.enemy.OnHit.shooter") + value("MSG.enemy.OnHit.accuracyID"), "217");
    EXPECT_EQ(value("MSG.enemy.OnHit.hit_point.x") + value("MSG.enemy.OnHit.hit_point.z"), "00");
    EXPECT_EQ(value("MSG.enemy.OnHit.extraHitNodes"), "nil");

    runtime->shotDebug = true;
    runtime->shootRay({0, 5, 0}, {20, 0, 0}, 5, false);
    EXPECT_EQ(log(), "crate:OnHit");
    EXPECT_EQ(value("MSG.crate.OnHit.target"), "lid");
    EXPECT_GT(speed(crate, 1), 0.0f);
    ASSERT_EQ(runtime->shotDebugLines.size(), 1u);
    EXPECT_EQ(runtime->shotDebugLines[0].second.x, 20.0f);
    EXPECT_EQ(runtime->onHitSent, 2);
}

// SPLASH_DAMAGE takes its node's place once, while the script loads; a node no object has, or
// another count of arguments, drops the line. Its splash names no shooter.
TEST_F(ShotsTest, SplashDamageCommandUsesTheNodePlaceAtLoad)
{
    OnRObjectInstance* crate = object({{"blast", "0.5\x1Fx", 1, {1.5f, 0, 0}}}, "crate");
    runtime->registerBuiltinCommands();
    CommandObj* parser = nullptr;
    for (auto& p : runtime->parsers)
        if (dynamic_cast<SplashDamageCO*>(p.get())) parser = p.get();
    ASSERT_NE(parser, nullptr);
    for (const char* line : {"SPLASH_DAMAGE(Blast,3,40,50)", "SPLASH_DAMAGE(blast,3,40)", "SPLASH_DAMAGE(blast,3,40,50,1)"})
        EXPECT_EQ(parser->parse(line), nullptr) << line;
    std::unique_ptr<CommandObjInstance> made(parser->parse("SPLASH_DAMAGE(blast,3,40,50)"));
    ASSERT_NE(made, nullptr);
    crate->findNode("blast").node->nodeMatrix(0, 3) = 100;
    made->execute();
    runtime->frame();
    EXPECT_EQ(log(), "crate:OnSplash");
    EXPECT_EQ(value("MSG.crate.OnSplash.center.x"), "1.5");
    EXPECT_EQ(value("MSG.crate.OnSplash.shooter") + value("MSG.crate.OnSplash.accuracyID"), "-1-1");
    // "nan" reads as a number: the line loads and sets off nothing.
    std::unique_ptr<CommandObjInstance> broken(parser->parse("SPLASH_DAMAGE(blast,nan,40,50)"));
    ASSERT_NE(broken, nullptr);
    broken->execute();
    runtime->frame();
    EXPECT_EQ(log(), "");
}

// The script functions fire from a node of the object: "EmmitShotEffect" along the node's third
// axis for 100 units, "SplashDamage" at the node, shooter and accuracy id -1 unless given.
// Arguments that cannot make a shot or a splash do nothing.
TEST_F(ShotsTest, ScriptFunctionsShootAndSplashFromANode)
{
    OnRObjectInstance* gunner = object({{"base", "0.5\x1Fx", 0, {0, -5, 0}}}, "gunner", {"muzzle", "flat"});
    OnRObjectInstance* target = object({{"plate", "0.5\x1Fx", 1, {0, 0, 5}}}, "target");
    // A node whose third axis is zero gives no direction.
    gunner->findNode("flat").node->nodeMatrix = Ozra::float3x4{};
    ASSERT_EQ(lua("GUN = " + gunner->ai->name), "");
    const char* nothing[] = {"EmmitShotEffect(GUN, 'nowhere')", "EmmitShotEffect(GUN, 'flat', 30, true)","EmmitShotEffect(GUN, 'muzzle', 0/0)",
                             "EmmitShotEffect(GUN, 'muzzle', 1/0, true)", "SplashDamage(GUN, 'muzzle', 0/0, 1, 1)",
                             "SplashDamage(GUN, 'muzzle', 1/0, 1, 1)", "SplashDamage(GUN, 'muzzle', 6, -1/0, 1)",
                             "SplashDamage(GUN, 'muzzle', 6, 1, 0/0, 4, 5)", "SplashDamage(GUN, 'muzzle', 0, 10, 10)",
                             "SplashDamage(GUN, 'nowhere', 6, 10, 10)"};
    for (const char* call : nothing) {
        ASSERT_EQ(lua(call), "") << call;
        runtime->frame();
        EXPECT_EQ(log(), "") << call;
    }
    EXPECT_EQ(speed(target), 0.0f);

    ASSERT_EQ(lua("EmmitShotEffect(GUN, 'muzzle', 30)"), "");
    EXPECT_EQ(log(), "target:OnHit");
    EXPECT_EQ(value("MSG.target.OnHit.target"), "plate");
    EXPECT_EQ(value("MSG.target.OnHit.damage"), "15");
    EXPECT_GT(target->bodies[0]->body->getLinearVelocity().z(), 0.0f);

    ASSERT_EQ(lua("SplashDamage(GUN, 'muzzle', 6, 10, 20)"), "");
    runtime->frame();
    EXPECT_EQ(sortedLog(), "gunner:OnSplash,target:OnSplash");
    EXPECT_EQ(value("MSG.target.OnSplash.shooter") + value("MSG.target.OnSplash.accuracyID"), "-1-1");
    EXPECT_EQ(value("MSG.target.OnSplash.center.z"), "0");
    ASSERT_EQ(lua("SplashDamage(GUN, 'muzzle', 6, 10, 20, 2, 9)"), "");
    runtime->frame();
    EXPECT_EQ(sortedLog(), "gunner:OnSplash,target:OnSplash");
    EXPECT_EQ(value("MSG.gunner.OnSplash.shooter") + value("MSG.gunner.OnSplash.accuracyID"), "29");
}
