// One follow step of the kill cam: a kill cam following its arrow (the ray ahead of the arrow,
// meeting nothing) and one watching its target (the camera's override made and set), each
// stepped once, against a plain PhysicsScene::ray of the same segment and the same matrix build
// set on the camera.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/shot_level.h"
#include "game/weapons/projectiles/projectile_system.h"
#include "game/weapons/projectiles/projectile_type.h"
#include "tools/writers/kill_cam_content_writer.h"

namespace {

namespace fs = std::filesystem;
using Ozra::float3;
using Ozra::float3x4;

// The demo configuration with one key's value replaced.
std::string withValue(std::string text, const std::string& key, const std::string& value)
{
    const size_t at = text.find("    " + key + " = ");
    const size_t end = text.find(",\n", at);
    text.replace(at, end - at, "    " + key + " = " + value);
    return text;
}

// A bare runtime over a gameplay scene: one scripted object whose nodes "n0" and "n1" (bodies far
// below) are the hero's node and the side camera, and the arrows made as plain objects with "n0".
struct KillCamLevel {
    class Runtime : public OnRSystem {
    public:
        PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                            int32_t) override
        {
            return new OnRObjectInstance(scene, type, {}, "", "", nullptr);
        }
        OnRObject* type = nullptr;
    };

    fs::path root = fs::temp_directory_path() / ("ozra_bench_kill_cam_" + std::to_string(::getpid()));
    fs::path previous = fs::current_path();
    bench_support::ShotLevel shots{0, 0, [](int, int) { return float3{0, 0, 0}; }};
    std::unique_ptr<OnRObject> levelType =
        bench_support::makeTargetType(shots.textures, {{0, 0, -50}, {3, 0, -50}});
    std::unique_ptr<OnRObject> arrowType = bench_support::makeTargetType(shots.textures, {{0, 0, -500}});
    Runtime runtime;
    std::unique_ptr<ProjectileSystem> following, watching;
    float3x4 ahead = float3x4::identity(), down = float3x4::identity();

    KillCamLevel()
    {
        fs::create_directories(root / "data/mechanics/projectiles");
        for (const auto& [path, bytes] : ozra_writers::killCamContentFiles()) {
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::string config = ozra_writers::killCamConfigText();
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"tharrow_spawn_box", "\"n0\""}, {"side_cam_name", "\"n1\""},
              {"arrow_box_name", "\"n0\""}, {"first_interpolation_length", "0"},
              {"tharrow_animation_length", "0"}, {"second_interpolation_length", "0"},
              {"following_target_length", "60"}})
            config = withValue(config, key, value);
        std::ofstream(root / ozra_writers::KillCamLayout::kConfigPath) << config;
        std::ofstream(root / "data/mechanics/projectiles/arrow.prj")
            << "PROJECTILE_DATA = {object = 'dart', script_name = '', min_speed = 1, max_speed = 1, lifetime = 1e30}";
        fs::current_path(root);
        runtime.scene = shots.scene.get();
        runtime.type = arrowType.get();
        runtime.levelFolder = "data/levels/level05/";
        const OnRAiParam param{nullptr, &runtime};
        runtime.objects.push_back(new OnRObjectInstance(shots.scene.get(), levelType.get(), {}, "", "t", &param));
        runtime.pause();
        // One kill cam along +x through empty space, one straight down onto the object's body.
        ahead(0, 0) = 0, ahead(1, 0) = -1, ahead(0, 1) = 1, ahead(1, 1) = 0;
        ahead(2, 3) = 100;
        down(1, 1) = 0, down(2, 1) = -1, down(1, 2) = 1, down(2, 2) = 0;
        down(2, 3) = -48;
        fs::current_path(previous);
        restart();
    }
    // Both kill cams started anew. A watch lasts at most the configuration's longest (60 s) and
    // a phase at most its step limit, so a timed loop starts them again every kRestartSteps.
    void restart()
    {
        fs::current_path(root);
        following = start(ahead);
        watching = start(down);
        fs::current_path(previous);
    }
    ~KillCamLevel()
    {
        following.reset();
        watching.reset();
        std::error_code error;
        fs::remove_all(root, error);
    }
    std::unique_ptr<ProjectileSystem> start(const float3x4& launch)
    {
        auto system = std::make_unique<ProjectileSystem>("data/mechanics/projectiles/", &runtime, nullptr);
        system->onLevelLoaded();
        system->startKillCam("arrow", launch, 1.0f, 0, 0, nullptr);
        for (int i = 0; i < 5; ++i) system->updateKillCam();
        return system;
    }
    bool ready() const
    {
        const KillCamState& f = following->killCamState();
        const KillCamState& w = watching->killCamState();
        return f.arrowTarget && !f.sideTarget && f.killProjectile && w.followTimer > 0 && w.followedObject;
    }
};

// Steps between two restarts of the kill cams (out of the timing, on both sides alike): well
// inside a 60 s watch at 30 steps a second.
constexpr int kRestartSteps = 1000;

void BM_KillCamFollowStep(benchmark::State& state)
{
    KillCamLevel level;
    if (!level.ready()) {
        state.SkipWithError("the kill cams did not reach their phases");
        return;
    }
    int steps = 0;
    for (auto _ : state) {
        level.following->updateKillCam();
        level.watching->updateKillCam();
        if (++steps == kRestartSteps) {
            state.PauseTiming();
            if (!level.ready()) {
                state.SkipWithError("the kill cams left their phases");
                break;
            }
            level.restart();
            steps = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_KillCamFollowStep);

// The same ray and the same watching transform, written plainly.
void BM_KillCamFollowStepPlain(benchmark::State& state)
{
    KillCamLevel level;
    if (!level.ready()) {
        state.SkipWithError("the kill cams did not reach their phases");
        return;
    }
    const Projectile* arrow = level.following->killCamState().killProjectile;
    const float stop = level.following->killCamConfig().cameraStopDistance;
    const KillCamState* watching = &level.watching->killCamState();
    std::vector<PhysicsScene::CollisionResult> hits;
    OnRCamera* camera = level.runtime.camera.get();
    float timer = 1e30f;
    int steps = 0;
    for (auto _ : state) {
        if (++steps == kRestartSteps) {
            state.PauseTiming();
            level.restart();
            arrow = level.following->killCamState().killProjectile;
            watching = &level.watching->killCamState();
            steps = 0;
            state.ResumeTiming();
        }
        const KillCamState& watch = *watching;
        hits.clear();
        level.runtime.scene->ray(arrow->position, arrow->position + arrow->forward * stop, hits, &level.runtime, 0.0f,
                                 0);
        benchmark::DoNotOptimize(hits.data());
        const float3 t = watch.followedObject->getTransform().translation();
        const float3 d = Ozra::normalizeSafe(t - watch.eye);
        float3 r = Ozra::normalizeSafe({d.y, -d.x, 0.0f});
        if (Ozra::lengthSquared(r) == 0.0f) r = {1.0f, 0.0f, 0.0f};
        const float3 u = Ozra::normalizeSafe(Ozra::cross(r, d));
        float3x4 m = float3x4::identity();
        m(0, 0) = r.x, m(1, 0) = r.y, m(2, 0) = r.z;
        m(0, 1) = u.x, m(1, 1) = u.y, m(2, 1) = u.z;
        m(0, 2) = -d.x, m(1, 2) = -d.y, m(2, 2) = -d.z;
        m(0, 3) = watch.eye.x, m(1, 3) = watch.eye.y, m(2, 3) = watch.eye.z;
        camera->setOverrideTransform(m);
        camera->setOverride(true);
        timer -= gameFrameTime;
        benchmark::DoNotOptimize(timer);
    }
}
BENCHMARK(BM_KillCamFollowStepPlain);

}  // namespace
