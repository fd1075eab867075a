/*
 * Hands out hardware voices through a table of channel slots and plays samples on them. A handle
 * packs a slot index with the serial the slot had when allocated, so a ChannelRef finds out by
 * itself that its slot was freed or reused. SoundSample holds either a decoded buffer or a
 * streaming loader; play allocates a chain of slots and binds or sets up its voices, and
 * startStream makes the queue for a streamed sample. Slots, stream entries and the serial counter
 * are shared state under the audio lock, which is taken again while already held, so it must be
 * re-entrant.
 */
#include "engine/sound/sound_channels.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/files/file.h"
#include "engine/sound/sound_loader.h"
#include "engine/sound/stream_queue.h"
#include "engine/sound/xaudio_backend.h"
#include "engineslowlevel/corelib/common/log.h"

namespace Ozra {

namespace {

// While this is above 0 each sound takes one slot and its chain has length 1. With 0,
// allocateChannels would link one slot per source channel.
constexpr int kMaxChannelsPerVoice = 8;  // one hardware voice plays up to 8 source channels

// Both tables use the same channel index. A slot with priority below 0 is free.
ChannelSlot g_slots[kChannelTableSize];
std::shared_ptr<StreamQueue> g_streams[kChannelTableSize];
uint32_t g_serial = 1;

// The next serial; its low 23 bits are never 0 so that no handle reads as 0 (none).
int32_t takeSerial()
{
    // At serial 0x800000 the low 23 bits are 0, so 0x800001 is used instead; otherwise slot 0
    // would yield handle 0.
    if ((g_serial & kHandleSerialMask) == 0) ++g_serial;
    return int32_t(g_serial++);
}

// The chain containing index, head first.
int chainOf(int index, int* out)
{
    int head = index;
    // The guard bounds the walk, so a damaged, circular link cannot loop forever.
    for (int guard = 0; g_slots[head].prev >= 0 && guard < kChannelTableSize; ++guard) head = g_slots[head].prev;
    int n = 0;
    for (int i = head; i >= 0 && n < kChannelTableSize; i = g_slots[i].next) out[n++] = i;
    return n;
}

}  // namespace

// Works in two passes: all slots are chosen first and only then taken over, so a refusal leaves
// every playing sound as it was and out at -1.
HWVoice* allocateChannels(int priority, int channels, ChannelHandle& out)
{
    AudioLockGuard guard;
    out = -1;
    const int m = kMaxChannelsPerVoice;
    if (channels < 1 || (m > 0 && channels > m)) return nullptr;
    const int needed = m > 0 ? 1 : channels;
    const int count = std::min(hardwareChannelCount(), kChannelTableSize);
    int chosen[kChannelTableSize];
    for (int i = 0; i < needed; ++i) {
        int best = -1;
        for (int j = 0; j < count; ++j) {
            // A slot picked for an earlier channel of this request must not be picked twice.
            if (std::find(chosen, chosen + i, j) != chosen + i) continue;
            const ChannelSlot& s = g_slots[j];
            if (s.priority == kManagerPriority) continue;
            // The lowest priority wins, so free slots at -1 go before busy ones; among equals the
            // oldest serial wins. Of (priority 5, serial 9), (2, 12) and (2, 7) the last is
            // chosen.
            if (best < 0 || s.priority < g_slots[best].priority ||
                (s.priority == g_slots[best].priority && uint32_t(s.serial) < uint32_t(g_slots[best].serial)))
                best = j;
        }
        // An equal priority may take over a busy slot, only a lower one is refused: if the best
        // candidate has 2, a request with 2 succeeds and one with 1 fails.
        if (best < 0 || priority < g_slots[best].priority) {
            soundPrint("Could not allocate channel\n");
            return nullptr;
        }
        chosen[i] = best;
    }
    for (int i = 0; i < needed; ++i) {
        const int c = chosen[i];
        // Stops the whole chain the slot belonged to, not just this slot, so no remainder of the
        // old sound plays on.
        releaseChannelChain(c);
        ChannelSlot& s = g_slots[c];
        s.priority = int16_t(priority);
        s.serial = takeSerial();
        s.speakerMask = (m > 0 || needed == 1) ? 255 : needed == 2 ? uint8_t(1 << i) : 0;
        s.next = int16_t(i + 1 < needed ? chosen[i + 1] : -1);
        s.prev = int16_t(i > 0 ? chosen[i - 1] : -1);
    }
    // The index sits above the 23 serial bits: slot 3 with serial 5 gives 3 * 8388608 + 5 =
    // 25165829.
    out = (chosen[0] << kHandleSerialBits) | int32_t(uint32_t(g_slots[chosen[0]].serial) & kHandleSerialMask);
    return channelVoice(chosen[0]);
}

void releaseChannelChain(int index)
{
    if (index < 0 || index >= kChannelTableSize) return;
    AudioLockGuard guard;
    int chain[kChannelTableSize];
    // The chain is copied out before the loop, which clears the links it was found by.
    const int n = chainOf(index, chain);
    for (int k = 0; k < n; ++k) {
        const int i = chain[k];
        channelVoice(i)->setPlayState(0);
        g_streams[i].reset();
        // Old handles go stale through the negative priority; the serial changes only when the
        // slot is allocated again.
        g_slots[i].priority = -1;
        g_slots[i].next = g_slots[i].prev = -1;
        g_slots[i].buffer = nullptr;
    }
}

// Takes no lock itself, so a caller that goes on to use the voice should already hold the audio
// lock.
HWVoice* resolveChannel(ChannelHandle handle, int& index)
{
    index = -1;
    if (handle < 0) return nullptr;
    const int i = handle >> kHandleSerialBits;
    if (i >= kChannelTableSize) return nullptr;
    const ChannelSlot& s = g_slots[i];
    // A free slot fails on its priority and a reused one on its serial: a handle made with serial
    // 5 no longer resolves once the slot carries 9.
    if (s.priority < 0 || (uint32_t(s.serial) & kHandleSerialMask) != (uint32_t(handle) & kHandleSerialMask))
        return nullptr;
    index = i;
    return channelVoice(i);
}

// Moves index along the chain and leaves it at -1 after the last slot, which also ends any further
// call.
HWVoice* nextChainChannel(int& index)
{
    if (index < 0 || index >= kChannelTableSize) return nullptr;
    index = g_slots[index].next;
    return index >= 0 ? channelVoice(index) : nullptr;
}

// Stops the voices but keeps their slots allocated, so handles to them still resolve.
void stopBufferUsers(HWBuffer* buffer)
{
    if (!buffer) return;
    AudioLockGuard guard;
    for (int i = 0; i < kChannelTableSize; ++i)
        if (g_slots[i].buffer == buffer) channelVoice(i)->setPlayState(0);
}

void releaseEndedChannelChain(int index, HWVoice* voice)
{
    // Only the head of a chain releases it, so end notices for the other slots do nothing.
    if (index < 0 || index >= kChannelTableSize || g_slots[index].prev >= 0) return;
    AudioLockGuard guard;
    int chain[kChannelTableSize];
    const int n = chainOf(index, chain);
    for (int k = 0; k < n; ++k) {
        const int i = chain[k];
        (k == 0 && voice ? voice : channelVoice(i))->setPlayState(0);
        g_streams[i].reset();
        ChannelSlot& s = g_slots[i];
        // A fresh serial makes old handles stale and puts the slot last among the free ones, so
        // other free slots are reused before it.
        s.serial = takeSerial();
        s.priority = -1;
        s.buffer = nullptr;
        s.next = s.prev = -1;
    }
}

// An index out of range is clamped to the nearest slot. The reference is to the live table entry,
// not a copy.
const ChannelSlot& channelSlot(int index) { return g_slots[std::clamp(index, 0, kChannelTableSize - 1)]; }

std::shared_ptr<StreamQueue> streamTableEntry(int index)
{
    if (index < 0 || index >= kChannelTableSize) return nullptr;
    AudioLockGuard guard;
    // Returning a shared pointer keeps the queue alive for the caller even if the slot is reset
    // right after.
    return g_streams[index];
}

void setStreamTableEntry(int index, std::shared_ptr<StreamQueue> queue)
{
    if (index < 0 || index >= kChannelTableSize) return;
    AudioLockGuard guard;
    g_streams[index] = std::move(queue);
}

void resetChannelTable()
{
    // Only the tables and the serial are reset; the voices themselves are not stopped.
    AudioLockGuard guard;
    for (int i = 0; i < kChannelTableSize; ++i) {
        g_slots[i] = ChannelSlot{};
        g_streams[i].reset();
    }
    g_serial = 1;
}

void setChannelSerialForTests(uint32_t serial)
{
    AudioLockGuard guard;
    g_serial = serial;
}

// ---------------------------------------------------------------- ChannelRef

namespace {

// The voices of the handle's chain, head first; 0 (and the handle set to -1) when stale.
int chainVoices(ChannelRef& ref, HWVoice** voices, int* indices = nullptr)
{
    // The caller holds the audio lock and passes arrays of kChannelTableSize entries, the most
    // chainOf can write.
    int index;
    if (!resolveChannel(ref.handle(), index)) {
        ref.setHandle(-1);
        return 0;
    }
    int chain[kChannelTableSize];
    const int n = chainOf(index, chain);
    for (int k = 0; k < n; ++k) {
        voices[k] = channelVoice(chain[k]);
        if (indices) indices[k] = chain[k];
    }
    return n;
}

}  // namespace

void ChannelRef::setPlayState(int state)
{
    // The lock covers both resolving and using the voices, so the slot cannot go to another sound
    // in between.
    AudioLockGuard guard;
    HWVoice* voices[kChannelTableSize];
    const int n = chainVoices(*this, voices);
    for (int k = 0; k < n; ++k) voices[k]->setPlayState(state);
}

int ChannelRef::playState()
{
    AudioLockGuard guard;
    HWVoice* voices[kChannelTableSize];
    // The head voice answers for the whole chain.
    return chainVoices(*this, voices) > 0 ? voices[0]->playState() : 0;
}

void ChannelRef::setSpeakerLevels(const float levels[8])
{
    AudioLockGuard guard;
    HWVoice* voices[kChannelTableSize];
    const int n = chainVoices(*this, voices);
    for (int k = 0; k < n; ++k) voices[k]->setOutputLevels(levels, 0);
}

void ChannelRef::setPosition(float seconds)
{
    // A streamed sound is moved through its queue, a buffered one voice by voice. The queue is
    // copied out under the lock and its seek runs after this method has let the lock go; the
    // shared pointer keeps it alive meanwhile.
    std::shared_ptr<StreamQueue> queue;
    {
        AudioLockGuard guard;
        HWVoice* voices[kChannelTableSize];
        int indices[kChannelTableSize];
        const int n = chainVoices(*this, voices, indices);
        if (n == 0) return;
        queue = g_streams[indices[0]];
        if (!queue)
            for (int k = 0; k < n; ++k) voices[k]->setPosition(seconds);
    }
    if (queue) queue->seek(seconds);
}

float ChannelRef::position()
{
    AudioLockGuard guard;
    HWVoice* voices[kChannelTableSize];
    int indices[kChannelTableSize];
    if (chainVoices(*this, voices, indices) == 0) return 0.0f;
    const float played = voices[0]->position();
    const auto& queue = g_streams[indices[0]];
    // For a stream the voice's own count is not the place in the sound, so the queue converts it.
    return queue ? queue->adjustPosition(played) : played;
}

// --------------------------------------------------------------- SoundSample

SoundSample::~SoundSample() { release(); }

// Leaves the sample empty and ready to be filled again, which both load methods rely on by calling
// it first. Voices are stopped before the buffer they play from is released.
void SoundSample::release()
{
    if (buffer) {
        stopBufferUsers(buffer);
        buffer->release();
        buffer = nullptr;
    }
    delete loader;
    loader = nullptr;
    format = channels = rate = length = spare = 0;
}

namespace {

SoundLoader* chooseLoader(IFile* file)
{
    char magic[4];
    SoundLoader* loader = nullptr;
    if (file->read(magic, 4) == 4) loader = createSoundLoader(magic);
    // Rewinds, so that the loader reads the file from its header.
    file->seek(0);
    if (!loader) soundPrint("Sound %s: neither a WAV (\"RIFF\") nor an Ogg (\"OggS\") file", file->name().c_str());
    return loader;
}

// Says why a sound that opened cannot be used.
bool refuseSample(IFile* file, const char* why)
{
    soundPrint("Sound %s: %s", file->name().c_str(), why);
    // The constant false lets a caller report and fail in one return statement.
    return false;
}

// Usable as a sample: known layout, 1..8 channels, a rate and at least one frame.
bool usableFormat(int channels, int rate, int length) { return channels >= 1 && channels <= 8 && rate > 0 && length != 0; }

}  // namespace

bool SoundSample::openStreamedInto(IFile* file)
{
    release();
    if (!file) return false;
    SoundLoader* l = chooseLoader(file);
    if (!l) return false;
    // The stream goes on reading after this call, so it gets a file of its own instead of the
    // caller's.
    IFile* dup = file->reopen();
    if (!dup || !l->attach(dup, true)) {
        delete l;
        return false;
    }
    int64_t bytes;
    // Stays -1 when the loader does not know the length; usableFormat refuses only 0, so such a
    // stream is accepted.
    length = -1;
    l->getFormat(format, channels, rate, length, bytes);
    if (!usableFormat(channels, rate, length)) {
        delete l;
        format = channels = rate = length = 0;
        return refuseSample(file, "no channels, rate or samples to play");
    }
    loader = l;
    return true;
}

// Decodes the whole sound during the call, so the loader is dropped at the end and the file need
// not stay open. A length of -1 after getFormat leads through a temporary memory copy.
bool SoundSample::loadDecodedInto(IFile* file)
{
    release();
    if (!file) return false;
    std::unique_ptr<SoundLoader> l(chooseLoader(file));
    if (!l || !l->attach(file, false)) return false;
    int64_t bytes = -1;
    length = -1;
    l->getFormat(format, channels, rate, length, bytes);
    auto fail = [this, file](const char* why) {
        format = channels = rate = length = 0;
        return refuseSample(file, why);
    };
    if (!usableFormat(channels, rate, length)) return fail("no channels, rate or samples to play");
    BasicSoundLoader* source = l.get();
    // Declared before memLoader, which reads from it, so it is also destroyed after it.
    std::vector<uint8_t> memory;
    std::unique_ptr<MemSoundLoader> memLoader;
    if (length < 0) {
        // Unknown length: decode everything in the native format, 4,096 frames at a time.
        const int bits = sampleFormatBits(format);
        if (bits != 8 && bits != 16 && bits != 32) return fail("a stream of a sample size that cannot be buffered");
        const std::size_t frameBytes = std::size_t(bits / 8) * channels;
        constexpr int kStep = 4096;
        int64_t frames = 0;
        for (;;) {
            // Checked before the memory grows, so an endless stream stops at the limit. One step
            // of 16-bit stereo is 4096 * 4 = 16,384 bytes.
            if (int64_t(frames + kStep) * int64_t(frameBytes) > kMaxDecodedBytes)
                return fail("too long to decode into memory");
            memory.resize(std::size_t(frames + kStep) * frameBytes);
            // The address is worked out anew each time because resize may move the memory.
            const int got = l->read(memory.data() + std::size_t(frames) * frameBytes, kStep);
            if (got <= 0) break;
            frames += got;
        }
        if (frames == 0) return fail("no samples decoded");
        length = int(frames);
        soundLogPrint("Buffered %d samples from a stream source\n", length);
        memLoader = std::make_unique<MemSoundLoader>(memory.data(), format, channels, rate, length);
        source = memLoader.get();
        bytes = -1;
    }
    // Used when the loader gave no size. 1000 frames of 16-bit stereo make 16 * 1000 * 2 / 8 =
    // 4000 bytes; the 64-bit cast comes first, so long sounds do not overflow.
    if (bytes < 0) bytes = int64_t(std::max(sampleFormatBits(format), 0)) * length * channels / 8;
    if (bytes > kMaxDecodedBytes) return fail("too long to decode into memory");
    XABuffer* b = XABuffer::create(bytes, format, length, channels, 0);
    if (!b) return fail("no sound buffer could be made for it");
    b->fill(*source);
    // Set only after filling, so every failure above leaves the sample without a buffer.
    buffer = b;
    return true;
}

// With reuse the caller keeps the object even on failure, emptied by then; a sample made here is
// deleted instead.
SoundSample* SoundSample::openStreamed(IFile* file, SoundSample* reuse)
{
    SoundSample* s = reuse ? reuse : new SoundSample;
    if (s->openStreamedInto(file)) return s;
    if (!reuse) delete s;
    return nullptr;
}

SoundSample* SoundSample::loadDecoded(IFile* file, SoundSample* reuse)
{
    SoundSample* s = reuse ? reuse : new SoundSample;
    if (s->loadDecodedInto(file)) return s;
    if (!reuse) delete s;
    return nullptr;
}

// On failure out is left unchanged. A sample not loaded yet has 0 channels, which allocateChannels
// refuses, so it plays nothing.
HWVoice* SoundSample::play(int priority, ChannelRef& out, bool loop)
{
    AudioLockGuard guard;
    ChannelHandle h;
    HWVoice* head = allocateChannels(priority, channels, h);
    if (!head) return nullptr;
    out.setHandle(h);
    int index = h >> kHandleSerialBits;
    int inChain = 0;
    for (HWVoice* v = head; v; v = nextChainChannel(index), ++inChain) {
        // Lets stopBufferUsers find this voice when the sample goes away; it is null for a
        // streamed sample.
        g_slots[index].buffer = buffer;
        v->prepareChannels(channels);
        // A streamed sample only has its voice set up here; its data comes from the queue that
        // startStream makes.
        if (loader) v->setupStreaming(channels, rate);
        else v->bindSource(buffer, inChain, loop);
    }
    return head;
}

std::shared_ptr<StreamQueue> SoundSample::startStream(ChannelHandle h, float offsetSeconds, bool loop)
{
    if (!loader) return nullptr;
    auto queue = StreamQueue::create(ChannelRef(h), channels, rate);
    // The sample still owns the loader and deletes it in release, so it must outlive the queue's
    // reading.
    queue->addSource(loader, offsetSeconds, loop);
    // The queue is not entered in the stream table here; ChannelRef's position methods see it only
    // after setStreamTableEntry.
    return queue;
}

}  // namespace Ozra
