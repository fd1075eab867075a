#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/scripting/state_store.h"
#include "engine/render/pipeline/flare_system.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/hf3map_writer.h"

using ozra_writers::Hf3mapWriter;
using ozra_writers::mapPlace;

namespace {

const char* kGuardClass = R"(
Guard = {} Guard.__index = Guard
function Guard:Create(name) return setmetatable({}, Guard) end
function Guard:Init() self.hp = 10 end
function Guard:EndAnimation() return 1, 'ALL' end
)";

// A gameplay scene whose map gets its instances from the level runtime; its asset type "guard"
// makes on-rails objects with the AI "guard" of the variant "guards".
class RuntimeFactoryTest : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        write("data/ai/guard.lua", kGuardClass);
        makeBareRuntime(5);
        // The type "guard" as its asset folder would give it, already loaded.
        auto guard = std::make_unique<OnRObject>(&textures, nullptr);
        script_test::loadScriptModel(*guard, {"body"}, {{"gun", 0, {0, 0, 0}}});
        guard->scriptName = "guard";
        guard->animations.resize(1);
        guard->animations[0].name = "ALL";
        guard->addAiScriptType("guard_guards_guard", "guard", new OnRAiScripType("data/ai/guard.lua", "Guard"));
        guard->variantsLoaded = {"", "guards"};
        runtime->factoryTypes["guard"] = std::move(guard);

        Hf3mapWriter w(true, {"Street"});
        w.object({"plain", "guard", "", "", mapPlace(1, 0, 0), "", 2});
        w.object({"guard", "guard", "AI_GROUP:guards", "AI_SCRIPT:guard", mapPlace(3, 0, 0), "", 2});
        write("lvl/l.hf3map", w.text());
        testing::internal::CaptureStdout();
        const bool loaded = scene->loadHf3Map("lvl/l.hf3map", nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr);
        output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
    }
    void TearDown() override
    {
        scene.reset();
        runtime.reset();
        BareRuntimeTest::TearDown();
    }
    OnRObjectInstance* guard() const
    {
        return dynamic_cast<OnRObjectInstance*>(scene->map().mapObjects[1]->instance);
    }
    // A number field of the guard's script table, as text.
    std::string field(const std::string& name)
    {
        lua_State* L = Ozra::getLuaState();
        lua_getglobal(L, guard()->ai->name.c_str());
        lua_getfield(L, -1, name.c_str());
        const std::string v = lua_isnumber(L, -1) ? lua_tostring(L, -1) : "none";
        lua_pop(L, 2);
        return v;
    }
    void setField(const std::string& name, int value)
    {
        lua_State* L = Ozra::getLuaState();
        lua_getglobal(L, guard()->ai->name.c_str());
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name.c_str());
        lua_pop(L, 1);
    }

    std::string output;
};

}  // namespace

TEST_F(RuntimeFactoryTest, ScriptedMapEntryIsTheRuntimesObjectAndItsScriptStateSurvivesARestore)
{
    // An entry without AI script is an on-rails object of the type without AI.
    auto* plain = dynamic_cast<OnRObjectInstance*>(scene->map().mapObjects[0]->instance);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ai, nullptr);
    OnRObjectInstance* first = guard();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->ai, nullptr) << output;
    EXPECT_EQ(first->getType(), 5);
    EXPECT_EQ(first->runtime, runtime.get());
    EXPECT_EQ(runtime->mapInstances, (std::vector<OnRObjectInstance*>{plain, first}));
    EXPECT_TRUE(runtime->objects.empty());
    EXPECT_TRUE(scene->map().savesScriptState(first));

    scene->update({0, 0, 0});  // the map's step runs its first update: "Init"
    EXPECT_EQ(field("hp"), "10");
    setField("hp", 7);
    StateStore checkpoint;
    scene->saveCheckpoint(checkpoint);

    setField("hp", 99);
    scene->map().remakeInstance(*scene->map().mapObjects[1]);  // the old one is deleted by the map
    ASSERT_EQ(runtime->mapInstances.size(), 2u);
    EXPECT_EQ(field("hp"), "none");  // a fresh table, not yet initialised

    checkpoint.rewind();
    scene->restoreCheckpoint("lvl/day.scnprop", &checkpoint);
    OnRObjectInstance* restored = guard();
    ASSERT_NE(restored, nullptr);
    ASSERT_NE(restored->ai, nullptr);
    EXPECT_EQ(restored->getType(), 5);
    EXPECT_EQ(field("hp"), "7");
    EXPECT_EQ(runtime->mapInstances, (std::vector<OnRObjectInstance*>{plain, restored}));
    EXPECT_EQ(runtime->instancesMade, 4);

    // The map deletes its instances; the runtime only forgets them.
    scene->clearMap();
    EXPECT_TRUE(runtime->mapInstances.empty());
}

TEST_F(RuntimeFactoryTest, MapClearedAfterItsRuntimeIsGone)
{
    OnRObjectInstance* object = guard();
    ASSERT_NE(object, nullptr);
    runtime.reset();
    EXPECT_EQ(object->runtime, nullptr);
    for (ExternalCleaner* listener : object->deathListeners) EXPECT_EQ(listener, scene.get());
    scene->clearMap();
}
