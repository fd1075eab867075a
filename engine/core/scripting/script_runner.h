// Runs Lua script files (archives first, then the disk) and keeps the shared
// Lua state of the game's object scripts.
#pragma once

#include <lua.hpp>

#include <string>

namespace Ozra {

// Results of runLuaFile.
enum : int { kLuaFileRan = 0, kLuaFileFailed = 1, kLuaFileMissing = 101 };

// Runs the script at path in state. The path is looked up lower case with '/'
// separators under "data/"; the chunk is named "@" + path as given. On failure the
// Lua error value is left on top of the stack. Only entries of an archive whose
// digest was checked may be precompiled; every other file loads as source only, and
// one that holds a precompiled chunk fails with a message saying so. A file that is
// there but does not open fails with "cannot be read: " and the system's reason; a
// user's copy that does not open is said on standard error and the path is run instead.
// ranFile, when given, receives the file that was run (the user's copy when it
// replaced the path; its chunk is then named after it). shippedOnly passes the user's copy by:
// the game's own file is run (as after a copy that failed).
int runLuaFile(lua_State* state, const std::string& path, std::string* ranFile = nullptr, bool shippedOnly = false);

// Prints the path and the Lua error message on top of the stack, and pops it.
void reportLuaError(lua_State* state, const std::string& path);

// The shared state, created and set up on the first call.
lua_State* getLuaState();
void clearLuaStack();
void closeLuaState();
void collectLuaGarbage();

// Opens the standard libraries in the shared state, runs the four AI script
// files and publishes the print tags as "PrintfTags".
void loadAiScriptLibrary(lua_State* state);

// Opens every standard library (base, string, math, table, io, os, package,
// coroutine, bit32, debug) with loadfile, dofile and require of Lua files reading
// through the engine's file system, source only. States that run game scripts use this.
void openLuaStandardLibraries(lua_State* state);

// A fresh state for configuration files: the base library without dofile and
// loadfile (load reads source only, setmetatable takes no __gc), string, math and table. The
// caller closes it.
lua_State* newConfigLuaState();

// Instructions a configuration file, and a read of its tables, may run.
constexpr int kConfigFileInstructionLimit = 10'000'000;

// Runs the configuration file at path in a fresh configuration state, then read(state) with
// data as a light userdata argument, both protected and each under the instruction limit, so a
// file whose tables raise or loop on a read fails like a file that raises. Returns kLuaFileRan
// when both ran, kLuaFileMissing when there is no such file (read does not run), otherwise
// kLuaFileFailed with the message in error. read gets its values with the raising calls
// (lua_getglobal, lua_getfield) and writes only plain data through its pointer.
int readConfigFileProtected(const char* path, lua_CFunction read, void* data, std::string* error);

// The user's copy of the quality settings, in the user's data folder beside the save.
std::string userQualitySettingsPath();

}  // namespace Ozra
