// The sound manager: virtual voices rated by audibility each frame, the most
// audible given hardware channels, 32 sound groups, the three submix buses
// with their compressors and reverb, and the placement of 3D voices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/core/maths/maths.h"
#include "engine/sound/sound_channels.h"

namespace Ozra {

class XABus;
class SoundCache;
class AudioCompressor;
class XAudio2Reverb;
struct StatCounter;
struct StartupConfig;

// Low 16 bits: voice slot; high 16 bits: the slot's generation when the sound started. 0: nothing.
using SoundHandle = uint32_t;

inline constexpr uint32_t kVoicePaused = 1u << 0;
inline constexpr uint32_t kVoice3D = 1u << 1;
inline constexpr uint32_t kVoiceLoop = 1u << 2;
inline constexpr uint32_t kVoiceSeekPending = 1u << 3;
inline constexpr int kSoundGroups = 32;
inline constexpr float kMinPitchRatio = 1.0f / 1024.0f;
inline constexpr float kMaxPitchRatio = 4.0f;

struct SpeakerLayoutEntry {
    bool present;
    bool centreForMono;
    float angleDegrees;  // 0 straight ahead (local +y), positive toward local +x
};
using SpeakerLayout = std::array<SpeakerLayoutEntry, 8>;
extern const SpeakerLayout kStereoSpeakerLayout;
extern const SpeakerLayout kSurround51SpeakerLayout;
extern const SpeakerLayout kSurround71SpeakerLayout;

struct SoundVoice {
    int32_t generation = 0;
    int32_t group = -1;
    HWVoice* hwVoice = nullptr;
    ChannelRef channel;
    float3 position{0, 0, 0};
    float3 velocity{0, 0, 0};
    float volume = 1.0f;
    float pitch = 1.0f;
    float priority = 0.0f;
    float startOffset = -1.0f;
    int32_t curve = 0;
    float rangeNear = 0.0f;
    float rangeFar = 0.0f;
    SoundSample* sample = nullptr;
    XABus* currentBus = nullptr;
    XABus* currentReverbBus = nullptr;
    uint32_t flags = 0;
    float gain = 0.0f;
    float audibility = -1.0f;
    float attenuation = 0.0f;

    // Stops the hardware voice, gives the slot a new generation and frees it.
    void stop();
};

struct SoundGroup {
    float volume = 1.0f;
    float pitch = 1.0f;
    uint8_t paused = 0;
    uint8_t useInnerBus = 1;
    float reverbSend = 0.0f;
};

// What update sends to one hardware voice.
struct VoiceOutput {
    float speakers[8] = {};
    float reverb[2] = {};
    float pitch = 1.0f;
};

class SoundManager {
public:
    SoundManager(int channelReserve, int voicePercent);
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    SoundHandle play(SoundSample* sample, uint32_t flags, int group, float priority);
    SoundHandle play3D(SoundSample* sample, float rangeNear, float rangeFar, uint32_t flags, int group, float priority,
                       int curve);
    // The voice while the handle is current; null for 0, -1, a slot out of range or a stale handle.
    SoundVoice* voice(SoundHandle h);

    void stopGroup(int group);
    void stopSample(const SoundSample* s);
    void setGroupVolume(int group, float volume, float reverbSend);
    void setGroupPitch(int group, float pitch);
    void setGroupPaused(int group, bool paused);
    void setGroupOutputBus(int group, bool inner);
    void setListener(const float3x4& transform, const float3& velocity);
    void collectActiveVoices(std::vector<SoundVoice*>& out);
    void update();

    // Placement maths for 3D voices.
    static float attenuation(float rangeNear, float rangeFar, float distance, int curve);
    void setSpeakerLayout(const SpeakerLayout& layout);
    void panToSpeakers(const float dir[2], float levels[8], float focus, float gain) const;
    // Speaker levels, reverb levels and pitch of voice v (attenuation and gain already rated)
    // for the inverted listener; pitch is the group x voice pitch with Doppler, limited.
    VoiceOutput place3D(const SoundVoice& v, const SoundGroup& g, const float3x4& inverseListener) const;

    AudioCompressor* innerCompressor() { return innerCompressor_; }
    AudioCompressor* outerCompressor() { return outerCompressor_; }
    XAudio2Reverb* reverb() { return reverb_; }
    XABus* innerBus() { return innerBus_; }
    XABus* outerBus() { return outerBus_; }
    XABus* reverbBus() { return reverbBus_; }

    int realChannels() const { return realChannels_; }
    int voiceCount() const { return int(voices_.size()); }
    SoundVoice& voiceAt(int slot) { return voices_[size_t(slot)]; }
    SoundGroup& group(int g) { return groups_[size_t(g)]; }
    const std::vector<int16_t>& order() const { return order_; }
    int presentCount() const { return presentCount_; }

    float dopplerFactor = 1.0f;
    float speedOfSound = 340.0f;
    float focusLimit = 0.9f;
    float distanceGainExponent = 1.0f;
    float reverbDistanceExponent = 0.5f;

private:
    struct PanEntry {
        int32_t speaker = 0;
        float angle = 0.0f;
    };
    int allocVoice();
    SoundHandle start(SoundSample* sample, uint32_t flags, int group, float priority);
    void rate(SoundVoice& v, const float3& listenerPos);
    void drive(SoundVoice& v, const float3x4& inverseListener, int& streamsStarted, std::vector<int>& streamed,
               int slot);

    XABus* innerBus_ = nullptr;
    XABus* outerBus_ = nullptr;
    XABus* reverbBus_ = nullptr;
    AudioCompressor* innerCompressor_ = nullptr;
    AudioCompressor* outerCompressor_ = nullptr;
    XAudio2Reverb* reverb_ = nullptr;
    float3x4 listener_ = float3x4::identity();
    float3 listenerVelocity_{0, 0, 0};
    StatCounter* activeVoicesCounter_ = nullptr;
    StatCounter* clippingCounter_ = nullptr;
    int realChannels_ = 0;
    std::vector<SoundVoice> voices_;
    std::array<SoundGroup, kSoundGroups> groups_{};
    int freeCount_ = 0;
    std::vector<int16_t> order_;
    std::array<PanEntry, 10> pan_{};
    std::array<int32_t, 8> speakerFlags_{};
    int presentCount_ = 0;
};

// The process-wide manager (null until set up).
SoundManager* soundManager();
// The process-wide sound cache over the manager, prefix "data/sounds/" (null until set up).
SoundCache* soundCache();
// Start-up: the manager with a reserve of -4 channels and 100 percent voices and the cache
// over it, the Doppler amount of the start-up configuration, groups 3 and 4 at the effects
// volume on the inner bus and the default reverb preset.
SoundManager* setupSoundSystem(const StartupConfig& config);
// Deletes the process-wide cache, then the manager.
void shutdownSoundSystem();

inline constexpr float kDefaultEffectsVolume = 0.35f;

}  // namespace Ozra
