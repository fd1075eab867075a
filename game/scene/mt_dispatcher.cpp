/*
 * Spreads Bullet's narrow phase over worker threads while keeping the world's manifold list free
 * of concurrent changes. A dispatch first finds missing algorithms serially, then fills one task
 * per worker, runs them, and finally applies the manifold releases and additions the workers put
 * aside. The flag parallel_ and the thread's tRange together decide whether getNewManifold and
 * releaseManifold edit m_manifoldsPtr at once or go through the locked side lists. Throughout,
 * m_index1a of a listed manifold must equal its place in m_manifoldsPtr, since removal relies on
 * it.
 */
#include "game/scene/mt_dispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <LinearMath/btQuickprof.h>

#include <algorithm>

#include "game/scene/collision_workers.h"

namespace {
// The pair range the current worker thread processes, -1 elsewhere.
thread_local int tRange = -1;
}  // namespace

// At least one task is made even for a thread count of 0 or less, as ranges divides by the number
// of tasks. made_ takes its size from tasks_, which therefore has to stay declared before it.
btSimpleMTDispatcher::btSimpleMTDispatcher(btCollisionConfiguration* configuration, CollisionWorkers* threads, int threadCount)
    : btCollisionDispatcher(configuration), threads_(threads), tasks_(size_t(std::max(threadCount, 1))), made_(tasks_.size())
{
}

btSimpleMTDispatcher::~btSimpleMTDispatcher() = default;

// The chunk is n / t rounded up, and the worker that reaches the end takes what is left. For n =
// 10 and t = 4 the chunk is 3: worker 3 gets (0, 3), worker 2 (3, 3), worker 1 (6, 3) and worker 0
// (9, 1). With few pairs the low workers get a count of 0. t must not be 0.
std::vector<std::pair<unsigned, unsigned>> btSimpleMTDispatcher::ranges(unsigned n, unsigned t)
{
    std::vector<std::pair<unsigned, unsigned>> out(t);
    const unsigned chunk = (n + t - 1) / t;
    unsigned start = 0;
    for (unsigned w = t; w-- > 0;) {
        const unsigned count = start + chunk < n ? chunk : n - start;
        out[w] = {start, count};
        start += count;
    }
    return out;
}

void btSimpleMTDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* pairs, const btDispatcherInfo& info, btDispatcher*)
{
    const int n = pairs->getNumOverlappingPairs();
    {
        BT_PROFILE("findAlgorithm");
        btBroadphasePair* array = pairs->getOverlappingPairArrayPtr();
        for (int i = 0; i < n; ++i) {
            btBroadphasePair& pair = array[i];
            auto* obj0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
            auto* obj1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
            // An algorithm stays with its pair between dispatches, so the search is made just for
            // pairs that have none yet.
            if (pair.m_algorithm || !needsCollision(obj0, obj1)) continue;
            btCollisionObjectWrapper w0(nullptr, obj0->getCollisionShape(), obj0, obj0->getWorldTransform(), -1, -1);
            btCollisionObjectWrapper w1(nullptr, obj1->getCollisionShape(), obj1, obj1->getWorldTransform(), -1, -1);
            pair.m_algorithm = findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        }
    }
    BT_PROFILE("ProcessCollision");
    const unsigned t = unsigned(tasks_.size());
    const auto r = ranges(unsigned(n), t);
    // The last worker has the first pairs, so its range number is 0: of 4 workers, worker 3 fills
    // made_[0]. This is what lets the lists be joined in pair order below.
    for (unsigned w = 0; w < t; ++w) tasks_[w] = {this, pairs, r[w].first, r[w].second, &info, int(t - 1 - w)};
    parallel_ = true;
    threads_->run(&collisionTask, this);
    // Cleared before the side lists are worked off, so that releaseManifold below takes its direct
    // branch instead of putting the manifold aside again.
    parallel_ = false;
    // Releases first, then what the workers made, in pair order.
    for (btPersistentManifold* m : released_) releaseManifold(m);
    released_.clear();
    for (auto& list : made_) {
        for (btPersistentManifold* m : list) addManifold(m);
        list.clear();
    }
}

void btSimpleMTDispatcher::collisionTask(void* self, int worker)
{
    auto* d = static_cast<btSimpleMTDispatcher*>(self);
    // More workers than tasks (a pool shared wider) leave the rest idle.
    if (size_t(worker) < d->tasks_.size()) d->processRange(d->tasks_[size_t(worker)]);
}

void btSimpleMTDispatcher::processRange(const CollisionTask& task)
{
    tRange = task.range;
    for (unsigned i = task.start; i < task.start + task.count; ++i) {
        btBroadphasePair& pair = task.pairs->getOverlappingPairArrayPtr()[i];
        auto* obj0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* obj1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // Asked again because a pair can hold an algorithm from an earlier dispatch although both
        // its bodies have since gone to sleep.
        if (!pair.m_algorithm || !needsCollision(obj0, obj1)) continue;
        btCollisionObjectWrapper w0(nullptr, obj0->getCollisionShape(), obj0, obj0->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper w1(nullptr, obj1->getCollisionShape(), obj1, obj1->getWorldTransform(), -1, -1);
        btManifoldResult result(&w0, &w1);
        pair.m_algorithm->processCollision(&w0, &w1, *task.info, &result);
    }
    // Outside a range the thread must count as an ordinary caller again.
    tRange = -1;
}

void btSimpleMTDispatcher::addManifold(btPersistentManifold* manifold)
{
    // The size before the push is the place the manifold gets: the sixth one is given index 5.
    manifold->m_index1a = m_manifoldsPtr.size();
    m_manifoldsPtr.push_back(manifold);
}

// With the relative flag set, the smaller of the two shapes' breaking thresholds applies,
// otherwise Bullet's global one. A manifold made by a worker has no valid m_index1a until
// addManifold lists it after the run.
btPersistentManifold* btSimpleMTDispatcher::getNewManifold(const btCollisionObject* b0, const btCollisionObject* b1)
{
    const btScalar breaking = (m_dispatcherFlags & CD_USE_RELATIVE_CONTACT_BREAKING_THRESHOLD)
                                  ? btMin(b0->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold),
                                          b1->getCollisionShape()->getContactBreakingThreshold(gContactBreakingThreshold))
                                  : gContactBreakingThreshold;
    const btScalar processing = btMin(b0->getContactProcessingThreshold(), b1->getContactProcessingThreshold());
    void* memory = btAlignedAlloc(sizeof(btPersistentManifold), 16);
    auto* manifold = new (memory) btPersistentManifold(b0, b1, 0, breaking, processing);
    if (parallel_ && tRange >= 0) {
        std::lock_guard<std::mutex> hold(manifoldLock_);
        made_[size_t(tRange)].push_back(manifold);
    } else {
        addManifold(manifold);
    }
    return manifold;
}

// During the run, a manifold still waiting in made_ is not in the world's list and can be
// destroyed at once. It may sit under another range, so all lists are searched. An older one is
// put aside, because taking it out would reorder m_manifoldsPtr under the other workers.
void btSimpleMTDispatcher::releaseManifold(btPersistentManifold* manifold)
{
    if (parallel_ && tRange >= 0) {
        std::lock_guard<std::mutex> hold(manifoldLock_);
        for (auto& list : made_) {
            auto it = std::find(list.begin(), list.end(), manifold);
            if (it == list.end()) continue;
            list.erase(it);
            manifold->~btPersistentManifold();
            btAlignedFree(manifold);
            return;
        }
        released_.push_back(manifold);
        return;
    }
    clearManifold(manifold);
    const int index = manifold->m_index1a;
    // The last manifold fills the gap and takes over its index. Of 5 manifolds, releasing number 1
    // moves number 4 to place 1, so the list's order changes.
    btSwap(m_manifoldsPtr[index], m_manifoldsPtr[m_manifoldsPtr.size() - 1]);
    m_manifoldsPtr[index]->m_index1a = index;
    m_manifoldsPtr.pop_back();
    manifold->~btPersistentManifold();
    btAlignedFree(manifold);
}

void* btSimpleMTDispatcher::allocateCollisionAlgorithm(int size) { return btAlignedAlloc(size_t(size), 16); }

// Counterpart of allocateCollisionAlgorithm; both have to use the same allocator.
void btSimpleMTDispatcher::freeCollisionAlgorithm(void* ptr) { btAlignedFree(ptr); }
