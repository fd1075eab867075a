// Script-driven menu components. A control type is a script whose global table may
// define Recognize and event functions; a layer-tree node it recognises becomes a
// LuaComponent with its own deep copy of that table. Every screen is a ScreenComponent
// running the screen's script.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/maths/maths.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/screens/menu_lua_vm.h"

class MenuManager;

namespace T_Menu {

class LuaComponent;
class PSD_Group;

// The base of control types.
class ComponentType {
public:
    virtual ~ComponentType() = default;
    // A new component for the node, or null when the type does not take it.
    virtual Component* createForNode(const PSD_Node* node, Component* parent) = 0;
};

// A control type backed by the script of the same name.
class LuaComponentType : public ComponentType {
public:
    LuaComponentType(MenuManager* manager, const std::string& typeName);
    // Recognize(script table, node table) must answer the boolean true.
    Component* createForNode(const PSD_Node* node, Component* parent) override;
    // A new instance without asking Recognize; null for a type without a script.
    Component* createComponent(const PSD_Node* node, Component* parent);
    const std::string& name() const { return name_; }
    bool recognises() const { return recognises_; }

private:
    std::string name_;
    int32_t counter_ = 0;
    bool recognises_ = false;
    MenuManager* manager_ = nullptr;
};

}  // namespace T_Menu

// The script side of one Lua component: which events its table defines, the connections
// other scripts made to it, the pointer's hover state and the auto-repeat of a held press.
class LuaComponentScript {
public:
    enum Event {
        kPressedDown = 0,
        kPressedUp,
        kPressedAuto,
        kCreate,
        kShow,
        kFocusLeft,
        kFocusRight,
        kFocusUp,
        kFocusDown,
        kSetFocus,
        kReset,
        kMouseIn,
        kMouseOut,
        kMousePos,
        kAccept,
        kBack,
        kAction1,
        kAction2,
        kControllerChange,
        kCursorControlChange,
        kStart,
        kEventCount
    };
    static constexpr float kRepeatDelay = 0.45f;
    static constexpr float kRepeatInterval = 0.035f;

    LuaComponentScript(const std::string& tableName, T_Menu::LuaComponent* component);
    ~LuaComponentScript();
    LuaComponentScript(const LuaComponentScript&) = delete;
    LuaComponentScript& operator=(const LuaComponentScript&) = delete;

    const std::string& tableName() const { return tableName_; }
    T_Menu::LuaComponent* component() const { return component_; }
    bool hasEvent(int id) const { return (events_ >> id) & 1u; }

    void fireCreate(const T_Menu::PSD_Node* node);
    void fireShow(bool visible);
    void fireReset();
    void fireFocusEvent(int direction, bool on, int player);
    void fireControllerChange(const std::string& layout, bool flag);
    void fireMouseIn();
    void fireMouseOut();
    // The event with a {x, y, z, w} table; false when it did not run.
    bool fireEvent(int id, const Ozra::float4& value);
    // One input action; true when a handling event ran for it.
    bool handleAction(const T_Menu::InputAction& action, const Ozra::float3x4& transform, float step);

    // Connections: lower-cased names, pairs of registry references, in connection order.
    void addConnection(const std::string& name, int self, int function);
    struct Handler {
        int self, function;
    };
    const std::vector<Handler>* connectionHandlers(const std::string& name) const;
    bool callConnected(const std::string& name, const MenuArgs& args);
    bool callConnectedWithResults(const std::string& name, const MenuArgs& args, int count, MenuArgs& results);

    uint8_t hoverBits() const { return hover_; }

    // The script is run no more: no event is raised, and the connections go (their references
    // released).
    void mute();

private:
    // Pushes the instance table and its function of event id; false (nothing pushed) when
    // the event is not recorded or the table lost the function.
    bool pushEvent(int id, const char* detail = "");
    // Calls the pushed event with nargs arguments after self (already pushed).
    bool callPushed(int nargs);
    // The first handler connected under the name, with the values; results only with a list.
    bool callConnectedWithResults(const std::string& name, const MenuArgs& args, int count, MenuArgs* results);

    std::string tableName_;
    T_Menu::LuaComponent* component_;
    uint32_t events_ = 0;
    int pushedEvent_ = -1;  // the event pushEvent pushed last, named when its call fails
    struct Connection {
        std::string name;
        std::vector<Handler> handlers;
    };
    std::vector<Connection> connections_;
    uint8_t hover_ = 0;
    bool repeating_ = false;
    bool pressed_ = false;
    float timer_ = 0.0f;
    Ozra::float4 lastCursor_{0, 0, 0, 0};
    // The pointer test's inverse, kept while the world transform keeps every bit.
    Ozra::float3x4 hitWorld_{};
    Ozra::float3x4 hitInverse_{};
    bool hitKept_ = false;
};

// Tools follow what scripts do: every event run (what = its name) and signal sent (what =
// "signal", detail = its name) is reported with the instance table's name. Null: nothing.
using MenuScriptTrace = void (*)(const std::string& table, const char* what, const std::string& detail);
void setMenuScriptTrace(MenuScriptTrace trace);
void traceMenuScript(const std::string& table, const char* what, const std::string& detail);

// The script of the last Lua component a pointer position fell inside; cleared only when
// that script is destroyed.
LuaComponentScript* hoveredScript();
void setHoveredScript(LuaComponentScript* script);

namespace T_Menu {

class LuaComponent : public Component {
public:
    LuaComponent(const std::string& tableName, Component* parent, MenuManager* manager, const PSD_Node* node);
    ~LuaComponent() override;

    int kind() const override { return 10; }
    void reset() override;
    void setVisible(bool visible) override;
    void animationFinished(const std::string& name, ElemBase* element) override;
    void update(std::vector<InputAction>& actions, float step, const Ozra::float3x4& parentWorld,
                bool inputBlocked) override;
    bool callFunctionWithResults(const std::string& name, const MenuArgs& args, int count,
                                 MenuArgs& results) override;
    bool callFunction(const std::string& name, const MenuArgs& args) override;
    void setEnabled(bool enabled) override;
    bool isEnabled() const override { return enabled_; }
    void controllerChanged(const std::string& layout, bool flag) override;
    void setFocus(bool focused, int player, int source) override;
    void onMovieFinished(Unit* unit) override;

    LuaComponentScript& script() { return script_; }
    const std::string& tableName() const { return script_.tableName(); }
    LuaComponentType* type() const { return type_; }
    void setType(LuaComponentType* type) { type_ = type; }
    bool focusLockedForMouse = false;

    // Callbacks: each reference is released once, after its call, on replacement or here.
    void addTimeCallback(float delay, int self, int function, int argument);
    void cancelTimeCallbacks();
    void setAnimationCallback(ElemBase* element, const LuaCallbackRef& callback);
    void setMovieCallback(Unit* unit, const LuaCallbackRef& callback);
    // Drops the unit's movie callback, if any, without calling it.
    void forgetMovieCallback(const Unit* unit);
    void addSoundCallback(int32_t handle, int self, int function, int argument);
    int32_t playSound(int index, float volume, int32_t group);
    int timeCallbackCount() const { return int(timeCallbacks_.size()); }
    // Drops the callbacks kept for an element that is going away.
    void forgetElement(const ElemBase* element);
    // The script is run no more: its events and connections go, and so do the callbacks it
    // asked for (released without a call).
    void muteScript();

    // Children made by scripts.
    Component* createChildComponent(const std::string& typeName, const PSD_Node* node, bool useInstanceName,
                                    const std::string& name);
    void deleteChildComponent(Component* child, const std::string& name);
    Unit* addUnitFromGroup(const PSD_Group* group, bool noImages);
    Unit* addUnitFromLayer(const PSD_Node* layer, bool noImages);
    bool removeUnit(Unit* unit);
    bool containsElement(const ElemBase* element) const;

protected:
    bool previousEnabled_ = true;

private:
    struct TimeCallback {
        float remaining;
        LuaCallbackRef ref;
        bool cancelled;
    };
    struct SoundCallback {
        int32_t handle;
        LuaCallbackRef ref;
    };
    void runTimeCallbacks(float step);
    void runSoundCallbacks();

    LuaComponentScript script_;
    LuaComponentType* type_ = nullptr;
    std::map<const ElemBase*, LuaCallbackRef> animationCallbacks_;
    std::vector<TimeCallback> timeCallbacks_;
    std::vector<SoundCallback> soundCallbacks_;
    std::map<const ElemBase*, LuaCallbackRef> movieCallbacks_;
    int running_ = -1;  // index of the time callback being called
};

class ScreenComponent : public LuaComponent {
public:
    // root's children are offered to the control types; the elements made are registered
    // under their nodes' names.
    ScreenComponent(const std::string& tableName, MenuManager* manager, const PSD_Group* root);
    int kind() const override { return 11; }

    // Given up on (MenuManager::retireScreen): hidden and disabled for good, its script muted
    // and its movies closed; a request to show it shows the screen standIn (by name) instead.
    void retire(const std::string& standIn);
    bool retired() const { return retired_; }
    void setVisible(bool visible) override;
    void setEnabled(bool enabled) override;
    // A retired screen's reset keeps it hidden.
    void reset() override;

private:
    void collectElements(const PSD_Node* node, std::vector<Component*>& made);

    bool retired_ = false;
    std::string standIn_;
};

}  // namespace T_Menu
