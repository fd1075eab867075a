// The menu's own Lua state: runs the control-type and screen scripts, moves MenuValues
// onto and off its stack, calls script functions in protected mode, keeps registry
// references for callbacks and copies script tables into component instances.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "engine/core/maths/maths.h"
#include "game/menu/values/menu_value.h"

namespace T_Menu {
class PSD_Node;
}

// Instructions one call into a menu script may run: far above what a screen's handler or
// a control's Recognize takes, low enough that a loop that never ends stops in a moment.
constexpr int kMenuScriptInstructionLimit = 10'000'000;
// Entries one table copy may visit (the rest is left out of the copy), and the nesting
// toValue and pushValue follow (deeper tables read as the empty value, push as nil); a
// copy or a toValue that reaches its bound says so in one message.
constexpr int kMenuValueCellLimit = 1'000'000;
constexpr int kMenuValueDepthLimit = 200;

// Globals and fields read and written raw, so a script's metatable (a strict _G, a table
// whose __index raises) is never run outside protection.
void menuRawGetGlobal(lua_State* state, const char* name);
// Pops the value on top into global name.
void menuRawSetGlobal(lua_State* state, const char* name);
// Pushes field name of the table at index (nil when the value is no table).
void menuRawGetField(lua_State* state, int index, const char* name);
// Pops the value on top into field name of the table at index.
void menuRawSetField(lua_State* state, int index, const char* name);

// How a failing call's message names the function: up to four texts, joined only when the call
// fails (screens call scripts every frame). Empty: the message names the line the function
// starts at.
struct MenuCallName {
    MenuCallName(const char* text = nullptr) : parts{text ? text : ""} {}
    MenuCallName(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {})
        : parts{a, b, c, d}
    {
    }
    std::string text() const;
    std::string_view parts[4];
};

// A pending script callback: registry references of self, the function and the
// argument. -1 stands for nil; an argument of -2 means "no argument".
struct LuaCallbackRef {
    int32_t self = -1;
    int32_t function = -1;
    int32_t argument = -2;
};

// Told the file of every menu script that failed to run or whose call failed, once its
// "Script <file> failed" line is out. One listener per process (null: none).
using MenuScriptFailureListener = void (*)(const std::string& file);
void setMenuScriptFailureListener(MenuScriptFailureListener listener);
MenuScriptFailureListener menuScriptFailureListener();

// One per process: the first construction makes the state and becomes the instance;
// a later one makes no state. Destroying the instance closes the state and clears it.
class MenuLuaVM {
public:
    // Makes the state (standard libraries, collector pause 100, step multiplier 200), runs
    // the control scripts of controlsFolder, registers the menu's C functions and TMENU.
    explicit MenuLuaVM(const std::string& controlsFolder);
    ~MenuLuaVM();
    MenuLuaVM(const MenuLuaVM&) = delete;
    MenuLuaVM& operator=(const MenuLuaVM&) = delete;

    static MenuLuaVM* instance();
    lua_State* state() const { return state_; }

    // Runs every "*lua" entry of folder in name order; every name is recorded as a script
    // table name (less its last four characters), whether its script ran or not.
    void loadControlScripts(const std::string& folder);
    // Runs the folder's own files ending in extension in path order; records the scripts
    // that ran. Returns the number of files found.
    int runScriptsInFolder(const std::string& folder, const std::string& extension);
    // The names of the scripts that were run: each should define a global table of its name.
    const std::set<std::string>& scriptNames() const { return scriptNames_; }

    int top() const;
    void pop(int n);
    void clearStack();
    void pushNil();
    // Pushes the global and answers true when it is a table; otherwise pushes nothing.
    bool pushGlobalTable(const std::string& name);
    // Pushes field name of the table at index when it is a function; otherwise pushes nothing.
    bool pushFunctionField(const std::string& name, int index);
    // Whether global table has a function field name ("__nil" never matches).
    bool hasFunction(const std::string& table, const std::string& name);
    // Global name = {_name = name}.
    void createGlobalTable(const std::string& name);
    // Global name = nil when it is a table.
    void deleteGlobalTable(const std::string& name);
    // Global newName = a deep copy of global table sourceName (an empty table when it is none).
    void copyGlobalTable(const std::string& newName, const std::string& sourceName);
    // When typeName is a recorded script name: global instanceName = a deep copy of its table.
    void instantiate(const std::string& typeName, const std::string& instanceName);
    // Replaces slot destIndex with a deep copy of the table at sourceIndex: nested tables are
    // copied once each (a table met again anywhere in it refers to its one copy), other values
    // and keys shared.
    void deepCopyTable(int destIndex, int sourceIndex);
    // Stores function under name in the table at index (nothing when it is no table).
    void setFunctionField(const std::string& name, lua_CFunction function, int index);
    // Pushes {x, y, z, w}: keys 1 to 4, as Lua reads that constructor.
    void pushFloat4Table(const Ozra::float4& value);
    // {__CPOINTER = pointer}; nil for null.
    void pushPointerTable(void* pointer);
    // {__CPOINTER = node, Name = its name, IsGroup = whether it is a group}; nil for null.
    void pushNodeTable(T_Menu::PSD_Node* node);
    // The light userdata in "__CPOINTER" of the table at index; null otherwise.
    void* componentFromTable(int index);

    // Pushes a value: numbers, light userdata, booleans, strings, tables (fields by name, in
    // order) and arrays (keys 1 to n); other tags push nil.
    void pushValue(const MenuValue& value);
    // Pushes each value as pushValue does, into room the caller made for one slot per value.
    void pushValues(const MenuArgs& values);
    // Reads the value at index (it stays): numbers as floats, tables as named tables with
    // their keys' text; a table already on the way down, nil and other types read as 0. At
    // most 100,000 values and kMenuValueDepthLimit levels are read (the rest reads as 0).
    MenuValue toValue(int index);

    // "chunk:line: " of the Lua function that called the running C function; empty when unknown.
    std::string where();
    // The same for stack level level of state.
    static std::string where(lua_State* state, int level);

    // -1 for nil, else a new registry reference to the value at index.
    int ref(int index);
    void unref(int reference);
    // Releases self and the function, and the argument unless it is -2.
    void releaseCallback(const LuaCallbackRef& callback);

    // Calls the function below the top nargs values (both consumed) with no results, within
    // the instruction budget; false when it raises an error or runs past the budget, which
    // prints "Script <file> failed: <message>" (what names the function in the message).
    bool callOnStack(int nargs, const MenuCallName& what = {});
    // The same with nresults results appended to out, first result first.
    bool callOnStackWithResults(int nargs, int nresults, MenuArgs& out, const MenuCallName& what = {});
    // Calls function(self, copies of the top nargs values); the values stay. False at once
    // when either reference is -1 or -2.
    bool callRef(int self, int function, int nargs, const MenuCallName& what = {});
    bool callRefWithResults(int self, int function, int nargs, int nresults, MenuArgs& out,
                            const MenuCallName& what = {});
    // lua_pcall within the instruction budget, as the calls above make it: on failure prints
    // the error naming the function's file (and what, or the line the function starts at),
    // pops it and answers the Lua status.
    static int protectedCall(lua_State* state, int nargs, int nresults, const MenuCallName& what = {});
    // The same for a caller that pushed a copy of the function below the function (the copy
    // names the file should the call fail, and is taken off either way).
    static int protectedCallWithCopy(lua_State* state, int nargs, int nresults, const MenuCallName& what = {});
    // Calls the function of that reference, pushed under its nargs arguments; a failure names
    // the function's file from the reference.
    static int protectedRefCall(lua_State* state, int function, int nargs, int nresults,
                                const MenuCallName& what = {});
    // Appends the top nresults values to out, first first, and pops them; true.
    bool takeResults(int nresults, MenuArgs& out);
    // table.function(table, {x, y, z, w}) of a global table; empties the stack on success.
    bool callFunctionWithFloat4(const std::string& table, const std::string& function, const Ozra::float4& value);
    int callWithState(lua_CFunction function);

    // Says, with the print tag "menu_lua" on, a call whose arguments do not fit the running C
    // function's declaration ("T,S,N,B,F" letters, "*" for any further ones): a "T" must be a
    // table (or nil where bit i of nilTables allows it for argument i + 1), an "S" a string or a
    // number; "N", "B" and "F" read anything. True for every call: the function then reads each
    // argument by its conversion (a missing number 0, a missing text empty, a missing flag false).
    bool checkArgs(const char* signature, const char* functionName, uint32_t nilTables = 0);
    static bool checkArgs(lua_State* state, const char* signature, const char* functionName, uint32_t nilTables = 0);

    // The event names of Lua components by id; filled once.
    static void registerEventNames();
    // The name of an event id, "__nil" for an id without one.
    static std::string eventName(int id);
    // Whether DebugBeginBlock set the flag name (and DebugEndBlock did not clear it).
    static bool isDebugBlockOn(const std::string& name);

private:
    lua_State* state_ = nullptr;
    std::set<std::string> scriptNames_;
};
