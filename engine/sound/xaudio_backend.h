// The audio back end: hardware voices over the engine's source voices, PCM
// buffers, submix buses, the sound lock that batches one frame's changes into
// one operation set, and destruction on the voice destructor thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio/audio_engine.h"

namespace Ozra {

class BasicSoundLoader;
class XABus;

inline constexpr int kMaxHardwareChannels = 256;
inline constexpr int kStreamBlockBytes = 32768;

// --------------------------------------------------------------- sound lock

// Recursive. Entering from depth 0 takes a new operation set and handles the
// callbacks' pending reports; leaving to depth 0 commits the set.
void audioLock();
void audioUnlock();
// The operation set of the current lock holder (0: apply at once).
uint32_t currentOperationSet();

class AudioLockGuard {
public:
    AudioLockGuard() { audioLock(); }
    ~AudioLockGuard() { audioUnlock(); }
    AudioLockGuard(const AudioLockGuard&) = delete;
    AudioLockGuard& operator=(const AudioLockGuard&) = delete;
};

// ------------------------------------------------------------- start and end

// Starts the platform's engine (initXAudio2) unless one is installed, and binds the back end to it.
bool initSoundBackend();
// Binds the back end to engine (tests pass a recording engine); false for null.
bool initSoundBackend(plat::audio::AudioEngine* engine);
// Destroys every source voice, waits for the destructor thread, then every bus voice, children first.
void shutdownSoundBackend();
plat::audio::AudioEngine* soundEngine();
// 128 once the back end is up, else 0.
int hardwareChannelCount();

// ------------------------------------------------------------------ buffers

class HWBuffer {
public:
    virtual ~HWBuffer() = default;
    // Deletes the buffer on the voice destructor thread.
    virtual void release() = 0;
    virtual bool fill(BasicSoundLoader& loader) = 0;
    virtual bool isReady() { return true; }
};

class XABuffer : public HWBuffer {
public:
    // Storage by format code: 1-2 8-bit, 3-4 16-bit PCM, 5-6 32-bit float;
    // any other code, no frames or channels outside 1..8: null.
    static XABuffer* create(int64_t byteSize, int format, int frames, int channels, int loopStart);
    ~XABuffer() override;
    void release() override;
    bool fill(BasicSoundLoader& loader) override;

    const plat::audio::AudioBuffer& descriptor() const { return descriptor_; }
    const plat::audio::WaveFormat& format() const { return format_; }
    int storageFormat() const { return storage_; }
    const uint8_t* data() const { return data_; }
    uint32_t byteSize() const { return byteSize_; }

private:
    XABuffer() = default;

    uint8_t* data_ = nullptr;
    uint32_t byteSize_ = 0;
    plat::audio::AudioBuffer descriptor_;
    plat::audio::WaveFormat format_;
    int storage_ = 0;
};

// ------------------------------------------------------------------- voices

class HWVoice {
public:
    virtual ~HWVoice() = default;
    virtual void prepareChannels(int channels) {}
    // 0 none, 1 stopped (paused), 2 playing.
    virtual void setPlayState(int state) = 0;
    virtual int playState() = 0;
    virtual void setFrequencyRatio(float ratio) = 0;
    virtual void setOutputLevels(const float levels[8], int output) = 0;
    virtual void setPosition(float seconds) = 0;
    virtual float position() = 0;
    virtual float length() = 0;
    virtual void bindSource(HWBuffer* buffer, int indexInChain, bool loop) = 0;
    virtual void setupStreaming(int channels, int rate) {}
    // Bytes wanted (32,768 when a block is free), 0 busy, -1 ended; format gets the code wanted.
    virtual int streamStatus(int& format) { return -1; }
    virtual void submitStreamData(const void* data, int bytes) {}
    virtual void setOutputBuses(XABus* const* buses, int count) {}
    // False when the engine made no source voice for what was bound (a format it refuses).
    virtual bool hasSource() { return true; }
};

// The hardware voice of channel index (0..255).
HWVoice* channelVoice(int index);

// ------------------------------------------------------------------- buses

class AudioBus {
public:
    virtual ~AudioBus() = default;
    virtual void release() = 0;
    virtual void setOutputMatrix(int output, const float* matrix) = 0;
};

class XABus : public AudioBus {
public:
    static constexpr int kEffectSlots = 8;

    ~XABus() override;
    // Queues the voice's destruction (after re-pointing whatever sends to it) and deletes the bus.
    void release() override;
    void setOutputMatrix(int output, const float* matrix) override;
    // Creates the submix voice, or sets its effect chain again when it changed.
    void ensureVoice();
    // Sent now when the voice exists, else kept (the block must stay valid) until it is made.
    void setEffectParameters(int slot, const void* params, int size);
    // Effects register in a slot (0..7) and leave it again.
    void registerEffect(int slot, plat::audio::EffectId effect, int outputChannels);
    void unregisterEffect(int slot);

    plat::audio::VoiceId voice() const { return voice_; }
    int channels() const { return channels_; }
    int rate() const { return rate_; }
    int stage() const { return stage_; }
    const std::vector<XABus*>& outputs() const { return outputs_; }

private:
    friend XABus* createBus(int, int, XABus* const*, int);
    friend XABus* masterBus();
    friend void shutdownSoundBackend();
    XABus() = default;

    struct Slot {
        plat::audio::EffectId effect = 0;
        int chainIndex = -1;
        int outputChannels = 0;
        const void* pending = nullptr;
        int pendingSize = 0;
    };
    std::vector<XABus*> outputs_;
    Slot effects_[kEffectSlots];
    plat::audio::VoiceId voice_ = 0;
    int channels_ = 0;
    int rate_ = 0;
    int stage_ = 10000;
    bool dirty_ = false;
    bool isMaster_ = false;
};

// The bus of the mastering voice (8 channels, stage 1,000,000); null without an engine.
XABus* masterBus();
// A submix bus sending to the given buses (none: the mastering voice); null without
// an engine or with channels outside 1..8.
XABus* createBus(int channels, int rate, XABus* const* outputs, int count);

}  // namespace Ozra
