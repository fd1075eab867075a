// The physics world of PhysicsScene: Bullet's discrete dynamics world whose constraint solving
// runs the simulation islands on the "collisions" workers. The islands are gathered into the
// same batches as the library's own island callback makes, and each batch is solved whole by one
// thread with a solver of its own, so every batch comes out as it does on one thread. Batches that
// reach the same body from outside their islands (a kinematic body, a body of another island
// through a joint) form one group, solved by one thread in batch order; the calling thread and
// the woken workers take groups until none is left.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>

class CollisionWorkers;

class ThreadedIslandWorld : public btDiscreteDynamicsWorld {
public:
    // threads may be null: every batch is then solved on the calling thread.
    ThreadedIslandWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                        btCollisionConfiguration* configuration, CollisionWorkers* threads);
    ~ThreadedIslandWorld() override;

    void solveConstraints(btContactSolverInfo& info) override;

    // Off: the library's own single-threaded island solving.
    void setThreadedIslands(bool on) { threaded_ = on; }
    bool threadedIslands() const { return threaded_; }

    // The batches of the last solve, and for each the group it was solved in (groups numbered from
    // 0 in the order of their first batch).
    const std::vector<int>& batchGroups() const { return batchGroup_; }

private:
    struct Batch {
        int firstBody = 0, bodies = 0;
        int firstManifold = 0, manifolds = 0;
        int firstConstraint = 0, constraints = 0;
    };
    class Gatherer;

    void closeBatch();
    void groupBatches();
    void solveBatch(btConstraintSolver& solver, const Batch& batch, const btContactSolverInfo& info);
    // Takes groups until none is left; slot 0 is the calling thread, slot w + 1 worker w.
    void takeGroups(int slot);
    static void groupTask(void* self, int worker);

    CollisionWorkers* threads_;
    bool threaded_ = true;
    // Written by the calling thread before the workers start and only read while they run.
    std::vector<btCollisionObject*> bodies_;
    std::vector<btPersistentManifold*> manifolds_;
    std::vector<btTypedConstraint*> constraints_;
    std::vector<Batch> batches_;
    Batch open_;                   // the batch being gathered
    std::vector<int> islandBatch_;  // per island id, the batch that holds it (-1: none)
    std::vector<int> batchGroup_;
    std::vector<int> groupStart_;   // per group, its first entry in groupBatches_; one past the end last
    std::vector<int> groupBatches_;
    const btContactSolverInfo* info_ = nullptr;
    // The next group to take; the only field the threads write while solving.
    std::atomic<int> nextGroup_{0};
    // Workers woken at most: after a solve in which some had not begun by the end, those that
    // had (at least one); doubled after a solve in which all began.
    int workerCap_ = 1 << 30;
    // One solver per worker (the calling thread uses the world's).
    std::vector<std::unique_ptr<btSequentialImpulseConstraintSolver>> solvers_;
};
