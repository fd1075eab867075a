// The kill cam's configuration as the input gives it: either its text (up to the first zero byte)
// or, decoded, the demo configuration with its numbers taken from the input (any bit pattern or
// the values that catch conversions out: not a number, infinities, 0, -1). It is read at level
// load, then kill cams are started and stepped against a small level (its hero node, side camera
// and arrows that carry the followed node), the level's clock slowed by the kill cam's own
// slow-motion requests, with the rest of the input choosing steps, second starts, restores,
// arrows removed mid-way and a script camera holding the view. Nothing may crash, leak or hang;
// the game is never left paused without a running kill cam (unless a script camera holds it),
// and no kill cam runs past the bound of its phases.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/fuzz_numbers.h"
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

// A started kill cam ends within this many steps: five phases, each cut at two minutes of steps.
constexpr int kKillCamStepBound = 5 * 3600 + 16;

// The demo configuration with each number key's value decoded from the input.
std::string decodedConfig(const std::function<uint8_t()>& next)
{
    std::string text = ozra_writers::killCamConfigText();
    for (const char* key : {"first_interpolation_length", "tharrow_animation_length", "second_interpolation_length",
                            "first_slow_motion", "second_slow_motion", "camera_stop_distance",
                            "following_target_length"}) {
        const uint8_t how = next();
        if (how % 4 == 0) continue;  // the demo's own
        const size_t at = text.find(std::string("    ") + key + " = ");
        if (at == std::string::npos) continue;
        const size_t from = at + 4 + std::strlen(key) + 3, end = text.find(",\n", from);
        const double value = how % 4 == 1 ? fuzz_numbers::special(next())
                             : how % 4 == 2 ? fuzz_numbers::anyBits(next)
                                            : double(next()) / 64.0;
        char number[64];
        // Lua's own spelling of the values that have no literal.
        if (std::isnan(value))
            std::snprintf(number, sizeof number, "0/0");
        else if (std::isinf(value))
            std::snprintf(number, sizeof number, value > 0 ? "1/0" : "-1/0");
        else
            std::snprintf(number, sizeof number, "%.17g", value);
        text.replace(from, end - from, number);
    }
    return text;
}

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
    // Decoded: the demo with no slow motion and no stop distance, stepped far.
    out.push_back({0xFF, 0, 0, 0, 1, 8, 0, 1, 8, 0, 0, 0, 0, 1, 255, 1, 255, 1, 255, 1, 255});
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
    std::function<uint8_t()> next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    if (size > 0 && data[0] == 0xFF) {
        // Decoded: the demo's text with numbers from the input.
        at = 1;
        std::ofstream(ozra_writers::KillCamLayout::kConfigPath, std::ios::binary) << decodedConfig(next);
    } else {
        while (at < size && data[at] != 0) ++at;
        std::ofstream(ozra_writers::KillCamLayout::kConfigPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), std::streamsize(at));
        ++at;
    }

    // The level's clock as at a level's start; the kill cam's slow motion slows it below.
    w.runtime.timeScale = 1.0f;
    gameFrameTime = 1.0f / 30.0f;
    w.scriptCamera->set = false;
    auto system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &w.runtime, nullptr);
    g_system = system.get();
    w.runtime.cleaners = {system.get()};
    system->onLevelLoaded();

    Ozra::float3x4 launch = Ozra::float3x4::identity();
    int running = 0;  // steps of the kill cam running now
    int stepsLeft = 2 * kKillCamStepBound;  // an input's steps in all, so one input stays quick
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
            // Up to 8160 steps, so a phase's bound is reached within a few operations.
            const uint8_t count = next();
            const int steps = count < 128 ? 1 + count : (count - 127) * 64;
            for (int i = 0; i < steps && stepsLeft > 0; ++i, --stepsLeft) {
                system->update();
                w.runtime.updateTimeScale();
                running = system->killCamIdle() ? 0 : running + 1;
                if (running > kKillCamStepBound) std::abort();
            }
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
    w.runtime.timeScale = 1.0f;
    gameFrameTime = 1.0f / 30.0f;
    return 0;
}
