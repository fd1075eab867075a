/*
 * Workers wait at the start barrier; run() stores the job and joins them there, each worker calls
 * it with its own index, and run() returns once all have reached the done barrier. Job and
 * barriers are shared, so calls to run() must not overlap.
 */
#include "game/scene/collision_workers.h"

#include <algorithm>

#include "engineslowlevel/corelib/common/thread.h"

class CollisionWorkers::Worker : public Ozra::Thread {
public:
    Worker(CollisionWorkers& pool, int index, unsigned stackKB) : Thread("collisions", stackKB), pool_(pool), index_(index) {}

protected:
    int run() override
    {
        pool_.work(index_);
        return 0;
    }

private:
    CollisionWorkers& pool_;
    int index_;
};

// The extra place in each barrier is the calling thread's: four workers make five arrivals.
CollisionWorkers::CollisionWorkers(int count, unsigned stackKB)
    : start_(std::max(count, 1) + 1), done_(std::max(count, 1) + 1)
{
    count = std::max(count, 1);
    stackKB = std::max(stackKB, 256u);
    for (int i = 0; i < count; ++i) threads_.push_back(std::make_unique<Worker>(*this, i, stackKB));
    for (auto& t : threads_) t->start();
}

CollisionWorkers::~CollisionWorkers()
{
    // Set before the release, so the woken workers return without calling a job or waiting at
    // done_.
    stop_.store(true);
    start_.arrive_and_wait();
    for (auto& t : threads_) t->join();
}

void CollisionWorkers::run(Job job, void* argument)
{
    job_ = job;
    argument_ = argument;
    start_.arrive_and_wait();
    done_.arrive_and_wait();
}

void CollisionWorkers::work(int worker)
{
    for (;;) {
        start_.arrive_and_wait();
        if (stop_.load()) return;
        job_(argument_, worker);
        done_.arrive_and_wait();
    }
}
