#include "engine/core/scripting/expr_context.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

namespace {

enum OperatorCode : int { kAdd = 0, kSubtract = 1, kMultiply = 2, kDivide = 3, kNegate = 4 };

// One entry of the operator stack or the postfix output.
struct Item {
    enum class Kind : uint8_t { Operator, LeftParen, Unary, Binary, Variable, Number };
    Kind kind;
    int value = 0;           // operator code, function position or variable slot
    std::string_view text{};  // the number's text
};

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '-' || c == '/';
}

// Splits at blanks and at the operator characters, which are tokens of their own.
std::vector<std::string_view> tokenize(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        bool end = i == text.size();
        if (!end && text[i] != ' ' && !isDelimiter(text[i])) continue;
        if (i > start) tokens.push_back(text.substr(start, i - start));
        if (!end && text[i] != ' ') tokens.push_back(text.substr(i, 1));
        start = i + 1;
    }
    return tokens;
}

bool isArithmetic(const Item& item) {
    return item.kind == Item::Kind::Operator;
}

bool isProduct(const Item& item) {
    return item.kind == Item::Kind::Operator &&
           (item.value == kMultiply || item.value == kDivide || item.value == kNegate);
}

bool isFunction(const Item& item) {
    return item.kind == Item::Kind::Unary || item.kind == Item::Kind::Binary;
}

template <class Map>
int positionOf(const Map& map, typename Map::const_iterator it) {
    return static_cast<int>(std::distance(map.begin(), it));
}

}  // namespace

void ExprContext::registerUnary(std::string_view name, ExprUnaryFn function) {
    unary_.emplace(std::string(name), function);
}

void ExprContext::registerBinary(std::string_view name, ExprBinaryFn function) {
    binary_.emplace(std::string(name), function);
}

void ExprContext::registerVariable(std::string_view name, int slot) {
    if (slot < 0) return;
    variables_.emplace(std::string(name), slot);
}

void ExprContext::compile(CompiledExpr& out, std::string_view text) const {
    out.clear();
    out.u0 = 5;
    out.b0 = out.u0 + static_cast<int>(unary_.size());
    out.v0 = out.b0 + static_cast<int>(binary_.size());
    // The variable range covers every registered slot, so that sparse slots never reach into
    // the constant codes (with slots 0..v-1 this is v codes).
    int slotCount = 0;
    for (const auto& [name, slot] : variables_) slotCount = std::max(slotCount, slot + 1);
    out.c0 = out.v0 + slotCount;
    for (const auto& [name, fn] : unary_) out.unaryFunctions.push_back(fn);
    for (const auto& [name, fn] : binary_) out.binaryFunctions.push_back(fn);

    // Conversion to postfix. State 1: an operand is expected; 0: right after an operand;
    // 2: right after a subtraction sign.
    std::vector<Item> stack;
    std::vector<Item> output;
    int state = 1;
    bool valid = true;
    // Moves operators to the output until "(" is on top; a formula with more ")" or "," than
    // "(" empties the stack instead and is invalid.
    auto popToParen = [&]() {
        while (!stack.empty() && stack.back().kind != Item::Kind::LeftParen) {
            output.push_back(stack.back());
            stack.pop_back();
        }
        return !stack.empty();
    };
    for (std::string_view token : tokenize(text)) {
        char c = token.size() == 1 ? token[0] : '\0';
        if (c == '(') {
            stack.push_back({Item::Kind::LeftParen});
            state = 1;
        } else if (c == ',') {
            if (!popToParen()) { valid = false; break; }
            state = 1;
        } else if (c == ')') {
            if (!popToParen()) { valid = false; break; }
            stack.pop_back();
            if (!stack.empty() && isFunction(stack.back())) {
                output.push_back(stack.back());
                stack.pop_back();
            }
        } else if (c == '+') {
            state = 1;
            while (!stack.empty() && isArithmetic(stack.back())) {
                output.push_back(stack.back());
                stack.pop_back();
            }
            stack.push_back({Item::Kind::Operator, kAdd});
        } else if (c == '-') {
            if (state == 1) {
                state = 0;
                stack.push_back({Item::Kind::Operator, kNegate});
            } else if (state == 2) {
                // a - -b is a + b. A ")" between the two signs has already moved the first one
                // out; the formula then lacks an operand and is invalid.
                if (stack.empty() || stack.back().kind != Item::Kind::Operator ||
                    stack.back().value != kSubtract) {
                    valid = false;
                    break;
                }
                stack.back().value = kAdd;
                state = 0;
            } else {
                state = 2;
                while (!stack.empty() && isArithmetic(stack.back())) {
                    output.push_back(stack.back());
                    stack.pop_back();
                }
                stack.push_back({Item::Kind::Operator, kSubtract});
            }
        } else if (c == '*' || c == '/') {
            state = 1;
            while (!stack.empty() && isProduct(stack.back())) {
                output.push_back(stack.back());
                stack.pop_back();
            }
            stack.push_back({Item::Kind::Operator, c == '*' ? kMultiply : kDivide});
        } else {
            if (auto it = unary_.find(token); it != unary_.end()) {
                stack.push_back({Item::Kind::Unary, positionOf(unary_, it)});
            } else if (auto bt = binary_.find(token); bt != binary_.end()) {
                stack.push_back({Item::Kind::Binary, positionOf(binary_, bt)});
            } else if (auto vt = variables_.find(token); vt != variables_.end()) {
                output.push_back({Item::Kind::Variable, vt->second});
            } else {
                output.push_back({Item::Kind::Number, 0, token});
            }
            state = 0;
        }
    }
    while (valid && !stack.empty()) {
        output.push_back(stack.back());
        stack.pop_back();
    }

    // Code generation; an unbalanced "(" left in the output reads as the constant 0.
    // Equal constants share one entry (compared as floats: 0 and -0 are one, a NaN never matches).
    std::unordered_map<uint32_t, int> constantIndex;
    auto keyOf = [](float value) { return value == 0.0f ? 0u : std::bit_cast<uint32_t>(value); };
    for (size_t i = 0; i < out.constants.size(); ++i) {
        if (!std::isnan(out.constants[i])) constantIndex.emplace(keyOf(out.constants[i]), static_cast<int>(i));
    }
    auto addConstant = [&](float value) {
        auto index = static_cast<int>(out.constants.size());
        if (std::isnan(value)) {
            out.constants.push_back(value);
        } else {
            auto [at, added] = constantIndex.emplace(keyOf(value), index);
            if (added) out.constants.push_back(value);
            index = at->second;
        }
        out.program.push_back(out.c0 + index);
    };
    for (const Item& item : output) {
        switch (item.kind) {
        case Item::Kind::Operator: out.program.push_back(item.value); break;
        case Item::Kind::Unary: out.program.push_back(out.u0 + item.value); break;
        case Item::Kind::Binary: out.program.push_back(out.b0 + item.value); break;
        case Item::Kind::Variable: out.program.push_back(out.v0 + item.value); break;
        case Item::Kind::LeftParen: addConstant(0.0f); break;
        case Item::Kind::Number:
            addConstant(static_cast<float>(std::atof(std::string(item.text).c_str())));
            break;
        }
    }
    if (valid && out.program.empty()) addConstant(0.0f);

    // Validation: one run with every variable read as 1.0 that counts the operands.
    std::vector<float> values;
    for (int code : out.program) {
        if (!valid) break;
        if (code >= out.c0) {
            values.push_back(out.constants[static_cast<size_t>(code - out.c0)]);
        } else if (code >= out.v0) {
            values.push_back(1.0f);
        } else if (code >= out.b0 || (code < out.u0 && code != kNegate)) {
            if (values.size() < 2) { valid = false; break; }
            float right = values.back();
            values.pop_back();
            float& left = values.back();
            if (code >= out.b0) {
                left = out.binaryFunctions[static_cast<size_t>(code - out.b0)](left, right);
            }
        } else {
            if (values.empty()) { valid = false; break; }
            if (code >= out.u0) {
                values.back() = out.unaryFunctions[static_cast<size_t>(code - out.u0)](values.back());
            }
        }
        out.maxStackDepth = std::max(out.maxStackDepth, static_cast<int>(values.size()));
    }
    if (!valid) {
        // An invalid formula evaluates to variable slot 0 (the constant 0 when no variable exists).
        out.program.clear();
        out.constants.clear();
        if (slotCount > 0) {
            out.program.push_back(out.v0);
        } else {
            out.constants.push_back(0.0f);
            out.program.push_back(out.c0);
        }
        out.maxStackDepth = 1;
    }
}

namespace {

// The evaluation loop. The top of the stack lives in a register (top) and the values below it
// in memory; everything else is held in locals, so that the calls through the function lists do
// not force reloads of the expression's fields.
inline float runProgram(const CompiledExpr& expr, const float* variables, float* stack) {
    const int* code = expr.program.data();
    const int* end = code + expr.program.size();
    const float* constants = expr.constants.data();
    const ExprUnaryFn* unary = expr.unaryFunctions.data();
    const ExprBinaryFn* binary = expr.binaryFunctions.data();
    const int u0 = expr.u0, b0 = expr.b0, v0 = expr.v0, c0 = expr.c0;
    float top = 0.0f;
    float* below = stack;  // one past the value under the top
    for (; code != end; ++code) {
        int c = *code;
        if (c >= v0) {
            float value = c >= c0 ? constants[c - c0] : variables[c - v0];
            // An operand directly followed by an arithmetic operator is applied at once instead
            // of going through the stack.
            switch (code + 1 != end ? code[1] : -1) {
            case kAdd: top += value; ++code; break;
            case kSubtract: top -= value; ++code; break;
            case kMultiply: top *= value; ++code; break;
            case kDivide: top /= value; ++code; break;
            default: *below++ = top; top = value; break;
            }
        } else if (c >= b0) {
            top = binary[c - b0](*--below, top);
        } else if (c >= u0) {
            top = unary[c - u0](top);
        } else {
            switch (c) {
            case kAdd: top = *--below + top; break;
            case kSubtract: top = *--below - top; break;
            case kMultiply: top = *--below * top; break;
            case kDivide: top = *--below / top; break;
            default: top = -top; break;
            }
        }
    }
    return below != stack ? top : 0.0f;
}

}  // namespace

float CompiledExpr::evaluate(const float* variables) const {
    // Formulas are short; a deep one runs on a heap stack.
    constexpr int kLocalDepth = 32;
    if (maxStackDepth > kLocalDepth) {
        std::vector<float> heap(static_cast<size_t>(maxStackDepth));
        return runProgram(*this, variables, heap.data());
    }
    float local[kLocalDepth];
    return runProgram(*this, variables, local);
}

void CompiledExpr::clear() {
    unaryFunctions.clear();
    binaryFunctions.clear();
    constants.clear();
    program.clear();
    maxStackDepth = 0;
}

ExprContext& exprContext() {
    static ExprContext context;
    return context;
}

float exprSin(float v) { return std::sin(v); }
float exprCos(float v) { return std::cos(v); }
float exprTan(float v) { return std::tan(v); }
float exprExp(float v) { return std::exp(v); }
float exprAbs(float v) { return std::fabs(v); }
float exprSaturate(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
float exprSgn(float v) { return v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f); }
float exprPow(float a, float b) { return std::pow(a, b); }
float exprAtan2(float a, float b) { return std::atan2(a, b); }
