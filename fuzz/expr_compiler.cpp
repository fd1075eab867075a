// Compiles arbitrary formula text and runs the program: compilation must never fail and every
// program must evaluate within its stack and tables.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/core/scripting/expr_context.h"
#include "tools/writers/flare_expr_names.h"

namespace {

// The lens flares' context, one with a single sparse slot and an empty one.
const ExprContext* contexts() {
    static ExprContext table[3];
    static bool ready = false;
    if (!ready) {
        registerFlareNames(table[0]);
        table[1].registerVariable("d", 3);
        table[1].registerBinary("pow", exprPow);
        ready = true;
    }
    return table;
}

// A plain stack machine over the same codes, to check the evaluator's register and fused paths.
float reference(const CompiledExpr& expr, const float* vars) {
    std::vector<float> stack;
    for (int code : expr.program) {
        if (code >= expr.c0) {
            stack.push_back(expr.constants[static_cast<size_t>(code - expr.c0)]);
        } else if (code >= expr.v0) {
            stack.push_back(vars[code - expr.v0]);
        } else if (code >= expr.u0 && code < expr.b0) {
            stack.back() = expr.unaryFunctions[static_cast<size_t>(code - expr.u0)](stack.back());
        } else if (code == 4) {
            stack.back() = -stack.back();
        } else {
            float right = stack.back();
            stack.pop_back();
            float& left = stack.back();
            switch (code) {
            case 0: left = left + right; break;
            case 1: left = left - right; break;
            case 2: left = left * right; break;
            case 3: left = left / right; break;
            default: left = expr.binaryFunctions[static_cast<size_t>(code - expr.b0)](left, right);
            }
        }
    }
    return stack.empty() ? 0.0f : stack.back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const ExprContext& context = contexts()[data[0] % 3];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CompiledExpr expr;
    context.compile(expr, text);
    if (expr.program.empty()) std::abort();
    for (int code : expr.program) {
        if (code < 0) std::abort();
        if (code >= expr.c0 && static_cast<size_t>(code - expr.c0) >= expr.constants.size()) std::abort();
    }
    const float vars[9] = {0.5f, -1.0f, 2.0f, 3.0f, 0.25f, 1.0f, 0.0f, -0.0f, 1e30f};
    float result = expr.evaluate(vars);
    float expected = reference(expr, vars);
    if (!(result == expected) && !(std::isnan(result) && std::isnan(expected))) std::abort();
    CompiledExpr copy = expr;
    if (std::bit_cast<uint32_t>(copy.evaluate(vars)) != std::bit_cast<uint32_t>(result)) std::abort();
    return 0;
}
