// A Lua state for text that comes from outside the program (configuration files, construct files,
// the player's save): an instruction limit on every run, an optional cap on the memory the state
// may hold, and chunks loaded as source text only. The state is closed with the object.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>

namespace Ozra {

class LimitedLuaState {
public:
    enum class Libraries {
        None,    // no library at all: the chunk can only assign values
        Config,  // newConfigLuaState's: base without dofile and loadfile, string, math, table
    };

    // note is added to the instruction limit's message (may be null); memoryLimit 0 means none.
    LimitedLuaState(Libraries libraries, int instructionLimit, size_t memoryLimit = 0, const char* note = nullptr);
    ~LimitedLuaState();
    LimitedLuaState(const LimitedLuaState&) = delete;
    LimitedLuaState& operator=(const LimitedLuaState&) = delete;

    lua_State* get() const { return state_; }
    // Null when the state could not be made (no memory).
    explicit operator bool() const { return state_ != nullptr; }

    // Loads text as a source chunk (a binary chunk is refused) and runs it under the limits.
    // LUA_OK, or the error code with the message on top of the stack.
    int runText(const char* text, size_t length, const char* chunkName);
    // runLuaFile under the instruction limit: kLuaFileRan, kLuaFileMissing (nothing pushed) or
    // kLuaFileFailed with the message on top of the stack. shippedOnly: as runLuaFile's.
    int runFile(const std::string& path, std::string* ranFile = nullptr, bool shippedOnly = false);
    // Calls read(state) with data as its light userdata argument, protected and under the
    // instruction limit: LUA_OK, or the error code with the message on top of the stack. note,
    // when given, replaces the state's note in the limit's message for this call.
    int callProtected(lua_CFunction read, void* data, const char* note = nullptr);
    // The message on top of the stack after a failure, as text ("(no error value)" when the stack
    // is empty, as after a missing file).
    std::string errorText() const;
    // Takes the memory cap away: a reader that walks what a run left with the plain stack calls
    // (which raise on a refused allocation outside any protected call) lifts it first.
    void liftMemoryCap() { allocator_.limit = (long long)(~0ull >> 1); }
    // Whether the last failure was the memory cap refusing an allocation.
    bool ranOutOfMemory() const { return allocator_.refused; }

private:
    struct CappedAllocator {
        lua_Alloc inner = nullptr;
        void* innerData = nullptr;
        long long used = 0;  // since the cap was set: blocks from before may make it negative
        long long limit = 0;
        bool refused = false;
    };
    static void* cappedAlloc(void* data, void* block, size_t oldSize, size_t newSize);

    lua_State* state_ = nullptr;
    int instructionLimit_;
    const char* note_;
    CappedAllocator allocator_;
};

}  // namespace Ozra
