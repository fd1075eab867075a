// Scripted objects for the script tests: a fresh shared Lua state with the object functions, an
// AI class file run from a working folder, and objects of a small node model in a scene.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "tests/game/scene/objects/extended_obj_fixtures.h"
#include "tests/support/archive_fixtures.h"
#include "tests/support/file_fixtures.h"
#include "tools/writers/xdn_writer.h"

namespace script_test {

// Runs Lua source in the state; the error text, or empty.
inline std::string runLua(lua_State* L, const std::string& source)
{
    if (luaL_dostring(L, source.c_str()) == LUA_OK) return std::string();
    std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return error;
}
// The value of a Lua expression as text ("error: ..." when it fails), through the global __result.
inline std::string luaText(lua_State* L, const std::string& expression)
{
    const std::string error = runLua(L, "__result = tostring(" + expression + ")");
    if (!error.empty()) return "error: " + error;
    lua_getglobal(L, "__result");
    std::string v = lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
}

// The program's wiring of the shared state, for the tests.
struct ObjectFunctionLayers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

// An AI class of the test: instances are plain AiScriptInstances.
class TestAiType : public AiScripType {
public:
    TestAiType(const std::string& path, const std::string& name) : AiScripType(path) { className = name; }
    AiScriptInstance* createInstance(void* param) override
    {
        lastParam = param;
        return new AiScriptInstance(this);
    }
    void* lastParam = nullptr;
};

// A model of dark light nodes (each gets a node instance, no render resources needed): the
// layers, and each node's name, layer and position.
struct ModelNode {
    std::string name;
    int layer = 0;
    Ozra::float3 at = {0, 0, 0};
};
inline std::vector<uint8_t> scriptModel(const std::vector<std::string>& layers, const std::vector<ModelNode>& nodes)
{
    ozra_test::WriterXDN w;
    w.onSceneInfo(std::vector<LoaderProperty>{LoaderProperty::makeFloat("frames_3dn", 100.0f),
                                              LoaderProperty::makeFloat("fps_3dn", 30.0f)});
    for (const std::string& name : layers) w.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", name.c_str())});
    for (const ModelNode& n : nodes) {
        LoaderLight light;
        light.properties = std::vector<LoaderProperty>{LoaderProperty("name", n.name.c_str()),
                                                       LoaderProperty::makeInt("layer", n.layer)};
        light.position = n.at;
        w.onLight(light);
    }
    return w.bytes();
}

// Loads the model into the type, each model layer its own logical layer.
inline void loadScriptModel(ScriptedObj& type, const std::vector<std::string>& layers, const std::vector<ModelNode>& nodes)
{
    ozra_test::MemoryFile model(scriptModel(layers, nodes));
    type.ObjectLoader::load(&model, false);
    type.layerNames = layers;
    type.layerGroups.clear();
    for (size_t i = 0; i < layers.size(); ++i) type.layerGroups.push_back({int32_t(i)});
}

// The gameplay scene as the scripted objects see it, with map objects by name.
struct ScriptScene : extended_obj_test::Scene {
    PhysicalObjInstance* findObjectByName(const std::string& name) const override
    {
        auto it = mapObjects.find(name);
        return it == mapObjects.end() ? nullptr : it->second;
    }
    std::map<std::string, PhysicalObjInstance*> mapObjects;
};

// A shared state made fresh for the test, with the object functions and the class files of a working folder.
struct SharedState : testing::Test {
    ozra_test::WorkingFolder folder;
    ObjectFunctionLayers layers;
    lua_State* L = nullptr;
    ScriptScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);

    SharedState()
    {
        Ozra::ArchiveManager::instance().unmountAllForTests();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        // Nodes gun (1, 2, 3), muzzle and flat, all on the layer body.
        loadScriptModel(*type, {"body", "lid", "red_parts"},
                        {{"gun", 0, {1, 2, 3}}, {"muzzle", 0, {0, 0, 0}}, {"flat", 0, {0, 0, 0}}});
        type->scriptName = "crate";
        type->animations.resize(2);
        type->animations[0].name = "ALL";
        type->animations[1].name = "walk";
    }
    ~SharedState() override
    {
        Ozra::closeLuaState();
        Ozra::setUpperLayers(nullptr);
        Ozra::ArchiveManager::instance().unmountAllForTests();
    }

    // Runs the class file data/ai/<name>.lua and registers it with the type under the AI name "patrol".
    TestAiType* addClass(const std::string& className, const std::string& source, const std::string& aiName = "patrol")
    {
        const std::string path = "data/ai/" + className + ".lua";
        folder.write(path, source);
        auto* t = new TestAiType(path, className);
        type->addAiScriptType("crate_" + aiName, aiName, t);
        return t;
    }
    std::unique_ptr<ScriptedObjInstance> makeObject(const std::string& aiName = "patrol", const std::string& skin = "")
    {
        return std::make_unique<ScriptedObjInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, skin, aiName,
                                                     nullptr);
    }
    // Runs Lua source in the shared state; the error text, or empty.
    std::string run(const std::string& source) { return runLua(L, source); }
    std::string globalText(const std::string& expression) { return luaText(L, expression); }
};

// A class whose instances record what reaches them in the global LOG.
inline const char* kRecordingClass = R"(
LOG = LOG or {}
Crate = {}
Crate.__index = Crate
function Crate:Create(name)
  local o = setmetatable({}, Crate)
  o.createdAs = name
  return o
end
function Crate:Init() INITS = (INITS or 0) + 1 end
function Crate:OnMessage(sender, params)
  LAST_SELF = self
  LAST_SENDER = sender
  LAST_PARAMS = params
  LOG[#LOG + 1] = params.type
end
function Crate:EndAnimation() return END_SPEED, END_NAME end
)";

}  // namespace script_test
