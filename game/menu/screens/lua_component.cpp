/*
 * Joins a menu component to the Lua table that scripts it. The script half notes at construction
 * which event functions the table has and later calls them in protected mode; the component half
 * feeds it input on each update, then runs due time and sound callbacks, then updates its
 * children. The table must exist under its global name before the component is built, since it is
 * looked up by that name. Callback references belong to the component that stores them and are
 * released once, when they have run or been replaced, forgotten or muted, or at destruction.
 * Screens build their components from the layer tree.
 */
#include "game/menu/screens/lua_component.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"

namespace {

// Not owned. The LuaComponent destructor resets it, or it would point into a freed component.
LuaComponentScript* g_hovered = nullptr;
MenuScriptTrace g_trace = nullptr;

bool leaksTag() { return Ozra::isPrintfTagEnabled("menu_leaks"); }

// The event names by id, read once.
const std::array<std::string, LuaComponentScript::kEventCount>& eventNames()
{
    static const std::array<std::string, LuaComponentScript::kEventCount> names = [] {
        // The names have to be registered before they can be asked for by id.
        MenuLuaVM::registerEventNames();
        std::array<std::string, LuaComponentScript::kEventCount> out;
        for (int id = 0; id < LuaComponentScript::kEventCount; ++id) out[std::size_t(id)] = MenuLuaVM::eventName(id);
        return out;
    }();
    return names;
}

// Null once the VM is gone, so what needs a state can give up early.
lua_State* menuState()
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    return vm ? vm->state() : nullptr;
}

// Leaves one array table whose entries 1 to 4 are x, y, z and w.
void pushFloat4(lua_State* L, const Ozra::float4& v)
{
    lua_createtable(L, 4, 0);
    const float values[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < 4; ++i) {
        lua_pushnumber(L, values[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

// Without a VM there is nothing left to give back, so components may also be destroyed after it.
void release(const LuaCallbackRef& ref)
{
    if (MenuLuaVM* vm = MenuLuaVM::instance()) vm->releaseCallback(ref);
}

// function(self [, argument] [, extra string]) of a callback reference.
void callCallback(const LuaCallbackRef& ref, const std::string* text = nullptr)
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!vm) return;
    lua_State* L = vm->state();
    // The height is kept and put back at the end, so that whatever the call leaves behind does not
    // pile up on the shared stack.
    const int top = lua_gettop(L);
    int nargs = 0;
    if (text) {
        lua_pushlstring(L, text->data(), text->size());
        ++nargs;
    }
    // -2 marks a callback without an argument; then no value is pushed, not even nil.
    if (ref.argument != -2) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref.argument);
        ++nargs;
    }
    vm->callRef(ref.self, ref.function, nargs);
    lua_settop(L, top);
}

// True when the names are equal with A to Z lowered in name (lower is lowered already).
bool equalsLowered(const std::string& lower, const std::string& name)
{
    // With equal lengths the index below is valid in both strings. Comparing in place avoids
    // building a lowered copy for a lookup.
    if (lower.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (c != lower[i]) return false;
    }
    return true;
}

bool insideUnitSquare(const Ozra::float3x4& inverse, float x, float y)
{
    Ozra::float3 p;
    Ozra::float3x4::transformPoint(inverse, p, {x, y, 0.0f});
    // In its own space an element spans -1 to 1 on both axes, edges excluded. With a centre of
    // 0.25 and a scale of 0.5, x = 0.5 maps to 0.5 and is inside, x = 0.75 maps to 1 and is
    // outside. NaN fails the comparisons and counts as outside.
    return p.x > -1.0f && p.x < 1.0f && p.y > -1.0f && p.y < 1.0f;
}

}  // namespace

void setMenuScriptTrace(MenuScriptTrace trace) { g_trace = trace; }
void traceMenuScript(const std::string& table, const char* what, const std::string& detail)
{
    if (g_trace) g_trace(table, what, detail);
}

LuaComponentScript* hoveredScript() { return g_hovered; }
void setHoveredScript(LuaComponentScript* script) { g_hovered = script; }

// ---------------------------------------------------------------------------------------
// LuaComponentScript

LuaComponentScript::LuaComponentScript(const std::string& tableName, T_Menu::LuaComponent* component)
    : tableName_(tableName), component_(component)
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!vm) return;
    lua_State* L = vm->state();
    menuRawGetGlobal(L, tableName_.c_str());
    const bool table = lua_istable(L, -1);
    if (table) {
        // The address is stored as an ElemBase pointer because the script bindings cast it back to
        // that type.
        lua_pushlightuserdata(L, static_cast<T_Menu::ElemBase*>(component));
        menuRawSetField(L, -2, "__CPOINTER");
    }
    lua_pop(L, 1);
    if (!table) return;
    // One bit for each event, so id 3 sets 8 and ids have to stay below 32. The table is asked
    // just this once: an event function that a script adds later is not noticed.
    for (int id = 0; id < kEventCount; ++id)
        if (vm->hasFunction(tableName_, eventNames()[std::size_t(id)])) events_ |= 1u << id;
    repeating_ = hasEvent(kPressedAuto);
}

LuaComponentScript::~LuaComponentScript()
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!vm) return;
    // After mute() this list is empty, so no reference is given back twice.
    for (const Connection& c : connections_) {
        for (const Handler& h : c.handlers) {
            vm->unref(h.self);
            vm->unref(h.function);
        }
    }
    // Tables other scripts kept must not lead back to the freed component.
    lua_State* L = vm->state();
    menuRawGetGlobal(L, tableName_.c_str());
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        menuRawSetField(L, -2, "__CPOINTER");
    }
    lua_pop(L, 1);
    vm->deleteGlobalTable(tableName_);
}

// On success three values are on the stack, function, function and self, and the caller adds its
// arguments and runs callPushed. On failure the stack is as it was.
bool LuaComponentScript::pushEvent(int id, const char* detail)
{
    if (!hasEvent(id)) return false;
    lua_State* L = menuState();
    // Leaves room for the three values pushed here and for the arguments that the fire functions
    // add.
    if (!L || !lua_checkstack(L, 8)) return false;
    menuRawGetGlobal(L, tableName_.c_str());
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    const std::string& name = eventNames()[std::size_t(id)];
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, -2);  // outside protection: no metamethods
    // The bit was set at construction; a script may have removed or replaced the function since.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    // The function twice (the lower one names the file should the call fail), then self.
    lua_pushvalue(L, -2);
    // At this point the stack holds table, function, table; copying the middle one over the lowest
    // gives function, function, table without moving anything else.
    lua_copy(L, -2, -3);
    pushedEvent_ = id;
    if (g_trace) g_trace(tableName_, eventNames()[std::size_t(id)].c_str(), detail);
    return true;
}

bool LuaComponentScript::callPushed(int nargs)
{
    // The name is taken before the call, because the function may fire other events on this object
    // and so change pushedEvent_.
    const std::string_view event =
        pushedEvent_ >= 0 && pushedEvent_ < kEventCount ? std::string_view(eventNames()[std::size_t(pushedEvent_)]) : "?";
    return MenuLuaVM::protectedCallWithCopy(menuState(), nargs + 1, 0, MenuCallName(tableName_, ".", event)) == LUA_OK;
}

// True means that the function exists and ran without an error. It is not a value returned by the
// script.
bool LuaComponentScript::fireEvent(int id, const Ozra::float4& value)
{
    if (!pushEvent(id)) return false;
    pushFloat4(menuState(), value);
    return callPushed(1);
}

void LuaComponentScript::fireCreate(const T_Menu::PSD_Node* node)
{
    if (!pushEvent(kCreate)) return;
    MenuLuaVM::instance()->pushNodeTable(const_cast<T_Menu::PSD_Node*>(node));
    callPushed(1);
}

void LuaComponentScript::fireShow(bool visible)
{
    if (!pushEvent(kShow)) return;
    lua_pushboolean(menuState(), visible);
    callPushed(1);
}

void LuaComponentScript::fireReset()
{
    if (pushEvent(kReset)) callPushed(0);
}

void LuaComponentScript::fireFocusEvent(int direction, bool on, int player)
{
    // The five focus events have to keep consecutive ids from kFocusLeft on, as direction 0 to 4
    // is added to it. The "on" and "off" go to the trace only.
    if (direction < 0 || direction > 4 || !pushEvent(kFocusLeft + direction, on ? "on" : "off")) return;
    lua_pushboolean(menuState(), on);
    lua_pushinteger(menuState(), player);
    callPushed(2);
}

void LuaComponentScript::fireControllerChange(const std::string& layout, bool flag)
{
    if (!pushEvent(kControllerChange)) return;
    lua_pushlstring(menuState(), layout.data(), layout.size());
    lua_pushboolean(menuState(), flag);
    callPushed(2);
}

void LuaComponentScript::fireMouseIn() { fireEvent(kMouseIn, {1, 1, 1, 1}); }
void LuaComponentScript::fireMouseOut() { fireEvent(kMouseOut, {1, 1, 1, 1}); }

bool LuaComponentScript::handleAction(const T_Menu::InputAction& action, const Ozra::float3x4& transform, float step)
{
    const int p = action.player();
    const int owner = component_->focusIndex();
    // An action counts for this component if its player owns it, if the index is -1, or if it is
    // not focusable at all.
    const bool ownerMatches = owner == p || owner == -1 || owner == T_Menu::Component::kNotFocusable;
    const Ozra::float4 button{float(p), 1, 1, 1};
    bool handled = false;
    switch (action.kind) {
    case T_Menu::InputAction::kPointerRelease:
        handled = fireEvent(kPressedUp, {1, 1, 1, 1});
        pressed_ = false;
        repeating_ = false;
        break;
    case T_Menu::InputAction::kPointerPress:
        // The range is tested first, since hover_ has one bit for each of eight pointers and a
        // negative shift is undefined. A press reaches the script only while that player's pointer
        // is over the component.
        if (p >= 0 && p < 8 && ((hover_ >> p) & 1) && ownerMatches)
            handled = fireEvent(kPressedDown, {action.value[1], action.value[2], float(p), action.value[3]});
        // Set even when the pointer is elsewhere; the repeat code below tests for itself whether
        // it is over the component.
        pressed_ = true;
        timer_ = 0.0f;
        break;
    case T_Menu::InputAction::kAccept:
        // focusGained() holds until update() clears it after the actions, so the accept that
        // arrives along with the focus is not taken as well.
        if (ownerMatches && !component_->focusGained()) handled = fireEvent(kAccept, button);
        break;
    case T_Menu::InputAction::kBack: handled = fireEvent(kBack, button); break;
    case T_Menu::InputAction::kStart: handled = fireEvent(kStart, button); break;
    case T_Menu::InputAction::kExtra1: handled = fireEvent(kAction1, button); break;
    case T_Menu::InputAction::kExtra2: handled = fireEvent(kAction2, button); break;
    case T_Menu::InputAction::kPointer: {
        const Ozra::float4 value{action.value[0], action.value[1], action.value[2], action.value[3]};
        // Sent wherever the pointer is, and its result is dropped: a mouse move never counts as
        // handled.
        fireEvent(kMousePos, value);
        lastCursor_ = value;
        const float z = value.z;
        // z carries the number of the pointer. It has to be finite and within 0 to 7 before it is
        // cast and shifted; a z of 2 gives bit 4.
        if (std::isfinite(z) && z >= 0.0f && z < 8.0f) {
            const uint8_t bit = uint8_t(1u << int(z));
            // The inverse is kept between calls and worked out again only when the bytes of the
            // transform differ, as most pointer moves meet an unmoved component.
            if (!hitKept_ || std::memcmp(&hitWorld_, &transform, sizeof transform) != 0) {
                hitWorld_ = transform;
                // inverse() works in place, so it is given a copy and hitWorld_ stays as the value
                // for the next comparison.
                hitInverse_ = transform;
                Ozra::float3x4::inverse(hitInverse_);
                hitKept_ = true;
            }
            if (insideUnitSquare(hitInverse_, value.x, value.y)) {
                hover_ |= bit;
                // A screen covers the whole view: the pointer over no control keeps the
                // last control hovered.
                if (component_->kind() != 11) g_hovered = this;
            } else {
                hover_ &= uint8_t(~bit);
            }
        }
        break;
    }
    case T_Menu::InputAction::kPointerControl:
        fireEvent(kCursorControlChange, {action.value[0], action.value[1], action.value[2], action.value[3]});
        break;
    default: break;
    }

    // The pointer that moved last decides. Its number is tested again because lastCursor_ is
    // stored before the range check above.
    const float z = lastCursor_.z;
    const bool over = std::isfinite(z) && z >= 0.0f && z < 8.0f && ((hover_ >> int(z)) & 1);
    if (hasEvent(kPressedAuto) && pressed_ && over) {
        timer_ += step;
        if (repeating_) {
            if (timer_ >= kRepeatInterval) {
                // The event stands on the left of the || so that it fires even when the action was
                // handled already.
                handled = fireEvent(kPressedAuto, lastCursor_) || handled;
                timer_ = 0.0f;
            }
        } else if (timer_ >= kRepeatDelay) {
            // Reaching the delay fires nothing by itself. After a release has cleared repeating_,
            // the first repeat of a new press thus comes after kRepeatDelay and one
            // kRepeatInterval more.
            timer_ = 0.0f;
            repeating_ = true;
        }
    }
    return handled;
}

// Takes over both references. Names are stored lowered, and handlers of the same name are kept in
// the order of connection; connecting one twice makes it run twice for a signal.
void LuaComponentScript::addConnection(const std::string& name, int self, int function)
{
    const std::string lower = menuToLower(name);
    for (Connection& c : connections_) {
        if (c.name == lower) {
            c.handlers.push_back({self, function});
            return;
        }
    }
    connections_.push_back({lower, {{self, function}}});
}

// The pointer leads into connections_ and is good only until a connection is added or the script
// is muted. Null means that nothing is connected under the name.
const std::vector<LuaComponentScript::Handler>* LuaComponentScript::connectionHandlers(const std::string& name) const
{
    for (const Connection& c : connections_)
        if (equalsLowered(c.name, name)) return &c.handlers;
    return nullptr;
}

bool LuaComponentScript::callConnected(const std::string& name, const MenuArgs& args)
{
    return callConnectedWithResults(name, args, 0, nullptr);
}

bool LuaComponentScript::callConnectedWithResults(const std::string& name, const MenuArgs& args, int count,
                                                  MenuArgs& results)
{
    return callConnectedWithResults(name, args, count, &results);
}

bool LuaComponentScript::callConnectedWithResults(const std::string& name, const MenuArgs& args, int count,
                                                  MenuArgs* results)
{
    const std::vector<Handler>* handlers = connectionHandlers(name);
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!handlers || handlers->empty() || !vm) return false;
    // Only the handler connected first is called, unlike a signal from a script, which calls them
    // all.
    const Handler& h = handlers->front();
    // -1 and -2 are references that name no usable value, so there is nothing to call.
    if (h.self == -1 || h.self == -2 || h.function == -1 || h.function == -2) return false;
    lua_State* L = vm->state();
    if (!lua_checkstack(L, int(args.size()) + 3)) return false;
    // The handler and its self go first, so the values are pushed once, in their places (one
    // slot each, whatever they hold); the protected call takes them all and the results are
    // popped, so the stack ends where it began.
    lua_rawgeti(L, LUA_REGISTRYINDEX, h.function);
    lua_rawgeti(L, LUA_REGISTRYINDEX, h.self);
    vm->pushValues(args);
    // Self counts as an argument: two values in args make three.
    const int nargs = int(args.size()) + 1;
    // Without a place for results none are asked for, and success then depends on the call alone.
    const int nresults = count > 0 && results ? count : 0;
    if (MenuLuaVM::protectedRefCall(L, h.function, nargs, nresults,
                                    MenuCallName(tableName_, " handler of \"", name, "\"")) != LUA_OK)
        return false;
    return nresults == 0 || vm->takeResults(nresults, *results);
}

// Cuts the script off while the object lives on: with no event bits pushEvent refuses, and with no
// connections signals find no handler. Emptying the list also keeps the destructor from releasing
// the same references.
void LuaComponentScript::mute()
{
    events_ = 0;
    repeating_ = false;
    pressed_ = false;
    if (MenuLuaVM* vm = MenuLuaVM::instance()) {
        for (const Connection& c : connections_) {
            for (const Handler& h : c.handlers) {
                vm->unref(h.self);
                vm->unref(h.function);
            }
        }
    }
    connections_.clear();
}

namespace T_Menu {

// ---------------------------------------------------------------------------------------
// LuaComponentType

LuaComponentType::LuaComponentType(MenuManager* manager, const std::string& typeName)
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    // An unknown type leaves name_ empty, which createComponent takes as the sign to make nothing.
    if (!vm || !vm->scriptNames().count(typeName)) return;
    name_ = typeName;
    manager_ = manager;
    recognises_ = vm->hasFunction(typeName, "Recognize");
}

Component* LuaComponentType::createForNode(const PSD_Node* node, Component* parent)
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (!recognises_ || !vm) return nullptr;
    // The whole VM stack is emptied here and again before returning, so a caller must not have
    // values of its own on it.
    vm->clearStack();
    lua_State* L = vm->state();
    if (!vm->pushGlobalTable(name_)) return nullptr;
    if (!vm->pushFunctionField("Recognize", -1)) {
        vm->clearStack();
        return nullptr;
    }
    // The type's own table goes in as self, with the node as the second argument.
    lua_pushvalue(L, -2);
    vm->pushNodeTable(const_cast<PSD_Node*>(node));
    // The script must answer with a real true. A number or a string, though true in Lua, does not
    // accept the node, and neither does a failed call.
    const bool accepted = MenuLuaVM::protectedCall(L, 2, 1, MenuCallName(name_, ".Recognize")) == LUA_OK && lua_type(L, -1) == LUA_TBOOLEAN &&
                          lua_toboolean(L, -1);
    vm->clearStack();
    return accepted ? createComponent(node, parent) : nullptr;
}

Component* LuaComponentType::createComponent(const PSD_Node* node, Component* parent)
{
    MenuLuaVM* vm = MenuLuaVM::instance();
    if (name_.empty() || !vm || !node) return nullptr;
    // Counts up and is never turned back, so names within a type do not repeat: with the counter
    // at 3 a type "Button" gives "Button__3".
    ++counter_;
    char number[16];
    std::snprintf(number, sizeof number, "%d", counter_);
    const std::string instance = name_ + "__" + number;
    // Must come before the constructor, which looks up this table to store its address and find
    // the event functions.
    vm->instantiate(name_, instance);
    auto* component = new LuaComponent(instance, parent, manager_, node);
    component->setType(this);
    return component;
}

// ---------------------------------------------------------------------------------------
// LuaComponent

LuaComponent::LuaComponent(const std::string& tableName, Component* parent, MenuManager* manager,
                           const PSD_Node* node)
    : Component(parent, manager, node), script_(tableName, this)
{
    // Fired from the constructor body, when the base and script_ are ready. For a screen this is
    // still before its own constructor has built the child components, so its Create function
    // cannot find them yet.
    script_.fireCreate(node);
    focusLockedForMouse = false;
}

LuaComponent::~LuaComponent()
{
    // The stored callbacks are given back without being called. script_ is destroyed after this
    // body and then removes the table.
    for (const TimeCallback& t : timeCallbacks_) release(t.ref);
    for (const auto& [element, ref] : animationCallbacks_) release(ref);
    for (const SoundCallback& s : soundCallbacks_) release(s.ref);
    for (const auto& [unit, ref] : movieCallbacks_) release(ref);
    // The manager is told while the address of script_ is still valid to compare.
    if (manager_) manager_->noteScriptDeleted(&script_);
    if (g_hovered == &script_) g_hovered = nullptr;
    if (leaksTag()) {
        MenuLuaVM* vm = MenuLuaVM::instance();
        std::printf("LuacComponent destructor %s, STACK: %d\n", tableName().c_str(), vm ? vm->top() : 0);
    }
}

void LuaComponent::reset()
{
    Component::reset();
    script_.fireReset();
}

void LuaComponent::setVisible(bool visible)
{
    // The base changes first, so the script function sees the new state.
    Component::setVisible(visible);
    script_.fireShow(visible);
}

void LuaComponent::setEnabled(bool enabled)
{
    // update() needs both flags to be true before it passes input on.
    previousEnabled_ = enabled_;
    enabled_ = enabled;
}

void LuaComponent::controllerChanged(const std::string& layout, bool flag)
{
    Component::controllerChanged(layout, flag);
    script_.fireControllerChange(layout, flag);
}

void LuaComponent::setFocus(bool focused, int player, int source)
{
    // Read before the base call, which may change the index, so the event goes out for the player
    // who owned the component beforehand.
    const bool owner = focusIndex_ == player;
    Component::setFocus(focused, player, source);
    if (owner) script_.fireFocusEvent(source, focused, player);
}

void LuaComponent::animationFinished(const std::string& name, ElemBase* element)
{
    // The callback for a component's own animation is kept by its parent, so the news goes one
    // level up, where the element is no longer this. Without a Lua parent it ends here.
    if (element == this) {
        if (parent_ && static_cast<ElemBase*>(parent_)->kind() >= 10)
            static_cast<LuaComponent*>(static_cast<Component*>(parent_))->animationFinished(name, this);
        return;
    }
    const auto it = animationCallbacks_.find(element);
    if (it == animationCallbacks_.end()) return;
    // Copied and removed before the call, so that the script may set a new callback for the same
    // element from inside it. Each callback runs once.
    const LuaCallbackRef ref = it->second;
    animationCallbacks_.erase(it);
    callCallback(ref, &name);
    release(ref);
}

void LuaComponent::onMovieFinished(Unit* unit)
{
    const auto it = movieCallbacks_.find(unit);
    if (it == movieCallbacks_.end()) return;
    // Same order as for animations: out of the map first, then the call, then the release, so the
    // function can start the next movie with a new callback.
    const LuaCallbackRef ref = it->second;
    movieCallbacks_.erase(it);
    callCallback(ref);
    release(ref);
}

bool LuaComponent::callFunction(const std::string& name, const MenuArgs& args)
{
    return script_.callConnected(name, args);
}

bool LuaComponent::callFunctionWithResults(const std::string& name, const MenuArgs& args, int count,
                                           MenuArgs& results)
{
    return script_.callConnectedWithResults(name, args, count, results);
}

void LuaComponent::update(std::vector<InputAction>& actions, float step, const Ozra::float3x4& parentWorld,
                          bool inputBlocked)
{
    std::vector<InputAction> none;
    // Disabling works at once, enabling one update late. Going from false to true leaves
    // previousEnabled_ false, so this update passes no input and just sets the flag; the next one
    // passes it.
    const bool useInput = enabled_ && previousEnabled_;
    if (!useInput) previousEnabled_ = enabled_;
    // The empty list goes to the children too, so a disabled component shuts off input for all
    // that lies below it.
    std::vector<InputAction>& list = useInput ? actions : none;

    if (!inputBlocked) {
        Ozra::float3x4 transform;
        Ozra::float3x4::multiply(transform, parentWorld, local_);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const bool handled = script_.handleAction(list[i], transform, step);
            // A press handled by a component that cannot take focus uses up the later presses in
            // the list, which the caller and the children share. The press at i itself stays.
            if (list[i].kind != InputAction::kPointerPress || !handled || focusIndex_ != kNotFocusable) continue;
            for (std::size_t j = i + 1; j < list.size();) {
                if (list[j].kind == InputAction::kPointerPress) {
                    // The last action fills the gap, so j is not advanced and the order may
                    // change: press, press, accept, back becomes press, back, accept.
                    list[j] = list.back();
                    list.pop_back();
                } else {
                    ++j;
                }
            }
        }
        // Cleared only after the actions have been offered, and kept while input is blocked.
        focusGained_ = false;
    }
    // Timers and sound callbacks run even while the component is disabled or input is blocked.
    runTimeCallbacks(step);
    runSoundCallbacks();
    Component::update(list, step, parentWorld, inputBlocked);
}

void LuaComponent::runTimeCallbacks(float step)
{
    // The size is read anew each round because a callback may add entries; one added in this pass
    // has the step taken off at once. With 0.5 left and a step of 0.25 a callback runs on the
    // second update, when exactly 0 is left.
    for (std::size_t i = 0; i < timeCallbacks_.size();) {
        TimeCallback& t = timeCallbacks_[i];
        t.remaining -= step;
        if (t.remaining > 0.0f && !t.cancelled) {
            ++i;
            continue;
        }
        // Tells cancelTimeCallbacks that an entry is in use, so that it marks the others instead
        // of emptying the list under this loop.
        running_ = int(i);
        if (!t.cancelled) callCallback(t.ref);
        running_ = -1;
        // Reached by index and not through t, since the callback may have made the vector grow and
        // move. The last entry then fills the gap and is looked at next, without advancing i.
        release(timeCallbacks_[i].ref);
        timeCallbacks_[i] = timeCallbacks_.back();
        timeCallbacks_.pop_back();
    }
}

void LuaComponent::runSoundCallbacks()
{
    for (std::size_t i = 0; i < soundCallbacks_.size(); ++i) {
        // Finished sounds are found by polling; without a manager a sound counts as finished.
        if (manager_ && manager_->isChannelPlaying(soundCallbacks_[i].handle)) continue;
        // Copied and taken out before the call, because the function may play another sound and
        // add to this list.
        const LuaCallbackRef ref = soundCallbacks_[i].ref;
        soundCallbacks_[i] = soundCallbacks_.back();
        soundCallbacks_.pop_back();
        callCallback(ref);
        release(ref);
    }
}

void LuaComponent::addTimeCallback(float delay, int self, int function, int argument)
{
    const LuaCallbackRef ref{self, function, argument};
    // The references were handed over with the call, so a refused delay, NaN included, has to
    // release them here.
    if (!(delay > 0.0f)) {
        release(ref);
        return;
    }
    timeCallbacks_.push_back({delay, ref, false});
}

void LuaComponent::cancelTimeCallbacks()
{
    // Called from inside a time callback: the others are marked and runTimeCallbacks releases them
    // when it reaches them. The running one is released there after it returns, so it is left
    // alone here.
    if (running_ >= 0) {
        for (std::size_t i = 0; i < timeCallbacks_.size(); ++i)
            if (int(i) != running_) timeCallbacks_[i].cancelled = true;
        return;
    }
    for (const TimeCallback& t : timeCallbacks_) release(t.ref);
    timeCallbacks_.clear();
}

// One callback for each element. Setting another releases the old one without calling it, and the
// map owns the new reference.
void LuaComponent::setAnimationCallback(ElemBase* element, const LuaCallbackRef& callback)
{
    const auto it = animationCallbacks_.find(element);
    if (it != animationCallbacks_.end()) release(it->second);
    animationCallbacks_[element] = callback;
}

void LuaComponent::setMovieCallback(Unit* unit, const LuaCallbackRef& callback)
{
    const auto it = movieCallbacks_.find(unit);
    if (it != movieCallbacks_.end()) release(it->second);
    movieCallbacks_[unit] = callback;
}

// Gives the callback back without running it; a unit that has none is ignored.
void LuaComponent::forgetMovieCallback(const Unit* unit)
{
    const auto it = movieCallbacks_.find(unit);
    if (it == movieCallbacks_.end()) return;
    release(it->second);
    movieCallbacks_.erase(it);
}

void LuaComponent::addSoundCallback(int32_t handle, int self, int function, int argument)
{
    soundCallbacks_.push_back({handle, {self, function, argument}});
}

int32_t LuaComponent::playSound(int index, float volume, int32_t group)
{
    // Returns -1 as the handle when there is no manager, the index is out of range or the slot
    // holds no sound.
    if (!manager_ || index < 0 || std::size_t(index) >= loadedSounds_.size() || !loadedSounds_[std::size_t(index)])
        return -1;
    return manager_->playSound(loadedSounds_[std::size_t(index)], volume, group);
}

// The maps are keyed by address, so an entry left behind could later match a new element that
// happens to get the same one.
void LuaComponent::forgetElement(const ElemBase* element)
{
    if (const auto it = animationCallbacks_.find(element); it != animationCallbacks_.end()) {
        release(it->second);
        animationCallbacks_.erase(it);
    }
    if (const auto it = movieCallbacks_.find(element); it != movieCallbacks_.end()) {
        release(it->second);
        movieCallbacks_.erase(it);
    }
}

// Unhooks everything through which the script could still be called. The maps are emptied as well
// as released, or the destructor would give the references back again.
void LuaComponent::muteScript()
{
    script_.mute();
    cancelTimeCallbacks();
    for (const auto& [element, ref] : animationCallbacks_) release(ref);
    animationCallbacks_.clear();
    for (const SoundCallback& s : soundCallbacks_) release(s.ref);
    soundCallbacks_.clear();
    for (const auto& [unit, ref] : movieCallbacks_) release(ref);
    movieCallbacks_.clear();
}

Component* LuaComponent::createChildComponent(const std::string& typeName, const PSD_Node* node,
                                              bool useInstanceName, const std::string& name)
{
    if (!manager_) return nullptr;
    Component* child = manager_->createComponentByTypeName(typeName, node, this);
    if (!child) return nullptr;
    // Only Lua components have a table name, so a child of another kind takes the given name even
    // when the instance name is asked for.
    const std::string childName =
        useInstanceName && child->kind() >= 10 ? static_cast<LuaComponent*>(child)->tableName() : name;
    // A child that is refused belongs to nobody yet, so it is deleted here.
    if (!addComponent(childName, child)) {
        delete child;
        return nullptr;
    }
    return child;
}

void LuaComponent::deleteChildComponent(Component* child, const std::string& name)
{
    if (leaksTag())
        std::printf("(LuaComponent) Delete Child Component %s %s \n", child ? child->nodeName().c_str() : "",
                    name.c_str());
    if (manager_) manager_->queueChildDeletion(name, child);
}

Unit* LuaComponent::addUnitFromGroup(const PSD_Group* group, bool noImages)
{
    if (noImages || !group) return nullptr;
    std::vector<std::string> images;
    // Layers are taken from last to first and nested groups are skipped: children A, a group, B
    // give the images B, A. A group without direct layers makes no unit.
    for (auto it = group->children.rbegin(); it != group->children.rend(); ++it)
        if (!(*it)->isGroup()) images.push_back(static_cast<const PSD_Layer*>(*it)->imagePath);
    if (images.empty()) return nullptr;
    auto* unit = new Unit({group->x, group->y, group->width, group->height}, manager_ ? manager_->localisation() : nullptr,
                          manager_ ? &manager_->moviePool() : nullptr, group->name, std::move(images), this, 0.0f);
    addUnit(unit);
    if (leaksTag()) std::printf("\nADD UNIT to: %s, comp: %s \n", nodeName().c_str(), group->name.c_str());
    return unit;
}

Unit* LuaComponent::addUnitFromLayer(const PSD_Node* layer, bool noImages)
{
    std::vector<std::string> images;
    // Without images the unit is still made, with the layer's rectangle and name.
    if (!noImages && !layer->isGroup()) images.push_back(static_cast<const PSD_Layer*>(layer)->imagePath);
    auto* unit = new Unit({layer->x, layer->y, layer->width, layer->height}, manager_ ? manager_->localisation() : nullptr,
                          manager_ ? &manager_->moviePool() : nullptr, layer->name, std::move(images), this, 0.0f);
    addUnit(unit);
    if (leaksTag()) std::printf("\nADD UNIT to: %s, comp: layer \n", nodeName().c_str());
    return unit;
}

bool LuaComponent::removeUnit(Unit* unit)
{
    const auto it = std::find(units_.begin(), units_.end(), unit);
    if (it == units_.end()) return false;
    units_.erase(it);
    // A unit has to be in all_ whenever it is in units_, as erasing end() is undefined. The unit
    // is not deleted; from here on the caller has to deal with it.
    all_.erase(std::find(all_.begin(), all_.end(), static_cast<ElemBase*>(unit)));
    if (leaksTag()) std::printf("\nREMOVE UNIT from: %s, comp: unit \n", nodeName().c_str());
    return true;
}

bool LuaComponent::containsElement(const ElemBase* element) const
{
    for (const ElemBase* child : all_) {
        if (child == element) return true;
        // Descends into Lua components only, so an element below a plain component is not found.
        // The component itself does not count as contained.
        if (child->kind() > 9 && static_cast<const LuaComponent*>(child)->containsElement(element)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// ScreenComponent

ScreenComponent::ScreenComponent(const std::string& tableName, MenuManager* manager, const PSD_Group* root)
    : LuaComponent(tableName, nullptr, manager, root)
{
    std::vector<Component*> made;
    for (const PSD_Node* node : root->children) collectElements(node, made);
    for (Component* c : made) {
        const std::string& name = c->nodeName();
        const auto it = named_.find(name);
        // names_ stays sorted and takes a repeated name once. For components named B, A, B it ends
        // as A, B, while named_ leads to the third and all_ holds all three.
        if (it == named_.end()) names_.insert(std::lower_bound(names_.begin(), names_.end(), name), name);
        named_[name] = c;
        bumpMenuTreeGeneration();
        all_.push_back(c);
    }
}

void ScreenComponent::retire(const std::string& standIn)
{
    retired_ = true;
    standIn_ = standIn;
    // Muted before it is hidden and disabled, so the script gets no Show event for its own
    // retirement.
    muteScript();
    for (Unit* unit : units()) unit->releaseMovie();
    LuaComponent::setVisible(false);
    LuaComponent::setEnabled(false);
}

void ScreenComponent::setVisible(bool visible)
{
    if (!retired_) {
        LuaComponent::setVisible(visible);
        return;
    }
    LuaComponent::setVisible(false);
    if (!visible || standIn_.empty() || !manager_) return;
    if (ScreenComponent* standIn = manager_->getScreen(standIn_)) manager_->queueShow(standIn, true);
}

// Once retired, a screen cannot be enabled again.
void ScreenComponent::setEnabled(bool enabled) { LuaComponent::setEnabled(enabled && !retired_); }

void ScreenComponent::reset()
{
    LuaComponent::reset();
    // Hides a retired screen again, whatever the reset did to its visibility.
    if (retired_) LuaComponent::setVisible(false);
}

void ScreenComponent::collectElements(const PSD_Node* node, std::vector<Component*>& made)
{
    // A node that becomes a component ends the descent, as what lies below it is that component's
    // own matter. Other groups are only passed through, so a component three groups deep still
    // lands directly under the screen.
    if (Component* c = manager_ ? manager_->createComponentForNode(node, this) : nullptr) {
        made.push_back(c);
        return;
    }
    if (!node->isGroup()) return;
    for (const PSD_Node* child : static_cast<const PSD_Group*>(node)->children) collectElements(child, made);
}

}  // namespace T_Menu
