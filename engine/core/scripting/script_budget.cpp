#include "engine/core/scripting/script_budget.h"

namespace Ozra {

namespace {

// The hook fires every kSlice instructions and takes them off the running budget, so a
// nested call can put the outer budget back with what it had left.
constexpr int kSlice = 1000;
// What a nested call costs its caller's budget beyond the slices it used: the part slice
// the hook had counted is lost when the caller's hook is set again.
constexpr int kNestedCallCost = 100;

// The registry slot of the running budget: its limit, what is left of it and its note.
struct Budget {
    int limit = 0;
    long long left = 0;
    const char* note = nullptr;
    bool ranOut = false;  // the hook stopped the running call
};
const char kBudgetKey = 0;

Budget* currentBudget(lua_State* state)
{
    lua_rawgetp(state, LUA_REGISTRYINDEX, &kBudgetKey);
    auto* budget = static_cast<Budget*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    return budget;
}

Budget* ensureBudget(lua_State* state)
{
    if (Budget* budget = currentBudget(state)) return budget;
    auto* budget = static_cast<Budget*>(lua_newuserdata(state, sizeof(Budget)));
    *budget = Budget{};
    lua_rawsetp(state, LUA_REGISTRYINDEX, &kBudgetKey);
    return budget;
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
    Budget* budget = ensureBudget(state);
    budget->limit = limit;
    budget->left = limit;
    budget->note = note;
    lua_sethook(state, &stopAtLimit, LUA_MASKCOUNT, limit < kSlice ? limit : kSlice);
}

void clearInstructionLimit(lua_State* state) { lua_sethook(state, nullptr, 0, 0); }

int pcallWithBudget(lua_State* state, int nargs, int nresults, int errfunc, int limit, const char* note, bool* ranOut)
{
    const lua_Hook hook = lua_gethook(state);
    const int mask = lua_gethookmask(state);
    const int count = lua_gethookcount(state);
    Budget* budget = ensureBudget(state);
    const Budget saved = *budget;
    setInstructionLimit(state, limit, note);
    budget->ranOut = false;
    const int result = lua_pcall(state, nargs, nresults, errfunc);
    if (ranOut) *ranOut = result != LUA_OK && budget->ranOut;
    const long long used = budget->limit - budget->left;
    *budget = saved;
    budget->left -= used + kNestedCallCost;
    // Setting a hook starts its count again: the caller's next slice is what it has left, so
    // a caller whose budget the nested calls used up stops at its next instruction.
    const bool ours = hook == &stopAtLimit;
    const long long next = budget->left < 1 ? 1 : budget->left < kSlice ? budget->left : kSlice;
    lua_sethook(state, hook, mask, ours ? int(next) : count);
    return result;
}

}  // namespace Ozra
