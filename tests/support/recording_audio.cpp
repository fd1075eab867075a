/*
 * Simulates an audio engine without sound: calls change plain records of voices and effects and
 * are logged, and time moves only in advance(). Submitted buffers wait in their voice's queue
 * until advance() uses up their frames and reports their ends through the voice's callback. One
 * mutex guards the state, and callbacks are made after it is released. The scoped class at the end
 * installs such an engine and binds the sound back end to it.
 */
#include "tests/support/recording_audio.h"

#include <algorithm>
#include <cstring>

#include "engine/sound/xaudio_backend.h"

namespace ozra_test {

namespace pa = plat::audio;

RecordingAudioEngine::RecordingAudioEngine(uint32_t masterChannels)
{
    Voice master;
    master.kind = Kind::Master;
    master.channels = masterChannels;
    master.rate = 48000;
    // Id 1 is what masterVoice() returns; new voices are numbered from 2, so they can't collide
    // with it.
    voices_[1] = master;
}

// Takes no lock itself: the caller must already hold mutex_, which is not recursive.
void RecordingAudioEngine::record(const char* op, VoiceId voice, uint32_t operationSet)
{
    calls_.push_back(Call{op, voice, operationSet});
}

uint32_t RecordingAudioEngine::voiceChannels(VoiceId id)
{
    std::lock_guard lk(mutex_);
    auto it = voices_.find(id);
    return it == voices_.end() ? 0 : it->second.channels;
}

pa::VoiceId RecordingAudioEngine::createSourceVoice(const pa::WaveFormat& format, float, pa::VoiceCallback* callback)
{
    std::lock_guard lk(mutex_);
    // Logged before the checks, so a refused creation shows up too, with voice 0; on success the
    // id is filled in at the end.
    record("createSourceVoice", 0, 0);
    // A forced failure is used up here even if the format would have been refused anyway.
    if (failSources_ > 0) {
        --failSources_;
        return 0;
    }
    if (format.channels < 1 || format.channels > pa::kMaxChannels || format.rate == 0) return 0;
    Voice v;
    v.kind = Kind::Source;
    v.format = format;
    v.channels = format.channels;
    v.rate = format.rate;
    v.callback = callback;
    // A new source voice sends to the master until setOutputVoices changes it.
    v.sends = {1};
    const VoiceId id = nextVoice_++;
    voices_[id] = v;
    calls_.back().voice = id;
    return id;
}

pa::VoiceId RecordingAudioEngine::createSubmixVoice(uint32_t channels, uint32_t rate, uint32_t stage,
                                                    const std::vector<VoiceId>& sends,
                                                    const std::vector<pa::EffectSlot>& chain)
{
    std::lock_guard lk(mutex_);
    Voice v;
    v.kind = Kind::Submix;
    v.channels = channels;
    v.rate = rate;
    v.stage = stage;
    v.sends = sends.empty() ? std::vector<VoiceId>{1} : sends;
    v.chain = chain;
    const VoiceId id = nextVoice_++;
    voices_[id] = v;
    record("createSubmixVoice", id, 0);
    return id;
}

void RecordingAudioEngine::destroyVoice(VoiceId id)
{
    std::lock_guard lk(mutex_);
    record("destroyVoice", id, 0);
    auto it = voices_.find(id);
    // The call is logged even for an unknown id or the master, but the master is never removed.
    if (it == voices_.end() || id == 1) return;
    // Callbacks of a destroyed voice never come.
    pa::VoiceCallback* cb = it->second.callback;
    // Waiting entries carry the callback rather than the voice id, so that is what they are
    // matched by.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [cb](const Pending& p) { return p.callback == cb; }),
                   pending_.end());
    voices_.erase(it);
}

void RecordingAudioEngine::start(VoiceId id, uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("start", id, op);
    // Takes effect at once whatever the operation set; the set is only logged, and commitChanges
    // applies nothing.
    if (auto it = voices_.find(id); it != voices_.end()) it->second.started = true;
}

void RecordingAudioEngine::stop(VoiceId id, uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("stop", id, op);
    if (auto it = voices_.find(id); it != voices_.end()) it->second.started = false;
}

void RecordingAudioEngine::flushSourceBuffers(VoiceId id)
{
    std::lock_guard lk(mutex_);
    record("flushSourceBuffers", id, 0);
    auto it = voices_.find(id);
    if (it == voices_.end()) return;
    // Flushed buffers, a partly played one included, are reported as ended by the next advance(),
    // not from inside this call.
    for (const Queued& q : it->second.queue) pending_.push_back(Pending{it->second.callback, false, q.buffer.context});
    it->second.queue.clear();
}

bool RecordingAudioEngine::submitSourceBuffer(VoiceId id, const pa::AudioBuffer& buffer)
{
    std::lock_guard lk(mutex_);
    record("submitSourceBuffer", id, 0);
    auto it = voices_.find(id);
    if (it == voices_.end()) return false;
    it->second.queue.push_back(Queued{buffer, buffer.playBegin, 0});
    // The bytes are copied, so they can be checked after the caller reuses its memory; the queued
    // buffer and the descriptor still point at the caller's data.
    it->second.submitted.emplace_back(buffer.data, buffer.data + buffer.bytes);
    it->second.descriptors.push_back(buffer);
    return true;
}

uint64_t RecordingAudioEngine::samplesPlayed(VoiceId id)
{
    std::lock_guard lk(mutex_);
    auto it = voices_.find(id);
    return it == voices_.end() ? 0 : it->second.samplesPlayed;
}

void RecordingAudioEngine::setFrequencyRatio(VoiceId id, float ratio, uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("setFrequencyRatio", id, op);
    if (auto it = voices_.find(id); it != voices_.end()) it->second.frequencyRatio = ratio;
}

void RecordingAudioEngine::setOutputMatrix(VoiceId id, VoiceId destination, uint32_t sourceChannels,
                                           uint32_t destinationChannels, const float* matrix, uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("setOutputMatrix", id, op);
    if (auto it = voices_.find(id); it != voices_.end())
        it->second.matrices[destination].assign(matrix, matrix + sourceChannels * destinationChannels);
}

void RecordingAudioEngine::setOutputVoices(VoiceId id, const std::vector<VoiceId>& sends)
{
    std::lock_guard lk(mutex_);
    record("setOutputVoices", id, 0);
    if (auto it = voices_.find(id); it != voices_.end()) it->second.sends = sends.empty() ? std::vector<VoiceId>{1} : sends;
}

void RecordingAudioEngine::setEffectChain(VoiceId id, const std::vector<pa::EffectSlot>& chain)
{
    std::lock_guard lk(mutex_);
    record("setEffectChain", id, 0);
    if (auto it = voices_.find(id); it != voices_.end()) {
        it->second.chain = chain;
        // Parameters are stored by position in the chain, so old ones would otherwise reach
        // whatever effect now stands there.
        it->second.effectParameters.clear();
    }
}

void RecordingAudioEngine::setEffectParameters(VoiceId id, uint32_t index, const void* parameters, uint32_t size,
                                               uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("setEffectParameters", id, op);
    const auto* p = static_cast<const uint8_t*>(parameters);
    if (auto it = voices_.find(id); it != voices_.end()) it->second.effectParameters[index].assign(p, p + size);
}

void RecordingAudioEngine::commitChanges(uint32_t op)
{
    std::lock_guard lk(mutex_);
    record("commitChanges", 0, op);
}

pa::EffectId RecordingAudioEngine::createReverb()
{
    std::lock_guard lk(mutex_);
    record("createReverb", 0, 0);
    const EffectId id = nextEffect_++;
    // A reverb has no processor, so runEffects() passes over it.
    effects_[id] = Effect{true, nullptr};
    return id;
}

pa::EffectId RecordingAudioEngine::createProcessor(std::shared_ptr<pa::EffectProcessor> processor)
{
    std::lock_guard lk(mutex_);
    record("createProcessor", 0, 0);
    const EffectId id = nextEffect_++;
    effects_[id] = Effect{false, std::move(processor)};
    return id;
}

void RecordingAudioEngine::releaseEffect(EffectId id)
{
    std::lock_guard lk(mutex_);
    record("releaseEffect", 0, 0);
    // Chains may still name the id; runEffects() skips effects it can't find.
    effects_.erase(id);
}

void RecordingAudioEngine::advance(uint32_t frames)
{
    std::vector<Pending> due;
    {
        std::lock_guard lk(mutex_);
        // Ends left by flushes go out first. Whatever a callback adds to pending_ during this call
        // waits for the next one.
        due.swap(pending_);
        // Each voice plays all its frames before the next, in id order, so callbacks are grouped
        // by voice rather than interleaved by time.
        for (auto& [id, v] : voices_) {
            if (v.kind != Kind::Source || !v.started) continue;
            uint32_t left = frames;
            while (left > 0 && !v.queue.empty()) {
                Queued& q = v.queue.front();
                const pa::AudioBuffer& b = q.buffer;
                // At least 1, so that a zero block size can't divide by zero.
                const uint32_t align = std::max<uint32_t>(v.format.blockAlign(), 1);
                // A playLength of 0 takes the length from the data: from frame 0, 4000 bytes at 4
                // bytes a frame end at 1000.
                const uint32_t end = b.playBegin + (b.playLength ? b.playLength : b.bytes / align);
                const bool loops = b.loopCount > 0 && (b.loopCount == pa::kLoopInfinite || q.loopsDone < b.loopCount);
                const uint32_t loopEnd = b.loopLength ? b.loopBegin + b.loopLength : end;
                // An empty loop region counts as no loop; with an infinite count it would go round
                // forever without using up a frame.
                const bool looping = loops && loopEnd > b.loopBegin;
                const uint32_t stopAt = looping ? loopEnd : end;
                // Take 1000 frames with loopBegin 200, loopLength 300 and loopCount 1: 0 to 500
                // plays, the cursor returns to 200, then 200 to 1000 plays, 1300 frames in all. A
                // cursor already past the stop gives 0 instead of wrapping round.
                const uint32_t n = std::min(left, stopAt > q.cursor ? stopAt - q.cursor : 0);
                q.cursor += n;
                left -= n;
                v.samplesPlayed += n;
                // The frames ran out inside the buffer; its cursor stays for the next advance().
                if (q.cursor < stopAt) break;
                if (looping) {
                    q.cursor = b.loopBegin;
                    ++q.loopsDone;
                    continue;
                }
                due.push_back(Pending{v.callback, false, b.context});
                if (b.flags & pa::kEndOfStream) {
                    // As the engine does: the played count starts again after the end of a stream.
                    due.push_back(Pending{v.callback, true, nullptr});
                    v.samplesPlayed = 0;
                }
                v.queue.pop_front();
            }
        }
    }
    // The lock is released by now, so a callback may call back into the engine, for instance to
    // submit the next buffer, without deadlocking.
    for (const Pending& p : due) {
        if (!p.callback) continue;
        if (p.streamEnd) p.callback->onStreamEnd();
        else p.callback->onBufferEnd(p.context);
    }
}

std::vector<float> RecordingAudioEngine::runEffects(VoiceId id, std::vector<float> frames, bool valid)
{
    std::lock_guard lk(mutex_);
    auto it = voices_.find(id);
    if (it == voices_.end()) return frames;
    Voice& v = it->second;
    for (std::size_t i = 0; i < v.chain.size(); ++i) {
        auto e = effects_.find(v.chain[i].effect);
        if (e == effects_.end() || !e->second.processor) continue;
        // Done once per effect, before its first block, with the channels and rate of the voice
        // that runs it first.
        if (!e->second.lockedForProcess) {
            e->second.processor->lockForProcess(v.channels, 32, v.rate);
            e->second.lockedForProcess = true;
        }
        auto params = v.effectParameters.find(uint32_t(i));
        const void* p = params == v.effectParameters.end() ? nullptr : params->second.data();
        // Works in place, each processor taking the previous one's output and valid result. The
        // size is in frames: 960 floats on 2 channels are 480.
        valid = e->second.processor->process(p, frames.data(), frames.data(), uint32_t(frames.size() / v.channels), valid);
    }
    return frames;
}

std::vector<RecordingAudioEngine::Call> RecordingAudioEngine::calls() const
{
    std::lock_guard lk(mutex_);
    return calls_;
}

int RecordingAudioEngine::count(const std::string& op) const
{
    std::lock_guard lk(mutex_);
    return int(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

void RecordingAudioEngine::clearCalls()
{
    std::lock_guard lk(mutex_);
    calls_.clear();
}

RecordingAudioEngine::Voice RecordingAudioEngine::voice(VoiceId id) const
{
    std::lock_guard lk(mutex_);
    auto it = voices_.find(id);
    return it == voices_.end() ? Voice{} : it->second;
}

bool RecordingAudioEngine::alive(VoiceId id) const
{
    std::lock_guard lk(mutex_);
    return voices_.count(id) != 0;
}

std::vector<pa::VoiceId> RecordingAudioEngine::liveVoices(Kind kind) const
{
    std::lock_guard lk(mutex_);
    std::vector<VoiceId> out;
    for (const auto& [id, v] : voices_)
        if (v.kind == kind) out.push_back(id);
    return out;
}

int RecordingAudioEngine::liveEffects() const
{
    std::lock_guard lk(mutex_);
    return int(effects_.size());
}

void RecordingAudioEngine::failSourceVoices(int count)
{
    std::lock_guard lk(mutex_);
    // Replaces any failures still outstanding; 0 cancels them.
    failSources_ = count;
}

// engine_ is declared before previous_, so it is fully built before its address is handed out
// here.
ScopedRecordingAudio::ScopedRecordingAudio() : previous_(pa::replaceAudioEngine(&engine_))
{
    Ozra::initSoundBackend(&engine_);
}

ScopedRecordingAudio::~ScopedRecordingAudio()
{
    // The back end is shut down while the recording engine is still installed, and only then does
    // the previous engine return.
    Ozra::shutdownSoundBackend();
    pa::replaceAudioEngine(previous_);
}

}  // namespace ozra_test
