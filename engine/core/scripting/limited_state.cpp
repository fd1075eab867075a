/*
 * Runs Lua chunks and C readers under an instruction limit and, when asked, a byte cap kept by an
 * allocator wrapped around the state's own. Each run first resets the refusal flag, while the byte
 * count carries on from run to run. The run methods use the state without a null check, so callers
 * test the object first.
 */
#include "engine/core/scripting/limited_state.h"

#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"

namespace Ozra {

void* LimitedLuaState::cappedAlloc(void* data, void* block, size_t oldSize, size_t newSize)
{
    auto* a = static_cast<CappedAllocator*>(data);
    // For a new block Lua passes a type code in oldSize instead of a size, so nothing is counted
    // as held before.
    const long long before = block ? (long long)oldSize : 0;
    // Only growth can be refused, because Lua relies on frees succeeding. With limit 1000 and used
    // 900, growing a block from 100 to 200 bytes passes, and to 201 is refused.
    if ((long long)newSize > before && a->used + ((long long)newSize - before) > a->limit) {
        a->refused = true;
        return nullptr;
    }
    void* out = a->inner(a->innerData, block, oldSize, newSize);
    if (out || newSize == 0) a->used += (long long)newSize - before;
    return out;
}

LimitedLuaState::LimitedLuaState(Libraries libraries, int instructionLimit, size_t memoryLimit, const char* note)
    : instructionLimit_(instructionLimit), note_(note)
{
    state_ = libraries == Libraries::Config ? newConfigLuaState() : luaL_newstate();
    if (!state_) return;
    if (memoryLimit > 0) {
        allocator_.inner = lua_getallocf(state_, &allocator_.innerData);
        allocator_.limit = (long long)memoryLimit;
        // What the state already holds counts against the cap from here on only.
        allocator_.used = 0;
        lua_setallocf(state_, &cappedAlloc, &allocator_);
    }
}

LimitedLuaState::~LimitedLuaState()
{
    if (!state_) return;
    // inner is null when no cap was installed, and the state then still has its own allocator.
    if (allocator_.inner) lua_setallocf(state_, allocator_.inner, allocator_.innerData);
    lua_close(state_);
}

int LimitedLuaState::runText(const char* text, size_t length, const char* chunkName)
{
    allocator_.refused = false;
    const int loaded = luaL_loadbufferx(state_, text, length, chunkName, "t");
    if (loaded != LUA_OK) return loaded;
    return pcallWithBudget(state_, 0, 0, 0, instructionLimit_, note_);
}

int LimitedLuaState::runFile(const std::string& path, std::string* ranFile, bool shippedOnly)
{
    allocator_.refused = false;
    setInstructionLimit(state_, instructionLimit_, note_);
    const int result = runLuaFile(state_, path, ranFile, shippedOnly);
    clearInstructionLimit(state_);
    return result;
}

int LimitedLuaState::callProtected(lua_CFunction read, void* data, const char* note)
{
    allocator_.refused = false;
    // Room for the function and its one argument.
    if (!lua_checkstack(state_, 2)) return LUA_ERRMEM;
    lua_pushcfunction(state_, read);
    lua_pushlightuserdata(state_, data);
    return pcallWithBudget(state_, 1, 0, 0, instructionLimit_, note ? note : note_);
}

std::string LimitedLuaState::errorText() const
{
    // A missing file leaves nothing on the stack.
    if (!state_ || lua_gettop(state_) == 0) return "(no error value)";
    const char* message = lua_tostring(state_, -1);
    return message ? message : "(error value is not a text)";
}

}  // namespace Ozra
