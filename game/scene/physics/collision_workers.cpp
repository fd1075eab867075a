/*
 * Each worker thread sleeps on its own counter in wake_. start() stores the job, sets pending_ to
 * the number of workers used and raises their counters; a woken worker claims the job through
 * taken_, runs it and lowers pending_. finish() sleeps until pending_ is zero, and finishStarted()
 * first claims the jobs not yet begun. Each start must be finished before the next one, because
 * job_, argument_ and pending_ are simply overwritten.
 */
#include "game/scene/physics/collision_workers.h"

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

CollisionWorkers::CollisionWorkers(int count, unsigned stackKB)
{
    count = std::max(count, 1);
    stackKB = std::max(stackKB, 256u);
    wake_ = std::make_unique<std::atomic<uint32_t>[]>(size_t(count));
    taken_ = std::make_unique<std::atomic<uint32_t>[]>(size_t(count));
    for (int i = 0; i < count; ++i) {
        wake_[size_t(i)].store(0);
        taken_[size_t(i)].store(0);
    }
    for (int i = 0; i < count; ++i) threads_.push_back(std::make_unique<Worker>(*this, i, stackKB));
    // Both counter arrays are zeroed before a thread runs, as work() reads them at once and takes
    // 0 as the count it has already seen.
    for (auto& t : threads_) t->start();
}

CollisionWorkers::~CollisionWorkers()
{
    // Set before the counters rise, so a worker woken by the rise returns instead of claiming a
    // job.
    stop_.store(true);
    for (size_t i = 0; i < threads_.size(); ++i) {
        wake_[i].fetch_add(1, std::memory_order_release);
        wake_[i].notify_one();
    }
    for (auto& t : threads_) t->join();
}

void CollisionWorkers::run(Job job, void* argument)
{
    start(job, argument, count());
    finish();
}

void CollisionWorkers::start(Job job, void* argument, int workers)
{
    workers = std::clamp(workers, 0, count());
    job_ = job;
    argument_ = argument;
    pending_.store(workers, std::memory_order_relaxed);
    started_ = workers;
    for (int i = 0; i < workers; ++i) {
        wake_[size_t(i)].fetch_add(1, std::memory_order_release);
        wake_[size_t(i)].notify_one();
    }
}

int CollisionWorkers::finishStarted()
{
    int skipped = 0;
    for (int i = 0; i < started_; ++i) {
        const uint32_t job = wake_[size_t(i)].load(std::memory_order_relaxed);
        // At wake count 5 an unclaimed job has taken_ at 4. The exchange from 4 to 5 succeeds
        // either here or in work(), so pending_ is lowered once for it.
        uint32_t before = job - 1;
        if (taken_[size_t(i)].compare_exchange_strong(before, job, std::memory_order_acq_rel)) {
            pending_.fetch_sub(1, std::memory_order_acq_rel);
            ++skipped;
        }
    }
    finish();
    return skipped;
}

void CollisionWorkers::finish()
{
    for (int left = pending_.load(std::memory_order_acquire); left != 0; left = pending_.load(std::memory_order_acquire))
        pending_.wait(left, std::memory_order_acquire);
}

void CollisionWorkers::work(int worker)
{
    std::atomic<uint32_t>& wake = wake_[size_t(worker)];
    uint32_t seen = 0;
    for (;;) {
        wake.wait(seen, std::memory_order_acquire);
        seen = wake.load(std::memory_order_acquire);
        if (stop_.load()) return;
        // The job of this wake, unless the caller took it back first (then it is not counted).
        uint32_t before = seen - 1;
        if (!taken_[size_t(worker)].compare_exchange_strong(before, seen, std::memory_order_acq_rel)) continue;
        job_(argument_, worker);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
    }
}
