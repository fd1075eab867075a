/*
 * Holds the level on a list of named HUD elements until a player accepts. A WAIT_FOR_ACCEPT line
 * is parsed into a command instance, which hands its names to the one WaitForAccept and starts it
 * as the system's mini game. Its update then shows the names at the first step and returns true
 * until an accept hides them again. The values save writes must keep the order in which reset
 * reads them.
 */
#include "game/mechanics/minigames/wait_for_accept.h"

#include <algorithm>

#include "engine/core/scripting/state_store.h"
#include "game/mechanics/game_menu.h"
#include "game/menu/screens/menu_manager.h"
#include "game/menu/values/menu_value.h"
#include "game/onr/onr_system.h"
#include "game/onr/timeline/command_obj.h"
#include "game/player/input_interfaces.h"

namespace {

class WaitForAcceptCOI : public CommandObjInstance {
public:
    WaitForAcceptCOI(OnRSystem* system, WaitForAccept* wait, std::vector<std::string> names)
        : system_(system),
          wait_(wait),
          names_(std::move(names))
    {
    }
    void execute() override
    {
        // The names go in before the start, because the first update shows whatever list stands
        // there.
        wait_->setNames(names_);
        system_->startMiniGame(wait_);
    }
    bool stopsFrame() override { return true; }

private:
    OnRSystem* system_;
    WaitForAccept* wait_;
    std::vector<std::string> names_;
};

class WaitForAcceptCO : public CommandObj {
public:
    WaitForAcceptCO(OnRSystem* system, WaitForAccept* wait) : system_(system), wait_(wait) {}
    CommandObjInstance* parse(const std::string& text) override
    {
        std::vector<std::string> names = splitCommandArgs(text);
        // A line with fewer than two names makes no command.
        if (names.size() < 2) return nullptr;
        return new WaitForAcceptCOI(system_, wait_, std::move(names));
    }

private:
    OnRSystem* system_;
    WaitForAccept* wait_;
};

}  // namespace

bool WaitForAccept::update()
{
    if (!shown_) {
        shown_ = true;
        ++timesShown_;
        for (const std::string& name : names_) showElement(name, true);
    }
    // Without an input object the game keeps running, just as in a step without an accept.
    if (!input_ || !input_->anyAcceptPressed()) return true;
    ++accepts_;
    for (const std::string& name : names_) showElement(name, false);
    shown_ = false;
    return false;
}

void WaitForAccept::showElement(const std::string& name, bool visible)
{
    if (MenuManager* menu = gameMenu())
        menu->sendToComponent("hud", "SetVisibility", MenuArgs().addString(name).addBool(visible));
}

void WaitForAccept::reset(StateStore* store, bool /*activate*/)
{
    if (!store) return;
    const uintptr_t key = store->nextObject();
    store->setLink(key, uintptr_t(this));
    if (!store->hasEntry(key)) return;
    // The count is bounded by the values the entry holds, so a damaged store reads no further.
    const int32_t held = int32_t(std::min<size_t>(store->valueCount(key), 1u << 30));
    // One value is the count and one the shown flag, so an entry of 4 values gives at most 2
    // names. The inner max keeps the upper bound from falling below 0, which std::clamp does not
    // allow.
    const int32_t count = std::clamp(store->readInt(key, 0), 0, std::max(held - 2, 0));
    std::vector<std::string> names;
    names.reserve(size_t(count));
    for (int32_t i = 1; i <= count; ++i) names.push_back(store->getText(key, i));
    names_ = std::move(names);
    shown_ = store->readBool(key, count + 1) != 0;
}

void WaitForAccept::save(StateStore& store)
{
    const uintptr_t key = uintptr_t(this);
    store.pushObject(this, kName);
    // The count goes first because reset needs it to find the flag behind the names.
    store.putInt(key, int32_t(names_.size()));
    for (const std::string& name : names_) store.putText(key, name);
    store.putBool(key, shown_ ? 1 : 0);
}

void WaitForAccept::registerCommands(OnRSystem& runtime)
{
    runtime.registerCommand("WAIT_FOR_ACCEPT", new WaitForAcceptCO(&runtime, this));
}
