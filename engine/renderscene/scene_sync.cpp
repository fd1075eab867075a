/*
 * Carries commands from the game thread to the render thread. allocCommand appends a header and
 * payload to the current buffer; flush posts a full buffer, whose task replays the records in
 * order, or replays it on the spot when posting is refused. The slot semaphore bounds the posted
 * buffers and lets drain wait for them. Scene objects register as members, so that detachMembers
 * can cut their links to the target.
 */
#include "engine/renderscene/scene_sync.h"

#include <cstring>

#include "engine/core/maths/aligned_alloc.h"

namespace Ozra::RenderScene {

using namespace CommandBufferLayout;

namespace {

int32_t& usedOf(uint8_t* buffer) { return *reinterpret_cast<int32_t*>(buffer + kUsedOffset); }

SceneSyncTarget* ownerOf(const uint8_t* buffer)
{
    SceneSyncTarget* owner;
    std::memcpy(&owner, buffer + kOwnerOffset, sizeof(owner));
    return owner;
}

}  // namespace

CountingSemaphore::CountingSemaphore(int32_t count) : count_(count) { cond_.init(&lock_); }

CountingSemaphore::~CountingSemaphore() { cond_.destroy(); }

void CountingSemaphore::acquire()
{
    // The count is tested again after each wake, because another thread may have taken the slot
    // first.
    ScopedLock hold(lock_);
    while (count_ == 0) cond_.wait(0);
    --count_;
}

void CountingSemaphore::release()
{
    ScopedLock hold(lock_);
    ++count_;
    cond_.signal();
}

int32_t CountingSemaphore::count()
{
    ScopedLock hold(lock_);
    return count_;
}

SceneSync::SceneSync(SceneSyncTarget* target) : target_(target)
{
    if (target_) target_->addMember(this);
}

SceneSync::~SceneSync()
{
    if (target_) target_->removeMember(this);
}

void SceneSync::detachFromScene() { target_ = nullptr; }

SceneSyncTarget::SceneSyncTarget(FramePoster poster) : poster_(poster), current_(newBuffer(this)) {}

SceneSyncTarget::~SceneSyncTarget() { freeBuffer(current_); }

uint8_t* SceneSyncTarget::newBuffer(SceneSyncTarget* owner)
{
    auto* buffer = static_cast<uint8_t*>(alignedNew(kBlockSize));
    usedOf(buffer) = 0;
    std::memcpy(buffer + kOwnerOffset, &owner, sizeof(owner));
    return buffer;
}

void SceneSyncTarget::freeBuffer(uint8_t* buffer) { alignedDelete(buffer); }

int32_t SceneSyncTarget::bufferUsed(const uint8_t* buffer) { return *reinterpret_cast<const int32_t*>(buffer + kUsedOffset); }

void* SceneSyncTarget::allocCommand(void* object, int32_t length, CommandCallback callback)
{
    if (!current_ || length < 0 || length > kMaxPayload) return nullptr;
    if (!callback) callback = &copyCommand;
    // The first test keeps room for the largest gap of the usual payload lengths; the
    // second one holds for every length, whose gap may be up to 15 bytes.
    auto fits = [&](int32_t used) {
        return kRecordArea - used >= length + kHeaderSize + kFitSlack &&
               align16(used) + kHeaderSize + length <= kRecordArea;
    };
    // One flush is enough: with 8-byte pointers the longest payload needs 16308 + 24 + 12 = 16344
    // bytes, exactly the empty record area.
    if (!fits(usedOf(current_))) flush();
    int32_t offset = align16(usedOf(current_));
    uint8_t* record = current_ + kAreaOffset + offset;
    auto* header = reinterpret_cast<RecordHeader*>(record);
    header->object = object;
    header->callback = callback;
    header->length = length;
    header->unused = 0;
    // The gap behind the payload is not counted. A 4-byte payload in an empty buffer leaves 28
    // here, and the next record starts at 32.
    usedOf(current_) = offset + kHeaderSize + length;
    return record + kHeaderSize;
}

void SceneSyncTarget::flush()
{
    if (!current_) return;
    // Once posted, the buffer belongs to the task, which may free it at any moment, so current_ is
    // replaced without being read again.
    if (poster_(&executeCommandBufferTask, current_, "RenderScene CB execute")) {
        // The slot is taken after posting: the ninth outstanding buffer waits here.
        acquireBufferSlot();
        current_ = newBuffer(this);
    } else {
        runCommandBuffer(current_);
        usedOf(current_) = 0;
    }
}

void SceneSyncTarget::runCommandBuffer(uint8_t* buffer)
{
    const int32_t used = usedOf(buffer);
    int32_t offset = 0;
    while (offset < used) {
        // Repeats the rounding of allocCommand; the two have to agree, or the walk would read
        // headers from the wrong place.
        offset = align16(offset);
        auto* header = reinterpret_cast<RecordHeader*>(buffer + kAreaOffset + offset);
        header->callback(header->object, buffer + kAreaOffset + offset + kHeaderSize, header->length);
        offset += kHeaderSize + header->length;
    }
}

void SceneSyncTarget::executeCommandBufferTask(void* argument)
{
    auto* buffer = static_cast<uint8_t*>(argument);
    runCommandBuffer(buffer);
    // The owner is read before the block that stores it is freed. The slot goes back last, since
    // drain takes it as proof that the buffer has run.
    SceneSyncTarget* owner = ownerOf(buffer);
    freeBuffer(buffer);
    owner->releaseBufferSlot();
}

// Ownership passes to the caller. No slot is taken here, yet executeCommandBufferTask gives one
// back, so a caller that posts the buffer with that task has to acquire one.
uint8_t* SceneSyncTarget::takeCurrentBuffer()
{
    uint8_t* taken = current_;
    current_ = newBuffer(this);
    return taken;
}

void SceneSyncTarget::drain()
{
    if (!current_) return;
    // Holding all eight slots means that no posted buffer is outstanding, so the last buffer runs
    // after them and the record order is kept.
    for (int32_t i = 0; i < kBufferSlots; ++i) acquireBufferSlot();
    uint8_t* last = current_;
    runCommandBuffer(last);
    current_ = nullptr;
    freeBuffer(last);
    for (int32_t i = 0; i < kBufferSlots; ++i) releaseBufferSlot();
}

void SceneSyncTarget::detachMembers()
{
    ScopedLock hold(membersLock_);
    members_.forEach([](int32_t, SceneSync* member) {
        member->memberId_ = -1;
        // With target_ cleared, the member's destructor no longer calls removeMember; an override
        // has to clear it too.
        member->detachFromScene();
    });
    members_.clear();
}

void SceneSyncTarget::addMember(SceneSync* member)
{
    ScopedLock hold(membersLock_);
    member->memberId_ = members_.insert(member);
}

void SceneSyncTarget::removeMember(SceneSync* member)
{
    ScopedLock hold(membersLock_);
    members_.remove(member->memberId_);
    member->memberId_ = -1;
}

void copyCommand(void* destination, void* payload, int32_t length) { std::memcpy(destination, payload, size_t(length)); }

void deleteSceneObject(void* object, void*, int32_t)
{
    if (object) delete static_cast<SceneSync*>(object);
}

void deleteDeferred(SceneSync* object)
{
    if (!object) return;
    SceneSyncTarget* target = object->target();
    if (target) {
        // A refused record, as after drain, falls through to the immediate delete.
        if (void* payload = target->allocCommand(object, 4, &deleteSceneObject)) {
            std::memset(payload, 0, 4);
            return;
        }
    }
    delete object;
}

}  // namespace Ozra::RenderScene
