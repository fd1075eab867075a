// The names the lens flares register for their formulas, for tests and the fuzz target.
#pragma once

#include "engine/core/scripting/expr_context.h"

// One-argument sin cos tan saturate abs sgn exp, two-argument pow atan2, and the variables
// x 0, y 1, l 2, d 3, time 4, r 5, g 6, b 7, a 8.
inline void registerFlareNames(ExprContext& context) {
    context.registerUnary("sin", exprSin);
    context.registerUnary("cos", exprCos);
    context.registerUnary("tan", exprTan);
    context.registerUnary("saturate", exprSaturate);
    context.registerUnary("abs", exprAbs);
    context.registerUnary("sgn", exprSgn);
    context.registerUnary("exp", exprExp);
    context.registerBinary("pow", exprPow);
    context.registerBinary("atan2", exprAtan2);
    const char* names[] = {"x", "y", "l", "d", "time", "r", "g", "b", "a"};
    for (int i = 0; i < 9; ++i) context.registerVariable(names[i], i);
}
