/*
 * Plays looping sounds on a fixed row of channels, as timeline commands ask. Parsing a MUSIC line
 * puts its name in the registry, onLevelLoaded fetches the sounds, and only then can an executed
 * command start a voice; update moves the fades on. A channel keeps a handle and looks its voice
 * up at each use, since the voice may have ended meanwhile. restore starts saved channels through
 * play, so their names have to be registered and loaded before it runs.
 */
#include "game/mechanics/media/music_player.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/state_store.h"
#include "engine/sound/sound_cache.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/scene/level_runtime_links.h"

namespace {

constexpr const char* kSaveLabel = "MusicPlayer";
constexpr const char* kEndMark = "musicsEnd";
constexpr int kMusicSoundGroup = 2;
constexpr int kEffectsSoundGroup = 4;
constexpr float kMusicPriority = 1024.0f;
constexpr uint32_t kLooping = 1;
// Values a channel saves after its name.
constexpr size_t kChannelValues = 7;

// "atoi" of a command argument, held at the int32 bounds.
int commandInt(const std::string& text)
{
    // Text that does not start with a number gives 0 and so selects channel 0; 3000000000 is held
    // at INT_MAX and then fails the channel range check.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// atof also accepts nan and inf, which is why the fade command tests its values.
float commandFloat(const std::string& text) { return Ozra::narrowToFloat(std::atof(text.c_str())); }

// The bits are stored unchanged, so restore gets back the exact value, including the -1 that marks
// no fade.
void putFloat(StateStore& store, uintptr_t key, float value) { store.putInt(key, std::bit_cast<int32_t>(value)); }

// ---------------------------------------------------------------------- MUSIC

class MusicCOI : public CommandObjInstance {
public:
    // Holds the player without owning it, so the player has to outlive the parsed commands.
    MusicCOI(MusicPlayer* player, std::string musicName, int channel, bool musicGroup)
        : player_(player), musicName_(std::move(musicName)), channel_(channel), musicGroup_(musicGroup)
    {
    }
    void execute() override { player_->play(musicName_, channel_, musicGroup_); }

private:
    MusicPlayer* player_;
    std::string musicName_;
    int channel_;
    bool musicGroup_;
};

// MUSIC(name [, channel [, music group]]): further arguments are ignored; a line without a name,
// or with a channel outside the player's, is dropped. An accepted name is registered at once.
class MusicCO : public CommandObj {
public:
    explicit MusicCO(MusicPlayer* player) : player_(player) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty()) return nullptr;
        const int channel = args.size() > 1 ? commandInt(args[1]) : 0;
        if (channel < 0 || channel >= player_->channelCount()) return nullptr;
        const bool musicGroup = args.size() > 2 ? parseBool(args[2]) : true;
        // The silencing name stays out of the registry, or onLevelLoaded would ask the cache for a
        // sound called NULL.
        if (args[0] != MusicPlayer::kSilence) player_->registerMusic(args[0]);
        return new MusicCOI(player_, args[0], channel, musicGroup);
    }

private:
    MusicPlayer* player_;
};

// ---------------------------------------------------------------------- FADE_VOLUME

class FadeVolumeCOI : public CommandObjInstance {
public:
    FadeVolumeCOI(MusicPlayer* player, int channel, float volume, float seconds)
        : player_(player), channel_(channel), volume_(volume), seconds_(seconds)
    {
    }
    void execute() override { player_->fadeVolume(channel_, volume_, seconds_); }

private:
    MusicPlayer* player_;
    int channel_;
    float volume_;
    float seconds_;
};

// FADE_VOLUME(volume [, channel [, seconds]]). A volume that is no finite number, or seconds that
// are no number, would reach the voice's gain: the line is dropped.
class FadeVolumeCO : public CommandObj {
public:
    explicit FadeVolumeCO(MusicPlayer* player) : player_(player) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        const std::vector<std::string> args = splitCommandArgs(text);
        if (args.empty() || args.size() > 3) return nullptr;
        const float volume = commandFloat(args[0]);
        const int channel = args.size() > 1 ? commandInt(args[1]) : 0;
        if (channel < 0 || channel >= player_->channelCount()) return nullptr;
        const float seconds = args.size() > 2 ? commandFloat(args[2]) : 0.0f;
        if (!std::isfinite(volume) || std::isnan(seconds)) return nullptr;
        return new FadeVolumeCOI(player_, channel, volume, seconds);
    }

private:
    MusicPlayer* player_;
};

}  // namespace

MusicPlayer::MusicPlayer(OnRSystem* system) : system_(system), channels_(size_t(kChannelCount)) {}

MusicPlayer::~MusicPlayer()
{
    // Voices stop before the samples they play are released. cache_ is null until a level has
    // loaded, and until then no sound has been acquired.
    for (const MusicChannel& channel : channels_)
        if (Ozra::SoundVoice* voice = liveVoice(channel)) voice->stop();
    if (cache_)
        for (auto& [musicName, sample] : registry_) cache_->release(sample);
}

Ozra::SoundManager* MusicPlayer::soundManager() const { return system_ ? system_->soundManager() : nullptr; }

Ozra::SoundVoice* MusicPlayer::liveVoice(const MusicChannel& channel) const
{
    if (channel.voice == MusicChannel::kNoVoice) return nullptr;
    Ozra::SoundManager* sounds = soundManager();
    return sounds ? sounds->voice(channel.voice) : nullptr;
}

// The caller checks the channel's range. A stop is counted only while the voice still plays, and
// the volume and fade fields are left as they are.
void MusicPlayer::stopVoice(int channel, bool counted)
{
    MusicChannel& c = channels_[size_t(channel)];
    if (Ozra::SoundVoice* voice = liveVoice(c)) {
        voice->stop();
        if (counted) ++counters_.stopped[size_t(channel)];
    }
    // A stopped channel is silent: a checkpoint saved now must not bring its music back.
    c.voice = MusicChannel::kNoVoice;
    c.musicName.clear();
}

void MusicPlayer::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("MUSIC", new MusicCO(this));
    runtime.registerCommand("FADE_VOLUME", new FadeVolumeCO(this));
}

void MusicPlayer::registerMusic(const std::string& musicName)
{
    // A name met again keeps the sound it may already hold.
    registry_.emplace(musicName, nullptr);
}

void MusicPlayer::play(const std::string& musicName, int channel, bool musicGroup)
{
    if (channel < 0 || channel >= channelCount()) return;
    // Stopping comes before the name is checked, so an unregistered name silences the channel just
    // as NULL does.
    stopVoice(channel, true);
    if (musicName == kSilence) return;
    const auto found = registry_.find(musicName);
    if (found == registry_.end()) return;
    MusicChannel& c = channels_[size_t(channel)];
    // Without a manager the handle becomes 0, which is not kNoVoice: the channel counts as used
    // and save writes it, though nothing plays.
    Ozra::SoundManager* sounds = soundManager();
    // A sound that did not load starts no voice; the channel keeps the name and saves it.
    c.voice = sounds ? sounds->play(found->second, kLooping, musicGroup ? kMusicSoundGroup : kEffectsSoundGroup,
                                    kMusicPriority)
                     : 0;
    c.musicName = musicName;
    c.musicGroup = musicGroup;
    if (liveVoice(c)) {
        ++counters_.started[size_t(channel)];
        counters_.startedNames.emplace_back(channel, musicName);
    }
}

void MusicPlayer::fadeVolume(int channel, float volume, float seconds)
{
    if (channel < 0 || channel >= channelCount() || !std::isfinite(volume) || std::isnan(seconds)) return;
    MusicChannel& c = channels_[size_t(channel)];
    Ozra::SoundVoice* voice = liveVoice(c);
    if (!voice || (voice->flags & Ozra::kVoicePaused)) return;
    if (seconds > 0) {
        c.fadeStart = c.volume;
        c.fadeTarget = volume;
        c.fadeDuration = seconds;
        c.fadeElapsed = 0.0f;
        ++counters_.faded[size_t(channel)];
    } else {
        c.volume = volume;
        voice->volume = volume;
    }
}

void MusicPlayer::update()
{
    Ozra::SoundManager* sounds = soundManager();
    if (!sounds) return;
    for (size_t i = 0; i < channels_.size(); ++i) {
        MusicChannel& c = channels_[i];
        // Skips -1 and, through the negated test, NaN as well.
        if (!(c.fadeElapsed >= 0.0f) || c.voice == MusicChannel::kNoVoice) continue;
        Ozra::SoundVoice* voice = sounds->voice(c.voice);
        if (!voice || (voice->flags & Ozra::kVoicePaused)) continue;
        // The volume is taken before the time moves on. Fading 1 to 0 over 2 seconds in steps of
        // 0.5 writes 1, 0.75, 0.5 and 0.25, and in that fourth step the time reaches 2 and the
        // volume is set to 0.
        c.volume = c.fadeElapsed / c.fadeDuration * (c.fadeTarget - c.fadeStart) + c.fadeStart;
        voice->volume = c.volume;
        c.fadeElapsed += gameFrameTime;
        if (c.fadeElapsed >= c.fadeDuration) {
            c.volume = c.fadeTarget;
            voice->volume = c.fadeTarget;
            c.fadeElapsed = -1.0f;
            ++counters_.fadesFinished[i];
        }
    }
}

// update and fadeVolume test the same flag, so a running fade waits with its voice and resumes
// where it stood. A voice started after this call is not touched by it.
void MusicPlayer::setMusicPaused(bool paused)
{
    for (const MusicChannel& channel : channels_) {
        Ozra::SoundVoice* voice = liveVoice(channel);
        if (!voice) continue;
        if (paused)
            voice->flags |= Ozra::kVoicePaused;
        else
            voice->flags &= ~Ozra::kVoicePaused;
    }
}

void MusicPlayer::onLevelLoaded()
{
    if (!system_ || !system_->sounds) return;
    cache_ = system_->sounds;
    // Sounds already held are skipped, so a second load does not acquire them twice.
    for (auto& [musicName, sample] : registry_)
        if (!sample) sample = cache_->acquire(musicName, true);
}

void MusicPlayer::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.link(key);
    store.pushObject(this, kSaveLabel);
    for (size_t i = 0; i < channels_.size(); ++i) {
        const MusicChannel& c = channels_[i];
        // The index is saved with each channel, so silent ones can be left out. A channel whose
        // voice ended by itself still has its handle and is written.
        if (c.voice == MusicChannel::kNoVoice) continue;
        // restore reads the same eight values in this order; a change here needs one there and in
        // kChannelValues.
        store.putText(key, c.musicName);
        store.putInt(key, int32_t(i));
        store.putBool(key, c.musicGroup ? 1 : 0);
        putFloat(store, key, c.fadeStart);
        putFloat(store, key, c.fadeTarget);
        putFloat(store, key, c.fadeDuration);
        putFloat(store, key, c.fadeElapsed);
        putFloat(store, key, c.volume);
    }
    store.putText(key, kEndMark);
}

void MusicPlayer::restore(StateStore* store)
{
    if (!store) {
        for (int i = 0; i < channelCount(); ++i) {
            MusicChannel& c = channels_[size_t(i)];
            c.fadeElapsed = -1.0f;
            c.volume = 1.0f;
            stopVoice(i, true);
        }
        return;
    }
    const uintptr_t key = store->nextObject();
    store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    // Channels silent at the checkpoint must not keep what plays now, so all stop before the saved
    // ones start.
    for (int i = 0; i < channelCount(); ++i) stopVoice(i, true);

    StateStore::Sequence in = store->sequence(key);
    // Each saved channel is its name and seven values; an entry cut short ends the list.
    while (in.left() > kChannelValues) {
        const std::string musicName(in.textView());
        // Reached only when seven or more values follow the mark; with the mark last, one value is
        // left and the loop test ends the list.
        if (musicName == kEndMark) break;
        const int index = in.readInt();
        const bool musicGroup = in.readBool() != 0;
        float values[5];
        for (float& value : values) value = in.readFloat();
        // All eight values have been read by now, so skipping a bad index leaves the reader at the
        // next name.
        if (index < 0 || index >= channelCount()) continue;
        play(musicName, index, musicGroup);
        MusicChannel& c = channels_[size_t(index)];
        // Set after play, which starts the voice but restores neither volume nor fade.
        c.fadeStart = values[0];
        c.fadeTarget = values[1];
        c.fadeDuration = values[2];
        c.fadeElapsed = values[3];
        c.volume = std::isfinite(values[4]) ? values[4] : 1.0f;
        // Only a whole fade goes on; anything else keeps the volume.
        if (!(c.fadeElapsed >= 0.0f && c.fadeDuration > 0.0f && std::isfinite(c.fadeStart) &&
              std::isfinite(c.fadeTarget) && std::isfinite(c.fadeElapsed)))
            c.fadeElapsed = -1.0f;
        // A running fade writes its volume at the next update; without one the voice has to be
        // given it here.
        if (c.fadeElapsed == -1.0f)
            if (Ozra::SoundVoice* voice = liveVoice(c)) voice->volume = c.volume;
    }
}
