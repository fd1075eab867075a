/*
 * Exercises the Lua state behind the menus from C++: loading scripts, copying type tables into
 * instances, converting values both ways, calling functions and reporting errors. The fixture
 * keeps a working folder and one menu state; control scripts have to be written before start(),
 * because the constructor that start() calls is what runs them. After that the tests run small Lua
 * chunks and compare globals, captured output and the depth of the Lua stack. The depth matters
 * throughout: chunk results stay on the stack, so later indices and the closing top() checks
 * depend on what each earlier step left there.
 */
#include "game/menu/screens/menu_lua_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/print_tags.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "tests/support/archive_fixtures.h"

namespace {

// A working folder holding data/t_menu with its control scripts, an empty archive
// manager, and the menu state made from them.
struct MenuLua : testing::Test {
    ozra_test::WorkingFolder folder;
    std::unique_ptr<MenuLuaVM> vm;
    // Holds what start() captured from stderr, the failures of control scripts included. Some
    // tests reuse it for later captures.
    std::string printed;

    // The archive manager is one object for the whole process, so mounts left by an earlier test
    // have to go before scripts are looked up.
    MenuLua() { Ozra::ArchiveManager::instance().unmountAllForTests(); }
    ~MenuLua() override
    {
        // The state goes first, while the print tags, the archives and the working folder are
        // still there. It also frees the single instance slot for the next test.
        vm.reset();
        Ozra::clearPrintfTagsForTests();
        Ozra::ArchiveManager::instance().unmountAllForTests();
    }
    // Builds the state with stderr captured, so that a test can check what loading the control
    // scripts said. The ASSERT leaves only this helper, not the test that called it; it fails if
    // another state is still alive, since a second one gets a null state.
    void start()
    {
        testing::internal::CaptureStderr();
        vm = std::make_unique<MenuLuaVM>("data/t_menu/!!!controls");
        printed = testing::internal::GetCapturedStderr();
        ASSERT_NE(vm->state(), nullptr);
    }
    lua_State* L() { return vm->state(); }
    // Runs code in the menu state under a short chunk name; its results stay on the stack.
    void run(const char* code)
    {
        // The "=" makes Lua use the rest of the name as it stands, so positions in messages read
        // "test:1:" and not as a quoted piece of the code.
        ASSERT_EQ(luaL_loadbuffer(L(), code, std::strlen(code), "=test"), LUA_OK) << lua_tostring(L(), -1);
        // LUA_MULTRET keeps however many results the chunk returns; the caller has to know the
        // number and take them off.
        ASSERT_EQ(lua_pcall(L(), 0, LUA_MULTRET, 0), LUA_OK) << lua_tostring(L(), -1);
    }
    // Evaluates a Lua expression and returns it as text through tostring, so a missing global
    // reads as "nil" and a boolean as "true" or "false". The stack ends as it began, which lets
    // tests call it between checks of top().
    std::string global(const char* expression)
    {
        const int top = lua_gettop(L());
        run((std::string("return tostring(") + expression + ")").c_str());
        // Copied before the stack is cut back: the pointer lua_tostring gives is only good while
        // the string is on the stack.
        std::string v = lua_tostring(L(), -1);
        lua_settop(L(), top);
        return v;
    }
};

}  // namespace

// Follows scripts from the folder to instances and then to an event call with four floats, with a
// failing script in each folder to show that the others still load.
TEST_F(MenuLua, ScriptsInstancesAndFloat4Events)
{
    folder.write("data/t_menu/!!!controls/button.lua",
                 "button = { Recognize = function(self, name) return name end, nested = { count = 1 } }\n"
                 "button.__index = button\n"
                 "function button:OnMousePos(p) self.seen = p[1] .. ',' .. p[2] .. ',' .. p[3] .. ',' .. p[4] end\n");
    // Fails after its global has been assigned, so the script is at fault and not its syntax. The
    // broken.lua below is the other kind: its brace is never closed and it does not compile.
    folder.write("data/t_menu/!!!controls/list.lua", "list = {}\nerror('list is broken')\n");
    folder.write("data/t_menu/!!!controls/readme.txt", "not a script");
    folder.write("data/t_menu/main.lua", "main = { screen = true }\n");
    folder.write("data/t_menu/broken.lua", "broken = {\n");
    start();
    EXPECT_NE(printed.find("Script data/t_menu/!!!controls/list.lua failed: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("list is broken"), std::string::npos) << printed;

    testing::internal::CaptureStderr();
    // The count is of scripts tried, not of those that worked: main.lua and broken.lua give 2. The
    // scripts in the !!!controls subfolder are not part of it.
    EXPECT_EQ(vm->runScriptsInFolder("data/t_menu", "lua"), 2);
    printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Script data/t_menu/broken.lua failed: "), std::string::npos) << printed;
    // A failing control script is recorded, a failing root script is not.
    EXPECT_EQ(vm->scriptNames(), (std::set<std::string>{"button", "list", "main"}));

    // The type's table reaches itself through __index: each instance refers to its own copy.
    vm->instantiate("button", "play");
    vm->instantiate("button", "quit");
    // A type without a script table makes no instance: the global stays nil and nothing is raised.
    vm->instantiate("unknown", "ghost");
    EXPECT_EQ(global("ghost"), "nil");
    // A copy that kept the old reference would have play.__index == button, and lookups through it
    // would reach the table shared by all instances.
    EXPECT_EQ(global("play.__index == play"), "true");
    EXPECT_EQ(global("quit.__index == quit"), "true");
    EXPECT_EQ(global("play.nested ~= button.nested and play.nested ~= quit.nested"), "true");
    // Tables are copied but functions are shared, so instances differ in their data and not in
    // their code.
    EXPECT_EQ(global("play.Recognize == button.Recognize"), "true");
    EXPECT_EQ(global("play._name"), "nil");  // only the fields of the script table
    EXPECT_EQ(vm->top(), 0);

    lua_pushnumber(L(), 1);  // the call empties the stack
    EXPECT_TRUE(vm->callFunctionWithFloat4("play", "OnMousePos", {0.1f, -2, 3.5f, 16777216}));
    EXPECT_EQ(vm->top(), 0);
    // 0.1f has to arrive as 0.1, without the extra digits that plain widening to double brings
    // (about 0.1000000015), and 16777216, which is 2^24, has to print in full and not with an
    // exponent.
    EXPECT_EQ(global("play.seen"), "0.1,-2,3.5,16777216");
    EXPECT_EQ(global("quit.seen"), "nil");
    lua_pushnumber(L(), 1);
    // Unlike the successful call above, a call that finds no function or no table leaves the stack
    // alone, so the number pushed before it is still there at the end.
    EXPECT_FALSE(vm->callFunctionWithFloat4("play", "Missing", {}));
    EXPECT_FALSE(vm->callFunctionWithFloat4("nobody", "OnMousePos", {}));
    EXPECT_EQ(vm->top(), 1);
}

// Covers the rule of one live state per process, and the globals and libraries a script finds in
// it.
TEST_F(MenuLua, OneStatePerProcessAndItsGlobals)
{
    start();
    EXPECT_EQ(MenuLuaVM::instance(), vm.get());
    {
        // Made while the first state lives, this one gets no state of its own. Its destruction at
        // the end of the block must not clear the instance pointer, which still belongs to the
        // first; the check after the block covers that.
        MenuLuaVM second("data/t_menu/!!!controls");
        EXPECT_EQ(second.state(), nullptr);
        EXPECT_EQ(MenuLuaVM::instance(), vm.get());
    }
    EXPECT_EQ(MenuLuaVM::instance(), vm.get());
    EXPECT_EQ(global("TMENU._name"), "TMENU");
    EXPECT_EQ(global("TMENU.__IS_TMENU"), "true");
    EXPECT_EQ(global("GetPlatform()"), "0");
    for (const char* f : {"DebugBreak", "DebugWhere", "DebugBeginBlock", "DebugEndBlock", "ForceXMPControl", "string.format",
                          "bit32.band", "debug.getinfo"})
        EXPECT_EQ(global((std::string("type(") + f + ")").c_str()), "function") << f;
    vm.reset();
    EXPECT_EQ(MenuLuaVM::instance(), nullptr);
}

// Event ids map to handler names, and the debug functions report positions and named blocks.
TEST_F(MenuLua, EventNamesAndDebugFunctions)
{
    start();
    MenuLuaVM::registerEventNames();
    EXPECT_EQ(MenuLuaVM::eventName(0), "OnPressedDown");
    EXPECT_EQ(MenuLuaVM::eventName(13), "OnMousePos");
    EXPECT_EQ(MenuLuaVM::eventName(20), "OnStart");
    // The last named id is 20, so 21 is the first one past the end; negative and far too large ids
    // get the same placeholder name.
    for (int id : {21, -1, 1000}) EXPECT_EQ(MenuLuaVM::eventName(id), "__nil") << id;
    run("t = { __nil = function() end, OnStart = function() end }");
    // The table really has a function called "__nil", yet the answer is false. An unknown event id
    // therefore cannot reach a script function through its placeholder name.
    EXPECT_FALSE(vm->hasFunction("t", "__nil"));
    EXPECT_TRUE(vm->hasFunction("t", "OnStart"));
    EXPECT_FALSE(vm->hasFunction("t", "OnShow"));
    EXPECT_FALSE(vm->hasFunction("nothing", "OnStart"));

    testing::internal::CaptureStdout();
    run("local function f()\n  return DebugWhere()\nend\nlocal where = f()\nreturn where");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WHERE: \nWHERE: \nWHERE: \nWHERE: test:2: \nWHERE: test:4: \nWHERE: \nWHERE: \n");
    EXPECT_STREQ(lua_tostring(L(), -1), "test:2: ");
    lua_settop(L(), 0);

    // Only "a" ends up on: "b" is begun with a second argument of 1, "c" is ended again, and a
    // begin without a name is accepted without an error.
    run("DebugBeginBlock('a') DebugBeginBlock('b', 1) DebugBeginBlock('c') DebugEndBlock('c') DebugBeginBlock()");
    EXPECT_TRUE(MenuLuaVM::isDebugBlockOn("a"));
    EXPECT_FALSE(MenuLuaVM::isDebugBlockOn("b"));
    EXPECT_FALSE(MenuLuaVM::isDebugBlockOn("c"));
    EXPECT_FALSE(MenuLuaVM::isDebugBlockOn("never"));
    run("DebugEndBlock('a')");
}

// Reads Lua values into MenuValue. Numbers come out as floats, table keys as text, and what has no
// counterpart as integer 0.
TEST_F(MenuLua, ValuesFromLua)
{
    start();
    // The seven results take stack slots 1 to 7. The last one is a table that reaches itself
    // through buttons[1].owner.
    run("local loop = { name = 'screen' }\n"
        "loop.buttons = { { owner = loop } }\n"
        "return {10, 20}, 7, 'text', true, nil, print, loop");
    const int top = vm->top();
    const MenuValue seq = vm->toValue(1);
    ASSERT_EQ(seq.tag, MenuValue::kTable);
    ASSERT_EQ(seq.fields.size(), 2u);
    EXPECT_EQ(seq.fields[0].name, "1");
    EXPECT_EQ(seq.fields[1].name, "2");
    EXPECT_EQ(seq.fields[0].value.tag, MenuValue::kFloat);
    EXPECT_EQ(seq.fields[1].value.scalar.f, 20.0f);
    EXPECT_EQ(vm->toValue(2).tag, MenuValue::kFloat);
    EXPECT_EQ(vm->toValue(3).text, "text");
    EXPECT_EQ(vm->toValue(4).tag, MenuValue::kBool);
    // Slot 5 is nil, slot 6 a function, and slot 8 lies past the top of the stack; all three read
    // as integer 0.
    for (int i : {5, 6, 8}) {
        EXPECT_EQ(vm->toValue(i).tag, MenuValue::kInt) << i;
        EXPECT_EQ(vm->toValue(i).scalar.i, 0) << i;
    }
    // A table already on the conversion path reads as integer 0.
    const MenuValue loop = vm->toValue(7);
    const MenuValue* owner = nullptr;
    // The field is searched by name because Lua gives no order for table fields. The at(0) steps
    // need none: buttons has one entry, and that entry has only owner.
    for (const MenuNamedValue& f : loop.fields)
        if (f.name == "buttons") owner = &f.value.fields.at(0).value.fields.at(0).value;
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->tag, MenuValue::kInt);
    EXPECT_EQ(vm->top(), top);

    // Keys without a text of their own: booleans read as their word, others as the empty name.
    run("return { [true] = 1, [print] = 2 }");
    const MenuValue odd = vm->toValue(-1);
    // A set, since the order in which Lua walks the two keys is not fixed.
    std::set<std::string> names;
    for (const MenuNamedValue& f : odd.fields) names.insert(f.name);
    EXPECT_EQ(names, (std::set<std::string>{"true", ""}));
    vm->pop(1);

    // Pushed back, the sequence has the string keys "1" and "2".
    vm->pushValue(seq);
    lua_setglobal(L(), "back");
    EXPECT_EQ(global("back['1'] .. ' ' .. back['2'] .. ' ' .. tostring(back[1])"), "10 20 nil");
}

// Writes MenuValue into Lua, then checks which tags survive the way back.
TEST_F(MenuLua, ValuesToLua)
{
    start();
    std::vector<MenuNamedValue> fields;
    fields.emplace_back("a", MenuValue::fromInt(1));
    // The same name twice: fields are set in order, so the later one wins and v.a reads "later".
    fields.emplace_back("a", MenuValue::constructString("later"));
    // An empty string has to stay a string of length 0 and not turn into nil, which would drop the
    // field.
    fields.emplace_back("e", MenuValue::constructString(""));
    std::vector<MenuValue> items{MenuValue::constructString("x"), MenuValue::constructString("y"),
                                 MenuValue::constructString("z")};
    fields.emplace_back("list", MenuValue::fromArray(items));
    fields.emplace_back("f", MenuValue::fromFloat(0.1f));
    MenuValue bad;
    // A tag that matches no kind is pushed as nil, so the field is simply absent while the rest of
    // the table arrives.
    bad.tag = 99;
    fields.emplace_back("bad", bad);
    vm->pushValue(MenuValue::fromTable(fields));
    lua_setglobal(L(), "v");
    EXPECT_EQ(global("v.a"), "later");
    EXPECT_EQ(global("type(v.e) .. #v.e"), "string0");
    EXPECT_EQ(global("v.list[1] .. v.list[2] .. v.list[3] .. #v.list"), "xyz3");
    EXPECT_EQ(global("v.f"), "0.1");
    EXPECT_EQ(global("v.bad"), "nil");

    // Integer 7 comes back as the float 7.
    vm->pushValue(MenuValue::fromInt(7));
    const MenuValue seven = vm->toValue(-1);
    EXPECT_EQ(seven.tag, MenuValue::kFloat);
    EXPECT_EQ(seven.scalar.f, 7.0f);
    vm->pop(1);
    // Only the address is used; the value is never read, so it needs no initial value.
    int object;
    vm->pushValue(MenuValue::fromPointer(&object));
    EXPECT_EQ(vm->toValue(-1).scalar.p, &object);
    EXPECT_EQ(vm->top(), 1);
}

// Calls functions by registry reference and from the stack. The two differ in what they leave
// behind: callRef keeps the arguments for the caller, while callOnStack takes the function and its
// arguments off.
TEST_F(MenuLua, CallsAndReferences)
{
    start();
    run("calls = {}\n"
        "function record(self, a, b) calls[#calls + 1] = tostring(self.n) .. ':' .. tostring(a) .. ':' .. tostring(b) "
        "return a, b end\n"
        "function fail() error('boom') end\n"
        "owner = { n = 'o' }");
    lua_getglobal(L(), "owner");
    const int self = vm->ref(-1);
    lua_getglobal(L(), "record");
    const int function = vm->ref(-1);
    lua_getglobal(L(), "fail");
    const int failing = vm->ref(-1);
    lua_pushnil(L());
    // Nil gives -1, Lua's own LUA_REFNIL, so a missing callback can be stored like any other
    // reference.
    EXPECT_EQ(vm->ref(-1), -1);
    lua_settop(L(), 0);

    // "keep" lies below the two arguments and shows whether a call takes more from the stack than
    // it was told to.
    lua_pushstring(L(), "keep");
    lua_pushnumber(L(), 1);
    lua_pushstring(L(), "two");
    EXPECT_TRUE(vm->callRef(self, function, 2));
    EXPECT_EQ(vm->top(), 3);  // the arguments stay for the caller
    MenuArgs results;
    EXPECT_TRUE(vm->callRefWithResults(self, function, 2, 2, results));
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].tag, MenuValue::kFloat);
    EXPECT_EQ(results[1].text, "two");
    EXPECT_EQ(global("calls[1] .. ' ' .. calls[2]"), "o:1:two o:1:two");

    // A call that raises an error answers false and leaves the stack as it was.
    EXPECT_FALSE(vm->callRef(self, failing, 2));
    EXPECT_FALSE(vm->callRefWithResults(self, failing, 2, 1, results));
    // These are Lua's LUA_REFNIL and LUA_NOREF. Either one, as self or as function, makes the call
    // answer false before any script runs.
    for (int none : {-1, -2}) {
        EXPECT_FALSE(vm->callRef(none, function, 0));
        EXPECT_FALSE(vm->callRef(self, none, 0));
    }
    EXPECT_EQ(vm->top(), 3);
    // Still the two results of the earlier successful call: a failing call neither clears the list
    // nor adds to it.
    EXPECT_EQ(results.size(), 2u);
    lua_getglobal(L(), "fail");
    EXPECT_FALSE(vm->callOnStack(0));
    lua_getglobal(L(), "record");
    // There is no separate self here; the owner is passed as the first ordinary argument, pushed
    // after the function.
    lua_getglobal(L(), "owner");
    EXPECT_TRUE(vm->callOnStack(1));
    EXPECT_EQ(vm->top(), 3);
    EXPECT_STREQ(lua_tostring(L(), 1), "keep");

    // Frees the self and function references together; the -2 stands for no third reference.
    // Afterwards the registry slot may hold Lua's own bookkeeping, so the check below asks only
    // that it is no longer a function.
    vm->releaseCallback({self, function, -2});
    vm->unref(failing);
    lua_rawgeti(L(), LUA_REGISTRYINDEX, function);
    EXPECT_FALSE(lua_isfunction(L(), -1));
}

// Objects reach scripts as tables that carry a pointer, and componentFromTable turns such a table
// back into the object.
TEST_F(MenuLua, TablesOfNodesAndPointers)
{
    start();
    PsdLayerTree tree;
    T_Menu::PSD_Group root("data/t_menu/x", "", {}, tree, nullptr, 0);
    vm->pushNodeTable(&root);
    EXPECT_EQ(vm->componentFromTable(-1), &root);
    lua_setglobal(L(), "node");
    EXPECT_EQ(global("node.Name .. tostring(node.IsGroup)"), "ROOTtrue");
    // A null object is pushed as nil, not skipped, so each push still takes exactly one slot.
    vm->pushNodeTable(nullptr);
    vm->pushPointerTable(nullptr);
    EXPECT_TRUE(lua_isnil(L(), -1) && lua_isnil(L(), -2));
    vm->pushPointerTable(&root);
    EXPECT_EQ(vm->componentFromTable(-1), &root);
    vm->pushFloat4Table({1, 2, 3, 4});
    lua_setglobal(L(), "f4");
    // The text is put together from the length 4, the first value 1, the last value 4 and a nil
    // for x: the values sit at indices 1 to 4 and have no named fields.
    EXPECT_EQ(global("#f4 .. f4[1] .. f4[4] .. tostring(f4.x)"), "414nil");
    // Neither a pointer field that holds text nor a value that is not a table may be taken for an
    // object; both give null.
    run("return { __CPOINTER = 'text' }, 5");
    EXPECT_EQ(vm->componentFromTable(-2), nullptr);
    EXPECT_EQ(vm->componentFromTable(-1), nullptr);
    // Two nils, the pointer table and the two results of the last chunk; the lookups added
    // nothing.
    EXPECT_EQ(vm->top(), 5);

    // Copies of a table that reaches itself deeper down, in a slot of the stack.
    run("local t = { inner = {} } t.inner.up = t t.inner.me = t.inner return t");
    // The nil reserves the slot the copy is written to. After the call the copy is on top and the
    // original below it, which is the order the two setglobal calls take them off.
    lua_pushnil(L());
    vm->deepCopyTable(-1, -2);
    lua_setglobal(L(), "copy");
    lua_setglobal(L(), "original");
    EXPECT_EQ(global("copy ~= original and copy.inner ~= original.inner"), "true");
    // References back into the structure have to lead to the copies; pointing at the original
    // would let a change in one show up in the other.
    EXPECT_EQ(global("copy.inner.up == copy and copy.inner.me == copy.inner"), "true");
}

TEST_F(MenuLua, ArgumentChecksTakeEveryCallAndSayAMismatch)
{
    start();
    // Mismatches are printed only while this tag is on; the end of the test clears it and expects
    // silence.
    Ozra::enablePrintfTag("menu_lua");
    lua_register(L(), "check", [](lua_State* s) {
        lua_pushboolean(s, MenuLuaVM::instance()->checkArgs(lua_tostring(s, 1), "Check", 0x4));
        return 1;
    });
    // The first argument of check is the signature itself (a string: read as "S"). Every call is
    // taken; one that does not fit is said.
    const struct {
        const char* call;
        bool fits;
    } cases[] = {
        {"check('S,T,T', {}, nil)", true},          // the third may be nil
        {"check('S,T,T', {})", true},               // or missing
        {"check('S,T', nil)", false},               // the second may not
        {"check('S,T', 'text')", false},
        {"check('S,S', 12)", true},                 // a number reads as text
        {"check('S,S', true)", false},
        {"check('S,S')", false},
        {"check('S,N,B,F')", true},                 // read as the functions read them
        {"check('S,T*', {}, 1, 2, 3)", true},
        {"check('S,*', nil, 1)", true},
        {"check('S', {}, {})", true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        run((std::string("return ") + c.call).c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(lua_toboolean(L(), -1)) << c.call;
        // "check('" is 7 characters long, so the signature starts at index 7 and runs to the next
        // quote. In check('S,T', nil) that quote is at 10, which gives 3 characters: S,T.
        const std::string signature = std::string(c.call).substr(7, std::string(c.call).find('\'', 7) - 7);
        EXPECT_EQ(out, c.fits ? "" : "test:1: wrong arguments for Check (" + signature + ")\n") << c.call;
        lua_settop(L(), 0);
    }
    Ozra::clearPrintfTagsForTests();
    testing::internal::CaptureStdout();
    run("return check('S,T')");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(lua_toboolean(L(), -1));
}

// Metamethods of the scripts' tables never run outside protection: a strict _G (reading
// or writing an unknown global raises) and a control type whose __index raises leave the
// state usable, the type's functions are found raw and its instances made.
TEST_F(MenuLua, StrictGlobalsAndRaisingIndexAreReadRaw)
{
    // Sorts ahead of button.lua by name. With _G strict, button.lua has to define its global with
    // rawset, as a plain assignment would raise.
    folder.write("data/t_menu/!!!controls/aaa_strict.lua",
                 "setmetatable(_G, { __index = function(_, k) error('strict read of ' .. tostring(k)) end,\n"
                 "                   __newindex = function(_, k) error('strict write of ' .. tostring(k)) end })\n");
    folder.write("data/t_menu/!!!controls/button.lua",
                 "rawset(_G, 'button', setmetatable({ Recognize = function() return true end },\n"
                 "  { __index = function(_, k) error('no field ' .. k) end,\n"
                 "    __newindex = function(_, k) error('no new field ' .. k) end }))\n");
    start();
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(vm->hasFunction("button", "Recognize"));
    // An ordinary lookup of the missing field would run the raising __index. Outside a protected
    // call Lua answers such an error by aborting the process, so the lookup must be raw.
    EXPECT_FALSE(vm->hasFunction("button", "OnAccept"));
    EXPECT_FALSE(vm->hasFunction("nobody", "OnAccept"));
    EXPECT_FALSE(vm->pushGlobalTable("nobody"));
    ASSERT_TRUE(vm->pushGlobalTable("TMENU"));
    EXPECT_EQ(vm->componentFromTable(-1), nullptr);
    vm->pop(1);
    vm->instantiate("button", "button__1");
    ASSERT_TRUE(vm->pushGlobalTable("button__1"));
    // lua_gettop merely happens to have the signature of a Lua C function; it serves as a value to
    // store and is not called here.
    vm->setFunctionField("Extra", lua_gettop, -1);
    vm->pop(1);
    EXPECT_TRUE(vm->hasFunction("button__1", "Extra"));
    vm->deleteGlobalTable("button__1");
    EXPECT_FALSE(vm->pushGlobalTable("button__1"));
    // The error of a script that reads an unknown global is its own, said once.
    run("rawset(_G, 'touch', function() return undefined_global end)");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(vm->pushGlobalTable("TMENU"));
    menuRawGetGlobal(L(), "touch");
    // callOnStack expects the function below its arguments, but the argument was pushed first; the
    // insert swaps the two.
    lua_insert(L(), -2);
    EXPECT_FALSE(vm->callOnStack(1, "touch"));
    // Two files appear on purpose: "test" is the chunk that defined the called function, and the
    // position after it is where the strict __index raised the error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Script test failed: data/t_menu/!!!controls/aaa_strict.lua:1: strict read of undefined_global\n");
    EXPECT_EQ(vm->top(), 0);
}

// Script errors and scripts that run past the instruction budget: one message naming the
// file and, for a budget, the function; the state goes on.
TEST_F(MenuLua, ScriptErrorsAndRunawayCallsAreSaidAndTheMenuGoesOn)
{
    folder.write("data/t_menu/!!!controls/looper.lua",
                 "looper = {}\n"
                 "function looper:Spin() while true do end end\n"
                 "function looper:Fail() local t = nil; return t.field end\n"
                 "function looper:Fine(v) self.got = v[1] end\n");
    folder.write("data/t_menu/endless.lua", "endless = {}\nwhile true do end\n");
    start();
    testing::internal::CaptureStderr();
    // The script counts as run although it was stopped; its failure shows in the message and in
    // its absence from scriptNames().
    EXPECT_EQ(vm->runScriptsInFolder("data/t_menu", "lua"), 1);
    printed = testing::internal::GetCapturedStderr();
    // rfind with position 0 can only match at the start, so this checks how the message begins.
    EXPECT_EQ(printed.rfind("Script data/t_menu/endless.lua failed: data/t_menu/endless.lua:2: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("ran past 10000000 instructions in the script's main chunk\n"), std::string::npos) << printed;
    EXPECT_EQ(vm->scriptNames().count("endless"), 0u);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(vm->callFunctionWithFloat4("looper", "Spin", {}));
    printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Script data/t_menu/!!!controls/looper.lua failed: data/t_menu/!!!controls/looper.lua:2: ", 0),
              0u)
        << printed;
    EXPECT_NE(printed.find("ran past 10000000 instructions in looper.Spin\n"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(vm->callFunctionWithFloat4("looper", "Fail", {}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Script data/t_menu/!!!controls/looper.lua failed: data/t_menu/!!!controls/looper.lua:3: attempt to index "
              "local 't' (a nil value)\n");

    // A callback by reference that runs away is named by the line its function starts at.
    ASSERT_TRUE(vm->pushGlobalTable("looper"));
    const int self = vm->ref(-1);
    // ref leaves the table on the stack, so it is still at -1 for this lookup. Both it and the
    // function are cleared before the call.
    ASSERT_TRUE(vm->pushFunctionField("Spin", -1));
    const int spin = vm->ref(-1);
    vm->clearStack();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vm->callRef(self, spin, 0));
    printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("ran past 10000000 instructions in the function at line 2\n"), std::string::npos) << printed;

    // The state goes on, with the hook off again.
    EXPECT_TRUE(vm->callFunctionWithFloat4("looper", "Fine", {5, 0, 0, 0}));
    EXPECT_EQ(global("looper.got"), "5");
    EXPECT_EQ(lua_gethook(L()), nullptr);
}

// Copies remember every table they made, so a table met along many paths is copied once
// and stays shared (each level referenced twice: 2^18 paths, 19 tables); chains deeper than
// the C stack copy too. toValue, which makes a tree, stops at its bounds with one message.
TEST_F(MenuLua, CopiesShareTablesAndValueReadsAreBounded)
{
    folder.write("data/t_menu/!!!controls/wide.lua",
                 "wide = { leaf = { n = 1 } }\n"
                 "for i = 1, 18 do wide = { a = wide, b = wide, n = i } end\n"
                 "wide.self = wide\n");
    start();
    vm->instantiate("wide", "wide__1");
    // Sharing has to survive the copy: a and b of the copy are one table, as in the original, and
    // self leads to the copy.
    EXPECT_EQ(global("wide__1 ~= wide and wide__1.a == wide__1.b and wide__1.self == wide__1"), "true");
    // The outermost table has n = 18 and each step along a goes one down, so three steps reach 15.
    EXPECT_EQ(global("wide__1.a ~= wide.a and wide__1.a.a.a.n == 15"), "true");

    // 50000 tables hang one below the other after the head. The count below has to arrive at the
    // last one, whose i is also 50000.
    run("chain = {}\nlocal t = chain\nfor i = 1, 50000 do t.next = { i = i }; t = t.next end");
    vm->copyGlobalTable("chain_copy", "chain");
    EXPECT_EQ(global("(function() local n, t = 0, chain_copy while t.next do n = n + 1; t = t.next end "
                     "return n .. ' ' .. t.i .. ' ' .. tostring(chain_copy.next ~= chain.next) end)()"),
              "50000 50000 true");
    // Slot 1 is the nil to be replaced and slot 2 the source; this time both are given as absolute
    // indices.
    lua_pushnil(L());
    ASSERT_TRUE(vm->pushGlobalTable("chain"));
    vm->deepCopyTable(1, 2);
    lua_pushvalue(L(), 1);
    lua_setglobal(L(), "chain_copy2");
    EXPECT_EQ(global("chain_copy2 ~= chain and chain_copy2.next.next.i == 2"), "true");
    vm->clearStack();

    ASSERT_TRUE(vm->pushGlobalTable("wide"));
    testing::internal::CaptureStderr();
    // A tree cannot share, so each of the 18 levels doubles the work: 2^18 is 262144 paths, well
    // past the limit of 100000 values. The read is cut short but still gives a table.
    const MenuValue wide = vm->toValue(-1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Menu value: a table holds more than 100000 values; the rest read as 0\n");
    EXPECT_EQ(wide.tag, MenuValue::kTable);
    ASSERT_TRUE(vm->pushGlobalTable("chain"));
    testing::internal::CaptureStderr();
    const MenuValue chain = vm->toValue(-1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Menu value: tables nest deeper than 200 levels; the deeper ones read as 0\n");
    // The chain is read 200 tables deep; the next one reads as 0.
    const MenuValue* at = &chain;
    int depth = 0;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (const MenuNamedValue& f : at->fields)
            if (f.name == "next" && f.value.tag == MenuValue::kTable) {
                at = &f.value;
                deeper = true;
                ++depth;
                break;
            }
    }
    // The head is the first of the 200 tables, so only 199 steps along next lead to another table.
    EXPECT_EQ(depth, 199);
    // The wide and chain tables are still there; stopping at a bound left nothing extra on the
    // stack.
    EXPECT_EQ(vm->top(), 2);
}
