// An inner node of a menu screen: named child components and units, focus and
// focus navigation between neighbours, a pointer-driven cursor, and the sounds
// it loads with its images. The script side comes from its subclasses.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "game/menu/elements/menu_animated_elem.h"

class MenuManager;
class MenuArgs;

namespace Ozra {
class SoundSample;
}

namespace T_Menu {

class PSD_Node;
class Unit;

// One menu input event of a main-loop step. Player numbers are stored as floats.
struct InputAction {
    enum Kind : int32_t {
        kLeft = 1,
        kRight = 2,
        kUp = 3,
        kDown = 4,
        kPointer = 5,
        kAccept = 6,
        kBack = 7,
        kExtra1 = 8,
        kExtra2 = 9,
        kPointerPress = 10,
        kPointerRelease = 12,
        kPointerControl = 13,
        kStart = 14,
    };
    float value[4] = {0, 0, 0, 0};
    int32_t kind = 0;
    // The first value truncated toward zero (-1 any player).
    int player() const;
};

class Component : public AnimatedElem {
public:
    enum Side { kLeftSide = 0, kRightSide = 1, kUpSide = 2, kDownSide = 3 };
    static constexpr int32_t kNotFocusable = -666;
    static constexpr int kPointerSource = 4;

    Component(Component* parent, MenuManager* manager, const PSD_Node* node);
    ~Component() override;

    void draw(const Ozra::float3x4& world, float opacity) override;
    int kind() const override { return 1; }
    void reset() override;
    void takeImages() override;
    void dropImages() override;

    virtual void update(std::vector<InputAction>& actions, float step, const Ozra::float3x4& parentWorld,
                        bool inputBlocked);
    virtual bool callFunctionWithResults(const std::string& name, const MenuArgs& args, int count,
                                         MenuArgs& results) = 0;
    virtual bool callFunction(const std::string& name, const MenuArgs& args) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void controllerChanged(const std::string& layout, bool flag);
    virtual void setFocusIndex(bool flag, int32_t index);
    virtual void setFocus(bool focused, int player, int source);
    // Raised by the Lua component as script events; nothing here.
    void animationFinished(const std::string& name, ElemBase* element) override {}
    virtual void onMovieFinished(Unit* unit) {}

    // Children: false, and nothing changes, when the name is taken.
    bool addComponent(const std::string& name, Component* component);
    // Appends a unit (owned) to the units and to all children.
    void addUnit(Unit* unit);
    // Takes a child out without deleting it; null when it is not a child.
    Component* removeComponent(Component* component);
    Component* findChild(std::string_view name) const;
    const std::vector<Unit*>& units() const { return units_; }
    const std::vector<ElemBase*>& children() const { return all_; }
    const std::vector<std::string>& childNames() const { return names_; }
    Component* parentComponent() const;
    const PSD_Node* node() const { return node_; }
    const std::string& nodeName() const;
    // The node names from the screen down, separated by "/".
    std::string path() const;
    MenuManager* manager() const { return manager_; }

    // Focus: component gains or loses a player's focus; from the pointer (source 4) every
    // component of its screen first loses that player's focus.
    static void setFocusFrom(Component* component, bool focused, int player, int source);
    bool isFocused() const { return !focusingPlayers_.empty(); }
    bool isFocusedBy(int player) const { return focusingPlayers_.count(player) != 0; }
    int32_t focusIndex() const { return focusIndex_; }
    // False when the component is focusable by one player only and that is another player.
    bool admitsFocusOf(int player) const { return focusIndex_ < 0 || focusIndex_ == player; }
    bool focusGained() const { return focusGained_; }
    void setFocusGained(bool gained) { focusGained_ = gained; }
    void setNeighbour(Side side, Component* neighbour) { neighbours_[side] = neighbour; }
    Component* neighbour(Side side) const { return neighbours_[side]; }
    // The component a move to that side lands on; this one when nothing enabled lies there.
    Component* searchNeighbour(Side side);

    void setDoOnlyAnimations(bool on) { doOnlyAnimations_ = on; }
    bool doOnlyAnimations() const { return doOnlyAnimations_; }
    // A frozen screen keeps its state: the menu's per-step update skips it (it is still drawn).
    void setFrozen(bool on) { frozen_ = on; }
    bool isFrozen() const { return frozen_; }
    void registerAsCursor(bool on, int32_t number, const Ozra::float3x4& offset);

    // Sounds loaded through the manager with the images; the index in the list.
    int addSound(const std::string& fileName, bool streamed);
    const std::vector<Ozra::SoundSample*>& loadedSounds() const { return loadedSounds_; }

protected:
    MenuManager* manager_;
    std::vector<Unit*> units_;
    // Looked up by name in every call into a component; heterogeneous, so a part of a path
    // needs no copy.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Component*, NameHash, std::equal_to<>> named_;
    std::vector<ElemBase*> all_;  // owned, in the order added
    std::vector<std::string> names_;
    std::set<int32_t> focusingPlayers_;
    Component* neighbours_[4] = {};
    const PSD_Node* node_;
    bool enabled_ = true;
    bool doOnlyAnimations_ = false;
    bool frozen_ = false;
    bool focusGained_ = false;
    int32_t focusIndex_ = kNotFocusable;
    bool cursor_ = false;
    Ozra::float3x4 cursorOffset_ = Ozra::float3x4::identity();
    int32_t cursorNumber_ = 0;
    struct SoundEntry {
        std::string fileName;
        bool streamed;
    };
    std::vector<SoundEntry> sounds_;
    std::vector<Ozra::SoundSample*> loadedSounds_;

private:
    Component* searchSide(Side side);
    Component* searchVertical(Side side);
};

}  // namespace T_Menu
