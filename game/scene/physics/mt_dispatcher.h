// The physics world's collision dispatcher: algorithms are found on the calling thread, then the
// narrow phase of all overlapping pairs is cut into contiguous ranges of at least
// minPairsPerRange pairs, at most one per "collisions" worker; the calling thread takes one range
// itself and waits until the workers are done with theirs (with a single range it wakes none).
// Algorithms come from the thread-safe aligned allocator; contact manifolds made or released
// while the ranges run are kept per range and join (or leave) the world's list afterwards in the
// order of the pair ranges, then of their making, so any worker count gives the same list.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <btBulletCollisionCommon.h>

class CollisionWorkers;

class btSimpleMTDispatcher : public btCollisionDispatcher {
public:
    struct CollisionTask {
        btSimpleMTDispatcher* dispatcher = nullptr;
        btOverlappingPairCache* pairs = nullptr;
        unsigned start = 0;
        unsigned count = 0;
        const btDispatcherInfo* info = nullptr;
        int range = 0;  // position of the range in pair order
    };

    btSimpleMTDispatcher(btCollisionConfiguration* configuration, CollisionWorkers* threads, int threadCount);
    ~btSimpleMTDispatcher() override;

    void dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info, btDispatcher* dispatcher) override;
    btPersistentManifold* getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1) override;
    void releaseManifold(btPersistentManifold* manifold) override;
    void* allocateCollisionAlgorithm(int size) override;
    void freeCollisionAlgorithm(void* ptr) override;

    // (start, count) of each worker's range for n pairs on t workers: the highest worker takes
    // the first pairs.
    static std::vector<std::pair<unsigned, unsigned>> ranges(unsigned n, unsigned t);
    // Fewer pairs than minPairsPerRange per range use fewer ranges (waking a worker costs more
    // than a few pairs' narrow phase). With adaptive set, ranges are halved while workers start
    // late (a busy machine) and grow again when they are on time; without it every dispatch uses
    // as many ranges as the pairs allow (1: one per worker whenever there are pairs enough).
    void setRangeRule(unsigned minPairsPerRange, bool adaptive);
    // The ranges a dispatch of this many pairs uses now.
    unsigned rangesFor(unsigned pairs) const;

private:
    static void collisionTask(void* tasks, int worker);
    void processRange(const CollisionTask& task);
    void addManifold(btPersistentManifold* manifold);
    // Adjusts the range cap from how long the calling thread, done with its own range, waited for
    // the workers.
    void adapt(unsigned used, int64_t ownNs, int64_t waitNs);

    CollisionWorkers* threads_;
    std::vector<CollisionTask> tasks_;
    unsigned used_ = 0;  // ranges of the present dispatch
    unsigned minPairsPerRange_ = 128;
    bool adaptive_ = true;
    unsigned rangeCap_ = 1;      // at most this many ranges while adaptive
    unsigned stepsAtOne_ = 0;    // dispatches held to one range that could have used more
    // Made and released while the ranges run, per range: each list is touched only by the thread
    // running its range (a pair's manifolds are made and released by that pair's algorithm).
    std::vector<std::vector<btPersistentManifold*>> made_;
    std::vector<std::vector<btPersistentManifold*>> released_;
    bool parallel_ = false;  // written by the calling thread outside the parallel phase
};
