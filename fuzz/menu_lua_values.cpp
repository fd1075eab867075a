// Builds Lua values from arbitrary bytes in the menu's state (nested tables with cycles,
// keys of every type, NaN and infinities, light and full userdata, functions, threads)
// and moves each through toValue, pushValue, copyGlobalTable and deepCopyTable: nothing
// may crash, and every operation must leave the stack as it found it. The values' own
// messages (a table past the bounds) go to standard error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_numbers.h"
#include "game/menu/screens/menu_lua_vm.h"

namespace {

int nothing(lua_State*) { return 0; }
int raise(lua_State* L) { return luaL_error(L, "raised by a metamethod"); }

void expectTop(lua_State* state, int top)
{
    if (lua_gettop(state) != top) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MenuLuaVM* vm = new MenuLuaVM("data/t_menu/!!!no controls");
    lua_State* L = vm->state();
    lua_settop(L, 0);
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    // Tables reached along many paths are copied once and read within the value bounds, so
    // inputs may make many tables and links (and chains where each level holds the one below
    // twice).
    int tables = 0, links = 0;
    while (at < size && lua_gettop(L) < 48) {
        const int top = lua_gettop(L);
        switch (next() % 14) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, next() & 1); break;
        case 2: lua_pushnumber(L, fuzz_numbers::anyBits(next)); break;
        case 3: lua_pushnumber(L, fuzz_numbers::special(next())); break;
        case 4: {
            const size_t length = std::min<size_t>(next() % 16, size - at);
            lua_pushlstring(L, reinterpret_cast<const char*>(data + at), length);
            at += length;
            break;
        }
        case 5: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(next()) << 40 | 8)); break;
        case 6: lua_pushcfunction(L, nothing); break;
        case 7:
            if (tables++ < 64) lua_newtable(L);
            break;
        case 8: {
            // table[key] = value, three slots of the stack.
            if (top == 0 || links++ >= 512) break;
            const int t = 1 + next() % top, k = 1 + next() % top, v = 1 + next() % top;
            if (!lua_istable(L, t) || lua_isnil(L, k)) break;
            if (lua_type(L, k) == LUA_TNUMBER && std::isnan(lua_tonumber(L, k))) break;
            lua_pushvalue(L, k);
            lua_pushvalue(L, v);
            lua_rawset(L, t);
            break;
        }
        case 9:
            if (top > 0) lua_pushvalue(L, 1 + next() % top);
            break;
        case 10: lua_newuserdata(L, 4); break;
        case 11: lua_newthread(L); break;
        case 12: {
            // {a = t, b = t} over slot t, n levels deep: 2^n paths to the innermost value.
            if (top == 0 || tables >= 64) break;
            lua_pushvalue(L, 1 + next() % top);
            for (int level = next() % 24; level > 0 && tables < 64; --level, ++tables) {
                lua_createtable(L, 0, 2);
                lua_pushvalue(L, -2);
                lua_setfield(L, -2, "a");
                lua_pushvalue(L, -2);
                lua_setfield(L, -2, "b");
                lua_remove(L, -2);
            }
            break;
        }
        case 13: {
            // A metatable whose __index and __newindex raise: every read and write is raw.
            if (top == 0 || !lua_istable(L, top)) break;
            lua_createtable(L, 0, 2);
            lua_pushcfunction(L, raise);
            lua_setfield(L, -2, "__index");
            lua_pushcfunction(L, raise);
            lua_setfield(L, -2, "__newindex");
            lua_setmetatable(L, top);
            break;
        }
        }
    }

    const int top = lua_gettop(L);
    for (int slot = 1; slot <= top; ++slot) {
        const MenuValue value = vm->toValue(slot);
        expectTop(L, top);
        vm->pushValue(value);
        vm->toValue(-1);
        lua_pop(L, 1);
        expectTop(L, top);
        if (lua_istable(L, slot)) {
            lua_pushvalue(L, slot);
            lua_setglobal(L, "fuzz_source");
            vm->copyGlobalTable("fuzz_copy", "fuzz_source");
            expectTop(L, top);
            lua_pushnil(L);
            vm->deepCopyTable(-1, slot);
            vm->toValue(-1);
            lua_pop(L, 1);
            expectTop(L, top);
        }
    }
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_setglobal(L, "fuzz_source");
    lua_pushnil(L);
    lua_setglobal(L, "fuzz_copy");
    return 0;
}
