#include "engine/core/scripting/script_runner.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/files/data_files.h"
#include "engine/core/files/file.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/object_lua_api.h"
#include "engine/core/scripting/print_tags.h"
#include "engine/core/files/read_file.h"
#include "engine/core/files/system_info.h"

namespace Ozra {

namespace {

lua_State* g_sharedState = nullptr;  // main thread only

bool fileOpens(const std::string& path, int flags)
{
    std::unique_ptr<IFile> file(globalFileSystem().open(path, flags));
    return file != nullptr;
}

// Loads a disk file as a source chunk for loadfile, dofile and require: a UTF-8
// byte-order mark and a first line starting with '#' are skipped, as Lua's own loader
// does. Pushes the function, or the error message; returns the Lua status.
int loadDiskChunk(lua_State* state, const char* path, const char* mode)
{
    if (!path) {
        lua_pushliteral(state, "cannot read standard input");
        return LUA_ERRFILE;
    }
    std::unique_ptr<IFile> file(parseOpenMode(globalFileSystem(), path, "r"));
    std::vector<uint8_t> bytes;
    if (!file || !readWholeFile(*file, bytes)) {
        lua_pushfstring(state, "cannot open %s", path);
        return LUA_ERRFILE;
    }
    size_t skip = 0;
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) skip = 3;
    if (skip < bytes.size() && bytes[skip] == '#') {
        while (skip < bytes.size() && bytes[skip] != '\n') ++skip;
    }
    const std::string chunkName = std::string("@") + path;
    // Never precompiled: Lua does not verify binary chunks.
    const char* allowed = (!mode || std::strchr(mode, 't')) ? "t" : "";
    return luaL_loadbufferx(state, reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip, chunkName.c_str(), allowed);
}

// loadfile([filename [, mode [, env]]])
int luaLoadFile(lua_State* state)
{
    const char* path = luaL_optstring(state, 1, nullptr);
    const char* mode = luaL_optstring(state, 2, nullptr);
    const bool hasEnv = !lua_isnone(state, 3);
    if (loadDiskChunk(state, path, mode) == LUA_OK) {
        if (hasEnv) {
            lua_pushvalue(state, 3);
            if (!lua_setupvalue(state, -2, 1)) lua_pop(state, 1);
        }
        return 1;
    }
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

// dofile([filename])
int luaDoFile(lua_State* state)
{
    const char* path = luaL_optstring(state, 1, nullptr);
    lua_settop(state, 1);
    if (loadDiskChunk(state, path, nullptr) != LUA_OK) return lua_error(state);
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - 1;
}

// Finds name along the templates of package.path; pushes the file name found, or the
// list of names tried. Returns whether a file was found.
bool searchPackagePath(lua_State* state, const char* name, const char* templates)
{
    std::string module = name;
    for (char& c : module)
        if (c == '.') c = '/';
    std::string tried;
    std::string list = templates;
    size_t begin = 0;
    while (begin <= list.size()) {
        size_t end = list.find(';', begin);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(begin, end - begin);
        begin = end + 1;
        if (candidate.empty()) continue;
        for (size_t at = candidate.find('?'); at != std::string::npos; at = candidate.find('?', at + module.size()))
            candidate.replace(at, 1, module);
        if (fileOpens(candidate, kFileSeekable | kFileRead)) {
            lua_pushlstring(state, candidate.data(), candidate.size());
            return true;
        }
        tried += "\n\tno file '" + candidate + "'";
    }
    lua_pushlstring(state, tried.data(), tried.size());
    return false;
}

// The Lua-file searcher of require (package.searchers[2]); upvalue 1 is the package table.
int luaSearchLuaFile(lua_State* state)
{
    const char* name = luaL_checkstring(state, 1);
    lua_getfield(state, lua_upvalueindex(1), "path");
    const char* templates = lua_tostring(state, -1);
    if (!templates) return luaL_error(state, "'package.path' must be a string");
    if (!searchPackagePath(state, name, templates)) return 1;
    const char* path = lua_tostring(state, -1);
    if (loadDiskChunk(state, path, nullptr) != LUA_OK)
        return luaL_error(state, "error loading module '%s' from file '%s':\n\t%s", name, path, lua_tostring(state, -1));
    lua_pushstring(state, path);
    return 2;
}

// load and loadstring that only accept source chunks; upvalue 1 is the original load.
int luaLoadSourceOnly(lua_State* state)
{
    if (lua_gettop(state) < 3) lua_settop(state, 3);
    const char* mode = lua_tostring(state, 3);
    lua_pushstring(state, (!mode || std::strchr(mode, 't')) ? "t" : "");
    lua_replace(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

// setmetatable that refuses a metatable with a finalizer; upvalue 1 is the original. Finalizers
// run with hooks off, so no instruction limit would stop one that never ends (as the state closes
// too).
int luaSetMetatableWithoutFinalizer(lua_State* state)
{
    if (lua_istable(state, 2)) {
        lua_pushliteral(state, "__gc");
        lua_rawget(state, 2);
        const bool finalizer = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (finalizer) return luaL_error(state, "a configuration file may not set a __gc metamethod");
    }
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

void openLibrary(lua_State* state, const char* name, lua_CFunction open)
{
    luaL_requiref(state, name, open, 1);
    lua_pop(state, 1);
}

}  // namespace

std::string userQualitySettingsPath()
{
    return userDataFolder() + "/quality_settings.lua";
}

int runLuaFile(lua_State* state, const std::string& path, std::string* ranFile, bool shippedOnly)
{
    std::string p = normalisePath(path);
    if (p.compare(0, 4, "data") != 0) p = "data/" + p;

    DataFileOptions options;
    options.diskFlags = kFileSeekable | kFileRead | kFileUncached;
    if (!shippedOnly && p.find("quality_settings.lua") != std::string::npos) options.userCopy = userQualitySettingsPath();
    DataFile data = dataFiles().openNormalised(p, options);
    if (ranFile) *ranFile = path;
    // A file that is there but does not open fails with the system's reason; only one
    // that is not there at all reads as missing.
    if (!data && !data.failure.empty()) {
        lua_pushfstring(state, "cannot be read: %s", data.failure.c_str());
        return kLuaFileFailed;
    }
    if (!data) return kLuaFileMissing;
    if (!data.userCopyFailure.empty()) {
        std::fprintf(stderr, "%s cannot be read: %s; %s is run instead\n", options.userCopy.c_str(),
                     data.userCopyFailure.c_str(), path.c_str());
        std::fflush(stderr);
    }

    std::vector<uint8_t> bytes;
    readWholeFile(*data.file, bytes);
    data.file.reset();

    // The user's copy names itself, so its errors point at the file that was run.
    const std::string name = data.source == DataFileSource::UserCopy ? options.userCopy : path;
    if (ranFile) *ranFile = name;
    const std::string chunkName = "@" + name;
    size_t skip = 0;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) skip = 3;
    const char* chunk = reinterpret_cast<const char*>(bytes.data()) + skip;
    // Precompiled chunks only from archives whose digest was checked: Lua does not verify them.
    if (!data.verified && skip < bytes.size() && chunk[0] == LUA_SIGNATURE[0]) {
        lua_pushliteral(state, "precompiled Lua is read only from archives whose digest was checked");
        return kLuaFileFailed;
    }
    const char* mode = data.verified ? "bt" : "t";
    if (luaL_loadbufferx(state, chunk, bytes.size() - skip, chunkName.c_str(), mode) != LUA_OK) return kLuaFileFailed;
    if (lua_pcall(state, 0, LUA_MULTRET, 0) != LUA_OK) return kLuaFileFailed;
    return kLuaFileRan;
}

void reportLuaError(lua_State* state, const std::string& path)
{
    const char* message = lua_tostring(state, -1);
    std::fprintf(stderr, "Script %s failed: %s\n", path.c_str(),
                 message ? message : "(error value is not a text)");
    lua_pop(state, 1);
}

lua_State* getLuaState()
{
    if (!g_sharedState) {
        g_sharedState = luaL_newstate();
        registerObjectLuaApi();
        lua_gc(g_sharedState, LUA_GCSETPAUSE, 100);
        lua_gc(g_sharedState, LUA_GCSETSTEPMUL, 200);
    }
    return g_sharedState;
}

void clearLuaStack()
{
    if (g_sharedState) lua_settop(g_sharedState, 0);
}

void closeLuaState()
{
    if (g_sharedState) lua_close(g_sharedState);
    g_sharedState = nullptr;
}

void collectLuaGarbage()
{
    if (g_sharedState) lua_gc(g_sharedState, LUA_GCCOLLECT, 0);
}

void openLuaStandardLibraries(lua_State* state)
{
    openLibrary(state, "_G", luaopen_base);
    openLibrary(state, LUA_STRLIBNAME, luaopen_string);
    openLibrary(state, LUA_MATHLIBNAME, luaopen_math);
    openLibrary(state, LUA_TABLIBNAME, luaopen_table);
    openLibrary(state, LUA_IOLIBNAME, luaopen_io);
    openLibrary(state, LUA_OSLIBNAME, luaopen_os);
    openLibrary(state, LUA_LOADLIBNAME, luaopen_package);
    openLibrary(state, LUA_COLIBNAME, luaopen_coroutine);
    openLibrary(state, LUA_BITLIBNAME, luaopen_bit32);
    openLibrary(state, LUA_DBLIBNAME, luaopen_debug);

    // Chunks built at run time are source only, as files outside the checked archives are.
    lua_getglobal(state, "load");
    lua_pushcclosure(state, luaLoadSourceOnly, 1);
    lua_pushvalue(state, -1);
    lua_setglobal(state, "load");
    lua_setglobal(state, "loadstring");
    lua_pushcfunction(state, luaLoadFile);
    lua_setglobal(state, "loadfile");
    lua_pushcfunction(state, luaDoFile);
    lua_setglobal(state, "dofile");
    lua_getglobal(state, LUA_LOADLIBNAME);
    lua_getfield(state, -1, "searchers");
    if (lua_istable(state, -1)) {
        lua_pushvalue(state, -2);
        lua_pushcclosure(state, luaSearchLuaFile, 1);
        lua_rawseti(state, -2, 2);
    }
    lua_pop(state, 2);
}

lua_State* newConfigLuaState()
{
    lua_State* state = luaL_newstate();
    if (!state) return nullptr;
    openLibrary(state, "_G", luaopen_base);
    openLibrary(state, LUA_STRLIBNAME, luaopen_string);
    openLibrary(state, LUA_MATHLIBNAME, luaopen_math);
    openLibrary(state, LUA_TABLIBNAME, luaopen_table);
    // A configuration file only sets tables: it reads no further files and loads no binary chunks.
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    lua_getglobal(state, "load");
    lua_pushcclosure(state, luaLoadSourceOnly, 1);
    lua_pushvalue(state, -1);
    lua_setglobal(state, "load");
    lua_setglobal(state, "loadstring");
    lua_getglobal(state, "setmetatable");
    lua_pushcclosure(state, luaSetMetatableWithoutFinalizer, 1);
    lua_setglobal(state, "setmetatable");
    return state;
}

int readConfigFileProtected(const char* path, lua_CFunction read, void* data, std::string* error)
{
    LimitedLuaState state(LimitedLuaState::Libraries::Config, kConfigFileInstructionLimit, 0,
                          "; a configuration file only sets tables");
    if (!state) {
        if (error) *error = "no memory for a Lua state";
        return kLuaFileFailed;
    }
    int result = state.runFile(path);
    if (result == kLuaFileRan) {
        lua_settop(state.get(), 0);
        if (state.callProtected(read, data, "; reading a configuration table") != LUA_OK) result = kLuaFileFailed;
    }
    if (result == kLuaFileFailed && error) *error = state.errorText();
    return result;
}

void loadAiScriptLibrary(lua_State* state)
{
    openLuaStandardLibraries(state);
    for (const char* path : {"data/assets/data.ai", "data/assets/fsm.lua", "data/assets/global.ai", "data/assets/misc.lua"}) {
        const int top = lua_gettop(state);
        if (runLuaFile(state, path) == kLuaFileFailed) reportLuaError(state, path);
        lua_settop(state, top);
    }
    pushPrintfTagsTable(state);
}

}  // namespace Ozra
