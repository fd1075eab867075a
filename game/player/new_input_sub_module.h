// The one owner of the game's controllers. Slot 0 holds the keyboard and mouse for the life of
// the process; XInput pads (device kind 3) fill slots 1..7 as they are plugged in and free them
// when pulled. Out of a level (front end, in-level menus, the debug free camera) queries address
// controller slots; in a level they address the players, each of whom uses one slot.
//
// The program gets it with instance(), registers it as a sub-module (its update polls the
// devices and steps the controllers; run it after the input pump and before the menu), and gives
// it a MenuSink (the menu's messages) and the pause hooks of the level shell.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/input/input.h"
#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"
#include "game/player/controller_instance.h"
#include "game/player/input_interfaces.h"

class MenuSink;

class NewInputSubModule : public AllActionsInterFace,
                          public Ozra::SubModule,
                          public Ozra::Singleton<NewInputSubModule> {
public:
    static constexpr int kSlots = 8;
    enum SlotState : int32_t { kFree = 1, kConnected = 2 };
    struct ControllerSlot {
        int32_t state = kFree;
        std::unique_ptr<ControllerInstance> controller;
    };
    struct CursorRecord {
        float x = 0, y = 0;
        int index = 0;
    };

    // The process's sub-module is instance(); tests and tools may make their own.
    NewInputSubModule();
    ~NewInputSubModule() override;

    // Where the menu messages go (none: they are dropped). Not owned.
    void setMenuSink(MenuSink* sink) { menu_ = sink; }
    // The level shell's pause request and its clearing; until one is set the requests are only
    // counted.
    void setPauseHooks(std::function<void()> request, std::function<void()> clear);
    int pauseRequests() const { return pauseRequests_; }
    int pauseClears() const { return pauseClears_; }

    // SubModule: device polling, controller updates, the rage switch, the no-controller notice.
    void update() override;
    void draw() override {}

    // Mode and players.
    void setInLevel(bool inLevel);
    bool inLevel() const { return inLevel_; }
    void assignPlayer(int slot, int layout);
    // Player outside the list or a slot without a controller: nothing changes.
    void reassignPlayer(int player, int slot, int layout);
    void clearPlayers()
    {
        players_.clear();
        statesKey_ = kStatesUnread;
    }
    int playerCount() const { return int(players_.size()); }
    const std::vector<int32_t>& players() const { return players_; }
    void resetAimAssist();
    bool anyPlayerPausePressed();
    bool findPlayerWantingJoin(int& player, int& nextIndex);
    // In a level index is a player, else a controller slot.
    void vibrate(int index, float power, float seconds) override;
    // Written by the level module and the movie player; read from the next step on.
    void setRageInputRequested(bool requested) { rageInputRequested_ = requested; }
    bool rageInputRequested() const { return rageInputRequested_; }

    // Slots.
    ControllerInstance* slotController(int slot) const;
    // The type name of the slot's controller, "NONE" for a free or invalid slot.
    std::string controllerName(int slot) const;
    using CGInput::controllerName;
    void pairController(int, int) {}
    void setSlotChoice(int position, int slot);
    int slotChoice(int position) const { return position == 0 || position == 1 ? slotChoices_[position] : -1; }
    void setCalibrationStarted(int value) { calibrationStarted_ = value; }
    int calibrationStarted() const { return calibrationStarted_; }
    int firstFreeSlot() const;
    std::unique_ptr<ControllerInstance> createControllerInstance(int typeId);
    void connect(int slot, std::unique_ptr<ControllerInstance> controller, int deviceSlot);
    void disconnect(int slot);
    bool cameraConnected() const { return cameraConnected_; }
    void enableNoControllerNotice() { noControllerNoticeEnabled_ = true; }

    // Menu queries: the first slot, from 0 up, whose active controller answers; false when none.
    bool menuAcceptSlot(int& slot);
    bool menuBackSlot(int& slot);
    bool menuAction1Slot(int& slot);
    bool menuAction2Slot(int& slot);
    bool menuAction3Slot(int& slot);
    // x, y: pointer 0's position in the main view's picture units.
    bool menuPointerClickSlot(int& slot, float& x, float& y);
    virtual bool menuLeftSlot(int& slot);
    virtual bool menuRightSlot(int& slot);
    virtual bool menuUpSlot(int& slot);
    virtual bool menuDownSlot(int& slot);
    bool anyPointerReleased();
    // In a level every player's cursor with a controller (index the player); out of a level every
    // slot's cursor that is enabled (index the slot).
    void forEachPlayerCursor(std::vector<CursorRecord>& out) const;

    // The eight Lua functions of the menu act on this one.
    static NewInputSubModule* instance() { return Singleton::instance(); }
    // The type name for the menu: 0 "KM", 1 "X360_PAD", 3 "PS3_PAD", 4 "MOVE", 5 "NAV";
    // other ids leave name unchanged.
    static void typeName(int typeId, std::string& name);
    // The name of an engine device kind: 2 "USB PAD aka HYDRA", 3 "X360_PAD", 4 "PS3_PAD",
    // 5 "MOVE", others "unknown".
    static const char* deviceKindName(int kind);

    // StageInputInterface.
    bool stageInputPressed() override { return false; }
    // AvatarInputInterface, WeaponInputInterface.
    bool weaponActionDown(int player, int action) override
    {
        return ControllerInstance::actionState(playerStates(player), action, false);
    }
    bool weaponActionWasDown(int player, int action) override
    {
        return ControllerInstance::actionState(playerStates(player), action, true);
    }
    void cursorPosition(int player, float& x, float& y) override;
    void setSnapTargets(const AimSnapTargetList* targets) override;
    void forgetSnapTarget(uintptr_t id) override;
    bool debugTogglePressed() override { return false; }
    bool fireHeld(int player) override;
    // CGInput.
    bool directionPressed(int direction, int player) override;
    bool anyDirectionPressed(int player) override;
    void controllerName(int player, std::string& name) override;
    void setFaceButtonsReserved(int player, bool reserved) override;
    // CoverInput: any player.
    bool coverLeftHeld() override;
    bool coverRightHeld() override;
    bool coverDownHeld() override;
    // FreeCameraInput: the free camera cannot be steered from here; setGameInput is the mode.
    float zoom() override { return 0; }
    float roll() override { return 0; }
    float speedFactor() override { return 0; }
    float turnSpeedFactor() override { return 0; }
    void leftStick(float& x, float& y) override { x = y = 0; }
    void rightStick(float& x, float& y) override { x = y = 0; }
    float riseAmount() override { return 0; }
    float lowerAmount() override { return 0; }
    bool togglePressed() override { return false; }
    float slowMotionFactor() override { return 0; }
    void setGameInput(bool enabled) override { setInLevel(enabled); }
    // RageInputInterface.
    bool ragePressedBy(int& player) override;
    // WaitForAcceptInput: any slot.
    bool anyAcceptPressed() override;
    // PathChooserInput: any player.
    bool chooseLeftPressed() override;
    bool chooseRightPressed() override;
    // TutorialMechanicInput: any slot.
    bool anyTutorialClosePressed() override;

    // The type name ("KM", "X360_PAD") of the controller used last, whose keys the menu's prompts
    // name; "KM" at the start.
    const std::string& deviceInUse() const { return deviceInUse_; }

private:
    void pollDevices();
    // A controller of another kind than the one in use that was used in this step becomes the one
    // in use: the menu hears (old kind, false), then (new kind, true).
    void followDeviceInUse();
    void showNoControllerScreens();
    void requestPause();
    void notifyControllerChange(const std::string& name, bool flag);
    void sendSlotChanged(const char* screen, int slot, const std::string& name);
    // The controller of the player (player operations), or null.
    ControllerInstance* playerController(int player) const;
    // The player's word of held inputs (ControllerInstance::actionStates) for the tables as they
    // are now; 0 for a player outside the list or without a controller.
    uint32_t playerStates(int player)
    {
        if (statesKey_ != Ozra::inputTablesVersion()) readPlayerStates();
        return unsigned(player) < statesPlayers_ ? playerStates_[size_t(player)] : 0;
    }
    void readPlayerStates();
    // Whether any player holds the input of the state bit.
    bool anyPlayerHolds(int bit);
    template <class Query> bool firstSlot(int& slot, Query query);
    template <class Query> bool anyPlayer(Query query);
    template <class Query> bool anySlot(Query query);

    bool inLevel_ = false;
    std::string deviceInUse_ = "KM";
    std::array<ControllerSlot, kSlots> slots_;
    std::vector<int32_t> players_;
    // The players' words of held inputs, read for the tables of version statesKey_ (the step's
    // update reads them). A change of the players or of a player controller's layout, reservation
    // or device, all made here, sets kStatesUnread, which no version equals: the next query reads
    // them again.
    static constexpr uint64_t kStatesUnread = uint64_t(1) << 32;
    std::vector<uint32_t> playerStates_;
    uint32_t statesPlayers_ = 0;
    uint64_t statesKey_ = kStatesUnread;
    std::vector<std::unique_ptr<ControllerType>> types_;
    std::array<int32_t, kSlots> previousKinds_{};
    bool rageInputRequested_ = true;
    bool rageInputAllowed_ = true;
    bool cameraConnected_ = false;
    bool noControllerNoticeShown_ = false;
    int32_t calibrationStarted_ = -1;
    std::array<int32_t, 2> slotChoices_{-1, -1};
    bool noControllerNoticeEnabled_ = false;

    MenuSink* menu_ = nullptr;
    std::function<void()> requestPauseHook_, clearPauseHook_;
    int pauseRequests_ = 0, pauseClears_ = 0;
};
