// Scene changes travel from the game thread to the render thread as records in
// command buffers: SceneSyncTarget appends records and hands full buffers to the
// scene runner, which runs them in order before it draws; SceneSync is the base
// of every scene object mirrored this way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/renderscene/slot_tables.h"
#include "engineslowlevel/corelib/common/cond.h"
#include "engineslowlevel/corelib/common/lock.h"

namespace Ozra::RenderScene {

class SceneSyncTarget;

// A record's callback: (object, payload, payload length). Runs on the render thread.
using CommandCallback = void (*)(void* object, void* payload, int32_t length);

// Posts a task on the scene runner; false when posting is off and the caller runs the work itself.
using FramePoster = bool (*)(void (*function)(void*), void* argument, const char* label);

// Byte layout of one command buffer block. The block starts 16-byte aligned;
// records start at multiples of 16 in the record area and the area begins so
// that every payload (behind its header) is 16-byte aligned too.
namespace CommandBufferLayout {

constexpr int32_t kBlockSize = 16360;
constexpr int32_t kUsedOffset = 0;  // i32: bytes of the record area in use
constexpr int32_t kAreaOffset = 8;
constexpr int32_t kOwnerOffset = kBlockSize - int32_t(sizeof(void*));  // the owning target
constexpr int32_t kRecordArea = kOwnerOffset - kAreaOffset;

struct RecordHeader {
    void* object;
    CommandCallback callback;
    int32_t length;
    int32_t unused;
};
constexpr int32_t kHeaderSize = int32_t(sizeof(RecordHeader));
// Room kept free behind used before a record is placed, for its alignment gap.
constexpr int32_t kFitSlack = 12;
// The longest payload an empty buffer takes.
constexpr int32_t kMaxPayload = kRecordArea - kHeaderSize - kFitSlack;

static_assert((kAreaOffset + kHeaderSize) % 16 == 0, "payloads must be 16-byte aligned");
static_assert(kOwnerOffset % alignof(void*) == 0);

inline int32_t align16(int32_t v) { return (v + 15) & ~15; }

}  // namespace CommandBufferLayout

// A counter of free slots with a wait for the next one (the buffer slots and the render gate).
class CountingSemaphore {
public:
    explicit CountingSemaphore(int32_t count);
    ~CountingSemaphore();
    CountingSemaphore(const CountingSemaphore&) = delete;
    CountingSemaphore& operator=(const CountingSemaphore&) = delete;

    // Waits until the count is above 0, then takes one.
    void acquire();
    // Gives one back and wakes one waiter.
    void release();
    int32_t count();

private:
    CriticalSection lock_;
    Cond cond_;
    int32_t count_;  // guarded by lock_
};

// Base of every scene object the render thread mirrors. Objects made in a scene
// are members of its target until they die or the scene goes first.
class SceneSync {
public:
    explicit SceneSync(SceneSyncTarget* target);
    virtual ~SceneSync();
    SceneSync(const SceneSync&) = delete;
    SceneSync& operator=(const SceneSync&) = delete;

    SceneSyncTarget* target() const { return target_; }
    // The scene is being destroyed: drop every link into it (after this the object lives on alone).
    virtual void detachFromScene();

protected:
    SceneSyncTarget* target_;

private:
    friend class SceneSyncTarget;
    int32_t memberId_ = -1;  // in the target's member table; guarded by its members lock
};

// The game-thread end of a scene's command stream.
class SceneSyncTarget {
public:
    static constexpr int32_t kBufferSlots = 8;

    explicit SceneSyncTarget(FramePoster poster);
    ~SceneSyncTarget();
    SceneSyncTarget(const SceneSyncTarget&) = delete;
    SceneSyncTarget& operator=(const SceneSyncTarget&) = delete;

    // Appends a record and returns its payload, which the caller fills at once. A null
    // callback copies the payload to the object address. Flushes first when the record
    // does not fit; null (nothing appended) for a payload longer than kMaxPayload.
    void* allocCommand(void* object, int32_t length, CommandCallback callback);
    // Hands the current buffer to the render thread, or runs it here when posting is off.
    void flush();
    void acquireBufferSlot() { slots_.acquire(); }
    void releaseBufferSlot() { slots_.release(); }
    int32_t freeBufferSlots() { return slots_.count(); }

    // Runs the records of a buffer in order.
    static void runCommandBuffer(uint8_t* buffer);
    // The scene-runner task of a posted buffer: runs it, frees it, gives its slot back.
    static void executeCommandBufferTask(void* buffer);
    static uint8_t* newBuffer(SceneSyncTarget* owner);
    static void freeBuffer(uint8_t* buffer);
    static int32_t bufferUsed(const uint8_t* buffer);

    // The current buffer, replaced by a new empty one (a render request takes it along).
    uint8_t* takeCurrentBuffer();
    const uint8_t* currentBuffer() const { return current_; }
    bool post(void (*function)(void*), void* argument, const char* label) { return poster_(function, argument, label); }

    // Render requests made so far (game side); pose uploads key on it.
    uint32_t renderRequests() const { return renderRequests_; }
    void countRenderRequest() { ++renderRequests_; }

    // Waits until every posted buffer has run, runs the current one here and frees it.
    // Later records are refused. Called once by the scene's teardown.
    void drain();
    // Tells every remaining member that the scene is gone.
    void detachMembers();

    void addMember(SceneSync* member);
    void removeMember(SceneSync* member);

private:
    FramePoster poster_;
    CountingSemaphore slots_{kBufferSlots};
    uint8_t* current_;  // game thread only
    uint32_t renderRequests_ = 0;  // game thread only
    CriticalSection membersLock_;
    HandleTable<SceneSync> members_;  // guarded by membersLock_
};

// Record callbacks of every scene: the copy of a payload to the object address,
// and the deletion of a scene object (null does nothing).
void copyCommand(void* destination, void* payload, int32_t length);
void deleteSceneObject(void* object, void* payload, int32_t length);
// Deletes the object through a delete record when it has a target, else at once.
void deleteDeferred(SceneSync* object);

}  // namespace Ozra::RenderScene
