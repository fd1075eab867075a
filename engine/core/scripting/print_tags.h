// Print tags: named switches for diagnostic output, enabled from "printf_tags"
// of DATA_SCRIPTTESTER in data/config.lua.
#pragma once

#include <lua.hpp>

#include <string>

namespace Ozra {

bool isPrintfTagEnabled(const std::string& tag);
void enablePrintfTag(const std::string& tag);
// Enables every value (keys ignored) of the table at index; a non-table is ignored.
void enablePrintfTagsFromTable(lua_State* state, int index);
// Stores the enabled tags, in the order they were enabled, as the global table "PrintfTags".
void pushPrintfTagsTable(lua_State* state);
void clearPrintfTagsForTests();

}  // namespace Ozra
