// Ogg Vorbis decoding through the sound loader against plain libvorbisfile on the
// same stream, the sample converters, and one mixing pass of the audio engine
// with 124 playing sources (FAudio through SDL's dummy driver).
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/files/mem_file.h"
#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_engine.h"
#include "platform/os/os.h"
#include "tools/writers/sound_writer.h"

namespace {

// This is 441,000 frames. Both decoding benchmarks report it as their item count, so the rates
// compare only while each iteration decodes the stream to its end.
constexpr int kOggFrames = 44100 * 10;

// Encoding runs once, on the first call, and both decoding benchmarks call this before their timed
// loops.
const std::vector<uint8_t>& oggStream()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<float> pcm = Ozra::sineWave(2, 44100, kOggFrames, 440.0f);
        uint32_t seed = 3;
        // The shift leaves 24 bits, which a float holds exactly, so the noise lies between -0.1
        // and 0.1: a shifted value of 8388608 gives 0.5 * 0.2 - 0.1, about 0. The fixed seed makes
        // the noise the same in every run.
        for (float& v : pcm) v += float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) * 0.2f - 0.1f;
        return Ozra::encodeOggVorbis(2, 44100, pcm, 0.5f);
    }();
    return bytes;
}

void BM_OggDecodeLoader(benchmark::State& state)
{
    auto bytes = oggStream();
    std::vector<float> left(4096), right(4096);
    void* planes[2] = {left.data(), right.data()};
    for (auto _ : state) {
        // A new loader and file per iteration start from the first byte, so opening the stream is
        // timed here as it is in the plain version.
        Ozra::OggLoader loader;
        loader.attach(new Ozra::MemFile(bytes.data(), uint32_t(bytes.size()), Ozra::kFileRead | Ozra::kFileSeekable, "b.ogg"),
                      true);
        int64_t frames = 0;
        // The count passed must not exceed the 4096 floats each plane holds. Zero or a negative
        // result ends the loop.
        for (int n; (n = loader.readPlanar(planes, 4096)) > 0;) frames += n;
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * kOggFrames);
}
BENCHMARK(BM_OggDecodeLoader)->Unit(benchmark::kMillisecond);

struct MemSource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

void BM_OggDecodePlainVorbisfile(benchmark::State& state)
{
    auto bytes = oggStream();
    // Value initialisation leaves close_func null, so ov_clear closes nothing; the source is a
    // local of the loop.
    ov_callbacks cb{};
    // Follows fread: with 100 bytes left and a request for 8500 items of size 1, it copies 100 and
    // returns 100, and the next call returns 0, the end of the stream.
    cb.read_func = [](void* p, size_t size, size_t n, void* src) -> size_t {
        auto* s = static_cast<MemSource*>(src);
        const size_t want = std::min(size * n, s->bytes->size() - s->at);
        std::memcpy(p, s->bytes->data() + s->at, want);
        s->at += want;
        return want / size;
    };
    // Returning 0 tells vorbisfile that the stream is seekable. Seeking to the end with offset 0
    // sets the position to the byte count, which tell_func then reports as the length.
    cb.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* s = static_cast<MemSource*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(s->at) : int64_t(s->bytes->size());
        s->at = size_t(base + off);
        return 0;
    };
    cb.tell_func = [](void* src) -> long { return long(static_cast<MemSource*>(src)->at); };
    for (auto _ : state) {
        MemSource src{&bytes};
        OggVorbis_File vf;
        ov_open_callbacks(&src, &vf, nullptr, 0, cb);
        int64_t frames = 0;
        float** pcm;
        int link;
        // The samples stay in the decoder's own buffers, and pcm only points at them.
        for (long n; (n = ov_read_float(&vf, &pcm, 4096, &link)) > 0;) frames += n;
        ov_clear(&vf);
        benchmark::DoNotOptimize(frames);
    }
    state.SetItemsProcessed(state.iterations() * kOggFrames);
}
BENCHMARK(BM_OggDecodePlainVorbisfile)->Unit(benchmark::kMillisecond);

void BM_Convert(benchmark::State& state)
{
    const int from = int(state.range(0)), to = int(state.range(1));
    constexpr size_t kSamples = 1 << 16;
    // Four bytes per sample bound both buffers, so a format pair added to the arguments must not
    // need more.
    std::vector<uint8_t> src(kSamples * 4, 0x40), dst(kSamples * 4);
    for (auto _ : state) {
        Ozra::convertSamples(src.data(), from, dst.data(), to, kSamples);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSamples));
}
BENCHMARK(BM_Convert)->Args({5, 3})->Args({3, 5})->Args({1, 3})->Args({6, 4})->Args({3, 1});

// Mixing-pass times taken inside the engine's own procedure.
struct MixTimer {
    // The hooks write these fields while the benchmark polls them, hence the atomics.
    std::atomic<int64_t> start{0};
    std::atomic<int64_t> totalNs{0};
    std::atomic<int> passes{0};
};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_MixPass124Sources(benchmark::State& state)
{
    // The last argument 0 keeps a driver already set in the environment. This has to come before
    // the backend starts.
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // measured without a sound card
    if (!Ozra::initSoundBackend()) {
        state.SkipWithError("no audio engine");
        return;
    }
    std::vector<int16_t> pcm(48000);
    // Values run from -10000 to 9999. The subtraction wraps in size_t and the cast brings it back,
    // so i = 1 gives -9963.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 37) % 20000 - 10000);
    std::vector<uint8_t> wav = Ozra::wavPcm16(1, 48000, pcm);
    Ozra::MemFile file(wav.data(), uint32_t(wav.size()), Ozra::kFileRead | Ozra::kFileSeekable, "tone.wav");
    std::unique_ptr<Ozra::SoundSample> sample(Ozra::SoundSample::loadDecoded(&file, nullptr));
    std::vector<Ozra::ChannelRef> refs(124);
    {
        Ozra::AudioLockGuard guard;
        const float levels[8] = {0.01f, 0.01f, 0, 0, 0, 0, 0, 0};
        for (auto& r : refs) {
            Ozra::HWVoice* v = sample->play(1, r, true);
            if (v) v->setOutputLevels(levels, 0);
            r.play();
        }
    }
    static MixTimer timer;
    // The hooks capture nothing and reach the timer because it is static.
    plat::audio::setMixHook([](void*) { timer.start = nowNs(); },
                            [](void*) {
                                // The time is added before the pass is counted, so a reader that
                                // sees the count also sees that pass's time.
                                timer.totalNs += nowNs() - timer.start;
                                ++timer.passes;
                            },
                            nullptr);
    for (auto _ : state) {
        timer.totalNs = 0;
        timer.passes = 0;
        while (timer.passes < 20) plat::os::sleepMs(5);
        // The mean goes in as seconds: 20 passes totalling 2,000,000 ns give 0.0001 s.
        state.SetIterationTime(double(timer.totalNs) / timer.passes * 1e-9);
    }
    // Teardown runs from user to owner: hooks off, voices stopped, then the sample they play, the
    // backend and the engine.
    plat::audio::setMixHook(nullptr, nullptr, nullptr);
    for (auto& r : refs) r.stop();
    sample.reset();
    Ozra::shutdownSoundBackend();
    plat::audio::shutdownXAudio2();
}
// The count is fixed because an iteration mostly sleeps while it reports only one pass's time; a
// count chosen from that time would run far longer.
BENCHMARK(BM_MixPass124Sources)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

}  // namespace
