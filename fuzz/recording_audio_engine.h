// An audio engine that plays nothing: it hands out voice ids and counts the effect parameter
// blocks it is sent, with their sizes, so a fuzz target can see what reached the sound manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/audio/audio_engine.h"

namespace ozra_fuzz {

// Keeps just enough state to answer a caller consistently without any sound device. Creating a
// source or submix voice records its channel count under a fresh id, which voiceChannels reads
// back until destroyVoice drops it. Playback, routing and commit calls do nothing, while the
// public tallies build up over the engine's whole life.
class RecordingAudioEngine : public plat::audio::AudioEngine {
public:
    using VoiceId = plat::audio::VoiceId;

    VoiceId masterVoice() override { return 1; }
    // The count check keeps operator[] from inserting an entry for an unknown id. A 6-channel
    // submix reports 6 until destroyed, then 2, the answer the master voice also gets.
    uint32_t voiceChannels(VoiceId voice) override { return channels_.count(voice) ? channels_[voice] : 2; }
    VoiceId createSourceVoice(const plat::audio::WaveFormat& format, float, plat::audio::VoiceCallback*) override
    {
        channels_[next_] = format.channels;
        return next_++;
    }
    VoiceId createSubmixVoice(uint32_t channels, uint32_t, uint32_t, const std::vector<VoiceId>&,
                              const std::vector<plat::audio::EffectSlot>&) override
    {
        channels_[next_] = channels;
        return next_++;
    }
    void destroyVoice(VoiceId voice) override { channels_.erase(voice); }
    void start(VoiceId, uint32_t) override {}
    void stop(VoiceId, uint32_t) override {}
    void flushSourceBuffers(VoiceId) override {}
    bool submitSourceBuffer(VoiceId, const plat::audio::AudioBuffer&) override { return true; }
    // Stays 0 even after accepted buffers, so a caller waiting for playback to advance would wait
    // forever.
    uint64_t samplesPlayed(VoiceId) override { return 0; }
    void setFrequencyRatio(VoiceId, float, uint32_t) override {}
    void setOutputMatrix(VoiceId, VoiceId, uint32_t, uint32_t, const float*, uint32_t) override {}
    void setOutputVoices(VoiceId, const std::vector<VoiceId>&) override {}
    void setEffectChain(VoiceId, const std::vector<plat::audio::EffectSlot>&) override {}
    void setEffectParameters(VoiceId voice, uint32_t, const void*, uint32_t size, uint32_t) override
    {
        ++parameterBlocks;
        // Keeps the latest size per voice, whichever effect it was for; the entry outlives
        // destroyVoice.
        lastBlockSize[voice] = size;
    }
    void commitChanges(uint32_t) override {}
    plat::audio::EffectId createReverb() override { return nextEffect_++; }
    // The processor is not kept, so it is never run from here.
    plat::audio::EffectId createProcessor(std::shared_ptr<plat::audio::EffectProcessor>) override
    {
        return nextEffect_++;
    }
    void releaseEffect(plat::audio::EffectId) override {}

    int parameterBlocks = 0;                     // every setEffectParameters call
    std::map<VoiceId, uint32_t> lastBlockSize;  // by voice

private:
    std::map<VoiceId, uint32_t> channels_;
    // Starts past the master voice's 1; ids are not reused after destroyVoice.
    VoiceId next_ = 2;
    plat::audio::EffectId nextEffect_ = 1;
};

}  // namespace ozra_fuzz
