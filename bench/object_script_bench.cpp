// The object scripts' paths against the same Lua work written plainly: a message with four
// parameters, a checkpoint of a 1,000-field instance table, and an object function called from Lua
// against a C function finding the object from self the same way.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/lua_anchor.h"
#include "bench/physics_only_scene.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engine/core/startup/upper_layers.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/scene/objects/ai_script.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_call.h"
#include "game/scene/objects/script_object_functions.h"
#include "game/scene/objects/scripted_obj.h"
#include "game/scene/physics/physics_scene.h"

namespace {

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

class BenchAiType : public AiScripType {
public:
    BenchAiType() : AiScripType("data/ai/bench_crate_not_on_disk.lua") { className = "Crate"; }
    AiScriptInstance* createInstance(void*) override { return new AiScriptInstance(this); }
};

using ObjectScene = bench_support::PhysicsOnlyScene;

// One scripted object of class Crate in a fresh shared state (its class file is not on disk:
// the class is defined in place, so one failure is printed).
struct Scene {
    Layers layers;
    ObjectScene objects;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::unique_ptr<ScriptedObjInstance> crate;
    lua_State* L;

    Scene()
    {
        Ozra::closeLuaState();
        Ozra::setUpperLayers(&layers);
        L = Ozra::getLuaState();
        luaL_dostring(L, R"(
            Crate = {} Crate.__index = Crate
            function Crate:Create(name) return setmetatable({}, Crate) end
            function Crate:OnMessage(sender, p) self.n = p.damage end
        )");
        lua_settop(L, 0);
        type->scriptName = "crate";
        type->layerNames = {"body", "lid"};
        type->addAiScriptType("crate_patrol", "patrol", new BenchAiType());
        crate = std::make_unique<ScriptedObjInstance>(&objects, type.get(), std::vector<ExternalCleaner*>{}, "", "patrol",
                                                      nullptr);
    }
};

// One scene for every benchmark of the file (made on first use, kept to the end).
Scene& sharedScene()
{
    static Scene* scene = new Scene();
    return *scene;
}

void BM_SendObjectMessage(benchmark::State& state)
{
    Scene& scene = sharedScene();
    const ScriptParams params = {{"damage", Ozra::ScriptValue(10.0)},
                                 {"shooter", Ozra::ScriptValue::makeInteger(1)},
                                 {"node", Ozra::ScriptValue(std::string("body"))},
                                 {"critical", Ozra::ScriptValue::makeBoolean(false)}};
    for (auto _ : state) benchmark::DoNotOptimize(sendObjectMessage(scene.crate.get(), "Hit", params, -1));
}
BENCHMARK(BM_SendObjectMessage);

// The same message with the Lua calls written in place, under a count hook as object scripts
// run under an instruction budget, and timed into a running total as every message to an
// object's script is.
void BM_PlainOnMessageCall(benchmark::State& state)
{
    Scene& scene = sharedScene();
    lua_State* L = scene.L;
    const std::string name = scene.crate->ai->name;
    float totalMs = 0.0f;
    for (auto _ : state) {
        lua_getglobal(L, name.c_str());
        lua_getfield(L, -1, "OnMessage");
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        lua_createtable(L, 0, 5);
        lua_pushnumber(L, 10.0);
        lua_setfield(L, -2, "damage");
        lua_pushinteger(L, 1);
        lua_setfield(L, -2, "shooter");
        lua_pushstring(L, "body");
        lua_setfield(L, -2, "node");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "critical");
        lua_pushstring(L, "Hit");
        lua_setfield(L, -2, "type");
        const int64_t start = Ozra::clockMicroseconds();
        benchmark::DoNotOptimize(ozra_bench::budgetedPcall(L, 3, 0));
        totalMs += float(Ozra::clockMicroseconds() - start) / 1000.0f;
        lua_settop(L, 0);
    }
    benchmark::DoNotOptimize(totalMs);
}
BENCHMARK(BM_PlainOnMessageCall);

// What the instruction budget costs a call that does some work: a handler of about 2,000
// instructions called through the budgeted call, then through a plain protected call.
constexpr const char* kBudgetWork = "function bench_budget_work() local x = 0 for i = 1, 500 do x = x + i end return x end";

void BM_BudgetedCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_dostring(L, kBudgetWork);
    for (auto _ : state) {
        lua_getglobal(L, "bench_budget_work");
        benchmark::DoNotOptimize(Ozra::pcallWithBudget(L, 0, 0, 0, kObjectScriptInstructionLimit));
    }
    lua_close(L);
}
BENCHMARK(BM_BudgetedCall);

void BM_UnbudgetedCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_dostring(L, kBudgetWork);
    for (auto _ : state) {
        lua_getglobal(L, "bench_budget_work");
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
    lua_close(L);
}
BENCHMARK(BM_UnbudgetedCall);

void fillTable(lua_State* L, const std::string& name, int fields)
{
    std::string source = "local t = " + name + " for i = 1, " + std::to_string(fields / 2) +
                         " do t['f' .. i] = i * 0.5 t[i] = 'v' .. i end";
    luaL_dostring(L, source.c_str());
    lua_settop(L, 0);
}

void BM_AiTableSaveRestore(benchmark::State& state)
{
    Scene& scene = sharedScene();
    fillTable(scene.L, scene.crate->ai->name, int(state.range(0)));
    for (auto _ : state) {
        StateStore store;
        scene.crate->ai->saveTable(store, 1);
        int cursor = 0;
        scene.crate->ai->restoreTable(store, 1, cursor);
    }
}
BENCHMARK(BM_AiTableSaveRestore)->Arg(1000);

// A lua_next walk copying the same keys and values into a flat vector, then setting them back.
void BM_PlainLuaTableCopy(benchmark::State& state)
{
    Scene& scene = sharedScene();
    lua_State* L = scene.L;
    const std::string name = scene.crate->ai->name;
    fillTable(L, name, int(state.range(0)));
    struct Field {
        bool numberKey;
        double key;
        std::string textKey;
        bool numberValue;
        double number;
        std::string text;
    };
    std::vector<Field> fields;
    for (auto _ : state) {
        fields.clear();
        lua_getglobal(L, name.c_str());
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            Field f{};
            f.numberKey = lua_type(L, -2) == LUA_TNUMBER;
            if (f.numberKey)
                f.key = lua_tonumber(L, -2);
            else
                f.textKey = lua_tostring(L, -2);
            f.numberValue = lua_type(L, -1) == LUA_TNUMBER;
            if (f.numberValue)
                f.number = lua_tonumber(L, -1);
            else if (lua_type(L, -1) == LUA_TSTRING)
                f.text = lua_tostring(L, -1);
            fields.push_back(std::move(f));
            lua_pop(L, 1);
        }
        for (const Field& f : fields) {
            if (f.numberKey)
                lua_pushnumber(L, f.key);
            else
                lua_pushlstring(L, f.textKey.data(), f.textKey.size());
            if (f.numberValue)
                lua_pushnumber(L, f.number);
            else
                lua_pushlstring(L, f.text.data(), f.text.size());
            lua_rawset(L, -3);
        }
        lua_settop(L, 0);
    }
}
BENCHMARK(BM_PlainLuaTableCopy)->Arg(1000);

// The anchor of GetLayersNum, a C function doing the same finding: the argument count, self's
// "cObject" field read raw by an upvalue key, its slot looked up in a table of the bench's own,
// the object's layer count pushed.
std::vector<AiScriptInstance*> g_anchorSlots;

int layersFromSelf(lua_State* L)
{
    if (lua_gettop(L) != 1 || !lua_istable(L, 1)) return 0;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_rawget(L, 1);
    const uintptr_t slot =
        lua_type(L, -1) == LUA_TLIGHTUSERDATA ? reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)) : UINTPTR_MAX;
    lua_pop(L, 1);
    AiScriptInstance* ai = slot < g_anchorSlots.size() ? g_anchorSlots[slot] : nullptr;
    if (!ai || !ai->owner) return 0;
    lua_pushinteger(L, ai->owner->getExtendedType()->getLayerCount());
    return 1;
}

void runLoop(benchmark::State& state, const char* loop)
{
    Scene& scene = sharedScene();
    lua_State* L = scene.L;
    luaL_dostring(L, ("SELF = " + scene.crate->ai->name).c_str());
    const uintptr_t slot = reinterpret_cast<uintptr_t>(scene.crate->ai->cObjectValue());
    g_anchorSlots.assign(slot + 1, nullptr);
    g_anchorSlots[slot] = scene.crate->ai;
    lua_pushliteral(L, "cObject");
    lua_pushcclosure(L, layersFromSelf, 1);
    lua_setglobal(L, "LayersFromSelf");
    luaL_loadstring(L, loop);
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
}

void BM_GetLayersNumFromLua(benchmark::State& state)
{
    runLoop(state, "local f, s = GetLayersNum, SELF for i = 1, 1000000 do f(s) end");
}
BENCHMARK(BM_GetLayersNumFromLua)->Unit(benchmark::kMillisecond);

void BM_LayersFromSelfFromLua(benchmark::State& state)
{
    runLoop(state, "local f, s = LayersFromSelf, SELF for i = 1, 1000000 do f(s) end");
}
BENCHMARK(BM_LayersFromSelfFromLua)->Unit(benchmark::kMillisecond);

}  // namespace
