#include "game/scene/physics/mt_dispatcher.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <LinearMath/btQuickprof.h>

#include <algorithm>
#include <chrono>

#include "game/scene/physics/collision_workers.h"

namespace {
// The pair range the current worker thread processes, -1 elsewhere.
thread_local int tRange = -1;

using Clock = std::chrono::steady_clock;
int64_t nanoseconds(Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

// Dispatches held to one range between two tries of two.
constexpr unsigned kProbeEvery = 30;
}  // namespace

btSimpleMTDispatcher::btSimpleMTDispatcher(btCollisionConfiguration* configuration, CollisionWorkers* threads, int threadCount)
    : btCollisionDispatcher(configuration), threads_(threads), tasks_(size_t(std::max(threadCount, 1))), made_(tasks_.size()),
      released_(tasks_.size())
{
    rangeCap_ = unsigned(tasks_.size());
}

void btSimpleMTDispatcher::setRangeRule(unsigned minPairsPerRange, bool adaptive)
{
    minPairsPerRange_ = minPairsPerRange > 0 ? minPairsPerRange : 1;
    adaptive_ = adaptive;
    rangeCap_ = unsigned(tasks_.size());
    stepsAtOne_ = 0;
}

btSimpleMTDispatcher::~btSimpleMTDispatcher() = default;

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
            if (pair.m_algorithm || !needsCollision(obj0, obj1)) continue;
            btCollisionObjectWrapper w0(nullptr, obj0->getCollisionShape(), obj0, obj0->getWorldTransform(), -1, -1);
            btCollisionObjectWrapper w1(nullptr, obj1->getCollisionShape(), obj1, obj1->getWorldTransform(), -1, -1);
            pair.m_algorithm = findAlgorithm(&w0, &w1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        }
    }
    BT_PROFILE("ProcessCollision");
    unsigned t = rangesFor(unsigned(n));
    // Held to one range on a busy machine: now and then two ranges try whether workers are on
    // time again.
    if (adaptive_ && rangeCap_ == 1 && std::min(unsigned(n) / minPairsPerRange_, unsigned(tasks_.size())) > 1 && ++stepsAtOne_ >= kProbeEvery) {
        stepsAtOne_ = 0;
        t = 2;
    }
    // No more ranges than the workers and the calling thread can take.
    t = std::min(t, unsigned(threads_->count()) + 1);
    const auto r = ranges(unsigned(n), t);
    for (unsigned w = 0; w < t; ++w) tasks_[w] = {this, pairs, r[w].first, r[w].second, &info, int(t - 1 - w)};
    // Workers 0 .. t - 2 take the later ranges, the calling thread the first pairs; with one range
    // no worker wakes. Manifolds go through the range lists either way, so the list comes out the
    // same for any number of ranges.
    used_ = t;
    parallel_ = true;
    if (t > 1) threads_->start(&collisionTask, this, int(t) - 1);
    const auto started = Clock::now();
    processRange(tasks_[t - 1]);
    if (t > 1) {
        const auto own = Clock::now();
        threads_->finish();
        if (adaptive_) adapt(t, nanoseconds(own - started), nanoseconds(Clock::now() - own));
    }
    parallel_ = false;
    // Releases first (in range order), then what the ranges made, in pair order. A manifold made
    // in this dispatch is freed at once where it was made, so a release found in another range's
    // list (which a pair's algorithm never gives) is only taken out of it.
    for (unsigned range = 0; range < t; ++range) {
        for (btPersistentManifold* m : released_[range]) {
            bool madeNow = false;
            for (auto& list : made_) {
                auto it = std::find(list.begin(), list.end(), m);
                if (it == list.end()) continue;
                list.erase(it);
                m->~btPersistentManifold();
                btAlignedFree(m);
                madeNow = true;
                break;
            }
            if (!madeNow) releaseManifold(m);
        }
        released_[range].clear();
    }
    for (unsigned range = 0; range < t; ++range) {
        for (btPersistentManifold* m : made_[range]) addManifold(m);
        made_[range].clear();
    }
}

unsigned btSimpleMTDispatcher::rangesFor(unsigned pairs) const
{
    const unsigned most = adaptive_ ? rangeCap_ : unsigned(tasks_.size());
    return std::clamp(pairs / minPairsPerRange_, 1u, std::max(most, 1u));
}

void btSimpleMTDispatcher::adapt(unsigned used, int64_t ownNs, int64_t waitNs)
{
    // The workers' ranges are as long as the caller's: waiting longer than its own range took
    // means they started that late, and fewer ranges finish sooner. Waiting little lets the
    // number grow again.
    if (waitNs > ownNs)
        rangeCap_ = std::max(used / 2, 1u);
    else if (waitNs * 4 < ownNs)
        rangeCap_ = std::min(std::max(used, rangeCap_) * 2, unsigned(tasks_.size()));
}

void btSimpleMTDispatcher::collisionTask(void* self, int worker)
{
    auto* d = static_cast<btSimpleMTDispatcher*>(self);
    // Worker w takes task w; the calling thread the last one.
    if (unsigned(worker) + 1 < d->used_) d->processRange(d->tasks_[size_t(worker)]);
}

void btSimpleMTDispatcher::processRange(const CollisionTask& task)
{
    tRange = task.range;
    for (unsigned i = task.start; i < task.start + task.count; ++i) {
        btBroadphasePair& pair = task.pairs->getOverlappingPairArrayPtr()[i];
        auto* obj0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        auto* obj1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        if (!pair.m_algorithm || !needsCollision(obj0, obj1)) continue;
        btCollisionObjectWrapper w0(nullptr, obj0->getCollisionShape(), obj0, obj0->getWorldTransform(), -1, -1);
        btCollisionObjectWrapper w1(nullptr, obj1->getCollisionShape(), obj1, obj1->getWorldTransform(), -1, -1);
        btManifoldResult result(&w0, &w1);
        pair.m_algorithm->processCollision(&w0, &w1, *task.info, &result);
    }
    tRange = -1;
}

void btSimpleMTDispatcher::addManifold(btPersistentManifold* manifold)
{
    manifold->m_index1a = m_manifoldsPtr.size();
    m_manifoldsPtr.push_back(manifold);
}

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
        made_[size_t(tRange)].push_back(manifold);
    } else {
        addManifold(manifold);
    }
    return manifold;
}

void btSimpleMTDispatcher::releaseManifold(btPersistentManifold* manifold)
{
    if (parallel_ && tRange >= 0) {
        auto& list = made_[size_t(tRange)];
        auto it = std::find(list.begin(), list.end(), manifold);
        if (it != list.end()) {
            list.erase(it);
            manifold->~btPersistentManifold();
            btAlignedFree(manifold);
            return;
        }
        released_[size_t(tRange)].push_back(manifold);
        return;
    }
    clearManifold(manifold);
    const int index = manifold->m_index1a;
    btSwap(m_manifoldsPtr[index], m_manifoldsPtr[m_manifoldsPtr.size() - 1]);
    m_manifoldsPtr[index]->m_index1a = index;
    m_manifoldsPtr.pop_back();
    manifold->~btPersistentManifold();
    btAlignedFree(manifold);
}

void* btSimpleMTDispatcher::allocateCollisionAlgorithm(int size) { return btAlignedAlloc(size_t(size), 16); }

void btSimpleMTDispatcher::freeCollisionAlgorithm(void* ptr) { btAlignedFree(ptr); }
