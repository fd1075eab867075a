// The level's music: eight channels, each playing one looping sound that the timeline's MUSIC
// starts or silences and FADE_VOLUME sets or fades; the channels that play are kept across
// checkpoints.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/sound_manager.h"
#include "game/onr/external_mechanic.h"

class OnRSystem;

namespace Ozra {
class SoundCache;
class SoundSample;
}  // namespace Ozra

// One channel of the music player.
struct MusicChannel {
    static constexpr Ozra::SoundHandle kNoVoice = Ozra::SoundHandle(-1);

    Ozra::SoundHandle voice = kNoVoice;  // the voice playing on the channel, kNoVoice when none
    float volume = 1.0f;
    float fadeStart = 0.0f;
    float fadeTarget = 0.0f;
    float fadeDuration = 0.0f;  // seconds
    float fadeElapsed = -1.0f;  // seconds; -1 while no fade runs
    std::string musicName;
    bool musicGroup = true;  // true: sound group 2 (the music volume), false: group 4 (the effects volume)
};

// What the music did in the level, for the exit report. Voices started or stopped by a checkpoint
// restore count like those of MUSIC; the player's own destruction counts nothing.
struct MusicCounters {
    std::array<int, 8> started{};        // voices started, per channel
    std::array<int, 8> stopped{};        // voices stopped while still playing, per channel
    std::array<int, 8> faded{};          // fades begun (FADE_VOLUME over seconds > 0), per channel
    std::array<int, 8> fadesFinished{};  // fades that reached their target, per channel
    std::vector<std::pair<int, std::string>> startedNames;  // (channel, music name), in start order

    int total(const std::array<int, 8>& perChannel) const
    {
        int sum = 0;
        for (const int n : perChannel) sum += n;
        return sum;
    }
};

class MusicPlayer : public ExternalMechanic {
public:
    static constexpr const char* kName = "MUSIC_PLAYER";
    static constexpr int kChannelCount = 8;
    // A MUSIC name that silences the channel.
    static constexpr const char* kSilence = "NULL";

    // Eight silent channels at volume 1 and an empty registry. The system gives the sound
    // manager and the sound cache; null (tests) plays nothing.
    explicit MusicPlayer(OnRSystem* system);
    // Stops every channel's voice and releases the registered sounds.
    ~MusicPlayer() override;
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // ExternalMechanic.
    std::string name() const override { return kName; }
    // Moves every running fade on by one level step.
    void update() override;
    void draw() override {}
    // Null: the level's start (fades end, volumes back to 1, voices stopped). A store: the
    // channels that played at the checkpoint play again with their volumes and fades.
    void restore(StateStore* store) override;
    void save(StateStore& store) override;
    // Loads every registered music, streamed, through the sound cache.
    void onLevelLoaded() override;
    void clearLevelData() override {}
    // The runtime's pause of its mechanics leaves the music alone: the level sounds' pause reaches
    // it through setMusicPaused.
    void setPaused(bool) override {}
    // "MUSIC" and "FADE_VOLUME".
    void registerCommands(OnRSystem& runtime) override;

    // A name a MUSIC line gave, loaded when the level has loaded.
    void registerMusic(const std::string& musicName);
    // Stops the channel's voice, then (unless the name is "NULL" or was never registered) starts
    // the registered music looping on it. A channel left silent saves as silent.
    void play(const std::string& musicName, int channel, bool musicGroup);
    // On a channel whose voice plays and is not paused: seconds > 0 fades from the channel's
    // volume to this one, otherwise the volume is set at once. A volume or time that is no number
    // changes nothing.
    void fadeVolume(int channel, float volume, float seconds);
    // Pauses or resumes every channel's voice (the level sounds' pause, and the game system's end).
    void setMusicPaused(bool paused);

    // State, for the commands, the tests and the exit report.
    int channelCount() const { return int(channels_.size()); }
    const std::vector<MusicChannel>& channels() const { return channels_; }
    const std::map<std::string, Ozra::SoundSample*>& registry() const { return registry_; }
    const MusicCounters& counters() const { return counters_; }
    OnRSystem* system() const { return system_; }

private:
    // The channel's voice while it still plays, or null.
    Ozra::SoundVoice* liveVoice(const MusicChannel& channel) const;
    // Stops the channel's voice when it still plays.
    void stopVoice(int channel, bool counted);
    Ozra::SoundManager* soundManager() const;

    OnRSystem* system_;
    std::vector<MusicChannel> channels_;
    std::map<std::string, Ozra::SoundSample*> registry_;
    Ozra::SoundCache* cache_ = nullptr;  // the cache the registry's sounds came from
    MusicCounters counters_;
};
