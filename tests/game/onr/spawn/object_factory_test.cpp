// The runtime's object factory: types from the assets folder with their AI scripts, and the
// objects of constructs spawned on a spawn point.
#include <gtest/gtest.h>

#include <memory>

#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/spawn/spawn_point.h"
#include "tests/game/scene/objects/script_fixtures.h"

namespace {

const char* kGuard = R"(
Guard = {} Guard.__index = Guard
function Guard:Create(name) return setmetatable({}, Guard) end
)";
// The local helper also has a Create, but it isn't a global, so the class found must still be
// RedGuard. The red field marks instances made by this script.
const char* kRedGuard = R"(
local helper = {}
function helper.Create() end
RedGuard = {} RedGuard.__index = RedGuard
function RedGuard:Create(name) return setmetatable({ red = true }, RedGuard) end
)";

// The runtime keeps a raw pointer to the base's scene, so it has to be gone before the base is
// torn down; the destructor body resets it while the scene still exists.
struct ObjectFactoryTest : script_test::SharedState {
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    ObjectFactoryTest()
    {
        runtime->spawnScene = &scene;
        folder.write("data/assets/guard/patrol.ai", kGuard);
        folder.write("data/assets/guard/red/patrol.ai", kRedGuard);
        // Sits beside a script but lacks the .ai ending, so it must add no entry: the test below
        // expects exactly two.
        folder.write("data/assets/guard/red/notes.txt", "not a script");
    }
    ~ObjectFactoryTest() override { runtime.reset(); }
};

TEST_F(ObjectFactoryTest, TypesLoadOnceWithTheAiScriptsOfTheirFolders)
{
    testing::internal::CaptureStdout();
    OnRObject* type = runtime->loadType("guard", {"red"}, false, nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(runtime->loadType("guard", {"red"}, false, nullptr), type);
    EXPECT_EQ(runtime->factoryTypes.size(), 1u);
    EXPECT_EQ(type->getScriptName(), "guard");
    // type_ai for the folder's own scripts, type_variant_ai for a variant's.
    ASSERT_NE(type->aiTypes.find("PATROL"), type->aiTypes.end());
    // The outer key is the script's file name without its ending, the inner one joins type,
    // variant and script. Both patrol.ai files therefore share PATROL without overwriting each
    // other.
    const auto& byKey = type->aiTypes["PATROL"];
    ASSERT_EQ(byKey.size(), 2u);
    ASSERT_TRUE(byKey.count("GUARD_PATROL"));
    ASSERT_TRUE(byKey.count("GUARD_RED_PATROL"));
    // The class is the table whose Create the file defines.
    EXPECT_EQ(byKey.at("GUARD_PATROL")->className, "Guard");
    EXPECT_EQ(byKey.at("GUARD_RED_PATROL")->className, "RedGuard");
    testing::internal::GetCapturedStdout();

    std::unique_ptr<PhysicalObjInstance> placed(runtime->createInstance("guard", 1, "red", "patrol", false, 0));
    auto* object = dynamic_cast<OnRObjectInstance*>(placed.get());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getType(), 5);
    ASSERT_NE(object->ai, nullptr);
    EXPECT_EQ(object->aiTypeName, "guard_red_patrol");
    // Only RedGuard:Create sets this field, so "true" proves that the variant's script made the
    // object and not the plain guard's.
    EXPECT_EQ(globalText(object->ai->name + ".red"), "true");
}

TEST_F(ObjectFactoryTest, NamesThatLeaveTheAssetsFolderAreRefused)
{
    for (const auto& [name, variant] : std::vector<std::pair<std::string, std::string>>{
             {"../guard", ""}, {"guard\\x", ""}, {"c:guard", ""}, {"/guard", ""}, {"guard", "a/b"}, {"guard", ".."}}) {
        SCOPED_TRACE(name + " " + variant);
        testing::internal::CaptureStdout();
        EXPECT_EQ(runtime->loadType(name, {variant}, false, nullptr), nullptr);
        // The whole output is compared, so a refusal prints this one line and nothing else. It
        // names only the type: for "guard" with variant "a/b" it says "guard".
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "OnRSystem: refused object type \"" + name + "\": the name leaves \"Data/assets/\"\n");
    }
    EXPECT_TRUE(runtime->factoryTypes.empty());
}

TEST_F(ObjectFactoryTest, ConstructSpawnPointsSpawnEveryObjectOfTheConstruct)
{
    // Each entry is type, variant and AI script; the list's key, stdc, is what defaultAi selects
    // below.
    folder.write("data/assets/stack.cnst",
                 "Construct = { Objects = { stdc = { { 'guard', '', 'patrol' }, { 'guard', 'red', 'patrol' } } } }");
    testing::internal::CaptureStdout();
    SpawnPoint& sp = runtime->addSpawnPoint();
    sp.name = "k1";
    sp.isConstruct = true;
    sp.constructName = "stack";
    sp.defaultAi = "stdc";
    sp.keys.push_back({Ozra::float3x4::identity(), 0});
    // Row 1, column 3 is the y translation. It is set before the spawn, and both objects must then
    // stand at height 2.
    sp.keys.back().transform(1, 3) = 2;
    ASSERT_TRUE(sp.spawn(-1, true, false));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(sp.elements.size(), 2u);
    for (const SpawnPoint::SpElem& e : sp.elements) {
        EXPECT_EQ(e.object->getType(), 5);
        EXPECT_NE(dynamic_cast<ConstrScriptedObjInstance*>(e.object), nullptr);
        EXPECT_EQ(e.object->getTransform().translation().y, 2.0f);
    }
    EXPECT_EQ(sp.elements[1].object->aiTypeName, "guard_red_patrol");
    // Deleting one leaves its element at once.
    delete sp.elements[0].object;
    // The list shrinks as the object is destroyed, so a loop that deletes objects can't rely on
    // earlier indices or references into it.
    EXPECT_EQ(sp.elements.size(), 1u);
    // With one object still alive, the same call that succeeded above returns false.
    EXPECT_FALSE(sp.spawn(-1, true, false));
}

}  // namespace
