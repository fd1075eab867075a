// 1,000 leaderboard operations queued and delivered through poll (the worker runs while they
// wait), against a plain std::mutex and condition-variable queue that hands the same records to
// one thread and the results back.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "game/player/leaderboard_util.h"

namespace {

constexpr int kOperations = 1000;

// The platform's stubs, answering at once.
class QuickLeaderboard : public ILeaderboardUtil {
public:
    ~QuickLeaderboard() override { joinWorker(); }
    int64_t minSaveInterval() override { return 0; }
    int64_t minLoadInterval() override { return 0; }
    int32_t platformSave(const std::array<LeaderboardEntry, 2>&) override { return kFailed; }
    int32_t platformLoad(int32_t, int32_t) override { return kFailed; }
    int32_t localPlayerId() override { return 0; }
    bool isServiceAvailable() override { return true; }
    bool isPlayerLogged() override { return true; }
    bool isConnected() override { return true; }
    void logIn() override {}
};

class Counting : public ILeaderboardCallbacks {
public:
    void loadFinished(int32_t result) override { count += result == -1; }
    void saveFinished(int32_t result) override { count += result == -1; }
    int count = 0;
};

// Loads and saves in turn, the saves with named rows.
LeaderboardOperation operation(int i)
{
    LeaderboardOperation op;
    op.kind = i % 2 ? LeaderboardOperation::kSave : LeaderboardOperation::kLoad;
    op.first = 1;
    op.count = 100;
    op.entries[0].name = u"Player One";
    op.entries[1].name = u"Player Two";
    return op;
}

void BM_LeaderboardQueuePoll(benchmark::State& state)
{
    setLeaderboardLogMuted(true);
    QuickLeaderboard util;
    Counting counting;
    util.setCallbacks(&counting);
    for (auto _ : state) {
        counting.count = 0;
        for (int i = 0; i < kOperations; ++i) util.queueOperation(operation(i));
        // Polled again at once (after giving the processor up), so the delivery's own latency is
        // what counts.
        while (counting.count < kOperations) {
            util.poll();
            std::this_thread::yield();
        }
    }
    util.joinWorker();
    setLeaderboardLogMuted(false);
    state.SetItemsProcessed(state.iterations() * kOperations);
    state.counters["workers per round"] = double(util.workersStarted()) / double(state.iterations());
}
BENCHMARK(BM_LeaderboardQueuePoll)->UseRealTime();

// The plain queue: one lasting thread takes each record under the mutex, answers -1 and hands
// the kind and result back; the caller waits for them all.
void BM_LeaderboardQueuePollPlain(benchmark::State& state)
{
    struct Result {
        int32_t kind, result;
    };
    std::mutex lock;
    std::condition_variable queued, answered;
    std::deque<LeaderboardOperation> queue;
    std::deque<Result> results;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            queued.wait(hold, [&] { return stop || !queue.empty(); });
            if (stop) return;
            while (!queue.empty()) {
                const LeaderboardOperation op = std::move(queue.front());
                queue.pop_front();
                hold.unlock();
                benchmark::DoNotOptimize(op);
                hold.lock();
                results.push_back({op.kind, -1});
                answered.notify_one();
            }
        }
    });
    for (auto _ : state) {
        int count = 0;
        for (int i = 0; i < kOperations; ++i) {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(operation(i));
            queued.notify_one();
        }
        while (count < kOperations) {
            std::unique_lock<std::mutex> hold(lock);
            answered.wait(hold, [&] { return !results.empty(); });
            std::deque<Result> delivered;
            delivered.swap(results);
            hold.unlock();
            for (const Result& r : delivered) count += r.result == -1;
        }
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    queued.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_LeaderboardQueuePollPlain)->UseRealTime();

}  // namespace
