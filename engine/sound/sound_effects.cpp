/*
 * Puts a dynamic-range compressor and the engine's reverb into effect slots of a bus. Creating,
 * setting and deleting an effect happen under the audio lock: the effect is made by the engine,
 * registered in its slot and given parameter blocks that live in the effect object. Sample blocks
 * then pass through CompressorXAPO::process, which keeps its level and gain in atomics so that
 * they can be read without the lock. The reverb processes nothing here; its preset is converted to
 * native values for the bus rate. Delete an effect before its bus, since both destructors call
 * into the bus.
 */
#include "engine/sound/sound_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/xaudio_backend.h"

namespace Ozra {

namespace pa = plat::audio;

const float kDefaultReverbPreset[11] = {-10000, 0, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100, 100, 5000};

namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Silence counts as -100 dB, so zero does not turn into minus infinity.
float toDb(float x) { return x <= 0.0f ? -100.0f : 20.0f * std::log10(x); }

}  // namespace

// ----------------------------------------------------------------- compressor

void CompressorXAPO::lockForProcess(uint32_t channels, uint32_t bitsPerSample, uint32_t rate)
{
    channels_ = int(std::clamp<uint32_t>(channels, 1, 64));
    bytesPerSample_ = int(bitsPerSample / 8);
    // process divides by the rate, so 0 is replaced here.
    rate_ = rate > 0 ? int(rate) : 48000;
}

// Measures one level for the whole block, turns it into a target gain and lets the gain glide
// there frame by frame. gainDb_ carries the gain from block to block without the makeup, so a new
// makeup applies at once instead of gliding in.
bool CompressorXAPO::process(const void* parameters, const float* in, float* out, uint32_t frames, bool inputValid)
{
    CompressorParameters p;
    // Without a parameter block the struct's defaults stay in force.
    if (parameters) std::memcpy(&p, parameters, sizeof p);
    const float threshold = finiteOr(p.thresholdDb, 0.0f);
    const float makeup = finiteOr(p.makeupDb, 0.0f);
    const float slope = std::clamp(finiteOr(p.slope, 1.0f), 0.0f, 1.0f);
    // The lower limit on both times keeps the division in k away from zero.
    const float attack = std::clamp(finiteOr(p.attackMs, 1.0f), 0.01f, 60000.0f);
    const float release = std::clamp(finiteOr(p.releaseMs, 1000.0f), 0.01f, 60000.0f);
    const std::size_t samples = std::size_t(frames) * channels_;

    // The engine flags a block silent from its first samples only: a flagged block
    // that holds any sound is processed like a valid one.
    bool valid = inputValid && frames > 0;
    if (!valid && frames > 0) {
        // Every sample is looked at (no early end), so the loop runs four or eight wide.
        bool any = false;
        for (std::size_t i = 0; i < samples; ++i) any |= in[i] != 0.0f;
        valid = any;
    }
    const float levelBefore = levelDb_.load(), gainBefore = gainDb_.load();

    float level = -100.0f;
    if (valid) {
        if (p.peakMode) {
            float m = 0.0f;
            for (std::size_t i = 0; i < samples; ++i) m = std::max(m, in[i]);
            level = toDb(m);
        } else {
            // The loudest channel decides, and all channels get the same gain, so the balance
            // between them is kept.
            float m = 0.0f;
            for (int c = 0; c < channels_; ++c) {
                float sum = 0.0f;
                for (uint32_t f = 0; f < frames; ++f) {
                    const float s = in[std::size_t(f) * channels_ + c];
                    sum += s * s;
                }
                m = std::max(m, sum);
            }
            const float rms = std::sqrt(m / float(frames));
            level = (rms <= 0.0f ? -100.0f : 20.0f * std::log(rms) / std::log(10.0f)) + 3.03f;
        }
        // An infinite or NaN measurement counts as 100 dB, which keeps NaN out of the gain carried
        // to the next block.
        if (!std::isfinite(level)) level = 100.0f;
    }
    levelDb_ = level;

    // Above the threshold the slope scales the excess: threshold -20, slope 0.5 and level -10 give
    // a target of -15, so a gain of -5 dB plus makeup. A slope of 1 changes nothing.
    float target = level;
    if (level - threshold > 0.0f) target = threshold + slope * (level - threshold);
    float gain = gainDb_.load();
    const float gt = std::pow(10.0f, (target - level + makeup) / 20.0f);
    const float gc = std::pow(10.0f, (gain + makeup) / 20.0f);
    // The distance, in linear gain, from the gain in use to the target. When it is positive the
    // gain has to fall, which takes the attack time; otherwise it rises over the release time.
    float d = gc - gt;
    const float time = d > 0.0f ? attack : release;
    // The decay of d per frame. After the set time d is down to e^-2, about 0.135 of its start; 1
    // ms at 48000 makes that 48 frames.
    const float k = std::exp(-2.0f / (time / 1000.0f * float(rate_)));
    if (valid) {
        for (uint32_t f = 0; f < frames; ++f) {
            d *= k;
            const float g = gt + d;
            for (int c = 0; c < channels_; ++c) {
                const std::size_t i = std::size_t(f) * channels_ + c;
                out[i] = in[i] * g;
            }
        }
    } else {
        // A silent block moves the gain as far as the single steps would, but leaves out
        // unwritten; the false result reports the silence.
        d *= std::pow(k, float(frames));
    }
    gain = toDb(gt + d) - makeup;
    gainDb_ = std::isfinite(gain) ? gain : 0.0f;
    const float levelAfter = levelDb_.load(), gainAfter = gainDb_.load();
    // The earlier values were taken before the stores above, so equal bits mean that this silent
    // block moved nothing.
    settled_ = !valid && std::memcmp(&levelAfter, &levelBefore, sizeof(float)) == 0 &&
               std::memcmp(&gainAfter, &gainBefore, sizeof(float)) == 0;
    return valid;
}

namespace {

class BusCompressor : public AudioCompressor {
public:
    // Without an engine effect_ stays 0 and the object still exists: setParameters then only fills
    // block_, and levels gives the processor's starting values.
    BusCompressor(XABus* bus, int slot) : bus_(bus), slot_(slot), xapo_(std::make_shared<CompressorXAPO>())
    {
        AudioLockGuard guard;
        if (pa::AudioEngine* e = soundEngine()) effect_ = e->createProcessor(xapo_);
        if (bus_ && effect_) bus_->registerEffect(slot_, effect_, bus_->channels());
    }
    ~BusCompressor() override
    {
        AudioLockGuard guard;
        // The slot is given up before the engine releases the effect, so the bus does not keep the
        // id of a released one.
        if (bus_ && effect_) bus_->unregisterEffect(slot_);
        if (pa::AudioEngine* e = soundEngine(); e && effect_) e->releaseEffect(effect_);
    }
    void setParameters(float thresholdDb, float slope, float makeupDb, float attackMs, float releaseMs,
                       bool peakMode) override
    {
        AudioLockGuard guard;
        // Follows the struct's field order, not the argument order: the makeup comes after the two
        // times.
        block_ = CompressorParameters{thresholdDb, slope, 0.0f, attackMs, releaseMs, makeupDb, peakMode ? 1u : 0u};
        if (bus_ && effect_) bus_->setEffectParameters(slot_, &block_, sizeof block_);
    }
    void levels(float& levelDb, float& gainDb) override
    {
        levelDb = xapo_->levelDb();
        gainDb = xapo_->gainDb();
    }

private:
    XABus* bus_;
    int slot_;
    std::shared_ptr<CompressorXAPO> xapo_;
    pa::EffectId effect_ = 0;
    CompressorParameters block_;  // stays valid while the bus may hold it pending
};

}  // namespace

AudioCompressor* createCompressor(XABus* bus, int slot) { return new BusCompressor(bus, slot); }

// --------------------------------------------------------------------- reverb

pa::ReverbParameters convertReverbPreset(const float preset[11], int busRate)
{
    float v[11];
    // A non-finite entry takes the default preset's value from the same place.
    for (int i = 0; i < 11; ++i) v[i] = finiteOr(preset[i], kDefaultReverbPreset[i]);
    const float room = std::trunc(std::clamp(v[0], -10000.0f, 0.0f));
    const float roomHF = std::trunc(std::clamp(v[1], -10000.0f, 0.0f));
    const float decayTime = v[2];
    const float decayHFRatio = v[3];
    const float reflections = std::trunc(std::clamp(v[4], -10000.0f, 2000.0f));
    const float reflectionsDelay = v[5];
    const float reverb = std::trunc(std::clamp(v[6], -10000.0f, 2000.0f));
    const float reverbDelay = v[7];

    pa::ReverbParameters n{};
    n.wetDryMix = 100.0f;
    n.rearDelay = 5;
    n.positionLeft = n.positionRight = 6;
    n.positionMatrixLeft = n.positionMatrixRight = 27;
    n.roomSize = 100.0f;
    n.lowEQCutoff = 4;
    n.highEQCutoff = 6;
    // Preset gains are in hundredths of a decibel and native ones in decibels: -1000 becomes -10.
    n.roomFilterMain = room / 100.0f;
    n.roomFilterHF = roomHF / 100.0f;
    // int(4 x log10(ratio)) limited below by -8; a ratio of 0 or less counts as -8.
    auto eqIndex = [](float x) { return std::isfinite(x) ? std::max(int(std::max(x, -8.0f)), -8) : -8; };
    float decay;
    // With a ratio of 1 or more the decay time becomes that of the high frequencies and the low
    // band is cut instead. A ratio of 2 gives int(-1.2) = -1, so lowEQGain is 7 and the decay
    // doubles.
    if (decayHFRatio >= 1.0f) {
        const int index = eqIndex(-4.0f * std::log10(decayHFRatio));
        n.lowEQGain = uint8_t(index < 0 ? index + 8 : 8);
        n.highEQGain = 8;
        decay = decayTime * decayHFRatio;
    } else {
        // Here the high band is cut and the decay stays: a ratio of 0.5 gives -1 and a highEQGain
        // of 7.
        const int index = decayHFRatio > 0.0f ? eqIndex(4.0f * std::log10(decayHFRatio)) : -8;
        n.lowEQGain = 8;
        n.highEQGain = uint8_t(index < 0 ? index + 8 : 8);
        decay = decayTime;
    }
    // Seconds become whole milliseconds, so 0.02 is 20.
    int reflectionsMs = int(std::clamp(reflectionsDelay * 1000.0f, 1.0f, 299.0f));
    int reverbMs = int(std::clamp(reverbDelay * 1000.0f, 0.0f, 85.0f));
    if (reverbMs >= 85) reverbMs = 84;
    n.reflectionsGain = reflections / 100.0f;
    n.reverbGain = reverb / 100.0f;
    n.earlyDiffusion = n.lateDiffusion = uint8_t(std::clamp(15.0f * v[8] / 100.0f, 0.0f, 15.0f));
    n.density = v[9];
    float frequency = v[10];

    // Adapted to the bus rate.
    const int64_t r = busRate > 0 ? busRate : 48000;
    // Delays and decay scale with the rate, and the filter frequency scales against it. At 24000 a
    // delay of 20 becomes 10, a decay of 1 becomes 0.5 and a frequency of 5000 becomes 10000.
    n.reflectionsDelay = uint32_t(std::min<int64_t>(reflectionsMs * r / 48000, 300));
    // The limit is applied in 64 bits before the cast, so a high bus rate cannot wrap the uint8_t.
    n.reverbDelay = uint8_t(std::min<int64_t>(reverbMs * r / 48000, 85));
    n.rearDelay = uint8_t(std::min<int64_t>(5 * r / 48000, 5));
    frequency = std::min(frequency * 48000.0f / float(r), 20000.0f);
    decay = decay * float(r) / 48000.0f;

    // The reverb's own ranges: the engine does not check them.
    n.roomFilterFreq = std::clamp(frequency, 20.0f, 20000.0f);
    n.roomFilterMain = std::clamp(n.roomFilterMain, -100.0f, 0.0f);
    n.roomFilterHF = std::clamp(n.roomFilterHF, -100.0f, 0.0f);
    n.reflectionsGain = std::clamp(n.reflectionsGain, -100.0f, 20.0f);
    n.reverbGain = std::clamp(n.reverbGain, -100.0f, 20.0f);
    // Decay time multiplied by the ratio can overflow to infinity, which falls back to 1.
    n.decayTime = std::clamp(finiteOr(decay, 1.0f), 0.1f, 10000.0f);
    n.density = std::clamp(n.density, 0.0f, 100.0f);
    n.lowEQGain = std::min<uint8_t>(n.lowEQGain, 12);
    n.highEQGain = std::min<uint8_t>(n.highEQGain, 8);
    return n;
}

XAudio2Reverb* createReverb(XABus* bus, int slot)
{
    AudioLockGuard guard;
    pa::AudioEngine* e = soundEngine();
    // setParameters and the destructor use the bus without a check, so no reverb is made without
    // one.
    if (!e || !bus) return nullptr;
    const pa::EffectId effect = e->createReverb();
    if (!effect) return nullptr;
    auto* r = new XAudio2Reverb;
    r->bus_ = bus;
    r->slot_ = slot;
    r->effect_ = effect;
    bus->registerEffect(slot, effect, 2);
    return r;
}

XAudio2Reverb::~XAudio2Reverb()
{
    AudioLockGuard guard;
    bus_->unregisterEffect(slot_);
    if (pa::AudioEngine* e = soundEngine()) e->releaseEffect(effect_);
}

void XAudio2Reverb::setParameters(const float preset[11])
{
    AudioLockGuard guard;
    // The bus rate enters the result, so a preset set at one rate does not fit another. The block
    // is a member, like the compressor's, and outlives this call.
    native_ = convertReverbPreset(preset, bus_->rate());
    bus_->setEffectParameters(slot_, &native_, sizeof native_);
}

}  // namespace Ozra
