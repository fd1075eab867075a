/*
 * Lets the menu drive the level module and the players' input through two adapters that hold no
 * state. Each call looks up the singleton behind it and passes its arguments on; only picking a
 * preferred controller name and applying controller settings add logic of their own. Calls on the
 * input adapter need the input sub-module to exist already, because its instance pointer is
 * dereferenced directly.
 */
#include "app/front_end_wiring.h"

#include "engine/core/input/low_entry.h"
#include "game/mechanics/tharrow_level_module.h"
#include "game/menu/modules/front_end_links.h"
#include "game/player/controller_instance.h"
#include "game/player/new_input_sub_module.h"
#include "game/player/players_data.h"

namespace Tharrow {

namespace {

class ProgramLevel : public FrontEndLevel {
public:
    Ozra::Module& module() override { return TharrowLevelModule::instance(); }
    void setLevelName(const std::string& name) override { TharrowLevelModule::instance().setLevelName(name); }
    void setWeaponSet(std::vector<std::string> weapons) override
    {
        TharrowLevelModule::instance().setWeaponSet(std::move(weapons));
    }
    void assignPlayers(int slot1, int slot2, int layout1, int layout2) override
    {
        TharrowLevelModule::instance().assignPlayers(slot1, slot2, layout1, layout2);
    }
    void setStartGameFlag(bool flag) override { TharrowLevelModule::instance().setStartGameFlag(flag); }
    void clearPauseRequest() override { TharrowLevelModule::instance().clearPauseRequest(); }
};

class ProgramInput : public FrontEndInput {
public:
    void reassignPlayer(int player, int slot, int layout) override { input().reassignPlayer(player, slot, layout); }
    void pairController(int slot, int otherSlot) override { input().pairController(slot, otherSlot); }
    void setSlotChoice(int position, int slot) override { input().setSlotChoice(position, slot); }
    void setCalibrationStarted(int value) override { input().setCalibrationStarted(value); }
    std::string controllerName(int slot) override { return input().controllerName(slot); }
    std::string preferredControllerName(int index) override
    {
        std::string name;
        if (index >= 0) {
            input().controllerName(index, name);
            return name;
        }
        // A connected pad's name when there is one, else the keyboard and mouse's.
        std::string keyboard;
        // Reached with a negative index. The first controller with a nonzero typeId wins at once,
        // while a typeId of 0 is only remembered: with the keyboard in slot 0 and a pad in slot 2,
        // the pad's name is returned.
        for (int slot = 0; slot < NewInputSubModule::kSlots; ++slot) {
            const ControllerInstance* c = input().slotController(slot);
            if (!c) continue;
            if (c->typeId != 0) return c->controllerName();
            if (keyboard.empty()) keyboard = c->controllerName();
        }
        // With no name found in the slots, the name of type 0 stands in.
        if (keyboard.empty()) NewInputSubModule::typeName(0, keyboard);
        return keyboard;
    }
    void setGameInput(bool on) override { input().setInLevel(on); }
    bool isWindowActive() override { return Ozra::isWindowActive(); }
    void applyControllerSettings(int player, int slot, const std::map<std::string, int>& settings) override
    {
        ControllerInstance* c = input().slotController(slot);
        // An empty slot stores nothing either, since the settings are saved under the name of the
        // controller found there.
        if (!c) return;
        c->applySettings(settings);
        PlayersData::instance().setControllerSettings(player, c->controllerName(), settings);
    }

private:
    static NewInputSubModule& input() { return *NewInputSubModule::instance(); }
};

}  // namespace

void installFrontEndLinks()
{
    // Function statics outlive the call, so the pointers handed over stay valid and a second call
    // passes the same two.
    static ProgramLevel level;
    static ProgramInput input;
    setFrontEndLinks(&level, &input);
}

}  // namespace Tharrow
