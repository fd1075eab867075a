// Reads arbitrary bytes as the reverb preset file and applies every preset found under a name
// from the input (or "hall"): dropped lines and skipped presets, never a crash or a number that
// is not finite reaching the sound manager.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/files/text_reader.h"
#include "engine/sound/sound_manager.h"
#include "fuzz/memory_input_file.h"
#include "fuzz/seed_corpus.h"
#include "game/onr/reverb_presets.h"
#include "tools/writers/source_data.h"

namespace {

const std::vector<std::vector<uint8_t>>& samples()
{
    static const std::vector<std::vector<uint8_t>> all = [] {
        const std::string text = ozra_writers::sourceDataText("sounds/reverb.settings");
        return std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(text.begin(), text.end())};
    }();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    ozra_fuzz::seedEmptyCorpus(*argc, *argv, samples(), ".settings");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> bytes = ozra_fuzz::inputOrDamagedSample(data, size, samples());
    std::vector<std::string> lines;
    Ozra::TextReader reader;
    if (reader.open(new ozra_fuzz::MemoryInputFile(bytes.data(), bytes.size()), true, Ozra::TextReader::kAnyEncoding))
        Ozra::readAllLines(reader, lines);
    // The first line's first piece is a name the file surely holds, when it has lines.
    std::vector<std::string> names = {"hall", "default", ""};
    if (!lines.empty()) names.push_back(lines[0].substr(0, lines[0].find_first_of(":;")));
    static Ozra::SoundManager sounds(8, 0);
    for (const std::string& name : names)
        for (const ReverbPreset& p : findReverbPresets(lines, name, "fuzz input")) {
            if (!std::isfinite(p.sendPercent)) std::abort();
            for (float v : p.parameters)
                if (!std::isfinite(v)) std::abort();
            sounds.setGroupVolume(3, 0.35f, p.sendPercent * 0.35f / 100.0f);
        }
    return 0;
}
