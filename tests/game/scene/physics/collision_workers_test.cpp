#include "game/scene/physics/collision_workers.h"

#include <gtest/gtest.h>

#include <atomic>

// Workers that had not begun when the caller finished skip that job for good: a plain run after
// it gives each worker the next job exactly once, round after round.
TEST(CollisionWorkers, WorkersThatHaveNotBegunSkipTheJobForGood)
{
    CollisionWorkers workers(4);
    std::atomic<int> ran{0};
    auto job = [](void* count, int) { static_cast<std::atomic<int>*>(count)->fetch_add(1); };
    for (int round = 0; round < 200; ++round) {
        const int before = ran.load();
        workers.start(job, &ran, round % 5);
        workers.finishStarted();
        const int after = ran.load();
        ASSERT_LE(after - before, round % 5);
        workers.run(job, &ran);
        ASSERT_EQ(ran.load(), after + 4) << round;
    }
}
