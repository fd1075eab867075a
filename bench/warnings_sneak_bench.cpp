// Screen annotations and alarm points at work: WarningsMech update and draw with 500 warnings and
// 500 marks against a plain loop of the same projections and opacity arithmetic, and
// SneakBreaker::update with 500 entries against a plain loop of the same squared distances.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/physics_only_scene.h"
#include "game/mechanics/combat/sneak_breaker.h"
#include "game/mechanics/hud/warning_mech_visualizer.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tools/writers/micromove_content_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kObjects = 50;
constexpr int kPerObject = 10;  // warnings, marks and breakers on each object
// Steps in one benchmark iteration. The plain loops use the same number, so the reported times
// compare directly and stand for 100 steps, not one.
constexpr int kSteps = 100;

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// 50 objects of the camera-move model in front of the camera.
struct AnnotatedLevel {
    // Members are destroyed in reverse order, so the scene and the textures, declared first,
    // outlast what is given their addresses.
    bench_support::PhysicsOnlyScene scene;
    DummyResourceManager textures;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    std::unique_ptr<ExtendedObj> type;
    std::vector<std::unique_ptr<ExtendedObjInstance>> objects;
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("ozra_bench_warnings_" + std::to_string(::getpid()));
    // Read by the member initializer, before the constructor's body changes the working folder.
    fs::path previous = fs::current_path();

    AnnotatedLevel()
    {
        using L = ozra_writers::MicroMoveLayout;
        for (const auto& [path, bytes] : ozra_writers::microMoveContentFiles())
            writeFile(root / path, std::string(bytes.begin(), bytes.end()));
        // Comes after the files are written and before the model loads, so that relative paths
        // from here on resolve under root.
        fs::current_path(root);
        runtime->spawnScene = &scene;
        type = std::make_unique<ExtendedObj>(&textures, nullptr);
        type->load(L::kModel, true, nullptr, nullptr);
        for (int i = 0; i < kObjects; ++i) {
            Ozra::float3x4 at = Ozra::float3x4::identity();
            // Ten columns and five rows, one unit apart: x runs from -5 to 4 and y from -2.5 to
            // 1.5, all at z = -20. Object 23 stands at x = -2, y = -0.5.
            at.m[3] = float(i % 10) - 5.0f, at.m[7] = float(i / 10) - 2.5f, at.m[11] = -20.0f;
            objects.push_back(std::make_unique<ExtendedObjInstance>(&scene, type.get(), at,
                                                                    std::vector<ExternalCleaner*>{}, ""));
        }
        // A global that the plain loop's timers subtract on each step, fixed here so that runs do
        // not depend on real frame times.
        gameFrameTime = 1.0f / 30.0f;
    }
    ~AnnotatedLevel()
    {
        // The objects were built from raw pointers to the type and the scene, so they go before
        // the type. The working folder is restored before root is removed.
        objects.clear();
        type.reset();
        runtime.reset();
        fs::current_path(previous);
        // With an error code remove_all reports a failure instead of throwing, which would end the
        // program from a destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Marks that outlast the run: each step passes through the fade-in's arithmetic.
constexpr float kLongFade = 1.0e6f;

void BM_WarningsUpdateDraw(benchmark::State& state)
{
    using L = ozra_writers::MicroMoveLayout;
    AnnotatedLevel level;
    // Declared after the level, so it is destroyed while the runtime it was given still exists.
    WarningMechVisualizer mech(level.runtime.get());
    for (const auto& object : level.objects)
        for (int id = 0; id < kPerObject; ++id) {
            // The ids 0 to 9 keep the ten warnings on one object apart; the count check below
            // relies on 500 separate entries.
            mech.setWarning(object.get(), id, L::kBreathNode, "warning");
            mech.leaveMark(object.get(), L::kRecoilNode, "mark", kLongFade, kLongFade, kLongFade);
        }
    // Guards against timing a shorter list. After SkipWithError the timing loop runs no passes, so
    // no return is needed.
    if (mech.warnings().size() != kObjects * kPerObject || mech.marks().size() != kObjects * kPerObject)
        state.SkipWithError("the warnings or marks are missing");
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            mech.update();
            mech.draw();
        }
        benchmark::DoNotOptimize(mech.marks().data());
    }
}
BENCHMARK(BM_WarningsUpdateDraw)->Unit(benchmark::kMillisecond);

void BM_WarningsUpdateDrawPlain(benchmark::State& state)
{
    using L = ozra_writers::MicroMoveLayout;
    AnnotatedLevel level;
    struct Mark {
        float fadeIn, hold, fadeOut, fadeInLeft, holdLeft, fadeOutLeft;
    };
    std::vector<ExtendedObjNode> warnings;
    std::vector<Mark> marks;
    for (const auto& object : level.objects)
        for (int id = 0; id < kPerObject; ++id) {
            // The lookup by name is done once, outside the timing; the timed loop reads just the
            // node's matrix.
            warnings.push_back(object->getNode(object->findNodeIndex(L::kBreathNode)));
            bool behind = false;
            // The mark's point is projected here in setup and the result dropped; the timed loop
            // does not project marks.
            level.runtime->projectToScreen(
                object->getNode(object->findNodeIndex(L::kRecoilNode)).getMatrix().translation(), behind);
            marks.push_back({kLongFade, kLongFade, kLongFade, kLongFade, kLongFade, kLongFade});
        }
    const OnRSystem& runtime = *level.runtime;
    float sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // One timer at most goes down in a step, and the next starts on the step after the
            // last reaches zero or below. Near 1,000,000 floats lie 0.0625 apart, so taking off
            // 1/30 lowers the timer by 0.0625; running out still takes millions of steps.
            for (Mark& m : marks) {
                if (m.fadeInLeft > 0)
                    m.fadeInLeft -= gameFrameTime;
                else if (m.holdLeft > 0)
                    m.holdLeft -= gameFrameTime;
                else if (m.fadeOutLeft > 0)
                    m.fadeOutLeft -= gameFrameTime;
            }
            for (const ExtendedObjNode& node : warnings) {
                bool behind = false;
                const Ozra::float2 at = runtime.projectToScreen(node.getMatrix().translation(), behind);
                // A point behind the camera adds nothing to the sum.
                if (!behind) sum += at.x + at.y;
            }
            for (const Mark& m : marks) {
                // Opacity climbs from 0 to 1 in the fade-in, holds at 1, then falls back. With a
                // fade of 10 and 4 left, the fade-in gives 0.6 and the fade-out 0.4; with all
                // timers spent it stays 0.
                float alpha = 0;
                if (m.fadeInLeft > 0)
                    alpha = (m.fadeIn - m.fadeInLeft) / m.fadeIn;
                else if (m.holdLeft > 0)
                    alpha = 1;
                else if (m.fadeOutLeft > 0)
                    alpha = m.fadeOutLeft / m.fadeOut;
                sum += alpha;
            }
            // Makes the sum needed after each step, so the compiler cannot fold the steps
            // together.
            benchmark::DoNotOptimize(sum);
        }
        benchmark::DoNotOptimize(marks.data());
    }
}
BENCHMARK(BM_WarningsUpdateDrawPlain)->Unit(benchmark::kMillisecond);

// The camera at the origin, the objects 20 away: no breaker trips.
void BM_SneakBreakerUpdate(benchmark::State& state)
{
    using L = ozra_writers::MicroMoveLayout;
    AnnotatedLevel level;
    SneakBreaker breaker(level.runtime.get());
    for (const auto& object : level.objects)
        for (int i = 0; i < kPerObject; ++i) breaker.add(object.get(), L::kBreathNode, 4.0f);
    if (breaker.entries().size() != kObjects * kPerObject) state.SkipWithError("the breakers are missing");
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) breaker.update();
        benchmark::DoNotOptimize(breaker.entries().data());
    }
    // A trip would mean the loop timed something other than the distance tests, so the result is
    // rejected.
    if (breaker.fails() != 0) state.SkipWithError("a breaker tripped");
}
BENCHMARK(BM_SneakBreakerUpdate)->Unit(benchmark::kMillisecond);

void BM_SneakBreakerUpdatePlain(benchmark::State& state)
{
    using L = ozra_writers::MicroMoveLayout;
    AnnotatedLevel level;
    struct Entry {
        ExtendedObjNode node;
        float radiusSquared;
    };
    std::vector<Entry> entries;
    // 16 is the square of the radius 4 given to SneakBreaker above. Comparing squares avoids a
    // square root.
    for (const auto& object : level.objects)
        for (int i = 0; i < kPerObject; ++i)
            entries.push_back({object->getNode(object->findNodeIndex(L::kBreathNode)), 16.0f});
    int inside = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) {
            // Read once a step, since all entries are tested against the same camera position.
            const Ozra::float3 camera = level.runtime->camera->worldTransform().translation();
            for (const Entry& e : entries) {
                const Ozra::float3 d = e.node.getMatrix().translation() - camera;
                // An object 20 away gives 400 against 16 and is not counted. A point exactly on
                // the radius counts as outside.
                if (e.radiusSquared > d.x * d.x + d.y * d.y + d.z * d.z) ++inside;
            }
            benchmark::DoNotOptimize(inside);
        }
    }
}
BENCHMARK(BM_SneakBreakerUpdatePlain)->Unit(benchmark::kMillisecond);

}  // namespace
