// The profile's functions in the menu's Lua state ("setFreeSkillPoints" ... "GetControllerLayout").
// Each acts on PlayersData::instance, checks its arguments' types (numbers finite, truncated
// toward zero and held at the int32 bounds; names texts) and, on a wrong call, does nothing and
// returns nothing (a getter nil). None raises a script error.
#pragma once

#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

using PlayerMenuFunctions = std::vector<std::pair<std::string, lua_CFunction>>;

// The 22 functions by name, for the program to hand to the menu.
const PlayerMenuFunctions& playersDataMenuFunctions();
