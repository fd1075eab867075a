// A tagged value sent to or read back from a script, and the named parameter lists of script
// messages built from such values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ozra {

struct ScriptParam;
// An ordered list of named values; keys may repeat (a later entry wins in the script's table).
using ScriptParams = std::vector<ScriptParam>;

struct ScriptValue {
    enum Type : int { kInteger = 0, kNumber = 1, kText = 2, kTable = 3, kBoolean = 4, kPointer = 5, kNil = 6 };

    ScriptValue() = default;  // nil
    explicit ScriptValue(double value) : number(value), type(kNumber) {}
    explicit ScriptValue(std::string value) : text(std::move(value)), type(kText) {}
    static ScriptValue makeInteger(int32_t value);
    static ScriptValue makeBoolean(bool value);
    static ScriptValue makePointer(void* value);
    // A table of the named entries; the value keeps its own copy.
    static ScriptValue makeTable(ScriptParams entries);

    ScriptValue(const ScriptValue& other);
    ScriptValue(ScriptValue&&) noexcept = default;
    ScriptValue& operator=(const ScriptValue& other);
    ScriptValue& operator=(ScriptValue&&) noexcept = default;
    ~ScriptValue();

    int32_t integer = 0;      // type 0
    double number = 0;        // type 1
    std::string text;         // type 2
    std::unique_ptr<ScriptParams> nested;  // type 3
    bool boolean = false;     // type 4
    void* pointer = nullptr;  // type 5
    int type = kNil;
};

// One entry of a ScriptParams: an owned name and its value.
struct ScriptParam {
    std::string name;
    ScriptValue value;

    // The flat entries of message tables: a text, a number or an integer under the name.
    static ScriptParam fromText(std::string name, std::string value)
    {
        return {std::move(name), ScriptValue(std::move(value))};
    }
    static ScriptParam fromFloat(std::string name, float value)
    {
        return {std::move(name), ScriptValue(double(value))};
    }
    static ScriptParam fromInt(std::string name, int32_t value)
    {
        return {std::move(name), ScriptValue::makeInteger(value)};
    }
};

// The light form callers build on the stack: the key is not owned (a literal of the caller).
struct ScriptMessageParam {
    const char* key = "";
    ScriptValue value;

    // The owned entry of a ScriptParams: key and value copied.
    ScriptParam copy() const { return ScriptParam{key, value}; }
    void freeValue() { value = ScriptValue(); }
};

ScriptMessageParam makeScriptMessageParam(const char* key, ScriptValue value);

inline ScriptValue::ScriptValue(const ScriptValue& other)
    : integer(other.integer), number(other.number), text(other.text),
      nested(other.nested ? std::make_unique<ScriptParams>(*other.nested) : nullptr), boolean(other.boolean),
      pointer(other.pointer), type(other.type)
{
}

inline ScriptValue& ScriptValue::operator=(const ScriptValue& other)
{
    if (this != &other) *this = ScriptValue(other);
    return *this;
}

inline ScriptValue::~ScriptValue() = default;

inline ScriptValue ScriptValue::makeInteger(int32_t value)
{
    ScriptValue v;
    v.integer = value;
    v.type = kInteger;
    return v;
}

inline ScriptValue ScriptValue::makeBoolean(bool value)
{
    ScriptValue v;
    v.boolean = value;
    v.type = kBoolean;
    return v;
}

inline ScriptValue ScriptValue::makePointer(void* value)
{
    ScriptValue v;
    v.pointer = value;
    v.type = kPointer;
    return v;
}

inline ScriptValue ScriptValue::makeTable(ScriptParams entries)
{
    ScriptValue v;
    v.nested = std::make_unique<ScriptParams>(std::move(entries));
    v.type = kTable;
    return v;
}

inline ScriptMessageParam makeScriptMessageParam(const char* key, ScriptValue value)
{
    return ScriptMessageParam{key ? key : "", std::move(value)};
}

}  // namespace Ozra
