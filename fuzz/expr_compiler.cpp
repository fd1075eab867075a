// Compiles arbitrary formula text and runs the program: compilation must never fail and every
// program must evaluate within its stack and tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/core/expr_context.h"
#include "tests/support/flare_expr_names.h"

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
    volatile float result = expr.evaluate(vars);
    (void)result;
    CompiledExpr copy = expr;
    result = copy.evaluate(vars);
    return 0;
}
