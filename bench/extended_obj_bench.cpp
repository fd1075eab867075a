// Reading an extended object type's side files (events file and "info.lod") against reading the
// same lines with the text reader alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/core/files/text_reader.h"
#include "game/scene/objects/extended_obj.h"
#include "tools/writers/object_side_files_writer.h"

namespace {

// Two animations and 200 events of every form.
std::vector<uint8_t> eventsBytes()
{
    std::vector<std::string> lines = ozra_writers::sampleAnimationLines();
    for (int i = 0; i < 20; ++i)
        for (const std::string& l : ozra_writers::sampleEventLines()) lines.push_back(l);
    return ozra_writers::sideFileBytes(lines);
}

size_t readLines(std::vector<uint8_t>& bytes)
{
    Ozra::MemFile file(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead, "lines");
    Ozra::TextReader reader;
    reader.open(&file, false, Ozra::TextReader::kAnyEncoding);
    std::u16string line;
    size_t characters = 0;
    while (!reader.atEnd()) characters += reader.readLine(line).size();
    return characters;
}

void BM_ExtObjSideFiles(benchmark::State& state)
{
    std::vector<uint8_t> model = ozra_writers::sideFileModel();
    std::vector<uint8_t> events = eventsBytes();
    std::vector<uint8_t> lod = ozra_writers::sideFileBytes(ozra_writers::sampleLodLines());
    Ozra::MemFile modelFile(model.data(), uint32_t(model.size()), Ozra::kFileRead, "model.xdn");
    DummyResourceManager textures;
    ExtendedObj type(&textures, nullptr);
    type.ObjectLoader::load(&modelFile, false);
    const std::vector<std::string> particles = {"sparks"};
    std::vector<std::string> used;
    for (auto _ : state) {
        // The previous read's animations are freed untimed: a type reads its files once, and
        // giving back their memory is its destruction, not its read.
        state.PauseTiming();
        type.animations.clear();
        type.animations.shrink_to_fit();
        state.ResumeTiming();
        Ozra::MemFile lodFile(lod.data(), uint32_t(lod.size()), Ozra::kFileRead, "info.lod");
        type.readLodFile(&lodFile);
        Ozra::MemFile eventsFile(events.data(), uint32_t(events.size()), Ozra::kFileRead, "model.xdnss");
        type.readEventsFile(&eventsFile, "model.xdnss", particles, &used);
        benchmark::DoNotOptimize(type.animations.data());
    }
}
BENCHMARK(BM_ExtObjSideFiles)->Unit(benchmark::kMicrosecond);

void BM_ExtObjSideFilesTextReaderOnly(benchmark::State& state)
{
    std::vector<uint8_t> events = eventsBytes();
    std::vector<uint8_t> lod = ozra_writers::sideFileBytes(ozra_writers::sampleLodLines());
    for (auto _ : state) {
        benchmark::DoNotOptimize(readLines(lod));
        benchmark::DoNotOptimize(readLines(events));
    }
}
BENCHMARK(BM_ExtObjSideFilesTextReaderOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
