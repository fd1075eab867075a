// Hardware channels handed out by priority and grouped into chains, the
// handles that name a chain until it is taken away, and loaded sound samples.
#pragma once

#include <cstdint>
#include <memory>

namespace Ozra {

class HWVoice;
class HWBuffer;
class XABuffer;
class IFile;
class SoundLoader;
class StreamQueue;

using ChannelHandle = int32_t;

inline constexpr int kChannelTableSize = 256;
inline constexpr int kManagerPriority = 1025;  // channels held by the sound manager: never taken
inline constexpr int kHandleSerialBits = 23;
inline constexpr uint32_t kHandleSerialMask = (1u << kHandleSerialBits) - 1;
inline constexpr int64_t kMaxDecodedBytes = int64_t(256) << 20;

struct ChannelSlot {
    int32_t serial = 0;
    int16_t priority = -1;
    int16_t next = -1;
    int16_t prev = -1;
    uint8_t speakerMask = 255;
    HWBuffer* buffer = nullptr;
};

// Channel table (callers hold the sound lock unless said otherwise).
HWVoice* allocateChannels(int priority, int channels, ChannelHandle& out);
void releaseChannelChain(int index);
// The head's voice, or null with index -1 when the handle is stale.
HWVoice* resolveChannel(ChannelHandle handle, int& index);
// The following channel's voice, advancing index; null at the end.
HWVoice* nextChainChannel(int& index);
// Takes the sound lock itself; stops every channel that plays buffer.
void stopBufferUsers(HWBuffer* buffer);
// Frees the chain when index is its head (the back end reports a stopped or ended voice).
void releaseEndedChannelChain(int index, HWVoice* voice);
// The slot of index, for inspection.
const ChannelSlot& channelSlot(int index);
// Stream table: the queue feeding channel index, or null.
std::shared_ptr<StreamQueue> streamTableEntry(int index);
void setStreamTableEntry(int index, std::shared_ptr<StreamQueue> queue);
// Every slot free and the serial counter back to 1 (start-up and shut-down).
void resetChannelTable();
// Test hook: the serial counter's next value.
void setChannelSerialForTests(uint32_t serial);

// A record holding one channel handle (-1: none); operations on a stale handle store -1.
class ChannelRef {
public:
    ChannelRef() = default;
    explicit ChannelRef(ChannelHandle h) : handle_(h) {}
    ChannelHandle handle() const { return handle_; }
    void setHandle(ChannelHandle h) { handle_ = h; }

    void setPlayState(int state);
    void stop() { setPlayState(0); }
    void pause() { setPlayState(1); }
    void play() { setPlayState(2); }
    int playState();
    void setSpeakerLevels(const float levels[8]);
    void setPosition(float seconds);
    float position();

private:
    ChannelHandle handle_ = -1;
};

// A loaded sound: decoded whole into a back-end buffer, or an open loader for streaming.
class SoundSample {
public:
    ~SoundSample();
    // Uses reuse or a new record; on failure a new record is freed and null returned
    // (a reused one is left cleared).
    static SoundSample* openStreamed(IFile* file, SoundSample* reuse);
    static SoundSample* loadDecoded(IFile* file, SoundSample* reuse);

    bool isValid() const { return buffer || loader; }
    bool isStreamed() const { return loader != nullptr; }
    HWVoice* play(int priority, ChannelRef& out, bool loop);
    // A stream queue for the chain h, fed from a clone of the loader at the offset.
    std::shared_ptr<StreamQueue> startStream(ChannelHandle h, float offsetSeconds, bool loop);
    // Stops the buffer's users, releases the buffer and deletes the loader.
    void release();

    XABuffer* buffer = nullptr;
    SoundLoader* loader = nullptr;
    int32_t format = 0;
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t length = 0;
    int32_t spare = 0;

private:
    bool openStreamedInto(IFile* file);
    bool loadDecodedInto(IFile* file);
};

}  // namespace Ozra
