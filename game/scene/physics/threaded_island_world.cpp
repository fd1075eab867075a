#include "game/scene/physics/threaded_island_world.h"

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <LinearMath/btQuickprof.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "game/scene/physics/collision_workers.h"

namespace {

// The island of a joint: its first body's, or the second's when the first is in none.
int constraintIsland(const btTypedConstraint* c)
{
    const int a = c->getRigidBodyA().getIslandTag();
    return a >= 0 ? a : c->getRigidBodyB().getIslandTag();
}

// The joints' order for the island walk, the library's own.
struct IslandOrder {
    bool operator()(const btTypedConstraint* lhs, const btTypedConstraint* rhs) const
    {
        return constraintIsland(lhs) < constraintIsland(rhs);
    }
};

// A body the solver gives a place of its own and writes back: every rigid body but the ones it
// treats as the shared fixed body (no mass, not kinematic).
bool solverOwnsBody(const btCollisionObject* object)
{
    const btRigidBody* body = btRigidBody::upcast(object);
    return body && (body->getInvMass() != 0 || body->isKinematicObject());
}

}  // namespace

// Gathers the islands the island manager walks into batches, as the library's island callback
// does: an island's bodies, contact manifolds and joints join the open batch, which closes once
// its manifolds and joints number more than the solver's minimum batch size.
class ThreadedIslandWorld::Gatherer : public btSimulationIslandManager::IslandCallback {
public:
    Gatherer(ThreadedIslandWorld& world, int minimumBatch) : world_(world), minimumBatch_(minimumBatch) {}

    void processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
                       int islandId) override
    {
        ThreadedIslandWorld& w = world_;
        // The island's joints: from the first of its id on, every one of its id.
        const int n = w.m_sortedConstraints.size();
        int i = 0;
        while (i < n && constraintIsland(w.m_sortedConstraints[i]) != islandId) ++i;
        for (; i < n; ++i)
            if (constraintIsland(w.m_sortedConstraints[i]) == islandId) w.constraints_.push_back(w.m_sortedConstraints[i]);
        w.bodies_.insert(w.bodies_.end(), bodies, bodies + numBodies);
        w.manifolds_.insert(w.manifolds_.end(), manifolds, manifolds + numManifolds);
        w.open_.bodies = int(w.bodies_.size()) - w.open_.firstBody;
        w.open_.manifolds = int(w.manifolds_.size()) - w.open_.firstManifold;
        w.open_.constraints = int(w.constraints_.size()) - w.open_.firstConstraint;
        if (islandId >= 0 && size_t(islandId) < w.islandBatch_.size()) w.islandBatch_[size_t(islandId)] = int(w.batches_.size());
        if (minimumBatch_ <= 1 || w.open_.manifolds + w.open_.constraints > minimumBatch_) w.closeBatch();
    }

private:
    ThreadedIslandWorld& world_;
    int minimumBatch_;
};

ThreadedIslandWorld::ThreadedIslandWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                                         btCollisionConfiguration* configuration, CollisionWorkers* threads)
    : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), threads_(threads)
{
}

ThreadedIslandWorld::~ThreadedIslandWorld() = default;

void ThreadedIslandWorld::closeBatch()
{
    if (open_.bodies + open_.manifolds + open_.constraints > 0) batches_.push_back(open_);
    open_ = {int(bodies_.size()), 0, int(manifolds_.size()), 0, int(constraints_.size()), 0};
}

void ThreadedIslandWorld::groupBatches()
{
    const int n = int(batches_.size());
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int b) {
        while (parent[size_t(b)] != b) b = parent[size_t(b)] = parent[size_t(parent[size_t(b)])];
        return b;
    };
    auto unite = [&](int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
    };
    // A body that a batch reaches outside its own islands ties that batch to the body's own batch;
    // a body in no solved island (kinematic, or of a sleeping island) ties every batch that reaches it.
    std::vector<std::pair<const btCollisionObject*, int>> homeless;
    auto reach = [&](const btCollisionObject* object, int b) {
        if (!solverOwnsBody(object)) return;
        const int tag = object->getIslandTag();
        const int home = tag >= 0 && size_t(tag) < islandBatch_.size() ? islandBatch_[size_t(tag)] : -1;
        if (home == b) return;
        if (home >= 0)
            unite(home, b);
        else
            homeless.emplace_back(object, b);
    };
    for (int b = 0; b < n; ++b) {
        const Batch& batch = batches_[size_t(b)];
        for (int m = batch.firstManifold; m < batch.firstManifold + batch.manifolds; ++m) {
            reach(manifolds_[size_t(m)]->getBody0(), b);
            reach(manifolds_[size_t(m)]->getBody1(), b);
        }
        for (int c = batch.firstConstraint; c < batch.firstConstraint + batch.constraints; ++c) {
            reach(&constraints_[size_t(c)]->getRigidBodyA(), b);
            reach(&constraints_[size_t(c)]->getRigidBodyB(), b);
        }
    }
    std::sort(homeless.begin(), homeless.end());
    for (size_t i = 1; i < homeless.size(); ++i)
        if (homeless[i].first == homeless[i - 1].first) unite(homeless[i].second, homeless[i - 1].second);

    // Groups numbered in the order of their first batch, each listing its batches in order.
    batchGroup_.assign(size_t(n), -1);
    std::vector<int> rootGroup(static_cast<size_t>(n), -1);
    int groups = 0;
    for (int b = 0; b < n; ++b) {
        int& g = rootGroup[size_t(find(b))];
        if (g < 0) g = groups++;
        batchGroup_[size_t(b)] = g;
    }
    groupStart_.assign(size_t(groups) + 1, 0);
    for (int g : batchGroup_) ++groupStart_[size_t(g) + 1];
    std::partial_sum(groupStart_.begin(), groupStart_.end(), groupStart_.begin());
    groupBatches_.assign(size_t(n), 0);
    std::vector<int> fill(groupStart_.begin(), groupStart_.end() - 1);
    for (int b = 0; b < n; ++b) groupBatches_[size_t(fill[size_t(batchGroup_[size_t(b)])]++)] = b;
}

void ThreadedIslandWorld::solveBatch(btConstraintSolver& solver, const Batch& batch, const btContactSolverInfo& info)
{
    btCollisionObject** bodies = batch.bodies ? &bodies_[size_t(batch.firstBody)] : nullptr;
    btPersistentManifold** manifolds = batch.manifolds ? &manifolds_[size_t(batch.firstManifold)] : nullptr;
    btTypedConstraint** constraints = batch.constraints ? &constraints_[size_t(batch.firstConstraint)] : nullptr;
    solver.solveGroup(bodies, batch.bodies, manifolds, batch.manifolds, constraints, batch.constraints, info, m_debugDrawer,
                      m_dispatcher1);
}

void ThreadedIslandWorld::takeGroups(int slot)
{
    btConstraintSolver& solver = slot == 0 ? *m_constraintSolver : *solvers_[size_t(slot - 1)];
    const int groups = int(groupStart_.size()) - 1;
    for (int g = nextGroup_.fetch_add(1, std::memory_order_relaxed); g < groups; g = nextGroup_.fetch_add(1, std::memory_order_relaxed))
        for (int k = groupStart_[size_t(g)]; k < groupStart_[size_t(g) + 1]; ++k) solveBatch(solver, batches_[size_t(groupBatches_[size_t(k)])], *info_);
}

void ThreadedIslandWorld::groupTask(void* self, int worker) { static_cast<ThreadedIslandWorld*>(self)->takeGroups(worker + 1); }

void ThreadedIslandWorld::solveConstraints(btContactSolverInfo& info)
{
    // Islands solved as one group, another kind of solver, or threading off: the library's path.
    if (!threaded_ || !m_islandManager->getSplitIslands() || m_constraintSolver->getSolverType() != BT_SEQUENTIAL_IMPULSE_SOLVER) {
        batchGroup_.clear();
        btDiscreteDynamicsWorld::solveConstraints(info);
        return;
    }
    BT_PROFILE("solveConstraints");
    m_sortedConstraints.resize(m_constraints.size());
    for (int i = 0; i < m_constraints.size(); ++i) m_sortedConstraints[i] = m_constraints[i];
    m_sortedConstraints.quickSort(IslandOrder());

    bodies_.clear();
    manifolds_.clear();
    constraints_.clear();
    batches_.clear();
    open_ = {};
    islandBatch_.assign(size_t(getNumCollisionObjects()), -1);
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), m_dispatcher1->getNumManifolds());
    Gatherer gatherer(*this, info.m_minimumSolverBatchSize);
    m_islandManager->buildAndProcessIslands(m_dispatcher1, this, &gatherer);
    closeBatch();
    groupBatches();

    // Each woken worker and the calling thread take groups until none is left; a worker that has
    // not begun when the calling thread has taken the last group is not waited for.
    const int groups = int(groupStart_.size()) - 1;
    const int workers = threads_ ? std::min({groups - 1, threads_->count(), workerCap_}) : 0;
    info_ = &info;
    nextGroup_.store(0, std::memory_order_relaxed);
    if (workers > 0) {
        while (int(solvers_.size()) < workers) solvers_.push_back(std::make_unique<btSequentialImpulseConstraintSolver>());
        threads_->start(&groupTask, this, workers);
    }
    takeGroups(0);
    if (workers > 0) {
        // Workers that start late on a busy machine only add to its load: fewer are woken next time.
        const int late = threads_->finishStarted();
        workerCap_ = late ? std::max(workers - late, 1) : std::min(workerCap_, threads_->count()) * 2;
    }
    info_ = nullptr;
    m_constraintSolver->allSolved(info, m_debugDrawer);
}
