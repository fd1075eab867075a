// The physics world's collision dispatcher: algorithms are found on the calling thread, then the
// narrow phase of all overlapping pairs is cut into one contiguous range per "collisions" worker
// and the caller waits until every worker is done. Algorithms come from the thread-safe aligned
// allocator; contact manifolds made while the workers run join the world's list afterwards in
// the order of the pair ranges, then of their making, so any worker count gives the same list.
#pragma once

#include <cstdint>
#include <mutex>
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

private:
    static void collisionTask(void* tasks, int worker);
    void processRange(const CollisionTask& task);
    void addManifold(btPersistentManifold* manifold);

    CollisionWorkers* threads_;
    std::vector<CollisionTask> tasks_;
    std::mutex manifoldLock_;
    // Made and released while the workers run, per range; guarded by manifoldLock_.
    std::vector<std::vector<btPersistentManifold*>> made_;
    std::vector<btPersistentManifold*> released_;
    bool parallel_ = false;  // written by the calling thread outside the parallel phase
};
