// The "collisions" worker pool: one engine thread per worker, all started at once for a job and
// met again at a barrier before the caller goes on.
#pragma once

#include <atomic>
#include <barrier>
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

private:
    class Worker;
    void work(int worker);

    std::barrier<> start_;
    std::barrier<> done_;
    Job job_ = nullptr;           // written before start_, read after it
    void* argument_ = nullptr;    // likewise
    std::atomic<bool> stop_{false};
    std::vector<std::unique_ptr<Worker>> threads_;
};
