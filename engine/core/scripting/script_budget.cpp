#include "engine/core/scripting/script_budget.h"

#include <atomic>

namespace Ozra {

namespace {

// The hook fires every kSlice instructions and takes them off the running budget, so a
// nested call can put the outer budget back with what it had left.
constexpr int kSlice = 1000;
// What a nested call costs its caller's budget beyond the slices it used: the part slice
// the hook had counted is lost when the caller's hook is set again.
constexpr int kNestedCallCost = 100;

// The running budget of a state and its threads: its limit, what is left of it and its note.
// It lives in the state's registry; the hooks and budgeted calls reach it through a cache.
struct Budget {
    int limit = 0;
    long long left = 0;
    const char* note = nullptr;
    bool ranOut = false;  // the hook stopped the running call
};
const char kBudgetKey = 0;

// Counts the budgets freed (their states closed), so a cached budget of a closed state is never
// taken for a new state made at the same address.
std::atomic<unsigned> g_budgetsFreed{0};

// Each thread's last main state and its budget: the registry is read once per state instead of
// at every call. A coroutine's thread is never cached (it may be collected while its state
// lives on), so its calls and hooks read the registry.
struct LastBudget {
    lua_State* state;
    Budget* budget;
    unsigned freed;
};
thread_local LastBudget t_lastBudget{nullptr, nullptr, 0};

int budgetFreed(lua_State*)
{
    g_budgetsFreed.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

Budget* registryBudget(lua_State* state)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, &kBudgetKey);
    auto* budget = static_cast<Budget*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return budget;
}

void rememberBudget(lua_State* state, Budget* budget, unsigned freed)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    const bool mainThread = lua_tothread(state, -1) == state;
    lua_pop(state, 1);
    if (mainThread) t_lastBudget = {state, budget, freed};
}

// The registry's budget of a state this thread has not cached (kept out of the calls' fast path).
[[gnu::noinline]] Budget* lookUpBudget(lua_State* state, unsigned freed)
{
    Budget* budget = registryBudget(state);
    if (budget) rememberBudget(state, budget, freed);
    return budget;
}

// The state's budget, or null when none was made yet.
inline Budget* currentBudget(lua_State* state)
{
    const unsigned freed = g_budgetsFreed.load(std::memory_order_relaxed);
    if (t_lastBudget.state == state && t_lastBudget.freed == freed) return t_lastBudget.budget;
    return lookUpBudget(state, freed);
}

// The state's budget, made on first use with a finalizer that says when it is freed. Null when
// the stack cannot take the three values that takes.
[[gnu::noinline]] Budget* makeBudget(lua_State* state)
{
    if (!lua_checkstack(state, 3)) return nullptr;
    const unsigned freed = g_budgetsFreed.load(std::memory_order_relaxed);
    auto* budget = static_cast<Budget*>(lua_newuserdata(state, sizeof(Budget)));
    *budget = Budget{};
    lua_createtable(state, 0, 1);
    lua_pushcfunction(state, &budgetFreed);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &kBudgetKey);
    rememberBudget(state, budget, freed);
    return budget;
}

inline Budget* ensureBudget(lua_State* state)
{
    Budget* budget = currentBudget(state);
    return budget ? budget : makeBudget(state);
}

void stopAtLimit(lua_State* state, lua_Debug* at)
{
    Budget* budget = currentBudget(state);
    if (!budget) return;
    budget->left -= lua_gethookcount(state);
    if (budget->left > 0) return;
    // The position is the running line's (luaL_error would add its caller's too).
    lua_getinfo(state, "Sl", at);
    budget->ranOut = true;
    lua_pushfstring(state, "%s:%d: ran past %d instructions%s", at->short_src, at->currentline, budget->limit,
                    budget->note ? budget->note : "");
    lua_error(state);
}

}  // namespace

void setInstructionLimit(lua_State* state, int limit, const char* note)
{
    if (Budget* budget = ensureBudget(state)) {
        budget->limit = limit;
        budget->left = limit;
        budget->note = note;
    }
    lua_sethook(state, &stopAtLimit, LUA_MASKCOUNT, limit < kSlice ? limit : kSlice);
}

void clearInstructionLimit(lua_State* state) { lua_sethook(state, nullptr, 0, 0); }

int pcallWithBudget(lua_State* state, int nargs, int nresults, int errfunc, int limit, const char* note, bool* ranOut)
{
    Budget* budget = ensureBudget(state);
    if (!budget) {
        // No call runs without its budget: the function and its arguments give way to the reason.
        lua_pop(state, nargs + 1);
        lua_pushliteral(state, "no stack left for the instruction budget");
        if (ranOut) *ranOut = false;
        return LUA_ERRMEM;
    }
    // Ours goes back set from what is left of the caller's budget; another hook as it was.
    const lua_Hook hook = lua_gethook(state);
    const bool ours = hook == &stopAtLimit;
    const int mask = hook && !ours ? lua_gethookmask(state) : 0;
    const int count = hook && !ours ? lua_gethookcount(state) : 0;
    const Budget saved = *budget;
    *budget = Budget{limit, limit, note, false};
    lua_sethook(state, &stopAtLimit, LUA_MASKCOUNT, limit < kSlice ? limit : kSlice);
    const int result = lua_pcall(state, nargs, nresults, errfunc);
    if (ranOut) *ranOut = result != LUA_OK && budget->ranOut;
    const long long used = budget->limit - budget->left;
    *budget = saved;
    if (!ours) {
        lua_sethook(state, hook, mask, count);
        return result;
    }
    budget->left -= used + kNestedCallCost;
    // Setting a hook starts its count again: the caller's next slice is what it has left, so
    // a caller whose budget the nested calls used up stops at its next instruction.
    const long long next = budget->left < 1 ? 1 : budget->left < kSlice ? budget->left : kSlice;
    lua_sethook(state, &stopAtLimit, LUA_MASKCOUNT, int(next));
    return result;
}

}  // namespace Ozra
