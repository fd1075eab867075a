/*
 * Turns the engine's device slots into the game's controllers and answers input questions about
 * them. Each update first compares the device kinds with those of the previous step, connecting
 * and disconnecting controllers, then steps the controllers, follows the one in use and reads the
 * players' held inputs into a cache. Queries go one of two ways: by controller slot, where the
 * lowest active slot that answers wins, or by player, where the player list gives the slot number.
 * Both end in the slot array, and a slot without a controller answers nothing. Whatever changes a
 * slot, the player list or a reservation marks the cache unread, so the next held-input query
 * reads it again.
 */
#include "game/player/new_input_sub_module.h"

#include <cstdio>

#include "engine/core/input/input.h"
#include "engine/core/scripting/print_tags.h"
#include "game/player/keyboard_and_mouse_controller.h"
#include "game/player/menu_sink.h"
#include "game/player/pad_x360_controller.h"
#include "game/player/players_data.h"

namespace {

// Device kinds and controller type ids are separate numberings: a device of kind 3 gets a
// controller of type 1, while type 3 is named "PS3_PAD".
constexpr int kKindXInputPad = 3;

}  // namespace

NewInputSubModule::NewInputSubModule()
{
    // The types must be registered before the connect below, because createControllerInstance
    // searches this list and connect ignores a null controller.
    types_.push_back(std::make_unique<KeyboardAndMouseController>());
    types_.push_back(std::make_unique<PadX360Controller>());
    // Device slot -1 equals no index that pollDevices checks, so a pulled device never takes this
    // controller away. No menu is set yet, so the slot message is dropped.
    connect(0, createControllerInstance(0), -1);
}

NewInputSubModule::~NewInputSubModule() = default;

void NewInputSubModule::setPauseHooks(std::function<void()> request, std::function<void()> clear)
{
    requestPauseHook_ = std::move(request);
    clearPauseHook_ = std::move(clear);
}

void NewInputSubModule::requestPause()
{
    // Counted before the hook is looked at, so the count also grows while no hook is set.
    ++pauseRequests_;
    if (requestPauseHook_) requestPauseHook_();
}

void NewInputSubModule::notifyControllerChange(const std::string& name, bool flag)
{
    // Only the true half of a pair records the name. The false half leaves deviceInUse_ alone, and
    // the record is kept even when there is no menu to tell.
    if (flag) deviceInUse_ = name;
    if (menu_) menu_->notifyControllerChange(name, flag);
}

void NewInputSubModule::sendSlotChanged(const char* screen, int slot, const std::string& name)
{
    // The message is dropped when the menu lacks that screen; nothing is queued for a screen that
    // appears later.
    if (menu_ && menu_->hasScreen(screen)) menu_->sendToComponent(screen, "SlotChanged", {slot, name});
}

// ------------------------------------------------------------------- per step

void NewInputSubModule::update()
{
    // Polling comes first, so the updates below no longer meet a controller whose device has gone,
    // and a new one can be stepped at once.
    pollDevices();
    // Every cursor stays inside the main view's picture, measured once for the step.
    const float aspect = ControllerInstance::pictureAspect();
    // In a level slot 0 is stepped even if no player uses it. The loop then skips it, so a player
    // on slot 0 does not step it a second time. Out of a level the active flag decides instead of
    // the player list.
    if (inLevel_) {
        ControllerInstance* first = slots_[0].controller.get();
        if (first) first->update(aspect);
        for (int32_t slot : players_)
            if (ControllerInstance* c = slotController(slot); c && c != first) c->update(aspect);
    } else {
        for (ControllerSlot& s : slots_)
            if (s.controller && s.controller->active) s.controller->update(aspect);
    }
    // Runs after the updates, since it asks the controllers whether they were used in this step.
    followDeviceInUse();
    // The request is copied once per step, so a switch made between two updates takes effect at
    // the next one and ragePressedBy gives a steady answer until then.
    rageInputAllowed_ = rageInputRequested_;
    showNoControllerScreens();
    // Comes after the controllers have stepped, so the cached words describe this step and not the
    // one before.
    readPlayerStates();
}

// Keeps the present device as long as it is itself in use. With "KM" in use and both slot 0 and a
// pad used, nothing changes; with the pad alone used, the menu gets ("KM", false) and then
// ("X360_PAD", true).
void NewInputSubModule::followDeviceInUse()
{
    const std::string* used = nullptr;
    for (ControllerSlot& s : slots_) {
        if (!s.controller || !s.controller->active || !s.controller->usedThisStep()) continue;
        const std::string& name = s.controller->controllerName();
        // Returns even if a lower slot was already picked as the candidate, which stops the
        // prompts from flickering between two devices used together.
        if (name == deviceInUse_) return;
        if (!used && !name.empty()) used = &name;
    }
    if (!used) return;
    // The old name has to go out first: the second call overwrites deviceInUse_, which is passed
    // here by reference.
    notifyControllerChange(deviceInUse_, false);
    notifyControllerChange(*used, true);
}

// Works on edges: a kind that goes from nonzero to 0 is a removal, and one that goes from 0 to
// nonzero is an arrival. Removals are handled first, so a slot freed in this step can be taken by
// a device that arrives in the same step.
void NewInputSubModule::pollDevices()
{
    std::array<int32_t, kSlots> kinds{};
    for (int j = 0; j < kSlots; ++j) kinds[j] = Ozra::deviceId(j);
    // Nothing plugged in or pulled: the usual step.
    if (kinds == previousKinds_) return;

    for (int j = 0; j < kSlots; ++j) {
        if (kinds[j] != 0 || previousKinds_[j] == 0) continue;
        // The pause is asked for before the disconnect below; afterwards the player's slot would
        // be empty and the match on deviceSlot could not be made. Each player on the pulled device
        // adds one request.
        for (int32_t slot : players_) {
            const ControllerInstance* c = slotController(slot);
            if (c && c->deviceSlot == j) requestPause();
        }
        const int previous = previousKinds_[j];
        if (previous == kKindXInputPad) {
            std::string name;
            for (int s = 0; s < kSlots; ++s) {
                if (!slots_[s].controller || slots_[s].controller->deviceSlot != j) continue;
                // Copied, not referenced, because the next line destroys the controller, while the
                // name is still needed for the menu message.
                name = slots_[s].controller->controllerName();
                disconnect(s);
            }
            // The keyboard takes over only when the last pad has gone. With pads in slots 1 and 2,
            // pulling the first leaves padLeft true and the menu hears nothing here.
            bool padLeft = false;
            for (const ControllerSlot& s : slots_) padLeft |= s.controller && s.controller->typeId == 1;
            if (!padLeft) {
                for (ControllerSlot& s : slots_) {
                    if (!s.controller || s.controller->typeId != 0) continue;
                    // The menu queries and the update outside a level skip inactive controllers,
                    // so without this the keyboard could stay deaf after the last pad is pulled.
                    s.controller->active = true;
                    notifyControllerChange(name, false);
                    notifyControllerChange("KM", true);
                    break;
                }
            }
        } else if (previous >= 4 && previous <= 6) {
            for (int s = 0; s < kSlots; ++s)
                if (slots_[s].controller && slots_[s].controller->deviceSlot == j) disconnect(s);
        }
    }

    for (int j = 0; j < kSlots; ++j) {
        if (kinds[j] == 0 || previousKinds_[j] != 0) continue;
        if (Ozra::isPrintfTagEnabled("default")) std::printf("%s CONNECTED\n", deviceKindName(kinds[j]));
        if (kinds[j] == kKindXInputPad) {
            const int s = firstFreeSlot();
            // Without a free slot the pad gets no controller and the menu is not told of it.
            if (s < 0) continue;
            connect(s, createControllerInstance(1), j);
            // Plugging in a pad switches the menu's prompts to it before any button is pressed,
            // provided an active keyboard controller exists. The new pad is in the array too, but
            // its type makes the loop pass over it.
            for (const ControllerSlot& other : slots_) {
                if (!other.controller || !other.controller->active || other.controller->typeId != 0) continue;
                notifyControllerChange("KM", false);
                notifyControllerChange(deviceKindName(kinds[j]), true);
            }
        } else if (kinds[j] >= 4 && kinds[j] <= 6) {
            // Motion controllers and PS3 pads ask for types 3..5, which are never registered.
            const int s = firstFreeSlot();
            if (auto c = createControllerInstance(kinds[j] - 2); c && s >= 0) connect(s, std::move(c), j);
        }
    }
    // Stored only after both passes, since each of them compares with the kinds of the previous
    // step.
    previousKinds_ = kinds;
}

// The flag makes this a two-state switch: the notice is sent once when no slot has a controller
// and taken back once when one does, instead of being sent each step. The flag turns even when
// there is no menu.
void NewInputSubModule::showNoControllerScreens()
{
    bool any = false;
    for (const ControllerSlot& s : slots_) any |= s.controller != nullptr;
    if (any) {
        if (noControllerNoticeShown_) {
            noControllerNoticeShown_ = false;
            if (menu_) menu_->sendToComponent("system", "HideInfo", {std::string("no_controller_info")});
        }
        return;
    }
    if (noControllerNoticeEnabled_ && !noControllerNoticeShown_) {
        noControllerNoticeShown_ = true;
        if (menu_)
            menu_->sendToComponent("system", "ShowInfo",
                                   {std::string("no_controller_info"), std::string("no_controller"), false});
    }
}

// ------------------------------------------------------------ mode and players

void NewInputSubModule::setInLevel(bool inLevel)
{
    inLevel_ = inLevel;
    if (!inLevel || players_.empty()) return;
    // Entering a level with a player whose controller is missing asks for one pause, even if both
    // players lack theirs. The second player is looked at only when the list holds exactly two.
    if (!slotController(players_[0]) || (players_.size() == 2 && !slotController(players_[1]))) requestPause();
}

void NewInputSubModule::assignPlayer(int slot, int layout)
{
    // The player joins the list even if the slot has no controller; in that case the layout and
    // the settings are not applied.
    players_.push_back(slot);
    statesKey_ = kStatesUnread;
    // Settings are looked up by a player number that starts at 1. Taken after the push, the size
    // is that number: the first player gets 1, just as reassignPlayer passes index 0 plus 1.
    const int n = int(players_.size());
    ControllerInstance* c = slotController(slot);
    if (!c) return;
    c->layout = layout;
    if (const auto* settings = PlayersData::instance().findControllerSettings(n, c->controllerName()))
        c->applySettings(*settings);
}

void NewInputSubModule::reassignPlayer(int player, int slot, int layout)
{
    ControllerInstance* c = slotController(slot);
    // All checks come before the first write, so a refused call changes neither the player nor the
    // pause.
    if (player < 0 || player >= playerCount() || !c) return;
    players_[player] = slot;
    c->layout = layout;
    statesKey_ = kStatesUnread;
    if (const auto* settings = PlayersData::instance().findControllerSettings(player + 1, c->controllerName()))
        c->applySettings(*settings);
    // A completed reassignment gives the player a controller again, so it also lifts the pause; a
    // refused one never gets here.
    ++pauseClears_;
    if (clearPauseHook_) clearPauseHook_();
}

void NewInputSubModule::resetAimAssist()
{
    // Goes through all slots and not just the players', because a controller that a player has
    // since left may still hold the pointer given by setSnapTargets.
    for (ControllerSlot& s : slots_)
        if (s.controller) s.controller->snapTargets = nullptr;
}

bool NewInputSubModule::anyPlayerPausePressed()
{
    return anyPlayer([](ControllerInstance& c) { return c.pausePressed(); });
}

bool NewInputSubModule::findPlayerWantingJoin(int& player, int& nextIndex)
{
    if (!inLevel_) return false;
    for (int i = 0; i < playerCount(); ++i) {
        if (ControllerInstance* c = playerController(i); c && c->wantsToJoin()) {
            player = i;
            // This is the index the joining player will have, as assignPlayer appends to the list:
            // with one player it is 1. Both outputs stay untouched when the answer is false.
            nextIndex = playerCount();
            return true;
        }
    }
    return false;
}

void NewInputSubModule::vibrate(int index, float power, float seconds)
{
    // The same index can mean different controllers: with player 0 on slot 2, index 0 is slot 2 in
    // a level and slot 0 outside one.
    ControllerInstance* c = inLevel_ ? playerController(index) : slotController(index);
    if (c) c->vibrate(power, seconds);
}

// ---------------------------------------------------------------------- slots

ControllerInstance* NewInputSubModule::slotController(int slot) const
{
    // The range check sits here so that callers can pass on a slot number as it came, -1 included,
    // and test only for null.
    return slot >= 0 && slot < kSlots ? slots_[slot].controller.get() : nullptr;
}

std::string NewInputSubModule::controllerName(int slot) const
{
    const ControllerInstance* c = slotController(slot);
    if (!c) return "NONE";
    // A type id that typeName does not know leaves this empty, so an empty name means an unnamed
    // controller and "NONE" means no controller.
    std::string name;
    typeName(c->typeId, name);
    return name;
}

void NewInputSubModule::setSlotChoice(int position, int slot)
{
    if (position == 0 || position == 1) slotChoices_[position] = slot;
}

int NewInputSubModule::firstFreeSlot() const
{
    // Searches upward, so a pad plugged in again takes the lowest gap, which need not be the slot
    // it had before.
    for (int s = 0; s < kSlots; ++s)
        if (slots_[s].state == kFree && !slots_[s].controller) return s;
    return -1;
}

// The caller owns the new instance. An unregistered type gives null, which connect ignores.
std::unique_ptr<ControllerInstance> NewInputSubModule::createControllerInstance(int typeId)
{
    for (const auto& type : types_)
        if (type->typeId == typeId) return std::unique_ptr<ControllerInstance>(type->createInstance());
    return nullptr;
}

void NewInputSubModule::connect(int slot, std::unique_ptr<ControllerInstance> controller, int deviceSlot)
{
    // A null controller leaves the slot as it was. A valid one replaces the slot's present
    // controller, which is destroyed by the move below.
    if (slot < 0 || slot >= kSlots || !controller) return;
    controller->deviceSlot = deviceSlot;
    slots_[slot].controller = std::move(controller);
    slots_[slot].state = kConnected;
    statesKey_ = kStatesUnread;
    // Sent after the slot is filled, because controllerName reads the name from the slot and would
    // otherwise report the old one.
    sendSlotChanged("select_controller", slot, controllerName(slot));
}

void NewInputSubModule::disconnect(int slot)
{
    if (slot < 0 || slot >= kSlots) return;
    // The player list is not touched: a player of this slot keeps its number and gets no input
    // until a controller connects there again or reassignPlayer moves the player.
    slots_[slot].controller.reset();
    slots_[slot].state = kFree;
    statesKey_ = kStatesUnread;
    sendSlotChanged("link_controller", slot, "NONE");
    sendSlotChanged("select_controller", slot, "NONE");
}

void NewInputSubModule::typeName(int typeId, std::string& name)
{
    switch (typeId) {
    case 0: name = "KM"; break;
    case 1: name = "X360_PAD"; break;
    case 3: name = "PS3_PAD"; break;
    case 4: name = "MOVE"; break;
    case 5: name = "NAV"; break;
    default: break;
    }
}

const char* NewInputSubModule::deviceKindName(int kind)
{
    switch (kind) {
    case 2: return "USB PAD aka HYDRA";
    case 3: return "X360_PAD";
    case 4: return "PS3_PAD";
    case 5: return "MOVE";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------- menu queries

template <class Query>
bool NewInputSubModule::firstSlot(int& slot, Query query)
{
    // The lowest slot wins when several answer in the same step, and later slots are not asked. On
    // false the caller's slot keeps its value.
    for (int s = 0; s < kSlots; ++s) {
        ControllerInstance* c = slots_[s].controller.get();
        if (c && c->active && query(*c)) {
            slot = s;
            return true;
        }
    }
    return false;
}

bool NewInputSubModule::menuAcceptSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.acceptPressed(); });
}
bool NewInputSubModule::menuBackSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.backPressed(); });
}
bool NewInputSubModule::menuAction1Slot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.action1Pressed(); });
}
bool NewInputSubModule::menuAction2Slot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.action2Pressed(); });
}
bool NewInputSubModule::menuAction3Slot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.action3Pressed(); });
}
bool NewInputSubModule::menuPointerClickSlot(int& slot, float& x, float& y)
{
    return firstSlot(slot, [&](ControllerInstance& c) { return c.pointerClicked(x, y); });
}
bool NewInputSubModule::menuLeftSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.menuLeft(); });
}
bool NewInputSubModule::menuRightSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.menuRight(); });
}
bool NewInputSubModule::menuUpSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.menuUp(); });
}
bool NewInputSubModule::menuDownSlot(int& slot)
{
    return firstSlot(slot, [](ControllerInstance& c) { return c.menuDown(); });
}
bool NewInputSubModule::anyPointerReleased()
{
    int slot = 0;
    return firstSlot(slot, [](ControllerInstance& c) { return c.pointerReleased(); });
}

void NewInputSubModule::forEachPlayerCursor(std::vector<CursorRecord>& out) const
{
    // Records are appended and out is not cleared, so a caller that reuses its vector must empty
    // it first. In a level cursorEnabled is not consulted.
    if (inLevel_) {
        for (int i = 0; i < playerCount(); ++i)
            if (const ControllerInstance* c = playerController(i)) out.push_back({c->cursor.x, c->cursor.y, i});
        return;
    }
    for (int s = 0; s < kSlots; ++s) {
        const ControllerInstance* c = slots_[s].controller.get();
        if (c && c->cursorEnabled) out.push_back({c->cursor.x, c->cursor.y, s});
    }
}

// ------------------------------------------------------------ mechanic faces

ControllerInstance* NewInputSubModule::playerController(int player) const
{
    // Two lookups, each checked: the player index gives a slot number, and that slot gives the
    // controller. Null therefore means either an unknown player or an empty slot.
    return player >= 0 && player < playerCount() ? slotController(players_[player]) : nullptr;
}

template <class Query>
bool NewInputSubModule::anyPlayer(Query query)
{
    // Unlike firstSlot this does not look at the active flag: being on the player list is enough.
    for (int i = 0; i < playerCount(); ++i)
        if (ControllerInstance* c = playerController(i); c && query(*c)) return true;
    return false;
}

template <class Query>
bool NewInputSubModule::anySlot(Query query)
{
    int slot = 0;
    return firstSlot(slot, query);
}

void NewInputSubModule::readPlayerStates()
{
    // One pass over each device the players use, however many of them share it.
    std::array<uint32_t, kSlots> slotStates;
    // One bit per slot already read; slotStates is left uninitialised and is read only where the
    // bit is set. For players on slots 1, 1 and 0 the mask goes from 0 to 2, stays 2, then becomes
    // 3, so two devices are read for three players.
    uint32_t slotsRead = 0;
    playerStates_.resize(players_.size());
    for (size_t i = 0; i < players_.size(); ++i) {
        const int32_t slot = players_[i];
        ControllerInstance* c = slotController(slot);
        if (!c) {
            playerStates_[i] = 0;
            continue;
        }
        // The shift is in range because a non-null controller proves that slot lies between 0 and
        // 7.
        if (!(slotsRead & (1u << slot))) {
            slotStates[size_t(slot)] = c->actionStates();
            slotsRead |= 1u << slot;
        }
        playerStates_[i] = slotStates[size_t(slot)];
    }
    // The inline playerStates compares the player index with this count as unsigned, so a negative
    // index becomes a huge number and gives 0.
    statesPlayers_ = uint32_t(players_.size());
    statesKey_ = Ozra::inputTablesVersion();
}

bool NewInputSubModule::anyPlayerHolds(int bit)
{
    if (statesKey_ != Ozra::inputTablesVersion()) readPlayerStates();
    // Each word holds one input per bit: for bit 3 a word of 8 shifts down to 1 and counts as
    // held, while a word of 4 shifts to 0.
    for (uint32_t states : playerStates_)
        if ((states >> bit) & 1u) return true;
    return false;
}

void NewInputSubModule::cursorPosition(int player, float& x, float& y)
{
    const ControllerInstance* c = inLevel_ ? playerController(player) : slotController(player);
    // Both outputs are written in either case; without a controller the position is 0, 0, which a
    // caller cannot tell from a real cursor there.
    x = c ? c->cursor.x : 0.0f;
    y = c ? c->cursor.y : 0.0f;
}

void NewInputSubModule::setSnapTargets(const AimSnapTargetList* targets)
{
    // The controllers get the pointer itself, so the list must stay alive until another is set or
    // resetAimAssist clears it. A player added later has none until the next call.
    for (int i = 0; i < playerCount(); ++i)
        if (ControllerInstance* c = playerController(i)) c->snapTargets = targets;
}

void NewInputSubModule::forgetSnapTarget(uintptr_t id)
{
    for (int i = 0; i < playerCount(); ++i)
        if (ControllerInstance* c = playerController(i)) c->forgetSnapTarget(id);
}

bool NewInputSubModule::fireHeld(int player)
{
    ControllerInstance* c = playerController(player);
    return c && c->fireHeld();
}

bool NewInputSubModule::directionPressed(int direction, int player)
{
    ControllerInstance* c = playerController(player);
    return c && c->directionPressed(direction);
}

bool NewInputSubModule::anyDirectionPressed(int player)
{
    ControllerInstance* c = playerController(player);
    return c && c->anyDirectionPressed();
}

void NewInputSubModule::controllerName(int player, std::string& name)
{
    // Player -1 asks about the active controllers as a whole: a pad wins over the keyboard, and
    // with neither the name is empty. For other values a missing player or controller leaves the
    // name unchanged.
    if (player == -1) {
        bool pad = false, km = false;
        for (const ControllerSlot& s : slots_) {
            if (!s.controller || !s.controller->active) continue;
            pad |= s.controller->typeId == 1;
            km |= s.controller->typeId == 0;
        }
        name = pad ? "X360_PAD" : km ? "KM" : "";
        return;
    }
    if (const ControllerInstance* c = playerController(player)) typeName(c->typeId, name);
}

void NewInputSubModule::setFaceButtonsReserved(int player, bool reserved)
{
    if (ControllerInstance* c = playerController(player)) {
        c->setFaceButtonsReserved(reserved);
        // Held words read before the change could still report the face buttons under the old
        // reservation.
        statesKey_ = kStatesUnread;
    }
}

bool NewInputSubModule::coverLeftHeld() { return anyPlayerHolds(ControllerInstance::kCoverLeftBit); }
bool NewInputSubModule::coverRightHeld() { return anyPlayerHolds(ControllerInstance::kCoverRightBit); }
bool NewInputSubModule::coverDownHeld() { return anyPlayerHolds(ControllerInstance::kCoverDownBit); }

bool NewInputSubModule::ragePressedBy(int& player)
{
    if (!rageInputAllowed_) return false;
    // The lowest player index wins if two press in the same step; player is written only on true.
    for (int i = 0; i < playerCount(); ++i) {
        if (ControllerInstance* c = playerController(i); c && c->ragePressed()) {
            player = i;
            return true;
        }
    }
    return false;
}

bool NewInputSubModule::anyAcceptPressed()
{
    // Asks all active slots, so a controller that belongs to no player can also accept.
    return anySlot([](ControllerInstance& c) { return c.acceptPressed(); });
}

bool NewInputSubModule::chooseLeftPressed()
{
    // Path choices are left to the players: a connected controller outside the player list has no
    // say here.
    return anyPlayer([](ControllerInstance& c) { return c.directionPressed(4); });
}
bool NewInputSubModule::chooseRightPressed()
{
    return anyPlayer([](ControllerInstance& c) { return c.directionPressed(3); });
}

bool NewInputSubModule::anyTutorialClosePressed()
{
    return anySlot([](ControllerInstance& c) { return c.tutorialClosePressed(); });
}
