// The one value type exchanged between game code, the menu's elements and the
// menu's Lua state: a small tagged variant with deep-copy semantics.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct MenuNamedValue;

// A tagged value: integer, float, pointer, boolean, string, named table or array.
// "Nothing" is integer 0. Copies share nothing with their source.
class MenuValue {
public:
    enum : int32_t { kInt = 0, kFloat = 1, kPointer = 2, kBool = 3, kString = 4, kTable = 5, kArray = 6 };

    // The payload of the kinds 0 to 3. Pointer-sized, so a pointer value keeps every byte;
    // the boolean is the low byte.
    union Scalar {
        uintptr_t bits;
        int32_t i;
        float f;
        void* p;
        uint8_t b;
    };

    MenuValue();
    MenuValue(const MenuValue& other);
    MenuValue(MenuValue&& other) noexcept;
    MenuValue& operator=(const MenuValue& other);
    MenuValue& operator=(MenuValue&& other) noexcept;
    // Destroys text, then items, then fields.
    ~MenuValue();

    static MenuValue fromInt(int32_t value);
    static MenuValue fromFloat(float value);
    static MenuValue fromPointer(void* value);
    static MenuValue fromBool(bool value);
    // A copy of zero-terminated text; null reads as the empty text.
    static MenuValue constructString(const char* text);
    static MenuValue fromTable(std::vector<MenuNamedValue> fields);
    static MenuValue fromArray(std::vector<MenuValue> items);
    // From a slot of any Lua state (not the menu's): a number, or a string that reads as a
    // number, gives a float; another string a string; a boolean a boolean; anything else 0.
    static MenuValue fromLuaStack(lua_State* state, int index);

    // Deep copy of tag, the whole scalar, fields, items and text.
    void assign(const MenuValue& source);

    // A result read as an integer: a float truncated toward zero (saturated, NaN gives 0),
    // any other kind the scalar as integer.
    int32_t readInt() const;
    // A result read as a boolean: the scalar's low byte.
    bool readBool() const { return scalar.b != 0; }

    int32_t tag = kInt;
    Scalar scalar{};
    std::vector<MenuNamedValue> fields;
    std::vector<MenuValue> items;
    std::string text;
};

// One field of a table value.
struct MenuNamedValue {
    MenuNamedValue() = default;
    MenuNamedValue(std::string n, MenuValue v) : name(std::move(n)), value(std::move(v)) {}

    std::string name;
    MenuValue value;
};

// The argument list of one call into a menu component (and the results of a call).
// The add family appends one value and returns the list, so appends chain.
class MenuArgs : public std::vector<MenuValue> {
public:
    MenuArgs& addInt(int32_t value);
    MenuArgs& addFloat(float value);
    MenuArgs& addBool(bool value);
    MenuArgs& addText(const char* text);
    MenuArgs& addString(std::string text);
};
