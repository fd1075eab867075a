#include "platform/audio/audio.h"

#include <FAudio.h>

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

bool failed(const char* call, uint32_t code)
{
    if (code == 0) return false;
    std::fprintf(stderr, "ERROR: %s (%X)\n", call, code);
    return true;
}

void releaseEngine()
{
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

void failNextInitForTests(uint32_t code)
{
    std::lock_guard lk(g_mutex);
    g_injectedFailure = code;
}

}  // namespace plat::audio
