// The game's start-up once the window is ready: archives, localisation, sound, counters, cursor,
// then the front end (texture and particle managers, the Saves folder, the profile, the input
// sub-module and the menu, built on a loader thread while the loading screen runs), the
// sub-modules' registration and the first module: the main menu, or the level alone.
#pragma once

#include <string>

namespace Tharrow {

// The sequence's steps, each overridable so that a test can record their order around the real
// work (call the base to do it).
class StartupSequence {
public:
    virtual ~StartupSequence() = default;

    // gameMain: title, loading screen, archives, localisation, sound, counters, loading screen,
    // online highscore, cursor, loading screen twice, the front end, the sound system's end.
    void gameMain();
    // The front end; returns when the level-only path's run ended (the menu path ends the
    // process).
    void runFrontEnd();

    virtual void setTitle();
    virtual void mountArchives();
    virtual void makeLocalisation();
    virtual void readSoundConfig();
    virtual void registerCounters();
    virtual void decideCursor();
    virtual void makeManagers();
    virtual void makeSavesFolder();
    virtual void resetProfile();
    virtual void loadInput();
    virtual void buildMenu();
    virtual void registerSubModules();
    virtual void loadMenuImages();
    virtual void showSystemScreen();
    // Step 10 or 11: the main menu's run (then the process ends), or the level alone.
    virtual void runFirstModule();
    virtual void pumpLoadingScreen();
    // The front end's release, before the sound system and the renderer go: the dot image, the
    // bridge, the music samples, the input and profile sub-modules.
    virtual void releaseFrontEnd();
    virtual void destroySoundSystem();

    // The level-only path's status: 1 when the level did not load.
    int exitStatus() const { return exitStatus_; }

protected:
    int exitStatus_ = 0;
};

// The program's sequence (UpperLayers::gameMain runs it).
StartupSequence& startupSequence();

// Makes the online highscore singleton when there is one to make (none is built yet).
void ensureOnlineHighscore();

}  // namespace Tharrow
