/*
 * Lets menu scripts read and change layer nodes, components and units. A binding turns its table
 * arguments into C++ pointers through the small resolvers at the top, which accept an address only
 * while it is known to be live, so a stale table ends in an early return instead of a use of freed
 * memory. References taken for callbacks pass to the component that will call them, which then has
 * to release them. The helpers at the end cut masks, neighbours and callbacks loose from elements
 * about to go; they have to run before the memory is freed and find those links by address.
 */
#include "game/menu/screens/component_functions.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/screens/component_animation_functions.h"
#include "game/menu/text/localisation_manager.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "game/menu/text/subtitle_player.h"

using T_Menu::Component;
using T_Menu::ElemBase;
using T_Menu::LuaComponent;
using T_Menu::PSD_Group;
using T_Menu::PSD_Node;
using T_Menu::Unit;

namespace {

// ---------------------------------------------------------------------------------------
// Arguments

void* cpointer(lua_State* L, int index)
{
    if (!lua_istable(L, index)) return nullptr;
    // A negative index counts from the top, so it has to be made absolute before the key is
    // pushed, or the rawget would look into the wrong slot.
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__CPOINTER");
    lua_rawget(L, index);
    void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return p;
}

// The address is looked up among the live elements before it is used. The cast back from void* is
// right only because the tables are filled with ElemBase pointers, so code that stores
// "__CPOINTER" must convert to ElemBase* first.
ElemBase* element(lua_State* L, int index)
{
    void* p = cpointer(L, index);
    return T_Menu::isLiveElement(p) ? static_cast<ElemBase*>(p) : nullptr;
}

// Kinds from 10 up are Lua components. A unit or a plain component gives null here, just as a dead
// element does.
LuaComponent* component(lua_State* L, int index)
{
    ElemBase* e = element(L, index);
    return e && e->kind() >= 10 ? static_cast<LuaComponent*>(e) : nullptr;
}

// Kind 0 marks a unit; the cast depends on no other class using that number.
Unit* unit(lua_State* L, int index)
{
    ElemBase* e = element(L, index);
    return e && e->kind() == 0 ? static_cast<Unit*>(e) : nullptr;
}

// Nodes use the same "__CPOINTER" key as elements, so what tells them apart is which set of live
// objects is asked.
PSD_Node* node(lua_State* L, int index)
{
    void* p = cpointer(L, index);
    return T_Menu::isLiveNode(p) ? static_cast<PSD_Node*>(p) : nullptr;
}

// A number argument as a float: non-numbers read 0.
float number(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TNUMBER ? float(lua_tonumber(L, index)) : 0.0f;
}

// Truncated toward zero; out of range and NaN clamp (NaN reads 0).
int integer(lua_State* L, int index)
{
    const double v = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0.0;
    if (!(v == v)) return 0;
    // Converting a double outside the range of int is undefined in C++, so both ends are tested
    // before the cast: 3e9 gives 2147483647. The lower bound is written as a subtraction because
    // 2147483648 does not fit an int literal.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

// Booleans by Lua truth: nil and false are false.
bool boolean(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// Numbers are accepted too, and lua_tolstring turns such an argument into a string on the stack
// itself, so a type test made afterwards sees a string. Other types give an empty string. The
// length is kept, so zero bytes inside the text survive.
std::string text(lua_State* L, int index)
{
    std::size_t size = 0;
    const char* s = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER ? lua_tolstring(L, index, &size)
                                                                                          : nullptr;
    return s ? std::string(s, size) : std::string();
}

// Bit i of nilTables belongs to argument i + 1: the calls below pass 2u where argument 2 may be
// nil in place of a table.
bool check(lua_State* L, const char* signature, const char* name, uint32_t nilTables = 0)
{
    return MenuLuaVM::checkArgs(L, signature, name, nilTables);
}

// Dereferences the instance without a test, so it is for use while the VM exists, as it does
// during a call from a script.
MenuLuaVM& vm() { return *MenuLuaVM::instance(); }

// Leaves exactly one value and returns 1 on both paths, so a binding can return the result of this
// call directly.
int pushNode(lua_State* L, PSD_Node* n)
{
    if (!n) {
        lua_pushnil(L);
        return 1;
    }
    vm().pushNodeTable(n);
    return 1;
}

// A raw field: metatables are not asked. A value that is no table has every field 0.
float fieldNumber(lua_State* L, int index, const char* name)
{
    if (!lua_istable(L, index)) return 0.0f;
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    lua_rawget(L, index);
    const float v = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return v;
}

// ---------------------------------------------------------------------------------------
// Layer-tree nodes

int getChildrenNum(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    if (!check(L, "T", "_cpp_GetChildrenNum") || !n) return 0;
    // A live node that is no group answers 0, while a dead one gives no value at all.
    lua_pushinteger(L, n->isGroup() ? lua_Integer(static_cast<PSD_Group*>(n)->children.size()) : 0);
    return 1;
}

int getChildByNum(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    const int i = integer(L, 2);
    if (!check(L, "T,N", "_cpp_GetChildByNum") || !n || !n->isGroup()) return pushNode(L, nullptr);
    const auto& children = static_cast<PSD_Group*>(n)->children;
    // Scripts count layer children from 1, so 1 gives children[0]; 0, a negative number or one
    // past the size gives nil. Testing i >= 1 first keeps a negative value from turning into a
    // huge size_t.
    return pushNode(L, i >= 1 && std::size_t(i) <= children.size() ? children[std::size_t(i) - 1] : nullptr);
}

int getChildByName(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    if (!check(L, "T,S", "_cpp_GetChildByName") || !n || !n->isGroup()) return pushNode(L, nullptr);
    const std::string name = text(L, 2);
    // Looks at direct children only and compares case exactly; where names repeat, the first in
    // list order wins.
    for (PSD_Node* child : static_cast<PSD_Group*>(n)->children)
        if (child->name == name) return pushNode(L, child);
    return pushNode(L, nullptr);
}

int getParent(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    if (!check(L, "T", "_cpp_GetParent") || !n) return pushNode(L, nullptr);
    return pushNode(L, n->parent);
}

int getRect(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    if (!check(L, "T", "_cpp_GetRect") || !n) return pushNode(L, nullptr);
    // The table is a copy of the numbers. A script that changes it has to hand it to setRect
    // before the node changes.
    lua_createtable(L, 0, 4);
    const std::pair<const char*, float> fields[] = {{"x", n->x}, {"y", n->y}, {"width", n->width}, {"height", n->height}};
    for (const auto& [name, value] : fields) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    return 1;
}

int setRect(lua_State* L)
{
    PSD_Node* n = node(L, 1);
    if (!check(L, "T,T", "_cpp_SetRect") || !n) return 0;
    // The four fields are all overwritten, so a table holding only x = 5 moves the node and also
    // sets y, width and height to 0.
    n->x = fieldNumber(L, 2, "x");
    n->y = fieldNumber(L, 2, "y");
    n->width = fieldNumber(L, 2, "width");
    n->height = fieldNumber(L, 2, "height");
    return 0;
}

// ---------------------------------------------------------------------------------------
// Sub-components

// The child as a Lua component's table; no value when there is none.
int pushSubComponent(lua_State* L, Component* child)
{
    if (!child || child->kind() < 10) return 0;
    pushComponentTable(L, child);
    return 1;
}

int getSubComponent(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S", "_cpp_GetSubComponent") || !c) return 0;
    return pushSubComponent(L, c->findChild(text(L, 2)));
}

int hasSubComponent(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S", "_cpp_HasSubComponent") || !c) return 0;
    // Also true for a child of a kind below 10, for which getSubComponent returns no value.
    lua_pushboolean(L, c->findChild(text(L, 2)) != nullptr);
    return 1;
}

int getSubComponentNum(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T", "_cpp_GetSubComponentNum") || !c) return 0;
    lua_pushinteger(L, lua_Integer(c->childNames().size()));
    return 1;
}

int getSubComponentByNum(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    const int i = integer(L, 2);
    // Sub-components count from 0, unlike layer children: with three names, 0 to 2 are valid. The
    // sign is tested before the conversion to size_t.
    if (!check(L, "T,N", "_cpp_GetSubComponentByNum") || !c || i < 0 || std::size_t(i) >= c->childNames().size())
        return 0;
    // The number picks a name and the name picks the child, so the order is that of childNames().
    return pushSubComponent(L, c->findChild(c->childNames()[std::size_t(i)]));
}

// ---------------------------------------------------------------------------------------
// Children made and removed by scripts

int createChildUnit(lua_State* L)
{
    LuaComponent* parent = component(L, 1);
    PSD_Node* n = node(L, 2);
    if (!check(L, "T,T,*", "_cpp_CreateChildUnit") || !parent || !n) {
        lua_pushnil(L);
        return 1;
    }
    const bool noImages = boolean(L, 3);
    // A group gives one unit with the images of its layers, a single layer a unit with its own.
    // With noImages a group makes no unit, whereas a layer still makes one without images.
    Unit* u = n->isGroup() ? parent->addUnitFromGroup(static_cast<PSD_Group*>(n), noImages)
                           : parent->addUnitFromLayer(n, noImages);
    if (u && boolean(L, 4)) u->takeImages();
    // Converted to ElemBase* before it is stored, since element() casts the stored address back to
    // that type.
    vm().pushPointerTable(u ? static_cast<ElemBase*>(u) : nullptr);
    return 1;
}

int createChildComponent(lua_State* L)
{
    LuaComponent* parent = component(L, 1);
    PSD_Node* n = node(L, 2);
    // Arguments 4 and 5 count by being there, not by their value: even an explicit false or nil
    // raises the count and switches the option on.
    const int count = lua_gettop(L);
    if (!check(L, "T,T,S,*", "_cpp_CreateChildComponent") || !parent || !n) {
        lua_pushnil(L);
        return 1;
    }
    const std::string type = text(L, 3);
    if (Ozra::isPrintfTagEnabled("menu_leaks"))
        std::printf("!!!! Create child Component: %s, Parent: %s\n", type.c_str(), parent->tableName().c_str());
    // With a fourth argument a Lua child is registered under its instance table's name, otherwise
    // under the node's name.
    Component* child = parent->createChildComponent(type, n, count >= 4, n->name);
    if (child && count >= 5) child->takeImages();
    if (!child) {
        lua_pushnil(L);
        return 1;
    }
    pushComponentTable(L, child);
    return 1;
}

int deleteChildComponent(lua_State* L)
{
    LuaComponent* parent = component(L, 1);
    LuaComponent* child = component(L, 2);
    if (!check(L, "T,T,*", "_cpp_DeleteChildComponent") || !parent || !child) return 0;
    // The manager queues the deletion, so the child is still there when this call returns to the
    // script.
    parent->deleteChildComponent(child, text(L, 3));
    return 0;
}

int deleteChildUnit(lua_State* L)
{
    LuaComponent* parent = component(L, 1);
    Unit* u = unit(L, 2);
    if (!check(L, "T,T,*", "_cpp_DeleteChildUnit") || !parent || !u) return 0;
    // A unit that is not the parent's stays where it is.
    if (!parent->removeUnit(u)) return 0;
    // The parent has to have given the unit up by now: deleteDetachedUnit clears masks and
    // callbacks but does not touch the parent's own lists.
    u->dropImages();
    deleteDetachedUnit(u);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Appearance

int show(lua_State* L)
{
    ElemBase* e = element(L, 1);
    const int count = lua_gettop(L);
    if (!check(L, "T,B*", "_cpp_Show") || !e) return 0;
    const bool visible = boolean(L, 2);
    // Units change at once. A component does so only with exactly three arguments of which the
    // last is false; otherwise the change is queued with the manager, and a component without a
    // manager stays as it is.
    if (e->kind() == 0 || (count == 3 && lua_type(L, 3) == LUA_TBOOLEAN && !lua_toboolean(L, 3))) {
        e->setVisible(visible);
        return 0;
    }
    auto* c = static_cast<Component*>(e);
    if (c->manager()) c->manager()->queueShow(c, visible);
    return 0;
}

int isVisible(lua_State* L)
{
    ElemBase* e = element(L, 1);
    if (!check(L, "T", "_cpp_IsVisible") || !e) return 0;
    lua_pushboolean(L, e->isVisible());
    return 1;
}

int setAlpha(lua_State* L)
{
    ElemBase* e = element(L, 1);
    if (!check(L, "T,N", "_cpp_SetAlpha") || !e) return 0;
    e->setOpacity(number(L, 2));
    return 0;
}

int getAlpha(lua_State* L)
{
    ElemBase* e = element(L, 1);
    if (!check(L, "T", "_cpp_GetAlpha") || !e) return 0;
    lua_pushnumber(L, e->opacity());
    return 1;
}

int setZ(lua_State* L)
{
    ElemBase* e = element(L, 1);
    if (!check(L, "T,N", "_cpp_SetZ") || !e) return 0;
    e->setDepth(number(L, 2));
    return 0;
}

int setMask(lua_State* L)
{
    Unit* u = unit(L, 1);
    Unit* mask = unit(L, 2);
    // Nil takes the mask away, but a table that names no live unit is refused, so a stale mask
    // argument cannot clear the present one by accident. A unit cannot mask itself.
    if (!check(L, "T,T", "_cpp_SetMask", 2u) || !u || (!mask && !lua_isnil(L, 2)) || mask == u) return 0;
    Unit* previous = u->setMask(mask);
    // The previous mask goes only when nothing else holds it: its parent must give it up.
    if (previous && previous != mask) {
        // removeUnit succeeds only for the component that lists the unit, so a mask without such
        // an owner stays alive. If the old mask also masked other units, deleteDetachedUnit takes
        // it from them as well.
        Component* owner = previous->component();
        if (owner && owner->kind() >= 10 && static_cast<LuaComponent*>(owner)->removeUnit(previous)) {
            previous->dropImages();
            deleteDetachedUnit(previous);
        }
    }
    return 0;
}

int setFullscreenStretch(lua_State* L)
{
    Unit* u = unit(L, 1);
    if (!check(L, "T,B", "_cpp_SetFullscreenStretch") || !u) return 0;
    u->setFullscreenStretch(boolean(L, 2));
    return 0;
}

// ---------------------------------------------------------------------------------------
// Focus and input

template <Component::Side side>
int setNeighbour(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    LuaComponent* neighbour = component(L, 2);
    // Nil clears the link on this side; a table that names no live Lua component is refused and
    // the link stays.
    if (!check(L, "T,T", "_cpp_SetNeighbour", 2u) || !c || (!neighbour && !lua_isnil(L, 2))) return 0;
    c->setNeighbour(side, neighbour);
    return 0;
}

int setFocus(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,N,N,B", "_cpp_SetFocus") || !c) return 0;
    Component::setFocusFrom(c, boolean(L, 4), integer(L, 2), integer(L, 3));
    return 0;
}

int isFocused(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T", "_cpp_IsFocused") || !c) return 0;
    lua_pushboolean(L, c->isFocused());
    return 1;
}

int makeFocusable(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,*", "_cpp_MakeFocusable") || !c) return 0;
    // A boolean goes in as the flag with the index kNotFocusable, a number switches the flag on
    // and becomes the index. Other types change nothing.
    if (lua_type(L, 2) == LUA_TBOOLEAN)
        c->setFocusIndex(lua_toboolean(L, 2) != 0, Component::kNotFocusable);
    else if (lua_type(L, 2) == LUA_TNUMBER)
        c->setFocusIndex(true, integer(L, 2));
    return 0;
}

int enable(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,B", "_cpp_Enable") || !c) return 0;
    c->setEnabled(boolean(L, 2));
    return 0;
}

int isEnabled(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T", "_cpp_IsEnabled") || !c) return 0;
    lua_pushboolean(L, c->isEnabled());
    return 1;
}

int lockFocusForMouse(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,B*", "_cpp_LockFocusForMouse") || !c) return 0;
    c->focusLockedForMouse = boolean(L, 2);
    return 0;
}

int registerAsCursor(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    const int count = lua_gettop(L);
    if (!check(L, "T,B,N,*", "_cpp_RegisterAsCursor") || !c) return 0;
    if (!boolean(L, 2)) {
        c->registerAsCursor(false, integer(L, 3), Ozra::float3x4::identity());
        return 0;
    }
    // Switching a cursor on needs a live element as argument 4 and exactly four arguments; its
    // local transform is the offset. Without it nothing is registered, while switching off above
    // needs no element.
    ElemBase* offset = count == 4 ? element(L, 4) : nullptr;
    if (offset) c->registerAsCursor(true, integer(L, 3), offset->localTransform());
    return 0;
}

// ---------------------------------------------------------------------------------------
// Text

int setText(lua_State* L)
{
    Unit* u = unit(L, 1);
    if (!check(L, "T,S", "_cpp_SetText") || !u) return 0;
    u->setText(narrowToWide(text(L, 2)));
    return 0;
}

int setTextStyle(lua_State* L)
{
    Unit* u = unit(L, 1);
    if (!check(L, "T,S", "_cpp_SetTextStyle") || !u) return 0;
    // Lowered before it is handed on, so scripts may write style names in either case.
    u->setTextStyle(menuToLower(text(L, 2)));
    return 0;
}

int setHAlign(lua_State* L)
{
    Unit* u = unit(L, 1);
    if (!check(L, "T,N", "_cpp_SetHAlign") || !u) return 0;
    u->setHorizontalAlignment(integer(L, 2));
    return 0;
}

int setVAlign(lua_State* L)
{
    Unit* u = unit(L, 1);
    if (!check(L, "T,N", "_cpp_SetVAlign") || !u) return 0;
    u->setVerticalAlignment(integer(L, 2));
    return 0;
}

int getHeight(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T", "_cpp_GetHeight") || !c || c->units().empty()) {
        lua_pushnil(L);
        return 1;
    }
    // Takes the greatest text height among the component's own units; those of child components do
    // not count. The test above makes front() valid, and a component without units gives nil.
    float height = c->units().front()->textHeight();
    for (const Unit* u : c->units()) height = std::max(height, u->textHeight());
    lua_pushnumber(L, height);
    return 1;
}

int checkText(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S", "_cpp_CheckText") || !c) return 0;
    LocalisationManager* loc = c->manager() ? c->manager()->localisation() : nullptr;
    // A key that exists but has an empty text counts as missing, and so does any key while there
    // is no localisation manager.
    lua_pushboolean(L, loc && loc->hasText(text(L, 2)) && !loc->getText(text(L, 2)).empty());
    return 1;
}

// ---------------------------------------------------------------------------------------
// Scripting links

int connect(lua_State* L)
{
    if (!check(L, "T,T,S,F", "_cpp_Connect") || !lua_isfunction(L, 4)) return 0;
    // The receiver need not be a live component unless it is also the sender: table 1 is kept just
    // as the first argument for the handler.
    LuaComponent* receiver = component(L, 1);
    LuaComponent* sender = nullptr;
    if (lua_istable(L, 2)) {
        lua_pushliteral(L, "__IS_TMENU");
        lua_rawget(L, 2);
        const bool isTmenu = lua_toboolean(L, -1);
        lua_pop(L, 1);
        // A second table with a true "__IS_TMENU" stands for the receiver itself, so such a
        // connection is stored with the component that made it.
        sender = isTmenu ? receiver : component(L, 2);
    }
    if (!sender) return 0;
    MenuLuaVM& v = vm();
    // The sender's script owns both references from here on and gives them back when it is muted
    // or destroyed.
    sender->script().addConnection(text(L, 3), v.ref(1), v.ref(4));
    return 0;
}

int signal(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S,*", "_cpp_Signal") || !c) return 0;
    // What follows the component and the name goes to the handlers: a call with two more values
    // has a top of 4 and so extra is 2.
    const int extra = std::max(0, lua_gettop(L) - 2);
    traceMenuScript(c->tableName(), "signal", text(L, 2));
    const std::vector<LuaComponentScript::Handler>* handlers = c->script().connectionHandlers(text(L, 2));
    if (!handlers) return 0;
    // Handlers may connect more: call the ones present now, by copy.
    const std::vector<LuaComponentScript::Handler> calls = *handlers;
    const std::string what = c->tableName() + " handler of signal \"" + text(L, 2) + "\"";
    // The handlers all take the same extra values from the top of the stack, so nothing may be
    // left pushed above them before or during this loop.
    for (const LuaComponentScript::Handler& h : calls) vm().callRef(h.self, h.function, extra, what.c_str());
    return 0;
}

int addTimeCallback(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    const int count = lua_gettop(L);
    if (!check(L, "T,F,N,*", "_cpp_AddTimeCallback") || !c || !lua_isfunction(L, 2)) return 0;
    const float delay = number(L, 3);
    // Tested before any reference is made, so an early return leaves nothing to release. Written
    // this way, NaN fails too.
    if (!(delay > 0.0f)) return 0;
    MenuLuaVM& v = vm();
    // An argument of -2 means that there is none: callCallback leaves the value out then.
    LuaCallbackRef ref{v.ref(1), v.ref(2), -2};
    if (count >= 4) ref.argument = v.ref(4);
    // A fifth argument takes the place of the component as self, so the reference made for table 1
    // has to go back first.
    if (count >= 5) {
        v.unref(ref.self);
        ref.self = v.ref(5);
    }
    c->addTimeCallback(delay, ref.self, ref.function, ref.argument);
    return 0;
}

int removeAllCallbacks(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T", "_cpp_RemoveAllCallbacks") || !c) return 0;
    c->cancelTimeCallbacks();
    return 0;
}

int playFunction(lua_State* L)
{
    const int count = lua_gettop(L);
    if (!lua_istable(L, 1)) return 0;
    lua_pushliteral(L, "__PARENT");
    lua_rawget(L, 1);
    void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pushliteral(L, "__SOUND_ID");
    lua_rawget(L, 1);
    const int index = lua_type(L, -1) == LUA_TNUMBER ? integer(L, -1) : -1;
    lua_pop(L, 2);
    ElemBase* e = T_Menu::isLiveElement(p) ? static_cast<ElemBase*>(p) : nullptr;
    // The sound table outlives neither rule nor component: an index of -1 or a "__PARENT" that is
    // no longer a live Lua component makes Play do nothing.
    if (index == -1 || !e || e->kind() < 10) return 0;
    auto* c = static_cast<LuaComponent*>(e);
    const float volume = count >= 4 ? number(L, 4) : 1.0f;
    const int group = count == 5 ? integer(L, 5) : -1;
    // Started before the callback is stored, because the callback is kept under the handle that
    // this returns.
    const int32_t handle = c->playSound(index, volume, group);
    if (count >= 2 && lua_isfunction(L, 2)) {
        MenuLuaVM& v = vm();
        pushComponentTable(L, c);
        const int self = v.ref(-1);
        // ref() leaves the value on the stack, so the component's table is popped here.
        lua_pop(L, 1);
        const int argument = count >= 3 && !lua_isnil(L, 3) ? v.ref(3) : -2;
        c->addSoundCallback(handle, self, v.ref(2), argument);
    }
    return 0;
}

int loadSound(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S,B", "_cpp_LoadSound") || !c) {
        lua_pushnil(L);
        return 1;
    }
    const int index = c->addSound(text(L, 2), boolean(L, 3));
    lua_createtable(L, 0, 4);
    // A null address, so that the sound table is not taken for an element or a node; the component
    // goes under "__PARENT" instead.
    lua_pushlightuserdata(L, nullptr);
    lua_setfield(L, -2, "__CPOINTER");
    lua_pushcfunction(L, playFunction);
    lua_setfield(L, -2, "Play");
    lua_pushlightuserdata(L, static_cast<ElemBase*>(c));
    lua_setfield(L, -2, "__PARENT");
    lua_pushinteger(L, index);
    lua_setfield(L, -2, "__SOUND_ID");
    return 1;
}

// Registration, count and names by index are all read from this list, so a new binding needs just
// its line here. The four neighbour entries share one template, because a lua_CFunction has no
// room for a side.
const luaL_Reg kFunctions[] = {
    {"_cpp_GetChildrenNum", getChildrenNum},
    {"_cpp_GetChildByNum", getChildByNum},
    {"_cpp_GetChildByName", getChildByName},
    {"_cpp_GetParent", getParent},
    {"_cpp_GetRect", getRect},
    {"_cpp_SetRect", setRect},
    {"_cpp_GetSubComponent", getSubComponent},
    {"_cpp_HasSubComponent", hasSubComponent},
    {"_cpp_GetSubComponentNum", getSubComponentNum},
    {"_cpp_GetSubComponentByNum", getSubComponentByNum},
    {"_cpp_CreateChildUnit", createChildUnit},
    {"_cpp_CreateChildComponent", createChildComponent},
    {"_cpp_DeleteChildComponent", deleteChildComponent},
    {"_cpp_DeleteChildUnit", deleteChildUnit},
    {"_cpp_Show", show},
    {"_cpp_IsVisible", isVisible},
    {"_cpp_SetAlpha", setAlpha},
    {"_cpp_GetAlpha", getAlpha},
    {"_cpp_SetZ", setZ},
    {"_cpp_SetMask", setMask},
    {"_cpp_SetFullscreenStretch", setFullscreenStretch},
    {"_cpp_SetLeft", setNeighbour<Component::kLeftSide>},
    {"_cpp_SetRight", setNeighbour<Component::kRightSide>},
    {"_cpp_SetUp", setNeighbour<Component::kUpSide>},
    {"_cpp_SetDown", setNeighbour<Component::kDownSide>},
    {"_cpp_SetFocus", setFocus},
    {"_cpp_IsFocused", isFocused},
    {"_cpp_MakeFocusable", makeFocusable},
    {"_cpp_Enable", enable},
    {"_cpp_IsEnabled", isEnabled},
    {"_cpp_LockFocusForMouse", lockFocusForMouse},
    {"_cpp_RegisterAsCursor", registerAsCursor},
    {"_cpp_SetText", setText},
    {"_cpp_SetTextStyle", setTextStyle},
    {"_cpp_SetHAlign", setHAlign},
    {"_cpp_SetVAlign", setVAlign},
    {"_cpp_GetHeight", getHeight},
    {"_cpp_CheckText", checkText},
    {"_cpp_Connect", connect},
    {"_cpp_Signal", signal},
    {"_cpp_AddTimeCallback", addTimeCallback},
    {"_cpp_RemoveAllCallbacks", removeAllCallbacks},
    {"_cpp_LoadSound", loadSound},
};

}  // namespace

void registerComponentFunctions(lua_State* state)
{
    for (const luaL_Reg& f : kFunctions) {
        lua_pushcfunction(state, f.func);
        menuRawSetGlobal(state, f.name);
    }
    // Own functions come first and the animation ones after them, the order that
    // componentFunctionName relies on.
    registerComponentAnimationFunctions(state);
}

int componentFunctionCount() { return int(std::size(kFunctions)) + componentAnimationFunctionCount(); }
const char* componentFunctionName(int i)
{
    const int own = int(std::size(kFunctions));
    // With the 43 entries above, index 42 gives "_cpp_LoadSound" and index 43 becomes index 0 of
    // the animation functions.
    return i < own ? kFunctions[i].name : componentAnimationFunctionName(i - own);
}

int getScreenFunction(lua_State* L)
{
    LuaComponent* c = component(L, 1);
    if (!check(L, "T,S", "GetScreen") || !c || !c->manager()) {
        lua_pushnil(L);
        return 1;
    }
    // An unknown screen needs no test of its own, as pushComponentTable turns a null pointer into
    // nil.
    pushComponentTable(L, c->manager()->getScreen(text(L, 2)));
    return 1;
}

void pushComponentTable(lua_State* L, ElemBase* e)
{
    if (!e || e->kind() < 10) {
        lua_pushnil(L);
        return;
    }
    menuRawGetGlobal(L, static_cast<LuaComponent*>(e)->tableName().c_str());
    // Whatever the global holds, exactly one value stays on the stack: the table, or nil in its
    // place.
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

void deleteDetachedUnit(Unit* unit)
{
    // Links to a unit can sit anywhere, in masks of other units and in callback maps of any Lua
    // component, so the whole set of live elements is walked.
    for (ElemBase* e : T_Menu::liveElements()) {
        if (e->kind() == 0) {
            auto* u = static_cast<Unit*>(e);
            if (u->mask() == unit) u->setMask(nullptr);
        } else if (e->kind() >= 10) {
            static_cast<LuaComponent*>(e)->forgetElement(unit);
        }
    }
    // Last, because the loop above still compares against this address.
    T_Menu::UnitDeletionGuard::deleteUnit(unit);
}

namespace {

// Gathers the component itself, its units and, through recursion, all that lies below its child
// components. Units have no children and end the descent.
void collectSubtree(Component* c, std::set<const ElemBase*>& out)
{
    out.insert(c);
    for (ElemBase* child : c->children()) {
        if (child->kind() == 0)
            out.insert(child);
        else
            collectSubtree(static_cast<Component*>(child), out);
    }
}

}  // namespace

void forgetComponentLinks(Component* component)
{
    std::set<const ElemBase*> subtree;
    collectSubtree(component, subtree);
    for (ElemBase* e : T_Menu::liveElements()) {
        // Links between two members of the subtree are left alone, since both ends go away
        // together.
        if (subtree.count(e)) continue;
        if (e->kind() == 0) {
            auto* u = static_cast<Unit*>(e);
            // The set never holds null, so a unit without a mask is not touched; the same goes for
            // an empty neighbour slot below.
            if (subtree.count(u->mask())) u->setMask(nullptr);
            continue;
        }
        auto* c = static_cast<Component*>(e);
        // Relies on the four sides having the values 0 to 3.
        for (int side = 0; side < 4; ++side)
            if (subtree.count(c->neighbour(Component::Side(side)))) c->setNeighbour(Component::Side(side), nullptr);
        if (e->kind() >= 10)
            for (const ElemBase* gone : subtree) static_cast<LuaComponent*>(e)->forgetElement(gone);
    }
}
