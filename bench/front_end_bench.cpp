// The front end's level load: "LoadLevel" of the game folder's demo level called from the demo
// menu's state, the level loaded on the background loader while this thread steps the bridge and
// the main-menu module until "LevelLoaded" is reported, then the level unloaded; against the
// level module's load and unload called directly (level_module_bench.cpp's
// BM_LevelModuleLoadUnload, wall time). In the game folder, on the headless platform with its
// window active, a renderer on the null device, the process's sound system and the demo's
// physical materials.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/bringup/demo_materials.h"
#include "app/front_end_wiring.h"
#include "bench/bench_device.h"
#include "engine/core/input/low_entry.h"
#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/startup/startup_config.h"
#include "engine/core/startup/upper_layers.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_physical_material_loader.h"
#include "game/menu/modules/menu_modul.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/sub_module_2d.h"
#include "game/scene/objects/script_object_functions.h"
#include "platform/platform.h"
#include "platform/win/win.h"

namespace {

namespace pw = plat::win;

const char* const kLevelFolder = "data/levels/level01/";

struct Layers : Ozra::UpperLayers {
    void registerGameLuaApi(lua_State* state) override { registerScriptObjectFunctions(state); }
};

// The demo menu and what the level runs on, made once for the process (each row runs in a process
// of its own) and kept to its end.
struct FrontEndWorld {
    Layers layers;
    Tharrow::DemoPhysicalMaterials materials;
    std::unique_ptr<ozra_bench::NullRendererScope> renderer;
    pw::Window* window = nullptr;
    SubModule2d* bridge = nullptr;

    FrontEndWorld()
    {
        std::filesystem::current_path(OZRA_GAME_DIR);
        plat::startPlatform(plat::Backends::Headless);
        pw::null::reset();
        Ozra::resetWindowLayerForTests();
        if (pw::registerClass("render", &Ozra::windowProc))
            window = pw::createWindow("render", "", 0, 0, 0, 1280, 720);
        if (window) Ozra::windowProc(window, pw::WM_ACTIVATE, pw::WA_ACTIVE, 0);
        renderer = std::make_unique<ozra_bench::NullRendererScope>("Engine/");
        Ozra::setUpperLayers(&layers);
        Ozra::setupSoundSystem(Ozra::StartupConfig{});
        TharrowPhysicalMaterialLoader::setStandIn(&materials);
        if (!ready()) return;
        bridge = SubModule2d::instance();
        bridge->setGameFunctions(mainMenuFunctions());
        bridge->load();
        Tharrow::installFrontEndLinks();
    }
    bool ready() const { return window && renderer->render() && Ozra::isWindowActive(); }
    bool menuReady() const { return bridge && MenuLuaVM::instance() && bridge->manager().getScreen("main"); }
};

FrontEndWorld& world()
{
    static FrontEndWorld* made = new FrontEndWorld;
    return *made;
}

bool callLoadLevel(lua_State* L)
{
    lua_getglobal(L, "main__0");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, "LoadLevel");
    lua_remove(L, -2);
    lua_pushstring(L, kLevelFolder);
    lua_pushnumber(L, 0);
    lua_pushnumber(L, -1);
    return lua_pcall(L, 3, 0, 0) == LUA_OK;
}

void BM_FrontEndLoadLevel(benchmark::State& state)
{
    FrontEndWorld& w = world();
    if (!w.ready()) return state.SkipWithError("no headless window or renderer");
    if (!w.menuReady()) return state.SkipWithError("the demo menu was not built");
    MenuModul& menu = *MenuModul::instance();
    TharrowLevelModule& level = TharrowLevelModule::instance();
    lua_State* L = MenuLuaVM::instance()->state();
    for (auto _ : state) {
        if (!callLoadLevel(L)) return state.SkipWithError("LoadLevel failed");
        // The menu keeps stepping while the loader works, until the level's load is reported.
        while (!menu.pendingLoads().empty()) {
            w.bridge->update();
            menu.update();
            if (!menu.pendingLoads().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool loaded = level.system() && !level.loadFailed();
        level.unloadNow();
        if (!loaded) return state.SkipWithError("the demo level did not load");
        // The way back to the menu takes the released screens' images again (not timed).
        state.PauseTiming();
        for (const std::string& screen : menu.unloadableScreens()) w.bridge->loadScreenImages(screen);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrontEndLoadLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
