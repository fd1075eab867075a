#include "engine/core/scripting/print_tags.h"

#include <algorithm>
#include <vector>

namespace Ozra {

namespace {

// Main thread only: filled at start-up, read afterwards.
std::vector<std::string>& tagList()
{
    static std::vector<std::string> tags;
    return tags;
}

}  // namespace

bool isPrintfTagEnabled(const std::string& tag)
{
    const auto& tags = tagList();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

void enablePrintfTag(const std::string& tag) { tagList().push_back(tag); }

void enablePrintfTagsFromTable(lua_State* state, int index)
{
    if (!lua_istable(state, index)) return;
    index = lua_absindex(state, index);
    lua_pushnil(state);
    while (lua_next(state, index)) {
        // Only strings and numbers have a text; the copy keeps lua_next's key intact.
        if (lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) {
            lua_pushvalue(state, -1);
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            enablePrintfTag(std::string(text, length));
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
}

void pushPrintfTagsTable(lua_State* state)
{
    const auto& tags = tagList();
    // Stored raw: a metatable a script put on the global table (a strict one raising on names
    // it does not know) has no say, and this runs outside protected mode.
    lua_pushglobaltable(state);
    lua_pushliteral(state, "PrintfTags");
    lua_createtable(state, int(tags.size()), 0);
    for (size_t i = 0; i < tags.size(); ++i) {
        lua_pushlstring(state, tags[i].data(), tags[i].size());
        lua_rawseti(state, -2, int(i + 1));
    }
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

void clearPrintfTagsForTests() { tagList().clear(); }

}  // namespace Ozra
