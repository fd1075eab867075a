// Small arithmetic formulas from data files: named functions and variables, compiled once to a
// postfix program over a float stack and evaluated many times.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using ExprUnaryFn = float (*)(float);
using ExprBinaryFn = float (*)(float, float);

// A compiled formula: a list of int codes over operators, the context's functions, variable slots
// and a table of constants.
class CompiledExpr {
public:
    // Runs the program on the caller's variable array (indexed by registered slot); an empty
    // expression gives 0.
    float evaluate(const float* variables) const;
    // Frees the function lists, the constants and the program.
    void clear();

    // Code ranges: 0..4 operators (add, subtract, multiply, divide, negate), then one-argument
    // functions from u0, two-argument functions from b0, variable slots from v0, constants from c0.
    int u0 = 5;
    int b0 = 5;
    int v0 = 5;
    int c0 = 5;
    std::vector<ExprUnaryFn> unaryFunctions;
    std::vector<ExprBinaryFn> binaryFunctions;
    std::vector<float> constants;
    std::vector<int> program;
    // Deepest stack the program reaches, found when it is validated.
    int maxStackDepth = 0;
};

// The names formulas may use; a name registered twice keeps its first registration.
class ExprContext {
public:
    ExprContext() = default;

    void registerUnary(std::string_view name, ExprUnaryFn function);
    void registerBinary(std::string_view name, ExprBinaryFn function);
    // Negative slots are ignored: a variable's code would fall among the function codes.
    void registerVariable(std::string_view name, int slot);

    // Compiles formula text into out, replacing what it held. Never fails: unknown names read as
    // constants (atof), and a program that would run out of operands becomes variable slot 0.
    void compile(CompiledExpr& out, std::string_view text) const;

private:
    std::map<std::string, ExprUnaryFn, std::less<>> unary_;
    std::map<std::string, ExprBinaryFn, std::less<>> binary_;
    std::map<std::string, int, std::less<>> variables_;
};

// The process-wide context, built on first use; the lens flares register their names in it.
ExprContext& exprContext();

// Functions the formulas commonly register ("sin", "cos", "tan", "exp", "abs", "saturate", "sgn",
// "pow", "atan2").
float exprSin(float v);
float exprCos(float v);
float exprTan(float v);
float exprExp(float v);
float exprAbs(float v);
float exprSaturate(float v);
float exprSgn(float v);
float exprPow(float a, float b);
float exprAtan2(float a, float b);
