#include "platform/audio/audio.h"

#include <FAPOBase.h>
#include <FAudio.h>
#include <FAudioFX.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "platform/audio/audio_engine.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/os.h"

namespace plat::audio {

namespace {

// The thread that destroys voices: callbacks and the sound lock never meet it.
class VoiceDestructorThread {
public:
    void start()
    {
        std::lock_guard lk(mutex_);
        if (thread_.joinable()) return;
        quit_ = false;
        thread_ = std::thread([this] { loop(); });
    }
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
    void flush()
    {
        std::unique_lock lk(mutex_);
        uint64_t target = queued_;
        cv_.wait(lk, [&] { return done_ >= target || !thread_.joinable(); });
    }
    void stop()
    {
        std::thread t;
        {
            std::lock_guard lk(mutex_);
            quit_ = true;
            cv_.notify_all();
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
            cv_.wait(lk, [&] { return quit_ || !calls_.empty(); });
            if (calls_.empty()) return;  // quit with nothing left
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lk.unlock();
            call();
            lk.lock();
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
uint32_t g_injectedFailure = 0;
AudioEngine* g_realEngine = nullptr;
std::atomic<AudioEngine*> g_testEngine{nullptr};

// Measurement hooks around every mixing pass (read by the mixer thread).
std::atomic<void (*)(void*)> g_mixBegin{nullptr};
std::atomic<void (*)(void*)> g_mixEnd{nullptr};
std::atomic<void*> g_mixUser{nullptr};

void mixProcedure(FAudioEngineCallEXT defaultProc, FAudio* audio, float* output, void*)
{
    void* user = g_mixUser.load();
    if (auto begin = g_mixBegin.load()) begin(user);
    defaultProc(audio, output);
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
    FAudioVoiceCallback callbacks{onBufferEnd, onNothingContext, onNothingContext, onStreamEnd,
                                  onError, onNothing, onPassStart};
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
    p.MinInputBufferCount = p.MaxInputBufferCount = 1;
    p.MinOutputBufferCount = p.MaxOutputBufferCount = 1;
    return p;
}
const FAPORegistrationProperties kProcessorProperties = makeProcessorProperties();

struct ProcessorFAPO {
    FAPOBase base;  // first: FAudio sees the object as its FAPO
    std::shared_ptr<EffectProcessor> processor;
    std::vector<uint8_t> blocks;
    std::atomic<bool> hasParameters{false};
};

void FAPOCALL processorFree(void* fapo) { delete static_cast<ProcessorFAPO*>(fapo); }

void FAPOCALL processorOnSet(FAPOBase* fapo, const void*, uint32_t)
{
    reinterpret_cast<ProcessorFAPO*>(fapo)->hasParameters = true;
}

uint32_t FAPOCALL processorInitialize(void*, const void*, uint32_t) { return 0; }
void FAPOCALL processorReset(void*) {}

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
    const uint8_t* params = FAPOBase_BeginProcess(&self->base);
    const bool valid = self->processor->process(self->hasParameters ? params : nullptr,
                                                static_cast<const float*>(in->pBuffer),
                                                static_cast<float*>(out->pBuffer), in->ValidFrameCount,
                                                in->BufferFlags == FAPO_BUFFER_VALID);
    FAPOBase_EndProcess(&self->base);
    out->ValidFrameCount = in->ValidFrameCount;
    out->BufferFlags = valid ? FAPO_BUFFER_VALID : FAPO_BUFFER_SILENT;
}

FAPO* makeProcessorFAPO(std::shared_ptr<EffectProcessor> processor)
{
    auto* self = new ProcessorFAPO;
    self->processor = std::move(processor);
    const uint32_t size = std::max<uint32_t>(self->processor->parameterSize(), 1);
    self->blocks.assign(size_t(size) * 3, 0);
    CreateFAPOBase(&self->base, &kProcessorProperties, self->blocks.data(), size, 0);
    self->base.base.Initialize = processorInitialize;
    self->base.base.Reset = processorReset;
    self->base.base.LockForProcess = processorLock;
    self->base.base.Process = processorProcess;
    self->base.Destructor = processorFree;
    self->base.OnSetParameters = processorOnSet;
    return &self->base.base;
}

// ------------------------------------------------------------ FAudio engine

class FAudioEngine : public AudioEngine {
public:
    FAudioEngine(FAudio* audio, FAudioMasteringVoice* master, uint32_t channels) : audio_(audio)
    {
        voices_[1] = Entry{reinterpret_cast<FAudioVoice*>(master), channels, nullptr};
    }
    ~FAudioEngine() override
    {
        std::lock_guard lk(mutex_);
        for (auto& [id, fapo] : effects_) fapo->Release(fapo);
    }

    VoiceId masterVoice() override { return 1; }
    uint32_t voiceChannels(VoiceId voice) override
    {
        std::lock_guard lk(mutex_);
        auto it = voices_.find(voice);
        return it == voices_.end() ? 0 : it->second.channels;
    }

    VoiceId createSourceVoice(const WaveFormat& format, float maxRatio, VoiceCallback* callback) override
    {
        if (format.channels < 1 || format.channels > kMaxChannels || format.rate < 1000 || format.rate > 200000 ||
            !(format.bits == 8 || format.bits == 16 || format.bits == 32))
            return 0;
        FAudioWaveFormatEx f{};
        f.wFormatTag = format.tag;
        f.nChannels = format.channels;
        f.nSamplesPerSec = format.rate;
        f.wBitsPerSample = format.bits;
        f.nBlockAlign = uint16_t(format.blockAlign());
        f.nAvgBytesPerSec = format.rate * f.nBlockAlign;
        auto* adapter = callback ? new CallbackAdapter : nullptr;
        if (adapter) adapter->target = callback;
        FAudioSourceVoice* voice = nullptr;
        if (FAudio_CreateSourceVoice(audio_, &voice, &f, 0, std::clamp(maxRatio, kMinFrequencyRatio, kMaxFrequencyRatio),
                                     adapter ? &adapter->callbacks : nullptr, nullptr, nullptr) != 0) {
            delete adapter;
            return 0;
        }
        return add(Entry{voice, format.channels, adapter});
    }

    VoiceId createSubmixVoice(uint32_t channels, uint32_t rate, uint32_t stage, const std::vector<VoiceId>& sends,
                              const std::vector<EffectSlot>& chain) override
    {
        if (channels < 1 || channels > kMaxChannels || rate < 1000 || rate > 200000) return 0;
        std::vector<FAudioSendDescriptor> sendList;
        std::vector<FAudioEffectDescriptor> effects;
        if (!resolveSends(sends, sendList) || !resolveChain(chain, effects)) return 0;
        FAudioVoiceSends s{uint32_t(sendList.size()), sendList.data()};
        FAudioEffectChain e{uint32_t(effects.size()), effects.data()};
        FAudioSubmixVoice* voice = nullptr;
        if (FAudio_CreateSubmixVoice(audio_, &voice, channels, rate, 0, stage, sends.empty() ? nullptr : &s,
                                     effects.empty() ? nullptr : &e) != 0)
            return 0;
        return add(Entry{voice, channels, nullptr});
    }

    void destroyVoice(VoiceId id) override
    {
        Entry e;
        {
            std::lock_guard lk(mutex_);
            auto it = voices_.find(id);
            if (it == voices_.end() || id == masterVoice()) return;
            e = it->second;
            voices_.erase(it);
        }
        FAudioVoice_DestroyVoice(e.voice);
        delete e.adapter;
    }

    void start(VoiceId id, uint32_t op) override
    {
        if (auto* v = voice(id)) FAudioSourceVoice_Start(v, 0, op);
    }
    void stop(VoiceId id, uint32_t op) override
    {
        if (auto* v = voice(id)) FAudioSourceVoice_Stop(v, 0, op);
    }
    void flushSourceBuffers(VoiceId id) override
    {
        if (auto* v = voice(id)) FAudioSourceVoice_FlushSourceBuffers(v);
    }
    bool submitSourceBuffer(VoiceId id, const AudioBuffer& b) override
    {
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
        fb.pContext = b.context;
        return FAudioSourceVoice_SubmitSourceBuffer(v, &fb, nullptr) == 0;
    }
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
        if (auto* v = voice(id)) FAudioSourceVoice_SetFrequencyRatio(v, ratio, op);
    }
    void setOutputMatrix(VoiceId id, VoiceId destination, uint32_t sourceChannels, uint32_t destinationChannels,
                         const float* matrix, uint32_t op) override
    {
        FAudioVoice* v = anyVoice(id);
        FAudioVoice* d = anyVoice(destination);
        if (!v || !d || sourceChannels != voiceChannels(id) || destinationChannels != voiceChannels(destination)) return;
        FAudioVoice_SetOutputMatrix(v, d, sourceChannels, destinationChannels, matrix, op);
    }
    void setOutputVoices(VoiceId id, const std::vector<VoiceId>& sends) override
    {
        FAudioVoice* v = anyVoice(id);
        std::vector<FAudioSendDescriptor> list;
        if (!v || !resolveSends(sends, list)) return;
        FAudioVoiceSends s{uint32_t(list.size()), list.data()};
        FAudioVoice_SetOutputVoices(v, &s);
    }
    void setEffectChain(VoiceId id, const std::vector<EffectSlot>& chain) override
    {
        FAudioVoice* v = anyVoice(id);
        std::vector<FAudioEffectDescriptor> effects;
        if (!v || !resolveChain(chain, effects)) return;
        FAudioEffectChain e{uint32_t(effects.size()), effects.data()};
        FAudioVoice_SetEffectChain(v, effects.empty() ? nullptr : &e);
    }
    void setEffectParameters(VoiceId id, uint32_t index, const void* parameters, uint32_t size, uint32_t op) override
    {
        if (FAudioVoice* v = anyVoice(id)) FAudioVoice_SetEffectParameters(v, index, parameters, size, op);
    }
    void commitChanges(uint32_t op) override { FAudio_CommitOperationSet(audio_, op); }

    EffectId createReverb() override
    {
        FAPO* fapo = nullptr;
        if (FAudioCreateReverb(&fapo, 0) != 0) return 0;
        return addEffect(fapo);
    }
    EffectId createProcessor(std::shared_ptr<EffectProcessor> processor) override
    {
        if (!processor) return 0;
        return addEffect(makeProcessorFAPO(std::move(processor)));
    }
    void releaseEffect(EffectId id) override
    {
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
        CallbackAdapter* adapter = nullptr;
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
    VoiceId nextId_ = 2;
    EffectId nextEffect_ = 1;
};

bool failed(const char* call, uint32_t code)
{
    if (code == 0) return false;
    std::fprintf(stderr, "ERROR: %s (%X)\n", call, code);
    return true;
}

void releaseEngine()
{
    delete g_realEngine;
    g_realEngine = nullptr;
    if (g_master) FAudioVoice_DestroyVoice(g_master);
    g_master = nullptr;
    if (g_engine) FAudio_Release(g_engine);
    g_engine = nullptr;
    g_channels = 0;
}

}  // namespace

bool initXAudio2()
{
    std::lock_guard lk(g_mutex);
    if (g_engine) return true;
    voiceThread().start();

    uint32_t code = g_injectedFailure;
    g_injectedFailure = 0;
    if (code == 0) code = FAudioCreate(&g_engine, 0, FAUDIO_DEFAULT_PROCESSOR);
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
    g_realEngine = new FAudioEngine(g_engine, g_master, kChannels);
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

void shutdownXAudio2()
{
    voiceThread().flush();
    {
        std::lock_guard lk(g_mutex);
        releaseEngine();
    }
    voiceThread().stop();
}

AudioEngine* audioEngine()
{
    if (AudioEngine* e = g_testEngine.load()) return e;
    std::lock_guard lk(g_mutex);
    return g_realEngine;
}

AudioEngine* replaceAudioEngine(AudioEngine* engine) { return g_testEngine.exchange(engine); }

void setMixHook(void (*begin)(void*), void (*end)(void*), void* user)
{
    g_mixBegin = nullptr;
    g_mixEnd = nullptr;
    g_mixUser = user;
    g_mixEnd = end;
    g_mixBegin = begin;
}

void failNextInitForTests(uint32_t code)
{
    std::lock_guard lk(g_mutex);
    g_injectedFailure = code;
}

}  // namespace plat::audio
