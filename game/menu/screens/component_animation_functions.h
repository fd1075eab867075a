// The C functions with which menu scripts move and animate elements, play image sequences
// and movies on units, and start, pause and stop the subtitles that go with a movie.
//
// Arguments follow the other component functions: element arguments are tables whose
// "__CPOINTER" names a live element, numbers read 0 when they are none, booleans by Lua
// truth, rectangle tables by their raw "x", "y", "width" and "height" (missing ones 0).
// A call that cannot be made (no element, a component where a unit is wanted or the
// reverse, a callback asked for an element without a Lua component above it) changes
// nothing, returns nil and, with the print tag "menu_lua" on, says so in one line.
#pragma once

#include <lua.hpp>

// Registers the animation, movie and subtitle functions as globals of state.
void registerComponentAnimationFunctions(lua_State* state);
// How many functions registerComponentAnimationFunctions registers.
int componentAnimationFunctionCount();
// The name of function i of that list (0 <= i < componentAnimationFunctionCount()).
const char* componentAnimationFunctionName(int i);
