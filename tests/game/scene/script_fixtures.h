// Scripted objects for the script tests: a fresh shared Lua state with the object functions, an
// AI class file run from a working folder, and an object that records what its script does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/startup/upper_layers.h"
#include "game/scene/ai_script.h"
#include "game/scene/script_object_functions.h"
#include "game/scene/scripted_obj.h"
#include "tests/support/archive_fixtures.h"

namespace script_test {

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

// A scripted object whose extended part records the calls; Base is ScriptedObjInstance or one
// of the runtime's kinds.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;

    ExtendedObj* getExtendedType() const override { return this->scriptedType; }
    void setAnimation(int index) override { animation = index; }
    void setAnimationTime(float frames) override { animationTime = frames; }
    bool updateAnimation(float frames) override
    {
        advanced += frames;
        return endsNow;
    }
    void resetLayerMask() override { ++layerResets; }
    void fireStartEvents() override { ++startEvents; }
    void setLayerVisibleByName(const std::string& name, bool visible) override
    {
        layerCalls += name + (visible ? "=1;" : "=0;");
    }
    std::string getLayerMask() const override { return mask; }
    void setLayerMask(const std::string& m) override
    {
        mask = m;
        ++maskSets;
    }
    PhysicalObjInstance* physicalInstance() override { return physical; }
    ScriptedObjInstance* findMapObject(const std::string& name) override
    {
        return name == mapObjectName ? mapObject : nullptr;
    }
    Ozra::float3x4 getTransform() const override { return transform; }
    void setTransform(const Ozra::float3x4& m, int mode) override
    {
        transform = m;
        transformMode = mode;
    }
    int findNodeIndex(const std::string& name) const override
    {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].first == name) return int(i);
        return -1;
    }
    Ozra::float3x4 nodeWorldMatrix(int index) const override { return nodes[size_t(index)].second; }
    int getNodeCount() const override { return int(nodes.size()); }

    int animation = -1;
    float animationTime = -1;
    float advanced = 0;
    bool endsNow = false;
    int layerResets = 0;
    int startEvents = 0;
    std::string layerCalls;
    std::string mask = "111";
    int maskSets = 0;
    PhysicalObjInstance* physical = nullptr;
    std::string mapObjectName;
    ScriptedObjInstance* mapObject = nullptr;
    Ozra::float3x4 transform = Ozra::float3x4::identity();
    int transformMode = -1;
    std::vector<std::pair<std::string, Ozra::float3x4>> nodes;
};

using RecordingObject = Recording<ScriptedObjInstance>;

// A shared state made fresh for the test, with the object functions and the class files of a working folder.
struct SharedState : testing::Test {
    ozra_test::WorkingFolder folder;
    ObjectFunctionLayers layers;
    lua_State* L = nullptr;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(nullptr, nullptr);

    SharedState()
    {
        Ozra::ArchiveManager::instance().unmountAllForTests();
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        type->scriptName = "crate";
        type->layerNames = {"body", "lid", "red_parts"};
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
    std::unique_ptr<RecordingObject> makeObject(const std::string& aiName = "patrol", const std::string& skin = "")
    {
        return std::make_unique<RecordingObject>(type.get(), skin, aiName, nullptr);
    }
    // Runs Lua source in the shared state; the error text, or empty.
    std::string run(const std::string& source)
    {
        if (luaL_dostring(L, source.c_str()) == LUA_OK) return std::string();
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }
    std::string globalText(const std::string& expression)
    {
        const std::string error = run("__result = tostring(" + expression + ")");
        if (!error.empty()) return "error: " + error;
        lua_getglobal(L, "__result");
        std::string v = lua_tostring(L, -1);
        lua_pop(L, 1);
        return v;
    }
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
