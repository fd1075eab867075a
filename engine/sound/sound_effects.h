// The effects the sound manager puts on its buses: a dynamic-range compressor
// run by the audio engine's mixer, and the engine's reverb with presets in
// the I3DL2 model.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/audio/audio_engine.h"

namespace Ozra {

class XABus;

class AudioEffect {
public:
    virtual ~AudioEffect() = default;
};

class AudioCompressor : public AudioEffect {
public:
    virtual void setParameters(float thresholdDb, float slope, float makeupDb, float attackMs, float releaseMs,
                               bool peakMode) = 0;
    // The last measured input level and the current gain (without the makeup).
    virtual void levels(float& levelDb, float& gainDb) = 0;
};

class AudioReverb : public AudioEffect {
public:
    // Room, RoomHF, DecayTime, DecayHFRatio, Reflections, ReflectionsDelay, Reverb,
    // ReverbDelay, Diffusion, Density, HFReference.
    virtual void setParameters(const float preset[11]) = 0;
};

// The parameter block the compressor receives through the engine.
struct CompressorParameters {
    float thresholdDb = 0.0f;
    float slope = 1.0f;
    float spare = 0.0f;
    float attackMs = 1.0f;
    float releaseMs = 1000.0f;
    float makeupDb = 0.0f;
    uint32_t peakMode = 0;
};

// The compressor's processing, run on the mixer thread.
class CompressorXAPO : public plat::audio::EffectProcessor {
public:
    uint32_t parameterSize() const override { return sizeof(CompressorParameters); }
    void lockForProcess(uint32_t channels, uint32_t bitsPerSample, uint32_t rate) override;
    bool process(const void* parameters, const float* in, float* out, uint32_t frames, bool inputValid) override;
    // The last block was silent and left the level and the gain bit for bit as they were.
    bool settled() const override { return settled_; }

    float levelDb() const { return levelDb_.load(); }
    float gainDb() const { return gainDb_.load(); }

private:
    int channels_ = 1;
    int bytesPerSample_ = 4;
    int rate_ = 48000;
    std::atomic<float> gainDb_{0.0f};
    std::atomic<float> levelDb_{-100.0f};
    bool settled_ = false;  // mixer thread only
};

// Registers a compressor in the bus's effect slot; deleting it leaves the slot.
AudioCompressor* createCompressor(XABus* bus, int slot);

class XAudio2Reverb : public AudioReverb {
public:
    ~XAudio2Reverb() override;
    void setParameters(const float preset[11]) override;
    const plat::audio::ReverbParameters& parameters() const { return native_; }

private:
    friend XAudio2Reverb* createReverb(XABus* bus, int slot);
    XAudio2Reverb() = default;

    XABus* bus_ = nullptr;
    int slot_ = 0;
    plat::audio::EffectId effect_ = 0;
    plat::audio::ReverbParameters native_{};
};

// The engine's reverb in the bus's slot with 2 output channels; null without an engine.
XAudio2Reverb* createReverb(XABus* bus, int slot);

// The native parameters for a preset on a bus of the given rate, within the reverb's ranges.
plat::audio::ReverbParameters convertReverbPreset(const float preset[11], int busRate);

extern const float kDefaultReverbPreset[11];

}  // namespace Ozra
