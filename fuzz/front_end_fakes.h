// The front end's links for the fuzz targets that drive the main-menu module: a level module that
// loads nothing and ends at its first step with the result set last, and an input that answers
// with the keyboard in the first slot.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/loop/extreme_bg_loader.h"
#include "engine/core/loop/module.h"
#include "game/menu/modules/front_end_links.h"

namespace fuzz_front_end {

class FuzzLevelModule : public Ozra::Module {
public:
    FuzzLevelModule() : Ozra::Module("FuzzLevel") {}
    void load() override {}
    void unload() override {}
    void onStart() override {}
    void update() override { finish(nextResult); }
    void draw() override {}
    std::string nextResult = "exit";
};

class FuzzLevel : public FrontEndLevel {
public:
    Ozra::Module& module() override { return levelModule; }
    void setLevelName(const std::string&) override {}
    void setWeaponSet(std::vector<std::string>) override {}
    void assignPlayers(int, int, int, int) override {}
    void setStartGameFlag(bool) override {}
    void clearPauseRequest() override {}
    FuzzLevelModule levelModule;
};

class FuzzInput : public FrontEndInput {
public:
    void reassignPlayer(int, int, int) override {}
    void pairController(int, int) override {}
    void setSlotChoice(int, int) override {}
    void setCalibrationStarted(int) override {}
    std::string controllerName(int slot) override { return slot == 0 ? "KEYBOARD" : "NONE"; }
    std::string preferredControllerName(int) override { return "KEYBOARD"; }
    void setGameInput(bool) override {}
    bool isWindowActive() override { return true; }
    void applyControllerSettings(int, int, const std::map<std::string, int>&) override {}
};

// Until the background loader has nothing left to do.
inline void waitForLoader()
{
    Ozra::ExtremeBgLoader& loader = Ozra::ExtremeBgLoader::instance();
    while (loader.isBusy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace fuzz_front_end
