/*
 * Runs the menus' Lua state: it executes script files, converts between MenuValue and Lua values,
 * calls script functions under an instruction budget and copies script tables. Construction
 * publishes the instance, runs the control scripts and then registers the C functions; the script
 * names recorded on the way decide what instantiate will copy. A call goes from values on the
 * stack through one of the protectedCall forms to pcallWithBudget. From there takeResults reads
 * the results back, or reportFailedCall finds the function's file and passes the error to
 * printScriptError, which also tells the listener. The instance pointer, listener, debug flags and
 * event names are process-wide and held without locks.
 */
#include "game/menu/screens/menu_lua_vm.h"

#include "game/menu/screens/component_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "engine/core/files/archive_manager.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "game/menu/values/menu_utils.h"
#include "game/menu/layers/psd_layer_tree.h"

namespace {

// Set by the first constructor that gets a state and cleared by that object's destructor; while it
// is set, a further MenuLuaVM stays without a state.
MenuLuaVM* g_instance = nullptr;
MenuScriptFailureListener g_failureListener = nullptr;

// Values one toValue makes at most (each table, field and scalar counts one).
constexpr int kMenuValueReadLimit = 100'000;

// "Script <file> failed: <message>" on standard error, as the program's other failures; pops
// the error value.
void printScriptError(lua_State* state, const std::string& file)
{
    // Only a real string is printed. A number or table used as an error value gets the fixed text,
    // and lua_tostring is not asked to convert it in place.
    const char* message = lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : nullptr;
    std::fprintf(stderr, "Script %s failed: %s\n", file.c_str(), message ? message : "(error value is not a text)");
    std::fflush(stderr);
    // The pop has to follow the print, because message points into the string that this stack slot
    // keeps alive. The listener then runs with the error already off the stack.
    lua_pop(state, 1);
    if (g_failureListener) g_failureListener(file);
}

// Written by DebugBeginBlock and DebugEndBlock. Game thread only.
std::map<std::string, bool>& debugFlags()
{
    static std::map<std::string, bool> flags;
    return flags;
}

// Event id -> Lua function name, filled once. Game thread only.
std::map<int, std::string>& eventNames()
{
    static std::map<int, std::string> names;
    return names;
}

// Runs a script in the menu state within the instruction budget; a script that fails to
// run prints its error.
bool runScript(lua_State* state, const std::string& path)
{
    // The stack height is noted so that whatever the chunk returns or leaves behind is dropped at
    // the end, on success and on failure alike.
    const int top = lua_gettop(state);
    // The hook, its mask and its count are saved together and put back after the run. A script
    // started from inside a budgeted call would otherwise leave its own limit in force for the
    // rest of the outer call.
    const lua_Hook hook = lua_gethook(state);
    const int mask = lua_gethookmask(state), count = lua_gethookcount(state);
    Ozra::setInstructionLimit(state, kMenuScriptInstructionLimit, " in the script's main chunk");
    std::string ran;
    const int result = Ozra::runLuaFile(state, path, &ran);
    lua_sethook(state, hook, mask, count);
    // A result other than failed or ran prints nothing and still answers false, so a false return
    // does not by itself mean an error was reported. The name in ran is preferred, with the
    // requested path used when it is empty.
    if (result == Ozra::kLuaFileFailed) printScriptError(state, ran.empty() ? path : ran);
    lua_settop(state, top);
    return result == Ozra::kLuaFileRan;
}

// The name of a debug flag: the one argument's text.
bool flagName(lua_State* state, std::string& name)
{
    if (lua_gettop(state) != 1) return false;
    const int type = lua_type(state, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
    size_t length = 0;
    // For a number argument lua_tolstring rewrites the stack slot as text, which does no harm to
    // an argument that is read once. The explicit length keeps zero bytes inside the name.
    const char* text = lua_tolstring(state, 1, &length);
    name.assign(text, length);
    return true;
}

int luaDebugBreak(lua_State*) { return 0; }

int luaDebugWhere(lua_State* state)
{
    // Levels below 0 do not exist and level 0 is this C function, which has no current line, so
    // the first three lines print an empty place. Level 1 is the calling script line, which is
    // also the returned text.
    for (int level = -2; level <= 4; ++level) std::printf("WHERE: %s\n", MenuLuaVM::where(state, level).c_str());
    const std::string caller = MenuLuaVM::where(state, 1);
    lua_pushlstring(state, caller.data(), caller.size());
    return 1;
}

int luaDebugBeginBlock(lua_State* state)
{
    std::string name;
    // The entry is a flag and not a counter: two begins followed by one end leave the name off. A
    // call without exactly one text or number argument changes nothing.
    if (flagName(state, name)) debugFlags()[name] = true;
    return 0;
}

int luaDebugEndBlock(lua_State* state)
{
    std::string name;
    if (flagName(state, name)) debugFlags()[name] = false;
    return 0;
}

int luaGetPlatform(lua_State* state)
{
    lua_pushnumber(state, 0);
    return 1;
}

int luaForceXmpControl(lua_State*) { return 0; }

// The debug and platform functions; the component functions are registered after them.
const luaL_Reg kDebugFunctions[] = {{"DebugBreak", luaDebugBreak},           {"DebugWhere", luaDebugWhere},
                                    {"DebugBeginBlock", luaDebugBeginBlock}, {"DebugEndBlock", luaDebugEndBlock},
                                    {"GetPlatform", luaGetPlatform},         {"ForceXMPControl", luaForceXmpControl}};

// Pushes a copy of the table at absolute index source: each nested table is copied once
// (a table reached again, along any path, refers to its one copy, so shared tables stay
// shared and cycles close), keys and other values are shared. The work is a loop over a
// list of tables still to fill, so deep chains need no C stack, and it stops past
// kMenuValueCellLimit entries with one message (the entries not reached are left out).
void pushTableCopy(lua_State* state, int source, const char* name)
{
    // Twelve slots cover the deepest point of the loop, which holds ten: the three tables made
    // here, from and to, then key, value, new copy and the pair being recorded. When the stack
    // can't grow, the caller still gets one pushed table, an empty one.
    if (!lua_checkstack(state, 12)) {
        lua_newtable(state);
        return;
    }
    lua_newtable(state);  // source table -> its copy
    const int seen = lua_gettop(state);
    lua_newtable(state);  // sources whose entries are still to copy
    const int pending = lua_gettop(state);
    lua_newtable(state);
    const int result = lua_gettop(state);
    // The root is recorded in seen before any entry is read, so an entry that points back to the
    // root finds this copy and does not start another.
    lua_pushvalue(state, source);
    lua_pushvalue(state, result);
    lua_rawset(state, seen);
    lua_pushvalue(state, source);
    lua_rawseti(state, pending, 1);
    int count = 1;
    long cells = 0;
    bool stopped = false;
    // The pending list works as a stack. For {a = {}, b = {}} the root is taken and count falls to
    // 0, its two nested tables raise it to 2, and each later round takes the last one until count
    // is 0 again.
    while (count > 0 && !stopped) {
        lua_rawgeti(state, pending, count);
        // Clearing the slot keeps the list a plain sequence from 1 to count, which the next
        // discovered table extends by one.
        lua_pushnil(state);
        lua_rawseti(state, pending, count--);
        const int from = lua_gettop(state);
        lua_pushvalue(state, from);
        lua_rawget(state, seen);
        const int to = lua_gettop(state);
        lua_pushnil(state);
        // The walk goes over the source while writes go to the copy, seen and pending. Adding keys
        // to a table during its own lua_next walk would break the traversal.
        while (lua_next(state, from)) {  // key, value
            if (++cells > kMenuValueCellLimit) {
                // The entry that passes the limit is not copied. Tables already discovered but not
                // yet filled remain in the result as empty or partly filled tables.
                stopped = true;
                lua_pop(state, 2);
                break;
            }
            if (lua_type(state, -1) == LUA_TTABLE) {
                lua_pushvalue(state, -1);
                lua_rawget(state, seen);
                // First meeting with this table: an empty copy is made, recorded in seen and
                // queued at once. It can be linked into its parent now and filled in a later
                // round. Metatables are not carried over to the copy.
                if (lua_isnil(state, -1)) {
                    lua_pop(state, 1);
                    lua_newtable(state);
                    lua_pushvalue(state, -2);
                    lua_pushvalue(state, -2);
                    lua_rawset(state, seen);
                    lua_pushvalue(state, -2);
                    lua_rawseti(state, pending, ++count);
                }
                lua_replace(state, -2);  // key, copy of value
            }
            // The key is doubled because lua_rawset consumes one key and the value, while lua_next
            // needs the other key on top to find the following entry.
            lua_pushvalue(state, -2);
            lua_insert(state, -2);  // key, key, value
            lua_rawset(state, to);
        }
        lua_settop(state, from - 1);
    }
    if (stopped)
        std::fprintf(stderr, "Menu table %s: copy stopped after %d entries; the rest is left out\n",
                     name && *name ? name : "(on the stack)", kMenuValueCellLimit);
    // The result is moved into the lowest slot this function used and everything above is cut off,
    // so the net effect is exactly one pushed value.
    lua_pushvalue(state, result);
    lua_replace(state, seen);
    lua_settop(state, seen);
}

// The text of a table key: strings as they are, numbers as Lua writes them.
std::string keyText(lua_State* state, int index)
{
    switch (lua_type(state, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER: {
        char text[64];
        // The number is formatted here and not with lua_tolstring, which would turn the key on the
        // stack into a string and confuse the lua_next walk in readValue. The key 1 gives "1", the
        // same text as the string key "1".
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(state, index));
        return text;
    }
    case LUA_TBOOLEAN: return lua_toboolean(state, index) ? "true" : "false";
    default: return std::string();  // keys with no text form (tables, functions, ...)
    }
}

// One toValue: the tables on the way down (a table met again on its own path reads as 0)
// and the values made so far, both bounded.
struct ValueRead {
    std::vector<const void*> path;
    int cells = 0;
    bool tooMany = false;
    bool tooDeep = false;
};

// Recursive reader behind toValue. index must be absolute, because the table case pushes keys and
// values while still using it. The count includes tables themselves: {a = 1, b = {c = 2}} costs
// four, for the outer table, a, b and c.
MenuValue readValue(lua_State* state, int index, ValueRead& read)
{
    if (++read.cells > kMenuValueReadLimit) {
        read.tooMany = true;
        return MenuValue();
    }
    switch (lua_type(state, index)) {
    case LUA_TBOOLEAN: return MenuValue::fromBool(lua_toboolean(state, index) != 0);
    case LUA_TLIGHTUSERDATA: return MenuValue::fromPointer(lua_touserdata(state, index));
    case LUA_TNUMBER: return MenuValue::fromFloat(Ozra::luaToFloat(state, index));
    case LUA_TSTRING: {
        MenuValue v;
        v.tag = MenuValue::kString;
        size_t length = 0;
        const char* text = lua_tolstring(state, index, &length);
        v.text.assign(text, length);
        return v;
    }
    case LUA_TTABLE: {
        const void* table = lua_topointer(state, index);
        if (std::find(read.path.begin(), read.path.end(), table) != read.path.end()) return MenuValue();
        // The root is checked with an empty path, so 200 nested tables are accepted and the 201st
        // reads as the empty value. Failing to get stack room is reported the same way.
        if (int(read.path.size()) >= kMenuValueDepthLimit || !lua_checkstack(state, 4)) {
            read.tooDeep = true;
            return MenuValue();
        }
        read.path.push_back(table);
        MenuValue v;
        v.tag = MenuValue::kTable;
        lua_pushnil(state);
        while (lua_next(state, index)) {
            // Once any nested read has hit the limit, each enclosing loop stops at its next entry.
            // Both key and value are popped here, since no further lua_next call will consume the
            // key.
            if (read.tooMany) {
                lua_pop(state, 2);
                break;
            }
            std::string name = keyText(state, -2);
            // The value just pushed by lua_next is on top, so lua_gettop gives its absolute index.
            // Fields are appended without a check for equal names, so the keys 1 and "1" produce
            // two fields called "1".
            v.fields.emplace_back(std::move(name), readValue(state, lua_gettop(state), read));
            lua_pop(state, 1);
        }
        read.path.pop_back();
        return v;
    }
    default: return MenuValue();
    }
}

// Recursive writer behind pushValue that leaves exactly one value on the stack, nil included. It
// accepts the same number of levels as readValue, since depth starts at 0 and is refused at 200.
void pushMenuValue(lua_State* state, const MenuValue& value, int depth = 0)
{
    switch (value.tag) {
    case MenuValue::kInt: lua_pushnumber(state, lua_Number(value.scalar.i)); break;
    case MenuValue::kFloat: Ozra::luaPushFloat(state, value.scalar.f); break;
    case MenuValue::kPointer: lua_pushlightuserdata(state, value.scalar.p); break;
    case MenuValue::kBool: lua_pushboolean(state, value.scalar.b != 0); break;
    case MenuValue::kString: lua_pushlstring(state, value.text.data(), value.text.size()); break;
    case MenuValue::kTable:
        if (depth >= kMenuValueDepthLimit || !lua_checkstack(state, 3)) {
            lua_pushnil(state);
            break;
        }
        // The size is only a hint for preallocation, capped at 1,048,576 so that a huge count
        // can't request the memory up front; the table still grows to hold more fields.
        lua_createtable(state, 0, int(std::min<size_t>(value.fields.size(), 1u << 20)));
        for (const MenuNamedValue& field : value.fields) {
            // Field names go back as strings. A Lua list {7} read by toValue and pushed again has
            // the key "1", not the number 1. With two fields of one name the later one wins, and a
            // nil value leaves no entry.
            lua_pushlstring(state, field.name.data(), field.name.size());
            pushMenuValue(state, field.value, depth + 1);
            lua_rawset(state, -3);
        }
        break;
    case MenuValue::kArray:
        if (depth >= kMenuValueDepthLimit || !lua_checkstack(state, 3)) {
            lua_pushnil(state);
            break;
        }
        lua_createtable(state, int(std::min<size_t>(value.items.size(), 1u << 20)), 0);
        // Items count from 0 here and from 1 in Lua. An item that pushes nil leaves a gap at its
        // key, and the following items keep their positions.
        for (size_t i = 0; i < value.items.size(); ++i) {
            pushMenuValue(state, value.items[i], depth + 1);
            lua_rawseti(state, -2, int(i + 1));
        }
        break;
    default: lua_pushnil(state); break;
    }
}

// Pushes the function and self of a callback, then copies of the top nargs values.
// Pushes the function twice (the lower one names the file should the call fail), self and
// copies of the top nargs values.
bool pushRefCall(lua_State* state, int self, int function, int nargs)
{
    // A callback whose self was nil is refused as well, not only one without a function. Nothing
    // has been pushed at this point, so the caller's stack is unchanged.
    if (self == -1 || self == -2 || function == -1 || function == -2) return false;
    if (!lua_checkstack(state, nargs + 3)) return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, function);
    lua_rawgeti(state, LUA_REGISTRYINDEX, self);
    // The same relative index walks through the arguments because each push moves the top by one.
    // With a, b, function, self on the stack and nargs 2, index -4 is a; after a is copied, -4 is
    // b.
    for (int i = 0; i < nargs; ++i) lua_pushvalue(state, -nargs - 2);
    return true;
}

}  // namespace

void menuRawGetGlobal(lua_State* state, const char* name)
{
    // The globals table comes from its fixed registry slot, so this works even when a script has
    // replaced or cleared the global _G. It is removed again below the result, which leaves one
    // pushed value.
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(state, name);
    lua_rawget(state, -2);
    lua_remove(state, -2);
}

void menuRawSetGlobal(lua_State* state, const char* name)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(state, name);
    // The stack is value, globals, name at this point, so -3 is the value. lua_rawset takes the
    // name and this duplicate, and the final pop removes the globals table and the original value.
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pop(state, 2);
}

void menuRawGetField(lua_State* state, int index, const char* name)
{
    // A relative index must be fixed before the name is pushed, since the push would shift what it
    // refers to.
    index = lua_absindex(state, index);
    if (!lua_istable(state, index)) {
        lua_pushnil(state);
        return;
    }
    lua_pushstring(state, name);
    lua_rawget(state, index);
}

void menuRawSetField(lua_State* state, int index, const char* name)
{
    // The index is counted with the value already on top: -2 means the table directly below it, as
    // the constructor uses it for TMENU.
    index = lua_absindex(state, index);
    if (!lua_istable(state, index)) {
        // The value is popped even when there is no table to store it in, so callers can rely on
        // the same stack height either way.
        lua_pop(state, 1);
        return;
    }
    lua_pushstring(state, name);
    lua_insert(state, -2);
    lua_rawset(state, index);
}

void setMenuScriptFailureListener(MenuScriptFailureListener listener) { g_failureListener = listener; }
MenuScriptFailureListener menuScriptFailureListener() { return g_failureListener; }

MenuLuaVM::MenuLuaVM(const std::string& controlsFolder)
{
    // Returning here leaves state_ null. Apart from the destructor and instance(), members use
    // state_ without testing it, so only the object that made the state may be worked with.
    if (g_instance) return;
    state_ = luaL_newstate();
    if (!state_) return;
    Ozra::openLuaStandardLibraries(state_);
    // Published before any script runs, so code reached from the control scripts during
    // construction already finds this object through instance().
    g_instance = this;
    lua_gc(state_, LUA_GCSETPAUSE, 100);
    lua_gc(state_, LUA_GCSETSTEPMUL, 200);
    // The control scripts run before the functions below are registered. Their main chunks can't
    // call the debug functions yet, and a script global with one of those names is overwritten.
    // Functions they define look up globals when called, so they see the registered ones later.
    loadControlScripts(controlsFolder);
    for (const luaL_Reg& f : kDebugFunctions) {
        lua_pushcfunction(state_, f.func);
        menuRawSetGlobal(state_, f.name);
    }
    registerComponentFunctions(state_);
    createGlobalTable("TMENU");
    menuRawGetGlobal(state_, "TMENU");
    lua_pushboolean(state_, 1);
    menuRawSetField(state_, -2, "__IS_TMENU");
    lua_pop(state_, 1);
}

MenuLuaVM::~MenuLuaVM()
{
    // The state is closed while g_instance is still set, so finalizers that lua_close runs can
    // still reach the instance. The comparison keeps an object without a state from clearing the
    // pointer of the real one.
    if (state_) lua_close(state_);
    if (g_instance == this) g_instance = nullptr;
}

MenuLuaVM* MenuLuaVM::instance() { return g_instance; }

void MenuLuaVM::loadControlScripts(const std::string& folder)
{
    std::vector<Ozra::DirEntry> entries;
    Ozra::listDirectory(folder, entries);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Ozra::DirEntry& a, const Ozra::DirEntry& b) { return a.name < b.name; });
    for (const Ozra::DirEntry& e : entries) {
        if (e.name.size() < 4 || !e.name.ends_with("lua")) continue;
        runScript(state_, folder + "/" + e.name);
        // The test accepts any name ending in "lua" and the cut is always four characters:
        // "Button.lua" is recorded as "Button".
        scriptNames_.insert(e.name.substr(0, e.name.size() - 4));
    }
}

int MenuLuaVM::runScriptsInFolder(const std::string& folder, const std::string& extension)
{
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    const std::vector<std::string> paths = listFolder(dir, "*" + extension, true, false);
    for (const std::string& path : paths) {
        // A script that did not run is skipped here and so can't be instantiated, unlike in
        // loadControlScripts. It still counts in the returned number.
        if (!runScript(state_, path)) continue;
        const size_t slash = path.find_last_of("/\\");
        // Keeps what follows the last slash of either kind, so "menus/Hud.lua" becomes "Hud.lua".
        // Four characters are then cut whatever the extension was, giving "Hud".
        const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
        scriptNames_.insert(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0));
    }
    return int(paths.size());
}

int MenuLuaVM::top() const { return lua_gettop(state_); }

void MenuLuaVM::pop(int n) { lua_pop(state_, n); }

void MenuLuaVM::clearStack()
{
    if (lua_gettop(state_) != 0) lua_settop(state_, 0);
}

void MenuLuaVM::pushNil() { lua_pushnil(state_); }

bool MenuLuaVM::pushGlobalTable(const std::string& name)
{
    menuRawGetGlobal(state_, name.c_str());
    if (lua_istable(state_, -1)) return true;
    lua_pop(state_, 1);
    return false;
}

bool MenuLuaVM::pushFunctionField(const std::string& name, int index)
{
    index = lua_absindex(state_, index);
    if (!lua_istable(state_, index)) return false;
    menuRawGetField(state_, index, name.c_str());
    if (lua_isfunction(state_, -1)) return true;
    lua_pop(state_, 1);
    return false;
}

bool MenuLuaVM::hasFunction(const std::string& table, const std::string& name)
{
    // eventName answers "__nil" for an id it does not know, so an unknown event never counts as
    // handled, even if a script defines a field of that name.
    if (name == "__nil") return false;
    const int top = lua_gettop(state_);
    const bool found = pushGlobalTable(table) && pushFunctionField(name, -1);
    // Restoring the height covers each outcome: nothing pushed, only the table pushed, or table
    // and function pushed.
    lua_settop(state_, top);
    return found;
}

void MenuLuaVM::createGlobalTable(const std::string& name)
{
    lua_newtable(state_);
    lua_pushlstring(state_, name.data(), name.size());
    lua_setfield(state_, -2, "_name");
    menuRawSetGlobal(state_, name.c_str());
}

void MenuLuaVM::deleteGlobalTable(const std::string& name)
{
    menuRawGetGlobal(state_, name.c_str());
    // A global of another type is left as it is. The nil is consumed by menuRawSetGlobal, and the
    // last pop removes the value fetched for the test.
    if (lua_istable(state_, -1)) {
        lua_pushnil(state_);
        menuRawSetGlobal(state_, name.c_str());
    }
    lua_pop(state_, 1);
}

void MenuLuaVM::copyGlobalTable(const std::string& newName, const std::string& sourceName)
{
    const int top = lua_gettop(state_);
    lua_checkstack(state_, 8);
    menuRawGetGlobal(state_, sourceName.c_str());
    if (lua_istable(state_, -1)) {
        pushTableCopy(state_, lua_gettop(state_), sourceName.c_str());
    } else {
        lua_newtable(state_);
    }
    menuRawSetGlobal(state_, newName.c_str());
    lua_settop(state_, top);
}

void MenuLuaVM::instantiate(const std::string& typeName, const std::string& instanceName)
{
    // The check is against the recorded script names and not against the globals. A type table
    // created in another way is not copied, and the instance name is left untouched.
    if (!scriptNames_.count(typeName)) return;
    createGlobalTable(instanceName);
    copyGlobalTable(instanceName, typeName);
}

void MenuLuaVM::deepCopyTable(int destIndex, int sourceIndex)
{
    // Both indices are made absolute before the copy is pushed. lua_replace then moves the copy
    // into the destination slot, so the stack height does not change.
    destIndex = lua_absindex(state_, destIndex);
    sourceIndex = lua_absindex(state_, sourceIndex);
    lua_checkstack(state_, 8);
    if (lua_istable(state_, sourceIndex)) {
        pushTableCopy(state_, sourceIndex, nullptr);
    } else {
        lua_pushvalue(state_, sourceIndex);
    }
    lua_replace(state_, destIndex);
}

void MenuLuaVM::setFunctionField(const std::string& name, lua_CFunction function, int index)
{
    index = lua_absindex(state_, index);
    if (!lua_istable(state_, index)) return;
    lua_pushcfunction(state_, function);
    menuRawSetField(state_, index, name.c_str());
}

void MenuLuaVM::pushFloat4Table(const Ozra::float4& value)
{
    lua_createtable(state_, 4, 0);
    const float parts[4] = {value.x, value.y, value.z, value.w};
    for (int i = 0; i < 4; ++i) {
        Ozra::luaPushFloat(state_, parts[i]);
        lua_rawseti(state_, -2, i + 1);
    }
}

void MenuLuaVM::pushPointerTable(void* pointer)
{
    if (!pointer) {
        lua_pushnil(state_);
        return;
    }
    lua_createtable(state_, 0, 1);
    // Light userdata is a bare address: Lua neither owns nor keeps alive what it points to, so the
    // object must outlive each use a script makes of this table.
    lua_pushlightuserdata(state_, pointer);
    lua_setfield(state_, -2, "__CPOINTER");
}

void MenuLuaVM::pushNodeTable(T_Menu::PSD_Node* node)
{
    if (!node) {
        lua_pushnil(state_);
        return;
    }
    lua_createtable(state_, 0, 3);
    lua_pushlightuserdata(state_, node);
    lua_setfield(state_, -2, "__CPOINTER");
    lua_pushlstring(state_, node->name.data(), node->name.size());
    lua_setfield(state_, -2, "Name");
    lua_pushboolean(state_, node->isGroup());
    lua_setfield(state_, -2, "IsGroup");
}

void* MenuLuaVM::componentFromTable(int index)
{
    index = lua_absindex(state_, index);
    if (!lua_istable(state_, index)) return nullptr;
    menuRawGetField(state_, index, "__CPOINTER");
    // Full userdata is not accepted, only the light kind that pushPointerTable and pushNodeTable
    // store. The pointer comes back untyped, and the caller has to know what it refers to.
    void* pointer = lua_type(state_, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(state_, -1) : nullptr;
    lua_pop(state_, 1);
    return pointer;
}

void MenuLuaVM::pushValue(const MenuValue& value)
{
    lua_checkstack(state_, 4);
    pushMenuValue(state_, value);
}

void MenuLuaVM::pushValues(const MenuArgs& values)
{
    for (const MenuValue& v : values) {
        // Scalars need their one slot, reserved above.
        if (v.tag == MenuValue::kFloat) {
            // Whole numbers read back as they are (luaPushFloat's first case, without the call).
            const float f = v.scalar.f;
            // The range test must come first: converting a float outside int32_t to that type is
            // undefined, and NaN fails the comparison and takes the other branch. 3.0 passes both
            // tests and is pushed directly, while 0.5 becomes 0, differs, and goes through
            // luaPushFloat.
            if (std::fabs(f) <= 16777216.0f && float(int32_t(f)) == f)
                lua_pushnumber(state_, double(f));
            else
                Ozra::luaPushFloat(state_, f);
        }
        else
            pushMenuValue(state_, v);  // a table makes room for its own fields
    }
}

MenuValue MenuLuaVM::toValue(int index)
{
    ValueRead read;
    MenuValue value = readValue(state_, lua_absindex(state_, index), read);
    // The read only sets flags, so a table with thousands of cut entries still gives one message
    // per limit.
    if (read.tooMany)
        std::fprintf(stderr, "%sMenu value: a table holds more than %d values; the rest read as 0\n", where().c_str(),
                     kMenuValueReadLimit);
    if (read.tooDeep)
        std::fprintf(stderr, "%sMenu value: tables nest deeper than %d levels; the deeper ones read as 0\n",
                     where().c_str(), kMenuValueDepthLimit);
    return value;
}

std::string MenuLuaVM::where() { return where(state_, 1); }

std::string MenuLuaVM::where(lua_State* state, int level)
{
    lua_Debug ar;
    if (!lua_getstack(state, level, &ar)) return std::string();
    lua_getinfo(state, "Sl", &ar);
    // C functions and chunks without line information have no positive current line, and they give
    // an empty text like a missing level does. Callers can therefore put the result in front of a
    // message without testing it.
    if (ar.currentline <= 0) return std::string();
    return std::string(ar.short_src) + ":" + std::to_string(ar.currentline) + ": ";
}

int MenuLuaVM::ref(int index)
{
    // -1 and -2 equal Lua's own LUA_REFNIL and LUA_NOREF. luaL_unref ignores negative references,
    // so these markers can be handed to unref.
    if (lua_isnil(state_, index)) return -1;
    lua_pushvalue(state_, index);
    return luaL_ref(state_, LUA_REGISTRYINDEX);
}

void MenuLuaVM::unref(int reference) { luaL_unref(state_, LUA_REGISTRYINDEX, reference); }

// The caller's struct keeps its numbers after this. Releasing it a second time could free registry
// slots that luaL_ref has since given to another callback.
void MenuLuaVM::releaseCallback(const LuaCallbackRef& callback)
{
    unref(callback.self);
    unref(callback.function);
    if (callback.argument != -2) unref(callback.argument);
}

// The parts are views and own no text, so the strings behind them must live until the call has
// returned.
std::string MenuCallName::text() const
{
    std::string joined;
    for (const std::string_view part : parts) joined += part;
    return joined;
}

int MenuLuaVM::protectedCall(lua_State* state, int nargs, int nresults, const MenuCallName& what)
{
    // A copy of the function stays below the call: a failing call's message names its file and
    // function, read only then.
    const int functionIndex = lua_gettop(state) - nargs;
    lua_pushvalue(state, functionIndex);
    lua_insert(state, functionIndex);
    return protectedCallWithCopy(state, nargs, nresults, what);
}

namespace {

// Prints a failed call's error, naming the function's file from the copy under the error value
// (and what, or the line the function starts at), and pops both.
[[gnu::noinline]] void reportFailedCall(lua_State* state, bool ranOut, const MenuCallName& what)
{
    std::string file = "(no file)";
    std::string name = what.text();
    lua_Debug ar;
    lua_pushvalue(state, -2);
    // lua_getinfo with ">" pops the function it describes; the other branch pops the value itself
    // because the call was skipped. Both ways leave the copy with the error value above it.
    if (lua_isfunction(state, -1) && lua_getinfo(state, ">S", &ar)) {
        // A source that starts with "@" holds a file name after that character. Other chunks, such
        // as those loaded from a string, have only the shortened description.
        file = ar.source && ar.source[0] == '@' ? ar.source + 1 : ar.short_src;
        if (name.empty()) name = ar.linedefined > 0 ? "the function at line " + std::to_string(ar.linedefined) : "a C function";
    } else {
        lua_pop(state, 1);
        if (name.empty()) name = "a value that is no function";
    }
    lua_remove(state, -2);
    // The name is added only when the budget ran out. An ordinary error keeps its own message, and
    // a non-string error value is left alone because joining it could itself raise an error.
    if (ranOut && lua_type(state, -1) == LUA_TSTRING) {
        const std::string note = " in " + name;
        lua_pushlstring(state, note.data(), note.size());
        lua_concat(state, 2);
    }
    printScriptError(state, file);
}

}  // namespace

int MenuLuaVM::protectedCallWithCopy(lua_State* state, int nargs, int nresults, const MenuCallName& what)
{
    // With a fixed count of results the copy lies under them after the call.
    const int copyIndex = nresults >= 0 ? -nresults - 1 : lua_gettop(state) - nargs - 1;
    bool ranOut = false;
    const int status =
        Ozra::pcallWithBudget(state, nargs, nresults, 0, kMenuScriptInstructionLimit, nullptr, &ranOut);
    if (status == LUA_OK)
        lua_remove(state, copyIndex);
    else
        reportFailedCall(state, ranOut, what);
    return status;
}

bool MenuLuaVM::callOnStack(int nargs, const MenuCallName& what)
{
    return protectedCall(state_, nargs, 0, what) == LUA_OK;
}

bool MenuLuaVM::callOnStackWithResults(int nargs, int nresults, MenuArgs& out, const MenuCallName& what)
{
    // On failure the error has already been printed and popped, and out is left as it was.
    if (protectedCall(state_, nargs, nresults, what) != LUA_OK) return false;
    return takeResults(nresults, out);
}

bool MenuLuaVM::takeResults(int nresults, MenuArgs& out)
{
    // toValue leaves the stack as it found it, so -nresults is the first result throughout: three
    // results are read at -3, -2 and -1. nresults must be a real count, not LUA_MULTRET.
    for (int i = nresults; i >= 1; --i) out.push_back(toValue(-i));
    lua_pop(state_, nresults);
    return true;
}

int MenuLuaVM::protectedRefCall(lua_State* state, int function, int nargs, int nresults, const MenuCallName& what)
{
    bool ranOut = false;
    const int status =
        Ozra::pcallWithBudget(state, nargs, nresults, 0, kMenuScriptInstructionLimit, nullptr, &ranOut);
    if (status != LUA_OK) {
        // The function is taken again from its reference to name its file under the error.
        lua_rawgeti(state, LUA_REGISTRYINDEX, function);
        lua_insert(state, -2);
        reportFailedCall(state, ranOut, what);
    }
    return status;
}

bool MenuLuaVM::callRef(int self, int function, int nargs, const MenuCallName& what)
{
    // One more argument than the caller counted, because self is passed first. The call consumes
    // only what pushRefCall added.
    return pushRefCall(state_, self, function, nargs) && protectedRefCall(state_, function, nargs + 1, 0, what) == LUA_OK;
}

bool MenuLuaVM::callRefWithResults(int self, int function, int nargs, int nresults, MenuArgs& out,
                                   const MenuCallName& what)
{
    return pushRefCall(state_, self, function, nargs) &&
           protectedRefCall(state_, function, nargs + 1, nresults, what) == LUA_OK && takeResults(nresults, out);
}

bool MenuLuaVM::callFunctionWithFloat4(const std::string& table, const std::string& function,
                                       const Ozra::float4& value)
{
    const int top = lua_gettop(state_);
    if (!pushGlobalTable(table)) return false;
    if (!pushFunctionField(function, -1)) {
        lua_settop(state_, top);
        return false;
    }
    // The table is pushed again as the first argument, so the script function receives it as self,
    // followed by the vector.
    lua_pushvalue(state_, -2);
    pushFloat4Table(value);
    if (protectedCall(state_, 2, 0, MenuCallName(table, ".", function)) != LUA_OK) {
        lua_settop(state_, top);
        return false;
    }
    // This drops everything, including values the caller had pushed earlier, while the failure
    // paths go back to the height at entry.
    lua_settop(state_, 0);
    return true;
}

// A direct C++ call, not one made through Lua: the function sees the current stack as its
// arguments, what it pushes stays there, and the answer is its own count of results.
int MenuLuaVM::callWithState(lua_CFunction function) { return function(state_); }

bool MenuLuaVM::checkArgs(const char* signature, const char* functionName, uint32_t nilTables)
{
    return checkArgs(state_, signature, functionName, nilTables);
}

bool MenuLuaVM::checkArgs(lua_State* state, const char* signature, const char* functionName, uint32_t nilTables)
{
    int argument = 1;
    bool ok = true;
    for (const char* c = signature; *c && ok; ++c) {
        if (*c == '*') break;  // any further arguments
        if (*c == ',' || *c == ' ') continue;
        const int type = lua_type(state, argument);
        if (*c == 'T') {
            // Bit 0 stands for argument 1, so nilTables 2 lets only the second argument be nil.
            // The limit of 32 keeps the shift within the width of the mask.
            const bool mayBeNil = argument <= 32 && (nilTables >> (argument - 1) & 1u);
            ok = type == LUA_TTABLE || (mayBeNil && (type == LUA_TNIL || type == LUA_TNONE));
        } else if (*c == 'S') {
            ok = type == LUA_TSTRING || type == LUA_TNUMBER;
        }
        ++argument;
    }
    // The loop stops at the first argument that does not fit, so a call gives at most one line
    // however many arguments are wrong.
    if (!ok && Ozra::isPrintfTagEnabled("menu_lua"))
        std::printf("%swrong arguments for %s (%s)\n", where(state, 1).c_str(), functionName, signature);
    return true;
}

void MenuLuaVM::registerEventNames()
{
    auto& names = eventNames();
    if (!names.empty()) return;
    const char* const kNames[] = {"OnPressedDown", "OnPressedUp",  "OnPressedAuto", "OnCreate",
                                  "OnShow",        "OnFocusLeft",  "OnFocusRight",  "OnFocusUp",
                                  "OnFocusDown",   "OnSetFocus",   "Reset",         "OnMouseIn",
                                  "OnMouseOut",    "OnMousePos",   "OnAccept",      "OnBack",
                                  "OnAction1",     "OnAction2",    "OnControllerChange", "OnCursorControlChange",
                                  "OnStart"};
    // The id is the position in the list: "OnPressedDown" is 0 and "OnStart" is 20. Inserting a
    // name anywhere but at the end renumbers the ones after it.
    for (int id = 0; id < int(std::size(kNames)); ++id) names[id] = kNames[id];
}

std::string MenuLuaVM::eventName(int id)
{
    const auto& names = eventNames();
    const auto it = names.find(id);
    // Until registerEventNames has run the map is empty, and each id answers "__nil".
    return it == names.end() ? "__nil" : it->second;
}

bool MenuLuaVM::isDebugBlockOn(const std::string& name)
{
    const auto& flags = debugFlags();
    // find is used so that asking about an unknown name does not add it to the flags.
    const auto it = flags.find(name);
    return it != flags.end() && it->second;
}
