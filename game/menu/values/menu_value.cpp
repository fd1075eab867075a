/*
 * Creates, copies, moves and reads the tagged values passed between game code and Lua. Each
 * factory starts from the zeroed integer value, sets the tag and fills the one member that tag
 * uses. Copies go through assign, which recurses through nested fields and items, while moves hand
 * the containers over. MenuArgs appends values made the same way.
 */
#include "game/menu/values/menu_value.h"

#include <cmath>
#include <utility>

MenuValue::MenuValue() { scalar.bits = 0; }

MenuValue::MenuValue(const MenuValue& other) : MenuValue() { assign(other); }

// The source keeps its tag and scalar; only its containers are handed over. Being noexcept, this
// lets a growing vector move its values instead of deep-copying them.
MenuValue::MenuValue(MenuValue&& other) noexcept
    : tag(other.tag), scalar(other.scalar), fields(std::move(other.fields)), items(std::move(other.items)),
      text(std::move(other.text))
{
}

MenuValue& MenuValue::operator=(const MenuValue& other)
{
    if (this != &other) assign(other);
    return *this;
}

MenuValue& MenuValue::operator=(MenuValue&& other) noexcept
{
    if (this == &other) return *this;
    tag = other.tag;
    scalar = other.scalar;
    fields = std::move(other.fields);
    items = std::move(other.items);
    text = std::move(other.text);
    return *this;
}

MenuValue::~MenuValue()
{
    text.clear();
    items.clear();
    fields.clear();
}

void MenuValue::assign(const MenuValue& source)
{
    // Copies first: source may be a part of this value.
    std::vector<MenuNamedValue> f(source.fields);
    std::vector<MenuValue> it(source.items);
    std::string t(source.text);
    // Tag and scalar are read before the containers are replaced: if source is one of this value's
    // own items, moving into items destroys it. A copy that throws above leaves this value
    // unchanged.
    tag = source.tag;
    scalar.bits = source.scalar.bits;
    fields = std::move(f);
    items = std::move(it);
    text = std::move(t);
}

MenuValue MenuValue::fromInt(int32_t value)
{
    MenuValue v;
    v.tag = kInt;
    v.scalar.i = value;
    return v;
}

MenuValue MenuValue::fromFloat(float value)
{
    MenuValue v;
    v.tag = kFloat;
    v.scalar.f = value;
    return v;
}

MenuValue MenuValue::fromPointer(void* value)
{
    MenuValue v;
    v.tag = kPointer;
    v.scalar.p = value;
    return v;
}

MenuValue MenuValue::fromBool(bool value)
{
    MenuValue v;
    v.tag = kBool;
    // Only one byte is written; the constructor has cleared the rest of the scalar.
    v.scalar.b = value ? 1 : 0;
    return v;
}

MenuValue MenuValue::constructString(const char* text)
{
    MenuValue v;
    v.tag = kString;
    if (text) v.text = text;
    return v;
}

MenuValue MenuValue::fromTable(std::vector<MenuNamedValue> fields)
{
    MenuValue v;
    v.tag = kTable;
    v.fields = std::move(fields);
    return v;
}

MenuValue MenuValue::fromArray(std::vector<MenuValue> items)
{
    MenuValue v;
    v.tag = kArray;
    v.items = std::move(items);
    return v;
}

MenuValue MenuValue::fromLuaStack(lua_State* state, int index)
{
    switch (lua_type(state, index)) {
    case LUA_TNUMBER: return fromFloat(float(lua_tonumber(state, index)));
    case LUA_TSTRING: {
        // Number text is caught first, so "1.5" arrives as the float 1.5 and never as a string.
        if (lua_isnumber(state, index)) return fromFloat(float(lua_tonumber(state, index)));
        size_t length = 0;
        const char* s = lua_tolstring(state, index, &length);
        MenuValue v;
        v.tag = kString;
        // The explicit length keeps zero bytes inside the text.
        v.text.assign(s, length);
        return v;
    }
    case LUA_TBOOLEAN: return fromBool(lua_toboolean(state, index) != 0);
    default: return MenuValue();
    }
}

int32_t MenuValue::readInt() const
{
    if (tag != kFloat) return scalar.i;
    const float f = scalar.f;
    if (std::isnan(f)) return 0;
    // Converting a float outside the integer range is undefined, so both bounds are tested first.
    // The constant rounds to 2147483648, and the next lower float, 2147483520, still converts
    // exactly.
    if (f >= 2147483647.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

MenuArgs& MenuArgs::addInt(int32_t value)
{
    push_back(MenuValue::fromInt(value));
    return *this;
}

MenuArgs& MenuArgs::addFloat(float value)
{
    push_back(MenuValue::fromFloat(value));
    return *this;
}

MenuArgs& MenuArgs::addBool(bool value)
{
    push_back(MenuValue::fromBool(value));
    return *this;
}

MenuArgs& MenuArgs::addText(const char* text)
{
    push_back(MenuValue::constructString(text));
    return *this;
}

MenuArgs& MenuArgs::addString(std::string text)
{
    // Built by hand because constructString would stop at the first zero byte.
    MenuValue v;
    v.tag = MenuValue::kString;
    v.text = std::move(text);
    push_back(std::move(v));
    return *this;
}
