/*
 * Checks how values cross between the Lua stack and C++: single values popped, tables read as
 * lists of texts, numbers narrowed to float and floats pushed back. Each test makes a State of its
 * own, whose run() leaves a chunk's results on the stack for the function under test. Stack
 * heights are part of the contract: popLuaValue takes one value off, while readLuaArray leaves its
 * table in place.
 */
#include "engine/core/scripting/lua_utils.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

using namespace Ozra;

namespace {

struct State {
    lua_State* L = luaL_newstate();
    ~State() { lua_close(L); }
    // ASSERT_EQ returns from run() only, so after a failed chunk the test itself goes on, with the
    // error message on the stack.
    void run(const char* code) { ASSERT_EQ(luaL_dostring(L, code), LUA_OK) << lua_tostring(L, -1); }
};

}  // namespace

TEST(PopLuaValue, ConvertsNumbersTextsAndEverythingElseToNil)
{
    State s;
    s.run("return 16777217, 'text', '42', true, nil, {}, 0.5");  // 2^24 + 1 narrows to 2^24
    const int top = lua_gettop(s.L);
    ASSERT_EQ(top, 7);
    struct Expected {
        int type;
        double number;
        const char* text;
    };
    // In pop order, the last returned value first: 0.5, then {}, nil and true as type 6, then
    // '42', which stays a text with number 0.
    const Expected expected[] = {{1, 0.5, ""},  {6, 0, ""}, {6, 0, ""}, {6, 0, ""},
                                 {2, 0, "42"}, {2, 0, "text"}, {1, 16777216.0, ""}};
    for (int i = 0; i < 7; ++i) {
        ScriptValue v(std::string("stale"));
        popLuaValue(v, s.L);
        EXPECT_EQ(v.type, expected[i].type) << i;
        EXPECT_EQ(v.number, expected[i].number) << i;
        EXPECT_EQ(v.text, expected[i].text) << i;
        EXPECT_EQ(lua_gettop(s.L), top - i - 1);
    }
    ScriptValue fromEmpty(1.0);
    popLuaValue(fromEmpty, s.L);
    EXPECT_EQ(fromEmpty.type, ScriptValue::kNil);
    EXPECT_EQ(lua_gettop(s.L), 0);
}

TEST(ReadLuaArray, ReadsTheElementsOfATableAsTexts)
{
    State s;
    s.run("return {'ak47', 12, 1.5, 'x', nope = 'skipped'}");
    std::vector<std::string> out{"kept"};
    EXPECT_EQ(readLuaArray(s.L, out), 4);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "ak47", "12", "1.5", "x"}));
    EXPECT_EQ(lua_gettop(s.L), 1);
    EXPECT_TRUE(lua_istable(s.L, -1));
}

TEST(ReadLuaArray, NonTableReadsNothing)
{
    State s;
    for (const char* code : {"return 'text'", "return 7", "return true", "return nil", "return function() end"}) {
        // Drops the value of the round before, so index -1 is this round's value, a nil included.
        lua_settop(s.L, 0);
        s.run(code);
        std::vector<std::string> out;
        EXPECT_EQ(readLuaArray(s.L, out), 0) << code;
        EXPECT_TRUE(out.empty()) << code;
    }
}

TEST(LuaFloats, CrossTheBoundaryAsFloats)
{
    State s;
    lua_pushnumber(s.L, 16777217.0);
    EXPECT_EQ(luaToFloat(s.L, -1), 16777216.0f);
    EXPECT_EQ(luaToPointer(s.L, -1), nullptr);
    lua_newtable(s.L);
    EXPECT_EQ(luaToPointer(s.L, -1), lua_topointer(s.L, -1));
    EXPECT_NE(luaToPointer(s.L, -1), nullptr);
}

TEST(LuaFloats, PushedInTheirShortestDecimalForm)
{
    // Scripts see what a float Lua would print, and the number reads back as the same float.
    State s;
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.1f, "0.1"},           {1.0f / 3.0f, "0.33333334"}, {16777216.0f, "16777216"},
                 {1e-7f, "1e-07"},        {-0.0f, "-0"},              {FLT_MAX, "3.4028235e+38"},
                 {-2.5f, "-2.5"},         {NAN, "nan"},               {-123.0f, "-123"},
                 {1e10f, "10000000000"},  {3.4e38f, "3.4e+38"}};
    for (const auto& c : cases) {
        luaPushFloat(s.L, c.value);
        // Read before lua_tostring below, which turns the number in the stack slot into a string.
        const float back = luaToFloat(s.L, -1);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(back));
        } else {
            // Compares the bits, as == would take -0.0f and 0.0f for equal.
            EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text;
        }
        const std::string text = lua_tostring(s.L, -1);  // Lua's own number text
        // A NaN may print as "-nan"; the sign is cut off when the expected text has none, while
        // "-2.5" is compared whole.
        EXPECT_EQ(text.substr(text[0] == '-' && c.text[0] != '-' ? 1 : 0), c.text);
        lua_pop(s.L, 1);
    }
}
