#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/onr/onr_system.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/physics/physical_obj_instance.h"
#include "game/scene/physics/physical_obj_loader.h"
#include "tests/engine/particles/particle_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tests/game/scene/properties/scene_props_fixtures.h"
#include "tools/writers/physics_file_writer.h"

using ozra_writers::physicsAt;
using ozra_writers::physicsName;
using Contact = PhysicsScene::ContactResult;

namespace {

bool noPosting(void (*)(void*), void*, const char*) { return false; }

// Each "OnCollision" is counted and kept in the object's table.
const char* kBoxClass = R"(
Box = {} Box.__index = Box
function Box:Create(name) return setmetatable({ hits = 0 }, Box) end
function Box:OnMessage(sender, p) if p.type == 'OnCollision' then self.hits = self.hits + 1 self.last = p end end
)";

// A bare runtime over a gameplay scene with two object types: "box", a scripted object with one
// 1 m box body "n0" of material "crate" just sinking into the ground and the AI "patrol" of the class Box, and
// "ground", a physical object with a static 10 m slab of material "ground" whose top is at 0.
class CollisionEvents : public scene_props_test::ScenePropsTest {
protected:
    void SetUp() override
    {
        ScenePropsTest::SetUp();
        Ozra::ArchiveManager::instance().unmountAllForTests();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        write("data/ai/box.lua", kBoxClass);
        runtime = std::make_unique<OnRSystem>();
        LevelResources resources;
        resources.textures = &textures;
        resources.levelDirectory = "lvl";
        resources.particleConfigs = &configs;
        scene = std::make_unique<MyGameplayScene>(runtime.get(), new MySceneProperties, resources, nullptr, 5, 1,
                                                  &noPosting);
        runtime->scene = scene.get();

        ozra_writers::PhysicsFileWriter box;
        box.body(box.shape(physics_test::box(), "0.3\x1Fx\x1F" "crate"), 1, physicsAt(0, 0, 0.45f),
                 physicsName({"n0", "1"}).c_str());
        writeBytes("data/objects/box.xdn", physics_test::nodeModel({{"n0", {0, 0, 0.45f}}}));
        writeBytes("data/objects/box.bullet", box.bytes());
        ozra_writers::PhysicsFileWriter ground;
        ground.body(ground.shape(new btBoxShape(btVector3(5, 5, 0.5f)), "1\x1Fx\x1F" "ground"), 0,
                    physicsAt(0, 0, -0.5f), physicsName({"ground", "0"}).c_str());
        writeBytes("data/objects/ground.xdn", physics_test::nodeModel({{"ground"}}));
        writeBytes("data/objects/ground.bullet", ground.bytes());
        testing::internal::CaptureStdout();
        boxType.load("data/objects/box.xdn", false, nullptr, nullptr);
        groundType.load("data/objects/ground.xdn", false);
        testing::internal::GetCapturedStdout();
        boxType.addAiScriptType("box_patrol", "patrol", new script_test::TestAiType("data/ai/box.lua", "Box"));
        gameFrameTime = 1.0f / 30.0f;
    }
    void TearDown() override
    {
        gameFrameTime = 1.0f / 30.0f;
        objects.clear();
        runtime.reset();
        scene.reset();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(nullptr);
        Ozra::ArchiveManager::instance().unmountAllForTests();
        ScenePropsTest::TearDown();
    }

    // A box told to the runtime when it dies; without AI for an empty AI name.
    ScriptedObjInstance* makeBox(const std::string& aiName = "patrol")
    {
        objects.push_back(std::make_unique<ScriptedObjInstance>(scene.get(), &boxType,
                                                                std::vector<ExternalCleaner*>{runtime.get()}, "",
                                                                aiName, nullptr));
        return static_cast<ScriptedObjInstance*>(objects.back().get());
    }
    PhysicalObjInstance* makeGround()
    {
        objects.push_back(std::make_unique<PhysicalObjInstance>(&groundType, scene.get(), Ozra::float3x4::identity(),
                                                                std::vector<ExternalCleaner*>{runtime.get()}, ""));
        return objects.back().get();
    }
    static RigidBodyInstance* body(PhysicalObjInstance* o) { return o->bodies.at(0); }
    static Contact contact(PhysicalObjInstance* a, PhysicalObjInstance* b, float impulse,
                           const std::string& materialA = "", const std::string& materialB = "",
                           Ozra::float3 at = {0, 0, 0})
    {
        return Contact{body(a), body(b), at, materialA, materialB, impulse};
    }
    // The value of a Lua expression as text ("error: ..." when it fails).
    std::string lua(const std::string& expression)
    {
        if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != LUA_OK) {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
    std::string table(const ScriptedObjInstance* o) { return o->ai->name; }
    int hits(const ScriptedObjInstance* o) { return std::stoi(lua(table(o) + ".hits")); }

    script_test::ObjectFunctionLayers layers;
    particle_test::MemoryConfigManager configs;
    DummyResourceManager textures;
    ScriptedObj boxType{&textures, nullptr};
    PhysicalObjLoader groundType{&textures};
    lua_State* L = nullptr;
    std::unique_ptr<OnRSystem> runtime;
    std::unique_ptr<MyGameplayScene> scene;
    std::vector<std::unique_ptr<PhysicalObjInstance>> objects;
};

// A box resting on the ground, listening with minimum 0: every level frame after a physics
// step sends it one "OnCollision" naming the ground (a physical object) as 0.
TEST_F(CollisionEvents, ABoxRestingOnTheGroundHearsOfItEveryFrame)
{
    PhysicalObjInstance* ground = makeGround();
    ScriptedObjInstance* crate = makeBox();
    crate->setInteractive(0);
    runtime->setReceivesCollisionMessages(crate, true, 0.0f);
    for (int i = 0; i < 3; ++i) {
        scene->step();
        runtime->frame();
    }
    EXPECT_EQ(hits(crate), 3);
    EXPECT_EQ(runtime->onCollisionSent, 3);
    const std::string last = table(crate) + ".last";
    EXPECT_EQ(lua("type(" + last + ".objects['1'])"), "number");
    EXPECT_EQ(lua(last + ".objects['1']"), "0");
    EXPECT_EQ(lua(last + ".objects['2']"), "nil");
    EXPECT_EQ(lua(last + ".impulses['1'] > 0"), "true");
    EXPECT_EQ(lua(last + ".type"), "OnCollision");
    (void)ground;
}

// Partners are listed in the order the pairs were met, under the text keys "1", "2", "3"; a
// later contact with a listed partner keeps its entry and raises its impulse and point only when
// stronger. The listener's side may be either side of a record.
TEST_F(CollisionEvents, PartnersAreListedOnceEachInTheOrderMet)
{
    ScriptedObjInstance* listener = makeBox();
    ScriptedObjInstance* first = makeBox();
    ScriptedObjInstance* second = makeBox();
    ScriptedObjInstance* third = makeBox();
    runtime->setReceivesCollisionMessages(listener, true, 1.0f);
    runtime->processCollisions({contact(listener, first, 1.0f), contact(second, listener, 2.0f),
                                contact(listener, third, 3.0f), contact(listener, second, 5.0f),
                                contact(first, listener, 0.5f)});
    EXPECT_EQ(hits(listener), 1);
    EXPECT_EQ(runtime->onCollisionSent, 1);
    for (ScriptedObjInstance* partner : {first, second, third}) EXPECT_EQ(lua(table(partner) + ".last"), "nil");
    const std::string last = table(listener) + ".last";
    EXPECT_EQ(lua(last + ".objects['1'] == " + table(first) + ".cObject"), "true");
    EXPECT_EQ(lua(last + ".objects['2'] == " + table(second) + ".cObject"), "true");
    EXPECT_EQ(lua(last + ".objects['3'] == " + table(third) + ".cObject"), "true");
    EXPECT_EQ(lua(last + ".objects['4']"), "nil");
    EXPECT_EQ(lua(last + ".objects[1]"), "nil");
    EXPECT_EQ(lua(last + ".impulses['1'] .. ',' .. " + last + ".impulses['2'] .. ',' .. " + last + ".impulses['3']"),
              "1,5,3");
}

// The greatest impulse of the step against the listener's minimum: a minimum of 0 hears every
// touching step, impulse 0 too; a step without contacts sends nothing.
TEST_F(CollisionEvents, AListenerHearsOnlyStepsReachingItsMinimum)
{
    ScriptedObjInstance* other = makeBox();
    struct Case {
        float minimum;
        std::vector<float> impulses;
        bool heard;
    } cases[] = {
        {0.0f, {0.0f}, true},
        {0.0f, {}, false},
        {2.0f, {1.5f}, false},
        {2.0f, {1.0f, 2.0f}, true},
        {2.0f, {0.5f, 1.9f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        ScriptedObjInstance* listener = makeBox();
        ScriptedObjInstance* partners[3] = {other, makeBox(), makeBox()};
        runtime->setReceivesCollisionMessages(listener, true, c.minimum);
        std::vector<Contact> records;
        for (size_t i = 0; i < c.impulses.size(); ++i) records.push_back(contact(listener, partners[i], c.impulses[i]));
        for (int step = 0; step < 3; ++step) runtime->processCollisions(records);
        EXPECT_EQ(hits(listener), c.heard ? 3 : 0) << "minimum " << c.minimum << ", " << c.impulses.size() << " contacts";
    }
}

// A physical object is listed as the integer 0; a scripted object without AI as a light pointer.
TEST_F(CollisionEvents, PartnersWithoutScriptsAreListedToo)
{
    ScriptedObjInstance* listener = makeBox();
    PhysicalObjInstance* ground = makeGround();
    ScriptedObjInstance* noAi = makeBox("");
    runtime->setReceivesCollisionMessages(listener, true, 0.0f);
    runtime->processCollisions({contact(ground, listener, 4.0f), contact(noAi, listener, 2.0f)});
    const std::string last = table(listener) + ".last";
    EXPECT_EQ(lua("type(" + last + ".objects['1'])"), "number");
    EXPECT_EQ(lua(last + ".objects['1']"), "0");
    EXPECT_EQ(lua(last + ".impulses['1']"), "4");
    EXPECT_EQ(lua("type(" + last + ".objects['2'])"), "userdata");
    EXPECT_EQ(lua(last + ".impulses['2']"), "2");
}

// Two boxes of a material with collision sounds rubbing every step: one cooldown of 0.2 game
// seconds for the pair (whichever side makes it), so about five effects a second, and fewer
// steps' worth in slow motion, where a step is less game time.
TEST_F(CollisionEvents, RubbingMakesEffectsAtMostEveryFifthOfAGameSecond)
{
    runtime->physicalMaterials["crate"].collisionSounds.files = {"thud.wav"};
    ScriptedObjInstance* a = makeBox();
    ScriptedObjInstance* b = makeBox();
    using Pair = std::pair<const PhysicalObjInstance*, const PhysicalObjInstance*>;
    const Pair pair = std::less<>()(static_cast<PhysicalObjInstance*>(a), static_cast<PhysicalObjInstance*>(b))
                          ? Pair(a, b)
                          : Pair(b, a);
    struct Case {
        float frameTime;
        int effects;
    } cases[] = {{1.0f / 30.0f, 5}, {0.5f / 30.0f, 3}};
    for (const Case& c : cases) {
        gameFrameTime = c.frameTime;
        runtime->collisionCooldowns.clear();
        runtime->collisionEffectsMade = 0;
        for (int step = 0; step < 30; ++step) {
            runtime->processCollisions({contact(a, b, 5.0f, "crate", "crate")});
            if (step == 0) {
                ASSERT_EQ(runtime->collisionCooldowns.size(), 1u);
                EXPECT_EQ(runtime->collisionCooldowns.begin()->first, pair);
                EXPECT_FLOAT_EQ(runtime->collisionCooldowns.begin()->second, 0.2f - c.frameTime);
            }
        }
        EXPECT_EQ(runtime->collisionEffectsMade, c.effects) << "frame time " << c.frameTime;
    }
}

// Effects need a known material with collision particles or sounds, and an impulse strictly
// above its minimum times the body's collision-effect factor.
TEST_F(CollisionEvents, EffectsNeedAnEffectMaterialAndEnoughImpulse)
{
    runtime->physicalMaterials["crate"].collisionSounds.files = {"thud.wav"};
    runtime->physicalMaterials["dust"].collisionParticles = {{"dust.par"}};
    runtime->physicalMaterials["dust"].collisionMinImpulse = 2.0f;
    runtime->physicalMaterials["plain"] = {};
    struct Case {
        const char* material;
        float impulse, factor;
        bool effect;
    } cases[] = {
        {"crate", 1.5f, 1.0f, true},   {"crate", 1.0f, 1.0f, false}, {"dust", 2.5f, 1.0f, true},
        {"dust", 2.5f, 2.0f, false},   {"dust", 4.5f, 2.0f, true},   {"plain", 9.0f, 1.0f, false},
        {"unknown", 9.0f, 1.0f, false}, {"", 9.0f, 1.0f, false},
    };
    ScriptedObjInstance* a = makeBox();
    PhysicalObjInstance* ground = makeGround();
    ASSERT_EQ(body(a)->desc, boxType.bodies.at(0));
    RigidBodyDesc* desc = boxType.bodies.at(0);
    for (const Case& c : cases) {
        desc->collisionEffectFactor = c.factor;
        runtime->collisionCooldowns.clear();
        runtime->collisionEffectsMade = 0;
        runtime->processCollisions({contact(a, ground, c.impulse, c.material, "ground")});
        EXPECT_EQ(runtime->collisionEffectsMade, c.effect ? 1 : 0)
            << c.material << " " << c.impulse << " x" << c.factor;
    }
    desc->collisionEffectFactor = 1.0f;
}

// The material of an object's effects is its side of the last newly listed partner, for every
// partner; a stronger contact with a listed partner does not change it.
TEST_F(CollisionEvents, EffectsTakeTheMaterialOfTheLastNewPartner)
{
    runtime->physicalMaterials["crate"].collisionSounds.files = {"thud.wav"};
    runtime->physicalMaterials["plain"] = {};
    ScriptedObjInstance* o = makeBox();
    PhysicalObjInstance* p1 = makeGround();
    PhysicalObjInstance* p2 = makeGround();
    struct Case {
        std::vector<Contact> records;
        size_t cooldowns;
    } cases[] = {
        {{contact(o, p1, 5.0f, "crate"), contact(o, p2, 5.0f, "plain")}, 0},
        {{contact(o, p1, 5.0f, "plain"), contact(o, p2, 5.0f, "crate")}, 2},
        {{contact(o, p1, 5.0f, "plain"), contact(p2, o, 5.0f, "", "crate"), contact(o, p1, 8.0f, "plain")}, 2},
    };
    for (const Case& c : cases) {
        runtime->collisionCooldowns.clear();
        runtime->processCollisions(c.records);
        EXPECT_EQ(runtime->collisionCooldowns.size(), c.cooldowns);
    }
}

// A checkpoint restore empties the cooldowns; an object that dies takes its own with it.
TEST_F(CollisionEvents, CooldownsGoWithARestoreAndWithTheirObjects)
{
    runtime->physicalMaterials["crate"].collisionSounds.files = {"thud.wav"};
    ScriptedObjInstance* a = makeBox();
    ScriptedObjInstance* b = makeBox();
    ScriptedObjInstance* c = makeBox();
    runtime->processCollisions({contact(a, b, 5.0f, "crate"), contact(a, c, 5.0f, "crate")});
    ASSERT_EQ(runtime->collisionCooldowns.size(), 2u);
    std::erase_if(objects, [&](const auto& o) { return o.get() == c; });
    ASSERT_EQ(runtime->collisionCooldowns.size(), 1u);
    const auto& [pair, left] = *runtime->collisionCooldowns.begin();
    EXPECT_TRUE((pair.first == a && pair.second == b) || (pair.first == b && pair.second == a));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runtime->restoreCheckpoint(nullptr);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(runtime->collisionCooldowns.empty());
}

}  // namespace
