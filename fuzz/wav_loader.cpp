// Reads arbitrary or patched RIFF/WAVE files through the WAV loader in every
// format and layout and decodes them whole: nothing may read outside the input.
#include "fuzz/sound_loader_input.h"
#include "tools/writers/sound_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> base = [] {
        std::vector<int16_t> pcm(64);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 500);
        return Ozra::WavWriter().fmt(1, 2, 22050, 16).chunk("LIST", {'I', 'N', 'F', 'O', 1})
            .data(Ozra::pcm16Bytes(pcm)).chunk("cue ", {1, 2, 3, 4}).build();
    }();
    if (size == 0) return 0;
    std::vector<uint8_t> file = fuzz_sound::makeFile(data, size, base);
    fuzz_sound::exercise(file, !(data[0] & 2));
    return 0;
}
