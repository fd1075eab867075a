/*
 * Checks how records travel from the thread that appends them to the one that runs them.
 * allocCommand reserves a payload in the current block, the test fills it, and flush either posts
 * the block to a task runner or, when the post function refuses, runs the records at once on the
 * calling thread. A live ScopedTestRunner selects the posted path for postToTestRunner, its
 * absence the synchronous one. The record functions write into a plain RunLog or Check without a
 * lock, so the posted cases call waitIdle before reading them.
 */
#include "engine/renderscene/scene_sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/render/render_system.h"
#include "platform/os/os.h"
#include "tests/engine/renderscene/scene_runner_fixture.h"

using namespace Ozra::RenderScene;
using namespace Ozra::RenderScene::CommandBufferLayout;
using renderscene_test::postToTestRunner;
using renderscene_test::ScopedTestRunner;

namespace {

// What the records of a test did, in run order.
struct RunLog {
    std::vector<int32_t> values;
    std::vector<uint64_t> threads;
    // Kept as integers so that alignment and distances can still be compared after the block has
    // been reused.
    std::vector<uintptr_t> payloads;
};

// Reads at most 4 bytes into a zeroed value, so a 1-byte payload holding 1 logs as 1 and longer
// payloads log only their leading value.
void logValue(void* log, void* payload, int32_t length)
{
    auto* l = static_cast<RunLog*>(log);
    int32_t v = 0;
    std::memcpy(&v, payload, length < 4 ? size_t(length) : 4);
    l->values.push_back(v);
    l->threads.push_back(plat::os::currentThreadId());
    l->payloads.push_back(reinterpret_cast<uintptr_t>(payload));
}

// The payload has to be filled before the next allocCommand, which may flush and run it. A failed
// assertion here leaves only this helper; the calling test goes on.
void append(SceneSyncTarget& t, RunLog& log, int32_t value, int32_t length = 4)
{
    void* p = t.allocCommand(&log, length, &logValue);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0, size_t(length));
    std::memcpy(p, &value, length < 4 ? size_t(length) : 4);
}

// Appends 4-byte records until used reaches at least the given value.
void fillTo(SceneSyncTarget& t, RunLog& log, int32_t used)
{
    while (SceneSyncTarget::bufferUsed(t.currentBuffer()) < used) append(t, log, -1);
}

// Copies the pointer out of the raw bytes, which needs no assumption about the alignment of the
// word.
SceneSyncTarget* ownerWord(const uint8_t* buffer)
{
    SceneSyncTarget* owner;
    std::memcpy(&owner, buffer + kOwnerOffset, sizeof(owner));
    return owner;
}

}  // namespace

TEST(SceneCommandBuffer, ExactFitStaysAndOneByteMoreFlushesFirst)
{
    // Posting off: a flush runs the records at once and keeps the block.
    for (int extra : {0, 1}) {
        SceneSyncTarget t(&postToTestRunner);
        RunLog log;
        fillTo(t, log, kRecordArea - 2000);
        const int32_t used = SceneSyncTarget::bufferUsed(t.currentBuffer());
        ASSERT_LE(align16(used) - used, kFitSlack);
        // The fit check charges the whole kFitSlack, not the actual alignment gap, so this is the
        // largest payload that stays: used, header, payload and slack add up to exactly
        // kRecordArea. With extra 1 the sum is one too many and the earlier records run first.
        const int32_t exact = kRecordArea - used - kHeaderSize - kFitSlack;
        const uint8_t* block = t.currentBuffer();
        void* p = t.allocCommand(&log, exact + extra, &logValue);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0, size_t(exact + extra));
        EXPECT_EQ(t.currentBuffer(), block);
        EXPECT_EQ(log.values.empty(), extra == 0) << "extra " << extra;
        EXPECT_EQ(ownerWord(t.currentBuffer()), &t);
        EXPECT_EQ(t.freeBufferSlots(), SceneSyncTarget::kBufferSlots);
    }
    SceneSyncTarget t(&postToTestRunner);
    RunLog log;
    EXPECT_EQ(t.allocCommand(&log, kMaxPayload + 1, nullptr), nullptr);
    EXPECT_NE(t.allocCommand(&log, kMaxPayload, &logValue), nullptr);
    // Only the accepted record counts: the oversized request before it reserved nothing.
    EXPECT_EQ(SceneSyncTarget::bufferUsed(t.currentBuffer()), kHeaderSize + kMaxPayload);
    t.flush();
}

TEST(SceneCommandBuffer, PayloadsAreAlignedAndAnOddLengthNeverReachesTheOwnerWord)
{
    SceneSyncTarget t(&postToTestRunner);
    RunLog log;
    append(t, log, 1, 1);
    append(t, log, 2, 4);
    append(t, log, 3, 9);
    append(t, log, 4, 4);
    t.flush();
    ASSERT_EQ(log.values, (std::vector<int32_t>{1, 2, 3, 4}));
    for (uintptr_t p : log.payloads) EXPECT_EQ(p % 16, 0u);
    EXPECT_EQ(log.payloads[1] - log.payloads[0], 32u);  // the record behind a 1-byte payload

    // A 9-byte payload leaves a gap of 15 in front of the next record: with room for a
    // gap of 12 only, a record ending exactly at the area's end would overwrite the owner.
    for (int32_t length = 1; length <= 32; ++length) {
        SceneSyncTarget u(&postToTestRunner);
        RunLog l;
        // Stops within 600 bytes of the end, which leaves room for the record of varying length
        // and a last one that fills the rest.
        fillTo(u, l, kRecordArea - 600);
        append(u, l, 7, length);
        const int32_t used = SceneSyncTarget::bufferUsed(u.currentBuffer());
        const int32_t rest = kRecordArea - used - kHeaderSize - kFitSlack;
        ASSERT_GT(rest, 0);
        void* p = u.allocCommand(&l, rest, &logValue);
        ASSERT_NE(p, nullptr);
        // Fills the payload to its last byte with a pattern, so an overlap with the owner word
        // would show as a changed pointer.
        std::memset(p, 0xAB, size_t(rest));
        EXPECT_EQ(ownerWord(u.currentBuffer()), &u) << "payload length before: " << length;
        EXPECT_LE(SceneSyncTarget::bufferUsed(u.currentBuffer()), kRecordArea);
        u.flush();
    }
}

TEST(SceneCommandBuffer, RecordsRunInAppendOrderAcrossFlushesAndANullDeleteDoesNothing)
{
    ScopedTestRunner runner;
    SceneSyncTarget t(&postToTestRunner);
    RunLog log;
    append(t, log, 1);
    t.flush();
    // The null target goes through the normal record path, between values 1 and 2, and must not
    // disturb either.
    void* del = t.allocCommand(nullptr, 4, &deleteSceneObject);
    std::memset(del, 0, 4);
    append(t, log, 2);
    int32_t copied = 0;
    int32_t value = 42;
    // Without a function the payload bytes are copied to the target address, here by the runner's
    // thread, so the result is read only after waitIdle.
    std::memcpy(t.allocCommand(&copied, 4, nullptr), &value, 4);
    t.flush();
    append(t, log, 3);
    t.flush();
    runner.waitIdle();
    EXPECT_EQ(log.values, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(copied, 42);
    EXPECT_EQ(t.freeBufferSlots(), SceneSyncTarget::kBufferSlots);
    EXPECT_NE(log.threads[0], plat::os::currentThreadId());
}

TEST(SceneCommandBuffer, BeforeTheFirstFramePostingIsRefusedAndRecordsRunOnTheGameThread)
{
    // This case depends on queueFrameTask refusing the post; the flush then empties the block in
    // place and takes no slot.
    SceneSyncTarget t(&Ozra::queueFrameTask);
    RunLog log;
    append(t, log, 5);
    const uint8_t* block = t.currentBuffer();
    t.flush();
    ASSERT_EQ(log.values, (std::vector<int32_t>{5}));
    EXPECT_EQ(log.threads[0], plat::os::currentThreadId());
    EXPECT_EQ(t.currentBuffer(), block);
    EXPECT_EQ(SceneSyncTarget::bufferUsed(block), 0);
    EXPECT_EQ(t.freeBufferSlots(), 8);
}

// A million records through a slow render thread: they run in order, and the game
// thread waits once eight buffers are outstanding, right after posting the ninth.
TEST(SceneCommandBufferThreads, AMillionRecordsKeepTheirOrderAndTheNinthBufferWaits)
{
    struct Check {
        int32_t expected = 0;
        int32_t misordered = 0;
    } check;
    auto checkOrder = [](void* c, void* payload, int32_t) {
        auto* k = static_cast<Check*>(c);
        int32_t v;
        std::memcpy(&v, payload, 4);
        if (v != k->expected) ++k->misordered;
        // Resuming from the value received counts a gap once: 0, 1, 3, 4 gives one misordered
        // record, at 3.
        k->expected = v + 1;
        if ((v & 15) == 0) std::this_thread::yield();  // a slow consumer
    };
    ScopedTestRunner runner;
    SceneSyncTarget t(&postToTestRunner);
    // Blocks the runner before the first record exists, so no slot can come free while the buffers
    // pile up.
    runner.hold();
    constexpr int32_t kRecords = 1000000;
    // Appending needs its own thread: it blocks once the slots run out, and this thread must stay
    // free to release the runner.
    std::thread game([&] {
        for (int32_t i = 0; i < kRecords; ++i) std::memcpy(t.allocCommand(&check, 4, checkOrder), &i, 4);
        t.flush();
    });
    // Held runner: eight posted buffers take every slot; the ninth is posted and its flush waits.
    while (runner.runner().pendingCount() < 1 + SceneSyncTarget::kBufferSlots + 1) std::this_thread::yield();
    EXPECT_EQ(t.freeBufferSlots(), 0);
    EXPECT_EQ(runner.posts.load(), SceneSyncTarget::kBufferSlots + 1);
    runner.release();
    // Joining first ensures the final flush has been posted, so waitIdle covers the last, partly
    // filled buffer too.
    game.join();
    runner.waitIdle();
    EXPECT_EQ(check.expected, kRecords);
    EXPECT_EQ(check.misordered, 0);
    // The peak is 10: the holding task, eight buffers with slots and the ninth whose flush waits.
    // A higher count would mean the game thread had posted on without waiting.
    EXPECT_EQ(runner.mostPending.load(), 1 + SceneSyncTarget::kBufferSlots + 1);
    EXPECT_EQ(t.freeBufferSlots(), SceneSyncTarget::kBufferSlots);
}
