/*
 * Ties game objects to the shared Lua state. A class script runs once, after which an instance
 * asks that class for a table, stores it as a global under a generated name and links it back to
 * the C++ object by a slot number. Calls into scripts go through beginScriptCall, the arguments
 * and finishScriptCall, under an instruction budget, with errors reported and the stack cut back.
 * Checkpoints are flat sequences of coded values, so the restoring code must read with one cursor
 * in exactly the order the saving code wrote. The slot list, the current instance and the name
 * counter are shared by all instances.
 */
#include "game/scene/objects/ai_script.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "engine/core/scripting/exec_time_log.h"
#include "engine/core/scripting/lua_utils.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "engine/core/scripting/state_store.h"
#include "engineslowlevel/corelib/common/timer.h"
#include "game/scene/objects/object_messages.h"
#include "game/scene/objects/script_call.h"
#include "game/scene/objects/scripted_obj.h"

namespace {

// Game thread only, as the shared Lua state is.
int g_instanceCounter = 0;
// The instance last created or called into. It stays set after the call has ended and is cleared
// when that instance is destroyed.
AiScriptInstance* g_current = nullptr;
// "cObject" carries an instance's slot number here: a dead instance's slot is null, and a
// value no instance was given names no slot, so a kept or forged "cObject" reaches nothing.
std::vector<AiScriptInstance*> g_slots(1, nullptr);
std::vector<AiScriptInstance*>& instanceSlots() { return g_slots; }

// Codes of the saved instance table.
enum : int32_t {
    // These numbers are stored in checkpoints, so changing one makes existing saves unreadable.
    // Keys, values and end marks use different numbers, which lets a restore notice when it is out
    // of step.
    kNumberValue = 0,
    kTextValue = 1,
    kBooleanValue = 2,
    kTableValue = 3,
    kIntegerKey = 5,
    kTextKey = 6,
    kTableEnd = 7,
    kInstanceEnd = 8,
};

// Nested tables deeper than this are left out of a save (and of a restore), so a script's
// deep nesting cannot exhaust the C stack.
constexpr int kMaxTableDepth = 64;

// The store takes the number as an integer and hands it back through readFloat, so the bits are
// kept rather than the value: 1.0f is stored as 0x3F800000, not as 1.
int32_t floatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void pushGlobals(lua_State* state) { lua_rawgeti(state, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS); }

// Runs under lua_pcall: 1 table name, 2 method, 3 sender name or false, 4 result count, 5... arguments.
// Returns true followed by the results, or false when a table is missing.
int scriptMethodTrampoline(lua_State* state)
{
    // With two arguments the stack holds 6 values, so argCount is 2, the globals land at 7 and the
    // object's table at 8. The lookups here honour metamethods and may raise errors, which is why
    // this runs inside a protected call.
    const int resultCount = int(lua_tointeger(state, 4));
    const int top = lua_gettop(state);
    const int argCount = top - 4;
    pushGlobals(state);
    const int globals = top + 1;
    lua_pushvalue(state, 1);
    lua_gettable(state, globals);
    const int self = top + 2;
    if (!lua_istable(state, self)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    const bool withSender = lua_type(state, 3) == LUA_TSTRING;
    if (withSender) {
        lua_pushvalue(state, 3);
        lua_gettable(state, globals);
        if (!lua_istable(state, -1)) {
            lua_pushboolean(state, 0);
            return 1;
        }
    }
    // Without a sender this is just the index of the object's table, and it is not used.
    const int sender = lua_gettop(state);
    lua_pushvalue(state, 2);
    lua_gettable(state, self);
    // An absent method is no error: the object's script does not handle this call.
    if (lua_isnil(state, -1)) {
        lua_pushboolean(state, 0);
        return 1;
    }
    // The true goes below the method, so the call consumes the method with its arguments and
    // leaves true followed by the results.
    lua_pushboolean(state, 1);
    lua_insert(state, -2);
    lua_pushvalue(state, self);
    if (withSender) lua_pushvalue(state, sender);
    for (int i = 0; i < argCount; ++i) lua_pushvalue(state, 5 + i);
    lua_call(state, argCount + 1 + (withSender ? 1 : 0), resultCount);
    return resultCount + 1;
}

// Runs under lua_pcall: 1 class name, 2 instance name. Returns class:Create(name).
int createTrampoline(lua_State* state)
{
    // The globals land at 3 and the class at 4. A class that does not exist is nil there, so
    // reading "Create" from it raises an error that the protected call in create reports.
    pushGlobals(state);
    lua_pushvalue(state, 1);
    lua_gettable(state, 3);
    lua_getfield(state, 4, "Create");
    lua_pushvalue(state, 4);
    lua_pushvalue(state, 2);
    lua_call(state, 2, 1);
    return 1;
}

// Sets a field of the table at index without metamethods; the value is on top and is popped.
void rawSetField(lua_State* state, int index, const char* key)
{
    // The index is made absolute first, because the pushes below would shift what a negative index
    // refers to. A nil value removes the field.
    index = lua_absindex(state, index);
    lua_pushstring(state, key);
    lua_insert(state, -2);
    lua_rawset(state, index);
}

// Stores the value on top of the stack as a global and pops it, so a caller that still needs the
// value pushes a copy first. Storing nil removes the global.
void setGlobalRaw(lua_State* state, const std::string& name)
{
    pushGlobals(state);
    lua_pushlstring(state, name.data(), name.size());
    lua_pushvalue(state, -3);
    lua_rawset(state, -3);
    lua_pop(state, 2);
}

std::string readCountText(const StateStore& store, uintptr_t key, int index) { return store.getText(key, index); }

// Empty text, text that does not start with a number, a number too large for int and a negative
// one all count as 0, so a damaged count restores no parameters instead of driving a long loop.
int parseCount(const std::string& text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || value < 0) return 0;
    return value;
}

// Writes the count, then for every parameter its name, its type and its value. Nil and pointer
// values write name and type alone, and restoreParams must consume exactly the same entries. One
// integer parameter "hp" of 50 becomes "1", "hp", the integer type, 50.
void saveParams(StateStore& store, uintptr_t key, const ScriptParams& params)
{
    store.putText(key, std::to_string(params.size()));
    for (const Ozra::ScriptParam& p : params) {
        store.putText(key, p.name);
        store.putInt(key, p.value.type);
        switch (p.value.type) {
        case ScriptValue::kInteger: store.putInt(key, p.value.integer); break;
        case ScriptValue::kNumber: store.putInt(key, floatBits(Ozra::narrowToFloat(p.value.number))); break;
        case ScriptValue::kText: store.putText(key, p.value.text); break;
        case ScriptValue::kTable: saveParams(store, key, p.value.nested ? *p.value.nested : ScriptParams()); break;
        case ScriptValue::kBoolean: store.putBool(key, p.value.boolean ? 1 : 0); break;
        default: break;
        }
    }
}

// The cursor is shared with the nested calls, so after a nested table it stands at the parameter
// that follows it. An unknown type or too deep a nesting ends the reading and returns what was
// read up to there.
ScriptParams restoreParams(StateStore& store, uintptr_t key, int& cursor, int depth)
{
    ScriptParams out;
    const int count = parseCount(readCountText(store, key, cursor++));
    for (int i = 0; i < count; ++i) {
        Ozra::ScriptParam p;
        p.name = store.getText(key, cursor++);
        const int32_t type = store.readInt(key, cursor++);
        switch (type) {
        case ScriptValue::kInteger: p.value = ScriptValue::makeInteger(store.readInt(key, cursor++)); break;
        case ScriptValue::kNumber: p.value = ScriptValue(double(store.readFloat(key, cursor++))); break;
        case ScriptValue::kText: p.value = ScriptValue(store.getText(key, cursor++)); break;
        case ScriptValue::kTable:
            if (depth >= kMaxTableDepth) return out;
            p.value = ScriptValue::makeTable(restoreParams(store, key, cursor, depth + 1));
            break;
        case ScriptValue::kBoolean: p.value = ScriptValue::makeBoolean(store.readBool(key, cursor++) != 0); break;
        // Nothing was stored for these, so the cursor stays and the parameter returns with its
        // name and an empty value.
        case ScriptValue::kPointer:
        case ScriptValue::kNil: break;
        default: return out;  // not written by saveParams
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Writes the fields of the table on top of the stack. path holds the tables being walked: a
// field whose table is among them is left out, key included, so a table reaching itself ends.
// Whether the string at index reads as a number in Lua. A text whose first character after
// white space cannot start a number is answered without Lua's conversion.
bool stringIsNumber(lua_State* state, int index)
{
    // Callers check for a string first: on a number, lua_tolstring would turn the stack value
    // itself into a string, and doing that to a key breaks lua_next.
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    size_t i = 0;
    while (i < length && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0') ++i;
    if (i == length) return false;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    return lua_isnumber(state, index);
}

// Expects the table on top of the stack and pops it. A table whose only field is inv = {5} is
// written as 6, "inv", 3, then 5, 1, 0 and the bits of 5.0 for the inner field, then 7; saveTable
// adds the closing 8.
void saveFields(lua_State* state, StateStore& store, uintptr_t key, std::vector<const void*>& path)
{
    const int table = lua_gettop(state);
    path.push_back(lua_topointer(state, table));
    lua_pushnil(state);
    while (lua_next(state, table)) {
        const int keyType = lua_type(state, -2);
        // A text that reads as a number is saved as one, so the key "12" comes back as the integer
        // key 12. The same holds for values.
        const bool numericKey = keyType == LUA_TNUMBER || (keyType == LUA_TSTRING && stringIsNumber(state, -2));
        const int valueType = lua_type(state, -1);
        const bool numericValue =
            valueType == LUA_TNUMBER || (valueType == LUA_TSTRING && stringIsNumber(state, -1));
        bool saveTable = false;
        if (valueType == LUA_TTABLE) {
            const bool friends = keyType == LUA_TSTRING && std::strcmp(lua_tostring(state, -2), "friends") == 0;
            const void* nested = lua_topointer(state, -1);
            bool onPath = false;
            // Compares only with the tables on the way down to this one. A table reached through
            // two separate fields is therefore written twice and comes back as two tables.
            for (const void* p : path) onPath = onPath || p == nested;
            saveTable = !friends && !onPath && int(path.size()) < kMaxTableDepth && lua_checkstack(state, 4);
        }
        // Decided before anything is written, so that a key never goes into the store without its
        // value.
        const bool written = (keyType == LUA_TNUMBER || keyType == LUA_TSTRING) &&
                             (numericValue || valueType == LUA_TBOOLEAN || valueType == LUA_TSTRING || saveTable);
        if (written) {
            if (numericKey) {
                store.putInt(key, kIntegerKey);
                store.putInt(key, Ozra::truncateToInt(lua_tonumber(state, -2)));
            } else {
                size_t length = 0;
                const char* text = lua_tolstring(state, -2, &length);
                store.putInt(key, kTextKey);
                store.putText(key, std::string_view(text, length));
            }
            if (numericValue) {
                store.putInt(key, kNumberValue);
                store.putInt(key, floatBits(Ozra::narrowToFloat(lua_tonumber(state, -1))));
            } else if (valueType == LUA_TBOOLEAN) {
                store.putInt(key, kBooleanValue);
                store.putBool(key, lua_toboolean(state, -1) ? 1 : 0);
            } else if (valueType == LUA_TSTRING) {
                size_t length = 0;
                const char* text = lua_tolstring(state, -1, &length);
                store.putInt(key, kTextValue);
                store.putText(key, std::string_view(text, length));
            } else {
                store.putInt(key, kTableValue);
                // The nested call pops the table it walks, so it gets a copy; the original stays
                // as the value that the pop at the end of this loop removes.
                lua_pushvalue(state, -1);
                saveFields(state, store, key, path);
                store.putInt(key, kTableEnd);
            }
        }
        lua_pop(state, 1);
    }
    path.pop_back();
    lua_pop(state, 1);
}

// Gives the table restored at index what the save could not stand for in the live table it
// replaces: its metatable (an object's methods) and the fields a save never writes (functions,
// userdata, keys of other types, a "friends" table). Without them a script whose state holds
// an object would fail on its first call after a checkpoint.
void keepUnsavedParts(lua_State* state, int restored, int live)
{
    // The metatable is shared with the live table, not copied, so methods found through its
    // "__index" work on the restored table as before.
    if (lua_getmetatable(state, live)) lua_setmetatable(state, restored);
    lua_pushnil(state);
    while (lua_next(state, live)) {
        const int keyType = lua_type(state, -2);
        const int valueType = lua_type(state, -1);
        const bool friends = valueType == LUA_TTABLE && keyType == LUA_TSTRING &&
                             std::strcmp(lua_tostring(state, -2), "friends") == 0;
        const bool savable = valueType == LUA_TNUMBER || valueType == LUA_TSTRING ||
                             valueType == LUA_TBOOLEAN || (valueType == LUA_TTABLE && !friends);
        // A field that a save could have written is not carried over: when it is missing from the
        // restored table, it was not in the save and has to stay gone.
        if ((keyType != LUA_TNUMBER && keyType != LUA_TSTRING) || !savable) {
            lua_pushvalue(state, -2);
            lua_rawget(state, restored);
            // A key the restore has already filled wins over the live table's field.
            const bool taken = !lua_isnil(state, -1);
            lua_pop(state, 1);
            if (!taken) {
                lua_pushvalue(state, -2);
                lua_insert(state, -2);
                lua_rawset(state, restored);  // [key]
                // The key has to stay on top for the next lua_next. The rawset took the copied key
                // and the value, so the pop at the end of the loop must be skipped.
                continue;
            }
        }
        lua_pop(state, 1);
    }
}

// Reads fields into the table on top of the stack until the end code of its level; false when
// the entry ends or holds a code no save writes (the restore then stops). live is the index of
// the table the restored one stands in for (0 when there is none): a nested table is made
// anew, and keeps what the save could not hold of the live one.
bool restoreFields(lua_State* state, StateStore& store, uintptr_t key, int& cursor, int depth, int32_t endCode,
                   int live)
{
    const int table = lua_gettop(state);
    for (;;) {
        // The end code is looked for only where a key may stand, so a stored value that happens to
        // equal 7 or 8 cannot end the table early.
        const int32_t keyCode = store.readInt(key, cursor++);
        if (keyCode == endCode) return true;
        if (keyCode == kIntegerKey)
            lua_pushinteger(state, store.readInt(key, cursor++));
        else if (keyCode == kTextKey) {
            const std::string_view text = store.textView(key, cursor++);
            lua_pushlstring(state, text.data(), text.size());
        } else
            return false;
        const int32_t valueCode = store.readInt(key, cursor++);
        switch (valueCode) {
        case kNumberValue: Ozra::luaPushFloat(state, store.readFloat(key, cursor++)); break;
        case kBooleanValue: lua_pushboolean(state, store.readBool(key, cursor++)); break;
        case kTextValue: {
            const std::string_view text = store.textView(key, cursor++);
            lua_pushlstring(state, text.data(), text.size());
            break;
        }
        case kTableValue: {
            // A nested level leaves its key, the live field and the new table on the stack, so
            // room is asked for at every level.
            if (depth >= kMaxTableDepth || !lua_checkstack(state, 8)) return false;
            // The table the field held before the restore, when it held one.
            if (live) {
                lua_pushvalue(state, -1);
                lua_rawget(state, live);
            } else
                lua_pushnil(state);
            const int liveField = lua_istable(state, -1) ? lua_gettop(state) : 0;
            lua_newtable(state);
            // On failure the half-built values stay on the stack; restoreTable cuts the stack back
            // once the recursion has ended.
            if (!restoreFields(state, store, key, cursor, depth + 1, kTableEnd, liveField)) return false;
            if (liveField) keepUnsavedParts(state, lua_gettop(state), liveField);
            // Drops the live field from between key and new table, leaving the pair that the
            // rawset below expects.
            lua_remove(state, -2);
            break;
        }
        default: return false;
        }
        lua_rawset(state, table);
    }
}

}  // namespace

// Looks a field up the way Lua does through tables in "__index", but runs no script code, so it
// cannot raise a script's error outside a protected call. Leaves the value on the stack when it
// returns true and nothing when it returns false.
bool pushRawLookup(lua_State* state, int index, const char* key)
{
    index = lua_absindex(state, index);
    lua_pushstring(state, key);
    const int keyAt = lua_gettop(state);
    lua_pushvalue(state, index);  // [key, table]
    // The limit also ends a chain of "__index" tables that leads back to itself.
    for (int depth = 0; depth < 16; ++depth) {
        lua_pushvalue(state, keyAt);
        lua_rawget(state, -2);  // [key, table, value]
        if (!lua_isnil(state, -1)) {
            lua_replace(state, keyAt);  // [value, table]
            lua_pop(state, 1);
            return true;
        }
        lua_pop(state, 1);
        if (!lua_getmetatable(state, -1)) break;  // [key, table, metatable]
        lua_pushliteral(state, "__index");
        lua_rawget(state, -2);     // [key, table, metatable, __index]
        lua_replace(state, -3);    // [key, __index, metatable]
        lua_pop(state, 1);
        // An "__index" function would have to be called, so the search gives up here and
        // beginScriptCall falls back to the trampoline.
        if (!lua_istable(state, -1)) break;
    }
    lua_pop(state, 2);
    return false;
}

// Pushes everything that goes before the arguments. The quick way finds the method with raw
// lookups and calls it directly; whatever these cannot settle, such as a global supplied by a
// metatable or a callable table as method, goes through the trampoline. The frame keeps pointers
// to scriptPath, tableName and method, so these must live until finishScriptCall.
ScriptCallFrame beginScriptCall(lua_State* state, const std::string& scriptPath, const std::string& tableName,
                                const char* method, const std::string* senderName, int resultCount)
{
    const int base = lua_gettop(state);
    if (lua_checkstack(state, 12)) {
        pushGlobals(state);
        lua_pushlstring(state, tableName.data(), tableName.size());
        lua_rawget(state, base + 1);
        bool found = lua_istable(state, base + 2);
        if (found && senderName) {
            lua_pushlstring(state, senderName->data(), senderName->size());
            lua_rawget(state, base + 1);
            found = lua_istable(state, -1);
        }
        if (found && pushRawLookup(state, base + 2, method) && lua_isfunction(state, -1)) {
            // [globals, self, sender?, method] becomes [method, self, sender?].
            lua_replace(state, base + 1);
            return {base, senderName ? 2 : 1, resultCount, true, &scriptPath, &tableName, method};
        }
        // Clears what the failed quick way left, so the trampoline's values start right above
        // base.
        lua_settop(state, base);
    }
    lua_pushcfunction(state, scriptMethodTrampoline);
    lua_pushlstring(state, tableName.data(), tableName.size());
    lua_pushstring(state, method);
    if (senderName)
        lua_pushlstring(state, senderName->data(), senderName->size());
    else
        lua_pushboolean(state, 0);
    lua_pushinteger(state, resultCount);
    return {base, 4, resultCount, false, &scriptPath, &tableName, method};
}

// On kCalled the results start at base + 1, whichever way the call took, and the caller removes
// them. On kFailed and kNoTable the stack is back at base.
ScriptCall finishScriptCall(lua_State* state, const ScriptCallFrame& frame, int argCount)
{
    // The trampoline returns either a lone false or true with the results, so its count is not
    // known beforehand; a fixed count would pad or cut it.
    const int results = frame.direct ? frame.resultCount : LUA_MULTRET;
    bool ranOut = false;
    if (Ozra::pcallWithBudget(state, frame.leading + argCount, results, 0, kObjectScriptInstructionLimit, nullptr,
                              &ranOut) != LUA_OK) {
        // The budget's message names the call; made only when it fails, as every message to an
        // object comes here.
        if (ranOut && lua_type(state, -1) == LUA_TSTRING) {
            // Only a text is extended, giving for example "... in Door3:OnMessage"; other error
            // values cannot be joined to a string.
            lua_pushfstring(state, " in %s:%s", frame.tableName->c_str(), frame.method);
            lua_concat(state, 2);
        }
        reportScriptCallError(state, *frame.scriptPath);
        lua_settop(state, frame.base);
        return ScriptCall::kFailed;
    }
    if (frame.direct) return ScriptCall::kCalled;
    if (!lua_toboolean(state, frame.base + 1)) {
        lua_settop(state, frame.base);
        return ScriptCall::kNoTable;
    }
    // Takes the trampoline's true away, so the results move down to where a direct call leaves
    // them.
    lua_remove(state, frame.base + 1);
    return ScriptCall::kCalled;
}

// Expects the error value on top and pops it. An error value such as a table has no text, so
// lua_tostring gives null for it.
void reportScriptCallError(lua_State* state, const std::string& scriptPath)
{
    const char* message = lua_tostring(state, -1);
    std::fprintf(stderr, "Script %s failed: %s\n", scriptPath.c_str(), message ? message : "(error value is not a text)");
    std::fflush(stderr);
    lua_pop(state, 1);
}

ScriptCall callScriptMethod(lua_State* state, const std::string& scriptPath, const std::string& tableName,
                            const char* method, const std::string* senderName, int argCount, int resultCount)
{
    // The arguments already lie on the stack, but the method has to be below them, so they are
    // copied above the frame and the originals removed. With 7 values of which 2 are arguments,
    // first is 5 and the frame's base 7; removing index 6 twice shifts the frame down and the base
    // becomes 5.
    const int first = lua_gettop(state) - argCount;
    ScriptCallFrame frame = beginScriptCall(state, scriptPath, tableName, method, senderName, resultCount);
    // The arguments go after the values of the call.
    for (int i = 0; i < argCount; ++i) lua_pushvalue(state, first + 1 + i);
    for (int i = 0; i < argCount; ++i) lua_remove(state, first + 1);
    frame.base -= argCount;
    return finishScriptCall(state, frame, argCount);
}

// Leaves the table on the stack when it returns true and nothing otherwise. The raw lookup keeps a
// metatable on the globals from running or supplying a table.
bool pushInstanceTable(lua_State* state, const std::string& name)
{
    pushGlobals(state);
    lua_pushlstring(state, name.data(), name.size());
    lua_rawget(state, -2);
    lua_remove(state, -2);
    if (lua_istable(state, -1)) return true;
    lua_pop(state, 1);
    return false;
}

std::string fileNameFromPath(const std::string& path)
{
    // A backslash counts only when the path has no forward slash: "ai/door.lua" and "ai\door.lua"
    // both give "door.lua", while a path ending in its separator gives an empty name.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ScriptType::ScriptType(const std::string& path) : LuaVMContainer(path) { Ozra::getLuaState(); }

void ScriptType::load() { Ozra::getLuaState(); }

AiScripType::AiScripType(const std::string& path) : ScriptType(path)
{
    // A class file that fails is reported; the shared state and everything in it stay.
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    // The class file runs under the object scripts' budget; a hook the state had is put back after.
    const lua_Hook hook = lua_gethook(state);
    const int mask = lua_gethookmask(state), count = lua_gethookcount(state);
    Ozra::setInstructionLimit(state, kObjectScriptInstructionLimit, " while the class file ran");
    const int result = Ozra::runLuaFile(state, path);
    lua_sethook(state, hook, mask, count);
    if (result == Ozra::kLuaFileMissing) {
        // Whatever the run left is dropped and a message pushed, since reportScriptCallError takes
        // its text from the top of the stack.
        lua_settop(state, top);
        lua_pushliteral(state, "the file was not found");
    }
    if (result != Ozra::kLuaFileRan) reportScriptCallError(state, path);
    lua_settop(state, top);
}

AiScriptInstance::AiScriptInstance(AiScripType* scriptType) : type(scriptType)
{
    // The first instance gets slot 1, because slot 0 is reserved as null. Slots are not reused:
    // handing one out again would let a "cObject" kept from a destroyed instance reach a newer
    // one.
    slot_ = instanceSlots().size();
    instanceSlots().push_back(this);
    // Class name and counter make the global's name, such as "Door3". The counter does not go down
    // when an instance is destroyed, so later instances do not take over an old name.
    name = (type ? type->className : std::string()) + std::to_string(g_instanceCounter);
    // Set before create, so that code running inside the class's Create finds this instance
    // through current().
    g_current = this;
    create(name);
    ++g_instanceCounter;
}

AiScriptInstance::~AiScriptInstance()
{
    if (Ozra::isPrintfTagEnabled("ai_leaks")) std::printf("Destruktor obiektu: %s \n", name.c_str());
    instanceSlots()[slot_] = nullptr;
    if (g_current == this) g_current = nullptr;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    if (pushInstanceTable(state, name)) {
        // Scripts may keep the table: it no longer names an object.
        lua_pushnil(state);
        rawSetField(state, -2, "cObject");
        // Removing the global lets Lua collect the table once no script holds it.
        lua_pushnil(state);
        setGlobalRaw(state, name);
    }
    lua_settop(state, top);
}

// Until Create returns, this function has set neither the global nor "cObject". A result that is
// not a table is still stored under the name, but it gets no "cObject" and later calls find no
// table.
bool AiScriptInstance::create(const std::string& tableName)
{
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    const std::string className = type ? type->className : std::string();
    lua_pushcfunction(state, createTrampoline);
    lua_pushlstring(state, className.data(), className.size());
    lua_pushlstring(state, tableName.data(), tableName.size());
    const std::string where = " in " + className + ":Create";
    if (Ozra::pcallWithBudget(state, 2, 1, 0, kObjectScriptInstructionLimit, where.c_str()) != LUA_OK) {
        reportScriptCallError(state, scriptPath());
        lua_settop(state, top);
        return false;
    }
    lua_pushvalue(state, -1);
    setGlobalRaw(state, tableName);
    if (lua_istable(state, -1)) {
        lua_pushlightuserdata(state, cObjectValue());
        rawSetField(state, -2, "cObject");
    }
    lua_settop(state, top);
    return true;
}

bool AiScriptInstance::callMethod(const char* method)
{
    g_current = this;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    // A missing table, a missing method and a script error all come out as false; only the error
    // is reported.
    const bool called = callScriptMethod(state, scriptPath(), name, method, nullptr, 0, 0) == ScriptCall::kCalled;
    lua_settop(state, top);
    return called;
}

void AiScriptInstance::init()
{
    if (initialised) return;
    if (Ozra::isPrintfTagEnabled("init")) std::printf("Init dla obiektu: %s\n", name.c_str());
    callMethod("Init");
    // Set whether or not the script has an Init or it succeeded, so Init is not tried again.
    initialised = true;
}

std::vector<ScriptValue> AiScriptInstance::callMethodWithResults(const char* method, const std::vector<ScriptValue>& args,
                                                                 int resultCount)
{
    g_current = this;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    // The list has resultCount entries even when the call fails, so callers such as onEndAnimation
    // may index it without checking its size.
    std::vector<ScriptValue> results(size_t(resultCount > 0 ? resultCount : 0));
    if (!lua_checkstack(state, int(args.size()) + 8)) return results;
    for (const ScriptValue& v : args) Ozra::pushScriptValue(state, v);
    if (callScriptMethod(state, scriptPath(), name, method, nullptr, int(args.size()), resultCount) == ScriptCall::kCalled) {
        // The last result is on top of the stack, so the list is filled from its end.
        for (size_t i = results.size(); i-- > 0;) Ozra::popLuaValue(results[i], state);
    }
    lua_settop(state, top);
    return results;
}

SAction* AiScriptInstance::onEndAnimation(ScriptedObjInstance* object)
{
    const std::vector<ScriptValue> r = callMethodWithResults("EndAnimation", {}, 2);
    // The script returns a speed and an animation name. 1.5 and "walk" play "walk" at 1.5; without
    // a usable name the speed is dropped too and "ALL" plays at 1.0.
    const float speed = r[0].type == ScriptValue::kNumber ? float(r[0].number) : 1.0f;
    if (r[1].type == ScriptValue::kText && r[1].text != "UKNOWN_ANIMATION")
        return new SNormalAnimation(object, r[1].text, speed);
    return new SNormalAnimation(object, "ALL", 1.0f);
}

// With paramsRef -1 the message table is built from messageParams and its "type" field set to
// messageType. Otherwise the table behind the registry reference is sent as it is, and messageType
// only goes to the time log.
bool AiScriptInstance::sendMessageTo(AiScriptInstance* receiver, const std::string& messageType,
                                     const ScriptParams& messageParams, int paramsRef)
{
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    if (paramsRef == -1) {
        Ozra::pushScriptParams(state, messageParams, 1);
        lua_pushlstring(state, messageType.data(), messageType.size());
        rawSetField(state, -2, "type");
    } else {
        lua_rawgeti(state, LUA_REGISTRYINDEX, paramsRef);
        // The reference is used up here, even when there is no receiver, so the caller must not
        // use it again. The table stays alive because it is on the stack.
        luaL_unref(state, LUA_REGISTRYINDEX, paramsRef);
    }
    if (!receiver) {
        lua_settop(state, top);
        return false;
    }
    g_current = receiver;
    const int64_t start = Ozra::clockMicroseconds();
    const bool called = callScriptMethod(state, receiver->scriptPath(), receiver->name, "OnMessage", &name, 1, 0) == ScriptCall::kCalled;
    lua_settop(state, top);
    if (called) {
        static float total = 0;
        Ozra::logLuaExecTime(receiver->name, name, messageType, start, &total);
    }
    return called;
}

// The script's "params" table is replaced, not merged, so parameters missing from newParams
// disappear. The C++ copy is what saveState writes.
void AiScriptInstance::setParams(const ScriptParams& newParams)
{
    params = newParams;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    if (pushInstanceTable(state, name)) {
        Ozra::pushScriptParams(state, params);
        rawSetField(state, -2, "params");
    }
    lua_settop(state, top);
}

void AiScriptInstance::saveState(StateStore& store, uintptr_t key) const
{
    store.putBool(key, initialised ? 1 : 0);
    saveParams(store, key, params);
}

void AiScriptInstance::restoreState(StateStore& store, uintptr_t key, int& cursor)
{
    const bool wasInitialised = store.readBool(key, cursor++) != 0;
    ScriptParams restored = restoreParams(store, key, cursor, 0);
    // An instance that never had parameters gets no "params" field: the table's own saved fields
    // bring it back when it had one.
    if (!restored.empty() || !params.empty()) setParams(restored);
    // Comes after setParams, so that Init sees the restored parameters. An instance that is
    // already initialised does not run Init a second time.
    if (wasInitialised) init();
}

// Moves the cursor past one entry of saveState without touching an instance. The parameters are
// parsed and thrown away because their length is known only by reading them.
void AiScriptInstance::skipState(StateStore& store, uintptr_t key, int& cursor)
{
    ++cursor;
    restoreParams(store, key, cursor, 0);
}

void AiScriptInstance::saveTable(StateStore& store, uintptr_t key) const
{
    // Such an instance writes nothing, not even the end code, so restoreTable has to make the same
    // test or the cursor would go out of step.
    if (name.find("static") != std::string::npos) return;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    if (pushInstanceTable(state, name)) {
        std::vector<const void*> path;
        saveFields(state, store, key, path);
    }
    store.putInt(key, kInstanceEnd);
    lua_settop(state, top);
}

void AiScriptInstance::restoreTable(StateStore& store, uintptr_t key, int& cursor)
{
    if (name.find("static") != std::string::npos) return;
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    // Fields are read into the live table itself, so functions and other fields the save left out
    // remain; only nested tables are made anew. An entry that breaks off keeps the fields read
    // before it.
    if (pushInstanceTable(state, name)) restoreFields(state, store, key, cursor, 0, kInstanceEnd, lua_gettop(state));
    lua_settop(state, top);
}

AiScriptInstance* AiScriptInstance::fromLightUserdata(const void* cObject)
{
    // The value is a small number, not an address: it is checked against the list's size and never
    // dereferenced. Null means slot 0, which gives null.
    const std::vector<AiScriptInstance*>& slots = instanceSlots();
    const uintptr_t slot = reinterpret_cast<uintptr_t>(cObject);
    return slot < slots.size() ? slots[slot] : nullptr;
}

void* AiScriptInstance::cObjectValue() const { return reinterpret_cast<void*>(slot_); }

AiScriptInstance* AiScriptInstance::current() { return g_current; }

// An instance without a type has no script file, so its own name stands in for the path in error
// messages.
const std::string& AiScriptInstance::scriptPath() const { return type ? type->scriptPath : name; }

int AiScriptInstance::instanceCounter() { return g_instanceCounter; }
