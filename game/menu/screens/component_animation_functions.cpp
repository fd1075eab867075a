/*
 * Gives menu scripts their functions for animating and placing elements and for playing movies and
 * subtitles. Each one checks its arguments against a signature, turns the element tables into live
 * C++ objects and only then acts; a refused call answers nil. Callbacks are stored as Lua registry
 * references with the element's parent component, which is looked up before anything starts, so a
 * call that cannot keep its callback changes nothing. One table of names and functions feeds the
 * registration and the two query functions at the end.
 */
#include "game/menu/screens/component_animation_functions.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/scripting/print_tags.h"
#include "engine/core/startup/startup_config.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"
#include "game/menu/screens/component_functions.h"
#include "game/menu/screens/lua_component.h"
#include "game/menu/screens/menu_lua_vm.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/text/subtitle_player.h"

using T_Menu::AnimatedElem;
using T_Menu::Component;
using T_Menu::ElemBase;
using T_Menu::LuaComponent;
using T_Menu::Unit;

namespace {

// ---------------------------------------------------------------------------------------
// Arguments

// One line for the script's author: where the call came from, the function, what was wrong.
void say(lua_State* L, const char* function, const std::string& what)
{
    // Silent unless the "menu_lua" print tag is on; the caller is refused either way.
    if (Ozra::isPrintfTagEnabled("menu_lua"))
        std::printf("%s%s: %s\n", MenuLuaVM::where(L, 1).c_str(), function, what.c_str());
}

// A call that could not be made returns nil.
int refused(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

bool check(lua_State* L, const char* signature, const char* function)
{
    return MenuLuaVM::checkArgs(L, signature, function);
}

ElemBase* liveElement(lua_State* L, int index)
{
    if (!lua_istable(L, index)) return nullptr;
    // Made absolute because the push below shifts relative indexes: -1 would then mean the key,
    // not the table.
    index = lua_absindex(L, index);
    lua_pushliteral(L, "__CPOINTER");
    // A raw read, so no metamethod can supply the pointer. It is taken only as light userdata and
    // checked by isLiveElement before the cast, since a script can hold on to the table longer
    // than the element lives.
    lua_rawget(L, index);
    void* p = lua_type(L, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    return T_Menu::isLiveElement(p) ? static_cast<ElemBase*>(p) : nullptr;
}

// Kind 0 is a unit and 10 or more a Lua component. Kinds between them are neither, which is why
// componentArgument has a message of its own for them.
bool isUnit(const ElemBase* e) { return e->kind() == 0; }
bool isLuaComponent(const ElemBase* e) { return e->kind() >= 10; }

std::string argumentText(int index) { return "argument " + std::to_string(index); }

// The element of argument index; null (said) when it holds none. Units and Lua components
// are all the elements there are while the menu runs.
AnimatedElem* elementArgument(lua_State* L, int index, const char* function)
{
    ElemBase* e = liveElement(L, index);
    if (!e) {
        say(L, function, argumentText(index) + " holds no element");
        return nullptr;
    }
    return static_cast<AnimatedElem*>(e);
}

Unit* unitArgument(lua_State* L, int index, const char* function)
{
    AnimatedElem* e = elementArgument(L, index, function);
    // A null was already reported by elementArgument and passes through without a second message.
    if (e && !isUnit(e)) {
        say(L, function, argumentText(index) + " is a component, not a unit");
        return nullptr;
    }
    return static_cast<Unit*>(e);
}

LuaComponent* componentArgument(lua_State* L, int index, const char* function)
{
    AnimatedElem* e = elementArgument(L, index, function);
    if (e && !isLuaComponent(e)) {
        say(L, function, argumentText(index) + (isUnit(e) ? " is a unit, not a component" : " is no Lua component"));
        return nullptr;
    }
    return static_cast<LuaComponent*>(e);
}

float number(lua_State* L, int index)
{
    // The type test keeps numeric strings out: lua_tonumber alone would turn "2" into 2, here it
    // reads 0.
    return lua_type(L, index) == LUA_TNUMBER ? float(lua_tonumber(L, index)) : 0.0f;
}

// A duration that is no finite number of zero or more seconds reads 0 (one main-loop step):
// a playback whose progress could never reach its end would hold its element, and the
// callback waiting for that end, for good.
float duration(lua_State* L, int index)
{
    const float d = number(L, index);
    return std::isfinite(d) && d >= 0.0f ? d : 0.0f;
}

// By Lua's rule only false, nil and a missing argument are false; 0 and the empty string are true.
bool boolean(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

std::string text(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return std::string();
    std::size_t size = 0;
    // lua_tolstring turns a number on the stack into a string in place, so number() on the same
    // index would read 0 afterwards.
    const char* s = lua_tolstring(L, index, &size);
    return std::string(s, size);
}

// The subtitles of a movie go by its file name up to the first ".".
std::string subtitleKey(lua_State* L, int index)
{
    std::string key = text(L, index);
    // "intro.en.ogv" gives "intro"; a name without a dot is kept whole. Start, pause and release
    // all shorten the name this way, so they agree on the key even if only one call passes the
    // extension.
    const std::size_t dot = key.find('.');
    if (dot != std::string::npos) key.resize(dot);
    return key;
}

float rectField(lua_State* L, int index, const char* name)
{
    // Absolute for the same reason as in liveElement: the field name is pushed before the table is
    // read.
    index = lua_absindex(L, index);
    lua_pushstring(L, name);
    lua_rawget(L, index);
    const float v = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return v;
}

MenuRect rectArgument(lua_State* L, int index)
{
    if (!lua_istable(L, index)) return {0, 0, 0, 0};
    return {rectField(L, index, "x"), rectField(L, index, "y"), rectField(L, index, "width"),
            rectField(L, index, "height")};
}

// A screen rectangle in the frame the element's local transform works in: a component's
// parent frame is its parent's layer-tree node, a unit's its parent's rectangle.
MenuRect inParentFrame(const ElemBase& e, const MenuRect& r)
{
    const ElemBase* parent = e.parent();
    if (!parent) return r;
    if (!isUnit(&e) && !isUnit(parent)) {
        // The cast holds because the test above ruled out a unit as parent. A parent component
        // without a node falls through to its plain rectangle.
        const T_Menu::PSD_Node* node = static_cast<const Component*>(parent)->node();
        if (node) return rectInFrame({node->x, node->y, node->width, node->height}, r);
    }
    return rectInFrame(parent->rect(), r);
}

// -1 for nil or nothing, else a new registry reference to the value.
int refAt(lua_State* L, int index)
{
    if (lua_isnoneornil(L, index)) return -1;
    // luaL_ref pops what it stores, so a copy is pushed and the argument stays in place for later
    // reads. The -1 for nil, like the -2 for an argument not given, is a value luaL_unref ignores.
    lua_pushvalue(L, index);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A reference to a component's instance table (-1 when it has none).
int tableRef(lua_State* L, LuaComponent* c)
{
    pushComponentTable(L, c);
    const int ref = refAt(L, -1);
    // refAt stored a copy, so the pushed table still has to be popped to leave the stack as it
    // was.
    lua_pop(L, 1);
    return ref;
}

// The Lua component that keeps the element's callbacks: its parent; null (said) when the
// element has no Lua component above it.
LuaComponent* callbackKeeper(lua_State* L, const ElemBase& e, const char* function)
{
    ElemBase* parent = e.parent();
    if (parent && isLuaComponent(parent)) return static_cast<LuaComponent*>(parent);
    say(L, function, "a callback needs a Lua component above the element, and there is none");
    return nullptr;
}

// Where a callback's first value comes from.
enum class Self { kArgumentOne, kParentTable };

// Records function(self, animation name [, argument]) for the element's next finished animation.
void recordAnimationCallback(lua_State* L, LuaComponent& keeper, ElemBase& e, int function, int argument,
                             int selfArgument, Self fallback)
{
    LuaCallbackRef ref;
    ref.function = refAt(L, function);
    // An index of 0 means the script passed no extra argument, recorded as -2; an explicit nil is
    // recorded as -1, so the two stay distinct.
    ref.argument = argument > 0 ? refAt(L, argument) : -2;
    if (selfArgument > 0)
        ref.self = refAt(L, selfArgument);
    else
        ref.self = fallback == Self::kArgumentOne ? refAt(L, 1) : tableRef(L, &keeper);
    // The registry references go to the keeper here; nothing in this function releases them.
    keeper.setAnimationCallback(&e, ref);
}

// ---------------------------------------------------------------------------------------
// Animation and placement

int startAnimation(lua_State* L)
{
    const char* name = "_cpp_StartAnimation";
    const int count = lua_gettop(L);
    if (!check(L, "T,S,N,T,*", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    LuaComponent* keeper = nullptr;
    // The mere presence of a fifth argument asks for a callback, even if it is nil. Refusing
    // before the start leaves the element as it was.
    if (count >= 5 && !(keeper = callbackKeeper(L, *e, name))) return refused(L);
    e->startAnimationToRect(inParentFrame(*e, rectArgument(L, 4)), text(L, 2), duration(L, 3));
    if (keeper) {
        // A unit's callback always gets its parent's table.
        const bool unit = isUnit(e);
        // Argument 5 is the function, 6 its extra argument, 7 its self. A component called with
        // six arguments gets argument 1 as self; for a unit, argument 7 is ignored.
        recordAnimationCallback(L, *keeper, *e, 5, count >= 6 ? 6 : 0, !unit && count >= 7 ? 7 : 0,
                                unit ? Self::kParentTable : Self::kArgumentOne);
    }
    return 0;
}

int startAnimationInPlace(lua_State* L)
{
    const char* name = "_cpp_StartAnimationInPlace";
    const int count = lua_gettop(L);
    if (!check(L, "T,S,N,*", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    LuaComponent* keeper = nullptr;
    if (count >= 4 && !(keeper = callbackKeeper(L, *e, name))) return refused(L);
    // The last two values, which _cpp_AdvancedStartAnimationInPlace takes from the script, are
    // fixed at -1 here.
    e->startAnimationInPlace(text(L, 2), duration(L, 3), -1.0f, -1.0f);
    if (keeper)
        recordAnimationCallback(L, *keeper, *e, 4, count >= 5 ? 5 : 0, count >= 6 ? 6 : 0,
                                isUnit(e) ? Self::kParentTable : Self::kArgumentOne);
    return 0;
}

int advancedStartAnimationInPlace(lua_State* L)
{
    const char* name = "_cpp_AdvancedStartAnimationInPlace";
    const int count = lua_gettop(L);
    if (!check(L, "T,S,N,N,N*", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    LuaComponent* keeper = nullptr;
    if (count >= 6 && !(keeper = callbackKeeper(L, *e, name))) return refused(L);
    e->startAnimationInPlace(text(L, 2), duration(L, 3), number(L, 4), number(L, 5));
    // Self is always the parent's table here, for components as well as units, and the script
    // cannot choose another.
    if (keeper) recordAnimationCallback(L, *keeper, *e, 6, count >= 7 ? 7 : 0, 0, Self::kParentTable);
    return 0;
}

int setAnimFrame(lua_State* L)
{
    const char* name = "_cpp_SetAnimFrame";
    if (!check(L, "T,S,N", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    e->setAnimationFrame(text(L, 2), number(L, 3));
    return 0;
}

int stopCurrentAnimation(lua_State* L)
{
    const char* name = "_cpp_StopCurrentAnimation";
    if (!check(L, "T", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    lua_pushnumber(L, e->stopAnimation());
    return 1;
}

int getAnimationProgress(lua_State* L)
{
    const char* name = "_cpp_GetAnimationProgress";
    if (!check(L, "T", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    lua_pushnumber(L, e->animationProgress());
    return 1;
}

int reposition(lua_State* L)
{
    const char* name = "_cpp_Reposition";
    if (!check(L, "T,T", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    // The script gives a screen rectangle, while the transform works in the parent's frame, so it
    // is converted first.
    e->setTransformFromRect(inParentFrame(*e, rectArgument(L, 2)));
    return 0;
}

int resetOffset(lua_State* L)
{
    const char* name = "_cpp_ResetOffset";
    if (!check(L, "T", name)) return refused(L);
    AnimatedElem* e = elementArgument(L, 1, name);
    if (!e) return refused(L);
    // The source rectangle is used as it stands, without the conversion that _cpp_Reposition
    // applies to a script's rectangle.
    e->setTransformFromRect(e->sourceRect());
    return 0;
}

int playStopMotionAnimation(lua_State* L)
{
    const char* name = "_cpp_PlayStopMotionAnimation";
    if (!check(L, "T,N", name)) return refused(L);
    Unit* u = unitArgument(L, 1, name);
    if (!u) return refused(L);
    u->playImageSequence(duration(L, 2));
    return 0;
}

int doOnlyAnimations(lua_State* L)
{
    const char* name = "_cpp_DoOnlyAnimations";
    if (!check(L, "T,B", name)) return refused(L);
    LuaComponent* c = componentArgument(L, 1, name);
    if (!c) return refused(L);
    c->setDoOnlyAnimations(boolean(L, 2));
    return 0;
}

// ---------------------------------------------------------------------------------------
// Movies

int playMovieFromBegin(lua_State* L)
{
    const char* name = "_cpp_PlayMovieFromBegin";
    const int count = lua_gettop(L);
    if (!check(L, "T,S,*", name)) return refused(L);
    Unit* u = unitArgument(L, 1, name);
    if (!u) return refused(L);
    LuaComponent* keeper = nullptr;
    if (count >= 3 && !(keeper = callbackKeeper(L, *u, name))) return refused(L);
    u->playMovie(text(L, 2), count >= 4 && boolean(L, 4));
    // Without a callback argument the function ends here and does not touch a movie callback kept
    // from an earlier call.
    if (!keeper) return 0;
    if (u->movieSlot() < 0 || Ozra::noMovies()) {
        // Nothing opened (no such file, or movies are off): no end will ever be reported, so
        // the callback asked for now would never run; it is not kept, nor the one it replaces.
        keeper->forgetMovieCallback(u);
        return 0;
    }
    LuaCallbackRef ref;
    // A movie callback's self is always the parent component's table, never a value from the
    // script.
    ref.self = tableRef(L, keeper);
    ref.function = refAt(L, 3);
    // Argument 4 also went to playMovie as a truth value. With exactly four arguments it is handed
    // to the callback too; with five or more, no argument is recorded.
    ref.argument = count == 4 ? refAt(L, 4) : -2;
    keeper->setMovieCallback(u, ref);
    return 0;
}

int pauseMovie(lua_State* L)
{
    const char* name = "_cpp_PauseMovie";
    if (!check(L, "T,B", name)) return refused(L);
    Unit* u = unitArgument(L, 1, name);
    if (!u) return refused(L);
    u->pauseMovie(boolean(L, 2));
    return 0;
}

int setMovieVolume(lua_State* L)
{
    const char* name = "_cpp_SetMovieVolume";
    if (!check(L, "T,N", name)) return refused(L);
    Unit* u = unitArgument(L, 1, name);
    if (!u) return refused(L);
    u->setMovieVolume(number(L, 2));
    return 0;
}

int releaseMovie(lua_State* L)
{
    const char* name = "_cpp_ReleaseMovie";
    if (!check(L, "T,T,S", name)) return refused(L);
    LuaComponent* c = componentArgument(L, 1, name);
    if (!c) return refused(L);
    Unit* u = unitArgument(L, 2, name);
    if (!u) return refused(L);
    // The subtitles are stopped first, while the unit still has the movie that _cpp_StartSubtitles
    // passes to the player. The component in argument 1 only leads to the manager; without a
    // manager the movie is still released.
    if (MenuManager* manager = c->manager()) manager->subtitlePlayer().stop(subtitleKey(L, 3));
    u->releaseMovie();
    return 0;
}

// ---------------------------------------------------------------------------------------
// Subtitles

int startSubtitles(lua_State* L)
{
    const char* name = "_cpp_StartSubtitles";
    if (!check(L, "T,T,T,S", name)) return refused(L);
    LuaComponent* c = componentArgument(L, 1, name);
    if (!c) return refused(L);
    Unit* target = unitArgument(L, 2, name);
    if (!target) return refused(L);
    Unit* movieUnit = unitArgument(L, 3, name);
    if (!movieUnit) return refused(L);
    // Argument 2 is the unit passed as the subtitles' target, argument 3 the one whose movie goes
    // with them; they may be different units. A component without a manager makes this a silent
    // no-op that still counts as a successful call.
    if (MenuManager* manager = c->manager())
        manager->subtitlePlayer().start(subtitleKey(L, 4), target, movieUnit->movie());
    return 0;
}

int pauseSubtitles(lua_State* L)
{
    const char* name = "_cpp_PauseSubtitles";
    if (!check(L, "T,T,S,B", name)) return refused(L);
    LuaComponent* c = componentArgument(L, 1, name);
    if (!c) return refused(L);
    Unit* target = unitArgument(L, 2, name);
    if (!target) return refused(L);
    if (MenuManager* manager = c->manager()) manager->subtitlePlayer().pause(subtitleKey(L, 3), target, boolean(L, 4));
    return 0;
}

// The single list behind registration, count and names: an entry added here reaches all three. The
// names are string literals, so the pointers handed out stay valid for the whole run.
const luaL_Reg kFunctions[] = {
    {"_cpp_StartAnimation", startAnimation},
    {"_cpp_StartAnimationInPlace", startAnimationInPlace},
    {"_cpp_AdvancedStartAnimationInPlace", advancedStartAnimationInPlace},
    {"_cpp_SetAnimFrame", setAnimFrame},
    {"_cpp_StopCurrentAnimation", stopCurrentAnimation},
    {"_cpp_GetAnimationProgress", getAnimationProgress},
    {"_cpp_Reposition", reposition},
    {"_cpp_ResetOffset", resetOffset},
    {"_cpp_PlayStopMotionAnimation", playStopMotionAnimation},
    {"_cpp_DoOnlyAnimations", doOnlyAnimations},
    {"_cpp_PlayMovieFromBegin", playMovieFromBegin},
    {"_cpp_PauseMovie", pauseMovie},
    {"_cpp_SetMovieVolume", setMovieVolume},
    {"_cpp_ReleaseMovie", releaseMovie},
    {"_cpp_StartSubtitles", startSubtitles},
    {"_cpp_PauseSubtitles", pauseSubtitles},
};

}  // namespace

void registerComponentAnimationFunctions(lua_State* state)
{
    for (const luaL_Reg& f : kFunctions) {
        // Pushed first, since menuRawSetGlobal is given only the state and the name, not the
        // function.
        lua_pushcfunction(state, f.func);
        menuRawSetGlobal(state, f.name);
    }
}

int componentAnimationFunctionCount() { return int(std::size(kFunctions)); }
// i must lie between 0 and componentAnimationFunctionCount() - 1; it indexes the table without a
// check.
const char* componentAnimationFunctionName(int i) { return kFunctions[i].name; }
