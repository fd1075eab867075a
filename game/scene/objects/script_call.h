// The one way the engine calls a method of an object's script table: the table and the method
// are looked up inside the protected call, so an erroring "__index" or a missing method is a
// failed call like any other and nothing raises past it.
#pragma once

#include <lua.hpp>

#include <string>

enum class ScriptCall { kCalled, kNoTable, kFailed };

// With argCount arguments on top of the stack, calls <tableName>:<method>(sender table when
// senderName is given, arguments...) asking for resultCount results, under the object scripts'
// instruction budget. kCalled leaves the results in place of the arguments; otherwise the
// arguments are gone and nothing is left. kNoTable: the receiver's (or the sender's) global is
// no table, or the method is absent (nil): nothing is said. kFailed: the call raised or ran past
// the budget; "Script <scriptPath> failed: <message>" is printed.
// The same in two halves, for callers that push the arguments themselves: beginScriptCall
// before the arguments, finishScriptCall after them. When the table, the sender and the method
// are found by raw reads alone (fields and tables of "__index" tables), the method is called
// directly; any other case (an "__index" function, a missing table or method) is looked up
// inside the protected call.
// scriptPath names the script in messages (the AI class file); it, tableName and method must
// outlive the call.
struct ScriptCallFrame {
    int base;         // the stack height before the call
    int leading;      // values pushed before the arguments
    int resultCount;
    bool direct;
    const std::string* scriptPath;
    const std::string* tableName;
    const char* method;
};
ScriptCallFrame beginScriptCall(lua_State* state, const std::string& scriptPath, const std::string& tableName,
                                const char* method, const std::string* senderName, int resultCount);
ScriptCall finishScriptCall(lua_State* state, const ScriptCallFrame& frame, int argCount);

ScriptCall callScriptMethod(lua_State* state, const std::string& scriptPath, const std::string& tableName,
                            const char* method, const std::string* senderName, int argCount, int resultCount);

// Instructions one call into an object script may run: far above what the game's scripts take
// in a call, low enough that a script that never finishes fails within a second or so.
constexpr int kObjectScriptInstructionLimit = 10'000'000;

// Prints "Script <scriptPath> failed: <message>" with the Lua error on top of the stack, and pops it.
void reportScriptCallError(lua_State* state, const std::string& scriptPath);
