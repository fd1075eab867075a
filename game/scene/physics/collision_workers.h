// The "collisions" worker pool: one engine thread per worker, each woken on its own for a job, and
// a count of the started workers the caller waits on before it goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ozra {
class Thread;
}

class CollisionWorkers {
public:
    using Job = void (*)(void* argument, int worker);

    // At least one worker, each with a stack of at least 256 KB (the narrow phase keeps large
    // arrays on it).
    explicit CollisionWorkers(int count, unsigned stackKB = 256);
    ~CollisionWorkers();
    CollisionWorkers(const CollisionWorkers&) = delete;
    CollisionWorkers& operator=(const CollisionWorkers&) = delete;

    int count() const { return int(threads_.size()); }
    // Runs job(argument, w) on every worker w and returns when all have finished.
    void run(Job job, void* argument);
    // Wakes workers 0 .. workers - 1 (at most count()) for job(argument, w) and returns at once;
    // the others sleep on. The caller may work meanwhile, then waits in finish().
    void start(Job job, void* argument, int workers);
    // Returns when every worker of the last start has finished its job.
    void finish();
    // For jobs that share their work out as it is taken: the workers of the last start that have
    // not begun their job yet skip it, and this returns when the others have finished. A busy
    // machine then costs the caller no wait for workers that would start late. Returns how many
    // skipped it.
    int finishStarted();

private:
    class Worker;
    void work(int worker);

    Job job_ = nullptr;         // written before a worker's wake count rises, read after it
    void* argument_ = nullptr;  // likewise
    // Per worker, raised once per job it is given (and once to stop); it waits on its own.
    std::unique_ptr<std::atomic<uint32_t>[]> wake_;
    // Per worker, the wake count of the last job it began or the caller took from it: whichever
    // of the two moves it from the count before first has the job.
    std::unique_ptr<std::atomic<uint32_t>[]> taken_;
    std::atomic<int> pending_{0};  // started workers that have not finished
    int started_ = 0;              // workers of the last start; the caller's alone
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Worker>> threads_;
};
