// A hundred spent shells in flight against plain code doing the same work: the shell mechanic's
// update and setTransform each step, against a loop making the same updateAnimation and
// setTransform calls on a hundred objects of the same model.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/shot_level.h"
#include "engine/core/files/mem_file.h"
#include "game/scene/objects/extended_obj_instance.h"
#include "game/weapons/std_weapon_shells_mechanic.h"
#include "tools/writers/xdn_writer.h"

namespace {

constexpr int kShells = 100;
// Frames of the flight animation and seconds of flight: no run reaches the end of either.
constexpr float kFrames = 1e7f;
constexpr float kFlight = 1e6f;

// A scene and the weapon model: a body layer and a shell layer of four nodes, and one long
// flight animation.
struct ShellLevel {
    bench_support::ShotLevel shots{0, 0, [](int, int) { return Ozra::float3{0, 0, 0}; }};
    ExtendedObj model{&shots.textures, nullptr};
    StdWeaponShellMechanic_Type type;

    ShellLevel()
    {
        ozra_test::WriterXDN writer;
        writer.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "body")});
        writer.onLayer(std::vector<LoaderProperty>{LoaderProperty("name", "shell")});
        for (int i = 0; i < 4; ++i) {
            const std::string name = "case" + std::to_string(i);
            LoaderLight light;
            light.properties = std::vector<LoaderProperty>{LoaderProperty("name", name.c_str()),
                                                           LoaderProperty::makeInt("layer", i == 0 ? 0 : 1)};
            light.position = {0.01f * float(i), 0, 0};
            writer.onLight(light);
        }
        std::vector<uint8_t> bytes = writer.bytes();
        Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "gun.xdn");
        model.ObjectLoader::load(&file, false);
        model.layerNames = {"body", "shell"};
        model.layerGroups = {{0}, {1}};
        model.animations.resize(1);
        model.animations[0].name = "fly";
        model.animations[0].end = kFrames;
        type.layers = {"shell"};
        type.animations = {"fly"};
        type.flightTimes = {kFlight};
    }

    static Ozra::float3x4 poseAt(int step)
    {
        Ozra::float3x4 m = Ozra::float3x4::identity();
        m(0, 3) = float(step % 100) * 0.01f, m(1, 3) = 2, m(2, 3) = 1.5f;
        return m;
    }
};

void BM_ShellsFlying(benchmark::State& state)
{
    ShellLevel level;
    auto shells = level.type.createShellInstance(nullptr, level.shots.runtime.get(), level.shots.scene.get(),
                                                 &level.model, 0);
    for (int i = 0; i < kShells; ++i) shells->ejectShell();
    if (shells->shells.size() != size_t(kShells)) {
        state.SkipWithError("the shells were not made");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        shells->update({0, 1, 0}, Ozra::float3x4::identity(), true);
        shells->setTransform(ShellLevel::poseAt(step++));
    }
    if (shells->shells.size() != size_t(kShells)) state.SkipWithError("shells ended during the run");
    state.SetItemsProcessed(state.iterations() * kShells);
}
BENCHMARK(BM_ShellsFlying);

// The same objects made alike, advanced by the same rate and placed at the same pose.
void BM_ShellsFlyingPlain(benchmark::State& state)
{
    ShellLevel level;
    const float rate = kFrames / kFlight * gameFrameTime;
    std::vector<std::unique_ptr<ExtendedObjInstance>> objects;
    std::vector<ExternalCleaner*> cleaners;
    level.shots.runtime->copyInstanceSetup(cleaners);
    for (int i = 0; i < kShells; ++i) {
        objects.push_back(std::make_unique<ExtendedObjInstance>(level.shots.scene.get(), &level.model,
                                                                Ozra::float3x4::identity(), cleaners, ""));
        objects.back()->setLayerMask("01");
        objects.back()->setAnimation(0);
    }
    int step = 0;
    for (auto _ : state) {
        for (auto& object : objects) object->updateAnimation(rate);
        const Ozra::float3x4 pose = ShellLevel::poseAt(step++);
        for (auto& object : objects) object->setTransform(pose, 2);
    }
    state.SetItemsProcessed(state.iterations() * kShells);
}
BENCHMARK(BM_ShellsFlyingPlain);

}  // namespace
