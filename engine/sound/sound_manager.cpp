// Virtual voices rated each frame, hardware for the most audible, sound groups and buses.
#include "engine/sound/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/core/loop/stat_counter_table.h"
#include "engine/core/startup/startup_config.h"
#include "engine/sound/sound_cache.h"
#include "engine/sound/sound_effects.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"

namespace Ozra {

namespace {

// Spreads sounds over a fixed table of voice slots that compete for a limited number of hardware
// channels. Starting a sound only fills a slot and returns a handle; nothing is heard until
// update() rates the slots, sorts order_ by audibility and drives the first realChannels_ of them.
// New sounds take slots from the quiet end of that same ranking. Freeing a slot gives it a new
// generation, so handles to its former sound stop resolving. Setup makes the manager before the
// cache that points to it, and shutdown deletes them in reverse.
uint32_t g_generation = 1;  // game thread only
SoundManager* g_manager = nullptr;
SoundCache* g_cache = nullptr;  // made with the manager, over it

// The voice still holds its hardware voice: the channel's handle is the one it was
// given. A chain that ended or was stopped goes stale, and its channel may already
// play another sound.
bool holdsChannel(SoundVoice& v)
{
    AudioLockGuard guard;
    int index;
    return v.hwVoice && resolveChannel(v.channel.handle(), index) == v.hwVoice;
}

// Stops the channel only while this voice still holds it; otherwise the stop could hit another
// sound that has taken the channel over. The lock spans both the check and the stop, and
// holdsChannel takes it again inside, so it has to allow nesting on one thread.
void dropHardware(SoundVoice& v)
{
    if (!v.hwVoice) return;
    AudioLockGuard guard;
    if (holdsChannel(v)) v.hwVoice->setPlayState(0);
    v.hwVoice = nullptr;
}

const char* sampleFormatName(int format)
{
    switch (format) {
    case kSampleU8: return "8-bit unsigned PCM";
    case kSampleS8: return "8-bit signed PCM";
    case kSampleS16: return "16-bit PCM";
    case kSampleS16Swapped: return "byte-swapped 16-bit PCM";
    case kSampleF32: return "32-bit float";
    case kSampleF32Swapped: return "byte-swapped 32-bit float";
    case kSample4BitA:
    case kSample4BitB: return "4-bit compressed";
    case kSampleXma2: return "XMA2";
    default: return "an unknown format";
    }
}

// Scripts pass group indices: one outside the table is refused with a message.
bool validGroup(int group)
{
    if (group >= 0 && group < kSoundGroups) return true;
    soundPrint("Sound: group %d is not one of 0..%d\n", group, kSoundGroups - 1);
    return false;
}

// The group of -1 is what marks a slot as free, and the new generation makes voice() return null
// for handles given out earlier. Hardware goes first, while the voice still knows its channel.
void freeSlot(SoundVoice& v)
{
    dropHardware(v);
    v.generation = int32_t(g_generation++);
    v.group = -1;
    v.sample = nullptr;
}

StatCounter* addCounter(const char* name)
{
    StatCounter* c = StatCounterTable::instance().add(name, 0);
    if (c) c->value = 0;
    return c;
}

}  // namespace

void SoundVoice::stop() { freeSlot(*this); }

// Buses chain reverb to inner to outer to master, so sound on the inner bus passes both
// compressors; each bus is tried only if the one it feeds exists. With no master bus, the manager
// still gets 8 slots to keep handles working.
SoundManager::SoundManager(int channelReserve, int voicePercent)
{
    activeVoicesCounter_ = addCounter("sound.active_voices");
    clippingCounter_ = addCounter("sound.CLIPPING");
    int count = 8;
    if (XABus* master = masterBus()) {
        outerBus_ = createBus(8, 48000, &master, 1);
        if (outerBus_) outerCompressor_ = createCompressor(outerBus_, 0);
        if (outerBus_) innerBus_ = createBus(8, 48000, &outerBus_, 1);
        if (innerBus_) innerCompressor_ = createCompressor(innerBus_, 0);
        // A negative reserve counts back from the hardware total: -4 with 64 channels leaves 60.
        // With voicePercent 100 the next lines then make 200 * 60 / 100 = 120 slots.
        realChannels_ = channelReserve < 0 ? channelReserve + hardwareChannelCount() : channelReserve;
        realChannels_ = std::max(realChannels_, 0);
        count = std::clamp((voicePercent + 100) * realChannels_ / 100, 1, 0x7FFF);  // slots fit the 16-bit order
        if (innerBus_) reverbBus_ = createBus(2, 48000, &innerBus_, 1);
        if (reverbBus_) reverb_ = createReverb(reverbBus_, 0);
    }
    voices_.resize(size_t(count));
    order_.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        voices_[size_t(i)].generation = int32_t(g_generation);
        order_[size_t(i)] = int16_t(i);
    }
    freeCount_ = count;
    setSpeakerLayout(kStereoSpeakerLayout);
}

// Effects are deleted before the buses they sit on, and each bus is released before the one it
// sends to.
SoundManager::~SoundManager()
{
    StatCounterTable::instance().remove(activeVoicesCounter_);
    StatCounterTable::instance().remove(clippingCounter_);
    {
        // Sources stop before the buses they send to go.
        AudioLockGuard guard;
        for (SoundVoice& v : voices_) freeSlot(v);
    }
    delete reverb_;
    delete innerCompressor_;
    delete outerCompressor_;
    if (reverbBus_) reverbBus_->release();
    if (innerBus_) innerBus_->release();
    if (outerBus_) outerBus_->release();
    if (g_manager == this) g_manager = nullptr;
}

// Walks order_ from its end, so free and least audible slots go first; with 120 slots, the first
// start after an update takes order_[119]. If every slot has been handed out since that update, it
// wraps to the end again. Whatever sound the slot held is stopped.
int SoundManager::allocVoice()
{
    if (freeCount_ == 0) freeCount_ = voiceCount();
    --freeCount_;
    const int slot = order_[size_t(freeCount_)];
    freeSlot(voices_[size_t(slot)]);
    return slot;
}

// No hardware is touched here, so the caller can still set position, volume or pitch through
// voice() before the next update makes the sound audible.
SoundHandle SoundManager::start(SoundSample* sample, uint32_t flags, int group, float priority)
{
    const int slot = allocVoice();
    SoundVoice& v = voices_[size_t(slot)];
    v.group = group;
    v.sample = sample;
    v.volume = 1.0f;
    v.pitch = 1.0f;
    v.startOffset = -1.0f;
    v.hwVoice = nullptr;
    v.priority = priority;
    v.flags = (v.flags & ~0xFu) | ((flags & 1) ? kVoiceLoop : 0);
    // The slot is in the low 16 bits and the generation's low 16 bits are above it: slot 5 at
    // generation 3 gives 0x00030005.
    return uint32_t(slot) | uint32_t(v.generation) << 16;
}

SoundHandle SoundManager::play(SoundSample* sample, uint32_t flags, int group, float priority)
{
    if (!sample || !sample->isValid() || !validGroup(group)) return 0;
    return start(sample, flags, group, priority);
}

// The position is reset to the origin, so the caller has to write the real one through voice()
// before the next update rates the distance.
SoundHandle SoundManager::play3D(SoundSample* sample, float rangeNear, float rangeFar, uint32_t flags, int group,
                                 float priority, int curve)
{
    if (!sample || !sample->isValid() || !validGroup(group)) return 0;
    const SoundHandle h = start(sample, flags, group, priority);
    SoundVoice& v = voices_[h & 0xFFFF];
    v.position = {0, 0, 0};
    v.velocity = {0, 0, 0};
    v.rangeNear = rangeNear;
    v.rangeFar = rangeFar;
    v.curve = curve;
    v.flags |= kVoice3D;
    return h;
}

SoundVoice* SoundManager::voice(SoundHandle h)
{
    // 0 is "nothing played" and -1 a failed script call; neither names a slot.
    if (h == 0 || h == 0xFFFFFFFFu) return nullptr;
    const uint32_t slot = h & 0xFFFF;
    if (slot >= voices_.size()) return nullptr;
    SoundVoice& v = voices_[slot];
    // Both sides are sign-extended from 16 bits, since the handle carries only that much of the
    // generation: 70000 (0x11170) is compared as 0x1170.
    if ((int32_t(h) >> 16) != int32_t(int16_t(v.generation))) return nullptr;
    return &v;
}

void SoundManager::stopGroup(int group)
{
    for (SoundVoice& v : voices_)
        if (v.group == group && v.group >= 0) v.stop();
}

// Voices keep a bare pointer to their sample, so a sample must be stopped here before it is
// destroyed. The null test matters because free slots have a null sample too.
void SoundManager::stopSample(const SoundSample* s)
{
    for (SoundVoice& v : voices_)
        if (v.sample == s && s) v.stop();
}

void SoundManager::setGroupVolume(int group, float volume, float reverbSend)
{
    if (!validGroup(group)) return;
    groups_[size_t(group)].volume = volume;
    groups_[size_t(group)].reverbSend = reverbSend;
}

void SoundManager::setGroupPitch(int group, float pitch)
{
    if (validGroup(group)) groups_[size_t(group)].pitch = pitch;
}

void SoundManager::setGroupPaused(int group, bool paused)
{
    if (validGroup(group)) groups_[size_t(group)].paused = paused ? 1 : 0;
}

void SoundManager::setGroupOutputBus(int group, bool inner)
{
    if (validGroup(group)) groups_[size_t(group)].useInnerBus = inner ? 1 : 0;
}

void SoundManager::setListener(const float3x4& transform, const float3& velocity)
{
    listener_ = transform;
    listenerVelocity_ = velocity;
}

// The pointers lead into the slot table itself, so a later start may put another sound behind one
// of them.
void SoundManager::collectActiveVoices(std::vector<SoundVoice*>& out)
{
    out.clear();
    for (SoundVoice& v : voices_)
        if (v.group >= 0) out.push_back(&v);
}

// Audibility is gain times priority, and a paused voice counts for a tenth: gain 0.5 at priority 2
// rates 1.0, or 0.1 when paused. Priority affects only the ranking, never the loudness.
void SoundManager::rate(SoundVoice& v, const float3& listenerPos)
{
    if (v.group < 0) {
        v.audibility = -1.0f;
        return;
    }
    v.gain = groups_[size_t(v.group)].volume * v.volume;
    if (v.flags & kVoice3D) {
        const float distance = float3::length(v.position - listenerPos);
        v.attenuation = attenuation(v.rangeNear, v.rangeFar, distance, v.curve);
        v.gain *= float(std::pow(v.attenuation, distanceGainExponent));
    }
    // Positions or volumes written as NaN or infinity: silent and ranked last.
    if (!std::isfinite(v.gain)) {
        v.gain = 0.0f;
        v.audibility = -1.0f;
        return;
    }
    v.audibility = v.gain * v.priority;
    if (v.flags & kVoicePaused) v.audibility /= 10.0f;
    // A NaN priority, or zero gain times an infinite one, gets this far. NaN would break the
    // consistent ordering std::sort requires in update().
    if (std::isnan(v.audibility)) v.audibility = -1.0f;
}

// Brings one top-ranked voice up to date: retires ended hardware, starts a new one if needed, then
// applies routing, levels, pitch and play state. The caller holds the audio lock.
void SoundManager::drive(SoundVoice& v, const float3x4& inverseListener, int& streamsStarted,
                         std::vector<int>& streamed, int slot)
{
    const bool loop = (v.flags & kVoiceLoop) != 0;
    // Ended: its chain was released (the channel may already play a sound driven
    // before it in this update), or its voice stopped.
    if (v.hwVoice && (!holdsChannel(v) || v.hwVoice->playState() == 0)) {
        dropHardware(v);
        // A looping voice keeps its slot and sample, so the code below starts it afresh in this
        // same call.
        if (!loop) freeSlot(v);
    }
    if (!v.sample && !v.hwVoice) return;
    if (v.group < 0) return;
    bool newlyStarted = false;
    if (v.sample && !v.hwVoice) {
        if (v.sample->isStreamed()) {
            // At most four streams start per update. A fifth voice keeps its slot without hardware
            // and tries again next update if it still ranks high enough.
            if (streamsStarted >= 4) return;
            ++streamsStarted;
            streamed.push_back(slot);
        }
        v.hwVoice = v.sample->play(kManagerPriority, v.channel, loop);
        // Recording the master bus as current makes the comparison below see a difference, so a
        // new voice is routed to its group's bus.
        v.currentBus = masterBus();
        v.currentReverbBus = nullptr;
        if (!v.hwVoice) return;
        if (!v.hwVoice->hasSource()) {
            // The engine refuses the format (a rate it cannot play): the sound ends, looping or not.
            const SoundSample& s = *v.sample;
            soundPrint("Sound: the audio engine made no voice for %s, %d channel%s, %d Hz; the sound ends\n",
                       sampleFormatName(s.format), s.channels, s.channels == 1 ? "" : "s", s.rate);
            int index;
            if (resolveChannel(v.channel.handle(), index)) releaseChannelChain(index);
            // Cleared before freeSlot, so that dropHardware does not touch a voice whose chain has
            // just been released.
            v.hwVoice = nullptr;
            freeSlot(v);
            return;
        }
        newlyStarted = true;
    }
    const SoundGroup& g = groups_[size_t(v.group)];
    XABus* target = g.useInnerBus ? innerBus_ : outerBus_;
    XABus* reverbTarget = g.reverbSend > 0.0f ? reverbBus_ : nullptr;
    VoiceOutput out;
    if (v.flags & kVoice3D) {
        out = place3D(v, g, inverseListener);
    } else {
        // A mono sound goes to speaker 2 alone when the layout flags it; otherwise the first two
        // speakers share it, gain 0.5 giving 0.35 in each.
        if ((speakerFlags_[2] & 2) && v.sample->channels == 1) out.speakers[2] = v.gain;
        else out.speakers[0] = out.speakers[1] = v.gain * 0.7f;
        // Uses the voice's volume instead of its gain, so the group's volume does not scale the
        // reverb send.
        out.reverb[0] = out.reverb[1] = g.reverbSend * v.volume * 0.7f;
        const float pitch = g.pitch * v.pitch;
        // NaN is tested first because std::clamp would let it through.
        out.pitch = std::isnan(pitch) ? 1.0f : std::clamp(pitch, kMinPitchRatio, kMaxPitchRatio);
    }
    if (target != v.currentBus || reverbTarget != v.currentReverbBus) {
        XABus* buses[2] = {target, reverbTarget};
        v.hwVoice->setOutputBuses(buses, reverbTarget ? 2 : 1);
        v.currentBus = target;
        v.currentReverbBus = reverbTarget;
    }
    v.hwVoice->setFrequencyRatio(out.pitch);
    v.hwVoice->setOutputLevels(out.speakers, 0);
    if (reverbTarget) v.hwVoice->setOutputLevels(out.reverb, 1);
    v.hwVoice->setPlayState(((v.flags & kVoicePaused) || g.paused) ? 1 : 2);
    // A stream started in this call keeps its startOffset, which update() passes to startStream; a
    // stream already running seeks through its channel.
    if (v.flags & kVoiceSeekPending) {
        if (!v.sample->isStreamed()) {
            v.hwVoice->setPosition(v.startOffset);
            v.startOffset = -1.0f;
        } else if (!newlyStarted) {
            v.channel.setPosition(v.startOffset);
            v.startOffset = -1.0f;
        }
        v.flags &= ~kVoiceSeekPending;
    }
}

// Ranks all slots, takes hardware from those below the cut, then drives those above it. Releasing
// first lets the winners use the channels just given up. Below the cut a one-shot ends for good,
// while a loop keeps its slot and can return when it ranks higher.
void SoundManager::update()
{
    float3x4 inverse = listener_;
    float3x4::inverse(inverse);
    const float3 listenerPos = listener_.translation();
    for (SoundVoice& v : voices_) rate(v, listenerPos);

    // Highest audibility first; the slot index breaks ties so the order is total.
    std::sort(order_.begin(), order_.end(), [this](int16_t a, int16_t b) {
        const float x = voices_[size_t(a)].audibility, y = voices_[size_t(b)].audibility;
        if (x != y) return x > y;
        return a < b;
    });
    // Rewinds allocVoice to the end of the new ranking.
    freeCount_ = voiceCount();

    std::vector<int> streamed;
    int streamsStarted = 0;
    {
        AudioLockGuard guard;
        const int n = voiceCount();
        for (int k = realChannels_; k < n; ++k) {
            SoundVoice& v = voices_[size_t(order_[size_t(k)])];
            dropHardware(v);
            if (v.group >= 0 && !(v.flags & kVoiceLoop)) freeSlot(v);
        }
        for (int k = 0; k < std::min(realChannels_, n); ++k) {
            const int slot = order_[size_t(k)];
            drive(voices_[size_t(slot)], inverse, streamsStarted, streamed, slot);
        }
    }
    // Streams are started after the audio lock is released. Slots were listed before their
    // hardware was obtained, so those that got none are skipped; an offset of -1 means none was
    // requested and becomes 0.
    for (int slot : streamed) {
        SoundVoice& v = voices_[size_t(slot)];
        if (!v.hwVoice) continue;
        v.sample->startStream(v.channel.handle(), std::max(v.startOffset, 0.0f), (v.flags & kVoiceLoop) != 0);
        v.startOffset = -1.0f;
    }
}

SoundManager* soundManager() { return g_manager; }

SoundCache* soundCache() { return g_cache; }

// Calling it again replaces the running system, so pointers to the earlier manager or cache become
// invalid. Groups 3 and 4 are moved to the inner bus and given a reverb send.
SoundManager* setupSoundSystem(const StartupConfig& config)
{
    shutdownSoundSystem();
    g_manager = new SoundManager(-4, 100);
    g_cache = new SoundCache(g_manager, "data/sounds/");
    g_manager->dopplerFactor = config.dopplerAmount;
    g_manager->speedOfSound = 340.0f;
    for (int group : {3, 4}) {
        g_manager->setGroupVolume(group, kDefaultEffectsVolume, kDefaultEffectsVolume);
        g_manager->setGroupOutputBus(group, true);
    }
    if (XAudio2Reverb* reverb = g_manager->reverb()) reverb->setParameters(kDefaultReverbPreset);
    return g_manager;
}

// The cache goes first because it was built with a pointer to the manager. Calling this with
// nothing set up does nothing.
void shutdownSoundSystem()
{
    delete g_cache;
    g_cache = nullptr;
    delete g_manager;
    g_manager = nullptr;
}

}  // namespace Ozra
