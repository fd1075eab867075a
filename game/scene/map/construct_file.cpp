/*
 * Reads construct definitions, Lua chunks whose Construct.Objects table lists objects as three
 * texts each, and gives groups of script tables a "friends" list of one another. loadConstruct and
 * loadConstructText differ in where the chunk comes from: each runs it in a state of its own, then
 * read() walks the resulting tables in a protected call. A failure gives an empty list, the same
 * result as a definition with no usable entries. linkAiGroupFriends works in the shared Lua state
 * instead and restores its stack after each table.
 */
#include "game/scene/map/construct_file.h"

#include <lua.hpp>

#include <cstdio>

#include "engine/core/files/archive_manager.h"
#include "engine/core/files/string_utils.h"
#include "engine/core/files/system_info.h"
#include "engine/core/scripting/limited_state.h"
#include "engine/core/scripting/script_budget.h"
#include "engine/core/scripting/script_runner.h"
#include "game/scene/objects/script_call.h"

namespace {

const char* const kAssets = "data\\assets\\";

// The failure text reports a definition of the wrong shape, for which the protected call still
// returns LUA_OK; errors raised by Lua come back through the call's status.
struct ReadRequest {
    const std::string* setName;
    std::vector<ConstructObject>* objects;
    const char* failure = nullptr;
};

// Runs under lua_pcall with the request as light userdata.
int readDefinition(lua_State* state)
{
    auto* request = static_cast<ReadRequest*>(lua_touserdata(state, 1));
    lua_getglobal(state, "Construct");
    if (!lua_istable(state, -1)) {
        request->failure = "Construct is not a table";
        return 0;
    }
    lua_getfield(state, -1, "Name");
    lua_pop(state, 1);
    lua_getfield(state, -1, "Objects");
    if (!lua_istable(state, -1)) {
        request->failure = "Construct.Objects is not a table";
        return 0;
    }
    // With an empty set name the objects lie directly in Construct.Objects; otherwise they are one
    // level deeper, under the set's name.
    if (!request->setName->empty()) {
        lua_getfield(state, -1, request->setName->c_str());
        if (!lua_istable(state, -1)) {
            request->failure = "the object set is missing or not a table";
            return 0;
        }
    }
    // An absolute index, because the keys and values pushed during the walk would shift a relative
    // one.
    const int list = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, list)) {
        if (lua_istable(state, -1)) {
            const int candidate = lua_gettop(state);
            std::vector<std::string> values;
            bool usable = true;
            lua_pushnil(state);
            while (lua_next(state, candidate)) {
                // Texts and numbers only (a number counts as its text); the key stays untouched.
                const int type = lua_type(state, -1);
                if (type == LUA_TSTRING || type == LUA_TNUMBER) {
                    size_t length = 0;
                    const char* text = lua_tolstring(state, -1, &length);
                    // A fourth value is enough to fail the size test below, so a long table costs
                    // no further copies.
                    if (values.size() < 4) values.emplace_back(text, length);
                } else {
                    usable = false;
                }
                lua_pop(state, 1);
            }
            // An entry {"a", 2, "c"} is kept as "a", "2", "c"; one with two or four values, or
            // with a boolean or nested table inside, is skipped without a message.
            if (usable && values.size() == 3)
                request->objects->push_back({std::move(values[0]), std::move(values[1]), std::move(values[2])});
        }
        lua_pop(state, 1);
    }
    return 0;
}

// A fresh state with the configuration files' libraries, instruction limit and a memory cap.
struct ConstructState {
    // After the chunk ran: the definition read under protection.
    std::vector<ConstructObject> read(const std::string& name, const std::string& setName)
    {
        std::vector<ConstructObject> objects;
        ReadRequest request{&setName, &objects};
        // Drops whatever running the chunk left on the stack, so the read starts from an empty
        // one.
        lua_settop(limited.get(), 0);
        if (!lua_checkstack(limited.get(), 8)) return {};
        if (limited.callProtected(&readDefinition, &request) != LUA_OK) {
            reportFailure(name);
            return {};
        }
        if (request.failure) {
          std::fprintf(stderr, "%s: construct not read: %s\n", name.c_str(),
                       request.failure);
          return {};
        }
        return objects;
    }
    void reportFailure(const std::string& name)
    {
        std::fprintf(stderr, "%s: construct not read: %s\n", name.c_str(), limited.errorText().c_str());
    }

    Ozra::LimitedLuaState limited{Ozra::LimitedLuaState::Libraries::Config, kConstructInstructionLimit,
                                  size_t(kConstructMemoryLimit)};
};

}  // namespace

std::vector<ConstructObject> loadConstruct(const std::string& fileName, const std::string& setName)
{
    const std::string path = kAssets + fileName + ".cnst";
    ConstructState s;
    const int result = s.limited.runFile(path);
    if (result == Ozra::kLuaFileMissing) {
      std::fprintf(stderr, "%s: construct not read: the file does not open\n",
                   path.c_str());
      return {};
    }
    if (result != Ozra::kLuaFileRan) {
        s.reportFailure(path);
        return {};
    }
    return s.read(path, setName);
}

std::vector<ConstructObject> loadConstructText(const std::string& chunk, const std::string& chunkName,
                                               const std::string& setName)
{
    ConstructState s;
    // The leading "@" makes Lua show the chunk name as a file name in its error messages instead
    // of quoting it as source text.
    const std::string name = "@" + chunkName;
    if (s.limited.runText(chunk.data(), chunk.size(), name.c_str()) != LUA_OK) {
        s.reportFailure(chunkName);
        return {};
    }
    return s.read(chunkName, setName);
}

bool constructFileExists(const std::string& fileName)
{
    // Only the file name is put in upper case, not the folder or extension; the disk is asked only
    // when the archives lack the path.
    const std::string path = kAssets + Ozra::toUpper(fileName) + ".cnst";
    return Ozra::ArchiveManager::instance().exists(path) || Ozra::fileExists(path.c_str());
}

namespace {

// Runs under protection with the link as light userdata: a strict _G or a table whose
// "__newindex" raises fails this instance's link, not the program.
struct FriendsLink {
    const std::vector<std::string>* tables;
    size_t self;
};

int linkFriends(lua_State* state)
{
    const auto* link = static_cast<const FriendsLink*>(lua_touserdata(state, 1));
    const std::vector<std::string>& tables = *link->tables;
    lua_getglobal(state, tables[link->self].c_str());
    if (!lua_istable(state, -1)) return 0;
    lua_newtable(state);
    int slot = 1;
    // The table itself takes slot 1 and the others follow in group order: for tables "A", "" and
    // "C", linking C gives C.friends = {C, A}.
    lua_pushvalue(state, -2);
    lua_rawseti(state, -2, slot++);
    for (size_t k = 0; k < tables.size(); ++k) {
        if (k == link->self || tables[k].empty()) continue;
        lua_getglobal(state, tables[k].c_str());
        lua_rawseti(state, -2, slot++);
    }
    lua_setfield(state, -2, "friends");
    return 0;
}

}  // namespace

void linkAiGroupFriends(const std::vector<PhysicalObjInstance*>& instances,
                        const std::function<std::string(PhysicalObjInstance*)>& scriptTable)
{
    // Names are collected before any linking, one per instance. A null instance or one without a
    // script table gets an empty name, which is skipped both as an owner of a list and as a
    // friend.
    std::vector<std::string> tables;
    for (PhysicalObjInstance* instance : instances) tables.push_back(instance ? scriptTable(instance) : std::string());
    lua_State* state = Ozra::getLuaState();
    const int top = lua_gettop(state);
    for (size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].empty()) continue;
        FriendsLink link{&tables, i};
        lua_pushcfunction(state, &linkFriends);
        lua_pushlightuserdata(state, &link);
        const std::string where = " linking " + tables[i] + ".friends";
        // A failure is reported for this table alone, and the loop goes on to link the rest.
        if (Ozra::pcallWithBudget(state, 1, 0, 0, kObjectScriptInstructionLimit, where.c_str()) != LUA_OK) {
            // Null when the error value is neither a string nor a number, such as a raised table.
            const char* message = lua_tostring(state, -1);
            std::fprintf(stderr, "%s: friends not linked: %s\n", tables[i].c_str(),
                         message ? message : "(error value is not a text)");
            std::fflush(stderr);
        }
        // Removes the error value a failed call leaves, so the shared stack does not grow with
        // each failure.
        lua_settop(state, top);
    }
}
