// Reading the values of a weapon file's mechanic table: every read leaves the Lua stack as it was
// (except subTable, which leaves the table it found), and no number that is not finite comes out.
#pragma once

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/scripting/script_value.h"

namespace gun_table {

// Numbers of a weapon file lie within this size: products of a few of them stay finite.
constexpr double kNumberLimit = 1e9;

enum class Field { Absent, Bad, Ok };

// Where the values a family's parse refuses are told: the loader points it at its list while
// one family reads its table (game thread only), and says each entry naming the file.
inline std::vector<std::string>*& refusedValues()
{
    static std::vector<std::string>* list = nullptr;
    return list;
}

inline void sayRefused(std::string what)
{
    if (refusedValues()) refusedValues()->push_back(std::move(what));
}

// Whether the family tells a refused number itself (in its notes) or leaves it to the loader.
enum class Refusal { Told, Quiet };

// The number under key of the table at index: Absent for nil, Bad for a value that is no finite
// number or lies beyond kNumberLimit (out untouched: the family's default stays), else Ok.
inline Field numberField(lua_State* L, int table, const char* key, double& out, Refusal refusal = Refusal::Told)
{
    lua_getfield(L, table, key);
    Field field = Field::Absent;
    if (!lua_isnil(L, -1)) {
        int isNumber = 0;
        const double value = lua_tonumberx(L, -1, &isNumber);
        field = isNumber && std::isfinite(value) && std::fabs(value) <= kNumberLimit ? Field::Ok : Field::Bad;
        if (field == Field::Ok) {
            out = value;
        } else if (refusal == Refusal::Told && isNumber) {
            char text[64];
            std::snprintf(text, sizeof text, "%g", value);
            sayRefused(std::string(key) + " is " + text + ", not a number from -1e9 to 1e9; the default stays");
        }
    }
    lua_pop(L, 1);
    return field;
}

// A text key; false (out untouched) when the value is no text.
inline bool textField(lua_State* L, int table, const char* key, std::string& out)
{
    lua_getfield(L, table, key);
    const bool found = lua_type(L, -1) == LUA_TSTRING;
    if (found) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out.assign(text, length);
    }
    lua_pop(L, 1);
    return found;
}

// A text key read as Lua converts it: a number gives its text too; false (out untouched) for
// any other value.
inline bool convertedTextField(lua_State* L, int table, const char* key, std::string& out)
{
    lua_getfield(L, table, key);
    const bool found = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER;
    if (found) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out.assign(text, length);
    }
    lua_pop(L, 1);
    return found;
}

// A number the family gives no default for: 0, with a note naming the key, when the table lacks
// it or it is no finite number (or, for a length, below 0: a timer would never run out).
inline float numberWithoutDefault(lua_State* L, int table, const char* key, bool length,
                                  std::vector<std::string>& notes)
{
    double value = 0;
    const Field field = numberField(L, table, key, value, Refusal::Quiet);
    if (field == Field::Ok && !(length && value < 0)) return float(value);
    notes.push_back(std::string(field == Field::Absent ? "no " : "an unusable ") + key + "; it is 0");
    return 0.0f;
}

// Pushes the table under key and answers its index, or pushes nothing and answers 0.
inline int subTable(lua_State* L, int table, const char* key)
{
    lua_getfield(L, table, key);
    if (lua_istable(L, -1)) return lua_gettop(L);
    lua_pop(L, 1);
    return 0;
}

// A boolean key: taken only when the value is a boolean.
inline bool boolOr(lua_State* L, int table, const char* key, bool fallback)
{
    lua_getfield(L, table, key);
    const bool value = lua_type(L, -1) == LUA_TBOOLEAN ? lua_toboolean(L, -1) != 0 : fallback;
    lua_pop(L, 1);
    return value;
}

// How a family's parse names the weapon in its messages (the loader does not give the file's
// name): by the model that GUN_DATA, below the family's table at index 1, names.
inline std::string weaponLabel(lua_State* L)
{
    std::string model;
    if (lua_gettop(L) > 1 && lua_istable(L, 1)) textField(L, 1, "object_path", model);
    return model.empty() ? std::string("a weapon") : "the weapon of " + model;
}

// The texts of the list table at index list, in traversal order; an entry that is no text is passed
// over. The stack is left as it was.
inline void textsInOrder(lua_State* L, int list, std::vector<std::string>& out)
{
    lua_pushnil(L);
    while (lua_next(L, list)) {
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            out.emplace_back(text, length);
        }
        lua_pop(L, 1);
    }
}

// The weapon parameters of "additional_parameters": numbers and numeric texts as numbers, other
// texts as texts, in the walk's order; entries of other kinds, or not named by a text, are left out.
inline void readWeaponParams(lua_State* L, int params, Ozra::ScriptParams& out)
{
    lua_pushnil(L);
    while (lua_next(L, params)) {
        // Only named entries: converting a number key would upset the walk.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const std::string name = lua_tostring(L, -2);
            const int kind = lua_type(L, -1);
            int isNumber = 0;
            const double number = lua_tonumberx(L, -1, &isNumber);
            if (kind == LUA_TNUMBER || (kind == LUA_TSTRING && isNumber)) {
                out.push_back({name, Ozra::ScriptValue(number)});
            } else if (kind == LUA_TSTRING) {
                size_t length = 0;
                const char* text = lua_tolstring(L, -1, &length);
                out.push_back({name, Ozra::ScriptValue(std::string(text, length))});
            }
        }
        lua_pop(L, 1);
    }
}

}  // namespace gun_table
