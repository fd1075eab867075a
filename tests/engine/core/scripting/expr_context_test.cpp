#include "engine/core/scripting/expr_context.h"
#include "tools/writers/flare_expr_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

ExprContext flareContext() {
    ExprContext context;
    registerFlareNames(context);
    return context;
}

// x 2, y 3, l 5, d 7, time 11, r .. a 13 .. 17.
constexpr float kVars[9] = {2, 3, 5, 7, 11, 13, 15, 16, 17};

float eval(const ExprContext& context, const std::string& text, const float* vars = kVars) {
    CompiledExpr expr;
    context.compile(expr, text);
    return expr.evaluate(vars);
}

struct Case {
    const char* text;
    float expected;
};

TEST(ExprContext, EvaluatesOperatorsPrecedenceAndFunctions) {
    ExprContext context = flareContext();
    const Case cases[] = {
        {"2*-3", -6},
        {"a+-b", 17 - 16},
        {"a - -b", 17 + 16},
        {"-x+y", 1},
        {"-2*3", -6},
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"2*(3+4)", 14},
        {"2-3*4", -10},
        {"1-2-3", -4},       // left to right
        {"8/4/2", 1},        // left to right
        {"20/2*5", 50},
        {"time*2", 22},
        {"3 3", 3},          // the last operand on the stack
        {"", 0},
        {"   ", 0},
        {"1e1", 10},
        {"unknown+1", 1},    // unregistered names read as constants (atof)
        {"x\t*2", 0},        // a tab is part of the name, so "x\t" is no variable
        {"1+\t2", 3},
        {"(1+2", 0},         // the unbalanced "(" reads as the constant 0 on top
        {"pow(2, 3)", 8},
        {"pow(2,3)+1", 9},
        {"atan2(y, x)", std::atan2(3.0f, 2.0f)},
        {"atan2(x,y)", std::atan2(2.0f, 3.0f)},
        {"sin(x)*cos(y)", std::sin(2.0f) * std::cos(3.0f)},
        {"saturate(5)", 1},
        {"saturate(-5)", 0},
        {"saturate(0.25)", 0.25f},
        {"sgn(-2)", -1},
        {"sgn(0)", 0},
        {"sgn(d)", 1},
        {"abs(-3)", 3},
        {"exp(0)+tan(0)", 1},
        {"-sin(0)+abs(1-d)", 6},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(eval(context, c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ExprContext, InvalidFormulasEvaluateToVariableZero) {
    ExprContext context = flareContext();
    const char* cases[] = {
        "x*", "*", "sin", "pow(1)", "1+", "-",
        // More ")" or "," than "(" ends the conversion instead of reading an empty stack.
        ")", "y)", "1+2)*3", "sin(y))", "y,b", ",", "())",
        // A ")" between two minus signs leaves no "-" on the stack to turn into "+".
        "(a-)-b", "((y-)-b",
    };
    for (const char* text : cases) {
        EXPECT_EQ(eval(context, text), kVars[0]) << '"' << text << '"';
    }
}

TEST(ExprContext, InvalidFormulaWithoutVariablesEvaluatesToZero) {
    ExprContext context;
    CompiledExpr expr;
    context.compile(expr, "1+)");
    EXPECT_EQ(expr.evaluate(nullptr), 0.0f);
}

TEST(ExprContext, CompilesToThePostfixProgram) {
    // Only d at slot 3: the variable codes still cover slots 0..3.
    ExprContext context;
    context.registerVariable("d", 3);
    CompiledExpr expr;
    context.compile(expr, "1-(d/K)");
    EXPECT_EQ(expr.u0, 5);
    EXPECT_EQ(expr.b0, 5);
    EXPECT_EQ(expr.v0, 5);
    EXPECT_EQ(expr.c0, 9);
    ASSERT_EQ(expr.constants.size(), 2u);
    EXPECT_EQ(expr.constants[0], 1.0f);
    EXPECT_EQ(expr.constants[1], 0.0f);  // K is no name and reads as 0
    EXPECT_EQ(expr.program, (std::vector<int>{9, 5 + 3, 10, 3, 1}));
    float vars[4] = {0, 0, 0, 2};
    EXPECT_EQ(expr.evaluate(vars), -HUGE_VALF);  // 1 - 2/0
}

TEST(ExprContext, CodesFollowTheNameOrderOfTheContext) {
    ExprContext context = flareContext();
    CompiledExpr expr;
    context.compile(expr, "tan(x)+atan2(2,2)*2");
    // One-argument functions by name: abs cos exp saturate sgn sin tan; two: atan2 pow.
    EXPECT_EQ(expr.b0, 12);
    EXPECT_EQ(expr.v0, 14);
    EXPECT_EQ(expr.c0, 23);
    EXPECT_EQ(expr.constants, std::vector<float>{2.0f});  // equal constants are shared
    EXPECT_EQ(expr.program, (std::vector<int>{14, 11, 23, 23, 12, 23, 2, 0}));
}

TEST(ExprContext, ConstantsAreSharedWhenEqualAsFloats) {
    // A NaN equals nothing, not even itself; 1 and 1.0 are one value; unknown names read as 0.
    ExprContext context;
    CompiledExpr expr;
    context.compile(expr, "nan+nan+1+1.0+inf+inf+K+0");
    ASSERT_EQ(expr.constants.size(), 5u);
    EXPECT_TRUE(std::isnan(expr.constants[0]) && std::isnan(expr.constants[1]));
    EXPECT_EQ(std::vector<float>(expr.constants.begin() + 2, expr.constants.end()),
              (std::vector<float>{1.0f, HUGE_VALF, 0.0f}));
    const int c = expr.c0;
    EXPECT_EQ(expr.program,
              (std::vector<int>{c, c + 1, 0, c + 2, 0, c + 2, 0, c + 3, 0, c + 3, 0, c + 4, 0, c + 4, 0}));
}

TEST(ExprContext, FirstRegistrationOfANameWins) {
    ExprContext context;
    context.registerVariable("v", 1);
    context.registerVariable("v", 0);
    context.registerVariable("neg", -1);  // ignored: no code for a negative slot
    context.registerUnary("f", exprAbs);
    context.registerUnary("f", exprSgn);
    const float vars[2] = {-4, -9};
    EXPECT_EQ(eval(context, "f(v)", vars), 9.0f);
    EXPECT_EQ(eval(context, "neg", vars), 0.0f);
}

TEST(ExprContext, DeepFormulasAndCopies) {
    ExprContext context = flareContext();
    std::string text = "1";
    for (int i = 0; i < 200; ++i) text = "1+(" + text + ")";
    CompiledExpr expr;
    context.compile(expr, text);
    EXPECT_EQ(expr.evaluate(kVars), 201.0f);

    CompiledExpr copy = expr;
    context.compile(expr, "x*y");
    EXPECT_EQ(copy.evaluate(kVars), 201.0f);
    EXPECT_EQ(expr.evaluate(kVars), 6.0f);
    expr.clear();
    EXPECT_EQ(expr.evaluate(kVars), 0.0f);
}

TEST(ExprContext, ProcessWideContextIsOneObject) {
    EXPECT_EQ(&exprContext(), &exprContext());
}

}  // namespace
