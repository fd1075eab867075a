/*
 * Queues leaderboard saves and loads and runs them one at a time on a worker thread.
 * queueOperation appends to the queue and starts a worker if none runs; runOperations drains it
 * and stores each result; poll, called from OnlineHighscore::update, hands the results to the
 * callbacks, which pass them to the hall of fame screen. One mutex guards the state both threads
 * share, and it is released around platform calls and callbacks. The Lua functions at the end
 * queue work or read stored rows, so a script learns an outcome from a later message, not from a
 * return value.
 */
#include "game/player/leaderboard_util.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "engineslowlevel/corelib/common/log.h"
#include "engineslowlevel/corelib/common/thread.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/player/menu_lua_args.h"
#include "game/player/menu_sink.h"
#include "game/player/players_data.h"

namespace {

constexpr const char* kScreen = "hall_of_fame";
std::atomic<bool> g_logMuted{false};
OnlineHighscore* g_highscore = nullptr;  // game thread only
ILeaderboardUtil* g_util = nullptr;      // game thread only
// Stands in when no callbacks are set, so poll can call without testing for null.
ILeaderboardCallbacks g_silentCallbacks;

// The screen is told 0 for an operation refused as too early.
int32_t shownResult(int32_t result) { return result == ILeaderboardUtil::kTooEarly ? 0 : result; }

}  // namespace

// ---------------------------------------------------------------------- callbacks and log

void LeaderboardCallbacks::waitBeforeLogin()
{
    if (sink_) sink_->sendToComponent(kScreen, "WaitBeforeLogin", {});
}

void LeaderboardCallbacks::loginFinished(int32_t result)
{
    if (sink_) sink_->sendToComponent(kScreen, "LoginFinished", {int(result)});
}

void LeaderboardCallbacks::loadFinished(int32_t result)
{
    if (sink_) sink_->sendToComponent(kScreen, "LoadFinished", {int(shownResult(result))});
}

void LeaderboardCallbacks::saveFinished(int32_t result)
{
    if (sink_) sink_->sendToComponent(kScreen, "SaveFinished", {int(shownResult(result))});
}

void leaderboardLog(const char* format, ...)
{
    if (g_logMuted) return;
    char line[512];
    va_list args;
    va_start(args, format);
    // A longer line is cut to 511 characters and still ends in a zero byte.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Ozra::debugPrintf("%s", line);
}

void setLeaderboardLogMuted(bool muted) { g_logMuted = muted; }

std::u16string sanitizeLeaderboardName(const std::u16string& name)
{
    std::u16string out = name;
    // Works by code unit and keeps the length: a character stored as a surrogate pair becomes two
    // stars.
    for (char16_t& c : out)
        if (c < 32 || c > 126) c = u'*';
    return out;
}

// ---------------------------------------------------------------------- the utility

class ILeaderboardUtil::OperationThread : public Ozra::Thread {
public:
    explicit OperationThread(ILeaderboardUtil& owner) : Ozra::Thread("Leaderboard"), owner_(owner) {}

protected:
    int run() override
    {
        owner_.runOperations();
        return 0;
    }

private:
    ILeaderboardUtil& owner_;
};

ILeaderboardUtil::ILeaderboardUtil() = default;

ILeaderboardUtil::~ILeaderboardUtil() { joinWorker(); }

void ILeaderboardUtil::queueOperation(LeaderboardOperation operation)
{
    std::lock_guard<std::mutex> hold(lock_);
    (operation.kind == LeaderboardOperation::kLoad ? loadReady_ : saveReady_) = false;
    if (pendingKind_ == kNonePending) pendingKind_ = operation.kind;
    queue_.push_back(std::move(operation));
    // A running worker checks the queue again under this lock before it ends, so it will take the
    // new operation too.
    if (workerRunning_) return;
    // The worker that ran last has left its loop: it no longer takes the lock, so it is joined
    // here before the next one starts.
    if (worker_) worker_->join();
    // The lock is still held here, so the new worker waits at its first lock until this method
    // returns.
    worker_ = std::make_unique<OperationThread>(*this);
    workerRunning_ = true;
    ++workersStarted_;
    // A worker that could not start (said by the thread) leaves the operations queued for the
    // next queueing to try again.
    if (!worker_->start(false)) workerRunning_ = false;
}

void ILeaderboardUtil::queueSave(const std::array<LeaderboardEntry, 2>& entries)
{
    LeaderboardOperation operation;
    operation.kind = LeaderboardOperation::kSave;
    operation.entries = entries;
    const int32_t player = localPlayerId();
    for (LeaderboardEntry& entry : operation.entries) entry.playerId = player;
    {
        // Released before queueOperation, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(lock_);
        lastSaved_ = operation.entries;
        hasLastSaved_ = true;
    }
    queueOperation(std::move(operation));
}

void ILeaderboardUtil::runOperations()
{
    leaderboardLog("Starting Leaderboard thread");
    std::unique_lock<std::mutex> hold(lock_);
    while (!queue_.empty()) {
        const LeaderboardOperation operation = std::move(queue_.front());
        queue_.pop_front();
        const bool save = operation.kind == LeaderboardOperation::kSave;
        runningKind_ = operation.kind;
        // The time of the last success, not of the last try: after a failure the operation may be
        // repeated at once.
        const int64_t last = save ? lastSaveTime_ : lastLoadTime_;
        hold.unlock();

        const int64_t now = Ozra::timeMilliseconds();
        int32_t result;
        // The gap must exceed the interval: with 5000 ms and a last success at 10000, a try at
        // 15000 is refused and one at 15001 runs. Even with an interval of 0, a try in the same
        // millisecond as the last success is refused.
        if ((save ? minSaveInterval() : minLoadInterval()) >= now - last) {
            leaderboardLog(save ? "Leaderboard::platformSave not started - not enough time interval"
                                : "Leaderboard::platformLoad not started - not enough time interval");
            result = isConnected() ? kTooEarly : kFailed;
        } else {
            leaderboardLog(save ? "Running Leaderboard::platformSave" : "Running Leaderboard::platformLoad");
            // Run unlocked: a slow platform call does not hold up the game thread, and a load can
            // store its rows through setResults, which takes the lock itself.
            result = save ? platformSave(operation.entries) : platformLoad(operation.first, operation.count);
            if (result == kSuccess) {
                // now was read before the platform call, so the next interval counts from the
                // start of this operation.
                hold.lock();
                (save ? lastSaveTime_ : lastLoadTime_) = now;
                hold.unlock();
            }
        }

        // Result, ready flag and delivery entry change under one lock. Ready means ended, not
        // succeeded: a failed or refused load sets it too.
        hold.lock();
        (save ? saveResult_ : loadResult_) = result;
        (save ? saveReady_ : loadReady_) = true;
        finished_.push_back({operation.kind, result});
        hasFinished_.store(true, std::memory_order_release);
        runningKind_ = kNonePending;
    }
    // Cleared under the same lock that found the queue empty. Were the lock released in between,
    // an operation queued at that moment would see a running worker, start none and be left
    // waiting.
    workerRunning_ = false;
    hold.unlock();
    leaderboardLog("Leaderboard thread dying...");
}

void ILeaderboardUtil::poll()
{
    // Nothing finished since the last delivery: the lock is left to the worker.
    if (!hasFinished_.load(std::memory_order_acquire)) return;
    std::vector<Finished> delivered;
    ILeaderboardCallbacks* callbacks;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // What is still to come: the operation the worker runs, else the queue's front.
        pendingKind_ = runningKind_ != kNonePending ? runningKind_
                       : queue_.empty()            ? kNonePending
                                                   : queue_.front().kind;
        delivered.swap(finished_);
        // Relaxed is enough, since the worker sets the flag under the same lock.
        hasFinished_.store(false, std::memory_order_relaxed);
        callbacks = callbacks_ ? callbacks_ : &g_silentCallbacks;
    }
    // Called with the lock released, so a callback may queue a new operation without deadlock.
    // Results that finish meanwhile wait for the next poll.
    for (const Finished& f : delivered) {
        delivered_.push_back({f.kind, f.result});
        f.kind == LeaderboardOperation::kLoad ? callbacks->loadFinished(f.result) : callbacks->saveFinished(f.result);
    }
}

bool ILeaderboardUtil::isLoadReady()
{
    std::lock_guard<std::mutex> hold(lock_);
    return loadReady_;
}

std::vector<LeaderboardEntry> ILeaderboardUtil::results(int board, bool secondSet)
{
    if (board != 0 && board != 1) return {};
    std::lock_guard<std::mutex> hold(lock_);
    // A copy, so the caller can walk the rows while a load replaces them.
    return results_[size_t(board)][secondSet ? 1 : 0];
}

bool ILeaderboardUtil::enoughTimeInterval()
{
    int64_t last;
    {
        std::lock_guard<std::mutex> hold(lock_);
        last = lastLoadTime_;
    }
    // Mirrors the worker's refusal, so a gap equal to the interval is not enough. Loads still in
    // the queue are not considered.
    return Ozra::timeMilliseconds() - last > minLoadInterval();
}

int32_t ILeaderboardUtil::playerPosition(int board)
{
    if (board != 0 && board != 1) return -1;
    // Asked before locking, so an override may itself use a locking method.
    const int32_t player = localPlayerId();
    std::lock_guard<std::mutex> hold(lock_);
    const std::vector<LeaderboardEntry>& rows = results_[size_t(board)][0];
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].playerId == player) return int32_t(i);
    return -1;
}

void ILeaderboardUtil::setCallbacks(ILeaderboardCallbacks* callbacks)
{
    std::lock_guard<std::mutex> hold(lock_);
    callbacks_ = callbacks;
}

void ILeaderboardUtil::joinWorker()
{
    std::unique_ptr<OperationThread> worker;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Taken out under the lock but joined without it: the worker needs the lock to finish, and
        // holding it here would deadlock. The emptied pointer tells queueOperation that there is
        // nothing to join.
        worker = std::move(worker_);
    }
    // It ends by itself once the queue is empty.
    if (worker) worker->join();
}

bool ILeaderboardUtil::lastSaved(std::array<LeaderboardEntry, 2>& out)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (hasLastSaved_) out = lastSaved_;
    return hasLastSaved_;
}

int ILeaderboardUtil::workersStarted()
{
    std::lock_guard<std::mutex> hold(lock_);
    return workersStarted_;
}

void ILeaderboardUtil::setResults(int board, bool secondSet, std::vector<LeaderboardEntry> rows)
{
    if (board != 0 && board != 1) return;
    std::lock_guard<std::mutex> hold(lock_);
    results_[size_t(board)][secondSet ? 1 : 0] = std::move(rows);
}

PCLeaderboarsUtil& PCLeaderboarsUtil::instance()
{
    // Never destroyed: its worker may still run while static destructors do.
    static PCLeaderboarsUtil* util = new PCLeaderboarsUtil();
    return *util;
}

ILeaderboardUtil& leaderboardUtil() { return g_util ? *g_util : PCLeaderboarsUtil::instance(); }

// Not owned, and callbacks are not carried over: another utility needs its own setCallbacks call,
// or its results go to the silent ones.
void setLeaderboardUtil(ILeaderboardUtil* util) { g_util = util; }

// ---------------------------------------------------------------------- the sub-module

OnlineHighscore& OnlineHighscore::instance()
{
    // Made on first use and never deleted, so the callbacks pointer given out in the constructor
    // stays valid.
    if (!g_highscore) g_highscore = new OnlineHighscore();
    return *g_highscore;
}

bool OnlineHighscore::exists() { return g_highscore != nullptr; }

OnlineHighscore::OnlineHighscore()
{
    PCLeaderboarsUtil::instance().setCallbacks(&callbacks_);
    Ozra::registerSubModule(this);
}

void OnlineHighscore::setMenuSink(MenuSink* sink)
{
    // Kept twice: here for the lost connection, in the callbacks for results. Null silences both.
    sink_ = sink;
    callbacks_.setMenuSink(sink);
}

void OnlineHighscore::update()
{
    ILeaderboardUtil& util = leaderboardUtil();
    // Results are delivered before the connection is compared, so they reach the screen ahead of
    // ConnectionLost.
    util.poll();
    const bool connected = util.isConnected();
    // Sent only in the step where the connection goes. connected_ starts false, so starting
    // offline sends nothing, and a loss while no sink is set is not told later.
    if (connected_ && !connected && sink_) sink_->sendToComponent(kScreen, "ConnectionLost", {});
    connected_ = connected;
}

// ---------------------------------------------------------------------- menu functions

namespace {

ILeaderboardUtil& util() { return leaderboardUtil(); }

// A board number (0 or 1) at the index.
bool boardArg(lua_State* L, int index, int& board)
{
    int32_t value = 0;
    if (!intArg(L, index, value) || (value != 0 && value != 1)) return false;
    board = value;
    return true;
}

// A flag by Lua truth: a missing one (nil) is false.
bool flagArg(lua_State* L, int index, bool& flag)
{
    // Numbers count as true in Lua, 0 included. The function always returns true, which lets it
    // stand in a chain of checks with boardArg.
    flag = lua_toboolean(L, index) != 0;
    return true;
}

void setNumber(lua_State* L, const char* name, double value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, name);
}

int pushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value);
    return 1;
}

int onlineServiceAvailable(lua_State* L) { return pushBool(L, util().isServiceAvailable()); }
int isPlayerLogged(lua_State* L) { return pushBool(L, util().isPlayerLogged()); }
int enoughTimeInterval(lua_State* L) { return pushBool(L, util().enoughTimeInterval()); }

int logInToHighscores(lua_State*)
{
    util().logIn();
    return 0;
}

int startHighscoreQuery(lua_State*)
{
    // Asks for 100 ranks from 1 on. No rows are returned here; LoadFinished tells the end, after
    // which GetQueryResults can read what is stored.
    LeaderboardOperation load;
    load.kind = LeaderboardOperation::kLoad;
    load.first = 1;
    load.count = 100;
    util().queueOperation(load);
    return 0;
}

// GetQueryResults(board, second set) -> { {rank, name, score}, ... }
int getQueryResults(lua_State* L)
{
    int board = 0;
    bool second = false;
    if (!boardArg(L, 1, board) || !flagArg(L, 2, second)) return 0;
    const std::vector<LeaderboardEntry> rows = util().results(board, second);
    lua_createtable(L, int(rows.size()), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const LeaderboardEntry& row = rows[i];
        lua_createtable(L, 3, 0);
        lua_pushnumber(L, double(uint32_t(row.rank)));
        lua_rawseti(L, -2, 1);
        // Printable ASCII only after the sanitising: one byte a code unit.
        const std::u16string name = sanitizeLeaderboardName(row.name);
        const std::string narrow(name.begin(), name.end());
        lua_pushlstring(L, narrow.data(), narrow.size());
        lua_rawseti(L, -2, 2);
        // Keeps the low 32 bits only: 5000000000 arrives as 705032704.
        lua_pushnumber(L, double(uint32_t(uint64_t(row.score))));
        lua_rawseti(L, -2, 3);
        lua_rawseti(L, -2, int(i + 1));
    }
    return 1;
}

// GetHighscoreEntry(board, second set, rank) -> the row's statistics, or nothing
int getHighscoreEntry(lua_State* L)
{
    int board = 0;
    bool second = false;
    int32_t rank = 0;
    if (!boardArg(L, 1, board) || !flagArg(L, 2, second) || !intArg(L, 3, rank)) return 0;
    for (const LeaderboardEntry& row : util().results(board, second)) {
        // Matches the rank field, not the place in the list; the first row with that rank is used.
        if (row.rank != rank) continue;
        lua_createtable(L, 0, 9);
        setNumber(L, "killed_enemies", row.killedEnemies);
        setNumber(L, "kills_per_minute", row.killsPerMinute);
        setNumber(L, "bullets_per_minute", row.bulletsPerMinute);
        setNumber(L, "headshots", row.headshots);
        setNumber(L, "accuracy", row.accuracy);
        setNumber(L, "longest_kill_chain", row.longestKillChain);
        setNumber(L, "total_time", row.totalTime);
        setNumber(L, "player_level", row.playerLevel);
        setNumber(L, "stars_earned", row.starsEarned);
        return 1;
    }
    return 0;
}

// GetPlayerPosition(board) -> position from 1, or nothing before a load finished or without a row
int getPlayerPosition(lua_State* L)
{
    int board = 0;
    // Queueing a load clears the ready flag, so rows of an earlier load give no position until the
    // new one has ended.
    if (!boardArg(L, 1, board) || !util().isLoadReady()) return 0;
    const int32_t position = util().playerPosition(board);
    if (position < 0) return 0;
    // The row's index in the first set counted from 1, not its rank field: index 0 answers 1.
    lua_pushnumber(L, double(position) + 1);
    return 1;
}

int savePlayerScore(lua_State*)
{
    std::array<LeaderboardEntry, 2> rows;
    PlayersData::instance().buildLeaderboardEntries(rows);
    // queueSave fills in the player ids and keeps a copy; the outcome comes later as SaveFinished.
    util().queueSave(rows);
    return 0;
}

}  // namespace

const std::vector<std::pair<std::string, lua_CFunction>>& leaderboardMenuFunctions()
{
    static const std::vector<std::pair<std::string, lua_CFunction>> functions = {
        {"StartHighscoreQuery", &startHighscoreQuery},
        {"GetQueryResults", &getQueryResults},
        {"GetHighscoreEntry", &getHighscoreEntry},
        {"GetPlayerPosition", &getPlayerPosition},
        {"SavePlayerScore", &savePlayerScore},
        {"OnlineServiceAvailable", &onlineServiceAvailable},
        {"IsPlayerLogged", &isPlayerLogged},
        {"LogInToHighscores", &logInToHighscores},
        {"EnoughTimeInterval", &enoughTimeInterval}};
    return functions;
}
