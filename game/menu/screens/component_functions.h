// The C functions menu scripts call on layer-tree nodes, components and units
// ("_cpp_" globals) and "GetScreen", which the manager hands to every screen's table.
//
// Element and node arguments are checked: a table whose "__CPOINTER" names no live
// element (or node) of the class a function needs makes the call return nil or no
// value and change nothing.
#pragma once

#include <lua.hpp>

namespace T_Menu {
class Component;
class ElemBase;
class Unit;
}  // namespace T_Menu

// Registers the "_cpp_" component functions as globals of state, the animation, movie and
// subtitle ones (component_animation_functions.h) among them.
void registerComponentFunctions(lua_State* state);
// How many functions registerComponentFunctions registers.
int componentFunctionCount();
// The name of function i of the registered list (0 <= i < componentFunctionCount()).
const char* componentFunctionName(int i);

// GetScreen(component, screen name): the screen's table, or nil.
int getScreenFunction(lua_State* state);

// Pushes a Lua component's instance table; nil for null, a unit or a missing table.
void pushComponentTable(lua_State* state, T_Menu::ElemBase* element);

// A unit that was taken out of its parent is going away: it stops being any unit's mask,
// callbacks kept for it are dropped; then it is deleted.
void deleteDetachedUnit(T_Menu::Unit* unit);
// A component is going away: nothing outside it keeps it or its elements as a neighbour,
// a mask or a callback's element.
void forgetComponentLinks(T_Menu::Component* component);
