// The kill cam's configuration as the input gives it (the text up to the first zero byte), read
// at level load, then kill cams started and stepped against a small level (its hero node, side
// camera and arrows that carry the followed node) with the rest of the input choosing steps,
// second starts, restores, arrows removed mid-way and a script camera holding the view. Nothing
// may crash, leak or hang, and the game is never left paused without a running kill cam (unless
// a script camera holds it).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/script_target.h"
#include "fuzz/seed_corpus.h"
#include "game/onr/onr_object.h"
#include "game/onr/onr_system.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"
#include "tools/writers/kill_cam_content_writer.h"

namespace {

ProjectileSystem* g_system = nullptr;

// Arrows are scripted objects of the target's type (it has the followed node), told to the
// system when they die.
class FuzzRuntime : public OnRSystem {
public:
    explicit FuzzRuntime(fuzz_support::ScriptTarget& target) : target_(target) {}
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return new ScriptedObjInstance(&target_.scene, target_.type.get(), {g_system}, "", "patrol", nullptr);
    }

private:
    fuzz_support::ScriptTarget& target_;
};

class ScriptCamera : public ExternalMechanic, public ScriptCameraHost {
public:
    std::string name() const override { return "InputListener"; }
    void update() override {}
    void draw() override {}
    void restore(StateStore*) override {}
    void save(StateStore&) override {}
    void onLevelLoaded() override {}
    void clearLevelData() override {}
    void registerCommands(OnRSystem&) override {}
    void setScriptCamera(ScriptedObjInstance*, const std::string&, float) override {}
    bool hasScriptCamera() const override { return set; }
    bool set = false;
};

struct World {
    fuzz_support::ScriptTarget target{"hero_spawn", "side_cam", "arrow_box"};
    FuzzRuntime runtime{target};
    ScriptCamera* scriptCamera = nullptr;
    World()
    {
        runtime.spawnScene = &target.scene;
        runtime.levelFolder = "data/levels/level05/";
        runtime.objects.push_back(new OnRObjectInstance(&target.scene, target.type.get(),
                                                        std::vector<ExternalCleaner*>{}, "", "", nullptr));
        auto camera = std::make_unique<ScriptCamera>();
        scriptCamera = camera.get();
        runtime.mechanics.push_back(std::move(camera));
    }
};

World& world()
{
    static World w;
    return w;
}

std::vector<std::vector<uint8_t>> seeds()
{
    const std::string config = ozra_writers::killCamConfigText();
    std::vector<uint8_t> demo(config.begin(), config.end());
    demo.push_back(0);
    std::vector<std::vector<uint8_t>> out;
    // A start run through; one cut by a restore and a removed arrow; a second start and a script camera.
    for (const std::vector<uint8_t>& ops :
         {std::vector<uint8_t>{0, 0, 200, 1, 200, 1, 200, 1, 200, 1},
          std::vector<uint8_t>{0, 1, 60, 2, 0, 1, 100, 3, 1, 10},
          std::vector<uint8_t>{5, 0, 1, 20, 0, 1, 1, 250, 1, 250, 5, 1, 30}}) {
        std::vector<uint8_t> seed = demo;
        seed.insert(seed.end(), ops.begin(), ops.end());
        out.push_back(seed);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, seeds(), ".bin");
    ozra_fuzz::makeFoldersAbsolute(*argc, *argv);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("fuzz_kill_cam_config_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data/mechanics/projectiles");
    std::filesystem::current_path(folder);
    for (const auto& [path, bytes] : ozra_writers::killCamContentFiles()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    for (const char* arrow : {"arrow", "arrow_explosive"})
        std::ofstream(std::string("data/mechanics/projectiles/") + arrow + ".prj")
            << "PROJECTILE_DATA = {object = 'dart', script_name = 's', min_speed = 1, max_speed = 1, lifetime = 2}";
    world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    World& w = world();
    size_t at = 0;
    while (at < size && data[at] != 0) ++at;
    std::ofstream(ozra_writers::KillCamLayout::kConfigPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(at));
    ++at;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };

    gameFrameTime = 1.0f / 30.0f;
    w.scriptCamera->set = false;
    auto system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &w.runtime, nullptr);
    g_system = system.get();
    w.runtime.cleaners = {system.get()};
    system->onLevelLoaded();

    Ozra::float3x4 launch = Ozra::float3x4::identity();
    for (int op = 0; op < 128 && at < size; ++op) {
        switch (next() % 6) {
        case 0: {
            // The bow's part: the game paused, then the start.
            w.runtime.pause();
            launch(2, 3) = float(next() % 16) - 8.0f;
            system->startKillCam(next() % 2 ? "arrow" : "arrow_explosive", launch, 1.0f, 0, 1, nullptr);
            break;
        }
        case 1: {
            const int steps = 1 + next();
            for (int i = 0; i < steps; ++i) system->update();
            break;
        }
        case 2: system->restore(nullptr); break;
        case 3:
            // The arrow's object removed by the level, or the arrow itself taken.
            if (Projectile* p = system->killCamState().killProjectile) {
                if (next() % 2)
                    delete p->object;
                else
                    delete p;
            }
            break;
        case 4: system->draw(); break;
        default: w.scriptCamera->set = !w.scriptCamera->set; break;
        }
        if (system->killCamIdle() && w.runtime.isPaused()) {
            if (!w.scriptCamera->set) std::abort();
            // The script camera's owner resumes the game when it lets go.
            w.runtime.resume();
        }
    }
    system.reset();
    g_system = nullptr;
    if (w.runtime.isPaused()) w.runtime.resume();
    // A level's end takes the kill cam's look targets with it; the camera goes with the level.
    if (!w.runtime.camera->lookTargets().empty()) std::abort();
    w.runtime.camera->setOverride(false);
    w.runtime.slowMotionRequests.clear();
    w.runtime.activeSlowMotionRequest = -1;
    return 0;
}
