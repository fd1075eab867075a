/*
 * Runs the inner nodes of a menu tree: a component owns its units and child components, draws them
 * by depth, passes image and sound loading down, and moves players' focus along neighbour links.
 * all_ mixes both sorts of child, and kind 0 marks a unit, so the tree walks test it before
 * casting. One update animates the component and its units, handles moves and the cursor, and only
 * then computes the world transform for its children, which therefore follow this step's position.
 * Named children stand in named_, names_ and all_ at once, so these three must change together.
 */
#include "game/menu/elements/menu_component.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <span>

#include "engine/core/scripting/print_tags.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/elements/menu_unit.h"
#include "game/menu/layers/psd_layer_tree.h"

namespace T_Menu {

namespace {

MenuRect nodeRect(const PSD_Node* node) { return {node->x, node->y, node->width, node->height}; }

bool leaksTag() { return Ozra::isPrintfTagEnabled("menu_leaks"); }

}  // namespace

int InputAction::player() const
{
    // Converting a float outside the int range is undefined, so a value that is not finite or
    // reaches 2e9 in size gives -1 instead: 1.9 gives 1, 2.5e9 gives -1.
    const float v = value[0];
    return std::isfinite(v) && std::fabs(v) < 2.0e9f ? int(v) : -1;
}

Component::Component(Component* parent, MenuManager* manager, const PSD_Node* node)
    : AnimatedElem(nodeRect(node), parent, 0.0f), manager_(manager), node_(node)
{
    Component::reset();
}

// Deletes through all_, since named_ and units_ point to the same objects. Nothing here takes the
// component out of its parent's lists, so a child must leave through removeComponent before it is
// deleted on its own.
Component::~Component()
{
    if (leaksTag()) std::printf("Component destructor %s\n", nodeName().c_str());
    for (ElemBase* child : all_) delete child;
}

const std::string& Component::nodeName() const { return node_->name; }

// The downcast is unchecked: a component's parent has to be a component too.
Component* Component::parentComponent() const { return static_cast<Component*>(parent_); }

std::string Component::path() const
{
    std::string out = nodeName();
    for (const Component* c = parentComponent(); c; c = c->parentComponent()) out = c->nodeName() + "/" + out;
    return out;
}

// Places the component again from its node's rectangle, made relative to the parent's. Neighbour
// links are cleared and must be set again afterwards, while the focusing players and the focus
// index stay.
void Component::reset()
{
    AnimatedElem::reset();
    // Units are in all_ as well; the kind test leaves them to the loop over units_, so none is
    // reset twice.
    for (ElemBase* child : all_)
        if (child->kind() != 0) child->reset();
    for (Unit* unit : units_) unit->reset();
    const MenuRect r = nodeRect(node_);
    setTransformFromRect(parent_ ? rectInFrame(static_cast<ElemBase*>(parent_)->rect(), r) : r);
    cursor_ = false;
    for (Component*& n : neighbours_) n = nullptr;
}

// On success this component owns the child and will delete it; on false it still belongs to the
// caller. The new generation tells holders of cached name lookups to search again.
bool Component::addComponent(const std::string& name, Component* component)
{
    if (named_.count(name)) return false;
    named_[name] = component;
    bumpMenuTreeGeneration();
    all_.push_back(component);
    // Inserting at the lower bound keeps names_ sorted, which the next binary search depends on.
    names_.insert(std::lower_bound(names_.begin(), names_.end(), name), name);
    if (leaksTag())
        std::printf("\nADD COMPONENT to: %s, comp: %s \n", nodeName().c_str(), component->nodeName().c_str());
    return true;
}

void Component::addUnit(Unit* unit)
{
    units_.push_back(unit);
    all_.push_back(unit);
}

// Ownership passes to the caller. Units have no entry in named_, so they are not found here.
Component* Component::removeComponent(Component* component)
{
    const auto it = std::find_if(named_.begin(), named_.end(), [&](const auto& e) { return e.second == component; });
    if (it == named_.end()) {
        if (leaksTag())
            std::printf("\nNIE ZNALEZIONO KOMPONENTU! Funkcja: removeComponent %s\n",
                        component ? component->nodeName().c_str() : "");
        return nullptr;
    }
    if (leaksTag())
        std::printf("\nREMOVE COMPONENT from: %s, comp: %s \n", nodeName().c_str(), component->nodeName().c_str());
    // names_ has to go first: it->first is gone once the map entry is erased.
    names_.erase(std::find(names_.begin(), names_.end(), it->first));
    named_.erase(it);
    bumpMenuTreeGeneration();
    all_.erase(std::find(all_.begin(), all_.end(), component));
    return component;
}

Component* Component::findChild(std::string_view name) const
{
    const auto it = named_.find(name);
    return it == named_.end() ? nullptr : it->second;
}

// Reorders all_ itself, so after a draw its order is by depth, lowest first, and no longer by time
// of adding. The stable sort keeps children of equal depth in their relative order, and the check
// spares frames in which no depth changed the order.
void Component::draw(const Ozra::float3x4& world, float opacity)
{
    const auto byDepth = [](const ElemBase* a, const ElemBase* b) { return a->depth() < b->depth(); };
    if (!std::is_sorted(all_.begin(), all_.end(), byDepth)) std::stable_sort(all_.begin(), all_.end(), byDepth);
    for (ElemBase* child : all_) drawElement(*child, world, opacity);
}

void Component::takeImages()
{
    for (ElemBase* child : all_)
        if (child->kind() != 0) child->takeImages();
    for (Unit* unit : units_) unit->takeImages();
    // Loading in the order of sounds_ makes addSound's index valid for loadedSounds_ too, provided
    // dropImages emptied that list since the previous call.
    for (const SoundEntry& s : sounds_) loadedSounds_.push_back(manager_->loadSound(s.fileName, s.streamed));
}

void Component::dropImages()
{
    for (ElemBase* child : all_)
        if (child->kind() != 0) child->dropImages();
    for (Unit* unit : units_) unit->dropImages();
    for (Ozra::SoundSample* sound : loadedSounds_) manager_->releaseSound(sound);
    loadedSounds_.clear();
}

// Only records the file; a sound added after takeImages is loaded by the next takeImages.
int Component::addSound(const std::string& fileName, bool streamed)
{
    sounds_.push_back({fileName, streamed});
    return int(sounds_.size()) - 1;
}

// The device now in use may change what the texts' keys give: they are laid out again.
void Component::controllerChanged(const std::string& layout, bool flag)
{
    // The flag decides only about this component's own units; the call goes down to the children
    // either way.
    if (flag)
        for (Unit* unit : units_) unit->relayOutText();
    for (ElemBase* child : all_)
        if (child->kind() != 0) static_cast<Component*>(child)->controllerChanged(layout, flag);
}

void Component::setFocusIndex(bool flag, int32_t index)
{
    // (true, -666) gives -1, (false, -666) stays -666 and (true, 2) gives 2. admitsFocusOf lets
    // every player in for a negative index, so only the last of these restricts the focus, to
    // player 2.
    focusIndex_ = flag && index == kNotFocusable ? -1 : index;
}

// Gaining focus concerns this component alone, while losing it runs through the whole subtree.
// focusGained_ is raised here but not lowered when the focus goes; setFocusGained does that.
void Component::setFocus(bool focused, int player, int source)
{
    if (focused) {
        if (!admitsFocusOf(player)) return;
        focusingPlayers_.insert(player);
        focusGained_ = true;
        return;
    }
    for (ElemBase* child : all_)
        if (child->kind() != 0) static_cast<Component*>(child)->setFocus(false, player, source);
    focusingPlayers_.erase(player);
}

void Component::setFocusFrom(Component* component, bool focused, int player, int source)
{
    // Another player's component: nobody's focus changes.
    if (focused && !component->admitsFocusOf(player)) return;
    if (source == kPointerSource) {
        Component* screen = component;
        while (screen->parentComponent()) screen = screen->parentComponent();
        for (ElemBase* child : screen->all_)
            if (child->kind() != 0) static_cast<Component*>(child)->setFocus(false, player, source);
    }
    component->setFocus(focused, player, source);
}

void Component::registerAsCursor(bool on, int32_t number, const Ozra::float3x4& offset)
{
    cursor_ = on;
    cursorNumber_ = number;
    cursorOffset_ = offset;
}

// Left or right: the first enabled component along the chain of neighbours; this one when
// the chain ends, or comes back to an element already passed, before an enabled one.
Component* Component::searchSide(Side side)
{
    std::set<const Component*> visited{this};
    for (Component* c = neighbours_[side]; c; c = c->neighbours_[side]) {
        if (c->isEnabled()) return c;
        if (!visited.insert(c).second) break;
    }
    return this;
}

// Up or down: along the chain, the first element that is enabled, else one enabled to its
// left or right; this one when the chain ends or comes back.
Component* Component::searchVertical(Side side)
{
    std::set<const Component*> visited{this};
    for (Component* c = neighbours_[side]; c; c = c->neighbours_[side]) {
        if (c == this || c->isEnabled()) return c;
        if (!visited.insert(c).second) break;
        for (Side across : {kLeftSide, kRightSide}) {
            // searchSide returns c itself when it finds nothing, hence the test against c. Left is
            // tried first, so with enabled components on both sides of a disabled c the left one
            // wins.
            Component* found = c->searchSide(across);
            if (found != c && found != this && found->isEnabled()) return found;
        }
    }
    return this;
}

Component* Component::searchNeighbour(Side side)
{
    return side == kLeftSide || side == kRightSide ? searchSide(side) : searchVertical(side);
}

void Component::update(std::vector<InputAction>& actions, float step, const Ozra::float3x4& parentWorld,
                       bool inputBlocked)
{
    // A unit's animation-end or movie-end callback may remove units (itself among them): the
    // removed ones are not updated and are deleted only after the update.
    UnitDeletionGuard guard;
    updateAnimation(step);
    // The units as they were (kept on the stack when few, as they mostly are).
    Unit* few[8];
    std::vector<Unit*> many;
    std::span<Unit* const> units;
    if (units_.size() <= std::size(few)) {
        std::copy(units_.begin(), units_.end(), few);
        units = std::span<Unit* const>(few, units_.size());
    } else {
        many = units_;
        units = many;
    }
    // Looking the unit up compares addresses only. A unit added by a callback is not in the copy
    // and is first animated in the next update.
    for (Unit* unit : units)
        if (std::find(units_.begin(), units_.end(), unit) != units_.end()) unit->updateAnimation(step);

    // Moves between neighbours (never onto another player's component): every move of a
    // player that focuses this component is used up here, whether or not the focus moves.
    if (!inputBlocked && isFocused()) {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            const InputAction action = actions[i];
            if (action.kind < InputAction::kLeft || action.kind > InputAction::kDown) continue;
            const int player = action.player();
            if (!isFocusedBy(player)) continue;
            // Kinds 1 to 4 and sides 0 to 3 run in the same order, so kUp (3) becomes kUpSide (2).
            Component* target = searchNeighbour(Side(action.kind - 1));
            if (player == focusIndex_ && target != this && target->admitsFocusOf(player)) {
                // A source of 0 to 3 never equals kPointerSource, so setFocusFrom does not clear
                // the screen and the old focus must be dropped here.
                setFocus(false, player, action.kind - 1);
                setFocusFrom(target, true, player, action.kind - 1);
            }
            actions[i] = actions.back();
            actions.pop_back();
        }
    }

    // A cursor follows its pointer: the offset's translation is the hot spot.
    if (cursor_) {
        // Blocked input does not stop the cursor. If several pointer events carry its number, the
        // last one sets the position.
        for (const InputAction& action : actions) {
            if (action.kind != InputAction::kPointer || action.value[2] != float(cursorNumber_)) continue;
            Ozra::float3x4 inverse = parentWorld;
            Ozra::float3x4::inverse(inverse);
            Ozra::float3 p;
            Ozra::float3x4::transformPoint(inverse, p, {action.value[0], action.value[1], 0.0f});
            const Ozra::float3 o = cursorOffset_.translation();
            const float point[3] = {p.x, p.y, p.z};
            // Solves local * offset = point for the translation, keeping the axes. With an x axis
            // of 0.1, an offset of 0.5 and the pointer at 0.3, it becomes 0.3 - 0.05 = 0.25, and
            // 0.1 * 0.5 + 0.25 is 0.3 again.
            for (int row = 0; row < 3; ++row)
                local_(row, 3) = point[row] - (local_(row, 0) * o.x + local_(row, 1) * o.y + local_(row, 2) * o.z);
        }
    }

    Ozra::float3x4 world;
    Ozra::float3x4::multiply(world, parentWorld, local_);
    for (std::size_t i = 0; i < all_.size(); ++i) {
        ElemBase* child = all_[i];
        // Units (0) were animated above, and plain components (1) get no update; only kinds from
        // 10 up do.
        if (child->kind() < 10) continue;
        auto* c = static_cast<Component*>(child);
        // A block is inherited: once a component only animates, its whole subtree receives
        // inputBlocked.
        c->update(actions, step, world, inputBlocked || c->doOnlyAnimations());
    }
}

}  // namespace T_Menu
