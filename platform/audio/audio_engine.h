// The audio engine interface the sound system drives: source, submix and
// mastering voices, buffers, send lists, operation sets, effect chains, the
// reverb and effects of our own. initXAudio2 makes the FAudio one; tests put a
// recording one in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace plat::audio {

using VoiceId = uint32_t;   // 0: none
using EffectId = uint32_t;  // 0: none

inline constexpr uint16_t kTagPcm = 1;
inline constexpr uint16_t kTagFloat = 3;
inline constexpr uint16_t kTagXma2 = 0x166;

inline constexpr uint32_t kEndOfStream = 0x40;  // buffer flag: the last buffer of the stream
inline constexpr uint32_t kLoopInfinite = 255;
inline constexpr int kMaxChannels = 8;
inline constexpr float kMaxFrequencyRatio = 4.0f;
inline constexpr float kMinFrequencyRatio = 1.0f / 1024.0f;
inline constexpr float kMaxVolumeLevel = 16777216.0f;

struct WaveFormat {
    uint16_t tag = kTagPcm;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
    uint32_t blockAlign() const { return uint32_t(channels) * bits / 8; }
};

// One buffer handed to a source voice; the data stays the caller's until its buffer-end call.
struct AudioBuffer {
    uint32_t flags = 0;
    uint32_t bytes = 0;
    const uint8_t* data = nullptr;
    uint32_t playBegin = 0;
    uint32_t playLength = 0;  // frames; 0: the whole buffer
    uint32_t loopBegin = 0;
    uint32_t loopLength = 0;
    uint32_t loopCount = 0;
    void* context = nullptr;
};

// Calls from the mixer thread while it holds its own voice locks: an answer
// must not call the engine for another voice nor wait for anything.
class VoiceCallback {
public:
    virtual ~VoiceCallback() = default;
    virtual void onBufferEnd(void* context) = 0;
    virtual void onStreamEnd() = 0;
};

struct EffectSlot {
    EffectId effect = 0;
    bool enabled = true;
    uint32_t outputChannels = 0;
};

// An effect of our own that the engine's mixer runs on 32-bit float frames.
class EffectProcessor {
public:
    virtual ~EffectProcessor() = default;
    // Bytes of the parameter block setEffectParameters passes.
    virtual uint32_t parameterSize() const = 0;
    virtual void lockForProcess(uint32_t channels, uint32_t bitsPerSample, uint32_t rate) = 0;
    // One block on the mixer thread with the parameters last set (null before any);
    // in and out may be the same. inputValid false: the engine marked the input silent.
    // Returns whether the output is valid.
    virtual bool process(const void* parameters, const float* in, float* out, uint32_t frames, bool inputValid) = 0;
    // Whether the last block took silence, gave silence and left the processor as it found it,
    // so another such block with the same parameters would change nothing: the engine may then
    // leave out its silent passes. False unless a processor knows better.
    virtual bool settled() const { return false; }
};

// The engine's own reverb parameters, in the engine's field order.
struct ReverbParameters {
    float wetDryMix;
    uint32_t reflectionsDelay;
    uint8_t reverbDelay;
    uint8_t rearDelay;
    uint8_t positionLeft;
    uint8_t positionRight;
    uint8_t positionMatrixLeft;
    uint8_t positionMatrixRight;
    uint8_t earlyDiffusion;
    uint8_t lateDiffusion;
    uint8_t lowEQGain;
    uint8_t lowEQCutoff;
    uint8_t highEQGain;
    uint8_t highEQCutoff;
    float roomFilterFreq;
    float roomFilterMain;
    float roomFilterHF;
    float reflectionsGain;
    float reverbGain;
    float decayTime;
    float density;
    float roomSize;
};

class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    virtual VoiceId masterVoice() = 0;
    virtual uint32_t voiceChannels(VoiceId voice) = 0;
    // Sends to the mastering voice; 0 when the engine refuses the format.
    virtual VoiceId createSourceVoice(const WaveFormat& format, float maxFrequencyRatio, VoiceCallback* callback) = 0;
    virtual VoiceId createSubmixVoice(uint32_t channels, uint32_t rate, uint32_t stage,
                                      const std::vector<VoiceId>& sends, const std::vector<EffectSlot>& chain) = 0;
    // Returns after the voice is gone: no callback of it runs afterwards.
    virtual void destroyVoice(VoiceId voice) = 0;
    virtual void start(VoiceId voice, uint32_t operationSet) = 0;
    virtual void stop(VoiceId voice, uint32_t operationSet) = 0;
    virtual void flushSourceBuffers(VoiceId voice) = 0;
    virtual bool submitSourceBuffer(VoiceId voice, const AudioBuffer& buffer) = 0;
    virtual uint64_t samplesPlayed(VoiceId voice) = 0;
    virtual void setFrequencyRatio(VoiceId voice, float ratio, uint32_t operationSet) = 0;
    // matrix[d * sourceChannels + s]: level of source channel s in destination channel d.
    virtual void setOutputMatrix(VoiceId voice, VoiceId destination, uint32_t sourceChannels,
                                 uint32_t destinationChannels, const float* matrix, uint32_t operationSet) = 0;
    virtual void setOutputVoices(VoiceId voice, const std::vector<VoiceId>& sends) = 0;
    virtual void setEffectChain(VoiceId voice, const std::vector<EffectSlot>& chain) = 0;
    virtual void setEffectParameters(VoiceId voice, uint32_t effectIndex, const void* parameters, uint32_t size,
                                     uint32_t operationSet) = 0;
    virtual void commitChanges(uint32_t operationSet) = 0;
    // Effects: the engine's reverb, or a processor of ours. A voice's chain keeps its own reference.
    virtual EffectId createReverb() = 0;
    virtual EffectId createProcessor(std::shared_ptr<EffectProcessor> processor) = 0;
    virtual void releaseEffect(EffectId effect) = 0;
};

// The current engine: one a test installed, else the one initXAudio2 made, else null.
AudioEngine* audioEngine();
// Puts engine in front of initXAudio2's (null: initXAudio2's again); returns the one it replaced.
AudioEngine* replaceAudioEngine(AudioEngine* engine);
// Called at the start of every mixing pass of the FAudio engine (null: none), for measurements.
void setMixHook(void (*begin)(void*), void (*end)(void*), void* user);

}  // namespace plat::audio
