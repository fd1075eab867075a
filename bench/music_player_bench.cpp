// The level's music against plain code doing the same work: MusicPlayer::update with eight
// channels fading, against a loop finding the same eight voices and writing their volumes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/startup/startup_config.h"
#include "engine/sound/sound_manager.h"
#include "game/mechanics/media/music_player.h"
#include "game/onr/onr_system.h"
#include "game/scene/level_runtime_links.h"
#include "tools/writers/sound_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 8;
constexpr float kForever = 1e9f;  // seconds: a fade that outlasts any run

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A folder of its own as the working folder for the life of a benchmark; the one before comes back.
struct WorkFolder {
    fs::path previous = fs::current_path();
    fs::path root;
    explicit WorkFolder(const std::string& name)
        : root(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid())))
    {
        fs::create_directories(root / "data/sounds");
        fs::current_path(root);
    }
    ~WorkFolder()
    {
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The sound system without a device for one benchmark (voices kept and rated, nothing played),
// unless the process has one already.
struct SoundSystem {
    bool made = Ozra::soundManager() == nullptr;
    SoundSystem()
    {
        if (made) Ozra::setupSoundSystem(Ozra::StartupConfig{});
    }
    ~SoundSystem()
    {
        if (made) Ozra::shutdownSoundSystem();
    }
};

// A bare runtime whose music player plays eight looping sounds, one per channel, each fading
// from 1 to 0 over a time no run reaches.
struct MusicLevel {
    WorkFolder folder{"ozra_bench_music"};
    SoundSystem sounds;
    float savedFrameTime = gameFrameTime;
    std::unique_ptr<OnRSystem> runtime = std::make_unique<OnRSystem>();
    MusicPlayer* music = nullptr;  // the runtime's

    MusicLevel()
    {
        gameFrameTime = 1.0f / 30.0f;
        const std::vector<float> tone = Ozra::sineWave(2, 22050, 22050, 220.0f);
        for (int k = 0; k < kChannels; ++k)
            writeBytes(folder.root / "data/sounds" / name(k), Ozra::encodeOggVorbis(2, 22050, tone, 0.4f, k + 1));
        runtime->setSoundManager(Ozra::soundManager());
        runtime->sounds = Ozra::soundCache();
        music = new MusicPlayer(runtime.get());
        runtime->mechanics.emplace_back(music);
        for (int k = 0; k < kChannels; ++k) music->registerMusic(name(k));
        music->onLevelLoaded();
        music->restore(nullptr);
        for (int k = 0; k < kChannels; ++k) {
            music->play(name(k), k, k % 2 == 0);
            music->fadeVolume(k, 0.0f, kForever);
        }
    }
    ~MusicLevel()
    {
        runtime.reset();
        gameFrameTime = savedFrameTime;
    }

    static std::string name(int k) { return "music" + std::to_string(k) + ".ogg"; }

    // Eight voices playing, each fading.
    bool intact(benchmark::State& state) const
    {
        bool ok = music->channelCount() == kChannels;
        for (const MusicChannel& c : music->channels())
            ok = ok && Ozra::soundManager()->voice(c.voice) != nullptr && c.fadeElapsed >= 0.0f;
        if (!ok) state.SkipWithError("the eight channels are not all playing and fading");
        return ok;
    }
};

void BM_MusicUpdateFading(benchmark::State& state)
{
    MusicLevel level;
    if (!level.intact(state)) return;
    for (auto _ : state) level.music->update();
    level.intact(state);
}
BENCHMARK(BM_MusicUpdateFading);

// The same eight voices found by their handles and given the faded volume, which each fade keeps,
// in a plain loop.
void BM_MusicUpdateFadingPlain(benchmark::State& state)
{
    MusicLevel level;
    if (!level.intact(state)) return;
    struct Fade {
        Ozra::SoundHandle voice;
        float volume, start, target, duration, elapsed;
    };
    std::vector<Fade> fades;
    for (const MusicChannel& c : level.music->channels())
        fades.push_back({c.voice, c.volume, c.fadeStart, c.fadeTarget, c.fadeDuration, c.fadeElapsed});
    Ozra::SoundManager* manager = Ozra::soundManager();
    for (auto _ : state) {
        for (Fade& f : fades) {
            Ozra::SoundVoice* voice = manager->voice(f.voice);
            if (!voice || (voice->flags & Ozra::kVoicePaused) || f.elapsed < 0.0f) continue;
            f.volume = f.elapsed / f.duration * (f.target - f.start) + f.start;
            voice->volume = f.volume;
            f.elapsed += gameFrameTime;
            if (f.elapsed >= f.duration) {
                f.volume = f.target;
                voice->volume = f.target;
                f.elapsed = -1.0f;
            }
        }
        benchmark::DoNotOptimize(fades.data());
    }
    level.intact(state);
}
BENCHMARK(BM_MusicUpdateFadingPlain);

}  // namespace
