// The menu manager's step over 200 Lua components that handle OnMousePos, with one cursor
// action per step, against 200 plain calls of a script function with a {x, y, z, w} table;
// and a game call into a component with three values against the plain registry call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/lua_anchor.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "tools/writers/layer_tree_writer.h"

namespace {

constexpr int kComponents = 200;

constexpr const char* kControl = R"(
hover = {}
function hover:Recognize(node) return node.IsGroup and string.sub(node.Name, 1, 1) == "H" end
function hover:OnCreate(node) _cpp_Connect(self, TMENU, "Poke", hover.Poke) end
function hover:OnMousePos(v) self.x = v[1] end
function hover:Poke(a, b, c) self.sum = a + b + c end
)";

// One menu for the process (its Lua state is the process's menu state).
MenuManager& benchMenu()
{
    static std::unique_ptr<MenuManager> menu = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "ozra_bench_menu_lua";
        std::filesystem::create_directories(folder / "data/t_menu/!!!controls");
        std::filesystem::create_directories(folder / "data/t_menu/main");
        std::ofstream(folder / "data/t_menu/!!!controls/hover.lua") << kControl;
        std::ofstream(folder / "data/t_menu/main.lua") << "main = {}\n";
        std::ofstream(folder / "data/t_menu/menu.menu") << "MENU_INIT_DATA = { activeScreen = \"main\" }\n";
        Ozra::LayerTreeWriter tree(1280, 720);
        for (int i = 0; i < kComponents; ++i)
            tree.group("H" + std::to_string(i)).layer("l", "l.png", (i % 20) * 60, (i / 20) * 60, 50, 50).close();
        const std::vector<uint8_t> bytes = tree.bytes();
        std::ofstream(folder / "data/t_menu/main/layers_AMMO.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        auto m = std::make_unique<MenuManager>(nullptr, nullptr);
        m->init("data/t_menu/");
        std::filesystem::current_path(previous);
        return m;
    }();
    return *menu;
}

// False, with the run skipped, when the process's menu state was made before this menu (by
// another benchmark's state) and so lacks this menu's control type.
bool menuReady(benchmark::State& state)
{
    benchMenu();
    lua_State* L = MenuLuaVM::instance() ? MenuLuaVM::instance()->state() : nullptr;
    bool ready = false;
    if (L) {
        lua_getglobal(L, "hover__8");
        ready = lua_istable(L, -1);
        lua_pop(L, 1);
    }
    if (!ready) state.SkipWithError("another benchmark made the menu's Lua state first: run this row alone");
    return ready;
}

void BM_MenuUpdateLuaComponents(benchmark::State& state)
{
    if (!menuReady(state)) return;
    MenuManager& menu = benchMenu();
    T_Menu::InputAction cursor;
    cursor.kind = T_Menu::InputAction::kPointer;
    float x = 0;
    for (auto _ : state) {
        cursor.value[0] = x = x > 1.0f ? -1.0f : x + 0.01f;
        menu.update({cursor}, 1.0f / 30.0f, 1.0f / 30.0f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuUpdateLuaComponents);

// 200 x: the instance table by name, its function, self, the value table, a protected call
// under a count hook (screen scripts run under an instruction budget).
void BM_PlainLuaFloat4Calls(benchmark::State& state)
{
    if (!menuReady(state)) return;
    benchMenu();
    lua_State* L = MenuLuaVM::instance()->state();
    std::vector<std::string> tables;
    for (int i = 1; i <= kComponents; ++i) tables.push_back("hover__" + std::to_string(i));
    float x = 0;
    for (auto _ : state) {
        x = x > 1.0f ? -1.0f : x + 0.01f;
        for (const std::string& t : tables) {
            lua_getglobal(L, t.c_str());
            lua_getfield(L, -1, "OnMousePos");
            lua_pushvalue(L, -2);
            lua_createtable(L, 4, 0);
            const float v[4] = {x, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                lua_pushnumber(L, v[i]);
                lua_rawseti(L, -2, i + 1);
            }
            if (ozra_bench::budgetedPcall(L, 2, 0) != LUA_OK) lua_pop(L, 1);
            lua_pop(L, 1);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLuaFloat4Calls);

void BM_MenuSendToComponent(benchmark::State& state)
{
    if (!menuReady(state)) return;
    MenuManager& menu = benchMenu();
    MenuArgs args;
    args.addFloat(1).addFloat(2).addFloat(3);
    // Names made once, as game code keeps them (the anchor holds its references).
    const std::string path = "main/H7", function = "Poke";
    for (auto _ : state) benchmark::DoNotOptimize(menu.sendToComponent(path, function, args));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuSendToComponent);

// The handler and its self by registry reference, three numbers, a protected call under a
// count hook.
void BM_PlainRegistryCall(benchmark::State& state)
{
    if (!menuReady(state)) return;
    benchMenu();
    lua_State* L = MenuLuaVM::instance()->state();
    lua_getglobal(L, "hover__8");
    const int self = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "hover");
    lua_getfield(L, -1, "Poke");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_rawgeti(L, LUA_REGISTRYINDEX, self);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pushnumber(L, 3);
        if (ozra_bench::budgetedPcall(L, 4, 0) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, self);
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainRegistryCall);

}  // namespace
