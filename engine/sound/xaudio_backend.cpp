/*
 * Drives the XAudio2 source voices behind the hardware channels, the sample buffers they play and
 * the submix buses they feed. Shared state sits behind the sound lock: the outermost audioLock
 * opens an operation set and handles waiting reports, and the outermost audioUnlock commits the
 * set, so the changes tagged with it take effect together. The mixer thread takes no lock here and
 * just posts reports to an atomic list. Voices are destroyed on a separate voice thread.
 * Initialisation must supply an engine before a voice or bus can be made, and shutdown removes
 * source voices before submixes.
 */
#include "engine/sound/xaudio_backend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/sound/sound_channels.h"
#include "engine/sound/sound_loader.h"
#include "platform/audio/audio.h"
#include "platform/os/os.h"

namespace Ozra {

namespace pa = plat::audio;

namespace {

// ----------------------------------------------------------- callback reports

// What the mixer thread reports; handled by the next holder of the sound lock.
struct Report {
    enum Kind { kBufferEnd, kStreamEnd } kind;
    int channel;
    uint32_t generation;
    uintptr_t context;
    Report* next = nullptr;
};

// A lock-free stack: the newest report is on top, and drainReports takes the whole list in one
// exchange, so single nodes are never popped while others are pushed.
std::atomic<Report*> g_reports{nullptr};

void postReport(Report* r)
{
    r->next = g_reports.load(std::memory_order_relaxed);
    // A failed exchange reloads r->next with the current top, so the empty loop body is enough.
    // The release order makes the report's fields visible to the acquire in drainReports.
    while (!g_reports.compare_exchange_weak(r->next, r, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

// The callback object of one source voice: it only posts reports.
class VoiceEvents : public pa::VoiceCallback {
public:
    // Both values are fixed for the life of the object, so the mixer thread can read them without
    // the lock. The generation lets handle tell this voice's reports from those of a later one on
    // the same channel.
    VoiceEvents(int channel, uint32_t generation) : channel_(channel), generation_(generation) {}
    void onBufferEnd(void* context) override
    {
        postReport(new Report{Report::kBufferEnd, channel_, generation_, reinterpret_cast<uintptr_t>(context)});
    }
    void onStreamEnd() override { postReport(new Report{Report::kStreamEnd, channel_, generation_, 0}); }

private:
    const int channel_;
    const uint32_t generation_;
};

struct Backend {
    plat::os::CriticalSection lock;
    int depth = 0;           // guarded by lock
    // Non-zero only while the lock is held; it tags the deferred engine calls of one locked
    // section.
    uint32_t operationSet = 0;
    uint32_t operationCounter = 0;
    pa::AudioEngine* engine = nullptr;
    int channelCount = 0;
    std::vector<XABus*> buses;  // live submix buses
};

Backend& backend()
{
    static Backend* b = new Backend;  // outlives static destructors
    return *b;
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
// Non-finite levels become silence; negative ones are kept, within the engine's limit.
float clampLevel(float v) { return std::clamp(finiteOr(v, 0.0f), -pa::kMaxVolumeLevel, pa::kMaxVolumeLevel); }

// ------------------------------------------------------------------ XAVoice

struct StreamBuffers {
    uint8_t blocks[2][kStreamBlockBytes];
    // Kept packed to the front: taking a block turns {0, 1} into {1, -1} and then {-1, -1}, and a
    // finished block goes into the first gap.
    int freeSlots[2] = {0, 1};  // block indices, -1 empty
    // Once set, streamStatus returns -1 and the feeding thread stops.
    bool ended = false;
};

// Carries the end-of-stream flag when no data is left. Being static, it can be read by the mixer
// even after the stream blocks are gone.
const uint8_t kSilentBlock[128] = {};

// One hardware channel, reused for many sounds. The object persists while the engine voice behind
// it comes and goes, so its methods must cope with source_ being 0.
class XAVoice : public HWVoice {
public:
    explicit XAVoice(int index) : index_(index) {}

    void setPlayState(int state) override;
    int playState() override { return state_; }
    void setFrequencyRatio(float ratio) override;
    void setOutputLevels(const float levels[8], int output) override;
    void setPosition(float seconds) override;
    float position() override;
    float length() override;
    void bindSource(HWBuffer* buffer, int indexInChain, bool loop) override;
    void setupStreaming(int channels, int rate) override;
    int streamStatus(int& format) override;
    void submitStreamData(const void* data, int bytes) override;
    void setOutputBuses(XABus* const* buses, int count) override;
    bool hasSource() override
    {
        AudioLockGuard guard;
        return source_ != 0;
    }

    void handle(const Report& r);
    // Drops the source voice and the stream blocks (shut-down).
    void reset();
    bool sendsTo(const XABus* bus) const { return std::find(std::begin(buses_), std::end(buses_), bus) != std::end(buses_); }
    void dropBus(const XABus* bus);

private:
    bool createSource(const pa::WaveFormat& format);
    // The voice and then its stream blocks go to the destructor thread: the mixer may still read the blocks.
    void retireSource();

    const int index_;
    pa::VoiceId source_ = 0;
    pa::WaveFormat format_;
    // 0 is stopped, 1 paused and 2 playing.
    int state_ = 0;
    // asCreated_ keeps the buffer's own length and loop for position arithmetic; working_ is the
    // copy that is submitted, changed by looping and seeking.
    pa::AudioBuffer asCreated_;
    pa::AudioBuffer working_;
    // True while working_ is queued on the voice, so that resuming from a pause does not queue it
    // twice.
    bool submitted_ = false;
    float frequencyRatio_ = 1.0f;
    // The index is the output number that setOutputLevels takes.
    XABus* buses_[8] = {};
    StreamBuffers* stream_ = nullptr;
    // The engine's played-sample count minus the position in the buffer, set when seeking.
    int64_t positionBase_ = 0;
    // Raised both when a voice is created and when it is retired, so reports from an earlier voice
    // do not match.
    uint32_t generation_ = 0;
    VoiceEvents* events_ = nullptr;
};

XAVoice** voiceTable()
{
    // Built on first use and not freed, so pointers from channelVoice stay valid across shutdown
    // and a new start.
    static XAVoice** table = [] {
        auto** t = new XAVoice*[kMaxHardwareChannels];
        for (int i = 0; i < kMaxHardwareChannels; ++i) t[i] = new XAVoice(i);
        return t;
    }();
    return table;
}

// On failure source_ stays 0, which the other methods take as having no voice.
bool XAVoice::createSource(const pa::WaveFormat& format)
{
    pa::AudioEngine* e = backend().engine;
    if (!e) return false;
    format_ = format;
    events_ = new VoiceEvents(index_, ++generation_);
    source_ = e->createSourceVoice(format, pa::kMaxFrequencyRatio, events_);
    if (!source_) {
        delete events_;
        events_ = nullptr;
        return false;
    }
    std::fill(std::begin(buses_), std::end(buses_), nullptr);
    // The recorded output is the master bus until setOutputBuses chooses others.
    buses_[0] = masterBus();
    positionBase_ = 0;
    // The ratio may have been set while there was no voice, so it is applied to the new one.
    if (frequencyRatio_ != 1.0f) e->setFrequencyRatio(source_, frequencyRatio_, currentOperationSet());
    return true;
}

// Clears the members first and passes the old pointers on by value, so the channel can be bound
// again at once while the old voice is still being destroyed.
void XAVoice::retireSource()
{
    pa::AudioEngine* e = backend().engine;
    const pa::VoiceId id = source_;
    StreamBuffers* stream = stream_;
    VoiceEvents* events = events_;
    source_ = 0;
    stream_ = nullptr;
    events_ = nullptr;
    ++generation_;  // reports of the old voice are stale from here on
    // With no engine voice nothing can be reading the blocks, so they are deleted directly.
    if (!id) {
        delete stream;
        delete events;
        return;
    }
    // The callback object goes along too, since the mixer may call it until destroyVoice has
    // finished.
    pa::destroyOnVoiceThread([e, id, stream, events] {
        if (e) e->destroyVoice(id);
        delete stream;
        delete events;
    });
}

void XAVoice::reset()
{
    // Operation set 0 stops the voice at once instead of waiting for the commit.
    if (source_) backend().engine->stop(source_, 0);
    retireSource();
    state_ = 0;
    submitted_ = false;
    std::fill(std::begin(buses_), std::end(buses_), nullptr);
}

void XAVoice::setPlayState(int state)
{
    AudioLockGuard guard;
    // Asking for the current state does nothing, so stopping twice does not release the channel
    // twice.
    if (state == state_) return;
    state_ = state;
    if (!source_) return;
    pa::AudioEngine* e = backend().engine;
    const uint32_t op = currentOperationSet();
    switch (state) {
    case 0:
        e->stop(source_, op);
        // Stopping alone would leave the buffers queued; a pause relies on exactly that to resume
        // where it was.
        e->flushSourceBuffers(source_);
        submitted_ = false;
        releaseEndedChannelChain(index_, this);
        retireSource();
        break;
    case 1:
        e->stop(source_, op);
        break;
    case 2:
        // Streamed voices get their data through submitStreamData; an in-memory buffer is queued
        // on the first start or after a seek made while not playing.
        if (!stream_ && !submitted_) {
            e->submitSourceBuffer(source_, working_);
            submitted_ = true;
        }
        e->start(source_, op);
        break;
    default:
        break;
    }
}

void XAVoice::setFrequencyRatio(float ratio)
{
    AudioLockGuard guard;
    frequencyRatio_ = std::clamp(finiteOr(ratio, 1.0f), pa::kMinFrequencyRatio, pa::kMaxFrequencyRatio);
    if (source_) backend().engine->setFrequencyRatio(source_, frequencyRatio_, currentOperationSet());
}

// Each destination channel has a row of S source columns. A mono source goes to every destination
// at its level. A stereo source feeds left to 0 and right to 1, and both to 3 when the bus has
// more than five channels. Stereo into two channels with levels 0.5 and 0.25 gives the rows (0.5,
// 0) and (0, 0.25).
void XAVoice::setOutputLevels(const float levels[8], int output)
{
    AudioLockGuard guard;
    if (!source_ || output < 0 || output >= 8 || !buses_[output]) return;
    XABus* bus = buses_[output];
    // The bus creates its engine voice lazily, and the matrix call needs its id.
    bus->ensureVoice();
    const int D = bus->channels(), S = format_.channels;
    if (D < 1 || D > 8 || S < 1 || S > 8) return;
    float matrix[64] = {};
    for (int d = 0; d < D; ++d) {
        float base[8] = {};
        if (S == 1) base[0] = 1.0f;
        else if (S == 2 && D > 1) {
            if (d == 0) base[0] = 1.0f;
            if (d == 1) base[1] = 1.0f;
            if (D > 5 && d == 3) base[0] = base[1] = 1.0f;
        }
        for (int s = 0; s < S; ++s) matrix[d * S + s] = base[s] * clampLevel(levels[d]);
    }
    backend().engine->setOutputMatrix(source_, bus->voice(), uint32_t(S), uint32_t(D), matrix, currentOperationSet());
}

void XAVoice::setOutputBuses(XABus* const* buses, int count)
{
    AudioLockGuard guard;
    if (!source_) return;
    count = std::clamp(count, 0, 8);
    std::vector<pa::VoiceId> sends;
    std::fill(std::begin(buses_), std::end(buses_), nullptr);
    for (int i = 0; i < count; ++i) {
        // A null entry sends nothing but keeps its number, so later outputs still match the
        // caller's indices.
        if (!buses[i]) continue;
        buses[i]->ensureVoice();
        buses_[i] = buses[i];
        sends.push_back(buses[i]->voice());
    }
    backend().engine->setOutputVoices(source_, sends);
}

void XAVoice::dropBus(const XABus* bus)
{
    XABus* kept[8];
    int n = 0;
    for (XABus* b : buses_)
        if (b && b != bus) kept[n++] = b;
    // A voice that loses its last bus falls back to the master. The remaining buses move up:
    // dropping A from {A, B} leaves B as output 0.
    if (n == 0) kept[n++] = masterBus();
    setOutputBuses(kept, n);
}

void XAVoice::setPosition(float seconds)
{
    AudioLockGuard guard;
    if (!source_ || stream_) return;
    pa::AudioEngine* e = backend().engine;
    const bool playing = state_ == 2;
    // Stopped at once, because XAudio2 does not flush the buffer being played while the voice is
    // running.
    if (playing) e->stop(source_, 0);
    const uint64_t played = e->samplesPlayed(source_);
    e->flushSourceBuffers(source_);
    submitted_ = false;
    const int64_t length = asCreated_.playLength;
    // Past the end or before the start: the last frame.
    int64_t restart = std::isnan(seconds) ? 0 : int64_t(std::clamp(double(format_.rate) * seconds, -1.0, 9.0e15));
    if (restart < 0 || restart > length - 1) restart = std::max<int64_t>(length - 1, 0);
    // XMA2 can start only on a multiple of 128 samples, so frame 1000 becomes 896.
    if (format_.tag == pa::kTagXma2) restart -= restart % 128;
    working_.playBegin = uint32_t(restart);
    working_.playLength = uint32_t(length - restart);
    // The played count runs on across the seek. With 10000 played and a restart at 4000 the base
    // is 6000, so 500 samples later position sees 4500.
    positionBase_ = int64_t(played) - restart;
    // A voice that is not playing stays unsubmitted; setPlayState queues the shortened buffer on
    // the next start.
    if (playing) {
        e->submitSourceBuffer(source_, working_);
        submitted_ = true;
        e->start(source_, currentOperationSet());
    }
}

float XAVoice::position()
{
    AudioLockGuard guard;
    if (!source_ || format_.rate == 0) return 0.0f;
    const uint64_t played = backend().engine->samplesPlayed(source_);
    // Plain played time for a stream: seeks and source changes are accounted for by
    // StreamQueue::adjustPosition.
    if (stream_) return float(double(played) / format_.rate);
    const int64_t period = asCreated_.loopLength ? asCreated_.loopLength : asCreated_.playLength;
    int64_t at = int64_t(played) - positionBase_;
    // Folds repeated passes back into the sound: looping 1000 frames from 0, a count of 2300 reads
    // as 300.
    if (period > 0) at %= period;
    return float(double(at) / format_.rate);
}

float XAVoice::length()
{
    AudioLockGuard guard;
    if (!source_ || stream_ || format_.rate == 0) return 0.0f;
    return float(double(asCreated_.playLength) / format_.rate);
}

// Replaces whatever the channel held; a null buffer just leaves it empty. Playback waits for
// setPlayState.
void XAVoice::bindSource(HWBuffer* buffer, int, bool loop)
{
    AudioLockGuard guard;
    if (source_ || stream_) retireSource();
    auto* b = static_cast<XABuffer*>(buffer);
    if (!b) return;
    if (!createSource(b->format())) return;
    asCreated_ = working_ = b->descriptor();
    // Without looping, XAudio2 wants the loop fields at zero. asCreated_ still has them for
    // position.
    if (loop) working_.loopCount = pa::kLoopInfinite;
    else working_.loopBegin = working_.loopLength = 0;
    submitted_ = false;
}

void XAVoice::setupStreaming(int channels, int rate)
{
    AudioLockGuard guard;
    if (source_ || stream_) retireSource();
    if (channels < 1 || channels > 8 || rate <= 0) return;
    pa::WaveFormat f;
    f.tag = pa::kTagPcm;
    f.channels = uint16_t(channels);
    f.rate = uint32_t(rate);
    f.bits = 16;
    if (!createSource(f)) return;
    stream_ = new StreamBuffers;
    // A stream has no fixed buffer, so the descriptors are cleared of the previous sound's length
    // and loop.
    asCreated_ = working_ = pa::AudioBuffer{};
    submitted_ = false;
}

// Returns -1 when there is no stream or it has ended, 0 while both blocks are queued, else the
// number of bytes one block holds.
int XAVoice::streamStatus(int& format)
{
    AudioLockGuard guard;
    format = kSampleS16;
    if (!stream_ || !source_ || stream_->ended) return -1;
    return stream_->freeSlots[0] >= 0 ? kStreamBlockBytes : 0;
}

void XAVoice::submitStreamData(const void* data, int bytes)
{
    AudioLockGuard guard;
    if (!stream_ || !source_) return;
    pa::AudioBuffer b;
    const uint32_t align = std::max<uint32_t>(format_.blockAlign(), 1);
    if (bytes > 0) {
        const int block = stream_->freeSlots[0];
        // With both blocks queued the data is dropped, so callers ask streamStatus first.
        if (block < 0) return;
        stream_->freeSlots[0] = stream_->freeSlots[1];
        stream_->freeSlots[1] = -1;
        const uint32_t n = uint32_t(std::min(bytes, kStreamBlockBytes));
        if (stream_->ended) {
            std::memset(stream_->blocks[block], 0, n);
            b.flags = pa::kEndOfStream;
        } else {
            // Copied because the mixer reads the block after this call returns, when the caller's
            // memory may be gone.
            std::memcpy(stream_->blocks[block], data, n);
        }
        b.bytes = n;
        b.data = stream_->blocks[block];
        b.playLength = n / align;
        // Contexts 1 and 2 name the blocks, leaving 0 for buffers that belong to no block.
        b.context = reinterpret_cast<void*>(uintptr_t(block + 1));
    } else {
        // Zero bytes mean the source is used up. The short silent buffer carries the flag whose
        // report later releases the channel; for 16-bit stereo it lasts 128 / 4 = 32 frames.
        stream_->ended = true;
        b.flags = pa::kEndOfStream;
        b.bytes = sizeof kSilentBlock;
        b.data = kSilentBlock;
        b.playLength = sizeof kSilentBlock / align;
    }
    backend().engine->submitSourceBuffer(source_, b);
}

void XAVoice::handle(const Report& r)
{
    if (r.generation != generation_ || !source_) return;
    if (r.kind == Report::kStreamEnd) {
        releaseEndedChannelChain(index_, this);
        return;
    }
    // Only this voice's own stream blocks come back; in-memory buffers and the end block do not.
    if (!stream_ || (r.context != 1 && r.context != 2)) return;
    const int block = int(r.context) - 1;
    // A block already listed as free is ignored, since listing it twice would let two submissions
    // share its memory.
    if (stream_->freeSlots[0] == block || stream_->freeSlots[1] == block) return;
    if (stream_->freeSlots[0] < 0) stream_->freeSlots[0] = block;
    else stream_->freeSlots[1] = block;
}

// Runs with the sound lock held. The list arrives newest first and is reversed, so a voice's
// reports are handled in the order they happened.
void drainReports()
{
    Report* list = g_reports.exchange(nullptr, std::memory_order_acquire);
    Report* ordered = nullptr;
    while (list) {
        Report* next = list->next;
        list->next = ordered;
        ordered = list;
        list = next;
    }
    while (ordered) {
        Report* next = ordered->next;
        // Without an engine the reports are just freed.
        if (backend().engine && ordered->channel >= 0 && ordered->channel < kMaxHardwareChannels)
            voiceTable()[ordered->channel]->handle(*ordered);
        delete ordered;
        ordered = next;
    }
}

}  // namespace

// ----------------------------------------------------------------- sound lock

void audioLock()
{
    Backend& b = backend();
    b.lock.enter();
    // The depth is raised before draining, so locks taken again by the handlers count as nested
    // and do not drain or open a set of their own.
    if (b.depth++ == 0) {
        b.operationSet = ++b.operationCounter;
        // The counter may wrap round to 0, which stands for no set, so that value is skipped.
        if (b.operationSet == 0) b.operationSet = ++b.operationCounter;
        drainReports();
    }
}

void audioUnlock()
{
    Backend& b = backend();
    if (--b.depth == 0) {
        // Committed before the lock is left and only at the outermost level; inner unlocks just
        // count down.
        if (b.engine) b.engine->commitChanges(b.operationSet);
        b.operationSet = 0;
    }
    b.lock.leave();
}

uint32_t currentOperationSet() { return backend().operationSet; }

// ------------------------------------------------------------- start and end

bool initSoundBackend()
{
    // An engine that is already running is reused.
    if (!pa::audioEngine()) pa::initXAudio2();
    return initSoundBackend(pa::audioEngine());
}

bool initSoundBackend(pa::AudioEngine* engine)
{
    if (!engine) return false;
    AudioLockGuard guard;
    Backend& b = backend();
    b.engine = engine;
    b.channelCount = 128;
    resetChannelTable();
    return true;
}

void shutdownSoundBackend()
{
    Backend& b = backend();
    {
        AudioLockGuard guard;
        if (!b.engine) return;
        // Retires every source voice first, since these send to the submixes destroyed further
        // down.
        for (int i = 0; i < kMaxHardwareChannels; ++i) voiceTable()[i]->reset();
        resetChannelTable();
    }
    // Waits until the source voices are really gone; XAudio2 cannot destroy a submix that another
    // voice still sends to.
    pa::flushVoiceThread();
    {
        AudioLockGuard guard;
        // Submixes feed buses of higher stages: the lower stages go first.
        std::vector<XABus*> order = b.buses;
        std::stable_sort(order.begin(), order.end(), [](XABus* x, XABus* y) { return x->stage() < y->stage(); });
        pa::AudioEngine* e = b.engine;
        for (XABus* bus : order) {
            if (!bus->voice_) continue;
            const pa::VoiceId id = bus->voice_;
            // The bus object outlives its voice; with the id at 0, ensureVoice can build a new one
            // after another start.
            bus->voice_ = 0;
            bus->dirty_ = false;
            pa::destroyOnVoiceThread([e, id] { e->destroyVoice(id); });
        }
    }
    pa::flushVoiceThread();
    AudioLockGuard guard;
    // Frees reports posted while the voices were going away; their generations are stale, so they
    // change nothing.
    drainReports();
    b.engine = nullptr;
    b.channelCount = 0;
}

pa::AudioEngine* soundEngine() { return backend().engine; }
int hardwareChannelCount() { return backend().channelCount; }

HWVoice* channelVoice(int index)
{
    if (index < 0 || index >= kMaxHardwareChannels) return nullptr;
    return voiceTable()[index];
}

// ------------------------------------------------------------------ XABuffer

XABuffer* XABuffer::create(int64_t byteSize, int format, int frames, int channels, int loopStart)
{
    int storage = 0;
    if (format == kSampleU8 || format == kSampleS8) storage = kSampleU8;
    else if (format == kSampleS16 || format == kSampleS16Swapped) storage = kSampleS16;
    else if (format == kSampleF32 || format == kSampleF32Swapped) storage = kSampleF32;
    if (!storage || frames <= 0 || channels < 1 || channels > 8) return nullptr;
    const int bits = sampleFormatBits(storage);
    // Computed in 64 bits so the size check sees the true value. 44100 stereo frames of 16 bits
    // make 176400 bytes.
    const int64_t bytes = int64_t(frames) * bits * channels / 8;
    if (bytes > kMaxDecodedBytes) return nullptr;
    (void)byteSize;  // the storage format fixes the size
    auto* b = new XABuffer;
    b->data_ = new (std::nothrow) uint8_t[std::size_t(bytes)];
    if (!b->data_) {
        delete b;
        return nullptr;
    }
    std::memset(b->data_, 0, std::size_t(bytes));
    b->byteSize_ = uint32_t(bytes);
    b->storage_ = storage;
    // Keeps the loop start inside the sound, so the loop length below is at least 1.
    loopStart = std::clamp(loopStart, 0, frames - 1);
    // The flag makes the voice report the stream end after the last pass, which is how a finished
    // sound gives back its channel.
    b->descriptor_.flags = pa::kEndOfStream;
    b->descriptor_.bytes = b->byteSize_;
    b->descriptor_.data = b->data_;
    b->descriptor_.playBegin = 0;
    b->descriptor_.playLength = uint32_t(frames);
    b->descriptor_.loopBegin = uint32_t(loopStart);
    b->descriptor_.loopLength = uint32_t(frames - loopStart);
    b->descriptor_.loopCount = 0;
    b->descriptor_.context = b;
    b->format_.tag = bits == 32 ? pa::kTagFloat : pa::kTagPcm;
    b->format_.channels = uint16_t(channels);
    b->format_.bits = uint16_t(bits);
    return b;
}

XABuffer::~XABuffer() { delete[] data_; }

void XABuffer::release()
{
    // Deleted on the voice thread, where retired voices are destroyed too, because the mixer may
    // still be reading data_.
    pa::destroyOnVoiceThread([this] { delete this; });
}

bool XABuffer::fill(BasicSoundLoader& loader)
{
    // The rate is known only from the loader, so a buffer must be filled before it is bound.
    format_.rate = uint32_t(std::max(loader.rate(), 0));
    const int frames = int(descriptor_.playLength);
    const int got = loader.readAs(data_, frames, storage_);
    if (got < frames) {
        const std::size_t frameBytes = format_.blockAlign();
        // A short or failed read is padded with silence, which is 128 for unsigned 8-bit samples
        // and 0 for the other formats.
        const uint8_t silence = storage_ == kSampleU8 ? 128 : 0;
        std::memset(data_ + std::size_t(std::max(got, 0)) * frameBytes, silence,
                    std::size_t(frames - std::max(got, 0)) * frameBytes);
    }
    return true;
}

// --------------------------------------------------------------------- XABus

XABus* masterBus()
{
    Backend& b = backend();
    if (!b.engine) return nullptr;
    // One static object stands for the master voice; its fields are refreshed on each call, so it
    // follows a newly set engine.
    static XABus bus;
    bus.isMaster_ = true;
    bus.voice_ = b.engine->masterVoice();
    bus.channels_ = int(b.engine->voiceChannels(bus.voice_));
    // Far above the other buses, which count down from their outputs.
    bus.stage_ = 1000000;
    return &bus;
}

// Only describes the bus; ensureVoice creates the engine voice on first use, so effects can be
// registered beforehand. Null outputs are skipped, which moves later ones to lower output numbers.
XABus* createBus(int channels, int rate, XABus* const* outputs, int count)
{
    AudioLockGuard guard;
    Backend& b = backend();
    if (!b.engine || channels < 1 || channels > 8 || rate < 1000 || rate > 200000) return nullptr;
    auto* bus = new XABus;
    bus->channels_ = channels;
    bus->rate_ = rate;
    for (int i = 0; i < count; ++i) {
        if (!outputs[i]) continue;
        bus->outputs_.push_back(outputs[i]);
        // A bus must be mixed before those it feeds, so its stage is below the lowest of them:
        // outputs at 10 and 7 give at most 6.
        bus->stage_ = std::min(bus->stage_, outputs[i]->stage_ - 1);
    }
    b.buses.push_back(bus);
    return bus;
}

XABus::~XABus()
{
    if (isMaster_) return;
    auto& list = backend().buses;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void XABus::release()
{
    AudioLockGuard guard;
    Backend& b = backend();
    if (voice_ && b.engine) {
        // Nothing may keep sending to a voice that goes away.
        for (int i = 0; i < kMaxHardwareChannels; ++i)
            if (voiceTable()[i]->sendsTo(this)) voiceTable()[i]->dropBus(this);
        // Buses feeding this one are rerouted to their remaining outputs before the voice is
        // handed over for destruction.
        for (XABus* other : b.buses) {
            auto& outs = other->outputs_;
            if (std::find(outs.begin(), outs.end(), this) == outs.end()) continue;
            outs.erase(std::remove(outs.begin(), outs.end(), this), outs.end());
            if (other->voice_) {
                std::vector<pa::VoiceId> sends;
                for (XABus* o : outs) sends.push_back(o->voice_);
                b.engine->setOutputVoices(other->voice_, sends);
            }
        }
        pa::AudioEngine* e = b.engine;
        const pa::VoiceId id = voice_;
        pa::destroyOnVoiceThread([e, id] { e->destroyVoice(id); });
        voice_ = 0;
    }
    // Comes after the loop above because the destructor removes the bus from the list being
    // walked.
    delete this;
}

// Creates the engine voice or, if effects changed since, rebuilds its effect chain. Cheap to call
// when nothing has changed.
void XABus::ensureVoice()
{
    AudioLockGuard guard;
    pa::AudioEngine* e = backend().engine;
    if (isMaster_ || !e || (voice_ && !dirty_)) return;
    dirty_ = false;
    std::vector<pa::EffectSlot> chain;
    for (Slot& s : effects_) {
        s.chainIndex = -1;
        if (!s.effect) continue;
        // The chain skips empty slots, so an effect in slot 1 with slot 0 empty has chain index 0.
        // Engine calls need this index, not the slot number.
        s.chainIndex = int(chain.size());
        chain.push_back(pa::EffectSlot{s.effect, true, uint32_t(s.outputChannels)});
    }
    if (voice_) {
        e->setEffectChain(voice_, chain);
        return;
    }
    std::vector<pa::VoiceId> sends;
    for (XABus* o : outputs_) {
        // Outputs are built first because creating the submix needs their ids; the recursion stops
        // at the master.
        o->ensureVoice();
        if (o->voice_) sends.push_back(o->voice_);
    }
    voice_ = e->createSubmixVoice(uint32_t(channels_), uint32_t(rate_), uint32_t(std::max(stage_, 0)), sends, chain);
    if (!voice_) return;
    for (Slot& s : effects_) {
        if (s.pending && s.chainIndex >= 0)
            e->setEffectParameters(voice_, uint32_t(s.chainIndex), s.pending, uint32_t(s.pendingSize),
                                   currentOperationSet());
        // Forgotten once sent, or if the slot holds no effect.
        s.pending = nullptr;
        s.pendingSize = 0;
    }
}

void XABus::setOutputMatrix(int output, const float* matrix)
{
    AudioLockGuard guard;
    ensureVoice();
    pa::AudioEngine* e = backend().engine;
    if (!e || !voice_ || output < 0 || output >= int(outputs_.size())) return;
    XABus* dest = outputs_[std::size_t(output)];
    dest->ensureVoice();
    float clamped[64];
    // The caller's matrix must hold this many values, row by destination: a two-channel bus into
    // eight channels reads 16.
    const int n = channels_ * dest->channels_;
    if (n <= 0 || n > 64) return;
    for (int i = 0; i < n; ++i) clamped[i] = clampLevel(matrix[i]);
    e->setOutputMatrix(voice_, dest->voice_, uint32_t(channels_), uint32_t(dest->channels_), clamped,
                       currentOperationSet());
}

// Sends at once when the slot is in an up-to-date chain; otherwise the parameters wait until the
// chain exists.
void XABus::setEffectParameters(int slot, const void* params, int size)
{
    AudioLockGuard guard;
    if (slot < 0 || slot >= kEffectSlots) return;
    Slot& s = effects_[slot];
    pa::AudioEngine* e = backend().engine;
    if (voice_ && e && !dirty_ && s.chainIndex >= 0) {
        e->setEffectParameters(voice_, uint32_t(s.chainIndex), params, uint32_t(size), currentOperationSet());
        return;
    }
    // Keeps the pointer, not a copy: until the voice is created, the caller's block must stay
    // alive.
    s.pending = params;
    s.pendingSize = size;
    if (voice_ && dirty_) {
        // The chain is rebuilt first so the slot has its index.
        ensureVoice();
        // For a voice that already exists ensureVoice just replaces the chain and does not send
        // waiting parameters, so they are sent here.
        if (s.chainIndex >= 0 && e)
            e->setEffectParameters(voice_, uint32_t(s.chainIndex), params, uint32_t(size), currentOperationSet());
        s.pending = nullptr;
        s.pendingSize = 0;
    }
}

void XABus::registerEffect(int slot, pa::EffectId effect, int outputChannels)
{
    AudioLockGuard guard;
    if (slot < 0 || slot >= kEffectSlots) return;
    // Also clears waiting parameters, so register the effect before setting them.
    effects_[slot] = Slot{effect, -1, outputChannels, nullptr, 0};
    // The chain is not rebuilt yet; several registrations cost one rebuild at the next
    // ensureVoice.
    dirty_ = true;
}

void XABus::unregisterEffect(int slot)
{
    AudioLockGuard guard;
    if (slot < 0 || slot >= kEffectSlots) return;
    effects_[slot] = Slot{0, -1, channels_, nullptr, 0};
    dirty_ = true;
    if (voice_) ensureVoice();  // the effect leaves the running chain now
}

}  // namespace Ozra
