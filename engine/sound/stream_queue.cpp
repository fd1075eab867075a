/*
 * Feeds a streamed hardware voice, or a chain of them, with 16-bit samples decoded on a separate
 * thread. Each step asks the voices for room under the sound lock, decodes without it, then takes
 * it again to hand the block over. Other threads reach the stream through addSource and seek,
 * which leave their data under the queue's own lock for the next fill. The stream lives as long as
 * the stream table names this queue under the channel; once that entry is gone or replaced, the
 * thread ends.
 */
#include "engine/sound/stream_queue.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/sound/sound_loader.h"
#include "engine/sound/xaudio_backend.h"
#include "engineslowlevel/corelib/common/log.h"
#include "engineslowlevel/corelib/common/thread.h"
#include "platform/os/os.h"

namespace Ozra {

namespace {

// Must agree with the kSampleS16 reads in fill and the 16-bit format the voice is set up with,
// since the byte counts derive from it.
constexpr int kStreamBits = 16;

// The detached "audio stream" thread: holds its queue until the stream ends.
class StreamThread : public Thread {
public:
    explicit StreamThread(std::shared_ptr<StreamQueue> queue) : Thread("audio stream", 64), queue_(std::move(queue)) {}

protected:
    int run() override
    {
        queue_->run();
        // Gives up the thread's share; if the table has already let go, the queue is destroyed
        // here.
        queue_.reset();
        return 0;
    }

private:
    std::shared_ptr<StreamQueue> queue_;
};

// Turns seconds into frames, so 1.5 s at 44100 is 66150. NaN and negative times become 0, and the
// cap is applied in double because casting a larger value to int32_t would be undefined.
int32_t framesFor(int rate, float seconds)
{
    const double f = double(rate) * std::max(std::isnan(seconds) ? 0.0f : seconds, 0.0f);
    return int32_t(std::min(f, 2147483647.0));
}

}  // namespace

StreamQueue::StreamQueue(ChannelRef channel, int channels, int rate)
    : channels_(channels), rate_(rate), channel_(channel)
{
}

StreamQueue::~StreamQueue() = default;

std::shared_ptr<StreamQueue> StreamQueue::create(ChannelRef channel, int channels, int rate, bool startThread)
{
    std::shared_ptr<StreamQueue> q(new StreamQueue(channel, channels, rate));
    {
        AudioLockGuard guard;
        int index;
        // The table entry must exist before the thread starts: step compares it with this queue
        // and would otherwise report the end at once.
        if (resolveChannel(channel.handle(), index)) setStreamTableEntry(index, q);
    }
    if (startThread) {
        auto* thread = new StreamThread(q);
        if (!thread->start(true)) delete thread;
    }
    return q;
}

// The offset is converted at the loader's own rate, while seek uses the rate of the queue. A null
// loader changes nothing, so the stream goes on waiting for its first source.
void StreamQueue::addSource(SoundLoader* loader, float offsetSeconds, bool loop)
{
    if (!loader) return;
    const int rate = loader->rate();
    StreamSource s;
    s.loader.reset(loader->clone());
    s.loop = loop;
    s.startFrame = framesFor(rate, offsetSeconds);
    ScopedLock lk(lock_);
    if (s.loader) sources_.push_back(std::move(s));
    // Cleared even if the clone failed: a queue with nothing to play then ends instead of idling
    // for ever.
    waitForSource_ = false;
}

void StreamQueue::seek(float seconds)
{
    ScopedLock lk(lock_);
    // With no source the request is dropped, not kept for a later one. A second seek before the
    // next fill replaces the first.
    if (sources_.empty()) return;
    seekRequested_ = true;
    seekTarget_ = framesFor(rate_, seconds);
}

float StreamQueue::adjustPosition(float hardwareSeconds)
{
    ScopedLock lk(lock_);
    // A seek from frame 96000 to 240000 at 48000 Hz leaves an offset of -144000, so 2 s of played
    // time reads as 5 s.
    return rate_ > 0 ? hardwareSeconds - float(timeOffset_) / float(rate_) : hardwareSeconds;
}

int StreamQueue::sourceCount()
{
    ScopedLock lk(lock_);
    return int(sources_.size());
}

int StreamQueue::timeOffsetFrames()
{
    ScopedLock lk(lock_);
    return timeOffset_;
}

int StreamQueue::fill(void* const* buffers, int frames, bool planar)
{
    uint8_t* cursors[8];
    const int planes = planar ? std::clamp(channels_, 1, 8) : 1;
    for (int c = 0; c < planes; ++c) cursors[c] = static_cast<uint8_t*>(buffers[c]);
    const int frameBytes = planar ? kStreamBits / 8 : kStreamBits / 8 * channels_;
    int done = 0;
    bool justLooped = false;
    while (done < frames) {
        SoundLoader* loader;
        {
            ScopedLock lk(lock_);
            if (sources_.empty()) return done;
            StreamSource& s = sources_.front();
            // The raw pointer stays good after the lock is released: sources are removed only
            // further down in this function, and appending to a deque does not move its elements.
            loader = s.loader.get();
            if (seekRequested_) {
                // A seek asked for by the game thread runs here: only this thread touches the loaders.
                seekRequested_ = false;
                const int32_t b = loader->position();
                // Both counters move by the same distance in opposite directions, so their sum is
                // unchanged. Going from 20 to 80 in a 100-frame source gives offset -60 and 80
                // delivered; after the last 20 frames the sum is 40, the frames really played.
                timeOffset_ += b - seekTarget_;
                framesDelivered_ += seekTarget_ - b;
                // An explicit seek overrides a start offset not yet applied.
                s.seekPending = false;
                loader->seek(seekTarget_);
            }
            if (s.seekPending) {
                loader->seek(s.startFrame);
                s.seekPending = false;
                timeOffset_ -= s.startFrame;
                s.startFrame = 0;
            }
        }
        void* at[8];
        for (int c = 0; c < planes; ++c) at[c] = cursors[c];
        // Decoding runs without the lock, so addSource and seek need not wait for it.
        const int n = planar ? loader->readPlanarAs(at, frames - done, kSampleS16)
                             : loader->readAs(at[0], frames - done, kSampleS16);
        ScopedLock lk(lock_);
        sourcePosition_ = loader->position();
        sourceLength_ = std::max(loader->lengthFrames(), 0);
        if (n > 0) {
            done += n;
            framesDelivered_ += n;
            for (int c = 0; c < planes; ++c) cursors[c] += std::size_t(n) * frameBytes;
            justLooped = false;
            continue;
        }
        timeOffset_ += framesDelivered_;
        framesDelivered_ = 0;
        // Looping applies to the last source in the list; if another one waits, a looping source
        // gives way at its end.
        if (sources_.size() == 1 && sources_.front().loop && !justLooped) {
            loader->seek(0);
            justLooped = true;  // a source that gives nothing even from its start is dropped next time
            continue;
        }
        sources_.pop_front();
        justLooped = false;
    }
    return done;
}

// Returns Ended when the voices are gone or finished, Idle when there is no room or no source yet,
// and Worked after a block was decoded, even if the voice vanished meanwhile.
StreamQueue::Step StreamQueue::step()
{
    int request = -1;
    int chain = 0;
    {
        AudioLockGuard guard;
        int index;
        HWVoice* v = resolveChannel(channel_.handle(), index);
        if (v && streamTableEntry(index).get() == this) {
            int format;
            request = v->streamStatus(format);
            chain = 1;
            for (HWVoice* next = nextChainChannel(index); next; next = nextChainChannel(index), ++chain) {
                const int r = next->streamStatus(format);
                // The least ready voice decides for the whole chain, so its voices get equally
                // long blocks; a single -1 ends the stream.
                if (r < request) request = r;
            }
        }
    }
    if (request < 0) return Step::Ended;
    if (request == 0) return Step::Idle;

    std::vector<std::vector<uint8_t>> blocks(std::size_t(chain), std::vector<uint8_t>(std::size_t(request), 0));
    std::vector<void*> pointers;
    for (auto& b : blocks) pointers.push_back(b.data());
    // Samples per block. A 4096-byte request is 2048 samples: 2048 frames for each voice of a
    // chain, or 1024 frames for one stereo voice, whose result is multiplied back to samples.
    const int wanted = request * 8 / kStreamBits;
    bool waiting;
    int got;
    if (chain > 1) {
        got = fill(pointers.data(), wanted, true);
    } else {
        got = fill(pointers.data(), wanted / std::max(channels_, 1), false) * channels_;
    }
    {
        ScopedLock lk(lock_);
        waiting = waitForSource_;
    }
    if (got == 0 && waiting) return Step::Idle;

    {
        AudioLockGuard guard;
        int index;
        // Resolved again because the channel may have been freed or given to another sound during
        // decoding; the block is then discarded.
        HWVoice* v = resolveChannel(channel_.handle(), index);
        if (v && streamTableEntry(index).get() == this) {
            // Keep this queue alive across the table entry's release until the guard ends.
            auto self = shared_from_this();
            // Dropping the entry makes the next step return Ended, while the zero-byte block below
            // tells the voices to finish.
            if (got == 0) setStreamTableEntry(index, nullptr);
            int k = 0;
            for (; v; v = nextChainChannel(index), ++k)
                v->submitStreamData(blocks[std::size_t(std::min(k, chain - 1))].data(), got * kStreamBits / 8);
        }
    }
    if (got == 0) soundLogPrint("QPBC: got EOF and no EOF lock, signalling end of stream\n");
    return Step::Worked;
}

void StreamQueue::run()
{
    for (;;) {
        const Step s = step();
        if (s == Step::Ended) break;
        if (s == Step::Idle) plat::os::sleepMs(10);
    }
}

}  // namespace Ozra
