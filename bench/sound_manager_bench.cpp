// One sound manager update with 248 active voices of which 124 hold real
// channels, 3D voices moving each frame (FAudio through SDL's dummy driver).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_manager.h"
#include "engine/sound/xaudio_backend.h"
#include "platform/audio/audio.h"
#include "tools/writers/sound_writer.h"

namespace {

void BM_SoundManagerUpdate248Voices(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // measured without a sound card
    if (!Ozra::initSoundBackend()) {
        state.SkipWithError("no audio engine");
        return;
    }
    std::vector<uint8_t> wav = Ozra::wavPcm16(1, 48000, std::vector<int16_t>(48000, 100));
    Ozra::MemFile file(wav.data(), uint32_t(wav.size()), Ozra::kFileRead | Ozra::kFileSeekable, "tone.wav");
    std::unique_ptr<Ozra::SoundSample> sample(Ozra::SoundSample::loadDecoded(&file, nullptr));
    {
        Ozra::SoundManager manager(-4, 100);
        std::vector<Ozra::SoundHandle> handles;
        for (int i = 0; i < manager.voiceCount(); ++i)
            handles.push_back(manager.play3D(sample.get(), 1.0f, 100.0f, 1, i % 4, 1.0f + float(i % 7), i % 6));
        manager.update();
        int frame = 0;
        for (auto _ : state) {
            ++frame;
            for (size_t i = 0; i < handles.size(); ++i)
                if (Ozra::SoundVoice* v = manager.voice(handles[i]))
                    v->position = {float((i * 7 + frame) % 50), float(i % 13), 1.0f};
            manager.update();
        }
        state.counters["real"] = manager.realChannels();
        state.counters["voices"] = manager.voiceCount();
    }
    sample.reset();
    Ozra::shutdownSoundBackend();
    plat::audio::shutdownXAudio2();
}
BENCHMARK(BM_SoundManagerUpdate248Voices)->Unit(benchmark::kMicrosecond);

}  // namespace
