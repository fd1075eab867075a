// One sound manager update with 248 active voices of which 124 hold real
// channels, 3D voices moving each frame: on a fake engine that only counts
// calls (the manager's own cost) and on FAudio through SDL's dummy driver.
#include <benchmark/benchmark.h>

#include <atomic>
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

namespace pa = plat::audio;

// An engine that accepts every call and plays nothing.
class FakeAudioEngine : public pa::AudioEngine {
public:
    // Id 1 is reserved for the master voice; next() starts at 2, so no created voice shares it.
    pa::VoiceId masterVoice() override { return 1; }
    uint32_t voiceChannels(pa::VoiceId voice) override { return voice == 1 ? 8 : 2; }
    // The callback is dropped, so no buffer or stream event ever comes back from this engine.
    pa::VoiceId createSourceVoice(const pa::WaveFormat&, float, pa::VoiceCallback*) override { return next(); }
    pa::VoiceId createSubmixVoice(uint32_t, uint32_t, uint32_t, const std::vector<pa::VoiceId>&,
                                  const std::vector<pa::EffectSlot>&) override
    {
        return next();
    }
    void destroyVoice(pa::VoiceId) override { ++calls; }
    void start(pa::VoiceId, uint32_t) override { ++calls; }
    void stop(pa::VoiceId, uint32_t) override { ++calls; }
    void flushSourceBuffers(pa::VoiceId) override { ++calls; }
    bool submitSourceBuffer(pa::VoiceId, const pa::AudioBuffer&) override { return ++calls, true; }
    // Playback never advances, and a voice on this engine stays at its first sample.
    uint64_t samplesPlayed(pa::VoiceId) override { return 0; }
    void setFrequencyRatio(pa::VoiceId, float, uint32_t) override { ++calls; }
    void setOutputMatrix(pa::VoiceId, pa::VoiceId, uint32_t, uint32_t, const float*, uint32_t) override { ++calls; }
    void setOutputVoices(pa::VoiceId, const std::vector<pa::VoiceId>&) override { ++calls; }
    void setEffectChain(pa::VoiceId, const std::vector<pa::EffectSlot>&) override { ++calls; }
    void setEffectParameters(pa::VoiceId, uint32_t, const void*, uint32_t, uint32_t) override { ++calls; }
    void commitChanges(uint32_t) override { ++calls; }
    // Effects draw from the same counter as voices, so an effect id never equals a voice id.
    pa::EffectId createReverb() override { return pa::EffectId(next()); }
    pa::EffectId createProcessor(std::shared_ptr<pa::EffectProcessor>) override { return pa::EffectId(next()); }
    void releaseEffect(pa::EffectId) override { ++calls; }

    std::atomic<uint64_t> calls{0};

private:
    // Counts the creation as a call and returns the id from before the increment, 2 for the first.
    pa::VoiceId next() { return ++calls, nextId_++; }
    std::atomic<pa::VoiceId> nextId_{2};
};

// The caller must have started the sound backend and must shut it down only after this returns,
// because the manager and the sample are both destroyed in here.
void updateLoop(benchmark::State& state)
{
    std::vector<uint8_t> wav = Ozra::wavPcm16(1, 48000, std::vector<int16_t>(48000, 100));
    Ozra::MemFile file(wav.data(), uint32_t(wav.size()), Ozra::kFileRead | Ozra::kFileSeekable, "tone.wav");
    std::unique_ptr<Ozra::SoundSample> sample(Ozra::SoundSample::loadDecoded(&file, nullptr));
    {
        // The block destroys the manager before the sample its voices were started with.
        Ozra::SoundManager manager(-4, 100);
        std::vector<Ozra::SoundHandle> handles;
        // One sound per voice fills the manager. The last three arguments repeat with periods 4, 7
        // and 6, so a combination returns only after 84 voices.
        for (int i = 0; i < manager.voiceCount(); ++i)
            handles.push_back(manager.play3D(sample.get(), 1.0f, 100.0f, 1, i % 4, 1.0f + float(i % 7), i % 6));
        // The first update after all the starts is left out of the timing.
        manager.update();
        int frame = 0;
        for (auto _ : state) {
            ++frame;
            // Handles are looked up again each frame, and one that no longer finds a voice is
            // skipped. Voice 3 in frame 30 gets x = (21 + 30) % 50 = 1; x grows by one per frame
            // and wraps after 49, while y stays at 3.
            for (size_t i = 0; i < handles.size(); ++i)
                if (Ozra::SoundVoice* v = manager.voice(handles[i]))
                    v->position = {float((i * 7 + frame) % 50), float(i % 13), 1.0f};
            manager.update();
        }
        // The counters are read while the manager still exists.
        state.counters["real"] = manager.realChannels();
        state.counters["voices"] = manager.voiceCount();
    }
    sample.reset();
}

void BM_SoundManagerUpdate248VoicesFakeEngine(benchmark::State& state)
{
    FakeAudioEngine engine;
    // The fake is installed before the backend starts, and the engine it replaces is kept for the
    // end.
    pa::AudioEngine* previous = pa::replaceAudioEngine(&engine);
    Ozra::initSoundBackend(&engine);
    updateLoop(state);
    // The backend shuts down while the fake is still installed, so its last calls land there. The
    // previous engine goes back before the fake, a local, is destroyed.
    Ozra::shutdownSoundBackend();
    pa::replaceAudioEngine(previous);
}
BENCHMARK(BM_SoundManagerUpdate248VoicesFakeEngine)->Unit(benchmark::kMicrosecond);

void BM_SoundManagerUpdate248Voices(benchmark::State& state)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // measured without a sound card
    if (!Ozra::initSoundBackend()) {
        state.SkipWithError("no audio engine");
        return;
    }
    updateLoop(state);
    Ozra::shutdownSoundBackend();
    // The engine goes last, after the backend that uses it.
    pa::shutdownXAudio2();
}
BENCHMARK(BM_SoundManagerUpdate248Voices)->Unit(benchmark::kMicrosecond);

}  // namespace
