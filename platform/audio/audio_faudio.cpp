/*
 * Plays audio through FAudio behind the AudioEngine interface, giving callers integer ids and
 * keeping the FAudio pointers in locked maps. initXAudio2 builds the engine, its mastering voice
 * and the FAudioEngine object, then installs mixProcedure around the mixing passes. Calls that may
 * change the sound raise g_graphCalls, and effect blocks that ran unsettled raise
 * g_unsettledBlocks; from these two counters, the output and the queued buffers, mixProcedure
 * decides whether the next pass can be written as zeros. Voice destruction can be queued to a
 * thread of its own, which shutdownXAudio2 drains before it releases the engine.
 */
#include "platform/audio/audio.h"

#include <FAPOBase.h>
#include <FAudio.h>
#include <FAudioFX.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/audio/audio_backend.h"
#include "platform/audio/audio_engine.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/os.h"

namespace plat::audio {

namespace {

// The engine's allocations go through these rather than SDL's allocator, so a
// leak report of one (made with the fast unwinder, which cannot walk SDL's
// frames) shows the FAudio function that asked for it.
void* FAUDIOCALL engineMalloc(size_t size) { return std::malloc(size); }
void FAUDIOCALL engineFree(void* block) { std::free(block); }
void* FAUDIOCALL engineRealloc(void* block, size_t size) { return std::realloc(block, size); }

// The thread that destroys voices: callbacks and the sound lock never meet it.
class VoiceDestructorThread {
public:
    // Does nothing while the thread runs, so initXAudio2 may call it on each attempt. Clearing
    // quit_ lets the thread start again after a stop(); with the flag left set, the new loop would
    // return as soon as its queue was empty.
    void start()
    {
        std::lock_guard lk(mutex_);
        if (thread_.joinable()) return;
        quit_ = false;
        thread_ = std::thread([this] { loop(); });
    }
    // Hands the call to the thread and returns without waiting for it. Calls run one at a time, in
    // the order they were queued.
    void queue(std::function<void()> call)
    {
        std::lock_guard lk(mutex_);
        if (!thread_.joinable()) {
            // No thread (never started or stopped): destroy on the caller.
            call();
            return;
        }
        calls_.push_back(std::move(call));
        ++queued_;
        cv_.notify_all();
    }
    // Waits for the calls queued so far and ignores later ones. With queued_ at 5 and done_ at 3
    // it returns once done_ reaches 5, even if a sixth call arrives meanwhile. A queued call must
    // not flush: its own count is added only after it returns, so it would wait for itself.
    void flush()
    {
        std::unique_lock lk(mutex_);
        uint64_t target = queued_;
        cv_.wait(lk, [&] { return done_ >= target || !thread_.joinable(); });
    }
    // Asks the loop to quit and waits for it to end. The loop still runs what is queued before it
    // returns.
    void stop()
    {
        std::thread t;
        {
            std::lock_guard lk(mutex_);
            quit_ = true;
            cv_.notify_all();
            // Moving the handle out makes thread_ unjoinable at once, which releases flush()
            // waiters and sends later queue() calls down the direct path. The join then happens
            // without mutex_, which the loop needs in order to finish.
            t.swap(thread_);
        }
        if (t.joinable()) t.join();
    }

private:
    void loop()
    {
        plat::os::setCurrentThreadName("VoiceDestructor");
        std::unique_lock lk(mutex_);
        for (;;) {
            // Waking on quit_ alone is not enough to leave: the check below returns only when the
            // queue is empty, so calls queued before stop() are not lost.
            cv_.wait(lk, [&] { return quit_ || !calls_.empty(); });
            if (calls_.empty()) return;  // quit with nothing left
            auto call = std::move(calls_.front());
            calls_.pop_front();
            // The call runs unlocked, so other threads can queue meanwhile and the call itself may
            // queue more work.
            lk.unlock();
            call();
            lk.lock();
            // Counted after the call has run, not when it is taken from the queue, so flush()
            // returning means the destruction is complete.
            ++done_;
            cv_.notify_all();
        }
    }

    std::mutex mutex_;  // guards everything below
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
    uint64_t queued_ = 0, done_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

VoiceDestructorThread& voiceThread()
{
    static VoiceDestructorThread* t = new VoiceDestructorThread;  // outlives static destructors
    return *t;
}

std::mutex g_mutex;  // guards the engine state below
FAudio* g_engine = nullptr;
FAudioMasteringVoice* g_master = nullptr;
uint32_t g_channels = 0;
// Code that the next initXAudio2 reports instead of creating the engine; 0 means none. It is used
// up by a single attempt.
uint32_t g_injectedFailure = 0;
// Owned here and deleted by releaseEngine, unlike g_testEngine, which belongs to whoever installed
// it.
AudioEngine* g_realEngine = nullptr;
std::atomic<AudioEngine*> g_testEngine{nullptr};

// Measurement hooks around every mixing pass (read by the mixer thread).
std::atomic<void (*)(void*)> g_mixBegin{nullptr};
std::atomic<void (*)(void*)> g_mixEnd{nullptr};
std::atomic<void*> g_mixUser{nullptr};

// ------------------------------------------------------------ passes at rest
//
// Between passes only the engine calls of FAudioEngine change what a pass does. A pass that
// gave exact zeros while no source voice held a buffer and every effect that ran settled (its
// silent block left it as it found it) would, with no such call since, compute the same zeros
// from the same state again: that pass is written as zeros without running the mix.

std::atomic<uint64_t> g_graphCalls{0};  // counted as each call that may change a pass returns
// Thread-local because the effects add to it from inside defaultProc on the thread that runs the
// pass. mixProcedure sets it to zero before the mix and reads it afterwards.
thread_local uint32_t g_unsettledBlocks = 0;  // effect blocks of this thread's pass that changed or wrote sound

// Counts the call when it returns: a pass that begins after that runs in full.
struct GraphCall {
    // Declared first in a method, it is destroyed last, so early returns are counted too. A
    // needless count costs one full pass, while a missed one could leave a new sound silent.
    // Copying is deleted so that one call counts once.
    GraphCall() = default;
    GraphCall(const GraphCall&) = delete;
    GraphCall& operator=(const GraphCall&) = delete;
    ~GraphCall() { ++g_graphCalls; }
};

// What the last full pass left behind. A skip needs quiet to be set and quietCalls to equal the
// present g_graphCalls, so any counted call ends the rest without touching this record.
struct RestState {
    bool quiet = false;       // the last pass run ended at rest
    uint64_t quietCalls = 0;  // g_graphCalls as that pass began
    uint32_t samples = 0;     // floats of one pass's output
};

class FAudioEngine;
// Declared as a free function because FAudioEngine is still an incomplete type where mixProcedure
// needs to ask it.
bool sourcesHoldBuffers(FAudioEngine* engine);

std::mutex g_restMutex;                 // guards the two below; never held while the engine mixes
FAudioEngine* g_restEngine = nullptr;   // the engine whose passes may be skipped (null: none)
RestState g_rest;
std::atomic<bool> g_skipAtRest{true};
std::atomic<void (*)(const float*, uint32_t, bool, void*)> g_passObserver{nullptr};
std::atomic<void*> g_passObserverUser{nullptr};

bool allZeroBits(const void* data, std::size_t floats);

// Runs in place of FAudio's mixing pass and either calls the default procedure or writes the zeros
// itself. A pass earns rest for the next one if no effect block was unsettled, the output was zero
// in every bit and no source voice held a buffer.
void mixProcedure(FAudioEngineCallEXT defaultProc, FAudio* audio, float* output, void*)
{
    void* user = g_mixUser.load();
    if (auto begin = g_mixBegin.load()) begin(user);
    uint64_t calls = 0;
    uint32_t samples = 0;
    bool skip = false;
    {
        std::lock_guard lk(g_restMutex);
        // Read before the mix, so a call that returns during the pass spoils the result. If the
        // counter is 41 here and a start() makes it 42 during the mix, quietCalls is stored as 41
        // and the next pass, reading 42, runs in full.
        calls = g_graphCalls.load();
        samples = g_rest.samples;
        skip = g_restEngine && g_rest.quiet && g_rest.quietCalls == calls && g_skipAtRest;
        if (skip)
            std::memset(output, 0, std::size_t(samples) * sizeof(float));
        else
            g_rest.quiet = false;
    }
    if (!skip) {
        g_unsettledBlocks = 0;
        defaultProc(audio, output);
        // samples is 0 while no engine is registered, and an empty output would count as zeros, so
        // that case is ruled out first.
        if (g_unsettledBlocks == 0 && samples > 0 && allZeroBits(output, samples)) {
            std::lock_guard lk(g_restMutex);
            // Zero output is not enough: a voice may be playing a silent stretch of a buffer with
            // sound further on. The lock also keeps the engine alive during the query, because
            // releaseEngine must take it to clear g_restEngine before deleting the object.
            g_rest.quiet = g_restEngine && !sourcesHoldBuffers(g_restEngine);
            g_rest.quietCalls = calls;
        }
    }
    // Called for skipped passes as well, with the skip flag telling them apart, so an observer
    // sees the output of both kinds.
    if (auto observe = g_passObserver.load()) observe(output, samples, skip, g_passObserverUser.load());
    if (auto end = g_mixEnd.load()) end(user);
}

// ------------------------------------------------------------ voice callbacks

void FAUDIOCALL onBufferEnd(FAudioVoiceCallback* cb, void* context);
void FAUDIOCALL onStreamEnd(FAudioVoiceCallback* cb);
void FAUDIOCALL onNothing(FAudioVoiceCallback*) {}
void FAUDIOCALL onNothingContext(FAudioVoiceCallback*, void*) {}
void FAUDIOCALL onError(FAudioVoiceCallback*, void*, uint32_t) {}
void FAUDIOCALL onPassStart(FAudioVoiceCallback*, uint32_t) {}

// FAudio's callback record followed by the interface it forwards to.
struct CallbackAdapter {
    // Filled by position, so the order must match FAudio's struct. Only buffer end and stream end
    // are forwarded; the other slots get empty functions rather than null. The record must stay
    // the first member, because the callbacks cast its address back to the adapter.
    FAudioVoiceCallback callbacks{onBufferEnd, onNothingContext, onNothingContext, onStreamEnd,
                                  onError, onNothing, onPassStart};
    // Not owned: it must stay valid until destroyVoice has returned, since callbacks can arrive up
    // to then.
    VoiceCallback* target = nullptr;
};

void FAUDIOCALL onBufferEnd(FAudioVoiceCallback* cb, void* context)
{
    reinterpret_cast<CallbackAdapter*>(cb)->target->onBufferEnd(context);
}
void FAUDIOCALL onStreamEnd(FAudioVoiceCallback* cb) { reinterpret_cast<CallbackAdapter*>(cb)->target->onStreamEnd(); }

// ------------------------------------------------------------ our own effects

FAPORegistrationProperties makeProcessorProperties()
{
    FAPORegistrationProperties p{};
    p.clsid.Data1 = 1;
    const char* name = "fafafa";
    const char* notice = "LALALA";
    for (int i = 0; name[i]; ++i) p.FriendlyName[i] = int16_t(name[i]);
    for (int i = 0; notice[i]; ++i) p.CopyrightInfo[i] = int16_t(notice[i]);
    p.MajorVersion = 1;
    p.MinorVersion = 0;
    p.Flags = FAPOBASE_DEFAULT_FLAG;
    // One input and one output buffer, matching processorProcess, which reads only the first of
    // each.
    p.MinInputBufferCount = p.MaxInputBufferCount = 1;
    p.MinOutputBufferCount = p.MaxOutputBufferCount = 1;
    return p;
}
const FAPORegistrationProperties kProcessorProperties = makeProcessorProperties();

// Joins an EffectProcessor to FAudio's C effect interface. FAudio holds a pointer to base and the
// functions below cast it back, so both FAPOBase here and the FAPO inside it must sit at offset
// zero.
struct ProcessorFAPO {
    FAPOBase base;  // first: FAudio sees the object as its FAPO
    std::shared_ptr<EffectProcessor> processor;
    // Storage for the parameter blocks that FAPOBase works in. It belongs to this object, so it
    // lives exactly as long as the base that points into it.
    std::vector<uint8_t> blocks;
    // Set by the first SetParameters. Until then the processor is handed null instead of the
    // zero-filled block, so it can tell "never set" from "set to zeros".
    std::atomic<bool> hasParameters{false};
};

// Installed as the base's Destructor, which runs when the last reference goes. The object came
// from new with C++ members, so it must be deleted as a ProcessorFAPO and not through FAudio's
// allocator.
void FAPOCALL processorFree(void* fapo) { delete static_cast<ProcessorFAPO*>(fapo); }

void FAPOCALL processorOnSet(FAPOBase* fapo, const void*, uint32_t)
{
    reinterpret_cast<ProcessorFAPO*>(fapo)->hasParameters = true;
}

uint32_t FAPOCALL processorInitialize(void*, const void*, uint32_t) { return 0; }
void FAPOCALL processorReset(void*) {}

// Tells the processor its input format before the base records the lock. Without a format the
// processor is not told, and the base's result is returned in either case.
uint32_t FAPOCALL processorLock(void* fapo, uint32_t inCount, const FAPOLockForProcessBufferParameters* in,
                                uint32_t outCount, const FAPOLockForProcessBufferParameters* out)
{
    auto* self = static_cast<ProcessorFAPO*>(fapo);
    if (inCount >= 1 && in && in->pFormat)
        self->processor->lockForProcess(in->pFormat->nChannels, in->pFormat->wBitsPerSample,
                                        in->pFormat->nSamplesPerSec);
    return FAPOBase_LockForProcess(&self->base, inCount, in, outCount, out);
}

void FAPOCALL processorProcess(void* fapo, uint32_t inCount, const FAPOProcessBufferParameters* in,
                               uint32_t outCount, FAPOProcessBufferParameters* out, int32_t)
{
    auto* self = static_cast<ProcessorFAPO*>(fapo);
    if (inCount < 1 || outCount < 1) return;
    // Begin and End bracket the use of the parameter block, so params may be read only between the
    // two calls.
    const uint8_t* params = FAPOBase_BeginProcess(&self->base);
    const bool valid = self->processor->process(self->hasParameters ? params : nullptr,
                                                static_cast<const float*>(in->pBuffer),
                                                static_cast<float*>(out->pBuffer), in->ValidFrameCount,
                                                in->BufferFlags == FAPO_BUFFER_VALID);
    FAPOBase_EndProcess(&self->base);
    out->ValidFrameCount = in->ValidFrameCount;
    // A false result from the processor marks the output as silent, which lets FAudio treat the
    // buffer as holding no sound.
    out->BufferFlags = valid ? FAPO_BUFFER_VALID : FAPO_BUFFER_SILENT;
    // One unsettled processor is enough to keep mixProcedure from marking the pass as quiet.
    if (!self->processor->settled()) ++g_unsettledBlocks;
}

FAPO* makeProcessorFAPO(std::shared_ptr<EffectProcessor> processor)
{
    auto* self = new ProcessorFAPO;
    self->processor = std::move(processor);
    // At least one byte, so that a processor without parameters still gives the base a real block
    // to point at.
    const uint32_t size = std::max<uint32_t>(self->processor->parameterSize(), 1);
    // FAPOBase keeps three blocks of the parameter size, so a processor with 20 bytes of
    // parameters gets 60 here.
    self->blocks.assign(size_t(size) * 3, 0);
    // CreateFAPOBase fills in the default functions, so the overrides below have to come after it
    // or they would be overwritten.
    CreateFAPOBase(&self->base, &kProcessorProperties, self->blocks.data(), size, 0);
    self->base.base.Initialize = processorInitialize;
    self->base.base.Reset = processorReset;
    self->base.base.LockForProcess = processorLock;
    self->base.base.Process = processorProcess;
    self->base.Destructor = processorFree;
    self->base.OnSetParameters = processorOnSet;
    return &self->base.base;
}

// ------------------------------------------------------- resting effect skip

// Wraps an effect whose internal state starts at zero after LockForProcess and Reset:
// while that state is still zero (nothing but exact zeros has gone in since, and no
// parameter change is waiting to be applied), a block of exact zeros gives exact zeros,
// so the block is written out as zeros without running the effect. Once any sound went
// in, every block runs the effect again until the next Reset.
struct RestingEffect {
    FAPO base;  // first: FAudio sees the object as its FAPO
    // The wrapper owns one reference to it, released together with the wrapper itself.
    FAPO* inner = nullptr;
    std::atomic<int32_t> references{1};
    std::atomic<bool> parametersPending{false};  // set by any thread, taken by the mixer
    std::atomic<bool> atRest{true};
    // Learned from a real silent block, so a skipped block carries the same buffer flag the effect
    // would have given. Until one has been seen, nothing is skipped.
    std::atomic<int> silentFlags{-1};  // the flag the effect gives zeros at rest (-1: not seen yet)
    // Taken from the formats at lock time and used to turn frame counts into float counts: 480
    // frames of 2 channels are 960 floats.
    uint32_t inChannels = 0, outChannels = 0;
    uint64_t skipped = 0;
};

RestingEffect* resting(void* fapo) { return static_cast<RestingEffect*>(fapo); }

// Compares bits, not values: negative zero has its sign bit set and so counts as sound. This keeps
// "exact zeros" literal, since a skipped pass or block is written with memset and must match bit
// for bit. An empty range counts as zero.
bool allZeroBits(const void* data, std::size_t floats)
{
    const auto* p = static_cast<const uint32_t*>(data);
    uint32_t any = 0;
    for (std::size_t i = 0; i < floats; ++i) any |= p[i];
    return any == 0;
}

int32_t FAPOCALL restingAddRef(void* fapo) { return ++resting(fapo)->references; }
// The count belongs to the wrapper alone. When it reaches zero, the single reference held on the
// inner effect is dropped first, then the wrapper is deleted.
int32_t FAPOCALL restingRelease(void* fapo)
{
    auto* self = resting(fapo);
    const int32_t left = --self->references;
    if (left == 0) {
        self->inner->Release(self->inner);
        delete self;
    }
    return left;
}
uint32_t FAPOCALL restingProperties(void* fapo, FAPORegistrationProperties** out)
{
    FAPO* in = resting(fapo)->inner;
    return in->GetRegistrationProperties(in, out);
}
uint32_t FAPOCALL restingInputSupported(void* fapo, const FAudioWaveFormatEx* output, const FAudioWaveFormatEx* request,
                                        FAudioWaveFormatEx** supported)
{
    FAPO* in = resting(fapo)->inner;
    return in->IsInputFormatSupported(in, output, request, supported);
}
uint32_t FAPOCALL restingOutputSupported(void* fapo, const FAudioWaveFormatEx* input, const FAudioWaveFormatEx* request,
                                         FAudioWaveFormatEx** supported)
{
    FAPO* in = resting(fapo)->inner;
    return in->IsOutputFormatSupported(in, input, request, supported);
}
uint32_t FAPOCALL restingInitialize(void* fapo, const void* data, uint32_t size)
{
    FAPO* in = resting(fapo)->inner;
    return in->Initialize(in, data, size);
}
void FAPOCALL restingReset(void* fapo)
{
    auto* self = resting(fapo);
    self->inner->Reset(self->inner);
    self->atRest = true;
}
uint32_t FAPOCALL restingLock(void* fapo, uint32_t inCount, const FAPOLockForProcessBufferParameters* in,
                              uint32_t outCount, const FAPOLockForProcessBufferParameters* out)
{
    auto* self = resting(fapo);
    const uint32_t code = self->inner->LockForProcess(self->inner, inCount, in, outCount, out);
    self->inChannels = inCount >= 1 && in && in->pFormat ? in->pFormat->nChannels : 0;
    self->outChannels = outCount >= 1 && out && out->pFormat ? out->pFormat->nChannels : 0;
    // Rest is claimed only after a successful lock with both channel counts known; without them
    // the zero checks would cover no samples and pass for silence.
    self->atRest = code == 0 && self->inChannels > 0 && self->outChannels > 0;
    return code;
}
void FAPOCALL restingUnlock(void* fapo)
{
    auto* self = resting(fapo);
    self->inner->UnlockForProcess(self->inner);
    // A block arriving before the next lock or reset goes to the inner effect and is not skipped.
    self->atRest = false;
}
void FAPOCALL restingProcess(void* fapo, uint32_t inCount, const FAPOProcessBufferParameters* in, uint32_t outCount,
                             FAPOProcessBufferParameters* out, int32_t enabled)
{
    auto* self = resting(fapo);
    // A waiting parameter change is applied by the effect itself, on this block.
    const bool pending = self->parametersPending.exchange(false);
    const bool silentAtRest = self->atRest && enabled && inCount == 1 && outCount == 1 &&
                              allZeroBits(in->pBuffer, std::size_t(in->ValidFrameCount) * self->inChannels);
    const int flags = self->silentFlags;
    // The first silent block after creation has flags at -1 and therefore runs the effect; the
    // next one can be skipped. A pending parameter change also forces one real run, so the effect
    // picks it up before blocks are skipped again.
    if (silentAtRest && !pending && flags >= 0) {
        std::memset(out->pBuffer, 0, std::size_t(in->ValidFrameCount) * self->outChannels * sizeof(float));
        out->ValidFrameCount = in->ValidFrameCount;
        out->BufferFlags = FAPOBufferFlags(flags);
        ++self->skipped;
        return;
    }
    // Counted for any block that really runs, even one that stays silent. A pass thus becomes
    // quiet only once this effect skips its blocks or is not run at all.
    ++g_unsettledBlocks;
    self->inner->Process(self->inner, inCount, in, outCount, out, enabled);
    // Zeros through an effect at rest leave it at rest, whatever parameters it applied.
    self->atRest = silentAtRest && allZeroBits(out->pBuffer, std::size_t(out->ValidFrameCount) * self->outChannels);
    if (silentAtRest) self->silentFlags = out->BufferFlags;
}
uint32_t FAPOCALL restingInputFrames(void* fapo, uint32_t frames)
{
    FAPO* in = resting(fapo)->inner;
    return in->CalcInputFrames(in, frames);
}
uint32_t FAPOCALL restingOutputFrames(void* fapo, uint32_t frames)
{
    FAPO* in = resting(fapo)->inner;
    return in->CalcOutputFrames(in, frames);
}
void FAPOCALL restingSetParameters(void* fapo, const void* parameters, uint32_t size)
{
    auto* self = resting(fapo);
    // The effect gets the parameters before the flag is raised. In the other order the mixer could
    // take the flag first, and the new parameters would then wait unseen while silent blocks were
    // skipped.
    self->inner->SetParameters(self->inner, parameters, size);
    self->parametersPending = true;
}
void FAPOCALL restingGetParameters(void* fapo, void* parameters, uint32_t size)
{
    FAPO* in = resting(fapo)->inner;
    in->GetParameters(in, parameters, size);
}

// Takes over the caller's reference to inner.
FAPO* wrapResting(FAPO* inner)
{
    auto* self = new RestingEffect;
    self->inner = inner;
    // Filled by position, so the functions must stay in the order of FAPO's members. The count
    // starts at one, and that reference goes to the caller.
    self->base = FAPO{restingAddRef,     restingRelease,        restingProperties,  restingInputSupported,
                      restingOutputSupported, restingInitialize, restingReset,      restingLock,
                      restingUnlock,     restingProcess,        restingInputFrames, restingOutputFrames,
                      restingSetParameters, restingGetParameters};
    return &self->base;
}

// ------------------------------------------------------------ FAudio engine

class FAudioEngine : public AudioEngine {
public:
    FAudioEngine(FAudio* audio, FAudioMasteringVoice* master, uint32_t channels) : audio_(audio)
    {
        // The mastering voice sits in the same map under id 1, so sends and matrices can name it
        // like any other voice. releaseEngine destroys it, not this class.
        voices_[1] = Entry{reinterpret_cast<FAudioVoice*>(master), channels, nullptr};
    }
    ~FAudioEngine() override
    {
        std::lock_guard lk(mutex_);
        // Drops the map's own reference to each effect; a voice that still has the effect in its
        // chain holds another.
        for (auto& [id, fapo] : effects_) fapo->Release(fapo);
    }

    VoiceId masterVoice() override { return 1; }
    uint32_t voiceChannels(VoiceId voice) override
    {
        std::lock_guard lk(mutex_);
        auto it = voices_.find(voice);
        return it == voices_.end() ? 0 : it->second.channels;
    }

    // Returns 0 if the format is out of range or FAudio refuses it. The rate may be 1000 to
    // 200000, both included, and samples must have 8, 16 or 32 bits.
    VoiceId createSourceVoice(const WaveFormat& format, float maxRatio, VoiceCallback* callback) override
    {
        GraphCall counted;
        if (format.channels < 1 || format.channels > kMaxChannels || format.rate < 1000 || format.rate > 200000 ||
            !(format.bits == 8 || format.bits == 16 || format.bits == 32))
            return 0;
        FAudioWaveFormatEx f{};
        f.wFormatTag = format.tag;
        f.nChannels = format.channels;
        f.nSamplesPerSec = format.rate;
        f.wBitsPerSample = format.bits;
        f.nBlockAlign = uint16_t(format.blockAlign());
        // Bytes per second follow from the frame size: 48000 Hz with 4-byte frames gives 192000.
        f.nAvgBytesPerSec = format.rate * f.nBlockAlign;
        auto* adapter = callback ? new CallbackAdapter : nullptr;
        if (adapter) adapter->target = callback;
        FAudioSourceVoice* voice = nullptr;
        if (FAudio_CreateSourceVoice(audio_, &voice, &f, 0, std::clamp(maxRatio, kMinFrequencyRatio, kMaxFrequencyRatio),
                                     adapter ? &adapter->callbacks : nullptr, nullptr, nullptr) != 0) {
            // No voice came into being to use the adapter, so it is freed here; otherwise the map
            // entry carries it until destroyVoice.
            delete adapter;
            return 0;
        }
        return add(Entry{voice, format.channels, adapter, true});
    }

    VoiceId createSubmixVoice(uint32_t channels, uint32_t rate, uint32_t stage, const std::vector<VoiceId>& sends,
                              const std::vector<EffectSlot>& chain) override
    {
        GraphCall counted;
        if (channels < 1 || channels > kMaxChannels || rate < 1000 || rate > 200000) return 0;
        std::vector<FAudioSendDescriptor> sendList;
        std::vector<FAudioEffectDescriptor> effects;
        // A single unknown send or unusable effect slot rejects the whole voice, instead of
        // creating one with part of its routing.
        if (!resolveSends(sends, sendList) || !resolveChain(chain, effects)) return 0;
        FAudioVoiceSends s{uint32_t(sendList.size()), sendList.data()};
        FAudioEffectChain e{uint32_t(effects.size()), effects.data()};
        FAudioSubmixVoice* voice = nullptr;
        // An empty send list is passed as null, which in this API routes the voice to the
        // mastering voice.
        if (FAudio_CreateSubmixVoice(audio_, &voice, channels, rate, 0, stage, sends.empty() ? nullptr : &s,
                                     effects.empty() ? nullptr : &e) != 0)
            return 0;
        return add(Entry{voice, channels, nullptr});
    }

    // The entry leaves the map under the lock before the voice is destroyed. sourcesHoldBuffers
    // queries voices under the same lock, so it can't reach one that is being destroyed. The
    // mastering voice is refused.
    void destroyVoice(VoiceId id) override
    {
        GraphCall counted;
        Entry e;
        {
            std::lock_guard lk(mutex_);
            auto it = voices_.find(id);
            if (it == voices_.end() || id == masterVoice()) return;
            e = it->second;
            voices_.erase(it);
        }
        FAudioVoice_DestroyVoice(e.voice);
        // Freed only after DestroyVoice has returned, because FAudio can still call through it
        // until then.
        delete e.adapter;
    }

    void start(VoiceId id, uint32_t op) override
    {
        GraphCall counted;
        if (auto* v = voice(id)) FAudioSourceVoice_Start(v, 0, op);
    }
    void stop(VoiceId id, uint32_t op) override
    {
        GraphCall counted;
        if (auto* v = voice(id)) FAudioSourceVoice_Stop(v, 0, op);
    }
    void flushSourceBuffers(VoiceId id) override
    {
        GraphCall counted;
        if (auto* v = voice(id)) FAudioSourceVoice_FlushSourceBuffers(v);
    }
    bool submitSourceBuffer(VoiceId id, const AudioBuffer& b) override
    {
        GraphCall counted;
        auto* v = voice(id);
        if (!v) return false;
        FAudioBuffer fb{};
        fb.Flags = b.flags;
        fb.AudioBytes = b.bytes;
        fb.pAudioData = b.data;
        fb.PlayBegin = b.playBegin;
        fb.PlayLength = b.playLength;
        fb.LoopBegin = b.loopBegin;
        fb.LoopLength = b.loopLength;
        fb.LoopCount = std::min(b.loopCount, kLoopInfinite);
        // Comes back as the context argument of onBufferEnd, which is how a caller knows which
        // buffer has finished.
        fb.pContext = b.context;
        return FAudioSourceVoice_SubmitSourceBuffer(v, &fb, nullptr) == 0;
    }
    // Only reads, so it is not counted as a graph call, and polling the position does not disturb
    // passes at rest.
    uint64_t samplesPlayed(VoiceId id) override
    {
        auto* v = voice(id);
        if (!v) return 0;
        FAudioVoiceState state{};
        FAudioSourceVoice_GetState(v, &state, 0);
        return state.SamplesPlayed;
    }
    void setFrequencyRatio(VoiceId id, float ratio, uint32_t op) override
    {
        GraphCall counted;
        if (auto* v = voice(id)) FAudioSourceVoice_SetFrequencyRatio(v, ratio, op);
    }
    void setOutputMatrix(VoiceId id, VoiceId destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         const float* matrix, uint32_t op) override
    {
        GraphCall counted;
        FAudioVoice* v = anyVoice(id);
        FAudioVoice* d = anyVoice(destination);
        // The counts must equal the voices' real channels, because FAudio reads sourceChannels
        // times destinationChannels levels from matrix: 2 into 8 takes 16 floats. On a mismatch
        // the old matrix stays.
        if (!v || !d || sourceChannels != voiceChannels(id) || destinationChannels != voiceChannels(destination)) return;
        FAudioVoice_SetOutputMatrix(v, d, sourceChannels, destinationChannels, matrix, op);
    }
    void setOutputVoices(VoiceId id, const std::vector<VoiceId>& sends) override
    {
        GraphCall counted;
        FAudioVoice* v = anyVoice(id);
        std::vector<FAudioSendDescriptor> list;
        if (!v || !resolveSends(sends, list)) return;
        // An empty list is passed as a list of zero sends, not as null, so the voice ends up with
        // no destination; createSubmixVoice treats an empty list differently.
        FAudioVoiceSends s{uint32_t(list.size()), list.data()};
        FAudioVoice_SetOutputVoices(v, &s);
    }
    void setEffectChain(VoiceId id, const std::vector<EffectSlot>& chain) override
    {
        GraphCall counted;
        FAudioVoice* v = anyVoice(id);
        std::vector<FAudioEffectDescriptor> effects;
        if (!v || !resolveChain(chain, effects)) return;
        FAudioEffectChain e{uint32_t(effects.size()), effects.data()};
        // Null removes the chain, so an empty list clears the voice's effects.
        FAudioVoice_SetEffectChain(v, effects.empty() ? nullptr : &e);
    }
    void setEffectParameters(VoiceId id, uint32_t index, const void* parameters, uint32_t size, uint32_t op) override
    {
        GraphCall counted;
        if (FAudioVoice* v = anyVoice(id)) FAudioVoice_SetEffectParameters(v, index, parameters, size, op);
    }
    // Applies the changes that were given this op and held back. It is counted itself because the
    // sound changes here, perhaps many passes after the calls that queued the changes.
    void commitChanges(uint32_t op) override
    {
        GraphCall counted;
        FAudio_CommitOperationSet(audio_, op);
    }

    // Whether a source voice holds a buffer (played or waiting for a start).
    bool sourcesHoldBuffers()
    {
        std::lock_guard lk(mutex_);
        for (const auto& [id, e] : voices_) {
            if (!e.source) continue;
            FAudioVoiceState state{};
            // The flag leaves out the played-sample count, which is not needed here. Called by
            // mixProcedure at the end of a silent pass.
            FAudioSourceVoice_GetState(reinterpret_cast<FAudioSourceVoice*>(e.voice), &state,
                                       FAUDIO_VOICE_NOSAMPLESPLAYED);
            if (state.BuffersQueued > 0) return true;
        }
        return false;
    }

    EffectId createReverb() override
    {
        GraphCall counted;
        FAPO* fapo = nullptr;
        if (FAudioCreateReverb(&fapo, 0) != 0) return 0;
        // The reverb goes into the map inside its wrapper, so silent blocks can be skipped without
        // the caller knowing.
        return addEffect(wrapResting(fapo));
    }
    EffectId createProcessor(std::shared_ptr<EffectProcessor> processor) override
    {
        GraphCall counted;
        if (!processor) return 0;
        return addEffect(makeProcessorFAPO(std::move(processor)));
    }
    // Removes the id and drops the map's reference. The effect itself lives on while something
    // else, such as a voice's chain, still holds one.
    void releaseEffect(EffectId id) override
    {
        GraphCall counted;
        FAPO* fapo = nullptr;
        {
            std::lock_guard lk(mutex_);
            auto it = effects_.find(id);
            if (it == effects_.end()) return;
            fapo = it->second;
            effects_.erase(it);
        }
        fapo->Release(fapo);
    }

private:
    struct Entry {
        FAudioVoice* voice = nullptr;
        uint32_t channels = 0;
        // Owned by the entry in effect, though copies of Entry share the pointer: only
        // destroyVoice deletes it, after taking the entry out of the map.
        CallbackAdapter* adapter = nullptr;
        // Tells sourcesHoldBuffers which voices can be asked for queued buffers; submix and
        // mastering voices have none.
        bool source = false;
    };

    VoiceId add(const Entry& e)
    {
        std::lock_guard lk(mutex_);
        const VoiceId id = nextId_++;
        voices_[id] = e;
        return id;
    }
    EffectId addEffect(FAPO* fapo)
    {
        std::lock_guard lk(mutex_);
        const EffectId id = nextEffect_++;
        effects_[id] = fapo;
        return id;
    }
    FAudioVoice* anyVoice(VoiceId id)
    {
        std::lock_guard lk(mutex_);
        auto it = voices_.find(id);
        return it == voices_.end() ? nullptr : it->second.voice;
    }
    FAudioSourceVoice* voice(VoiceId id)
    {
        std::lock_guard lk(mutex_);
        auto it = voices_.find(id);
        return it == voices_.end() || !it->second.adapter ? nullptr : it->second.voice;
    }
    bool resolveSends(const std::vector<VoiceId>& sends, std::vector<FAudioSendDescriptor>& out)
    {
        for (VoiceId s : sends) {
            FAudioVoice* v = anyVoice(s);
            if (!v) return false;
            out.push_back(FAudioSendDescriptor{0, v});
        }
        return true;
    }
    // Holds mutex_ for the whole chain. On false, out may already contain some slots, and the
    // callers discard it.
    bool resolveChain(const std::vector<EffectSlot>& chain, std::vector<FAudioEffectDescriptor>& out)
    {
        std::lock_guard lk(mutex_);
        for (const EffectSlot& slot : chain) {
            auto it = effects_.find(slot.effect);
            if (it == effects_.end() || slot.outputChannels < 1 || slot.outputChannels > kMaxChannels) return false;
            out.push_back(FAudioEffectDescriptor{it->second, slot.enabled ? 1 : 0, slot.outputChannels});
        }
        return true;
    }

    FAudio* audio_;
    std::mutex mutex_;  // guards the maps and counters below
    std::unordered_map<VoiceId, Entry> voices_;
    std::unordered_map<EffectId, FAPO*> effects_;
    // Starts at 2 because 1 is the mastering voice and 0 means failure. Ids count upwards and are
    // not handed out again on destruction, so an old id does not reach a newer voice.
    VoiceId nextId_ = 2;
    EffectId nextEffect_ = 1;
};

bool sourcesHoldBuffers(FAudioEngine* engine) { return engine->sourcesHoldBuffers(); }

bool failed(const char* call, uint32_t code)
{
    if (code == 0) return false;
    std::fprintf(stderr, "ERROR: %s (%X)\n", call, code);
    return true;
}

// Expects g_mutex to be held. Copes with a half-built engine, so the failure paths of initXAudio2
// can use it as well.
void releaseEngine()
{
    {
        std::lock_guard lk(g_restMutex);
        // First of all the steps: once this is null, mixProcedure neither skips passes nor queries
        // the FAudioEngine object that is deleted next.
        g_restEngine = nullptr;
        g_rest = RestState{};
    }
    delete g_realEngine;
    g_realEngine = nullptr;
    // The mastering voice belongs to the engine, so it has to go before the engine is released.
    if (g_master) FAudioVoice_DestroyVoice(g_master);
    g_master = nullptr;
    if (g_engine) FAudio_Release(g_engine);
    g_engine = nullptr;
    g_channels = 0;
}

}  // namespace

// Returns true at once if an engine exists. On failure the globals are back to null, so a later
// call can try again from the start.
bool initXAudio2()
{
    std::lock_guard lk(g_mutex);
    if (g_engine) return true;
    voiceThread().start();

    uint32_t code = g_injectedFailure;
    g_injectedFailure = 0;
    if (code == 0)
        code = FAudioCreateWithCustomAllocatorEXT(&g_engine, 0, FAUDIO_DEFAULT_PROCESSOR, engineMalloc, engineFree,
                                                  engineRealloc);
    if (failed("FAudioCreate", code)) {
        g_engine = nullptr;
        return false;
    }
    constexpr uint32_t kChannels = 8;
    code = FAudio_CreateMasteringVoice(g_engine, &g_master, kChannels, FAUDIO_DEFAULT_SAMPLERATE, 0, 0, nullptr);
    if (failed("FAudio_CreateMasteringVoice", code)) {
        g_master = nullptr;
        releaseEngine();
        return false;
    }
    code = FAudio_StartEngine(g_engine);
    if (failed("FAudio_StartEngine", code)) {
        releaseEngine();
        return false;
    }
    g_channels = kChannels;
    auto* engine = new FAudioEngine(g_engine, g_master, kChannels);
    g_realEngine = engine;
    uint32_t frames = 0, rate = 0;
    FAudio_GetProcessingQuantum(g_engine, &frames, &rate);
    {
        std::lock_guard lk(g_restMutex);
        g_rest = RestState{};
        // Floats in one pass: a quantum of 480 frames on 8 channels gives 3840.
        g_rest.samples = frames * kChannels;
        g_restEngine = engine;
    }
    // Installed last, after g_rest and g_restEngine are set, so the first pass through
    // mixProcedure already knows its output size.
    FAudio_SetEngineProcedureEXT(g_engine, mixProcedure, nullptr);
    return true;
}

bool hasDevice()
{
    std::lock_guard lk(g_mutex);
    return g_engine != nullptr;
}

uint32_t masteringChannels()
{
    std::lock_guard lk(g_mutex);
    return g_channels;
}

void destroyOnVoiceThread(std::function<void()> destroy)
{
    voiceThread().queue(std::move(destroy));
}

void flushVoiceThread()
{
    voiceThread().flush();
}

// Flushes first, so queued destructions still find a live engine. The flush runs without g_mutex
// because a queued call may use audioEngine(), which takes that lock. The thread stops last.
void shutdownXAudio2()
{
    voiceThread().flush();
    {
        std::lock_guard lk(g_mutex);
        releaseEngine();
    }
    voiceThread().stop();
}

// An installed test engine wins over the real one and is found without taking g_mutex. The result
// is null when neither exists.
AudioEngine* audioEngine()
{
    if (AudioEngine* e = g_testEngine.load()) return e;
    std::lock_guard lk(g_mutex);
    return g_realEngine;
}

// Returns the engine it replaces without deleting it, and null brings the real engine back.
AudioEngine* replaceAudioEngine(AudioEngine* engine) { return g_testEngine.exchange(engine); }

// Both hooks are cleared first, and end is stored before begin, so a pass that finds the new begin
// also finds the matching end. Null turns a hook off.
void setMixHook(void (*begin)(void*), void (*end)(void*), void* user)
{
    g_mixBegin = nullptr;
    g_mixEnd = nullptr;
    g_mixUser = user;
    g_mixEnd = end;
    g_mixBegin = begin;
}

// Drives a reverb by hand, with no engine or device, and collects what each step wrote. The same
// steps can be run with and without the resting wrapper to compare the results. If creation fails,
// the run comes back empty.
ReverbRun runReverbForTests(const std::vector<ReverbStep>& steps, uint32_t maxFrames, bool skipAtRest)
{
    ReverbRun run;
    FAPO* fapo = nullptr;
    if (FAudioCreateReverb(&fapo, 0) != 0) return run;
    if (skipAtRest) fapo = wrapResting(fapo);
    FAudioWaveFormatEx format{};
    format.wFormatTag = kTagFloat;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 32;
    // Two channels of 4-byte floats make 8 bytes per frame.
    format.nBlockAlign = 8;
    format.nAvgBytesPerSec = 48000 * 8;
    const FAPOLockForProcessBufferParameters lock{&format, maxFrames};
    if (fapo->LockForProcess(fapo, 1, &lock, 1, &lock) == 0) {
        std::vector<float> in(size_t(maxFrames) * 2), out(in.size());
        for (const ReverbStep& step : steps) {
            if (step.reset) fapo->Reset(fapo);
            if (step.parameters) fapo->SetParameters(fapo, &*step.parameters, sizeof *step.parameters);
            // Steps hold interleaved stereo, so 2000 floats are 1000 frames, cut to 480 if
            // maxFrames is 480. Samples beyond the limit are dropped.
            const uint32_t frames = std::min<uint32_t>(uint32_t(step.frames.size() / 2), maxFrames);
            std::copy_n(step.frames.begin(), size_t(frames) * 2, in.begin());
            std::fill(out.begin(), out.end(), -1.0f);  // every output sample must be written
            FAPOProcessBufferParameters source{in.data(), FAPO_BUFFER_VALID, frames};
            FAPOProcessBufferParameters target{out.data(), FAPO_BUFFER_VALID, frames};
            fapo->Process(fapo, 1, &source, 1, &target, 1);
            // Takes the frame count that the effect reported, not the one requested, so a block
            // cut short shows up in the output.
            run.output.insert(run.output.end(), out.begin(), out.begin() + size_t(target.ValidFrameCount) * 2);
            run.valid.push_back(target.BufferFlags == FAPO_BUFFER_VALID);
        }
        fapo->UnlockForProcess(fapo);
    }
    // Only valid on a wrapped effect, since the cast assumes a RestingEffect, and it has to be
    // read before Release deletes the wrapper.
    if (skipAtRest) run.skipped = resting(fapo)->skipped;
    fapo->Release(fapo);
    return run;
}

// The user pointer is stored before the observer, so a pass that sees the new observer also loads
// its pointer.
void setPassObserverForTests(void (*observer)(const float*, uint32_t, bool, void*), void* user)
{
    g_passObserver = nullptr;
    g_passObserverUser = user;
    g_passObserver = observer;
}

void setSkipPassesAtRestForTests(bool skip) { g_skipAtRest = skip; }

void failNextInitForTests(uint32_t code)
{
    std::lock_guard lk(g_mutex);
    g_injectedFailure = code;
}

}  // namespace plat::audio
