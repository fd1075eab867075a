// The level module on the game folder's demo level: its update per step against the level
// runtime's frame called directly on the same level, and its load and unload of the level against
// a plain level runtime made, loading the same folder and deleted. Both sides run in the game
// folder, on the headless platform with its window active, a renderer on the null device, the
// process's sound system and the demo's physical materials (the game folder's file, read on both
// sides); the level module has no menu.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>

#include "bench/demo_game_folder.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/my_texture_loader.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/mechanics/tharrow_physical_material_loader.h"
#include "game/mechanics/tharrow_system.h"
#include "game/onr/onr_system.h"

namespace {

// The plain runtime's materials: the game folder's file, as the game system reads it.
struct FileMaterials : PhysicalMaterialLoader {
    void fill(PhysicalMaterialMap& materials) override { readPhysicalMaterialsFile(kPhysicalMaterialsFile, materials); }
};

const char* const kLevelFolder = "data/levels/level01/";
// Steps of one iteration, each iteration from the level's start.
constexpr int kSteps = 30;

using ozra_bench::DemoGameFolder;

DemoGameFolder& gameFolder()
{
    static DemoGameFolder* made = new DemoGameFolder;
    return *made;
}

// The level module with the demo level loaded and its run begun, as the loop begins it; unloaded
// at the end.
class LoadedModule {
public:
    LoadedModule()
    {
        module.setLevelName(kLevelFolder);
        module.loadNow();
        if (!loaded()) return;
        module.onStart();
        module.clearPauseRequest();
    }
    ~LoadedModule() { module.unloadNow(); }
    bool loaded() const { return module.system() && !module.loadFailed(); }

    TharrowLevelModule module;
};

void BM_LevelModuleUpdate(benchmark::State& state)
{
    if (!gameFolder().ready()) return state.SkipWithError("no headless window or renderer");
    LoadedModule loaded;
    if (!loaded.loaded()) return state.SkipWithError("the demo level did not load");
    TharrowLevelModule& module = loaded.module;
    const int before = module.stepsRun();
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        module.system()->resetLevel(nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) module.update();
        steps += kSteps;
    }
    // Every update stepped the level: no window wait, pause menu or end came between.
    if (module.stepsRun() - before != steps || module.windowWaits() != 0 || module.isFinished())
        state.SkipWithError("an update did not step the level");
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_LevelModuleUpdate)->Unit(benchmark::kMillisecond);

void BM_LevelModuleFrameDirect(benchmark::State& state)
{
    if (!gameFolder().ready()) return state.SkipWithError("no headless window or renderer");
    LoadedModule loaded;
    if (!loaded.loaded()) return state.SkipWithError("the demo level did not load");
    TharrowSystem& system = *loaded.module.system();
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        system.resetLevel(nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i) system.frame();
        steps += kSteps;
    }
    state.SetItemsProcessed(steps);
}
BENCHMARK(BM_LevelModuleFrameDirect)->Unit(benchmark::kMillisecond);

// Elapsed time: loading reads files and may hand work to other threads.
void BM_LevelModuleLoadUnload(benchmark::State& state)
{
    if (!gameFolder().ready()) return state.SkipWithError("no headless window or renderer");
    TharrowLevelModule module;
    module.setLevelName(kLevelFolder);
    for (auto _ : state) {
        module.loadNow();
        const bool loaded = module.system() && !module.loadFailed();
        module.unloadNow();
        if (!loaded) return state.SkipWithError("the demo level did not load");
    }
}
BENCHMARK(BM_LevelModuleLoadUnload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same level in a plain runtime with the same services and materials, its texture loader
// kept across iterations as the module keeps its own.
void BM_PlainRuntimeLoadDelete(benchmark::State& state)
{
    DemoGameFolder& folder = gameFolder();
    if (!folder.ready()) return state.SkipWithError("no headless window or renderer");
    Ozra_render::MyTextureLoader textures;
    textures.setBasePath("data/");
    Ozra::Particles::ConfigManager particles;
    for (auto _ : state) {
        auto runtime = std::make_unique<OnRSystem>("Data/", &particles, &textures, Ozra::soundManager(),
                                                   Ozra::soundCache());
        FileMaterials materials;
        runtime->createScene({runtime->camera.get(), runtime.get()}, {}, {}, materials, 3);
        const bool loaded = runtime->loadLevel(kLevelFolder, Ozra::qualityLevel());
        runtime.reset();
        if (!loaded) return state.SkipWithError("the demo level did not load");
    }
}
BENCHMARK(BM_PlainRuntimeLoadDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
