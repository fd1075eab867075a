// The module that plays one level: its load builds the game system and loads the level, its run
// shows the in-level screens and runs the fixed-step loop, its update advances the level and
// handles a joining controller, an inactive window, the pause menu, the end of the level and the
// death popup's choice, and its unload deletes the game system. The front end names the level,
// the players and the weapon set and runs it; without one, runLevelLoop plays the level over and
// over until a run ends with "exit" or "summary".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "engine/particles/config_manager.h"
#include "engine/render/textures/my_texture_loader.h"
#include "game/player/players_data.h"

class MenuArgs;
class TharrowSystem;

class TharrowLevelModule : public Ozra::Module {
public:
    // The process's module is instance(), which also takes the input sub-module's pause
    // requests; tests may make their own.
    TharrowLevelModule();
    ~TharrowLevelModule() override;
    static TharrowLevelModule& instance();

    // Front end.
    void setLevelName(const std::string& name) { levelName_ = name; }
    // Empties the players; then slot 1 and, after it, slot 2 join with their layouts while
    // they are not negative.
    void assignPlayers(int slot1, int slot2, int layout1, int layout2);
    void setWeaponSet(std::vector<std::string> weapons) { weaponSet_ = std::move(weapons); }
    // Raised when a player's controller is missing; the pause menu opens at the next step
    // when pausing is allowed.
    void requestPause();
    void clearPauseRequest() { pauseRequest_ = false; }
    // The front end's start flag, handed to the game system (none: nothing happens).
    void setStartGameFlag(bool flag);
    // The HUD's visibility: forced, sent at once; else the next draw sends a change. Returns
    // the HUD shown.
    bool setHudVisible(bool visible, bool force);
    // Whether the HUD is wanted shown (the last visibility asked for).
    bool hudWanted() const { return hudWanted_; }
    // Pauses the level's sounds, runs the death popup and keeps its choice for the next step.
    void showDeathPopup(const std::string& reason);
    // Plays the level without a front end (pausing is never allowed) until a run ends with "exit"
    // or, the level finished, "summary".
    void runLevelLoop();

    // Module.
    // Builds the game system and loads the level named by setLevelName with the modules a
    // level runs on top of itself. A level that does not load is said in one line.
    void load() override;
    // Deletes the game system, then mounts the archives again.
    void unload() override;
    // The loop with the in-level screens shown; the result mapped for the front end. "exit"
    // at once when the level did not load.
    std::string run(bool drawParent, bool updateParent) override;
    void onStart() override;
    void update() override;
    void draw() override;
    // Finishes this module only.
    void logoff() override;

    // For the program's report.
    int stepsRun() const { return stepsRun_; }
    int windowWaits() const { return windowWaits_; }
    int ignoredPausePresses() const { return ignoredPausePresses_; }
    const std::string& lastResult() const { return lastResult_; }
    // The death popup's choices since the module was made, in order.
    const std::vector<std::string>& deathPopupResults() const { return deathPopupResults_; }
    bool loadFailed() const { return loadFailed_; }
    const std::vector<int>& players() const { return players_; }
    const std::string& levelName() const { return levelName_; }
    bool pauseAllowed() const { return pauseAllowed_; }
    bool pauseRequested() const { return pauseRequest_; }
    // A finished level's results: the summary screen's table and its answer rewriting scores and
    // deaths, the challenge table, the profile's level result and its save. Run by run on "success".
    void onLevelFinished();
    // The players' results the last finished level entered into the profile (empty before).
    const std::vector<LevelStats>& finishedResults() const { return finishedResults_; }
    // The levels finished (entered into the profile) in this process; safe from any thread, and
    // made no module to ask.
    static int levelsFinished();
    // The game system between load and unload, else null.
    TharrowSystem* system() const { return system_.get(); }

private:
    void send(const std::string& path, const std::string& function, const MenuArgs& args);
    // The level's sounds paused or resumed, with the music, taking effect at once.
    void pauseLevelSounds(bool paused);
    void openPauseMenu();
    void waitForWindow();

    std::string levelName_;
    std::vector<int> players_;
    std::vector<std::string> weaponSet_;
    std::string pendingResult_;
    bool pauseAllowed_ = true;
    bool hudWanted_ = true;
    bool hudShown_ = false;
    bool pauseRequest_ = true;

    // What the game system draws with; declared first, so they go after it.
    Ozra_render::MyTextureLoader textures_;
    Ozra::Particles::ConfigManager particles_;
    std::unique_ptr<TharrowSystem> system_;

    bool loadFailed_ = false;
    int stepsRun_ = 0;
    int windowWaits_ = 0;
    int ignoredPausePresses_ = 0;
    std::string lastResult_;
    std::vector<std::string> deathPopupResults_;
    std::vector<LevelStats> finishedResults_;
};
