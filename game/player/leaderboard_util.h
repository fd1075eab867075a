// The leaderboards: save and load operations queued by the game thread and run, one after the
// other, on a worker thread that lives only while operations wait; their results reach the
// "hall_of_fame" screen through the callbacks when the game thread polls. This platform has no
// online service: every save and load ends with -1 and no rows ever arrive.
#pragma once

#include <lua.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/loop/module.h"
#include "game/player/leaderboard_entry.h"

class MenuSink;

namespace Ozra {
class Thread;
}

// One queued operation: a save of two rows or a load of a rank range.
struct LeaderboardOperation {
    enum Kind : int32_t { kSave = 0, kLoad = 1 };
    int32_t kind = kSave;
    int32_t first = 0;  // a load's rank range
    int32_t count = 0;
    std::array<LeaderboardEntry, 2> entries;  // a save's rows
};

// An operation whose result poll handed on, for the program's report.
struct LeaderboardDelivery {
    int32_t kind = LeaderboardOperation::kSave;
    int32_t result = 0;
};

// What the utility tells the screen; the base says nothing.
class ILeaderboardCallbacks {
public:
    virtual void waitBeforeLogin() {}
    virtual void loginFinished(int32_t) {}
    virtual void loadFinished(int32_t) {}
    virtual void saveFinished(int32_t) {}
    virtual ~ILeaderboardCallbacks() = default;
};

// The callbacks of the hall of fame: each becomes a call of the "hall_of_fame" screen. A result
// refused as too early (-6) is shown as 0.
class LeaderboardCallbacks : public ILeaderboardCallbacks {
public:
    void setMenuSink(MenuSink* sink) { sink_ = sink; }
    void waitBeforeLogin() override;
    void loginFinished(int32_t result) override;
    void loadFinished(int32_t result) override;
    void saveFinished(int32_t result) override;

private:
    MenuSink* sink_ = nullptr;
};

// One diagnostic line of the leaderboards (the line break is added), unless muted.
void leaderboardLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setLeaderboardLogMuted(bool muted);

// Every code unit outside printable ASCII (32 to 126) becomes '*'.
std::u16string sanitizeLeaderboardName(const std::u16string& name);

class ILeaderboardUtil {
public:
    // Results of an operation.
    static constexpr int32_t kSuccess = 0, kFailed = -1, kTooEarly = -6;
    // The pending kind when nothing waits to be delivered.
    static constexpr int32_t kNonePending = 2;

    ILeaderboardUtil();
    // Joins a worker that still runs (after it has drained the queue). A utility whose platform
    // operations use members of its own joins it in its own destructor first (joinWorker).
    virtual ~ILeaderboardUtil();
    ILeaderboardUtil(const ILeaderboardUtil&) = delete;
    ILeaderboardUtil& operator=(const ILeaderboardUtil&) = delete;

    virtual int64_t minSaveInterval() = 0;  // milliseconds
    virtual int64_t minLoadInterval() = 0;
    // Run on the worker thread, outside the lock.
    virtual int32_t platformSave(const std::array<LeaderboardEntry, 2>& entries) = 0;
    virtual int32_t platformLoad(int32_t first, int32_t count) = 0;
    // Game thread, once a step: hands each finished operation's result to the callbacks, in the
    // order the operations finished.
    virtual void poll();
    virtual int32_t localPlayerId() = 0;
    virtual bool isServiceAvailable() = 0;
    virtual bool isPlayerLogged() = 0;
    virtual bool isConnected() = 0;
    virtual void logIn() = 0;

    // Appends the operation and starts a worker when none runs (a finished one is joined first).
    void queueOperation(LeaderboardOperation operation);
    // Keeps a copy of the rows (player id: the local player's) and queues their save.
    void queueSave(const std::array<LeaderboardEntry, 2>& entries);
    bool isLoadReady();
    // A board's (0 or 1) first or second result set; empty for another board.
    std::vector<LeaderboardEntry> results(int board, bool secondSet);
    // More than the minimal load interval passed since the last successful load.
    bool enoughTimeInterval();
    // The index of the local player's first row in the board's first set, or -1.
    int32_t playerPosition(int board);
    // The callbacks (null: the do-nothing ones); not owned.
    void setCallbacks(ILeaderboardCallbacks* callbacks);
    // Waits for a running worker to drain the queue and end (the level-only shut-down).
    void joinWorker();

    // The last saved pair, when there is one (tests and the program's report).
    bool lastSaved(std::array<LeaderboardEntry, 2>& out);
    // How many workers were started so far.
    int workersStarted();
    // Every result poll delivered, in order (game thread only, as poll).
    const std::vector<LeaderboardDelivery>& delivered() const { return delivered_; }

protected:
    class OperationThread;
    // The worker's body.
    void runOperations();

    // The platform load's rows for a board's first or second set, stored under the lock.
    void setResults(int board, bool secondSet, std::vector<LeaderboardEntry> rows);

private:
    struct Finished {
        int32_t kind;
        int32_t result;
    };

    // The one critical section between the game thread and the worker.
    std::mutex lock_;
    std::deque<LeaderboardOperation> queue_;         // guarded by lock_
    bool workerRunning_ = false;                     // guarded by lock_
    std::unique_ptr<OperationThread> worker_;        // guarded by lock_
    std::array<LeaderboardEntry, 2> lastSaved_;      // guarded by lock_
    bool hasLastSaved_ = false;                      // guarded by lock_
    ILeaderboardCallbacks* callbacks_ = nullptr;     // guarded by lock_
    int64_t lastSaveTime_ = -1000000000;             // guarded by lock_
    int64_t lastLoadTime_ = -1000000000;             // guarded by lock_
    int32_t saveResult_ = 0;                         // guarded by lock_
    bool saveReady_ = false;                         // guarded by lock_
    int32_t loadResult_ = 0;                         // guarded by lock_
    bool loadReady_ = false;                         // guarded by lock_
    int32_t pendingKind_ = kNonePending;             // guarded by lock_
    int32_t runningKind_ = kNonePending;             // guarded by lock_; the worker's operation
    std::vector<Finished> finished_;                 // guarded by lock_; what poll has yet to deliver
    std::atomic<bool> hasFinished_{false};           // written under lock_: finished_ is not empty
    int workersStarted_ = 0;                         // guarded by lock_
    std::vector<LeaderboardDelivery> delivered_;     // game thread only
    // Per board a first and a second result set, written by the platform load.
    std::array<std::array<std::vector<LeaderboardEntry>, 2>, 2> results_;  // guarded by lock_
};

// This platform's utility: no service behind it; both intervals 0, every save and load -1, the
// local player 0, always available, logged in and connected.
class PCLeaderboarsUtil : public ILeaderboardUtil {
public:
    // The process-wide utility, made on first use and never destroyed.
    static PCLeaderboarsUtil& instance();
    PCLeaderboarsUtil() = default;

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

// The utility the hall of fame and its menu functions use: PCLeaderboarsUtil's unless another was
// put in its place (null puts it back).
ILeaderboardUtil& leaderboardUtil();
void setLeaderboardUtil(ILeaderboardUtil* util);

// The hall of fame's sub-module: polls the leaderboards each step and tells the screen when the
// connection is lost. Made once by start-up, registered for the process.
class OnlineHighscore : public Ozra::SubModule {
public:
    static OnlineHighscore& instance();
    // Whether start-up made it already.
    static bool exists();

    void update() override;
    void draw() override {}
    void setMenuSink(MenuSink* sink);

private:
    OnlineHighscore();
    LeaderboardCallbacks callbacks_;
    MenuSink* sink_ = nullptr;
    bool connected_ = false;
};

// The hall of fame's menu functions ("StartHighscoreQuery" ... "EnoughTimeInterval"), on the
// process-wide utility. A board other than 0 and 1, or an argument of another type, gives no result.
const std::vector<std::pair<std::string, lua_CFunction>>& leaderboardMenuFunctions();
