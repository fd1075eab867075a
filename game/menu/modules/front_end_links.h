// What the front-end modules ask of the level and of the players' input. The menu sits below
// both, so the program hands in the two implementations at start-up; tests hand in their own.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Ozra {
class Module;
}

// The level module as the main menu and the popups see it.
class FrontEndLevel {
public:
    virtual ~FrontEndLevel() = default;
    // The level module: loaded and unloaded on the background loader, run by the main menu.
    virtual Ozra::Module& module() = 0;
    virtual void setLevelName(const std::string& name) = 0;
    // "LoadLevel"'s table of strings: the weapons every player gets in the next run.
    virtual void setWeaponSet(std::vector<std::string> weapons) = 0;
    // Empties the players; slot 1, then slot 2, join with their layouts while not negative.
    virtual void assignPlayers(int slot1, int slot2, int layout1, int layout2) = 0;
    // "StartGame"'s flag, handed to the running game system.
    virtual void setStartGameFlag(bool flag) = 0;
    // "ControllersSet": a missing controller's pause request is cleared.
    virtual void clearPauseRequest() = 0;
};

// The players' input and their stored controller settings.
class FrontEndInput {
public:
    virtual ~FrontEndInput() = default;
    virtual void reassignPlayer(int player, int slot, int layout) = 0;
    virtual void pairController(int slot, int otherSlot) = 0;
    virtual void setSlotChoice(int position, int slot) = 0;
    virtual void setCalibrationStarted(int value) = 0;
    // The controller type name of a device slot, "NONE" for none.
    virtual std::string controllerName(int slot) = 0;
    // Index -1: a connected pad's name when there is one, else the keyboard and mouse's;
    // otherwise the controller name of in-game player index.
    virtual std::string preferredControllerName(int index) = 0;
    // On: the players act through their in-game mapping; off: the input serves the menus.
    virtual void setGameInput(bool on) = 0;
    virtual bool isWindowActive() = 0;
    // The slot's controller applies the settings and the profile keeps them for the player and
    // that controller's name; a slot without a controller changes nothing.
    virtual void applyControllerSettings(int player, int slot, const std::map<std::string, int>& settings) = 0;
};

// Either may be null: the functions that need it then do nothing.
void setFrontEndLinks(FrontEndLevel* level, FrontEndInput* input);
FrontEndLevel* frontEndLevel();
FrontEndInput* frontEndInput();
