// The formula evaluator against the same expression as a Lua function called from C.
#include <benchmark/benchmark.h>

#include <lua5.2/lua.hpp>

#include <ctime>
#include <string>

#include "engine/core/scripting/expr_context.h"

namespace {

constexpr int kEvaluations = 1000000;

// sin(t*3)*0.5+0.5*clamp(d/K,0,1), with the formula language's saturate as the clamp to 0..1.
CompiledExpr compileFormula() {
    ExprContext context;
    context.registerUnary("sin", exprSin);
    context.registerUnary("saturate", exprSaturate);
    context.registerVariable("t", 0);
    context.registerVariable("d", 1);
    context.registerVariable("K", 2);
    CompiledExpr expr;
    context.compile(expr, "sin(t*3)*0.5+0.5*saturate(d/K)");
    return expr;
}

// A Lua state holding the same expression as a function; returns the function's registry ref.
int loadLuaFormula(lua_State* L) {
    luaL_openlibs(L);
    const char* source =
        "local sin, min, max = math.sin, math.min, math.max\n"
        "return function(t, d, K) return sin(t*3)*0.5 + 0.5*min(max(d/K, 0), 1) end\n";
    if (luaL_loadstring(L, source) != 0 || lua_pcall(L, 0, 1, 0) != 0) return LUA_NOREF;
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

float callLua(lua_State* L, int ref, float t, float d, float k) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    lua_pushnumber(L, t);
    lua_pushnumber(L, d);
    lua_pushnumber(L, k);
    float result = 0.0f;
    if (lua_pcall(L, 3, 1, 0) == 0) result = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return result;
}

// Variables change with every evaluation so that nothing can be folded away.
void variablesFor(int i, float vars[3]) {
    vars[0] = static_cast<float>(i) * 0.001f;
    vars[1] = static_cast<float>(i & 1023) * 0.01f;
    vars[2] = 4.0f;
}

// Processor nanoseconds spent on evaluations first .. first + count - 1 through the evaluator.
double timeEvaluator(const CompiledExpr& expr, int first, int count, float& sum) {
    float vars[3];
    std::clock_t start = std::clock();
    for (int i = first; i < first + count; ++i) {
        variablesFor(i, vars);
        sum += expr.evaluate(vars);
    }
    return static_cast<double>(std::clock() - start) * (1e9 / CLOCKS_PER_SEC);
}

// The same through the Lua function.
double timeLua(lua_State* L, int ref, int first, int count, float& sum) {
    float vars[3];
    std::clock_t start = std::clock();
    for (int i = first; i < first + count; ++i) {
        variablesFor(i, vars);
        sum += callLua(L, ref, vars[0], vars[1], vars[2]);
    }
    return static_cast<double>(std::clock() - start) * (1e9 / CLOCKS_PER_SEC);
}

// One run: a million evaluations through each, ns per evaluation and the Lua/evaluator ratio.
// The two take turns in blocks, so that both see the same machine load and clock; processor time
// is counted, so that time the process spends descheduled on a busy machine counts for neither.
void BM_ExprVsLua(benchmark::State& state) {
    CompiledExpr expr = compileFormula();
    lua_State* L = luaL_newstate();
    int ref = loadLuaFormula(L);
    if (ref == LUA_NOREF) {
        state.SkipWithError("Lua formula did not load");
        lua_close(L);
        return;
    }
    // A short untimed pass of each first, so that neither pays for a cold start.
    for (int i = 0; i < 10000; ++i) {
        float vars[3];
        variablesFor(i, vars);
        benchmark::DoNotOptimize(expr.evaluate(vars));
        benchmark::DoNotOptimize(callLua(L, ref, vars[0], vars[1], vars[2]));
    }
    double exprNs = 0.0, luaCallNs = 0.0;
    for (auto _ : state) {
        constexpr int kBlock = 10000;
        float exprSum = 0.0f, luaSum = 0.0f;
        double exprTotal = 0.0, luaTotal = 0.0;
        for (int first = 0; first < kEvaluations; first += kBlock) {
            exprTotal += timeEvaluator(expr, first, kBlock, exprSum);
            luaTotal += timeLua(L, ref, first, kBlock, luaSum);
        }
        benchmark::DoNotOptimize(exprSum);
        benchmark::DoNotOptimize(luaSum);
        exprNs = exprTotal / kEvaluations;
        luaCallNs = luaTotal / kEvaluations;
    }
    state.counters["expr_ns"] = exprNs;
    state.counters["lua_ns"] = luaCallNs;
    state.counters["ratio"] = luaCallNs / exprNs;
    lua_close(L);
}
BENCHMARK(BM_ExprVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ExprEvaluate(benchmark::State& state) {
    CompiledExpr expr = compileFormula();
    float vars[3];
    int i = 0;
    for (auto _ : state) {
        variablesFor(i++, vars);
        benchmark::DoNotOptimize(expr.evaluate(vars));
    }
}
BENCHMARK(BM_ExprEvaluate)->Iterations(kEvaluations);

// Compiling a sum of n distinct constants: the cost should grow about linearly with n.
void BM_ExprCompileConstants(benchmark::State& state) {
    std::string formula = "0";
    for (int i = 1; i < state.range(0); ++i) formula += "+" + std::to_string(i);
    ExprContext context;
    for (auto _ : state) {
        CompiledExpr expr;
        context.compile(expr, formula.c_str());
        benchmark::DoNotOptimize(expr.program.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExprCompileConstants)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LuaFormulaCall(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    int ref = loadLuaFormula(L);
    float vars[3];
    int i = 0;
    for (auto _ : state) {
        variablesFor(i++, vars);
        benchmark::DoNotOptimize(callLua(L, ref, vars[0], vars[1], vars[2]));
    }
    lua_close(L);
}
BENCHMARK(BM_LuaFormulaCall)->Iterations(kEvaluations);

}  // namespace
