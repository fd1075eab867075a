// Camera actions: a million MicroMoveManager::startCameraAction calls on the demo's "recoil"
// (two moves) against the same number of plain random picks among the same camera ids, each
// after the name given is compared with the action's and handed to the same camera call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "game/mechanics/camera/micro_move_manager.h"
#include "game/onr/camera/onr_camera.h"
#include "game/onr/onr_system.h"
#include "platform/os/os.h"
#include "tools/writers/micromove_content_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCalls = 1'000'000;

// The demo's micro-move file and model, loaded from a folder of their own into a bare runtime.
struct MicroMoveLevel {
    bench_support::PhysicsOnlyScene scene;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<MicroMoveManager> manager;
    fs::path root = fs::temp_directory_path() / ("ozra_bench_micromove_" + std::to_string(::getpid()));

    MicroMoveLevel()
    {
        for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles()) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        const fs::path previous = fs::current_path();
        fs::current_path(root);
        runtime->spawnScene = &scene;
        manager = std::make_unique<MicroMoveManager>(runtime.get(), nullptr, nullptr);
        manager->onLevelLoaded();
        fs::current_path(previous);
    }
    ~MicroMoveLevel()
    {
        manager.reset();
        runtime.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void BM_MicroMoveStartCameraAction(benchmark::State& state)
{
    MicroMoveLevel level;
    const std::string name = "recoil";
    if (level.manager->actions().count(name) == 0) state.SkipWithError("the demo has no recoil");
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) level.manager->startCameraAction(name, 0.2f, 0);
        benchmark::DoNotOptimize(level.runtime->camera->currentAction());
    }
}
BENCHMARK(BM_MicroMoveStartCameraAction)->Unit(benchmark::kMillisecond);

void BM_MicroMoveStartCameraActionPlain(benchmark::State& state)
{
    MicroMoveLevel level;
    const std::string name = "recoil", known = name;
    const std::vector<int32_t> ids = level.manager->actions().at(name);
    OnRCamera& camera = *level.runtime->camera;
    // Both names escape, as the manager's do: the comparison stays inside the loop.
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(known);
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            // A start by name looks at the name it is given before it picks.
            if (name != known) continue;
            camera.startCameraAction(ids[size_t(plat::os::crtRand() % int(ids.size()))], false, 0.2f);
        }
        benchmark::DoNotOptimize(camera.currentAction());
    }
}
BENCHMARK(BM_MicroMoveStartCameraActionPlain)->Unit(benchmark::kMillisecond);

}  // namespace
