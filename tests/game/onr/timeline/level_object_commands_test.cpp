/*
 * Checks the timeline commands that act on a loaded level: switching model layers, switching scene
 * layers of the map, and sending messages to scripted objects. Setup writes a Lua class and a
 * small map to disk and loads them into a gameplay scene. Most tests add model objects, register
 * the built-in commands, pick a parser by its type and run single lines through it; the last one
 * goes through the timeline instead. Scripts append what they receive to the Lua global LOG, which
 * log() reads and empties.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/scripting/print_tags.h"
#include "engine/render/pipeline/flare_system.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/level_object_commands.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_lights.h"
#include "tests/game/onr/bare_runtime_fixtures.h"
#include "tests/game/scene/objects/script_fixtures.h"
#include "tools/writers/hf3map_writer.h"

using ozra_writers::Hf3mapWriter;
using ozra_writers::mapPlace;

namespace {

// Each message goes to LOG as "<tag>:<type>".
const char* kGuardClass = R"(
LOG = LOG or {}
Guard = {} Guard.__index = Guard
function Guard:Create(name) return setmetatable({}, Guard) end
function Guard:OnMessage(sender, p) LOG[#LOG + 1] = (self.tag or '?') .. ':' .. p.type end
function Guard:EndAnimation() return 1, 'ALL' end
)";

// A gameplay scene whose map (layers "Street" and "Roof") holds the scripted object "guard" on
// Roof and "stray" on layer -1, made by the level runtime; model types with the layers
// (body, Signs), (signs, glass, SIGNS) and (body), each with the AI "guard".
class LevelObjectCommands : public onr_test::BareRuntimeTest {
protected:
    void SetUp() override
    {
        BareRuntimeTest::SetUp();
        write("data/ai/guard.lua", kGuardClass);
        makeBareRuntime(5);
        makeType(signs, "signs", {"body", "Signs"});
        makeType(panes, "panes", {"signs", "glass", "SIGNS"});
        makeType(bare, "bare", {"body"});
        // The map's type "guard" as its asset folder would give it: the layers of "signs", the AI
        // "guard" of the variant "guards".
        auto guard = std::make_unique<OnRObject>(&textures, nullptr);
        makeType(*guard, "signs", {"body", "Signs"});
        guard->addAiScriptType("signs_guards_guard", "guard", new OnRAiScripType("data/ai/guard.lua", "Guard"));
        guard->variantsLoaded = {"", "guards"};
        // Must be in place before the map is loaded below, because both map objects name "guard"
        // as their type.
        runtime->factoryTypes["guard"] = std::move(guard);

        Hf3mapWriter w(true, {"Street", "Roof"});
        // Scene layers count from 1 in the order given above, so layer 2 is Roof. This becomes
        // mapObject(0) and the next one, on layer -1, mapObject(1).
        w.object({"guard", "guard", "AI_GROUP:guards", "AI_SCRIPT:guard", mapPlace(3, 0, 0), "SCENE_LAYER:2", 2});
        w.object({"stray", "guard", "AI_GROUP:guards", "AI_SCRIPT:guard", mapPlace(4, 0, 0), "SCENE_LAYER:-1", 2});
        write("lvl/l.hf3map", w.text());
        testing::internal::CaptureStdout();
        const bool loaded = scene->loadHf3Map("lvl/l.hf3map", nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << output;
        ASSERT_NE(mapObject(0).instance, nullptr) << output;
        // Entries from this object now begin with "guard"; the untagged stray would log "?", so a
        // message to the wrong one shows.
        tag(static_cast<OnRObjectInstance*>(mapObject(0).instance), "guard");
    }
    void TearDown() override
    {
        // Print tags are global. Clearing them here also covers a test that ended early with a tag
        // still on.
        Ozra::clearPrintfTagsForTests();
        BareRuntimeTest::TearDown();
    }

    void makeType(OnRObject& type, const std::string& name, const std::vector<std::string>& layerNames)
    {
        script_test::loadScriptModel(type, layerNames, {{"gun", 0, {0, 0, 0}}});
        type.scriptName = name;
        type.animations.resize(1);
        type.animations[0].name = "ALL";
        type.addAiScriptType(name + "_guard", "guard", new OnRAiScripType("data/ai/guard.lua", "Guard"));
    }
    MapObject& mapObject(size_t i) { return *scene->map().mapObjects[i]; }
    void tag(OnRObjectInstance* o, const std::string& name)
    {
        // A failed ASSERT returns only from this helper, not from the test that called it, but the
        // test is still marked as failed.
        ASSERT_NE(o->ai, nullptr);
        ASSERT_EQ(luaL_dostring(Ozra::getLuaState(), (o->ai->name + ".tag = '" + name + "'").c_str()), LUA_OK);
    }
    // A model object of the runtime with all its layers shown; with the AI "guard" when tagged.
    OnRObjectInstance* model(OnRObject& type, const std::string& tagName = "")
    {
        OnRAiParam param{nullptr, runtime.get()};
        // An empty tag gives an empty AI name and so an object without a script, which the message
        // tests use to check that such objects are skipped.
        auto* o = new OnRObjectInstance(scene.get(), &type, {}, "", tagName.empty() ? "" : "guard", &param);
        o->setLayerMask(std::string(size_t(type.getLayerCount()), '1'));
        runtime->objects.push_back(o);
        if (!tagName.empty()) tag(o, tagName);
        return o;
    }
    // Finds a registered parser by its class, or null before registerBuiltinCommands has run.
    // LAYER_ON and LAYER_OFF share one class and differ only in the field on, hence the extra
    // test; if constexpr keeps it out of the classes that have no such field.
    template <class T>
    T* parser(bool layerOn = true)
    {
        for (auto& p : runtime->parsers)
            if (auto* found = dynamic_cast<T*>(p.get())) {
                if constexpr (std::is_same_v<T, LayersOnOffCO>)
                    if (found->on != layerOn) continue;
                return found;
            }
        return nullptr;
    }
    // Parses and runs one line; false when the parser refused it.
    bool run(CommandObj* p, const std::string& line)
    {
        std::unique_ptr<CommandObjInstance> made(p->parse(line));
        if (!made) return false;
        EXPECT_FALSE(made->stopsFrame());
        made->execute();
        return true;
    }
    // Emptying LOG after reading means each call returns just the messages since the last one.
    std::string log()
    {
        const std::string text = value("table.concat(LOG or {}, ',')");
        lua("LOG = {}");
        return text;
    }

    OnRObject signs{&textures, nullptr}, panes{&textures, nullptr}, bare{&textures, nullptr};
};

TEST_F(LevelObjectCommands, LayerOnAndOffChangeTheLayerOnEveryModelObjectThatHasItIgnoringCase)
{
    OnRObjectInstance* a = model(signs);
    OnRObjectInstance* b = model(panes);
    OnRObjectInstance* c = model(bare);
    OnRObjectInstance* gone = model(signs);
    // The commands are made while gone is in the list and later is not. gone is then taken out of
    // the list before it is deleted, so a command that kept its own copy of the models would touch
    // a dead object and miss later.
    runtime->registerBuiltinCommands();
    OnRObjectInstance* later = model(signs);  // not among the models when the commands were made
    std::erase(runtime->objects, gone);
    delete gone;

    Ozra::enablePrintfTag("default");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run(parser<LayersOnOffCO>(false), "LAYER_OFF(sIGNs)"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LAYER_OFF(sIGNs)\n");
    // The mask has one character per layer, in layer order. a has body and Signs, so switching off
    // the second gives "10"; b has signs, glass and SIGNS, and only the first match changes,
    // giving "011".
    EXPECT_EQ(a->getLayerMask(), "10");
    EXPECT_EQ(b->getLayerMask(), "011");  // the first layer of that name
    EXPECT_EQ(c->getLayerMask(), "1");
    EXPECT_EQ(later->getLayerMask(), "11");
    Ozra::clearPrintfTagsForTests();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(run(parser<LayersOnOffCO>(true), "LAYER_ON(Signs)"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(a->getLayerMask(), "11");
    EXPECT_EQ(b->getLayerMask(), "111");

    // A layer no model has, and wrong counts, drop the line.
    for (const char* line : {"LAYER_ON(glassy)", "LAYER_ON()", "LAYER_ON(signs,body)"})
        EXPECT_FALSE(run(parser<LayersOnOffCO>(true), line)) << line;
    EXPECT_TRUE(run(parser<LayersOnOffCO>(false), "LAYER_OFF(GLASS)"));
    EXPECT_EQ(b->getLayerMask(), "101");
}

// An unknown name finds no layer: the objects and lights of no layer (-1) stay as they are.
TEST_F(LevelObjectCommands, ShowSceneLayerSwitchesAKnownLayerByAnyCaseAndNothingElse)
{
    MapPointLight* roofLight = scene->addPointLight();
    roofLight->layer = 2;
    MapPointLight* strayLight = scene->addPointLight();
    strayLight->layer = -1;
    runtime->registerBuiltinCommands();
    auto* show = parser<SceneLayersOnOffCO>();
    for (const char* line : {"SHOW_SCENE_LAYER(roof)", "SHOW_SCENE_LAYER(roof,false,1)"})
        EXPECT_FALSE(run(show, line)) << line;

    // Unlike LAYER_ON, this command accepts a name it cannot find, so the line runs but changes
    // nothing.
    EXPECT_TRUE(run(show, "SHOW_SCENE_LAYER(nowhere,false)"));
    EXPECT_TRUE(mapObject(0).enabled);
    EXPECT_TRUE(mapObject(1).enabled);
    EXPECT_TRUE(roofLight->enabled);
    EXPECT_TRUE(strayLight->enabled);

    EXPECT_TRUE(run(show, "SHOW_SCENE_LAYER(rOOF,FALSE)"));
    EXPECT_FALSE(mapObject(0).enabled);
    EXPECT_FALSE(roofLight->enabled);
    EXPECT_TRUE(mapObject(1).enabled);
    EXPECT_TRUE(strayLight->enabled);
    // The flag may be a number as well as a word: 1 switches the layer back on for both its object
    // and its light.
    EXPECT_TRUE(run(show, "SHOW_SCENE_LAYER(Roof,1)"));
    EXPECT_TRUE(mapObject(0).enabled);
    EXPECT_TRUE(roofLight->enabled);
}

TEST_F(LevelObjectCommands, MapMessageReachesTheScriptedModelObjectsInListOrder)
{
    model(panes, "first");
    model(bare);
    model(signs, "second");
    runtime->registerBuiltinCommands();
    model(bare, "third");  // the list when the line runs counts
    EXPECT_FALSE(run(parser<SendMapMessageCO>(), "SEND_MAP_MESSAGE()"));
    EXPECT_FALSE(run(parser<SendMapMessageCO>(), "SEND_MAP_MESSAGE(Night,Day)"));
    EXPECT_TRUE(run(parser<SendMapMessageCO>(), "SEND_MAP_MESSAGE(Night)"));
    // The unscripted model is passed over without an entry. The scripted objects of the map are
    // missing too: this command reaches the runtime's model objects only.
    EXPECT_EQ(log(), "first:Night,second:Night,third:Night");
}

TEST_F(LevelObjectCommands, LodMessageFindsTheSceneObjectByExactNameWhenItRuns)
{
    runtime->registerBuiltinCommands();
    auto* lod = parser<SendLODMessageCO>();
    for (const char* line : {"LOD_MESSAGE(guard)", "LOD_MESSAGE(guard,Glow,1,2)"}) EXPECT_FALSE(run(lod, line)) << line;
    // Case matters here, unlike in the layer commands: "Guard" is not "guard". A name without an
    // object is no parse error; the line runs and sends nothing.
    EXPECT_TRUE(run(lod, "LOD_MESSAGE(Guard,Glow)"));
    EXPECT_TRUE(run(lod, "LOD_MESSAGE(nobody,Glow,0.5)"));
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(run(lod, "LOD_MESSAGE(guard,Glow)"));
    EXPECT_EQ(log(), "guard:Glow");
    EXPECT_TRUE(run(lod, "LOD_MESSAGE(guard,Later,0.5)"));
    for (int i = 0; i < 8; ++i) runtime->frame();  // a quarter of a second
    EXPECT_EQ(log(), "");
    // The delay of 0.5 s is 15 frames, so the message arrives between the check after 8 frames and
    // the one after 18.
    for (int i = 0; i < 10; ++i) runtime->frame();
    EXPECT_EQ(log(), "guard:Later");
}

// The five names as a level script writes them, on the timeline.
TEST_F(LevelObjectCommands, TheCommandsRunFromTheLevelScript)
{
    OnRObjectInstance* a = model(signs, "model");
    MapPointLight* roofLight = scene->addPointLight();
    roofLight->layer = 2;
    runtime->registerBuiltinCommands();
    testing::internal::CaptureStderr();
    // Four lines are due at once and two at 00.00.10, a tenth of a second or 3 frames later. That
    // gap lets the test see the switched-off state after the first frame and the restored one
    // after three more.
    runtime->timeline.loadLines("l.ls", {"00.00.00LAYER_OFF(signs)", "00.00.00SHOW_SCENE_LAYER(roof,false)",
                                         "00.00.00SEND_MAP_MESSAGE(Night)", "00.00.00LOD_MESSAGE(guard,Glow)",
                                         "00.00.10LAYER_ON(signs)", "00.00.10SHOW_SCENE_LAYER(roof,true)"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(runtime->timeline.root()->entries.size(), 6u);
    runtime->timeline.reset(runtime->objects, nullptr);
    runtime->frame();
    EXPECT_EQ(a->getLayerMask(), "10");
    EXPECT_FALSE(roofLight->enabled);
    // Entries with the same time run in the order of their lines, so the map message is logged
    // before the one to guard.
    EXPECT_EQ(log(), "model:Night,guard:Glow");
    for (int i = 0; i < 3; ++i) runtime->frame();
    EXPECT_EQ(a->getLayerMask(), "11");
    EXPECT_TRUE(roofLight->enabled);
}

}  // namespace
