// A streamed sound: a thread of its own keeps a hardware voice's two stream
// blocks filled from a list of sources, plays them one after another, loops
// the last one if asked, and ends the stream when all are used up.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "engine/sound/sound_channels.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra {

class SoundLoader;

class StreamQueue : public std::enable_shared_from_this<StreamQueue> {
public:
    // Enters the queue in the stream table under the chain's head (the handle must be
    // valid now) and, unless told otherwise, starts its "audio stream" thread. The
    // table and the thread own the queue together.
    static std::shared_ptr<StreamQueue> create(ChannelRef channel, int channels, int rate, bool startThread = true);
    ~StreamQueue();

    // Appends a clone of loader starting at offsetSeconds.
    void addSource(SoundLoader* loader, float offsetSeconds, bool loop);
    // Stores the target; the stream thread moves the first source when it next fills.
    void seek(float seconds);
    // The stream position for the hardware voice's played time.
    float adjustPosition(float hardwareSeconds);

    enum class Step { Ended, Idle, Worked };
    // One pass of the thread's loop: ask the voices for room, fill and hand over a block.
    Step step();
    // The thread body: steps until the stream ends, sleeping 10 ms whenever idle.
    void run();
    // Frames read into the buffers (one per channel when planar, else one interleaved).
    int fill(void* const* buffers, int frames, bool planar);

    int sourceCount();
    int timeOffsetFrames();

private:
    StreamQueue(ChannelRef channel, int channels, int rate);

    struct StreamSource {
        std::unique_ptr<SoundLoader> loader;
        bool loop = false;
        int32_t startFrame = 0;
        bool seekPending = true;
    };

    CriticalSection lock_;  // guards the fields below
    int32_t channels_;
    int32_t rate_;
    int32_t sourcePosition_ = 0;
    int32_t sourceLength_ = 0;
    int32_t framesDelivered_ = 0;
    int32_t timeOffset_ = 0;
    bool waitForSource_ = true;
    std::deque<StreamSource> sources_;
    bool seekRequested_ = false;
    int32_t seekTarget_ = 0;
    ChannelRef channel_;
};

}  // namespace Ozra
