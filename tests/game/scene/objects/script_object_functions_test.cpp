/*
 * Tests the functions that Lua scripts call on scripted objects, by running Lua source in the
 * shared state and then looking at the C++ object. The fixture registers the recording AI class,
 * makes one object with it and puts that object's Lua table in the global SELF, through which the
 * snippets name it. Errors come back as text from run, and values as text from globalText. Where a
 * function should return nothing at all, the test counts its results with select('#'), since a
 * returned nil would count as one.
 */
#include "game/scene/objects/script_object_functions.h"

#include <gtest/gtest.h>

#include "game/scene/physics/physical_obj_instance.h"
#include "tests/game/scene/physics/physics_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;

namespace {

struct ObjectFunctions : SharedState {
    std::unique_ptr<ScriptedObjInstance> crate;
    std::string self;

    ObjectFunctions()
    {
        // The class must be registered before the object is made: the AI is chosen while the
        // object is built, and without one crate->ai would be null two lines down.
        addClass("Crate", kRecordingClass);
        crate = makeObject();
        self = crate->ai->name;
        // The AI's name is pasted in as a Lua expression, so SELF refers to the table held under
        // that name. EXPECT is used because the ASSERT macros cannot return from a constructor.
        EXPECT_EQ(run("SELF = " + self), "");
    }
};

TEST_F(ObjectFunctions, LayerCountAndNamesCountFromOne)
{
    EXPECT_EQ(globalText("GetLayersNum(SELF)"), "3");
    EXPECT_EQ(globalText("GetLayerName(SELF, 1)"), "body");
    EXPECT_EQ(globalText("GetLayerName(SELF, 3)"), "red_parts");
    // Zero, one past the three layers, a negative, NaN, infinity and a number too large for 32
    // bits all give no result. So does the string '1', although Lua itself would convert it to a
    // number.
    for (const char* n : {"0", "4", "-1", "0/0", "1/0", "2^40", "'1'"})
        EXPECT_EQ(globalText(std::string("select('#', GetLayerName(SELF, ") + n + "))"), "0") << n;
}

TEST_F(ObjectFunctions, SetAnimationAndFreezReplaceTheAction)
{
    ASSERT_EQ(run("SetAnimation(SELF, 'walk')"), "");
    auto* walk = dynamic_cast<SNormalAnimation*>(crate->action);
    ASSERT_NE(walk, nullptr);
    // A speed left out counts as 1.
    EXPECT_EQ(walk->speed, 1.0f);
    // walk is the second animation the fixture gives the type, hence index 1.
    EXPECT_EQ(crate->getAnimation(), 1);
    ASSERT_EQ(run("SetAnimation(SELF, 'walk', 0.25)"), "");
    // The action is read from the object again, because the call has put a new one there and walk
    // still points to the earlier one.
    EXPECT_EQ(dynamic_cast<SNormalAnimation*>(crate->action)->speed, 0.25f);
    // An unknown name: a new action, the animation goes on.
    crate->setAnimationTime(12);
    ASSERT_EQ(run("SetAnimation(SELF, 'fly')"), "");
    EXPECT_EQ(dynamic_cast<SNormalAnimation*>(crate->action)->name, "fly");
    EXPECT_EQ(crate->getAnimation(), 1);
    // The time set before the call is kept, so the unknown name did not restart the running
    // animation.
    EXPECT_EQ(crate->getPlayTime(), 12);
    ASSERT_EQ(run("FreezAnimation(SELF)"), "");
    EXPECT_NE(dynamic_cast<SFreezAnimation*>(crate->action), nullptr);
}

TEST_F(ObjectFunctions, ShowLayerByNameOrTable)
{
    ASSERT_EQ(run("ShowLayer(SELF, 'lid', false)"), "");
    // The mask has one character per layer in the order body, lid, red_parts, so hiding the lid
    // gives 101.
    EXPECT_EQ(crate->getLayerMask(), "101");
    // The lid comes back first, giving 111. The table then hides body and red_parts, while the
    // unknown name and the number in it are skipped without stopping the rest: 010.
    ASSERT_EQ(run("ShowLayer(SELF, 'lid', true) ShowLayer(SELF, { 'body', 'red_parts', 'nothing', 5 }, false)"), "");
    EXPECT_EQ(crate->getLayerMask(), "010");
    // The gun stands on the layer body: its node goes with it.
    EXPECT_FALSE(crate->getNode(crate->findNodeIndex("gun")).node->visible);
    ASSERT_EQ(run("ShowLayer(SELF, { 'body' }, true)"), "");
    EXPECT_EQ(crate->getLayerMask(), "110");
}

TEST_F(ObjectFunctions, ShowNodeChangesNothing)
{
    ASSERT_EQ(run("ShowNode(SELF) ShowNode(SELF, 'x', true) ShowNode()"), "");
    EXPECT_EQ(crate->action, nullptr);
    EXPECT_EQ(crate->getLayerMask(), "111");
    EXPECT_EQ(crate->eventLayerMask, "111");
}

TEST_F(ObjectFunctions, GetMapObjectGivesTheTableOfAScriptedObject)
{
    auto other = makeObject();
    auto noAi = makeObject("");
    scene.mapObjects["door"] = other.get();
    // Lua compares tables by identity, so this holds only if the very table of the other object is
    // returned.
    EXPECT_EQ(globalText("GetMapObject(SELF, 'door') == " + other->ai->name), "true");
    EXPECT_EQ(globalText("select('#', GetMapObject(SELF, 'window'))"), "0");
    // The name is now found, but its object has no AI and so no table to give.
    scene.mapObjects["door"] = noAi.get();
    EXPECT_EQ(globalText("select('#', GetMapObject(SELF, 'door'))"), "0");
}

// Wrong counts and wrong types do nothing and raise nothing: every function with a table of
// argument lists that are not what it takes.
TEST_F(ObjectFunctions, WrongArgumentsDoNothing)
{
    const char* functions[] = {"SetAnimation", "FreezAnimation", "ShowLayer", "EnableCCD", "ShowRigidBody",
                               "ZloOverrideNodeMaterial", "SetNodeInteractivity", "SetObjInteractivity",
                               "GetLayersNum", "GetLayerName", "AcceptHit", "BreakJoints", "BreakJoint",
                               "GetMapObject", "PrintCallstack"};
    // A lone SELF is missing from the lists because it is a correct call for FreezAnimation, which
    // would then set an action and upset the checks at the end.
    const char* argLists[] = {"", "nil", "5", "'Crate0'", "{}", "{ cObject = 5 }", "SELF, nil, nil, nil",
                              "SELF, {}, {}", "SELF, 1/0, 0/0", "SELF, print", "setmetatable({}, BOOM)",
                              "SELF, setmetatable({}, BOOM), 1", "SELF, 'walk', 'fast'", "SELF, 'walk', 1, 2"};
    // Tables with this metatable raise an error as soon as a missing field is read or their length
    // is taken through the metamethods, so a function that does either on an argument fails the
    // test.
    ASSERT_EQ(run("BOOM = { __index = function() error('index') end, __len = function() error('len') end }"), "");
    for (const char* f : functions)
        for (const char* args : argLists) {
            // The first value from pcall tells whether the call went through without an error. The
            // comma is added only for a non-empty list, as a trailing one would be a syntax error.
            const std::string call = std::string("R = { pcall(") + f + (args[0] ? ", " : "") + args + ") }";
            SCOPED_TRACE(call);
            ASSERT_EQ(run(call), "");
            EXPECT_EQ(globalText("R[1]"), "true");
        }
    EXPECT_EQ(crate->action, nullptr);
    EXPECT_EQ(crate->getLayerMask(), "111");
}

// The body functions reach the object's bodies by node name (one name or a table of names).
TEST_F(ObjectFunctions, BodyFunctionsActOnTheNamedBodies)
{
    // A type of two boxes on a hinge, with the class under its script name "model".
    ozra_writers::PhysicsFileWriter w;
    btRigidBody* a = w.body(w.shape(physics_test::box()), 2, ozra_writers::physicsAt(0, 0, 5),
                            ozra_writers::physicsName({"n0", "2"}).c_str());
    btRigidBody* b = w.body(w.shape(physics_test::box()), 2, ozra_writers::physicsAt(2, 0, 5),
                            ozra_writers::physicsName({"n1", "2"}).c_str());
    // The hinge frames meet at x = 1: one to the right of the body at 0 and one to the left of the
    // body at 2.
    w.constraint(new btHingeConstraint(*a, *b, ozra_writers::physicsAt(1, 0, 0), ozra_writers::physicsAt(-1, 0, 0)));
    folder.write("data/objects/model.xdn", physics_test::nodeModel({{"n0", {0, 0, 5}}, {"n1", {2, 0, 5}}}));
    folder.write("data/objects/model.bullet", w.bytes());
    ScriptedObj boxes(&textures, nullptr);
    testing::internal::CaptureStdout();
    boxes.load("data/objects/model.xdn", false, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    // The key begins with "model" because the load names the type after its model file.
    boxes.addAiScriptType("model_patrol", "patrol", new TestAiType("data/ai/Crate.lua", "Crate"));
    ScriptedObjInstance physical(&scene, &boxes, {}, "", "patrol", nullptr);
    ASSERT_NE(physical.ai, nullptr);
    // From here SELF is the table of the two-box object, no longer that of the fixture's crate.
    ASSERT_EQ(run("SELF = " + physical.ai->name), "");
    RigidBodyInstance* n0 = physical.findRigidBodyByNode("n0");
    RigidBodyInstance* n1 = physical.findRigidBodyByNode("n1");
    ASSERT_TRUE(n0 && n1);

    ASSERT_EQ(run("SetObjInteractivity(SELF, 1)"), "");
    EXPECT_EQ(n0->getMotionType(), RigidBodyInstance::kKinematic);
    // Neither 7 nor 0.5 is a kind, so both are ignored. Had 0.5 been cut to 0, the body would be
    // dynamic now.
    ASSERT_EQ(run("SetObjInteractivity(SELF, 7) SetObjInteractivity(SELF, 0.5)"), "");
    EXPECT_EQ(n0->getMotionType(), RigidBodyInstance::kKinematic);
    ASSERT_EQ(run("SetObjInteractivity(SELF, 0)"), "");
    EXPECT_EQ(n0->getMotionType(), RigidBodyInstance::kDynamic);
    n0->pendingImpulse = {0, 100, 0, 0};
    n0->pendingHitPoint = {0, 0, 5, 0};
    ASSERT_EQ(run("AcceptHit(SELF, { 'n0', 'nothing' })"), "");
    EXPECT_GT(n0->body->getLinearVelocity().length(), 1.0f);
    // The impulse is cleared once applied, so a second call would not apply it again.
    EXPECT_EQ(n0->pendingImpulse.y, 0.0f);
    ASSERT_EQ(run("ZloOverrideNodeMaterial(SELF, 'n1', 'metal')"), "");
    EXPECT_TRUE(n1->materialOverride);
    EXPECT_EQ(n1->overrideMaterialName, "metal");
    EXPECT_FALSE(n0->materialOverride);
    ASSERT_EQ(run("SetNodeInteractivity(SELF, 'n1', 1)"), "");
    EXPECT_EQ(n1->getMotionType(), RigidBodyInstance::kKinematic);
    EXPECT_EQ(n0->getMotionType(), RigidBodyInstance::kDynamic);
}

TEST_F(ObjectFunctions, PrintCallstackListsTheLevelsUnderItsTag)
{
    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    // F calls PrintCallstack without return, so Lua makes no tail call and F keeps its own level,
    // with the main chunk as the second.
    ASSERT_EQ(run("function F() PrintCallstack() end F()"), "");
    const std::string printed = testing::internal::GetCapturedStdout();
    Ozra::clearPrintfTagsForTests();
    EXPECT_EQ(printed.rfind("Lua CallStack:\nLevel 1: (Lua) ", 0), 0u) << printed;
    EXPECT_NE(printed.find("Level 2: (main) "), std::string::npos) << printed;
}

}  // namespace
