// The main-menu module: the front end's outermost module. It owns the flow between the splash
// screen, the menu screens, the background loads of menu images and of a level, the level itself
// (run as a nested module) and the way back to the menu. The screens themselves are updated and
// drawn by the bridge; this module tells them when their loads are done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/loadable.h"
#include "engine/core/loop/module.h"
#include "game/menu/screens/menu_manager.h"

// A load of menu screens' images on the background loader.
class MenuLoadTask : public Ozra::Loadable {
public:
    explicit MenuLoadTask(std::vector<std::string> screens) : screens_(std::move(screens)) {}

    // Defers the image cache, takes the images of every listed screen, then loads them all.
    void load() override;
    // Releases the images of every listed screen.
    void unload() override;
    const std::vector<std::string>& screens() const { return screens_; }

private:
    std::vector<std::string> screens_;
};

class MenuModul : public Ozra::Module {
public:
    // Made on first use.
    static MenuModul* instance();
    // Tests: drops the instance (once the background loader is idle); the next instance() makes a
    // fresh one over the bridge's screens of that time.
    static void resetInstanceForTests();
    ~MenuModul() override;

    // The "splash" screen's images.
    void load() override;
    void unload() override;
    void onStart() override;
    void update() override;
    // Runs the menu sound manager's per-frame update.
    void draw() override;
    // Back to the splash screen; the module keeps running.
    void logoff() override;

    // Unloads the level at once and loads it again; it starts by itself once loaded.
    void reloadLevel();
    // A new load task over the unloadable screens, started on the loader; label is reported when
    // it has run.
    void loadMenuScreens(const std::string& label);
    // Every unloadable screen releases its images.
    void releaseMenuScreens();

    // What the menu functions ask for.
    void requestStart() { startRequested_ = true; }
    void requestReturnToSplash() { returnToSplashRequested_ = true; }
    // Releases the menu screens and starts loading the level (already named to the level module).
    void startLevelLoad();

    // The main menu's screen or its script is missing, or its script failed: the module
    // finished, and the menu path ends with status 1.
    bool mainMenuFailed() const { return mainMenuFailed_; }
    // The splash's script is missing or failed: the splash was given up on, and the main menu
    // shows in its place.
    bool splashSkipped() const { return splashSkipped_; }

    const std::vector<std::string>& unloadableScreens() const { return unloadableScreens_; }
    const std::vector<std::string>& pendingLoads() const { return pendingLoads_; }
    const MenuLoadTask* loadTask() const { return loadTask_.get(); }
    bool startRequested() const { return startRequested_; }
    bool startAfterLoad() const { return startAfterLoad_; }

private:
    MenuModul();
    // Hands the loader's pending requests over; a refusal (a batch still runs) is retried at
    // each update, and nothing is reported before the batch is taken.
    void startBatch();
    // Replaces the load task; the old one stays alive until the loader is idle.
    void replaceLoadTask(std::vector<std::string> screens);
    void unloadLevelInBackground();
    void report(const std::string& label);
    // The screens of the way in, at the start and after each step: a splash whose script is
    // missing or failed is given up on (the main menu stands in for it); a main menu without its
    // screen, or whose script is missing or failed, finishes the module.
    void checkFrontScreens();
    // The main menu in the splash's place, with the sign-in the splash would have asked for.
    void showMainForSplash();

    std::unique_ptr<MenuLoadTask> loadTask_;
    // Tasks replaced while the loader may still hold them.
    std::vector<std::unique_ptr<MenuLoadTask>> retiredTasks_;
    std::vector<std::string> unloadableScreens_;
    std::vector<std::string> pendingLoads_;
    bool startRequested_ = false;
    bool startAfterLoad_ = false;
    bool returnToSplashRequested_ = false;
    bool batchOwed_ = false;
    bool mainMenuFailed_ = false;
    bool splashSkipped_ = false;
    // The splash was given up on while the way in waited for it: the main menu shows once the
    // menu's load is reported (at once when it was).
    bool mainOwed_ = false;
    bool menuReported_ = false;
};

// The screen names of "ESSENTIAL_SCREENS.do_not_unload" in the file (a fresh Lua state, under an
// instruction limit). A missing file gives an empty list; a failing or malformed one gives an
// empty list and one line naming the file on standard error.
std::vector<std::string> readEssentialScreens(const char* path = "data/essential_screens.lua");

// Whether a level name stays inside the game folder: not absolute, no ".." step.
bool isLevelNameInsideGame(const std::string& name);

// The main menu's ten game functions, by name, for the bridge.
MenuGameFunctions mainMenuFunctions();
