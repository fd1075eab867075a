#include "engine/core/scripting/script_budget.h"

namespace Ozra {

namespace {

// The registry slot of the running budget: its limit and note, read by the hook.
struct Budget {
    int limit = 0;
    const char* note = nullptr;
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
    const Budget* budget = currentBudget(state);
    lua_getinfo(state, "Sl", at);
    luaL_error(state, "%s:%d: ran past %d instructions%s", at->short_src, at->currentline, budget ? budget->limit : 0,
               budget && budget->note ? budget->note : "");
}

}  // namespace

void setInstructionLimit(lua_State* state, int limit, const char* note)
{
    Budget* budget = ensureBudget(state);
    budget->limit = limit;
    budget->note = note;
    lua_sethook(state, &stopAtLimit, LUA_MASKCOUNT, limit);
}

void clearInstructionLimit(lua_State* state) { lua_sethook(state, nullptr, 0, 0); }

int pcallWithBudget(lua_State* state, int nargs, int nresults, int errfunc, int limit, const char* note)
{
    const lua_Hook hook = lua_gethook(state);
    const int mask = lua_gethookmask(state);
    const int count = lua_gethookcount(state);
    Budget* budget = ensureBudget(state);
    const Budget saved = *budget;
    setInstructionLimit(state, limit, note);
    const int result = lua_pcall(state, nargs, nresults, errfunc);
    *budget = saved;
    lua_sethook(state, hook, mask, count);
    return result;
}

}  // namespace Ozra
