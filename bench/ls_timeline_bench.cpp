// The LS timeline against plain loops doing the same work: a level frame of 500 objects without
// AI with 2,000 entries coming due over the run, loading a 10,000-line script, and a checkpoint
// of the timeline with 200 objects saved and restored.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/physics_only_scene.h"
#include "engine/core/files/file_system.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/scripting/state_store.h"
#include "game/onr/onr_object.h"
#include "game/onr/timeline/command_obj.h"
#include "game/onr/timeline/ls_timeline.h"
#include "game/scene/level_runtime_links.h"
#include "game/scene/physics/physics_scene.h"

namespace {

// CMD(x): counts its runs.
class CountCOI : public CommandObjInstance {
public:
    // Refers to the counter inside the CountCO that parsed it, so an instance must not run after
    // that command is gone.
    explicit CountCOI(int64_t& runs) : runs_(runs) {}
    void execute() override { ++runs_; }

private:
    int64_t& runs_;
};

// One counter serves all the instances this command parses, and it is not reset between
// iterations. BM_LsTimelineUpdate relies on that running total.
class CountCO : public CommandObj {
public:
    CommandObjInstance* parse(const std::string& text) override
    {
        // Text without arguments gives null. Otherwise the caller receives a new instance to own,
        // as the plain benchmark does by putting it in a unique_ptr.
        return splitCommandArgs(text).empty() ? nullptr : new CountCOI(runs);
    }
    int64_t runs = 0;
};

using ObjectScene = bench_support::PhysicsOnlyScene;

// Formats hundredths of a second as minutes, seconds and hundredths: 6543 becomes "01.05.43". The
// field is eight characters wide while the minutes stay below 100, and the plain benchmark cuts
// its lines by those fixed columns.
std::string timeField(int64_t hundredths)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", int(hundredths / 6000), int(hundredths / 100 % 60),
                  int(hundredths % 100));
    return text;
}

// Level objects without AI on one long animation, and a timeline with the counting command.
struct Level {
    // Members are destroyed from the bottom up, so the declaration order matters: the timeline
    // goes before the command registered with it, and the objects go before the type, textures and
    // scene they were built on.
    ObjectScene scene;
    DummyResourceManager textures;
    std::unique_ptr<ScriptedObj> type = std::make_unique<ScriptedObj>(&textures, nullptr);
    std::vector<std::unique_ptr<OnRObjectInstance>> owned;
    // The same objects as in owned, in the same order, as the raw pointers that reset and save
    // take.
    std::vector<OnRObjectInstance*> objects;
    CountCO command;
    LsTimeline timeline;

    explicit Level(int count)
    {
        type->scriptName = "prop";
        type->layerNames = {"body", "lid"};
        type->layerGroups.resize(type->layerNames.size());
        type->frameRate = 30;
        type->animations.resize(1);
        type->animations[0].name = "ALL";
        // Far beyond the roughly 400 frames one run advances, so the animation does not reach its
        // end while being measured.
        type->animations[0].end = 1e9f;
        for (int i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<OnRObjectInstance>(&scene, type.get(), std::vector<ExternalCleaner*>{}, "",
                                                                "", nullptr));
            objects.push_back(owned.back().get());
        }
        // The timeline is given the address of a member, so a Level has to stay where it was
        // built.
        timeline.addCommand("CMD", &command);
    }
};

constexpr int kUpdateObjects = 500, kUpdateEntries = 2000, kUpdates = 400;

// 2,000 entries spread evenly over 400 updates of 1/30 s.
std::vector<std::string> evenScript()
{
    std::vector<std::string> lines;
    // Multiplies before dividing to keep the spacing even: entry 1000 falls at 1000 x 400 x 100 /
    // 30 / 2000 = 666 hundredths, giving "00.06.66CMD(1000)". The last entry falls at 1332, just
    // inside the 1333 hundredths that 400 updates cover.
    for (int i = 0; i < kUpdateEntries; ++i)
        lines.push_back(timeField(int64_t(i) * kUpdates * 100 / 30 / kUpdateEntries) + "CMD(" + std::to_string(i) + ")");
    return lines;
}

void BM_LsTimelineUpdate(benchmark::State& state)
{
    Level level(kUpdateObjects);
    level.timeline.loadLines("bench.ls", evenScript());
    gameFrameTime = 1.0f / 30.0f;
    for (auto _ : state) {
        state.PauseTiming();
        // Takes the timeline back to the start with the clock stopped, so that only the 400
        // updates are timed and every iteration has the whole script ahead of it.
        level.timeline.reset(level.objects, nullptr);
        state.ResumeTiming();
        for (int u = 0; u < kUpdates; ++u) level.timeline.update();
    }
    // Guards against timing a run that skipped work: each iteration has to execute each of the
    // 2,000 entries once, and the counter has been adding up since the Level was made.
    if (level.command.runs != int64_t(state.iterations()) * kUpdateEntries) state.SkipWithError("entries missed");
}
BENCHMARK(BM_LsTimelineUpdate)->Unit(benchmark::kMillisecond);

// The same animation steps and command runs as a plain loop over the objects and the entries.
void BM_LsTimelineUpdatePlain(benchmark::State& state)
{
    Level level(kUpdateObjects);
    std::vector<int64_t> times;
    std::vector<std::unique_ptr<CommandObjInstance>> entries;
    for (const std::string& line : evenScript()) {
        // Reads the columns timeField wrote: minutes at 0, seconds at 3, hundredths at 6.
        // "00.06.66" gives 666, and the command text starts at column 8 because evenScript puts no
        // blank between them.
        times.push_back(int64_t(std::stoi(line.substr(0, 2))) * 6000 + std::stoi(line.substr(3, 2)) * 100 +
                        std::stoi(line.substr(6, 2)));
        entries.emplace_back(level.command.parse(line.substr(8)));
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (OnRObjectInstance* o : level.objects) o->setAnimationTime(0);
        state.ResumeTiming();
        float clock = 0, previous = 0;
        // A single cursor is enough because the script's times never decrease. Entries before it
        // have run, and the inner loop stops at the first one not yet due.
        size_t next = 0;
        for (int u = 0; u < kUpdates; ++u) {
            clock = float(double(clock) + 1.0 / 30.0);
            while (next < times.size() && double(times[next]) <= double(clock) * 100.0) entries[next++]->execute();
            // Advances by the clock difference times the frame rate, about one frame per update at
            // 30 frames a second. previous must be updated only after this loop.
            for (OnRObjectInstance* o : level.objects) o->updateAnimation(o->getLoader()->getFrameRate() * (clock - previous));
            previous = clock;
        }
    }
}
BENCHMARK(BM_LsTimelineUpdatePlain)->Unit(benchmark::kMillisecond);

// 10,000 lines: commands with comments and blanks, and forks of two branches.
const std::string& scriptFile()
{
    // The file is written once, on the first call. The stream closes when the lambda returns, so
    // the text is complete on disk before a caller can open the path.
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "ozra_bench_ls_script.ls").string();
        std::ofstream out(file);
        int64_t t = 0;
        int lines = 0;
        while (lines < 10000) {
            if (lines % 50 == 40) {
                out << timeField(t) << " FORK{\nleft:\n" << timeField(t) << " CMD(l, 1)\nright:\n"
                    << timeField(t + 1) << " CMD(r, 2)\n}\n";
                lines += 6;
                // The right branch already uses t + 1. This step plus the common 3 below places
                // the next line at t + 4, so times keep rising through the file.
                t += 1;
            } else {
                out << timeField(t) << " CMD( spawn_" << lines << ", 2.5, true ) // line " << lines << "\n";
                ++lines;
            }
            t += 3;
        }
        return file;
    }();
    return path;
}

void readLines(std::vector<std::string>& lines)
{
    Ozra::TextReader reader;
    reader.openPath(scriptFile(), Ozra::TextReader::kAnyEncoding);
    Ozra::readAllLines(reader, lines);
}

// Each pass reads the file again before loading it, so subtracting BM_LsScriptReadLines leaves
// roughly the cost of turning lines into entries. No level objects are needed for that.
void BM_LsScriptLoad(benchmark::State& state)
{
    Level level(0);
    for (auto _ : state) {
        std::vector<std::string> lines;
        readLines(lines);
        level.timeline.loadLines("bench.ls", lines);
        benchmark::DoNotOptimize(level.timeline.root());
    }
}
BENCHMARK(BM_LsScriptLoad)->Unit(benchmark::kMillisecond);

// Reading the lines, cutting the comments and removing the blanks alone.
void BM_LsScriptReadLines(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::string> lines;
        readLines(lines);
        for (std::string& line : lines) {
            const size_t comment = line.find("//");
            line = Ozra::stripBlanks(comment == std::string::npos ? line : line.substr(0, comment));
        }
        benchmark::DoNotOptimize(lines.data());
    }
}
BENCHMARK(BM_LsScriptReadLines)->Unit(benchmark::kMillisecond);

constexpr int kCheckpointObjects = 200;

void BM_LsTimelineCheckpoint(benchmark::State& state)
{
    Level level(kCheckpointObjects);
    level.timeline.loadLines("bench.ls", evenScript());
    level.timeline.reset(level.objects, nullptr);
    // Moves on from the start first, so that the checkpoint is taken with updates behind it.
    for (int u = 0; u < 100; ++u) level.timeline.update();
    StateStore store;
    for (auto _ : state) {
        // The order matters: clear keeps one pass's values from piling up on the last, save writes
        // the new ones, and rewind goes back to the beginning so that reset reads what was just
        // written.
        store.clear();
        level.timeline.save(level.objects, store);
        store.rewind();
        level.timeline.reset(level.objects, &store);
    }
}
BENCHMARK(BM_LsTimelineCheckpoint)->Unit(benchmark::kMicrosecond);

// The same numbers as "%f" texts (two transforms per object) and the clock and cursor values,
// written and read back.
void BM_LsTimelineCheckpointPlain(benchmark::State& state)
{
    Level level(kCheckpointObjects);
    std::vector<std::string> texts;
    std::vector<int32_t> values;
    for (auto _ : state) {
        texts.clear();
        values.clear();
        for (OnRObjectInstance* o : level.objects)
            for (const Ozra::float3x4* m : {&o->base, &o->additional}) {
                char text[256];
                int n = 0;
                // Appends at the running length n. Twelve values such as "1.000000 " take 9
                // characters each, 108 of the 256.
                for (float v : m->m) n += std::snprintf(text + n, sizeof text - size_t(n), "%f ", double(v));
                texts.emplace_back(text, size_t(n));
            }
        values.insert(values.end(), {1, 2, 1, 7, 0});
        // Counts through the texts in the order they were written, object by object with base
        // before additional. Both loops must keep the same order or the transforms would be
        // swapped.
        size_t k = 0;
        for (OnRObjectInstance* o : level.objects)
            for (Ozra::float3x4* m : {&o->base, &o->additional}) {
                float* v = m->m;
                std::sscanf(texts[k++].c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]);
            }
        int64_t sum = 0;
        // Adds up the values so that reading them back has a result the compiler must keep.
        for (int32_t v : values) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LsTimelineCheckpointPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
