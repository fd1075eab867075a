// Decodes arbitrary or patched Ogg Vorbis streams through the Ogg loader, on
// seekable and unseekable files, in every format and layout.
#include "fuzz/sound_loader_input.h"
#include "tools/writers/sound_writer.h"

// Leaks inside libvorbisfile itself are not the loader's (fuzz/lsan.supp).
extern "C" const char* __lsan_default_options() { return "suppressions=" OZRA_FUZZ_DIR "/lsan.supp:print_suppressions=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> base = [] {
        auto first = Ozra::encodeOggVorbis(2, 8000, Ozra::sineWave(2, 8000, 1500, 440.0f), 0.0f, 1);
        const auto second = Ozra::encodeOggVorbis(1, 11025, Ozra::sineWave(1, 11025, 700, 300.0f), 0.0f, 2);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }();
    if (size == 0) return 0;
    std::vector<uint8_t> file = fuzz_sound::makeFile(data, size, base);
    fuzz_sound::exercise(file, !(data[0] & 2));
    return 0;
}
