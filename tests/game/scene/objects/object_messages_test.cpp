/*
 * Sends messages to game objects and reads back what the receiving Lua code stored in globals such
 * as LAST_PARAMS. Parameters travel either as a C++ list, from which a table is built when the
 * reference is -1, or as a table already held in the Lua registry. The tests check whether the
 * send reports delivery, and several also check that the Lua stack ends at the height it had
 * before.
 */
#include "game/scene/objects/object_messages.h"

#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;
using Ozra::ScriptValue;

namespace {

using ObjectMessages = SharedState;

TEST_F(ObjectMessages, ParametersArriveWithTheMessageTypeWinning)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    ASSERT_NE(crate->ai, nullptr);
    // The message name is stored in the table as "type" and beats a parameter of that name, so the
    // "a" of the second case is replaced by "Hit".
    struct Case {
        ScriptParams params;
        std::string expectType;
    } cases[] = {
        {{makeScriptMessageParam("damage", ScriptValue(10.0)).copy()}, "Hit"},
        {{makeScriptMessageParam("type", ScriptValue(std::string("a"))).copy()}, "Hit"},
    };
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        EXPECT_TRUE(sendObjectMessage(crate.get(), "Hit", c.params, -1));
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(globalText("LAST_PARAMS.type"), c.expectType);
        EXPECT_EQ(globalText("LAST_SELF == " + crate->ai->name), "true");
        EXPECT_EQ(globalText("LAST_SENDER"), "nil");
    }
    EXPECT_EQ(globalText("#LOG"), "2");
    // Sent once more because the loop ended on the case without "damage", and LAST_PARAMS holds
    // just the latest message.
    sendObjectMessage(crate.get(), "Hit", cases[0].params, -1);
    EXPECT_EQ(globalText("LAST_PARAMS.damage"), "10");
}

TEST_F(ObjectMessages, EveryValueKindReachesTheScript)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    int marker = 0;
    // The text is given an explicit length of 3 to keep its embedded zero byte; the script's #
    // operator then shows whether it was cut there.
    ScriptParams params = {
        {"i", ScriptValue::makeInteger(-7)},
        {"f", ScriptValue(0.1)},
        {"t", ScriptValue(std::string("a\0b", 3))},
        {"b", ScriptValue::makeBoolean(true)},
        {"p", ScriptValue::makePointer(&marker)},
        {"n", ScriptValue()},
        {"tab", ScriptValue::makeTable({{"x", ScriptValue::makeInteger(3)}})},
    };
    ASSERT_TRUE(sendObjectMessage(crate.get(), "Kinds", params, -1));
    EXPECT_EQ(globalText("LAST_PARAMS.i"), "-7");
    // Numbers go through a 32-bit float, shown as its shortest text.
    EXPECT_EQ(globalText("LAST_PARAMS.f"), "0.1");
    EXPECT_EQ(globalText("#LAST_PARAMS.t"), "3");
    EXPECT_EQ(globalText("LAST_PARAMS.b"), "true");
    EXPECT_EQ(globalText("type(LAST_PARAMS.p)"), "userdata");
    EXPECT_EQ(globalText("LAST_PARAMS.n"), "nil");
    EXPECT_EQ(globalText("LAST_PARAMS.tab.x"), "3");
}

TEST_F(ObjectMessages, RegistryTableArrivesWithoutTypeAndIsReleased)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    ASSERT_EQ(run("PREPARED = { damage = 3 }"), "");
    lua_getglobal(L, "PREPARED");
    // luaL_ref pops the table and keeps it under an integer key. The send takes that key, passes
    // on the very same table and then frees the key.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    EXPECT_TRUE(sendObjectMessage(crate.get(), "Ignored", {}, ref));
    EXPECT_EQ(globalText("LAST_PARAMS == PREPARED"), "true");
    EXPECT_EQ(globalText("LAST_PARAMS.type"), "nil");
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    // A freed slot can hold a number from luaL_ref's free list instead of nil, so the check is
    // only that the table is gone.
    EXPECT_FALSE(lua_istable(L, -1));
    lua_pop(L, 1);
}

TEST_F(ObjectMessages, WithoutScriptNothingIsDeliveredAndTheStackStays)
{
    auto noAi = makeObject("");
    ASSERT_EQ(run("PREPARED = {}"), "");
    lua_getglobal(L, "PREPARED");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    const int top = lua_gettop(L);
    EXPECT_FALSE(sendObjectMessage(nullptr, "Hit", {}, -1));
    EXPECT_FALSE(sendObjectMessage(noAi.get(), "Hit", {}, ref));
    EXPECT_EQ(lua_gettop(L), top);
    // The reference handed to an object without AI stays registered.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
}

// Failures of the script end in false with the stack as it was, never past the call: a missing
// method, an erroring one, a table whose __index errors, a table that was replaced by a number.
TEST_F(ObjectMessages, ScriptFailuresEndInFalse)
{
    // error({}) raises a value that is not a string, so the failure path cannot count on a message
    // text. The last breaker overwrites the global named by ai->name, which the send has to look
    // up and find unusable.
    const char* breakers[] = {
        "setmetatable(T, nil)",
        "T.OnMessage = function() error('boom') end",
        "setmetatable(T, { __index = function() error('index') end })",
        "T.OnMessage = function() error({}) end",
        "_G[NAME] = 5",
    };
    for (const char* breaker : breakers) {
        SCOPED_TRACE(breaker);
        addClass("Crate", kRecordingClass);
        auto crate = makeObject();
        ASSERT_EQ(run("NAME = '" + crate->ai->name + "'; T = _G[NAME]; " + breaker), "");
        const int top = lua_gettop(L);
        EXPECT_FALSE(sendObjectMessage(crate.get(), "Hit", {}, -1));
        EXPECT_EQ(lua_gettop(L), top);
    }
}

// OnMessage is found however the class provides it: on the table, through a chain of class
// tables, or through an "__index" function.
TEST_F(ObjectMessages, MethodsAreFoundThroughClassesAndIndexFunctions)
{
    const char* setups[] = {
        "T.OnMessage = function(self, s, p) GOT = p.type end",
        "Base = { OnMessage = function(self, s, p) GOT = p.type end } Base.__index = Base "
        "Crate.OnMessage = nil setmetatable(Crate, Base)",
        "setmetatable(T, { __index = function(t, k) return function(self, s, p) GOT = p.type end end })",
    };
    for (const char* setup : setups) {
        SCOPED_TRACE(setup);
        // Added anew in each pass, since the second setup removes OnMessage from the class table
        // itself.
        addClass("Crate", kRecordingClass);
        auto crate = makeObject();
        // GOT is cleared first because the passes share one Lua state, and a "Found" left by the
        // previous pass would hide a handler that did not run.
        ASSERT_EQ(run("GOT = nil T = " + crate->ai->name + " " + setup), "");
        const int top = lua_gettop(L);
        EXPECT_TRUE(sendObjectMessage(crate.get(), "Found", {}, -1));
        EXPECT_EQ(lua_gettop(L), top);
        EXPECT_EQ(globalText("GOT"), "Found");
    }
}

}  // namespace
