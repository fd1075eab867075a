// A recording stand-in for the audio engine: it keeps every call with its
// operation set, plays queued buffers only when a test advances it by N
// frames (so buffer-end and stream-end callbacks come at known points), and
// captures the bytes of every submitted buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_engine.h"

namespace ozra_test {

class RecordingAudioEngine : public plat::audio::AudioEngine {
public:
    using VoiceId = plat::audio::VoiceId;
    using EffectId = plat::audio::EffectId;

    struct Call {
        std::string op;
        VoiceId voice = 0;
        uint32_t operationSet = 0;
    };
    enum class Kind { Master, Source, Submix };
    struct Queued {
        plat::audio::AudioBuffer buffer;
        uint32_t cursor = 0;
        uint32_t loopsDone = 0;
    };
    struct Voice {
        Kind kind = Kind::Source;
        plat::audio::WaveFormat format;
        uint32_t channels = 0;
        uint32_t rate = 0;
        uint32_t stage = 0;
        plat::audio::VoiceCallback* callback = nullptr;
        bool started = false;
        std::deque<Queued> queue;
        uint64_t samplesPlayed = 0;
        float frequencyRatio = 1.0f;
        std::vector<VoiceId> sends;
        std::vector<plat::audio::EffectSlot> chain;
        std::map<VoiceId, std::vector<float>> matrices;
        std::map<uint32_t, std::vector<uint8_t>> effectParameters;
        std::vector<std::vector<uint8_t>> submitted;  // bytes of every submitted buffer, in order
        std::vector<plat::audio::AudioBuffer> descriptors;
    };

    explicit RecordingAudioEngine(uint32_t masterChannels = 8);

    VoiceId masterVoice() override { return 1; }
    uint32_t voiceChannels(VoiceId voice) override;
    VoiceId createSourceVoice(const plat::audio::WaveFormat& format, float maxFrequencyRatio,
                              plat::audio::VoiceCallback* callback) override;
    VoiceId createSubmixVoice(uint32_t channels, uint32_t rate, uint32_t stage, const std::vector<VoiceId>& sends,
                              const std::vector<plat::audio::EffectSlot>& chain) override;
    void destroyVoice(VoiceId voice) override;
    void start(VoiceId voice, uint32_t operationSet) override;
    void stop(VoiceId voice, uint32_t operationSet) override;
    void flushSourceBuffers(VoiceId voice) override;
    bool submitSourceBuffer(VoiceId voice, const plat::audio::AudioBuffer& buffer) override;
    uint64_t samplesPlayed(VoiceId voice) override;
    void setFrequencyRatio(VoiceId voice, float ratio, uint32_t operationSet) override;
    void setOutputMatrix(VoiceId voice, VoiceId destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         const float* matrix, uint32_t operationSet) override;
    void setOutputVoices(VoiceId voice, const std::vector<VoiceId>& sends) override;
    void setEffectChain(VoiceId voice, const std::vector<plat::audio::EffectSlot>& chain) override;
    void setEffectParameters(VoiceId voice, uint32_t effectIndex, const void* parameters, uint32_t size,
                             uint32_t operationSet) override;
    void commitChanges(uint32_t operationSet) override;
    EffectId createReverb() override;
    EffectId createProcessor(std::shared_ptr<plat::audio::EffectProcessor> processor) override;
    void releaseEffect(EffectId effect) override;

    // Plays frames on every started source voice, then makes the callbacks that fell due.
    void advance(uint32_t frames);
    // Runs the processors of a voice's effect chain over interleaved float frames
    // with the parameters last set for them.
    std::vector<float> runEffects(VoiceId voice, std::vector<float> frames, bool valid);

    std::vector<Call> calls() const;
    int count(const std::string& op) const;
    void clearCalls();
    // A copy of a live voice's state (a default Voice with channels 0 when it is gone).
    Voice voice(VoiceId id) const;
    bool alive(VoiceId id) const;
    std::vector<VoiceId> liveVoices(Kind kind) const;
    // Live effects (reverbs and processors) the engine still holds a reference to.
    int liveEffects() const;
    // The next source voice creations fail.
    void failSourceVoices(int count);

private:
    struct Effect {
        bool reverb = false;
        std::shared_ptr<plat::audio::EffectProcessor> processor;
        bool lockedForProcess = false;
    };
    struct Pending {
        plat::audio::VoiceCallback* callback;
        bool streamEnd;
        void* context;
    };
    void record(const char* op, VoiceId voice, uint32_t operationSet);

    mutable std::mutex mutex_;  // guards everything below
    std::vector<Call> calls_;
    std::map<VoiceId, Voice> voices_;
    std::map<EffectId, Effect> effects_;
    std::vector<Pending> pending_;
    VoiceId nextVoice_ = 2;
    EffectId nextEffect_ = 1;
    int failSources_ = 0;
};

// The recording engine installed as the current one and the sound back end bound
// to it for the life of the object; shut-down and the previous engine come back after.
class ScopedRecordingAudio {
public:
    ScopedRecordingAudio();
    ~ScopedRecordingAudio();
    ScopedRecordingAudio(const ScopedRecordingAudio&) = delete;
    ScopedRecordingAudio& operator=(const ScopedRecordingAudio&) = delete;
    RecordingAudioEngine& engine() { return engine_; }

private:
    RecordingAudioEngine engine_;
    plat::audio::AudioEngine* previous_;
};

}  // namespace ozra_test
