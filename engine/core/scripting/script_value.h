// A tagged value sent to or read back from a script.
#pragma once

#include <string>

namespace Ozra {

struct ScriptValue {
    enum Type : int { kInteger = 0, kNumber = 1, kText = 2, kTable = 3, kBoolean = 4, kPointer = 5, kNil = 6 };

    ScriptValue() = default;  // nil
    explicit ScriptValue(double value) : number(value), type(kNumber) {}
    explicit ScriptValue(std::string value) : text(std::move(value)), type(kText) {}

    double number = 0;  // type 1
    std::string text;   // type 2
    int type = kNil;
};

}  // namespace Ozra
