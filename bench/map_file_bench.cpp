// Map files: reading a map of 10,000 entries (objects, point and spot lights, zones) and building
// the map from it over a factory that makes no instances, against reading the file's lines with
// TextReader alone; rebuilding the visibility of 200 zones against extruding their outlines alone;
// clearing a map of 200 zones (a rebuild per removed volume).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/text_reader.h"
#include "engine/core/maths/convex_volume.h"
#include "engine/renderscene/visibility_builder.h"
#include "game/scene/map/map_file.h"
#include "game/scene/my_gameplay_scene.h"
#include "game/scene/properties/scene_lights.h"
#include "tools/writers/hf3map_writer.h"

namespace {

constexpr int kEntries = 10'000;

std::vector<uint8_t>& bigMap()
{
    // Generated once and shared by both reading benchmarks, which thus work on identical bytes.
    // Both fetch it before their timed loops.
    static std::vector<uint8_t> bytes = [] {
        ozra_writers::Hf3mapWriter w(true, {"Street", "Roof"});
        for (int i = 0; i < kEntries; ++i) {
            // Lays the entries out on a 100 by 100 grid: entry 1234 stands at (34, 12).
            const float x = float(i % 100), y = float(i / 100);
            // Of every four entries two are objects, one is a light and one a zone, which makes
            // 5,000 objects, 2,500 lights and 2,500 zones.
            switch (i % 4) {
            case 0:
            case 1:
                w.object({"object" + std::to_string(i), "crate", "AI_GROUP:g", "", ozra_writers::mapPlace(x, y, 0),
                          "SCENE_LAYER:1", 2});
                break;
            case 2: {
                ozra_writers::MapLightLines l;
                // Lights have i % 4 == 2, so i % 8 is either 2 or 6. Entry 2 is a spot light,
                // entry 6 is not, and so on in turn.
                l.spot = (i % 8) == 2;
                l.name = "light" + std::to_string(i);
                l.transform = ozra_writers::mapPlace(x, y, 3);
                l.options = {"SCENE_LAYER:2", "shadow_dist_min:10"};
                w.light(l);
                break;
            }
            default:
                w.volume({4, "zone" + std::to_string(i), ozra_writers::mapPlace(x, y, 0), 3.0f, {0, 0, 1, 0, 1, 1, 0, 1}});
                break;
            }
        }
        const std::string text = w.text();
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

// Answers each request for an instance with null and ignores type loading, so that the benchmark
// measures reading and map building without the cost of game objects.
class NullFactory : public ObjectFactory {
public:
    PhysicalObjInstance* createInstance(const std::string&, int32_t, const std::string&, const std::string&, bool,
                                        int32_t) override
    {
        return nullptr;
    }
    void loadType(const std::string&, const std::string&, bool) override {}
};

void BM_Hf3MapRead(benchmark::State& state)
{
    std::vector<uint8_t>& bytes = bigMap();
    NullFactory factory;
    SceneLights lights(nullptr);
    for (auto _ : state) {
        Ozra::TextReader reader;
        reader.open(new Ozra::MemFile(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "big.hf3map"), true,
                    Ozra::TextReader::kAnyEncoding);
        std::vector<std::string> lines;
        Ozra::readAllLines(reader, lines);
        // Starts empty in each pass, so entries from one reading are not added to those of
        // another.
        MapFileContents contents;
        readHf3Map(lines, "big.hf3map", contents);
        SceneMap::Links links;
        links.lights = &lights;
        links.factory = &factory;
        // The map works through the lights and the factory it is linked to. Both are declared
        // outside the loop and so outlive every map made in it.
        SceneMap map(std::move(links));
        map.buildFrom(contents, nullptr, nullptr, nullptr, false, nullptr);
        benchmark::DoNotOptimize(map.mapObjects.size());
        // Clearing is part of the measured time, and it empties this map before the next one is
        // linked to the same lights.
        map.clearMap();
    }
}
BENCHMARK(BM_Hf3MapRead)->Unit(benchmark::kMillisecond);

void BM_Hf3MapLinesOnly(benchmark::State& state)
{
    std::vector<uint8_t>& bytes = bigMap();
    for (auto _ : state) {
        Ozra::TextReader reader;
        reader.open(new Ozra::MemFile(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "big.hf3map"), true,
                    Ozra::TextReader::kAnyEncoding);
        std::u16string line;
        // Summing the line lengths gives the loop a result to keep. The decoded text itself is
        // dropped, and one string serves as the buffer for all lines.
        size_t characters = 0;
        while (!reader.atEnd()) characters += reader.readLine(line).size();
        benchmark::DoNotOptimize(characters);
    }
}
BENCHMARK(BM_Hf3MapLinesOnly)->Unit(benchmark::kMillisecond);

constexpr int kVolumes = 200;

// 200 unit-square zones side by side, in a 20 x 10 grid, two metres high.
MapFileContents zoneGrid()
{
    MapFileContents c;
    for (int i = 0; i < kVolumes; ++i) {
        MapVolumeEntry v;
        v.name = "zone" + std::to_string(i);
        // Elements 3 and 7 hold the x and y translation of the 3x4 transform. Zone 47 goes to (7,
        // 2), and neighbouring zones share an edge.
        v.transform.m[3] = float(i % 20);
        v.transform.m[7] = float(i / 20);
        v.height = 2.0f;
        v.outline = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        c.volumes.push_back(v);
    }
    return c;
}

void BM_RebuildVisibility200(benchmark::State& state)
{
    Ozra::RenderScene::VisibilityBuilder visibility(nullptr);
    SceneMap::Links links;
    links.visibility = &visibility;
    SceneMap map(std::move(links));
    map.buildFrom(zoneGrid(), nullptr, nullptr, nullptr, false, nullptr);
    // One rebuild ahead of the loop, so that the timed ones repeat the work on visibility that has
    // been built before.
    map.rebuildVisibility();
    for (auto _ : state) map.rebuildVisibility();
}
BENCHMARK(BM_RebuildVisibility200)->Unit(benchmark::kMicrosecond);

// The baseline for BM_RebuildVisibility200: the same outlines, heights and transforms are
// extruded, but no map or visibility builder is involved.
void BM_ExtrudeOutlines200(benchmark::State& state)
{
    const MapFileContents c = zoneGrid();
    for (auto _ : state)
        for (const MapVolumeEntry& v : c.volumes) {
            Ozra::ConvexVolume volume = Ozra::extrudeOutline(v.outline.data(), int(v.outline.size()), v.height, v.transform);
            benchmark::DoNotOptimize(volume.planes.data());
        }
}
BENCHMARK(BM_ExtrudeOutlines200)->Unit(benchmark::kMicrosecond);

void BM_ClearMap200Volumes(benchmark::State& state)
{
    const MapFileContents c = zoneGrid();
    Ozra::RenderScene::VisibilityBuilder visibility(nullptr);
    for (auto _ : state) {
        // clearMap uses the map up, so each iteration needs a new one, built with the timer
        // stopped. The rebuild belongs to this preparation too, so that clearing starts from
        // finished visibility. The map's destructor runs after timing resumes, on a map already
        // emptied.
        state.PauseTiming();
        SceneMap::Links links;
        links.visibility = &visibility;
        SceneMap map(std::move(links));
        map.buildFrom(c, nullptr, nullptr, nullptr, false, nullptr);
        map.rebuildVisibility();
        state.ResumeTiming();
        map.clearMap();
    }
}
BENCHMARK(BM_ClearMap200Volumes)->Unit(benchmark::kMillisecond);

}  // namespace
