/*
 * Checks how scripted objects work on one shared Lua state: each object gets its own global
 * instance table, its methods are called from C++, and its fields go to a StateStore and back. A
 * typical test adds a class under a type key, makes objects of it, drives them with update,
 * messages or direct calls on ai, and reads the outcome back as text through globalText. Globals
 * set by scripts stay for the rest of a test, so the order of cases matters. The decode helpers
 * turn a saved table into sorted texts, which lets the save be checked without the restore code.
 */
#include "game/scene/objects/ai_script.h"

#include <algorithm>

#include "engine/core/scripting/state_store.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_call.h"
#include "tests/game/scene/objects/script_fixtures.h"

using namespace script_test;
using Ozra::ScriptValue;

namespace {

using AiScripts = SharedState;

// The fields of a saved instance table as texts, one per top-level field, sorted (the save
// follows Lua's traversal order).
struct SavedFields {
    std::vector<std::string> fields;
    // True when the walk stopped on the closing code 8, false when it met a key code it does not
    // know.
    bool ended = false;
};

// Declared ahead because the two decoders call each other: a table value holds fields, and each
// field holds a value. Both move the same cursor i, so every call must consume exactly its own
// slots or all later reads are misaligned.
std::string decodeValue(StateStore& s, uintptr_t key, int& i);

// Reads key and value pairs until the code given as end: 7 closes a nested table, 8 the whole
// save. Only the outermost call passes top, so nested fields stay inside their parent's text.
std::string decodeFields(StateStore& s, uintptr_t key, int& i, int32_t end, std::vector<std::string>* top)
{
    std::string out;
    // The bound keeps a stream without its end code from looping forever. An unknown key code ends
    // the walk earlier and leaves a "?" in the text, so a comparison fails with the odd code
    // visible.
    for (int guard = 0; guard < 10000; ++guard) {
        const int32_t code = s.readInt(key, i++);
        if (code == end) return out;
        std::string field;
        if (code == 5)
            field = "5 " + std::to_string(s.readInt(key, i++));
        else if (code == 6)
            field = "6 " + s.getText(key, i++);
        else
            return out + "?" + std::to_string(code);
        // The key's slots are already consumed here, as the value follows directly after them in
        // the stream.
        field += " " + decodeValue(s, key, i);
        if (top) top->push_back(field);
        out += field + ";";
    }
    return out;
}

std::string decodeValue(StateStore& s, uintptr_t key, int& i)
{
    // The type code decides which typed read comes next: 0 a float, 1 a text, 2 a boolean, 3 a
    // nested table. The code stays in the text, so a number 1 ("0 1.000000") and a text 1 ("1 1")
    // cannot be mixed up.
    const int32_t code = s.readInt(key, i++);
    switch (code) {
    case 0: return "0 " + std::to_string(s.readFloat(key, i++));
    case 1: return "1 " + s.getText(key, i++);
    case 2: return "2 " + std::to_string(int(s.readBool(key, i++)));
    case 3: return "3 {" + decodeFields(s, key, i, 7, nullptr) + "} 7";
    default: return "?" + std::to_string(code);
    }
}

SavedFields decodeSave(StateStore& s, uintptr_t key)
{
    SavedFields out;
    int i = 0;
    decodeFields(s, key, i, 8, &out.fields);
    // The cursor is one past the last code read, so the slot before it tells how the walk ended.
    // An unknown code in that slot gives false.
    out.ended = s.readInt(key, i - 1) == 8;
    // Only the top level is sorted. Fields inside a nested table keep the order in which they were
    // saved, so expected texts need nested tables with a predictable order.
    std::sort(out.fields.begin(), out.fields.end());
    return out;
}

TEST_F(AiScripts, InstancesAreNamedByClassAndCounterWithTheirOwnCObject)
{
    addClass("Crate", kRecordingClass);
    // The counter is read before any object exists and gives the number the next instance takes.
    // If it is 5, the names are Crate5 and Crate6, however many instances were made before.
    const int first = AiScriptInstance::instanceCounter();
    auto a = makeObject();
    auto b = makeObject();
    ASSERT_NE(a->ai, nullptr);
    EXPECT_EQ(a->ai->name, "Crate" + std::to_string(first));
    EXPECT_EQ(b->ai->name, "Crate" + std::to_string(first + 1));
    EXPECT_EQ(a->ai->owner, a.get());
    for (auto* o : {a.get(), b.get()}) {
        EXPECT_EQ(globalText(o->ai->name + ".createdAs"), o->ai->name);
        lua_getglobal(L, o->ai->name.c_str());
        EXPECT_EQ(scriptObjectAt(L, -1), o);
        // Takes the table off again, so the shared Lua stack does not grow with each pass.
        lua_pop(L, 1);
    }
}

// The table is made through the API: a name that would break or inject into a Lua chunk is
// just a name, and a Create that fails leaves no table while the counter still moves on.
TEST_F(AiScripts, CreationCallsTheClassWithAnyNameAndSurvivesFailures)
{
    TestAiType* t = addClass("Crate", kRecordingClass);
    AiScriptInstance probe(t);
    // Pasted between quotes in a chunk, this text would close the string and the call, run
    // INJECTED = true and comment out the rest.
    const std::string odd = "x\") INJECTED = true --";
    EXPECT_TRUE(probe.create(odd));
    // Looked up through the C API because the name is not a valid Lua identifier and could not be
    // written in an expression.
    lua_getglobal(L, odd.c_str());
    ASSERT_TRUE(lua_istable(L, -1));
    lua_getfield(L, -1, "createdAs");
    EXPECT_EQ(std::string(lua_tostring(L, -1)), odd);
    lua_pop(L, 2);
    EXPECT_EQ(globalText("INJECTED"), "nil");

    // Three ways to fail: Create raises, looking up a field of the class raises, and the class
    // global is not a table at all. In each case the object still gets its ai, but calls and
    // messages return false.
    for (const char* source : {"Bad = {} function Bad:Create() error('no') end",
                               "Bad = setmetatable({}, { __index = function() error('index') end })",
                               "Bad = 7"}) {
        SCOPED_TRACE(source);
        addClass("Bad", source, "bad");
        const int counter = AiScriptInstance::instanceCounter();
        auto o = makeObject("bad");
        ASSERT_NE(o->ai, nullptr);
        EXPECT_EQ(AiScriptInstance::instanceCounter(), counter + 1);
        EXPECT_EQ(globalText("type(" + o->ai->name + ")"), "nil");
        EXPECT_FALSE(o->ai->callMethod("Init"));
        EXPECT_FALSE(sendObjectMessage(o.get(), "Hit", {}, -1));
    }
}

// The script counts before it raises, so INITS shows the number of attempts. Two updates and a
// direct init() leave it at 1: a failed Init counts as done and is not tried again.
TEST_F(AiScripts, InitRunsOnceEvenWhenItFails)
{
    addClass("Crate", std::string(kRecordingClass) + "function Crate:Init() INITS = (INITS or 0) + 1 error('x') end");
    auto crate = makeObject();
    crate->update();
    crate->update();
    crate->ai->init();
    EXPECT_TRUE(crate->ai->initialised);
    EXPECT_EQ(globalText("INITS"), "1");
}

// The first update of a new object has to pick an action, which asks the script's EndAnimation for
// a speed and a name. Without a usable answer the object plays "ALL" at speed 1. In the second
// case the speed 2 is dropped together with the name that matches no animation.
TEST_F(AiScripts, EndAnimationChoosesTheNextAction)
{
    addClass("Crate", kRecordingClass);
    struct Case {
        const char* script;
        std::string name;
        float speed;
        int animation;
    } cases[] = {
        {"END_SPEED, END_NAME = nil, nil", "ALL", 1.0f, 0},
        {"END_SPEED, END_NAME = 2, 'UKNOWN_ANIMATION'", "ALL", 1.0f, 0},
        {"END_SPEED, END_NAME = 0.5, 'walk'", "walk", 0.5f, 1},
        {"Crate.EndAnimation = function() error('x') end", "ALL", 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case needs a new object, because the choice under test is the one made by its first
        // update. The script runs after that, on the shared state; the case that replaces
        // Crate.EndAnimation comes last since the change would outlive it.
        auto crate = makeObject();
        ASSERT_EQ(run(c.script), "");
        crate->update();
        auto* action = dynamic_cast<SNormalAnimation*>(crate->action);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->name, c.name);
        EXPECT_FLOAT_EQ(action->speed, c.speed);
        EXPECT_EQ(crate->getAnimation(), c.animation);
        EXPECT_EQ(crate->getPlayTime(), 0.0f);
        EXPECT_TRUE(crate->startEventsFired);
    }
}

TEST_F(AiScripts, MessagesBetweenObjectsCarryTheSender)
{
    addClass("Crate", kRecordingClass);
    auto a = makeObject();
    auto b = makeObject();
    auto noAi = makeObject("");
    EXPECT_TRUE(a->sendMessage(b.get(), "Push", {{"force", ScriptValue(2.0)}}, -1));
    EXPECT_EQ(globalText("LAST_SELF == " + b->ai->name), "true");
    EXPECT_EQ(globalText("LAST_SENDER == " + a->ai->name), "true");
    // The message name reaches the script as params.type, in the same table as the sender's own
    // parameters.
    EXPECT_EQ(globalText("LAST_PARAMS.type"), "Push");
    EXPECT_EQ(globalText("LAST_PARAMS.force"), "2");
    // Delivery needs a script at both ends, so an object without one can neither receive nor send.
    EXPECT_FALSE(a->sendMessage(noAi.get(), "Push", {}, -1));
    EXPECT_FALSE(noAi->sendMessage(a.get(), "Push", {}, -1));
    // A sender whose table is gone delivers nothing.
    ASSERT_EQ(run(a->ai->name + " = nil"), "");
    EXPECT_FALSE(a->sendMessage(b.get(), "Push", {}, -1));
}

// A failing class file is reported and the shared state with every table in it stays.
TEST_F(AiScripts, AFailingClassFileKeepsTheSharedState)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    // The capture starts before addClass because the class file runs, and fails, inside that call.
    testing::internal::CaptureStderr();
    addClass("Broken", "this is not lua", "broken");
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Script data/ai/Broken.lua failed: "), std::string::npos) << printed;
    // The same state pointer means the state was not closed and reopened. The instance table and
    // the registered GetLayersNum are checked as well, since both would be lost with it.
    EXPECT_EQ(Ozra::getLuaState(), L);
    EXPECT_EQ(globalText("type(" + crate->ai->name + ")"), "table");
    EXPECT_EQ(globalText("type(GetLayersNum)"), "function");
    EXPECT_TRUE(sendObjectMessage(crate.get(), "Still", {}, -1));
}

// Each failing call says its script and the error's text on standard error; an absent method says nothing.
TEST_F(AiScripts, RuntimeErrorsOfObjectScriptsAreSaidWithTheirText)
{
    struct Case {
        const char* script;  // run before the call
        const char* call;    // "init", "message", "end" or "create"
        const char* said;    // empty: nothing is said
    } cases[] = {
        {"function Crate:Init() error('lid stuck') end", "init", ":1: lid stuck\n"},
        {"function Crate:OnMessage() local x = nil; return x.y end", "message", "attempt to index local 'x'"},
        {"function Crate:EndAnimation() error('no clip') end", "end", ":1: no clip\n"},
        {"function Crate:Create() error('no room') end", "create", ":1: no room\n"},
        {"Crate.Init = nil", "init", ""},
        {"Crate.OnMessage = nil", "message", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Adding the class again each round undoes what the last round changed. Without it the
        // failing Create of the fourth case would also print in the fifth, which expects silence.
        addClass("Crate", kRecordingClass);
        ASSERT_EQ(run(c.script), "");
        // Capturing starts before makeObject because a failing Create reports there; that is why
        // "create" has no branch of its own below.
        testing::internal::CaptureStderr();
        auto crate = makeObject();
        const std::string call = c.call;
        if (call == "init") crate->ai->init();
        if (call == "message") sendObjectMessage(crate.get(), "Hit", {}, -1);
        // The returned action belongs to the caller, so it is deleted here; deleting null would do
        // nothing.
        if (call == "end") delete crate->ai->onEndAnimation(crate.get());
        const std::string said = testing::internal::GetCapturedStderr();
        if (*c.said == 0) {
            EXPECT_EQ(said, "");
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(said.rfind("Script data/ai/Crate.lua failed: ", 0), 0u) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
}

// A call that never finishes stops at the budget with one message naming the script and the
// function; the object and the others go on taking calls.
TEST_F(AiScripts, ScriptsThatNeverFinishStopAtTheBudgetAndTheGameGoesOn)
{
    // Init counts its run before it spins. OnMessage spins only for the type 'Spin' and hands
    // everything else to the recording method it replaced, so later messages can still be seen in
    // LOG.
    addClass("Crate", std::string(kRecordingClass) +
                          "function Crate:Init() INITS = (INITS or 0) + 1 while true do end end\n"
                          "local onMessage = Crate.OnMessage\n"
                          "function Crate:OnMessage(sender, params)\n"
                          "  if params.type == 'Spin' then while true do end end\n"
                          "  onMessage(self, sender, params)\n"
                          "end\n");
    auto crate = makeObject();
    auto other = makeObject();
    const std::string budget = "ran past " + std::to_string(kObjectScriptInstructionLimit) + " instructions";

    testing::internal::CaptureStderr();
    crate->ai->init();
    std::string said = testing::internal::GetCapturedStderr();
    // Being cut off counts as having run, just like an error, so the endless Init is not started
    // again.
    EXPECT_TRUE(crate->ai->initialised);
    EXPECT_EQ(globalText("INITS"), "1");
    EXPECT_NE(said.find("Script data/ai/Crate.lua failed: data/ai/Crate.lua:"), std::string::npos) << said;
    EXPECT_NE(said.find(budget + " in " + crate->ai->name + ":Init\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(sendObjectMessage(crate.get(), "Spin", {}, -1));
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(budget + " in " + crate->ai->name + ":OnMessage\n"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    // The game goes on: later calls run in full, with a fresh budget each.
    EXPECT_TRUE(sendObjectMessage(crate.get(), "Push", {}, -1));
    EXPECT_TRUE(other->sendMessage(crate.get(), "Pull", {}, -1));
    EXPECT_EQ(globalText("LOG[#LOG - 1] .. ',' .. LOG[#LOG]"), "Push,Pull");
    lua_Hook hook = lua_gethook(L);
    EXPECT_EQ(hook, nullptr);  // no limit left behind on the shared state
}

// Loading a class has the same budget as a method call. No instance exists yet, so the message
// says "while the class file ran" where a call would name the instance and its method.
TEST_F(AiScripts, AClassFileThatNeverFinishesStopsAtTheBudget)
{
    testing::internal::CaptureStderr();
    addClass("Spinner", "Spinner = {} while true do end", "spin");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Script data/ai/Spinner.lua failed: data/ai/Spinner.lua:1: ran past " +
                             std::to_string(kObjectScriptInstructionLimit) + " instructions while the class file ran\n",
                         0),
              0u)
        << said;
    EXPECT_EQ(lua_gethook(L), nullptr);
}

TEST_F(AiScripts, TableSavesFieldByFieldInItsStreamForm)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    const std::string n = crate->ai->name;
    // Clearing the table first also removes cObject and createdAs, so the save holds exactly the
    // four fields set here. Lua allows existing fields to be set to nil during a pairs loop.
    ASSERT_EQ(run("local t = " + n + " for k in pairs(t) do t[k] = nil end "
                  "t.hp = 100 t.name = 'bob' t.alive = true t.pos = { 1, 2 }"),
              "");
    StateStore store;
    crate->ai->saveTable(store, 1);
    const SavedFields saved = decodeSave(store, 1);
    EXPECT_TRUE(saved.ended);
    // Each entry reads key code, key, type code, value: "6 hp 0 100.000000" is the text key hp
    // with a number. The field pos takes twelve slots: 6, pos, 3, then 5 1 0 1.0 and 5 2 0 2.0 for
    // its two elements, then the closing 7.
    const std::vector<std::string> expected = {"6 alive 2 1", "6 hp 0 100.000000", "6 name 1 bob",
                                               "6 pos 3 {5 1 0 1.000000;5 2 0 2.000000;} 7"};
    EXPECT_EQ(saved.fields, expected);
}

// friends and tables already on the walk's path are left out, key included; cObject (a light
// userdata) and functions are never written; a table reaching itself ends the walk.
TEST_F(AiScripts, SaveLeavesOutFriendsCyclesAndNonValues)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    const std::string n = crate->ai->name;
    ASSERT_EQ(run("local t = " + n + " t.createdAs = nil t.friends = { 'x' } t.me = t "
                  "t.inner = { back = t, friends = {}, v = 1 } t.inner.self = t.inner t.f = print"),
              "");
    StateStore store;
    crate->ai->saveTable(store, 1);
    const SavedFields saved = decodeSave(store, 1);
    EXPECT_TRUE(saved.ended);
    // Of everything set above only inner.v is left. A skipped entry must not leave its key behind,
    // or the reader would take the next key code for a type code.
    EXPECT_EQ(saved.fields, (std::vector<std::string>{"6 inner 3 {6 v 0 1.000000;} 7"}));
}

// Restoring writes the saved fields into the live table instead of replacing it. So friends, which
// is never saved, keeps its live value, extra survives, and cObject still names the object.
TEST_F(AiScripts, RestoreBringsBackSavedFieldsAndKeepsTheRest)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    crate->ai->setParams({{"speed", ScriptValue(3.0)}});
    const std::string n = crate->ai->name;
    ASSERT_EQ(run(n + ".hp = 100 " + n + ".answer = '42' " + n + ".friends = { 'f' } " + n +
                  ".list = { 'a', 'b' }"),
              "");
    StateStore store;
    crate->ai->saveTable(store, 1);
    // Every saved field is changed or removed, so a value seen after the restore can only come
    // from the save.
    ASSERT_EQ(run(n + ".hp = 1 " + n + ".answer = 'x' " + n + ".friends = { 'live' } " + n + ".params = nil " + n +
                  ".list = nil " + n + ".extra = 'kept'"),
              "");
    int cursor = 0;
    crate->ai->restoreTable(store, 1, cursor);
    EXPECT_EQ(globalText(n + ".hp"), "100");
    // The text '42' comes back as a number, because Lua can read it as one. Joining type and value
    // checks both at once.
    EXPECT_EQ(globalText("type(" + n + ".answer) .. " + n + ".answer"), "number42");
    EXPECT_EQ(globalText(n + ".friends[1]"), "live");
    EXPECT_EQ(globalText(n + ".params.speed"), "3");
    EXPECT_EQ(globalText(n + ".list[2]"), "b");
    EXPECT_EQ(globalText(n + ".extra"), "kept");
    lua_getglobal(L, n.c_str());
    EXPECT_EQ(scriptObjectAt(L, -1), crate.get());
    lua_pop(L, 1);
}

// A nested table comes back as a new table holding the saved fields, with the live table's
// metatable and the functions (at any depth) the save could not hold: an object in the
// instance table keeps its methods through a checkpoint.
TEST_F(AiScripts, RestoredNestedTablesKeepTheLiveMetatableAndFunctions)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    const std::string n = crate->ai->name;
    ASSERT_EQ(run("Machine = {} Machine.__index = Machine "
                  "function Machine:where() return self.current end " +
                  n + ".state = setmetatable({ current = 'a', states = { a = { on = { Push = function() return 'pushed' end } } },"
                      " stale = 1, friends = { 'live' } }, Machine)"),
              "");
    StateStore store;
    crate->ai->saveTable(store, 1);
    // The three edits separate replacing from merging: current must go back to 'a', stale must
    // return, and late must vanish because it was not in the save. At the top level an unsaved
    // field would have stayed.
    ASSERT_EQ(run(n + ".state.current = 'b' " + n + ".state.stale = nil " + n + ".state.late = 2"), "");
    int cursor = 0;
    crate->ai->restoreTable(store, 1, cursor);
    // The method is found only through the metatable, and its result comes from the restored
    // field, so this line checks both.
    EXPECT_EQ(globalText(n + ".state:where()"), "a");
    EXPECT_EQ(globalText(n + ".state.states.a.on.Push()"), "pushed");
    EXPECT_EQ(globalText(n + ".state.stale"), "1");
    EXPECT_EQ(globalText("tostring(" + n + ".state.late)"), "nil");
    EXPECT_EQ(globalText(n + ".state.friends[1]"), "live");
    // A table with nothing live under its key comes back plain.
    ASSERT_EQ(run(n + ".state = nil"), "");
    // The same save is read a second time, so the cursor has to go back to its start.
    cursor = 0;
    crate->ai->restoreTable(store, 1, cursor);
    EXPECT_EQ(globalText("tostring(getmetatable(" + n + ".state))"), "nil");
    EXPECT_EQ(globalText(n + ".state.current"), "a");
}

// A text field (and a text key) comes back as a number exactly when Lua reads it as one.
TEST_F(AiScripts, TextsComeBackAsNumbersExactlyWhenLuaReadsThemSo)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    const std::string n = crate->ai->name;
    // Covers signs, hex, exponents, surrounding white space and near misses. As a C string "5\0"
    // ends at the zero, so it is tested as "5".
    const char* texts[] = {"42", " 42", "\t-1", "+.5", ".5", "0x10", " 0X1p4", "1e5", " 7 \n", "-", ".", "", "   ",
                           "abc", "inf", "-inf", "nan", "NaN", "x1", "1x", "\v3", "\f+2", "\r-0", "5\0", "0x"};
    // Leaves the table with only what the engine and Create put there.
    const std::string clear = "for k in pairs(" + n + ") do if k ~= 'cObject' and k ~= 'params' and k ~= 'createdAs' "
                              "then " + n + "[k] = nil end end";
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        ASSERT_EQ(run(clear), "");
        lua_getglobal(L, n.c_str());
        lua_pushstring(L, text);
        // Lua itself supplies the expected answer, so the test holds for whatever the linked Lua
        // accepts as a number.
        const bool luaNumber = lua_isnumber(L, -1);
        // The copy becomes the value of "field", while the original stays on the stack and then
        // serves as a key with the value true. One save thus covers the text in both roles.
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "field");  // the value
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);  // the key
        lua_pop(L, 1);
        StateStore store;
        crate->ai->saveTable(store, 1);
        // Emptied again after saving, so neither the field nor the key can be a leftover.
        ASSERT_EQ(run(clear), "");
        int cursor = 0;
        crate->ai->restoreTable(store, 1, cursor);
        EXPECT_EQ(globalText("type(" + n + ".field)"), luaNumber ? "number" : "string");
        // The key: a number key comes back as an integer index.
        EXPECT_EQ(globalText("(function() for k, v in pairs(" + n + ") do if v == true then return type(k) end end end)()"),
                  luaNumber ? "number" : "string");
    }
}

// An instance whose name contains "static" is not rolled back: open was true when saved and false
// afterwards, and it stays false after the restore.
TEST_F(AiScripts, StaticInstancesKeepTheirLiveTable)
{
    addClass("static_door", kRecordingClass, "door");
    // The class source defines Crate, not static_door, so the class global has to be set by hand
    // before an object is made.
    ASSERT_EQ(run("static_door = Crate"), "");
    auto door = makeObject("door");
    ASSERT_NE(door->ai->name.find("static"), std::string::npos);
    ASSERT_EQ(run(door->ai->name + ".open = true"), "");
    StateStore store;
    door->ai->saveTable(store, 1);
    ASSERT_EQ(run(door->ai->name + ".open = false"), "");
    int cursor = 0;
    door->ai->restoreTable(store, 1, cursor);
    EXPECT_EQ(globalText(door->ai->name + ".open"), "false");
}

TEST_F(AiScripts, StateRoundTripsFlagAndParameters)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    // Runs Init, so that the saved flag is true.
    crate->update();
    crate->ai->setParams({{"n", ScriptValue::makeInteger(4)},
                          {"s", ScriptValue(std::string("t"))},
                          {"b", ScriptValue::makeBoolean(true)},
                          {"tab", ScriptValue::makeTable({{"x", ScriptValue(0.5)}})}});
    StateStore store;
    crate->ai->saveState(store, 1);
    // A different instance takes the state, so the parameters must land in its own table and not
    // in one found under the saved object's name.
    auto other = makeObject();
    int cursor = 0;
    other->ai->restoreState(store, 1, cursor);
    EXPECT_TRUE(other->ai->initialised);
    // One count comes from the first object's update. The other comes from restoreState, as this
    // object is never updated: a saved flag of true makes Init run on the new instance too.
    EXPECT_EQ(globalText("INITS"), "2");
    EXPECT_EQ(globalText(other->ai->name + ".params.n"), "4");
    EXPECT_EQ(globalText(other->ai->name + ".params.s"), "t");
    EXPECT_EQ(globalText(other->ai->name + ".params.b"), "true");
    EXPECT_EQ(globalText(other->ai->name + ".params.tab.x"), "0.5");
}

// A table kept by a script after its object died names no object any more.
TEST_F(AiScripts, ADeadObjectsTableNamesNoObject)
{
    addClass("Crate", kRecordingClass);
    auto crate = makeObject();
    // KEPT is a second reference to the instance table itself, while COPY is a separate table
    // holding the same raw pointer. Clearing the field in the instance table therefore cannot
    // reach COPY.
    ASSERT_EQ(run("KEPT = " + crate->ai->name + " KEPT_C = KEPT.cObject COPY = { cObject = KEPT_C }"), "");
    // Copied now, because the name is still needed after the object and its ai are gone.
    const std::string name = crate->ai->name;
    // Shows that COPY does reach the object while it lives, so the empty result later is due to
    // the object's death.
    EXPECT_EQ(globalText("GetLayersNum(COPY)"), "3");
    crate.reset();
    EXPECT_EQ(globalText("type(" + name + ")"), "nil");
    EXPECT_EQ(globalText("KEPT.cObject"), "nil");
    // Even a copied "cObject" of the dead instance reaches nothing.
    EXPECT_EQ(globalText("select('#', GetLayersNum(COPY))"), "0");
    EXPECT_EQ(globalText("select('#', GetLayersNum(KEPT))"), "0");
}

// Both slash directions count as separators, and a path without one comes back whole.
TEST(FileNameFromPath, TakesThePartAfterTheLastSeparator)
{
    EXPECT_EQ(fileNameFromPath("data/ai/crate.lua"), "crate.lua");
    EXPECT_EQ(fileNameFromPath("data\\ai\\crate.lua"), "crate.lua");
    EXPECT_EQ(fileNameFromPath("crate.lua"), "crate.lua");
}

}  // namespace
