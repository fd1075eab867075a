// The game's start-up once the window is ready: archives, localisation, sound, counters, cursor,
// then the front end (texture and particle managers, the Saves folder, the profile, the input
// sub-module and the menu, built on a loader thread while the loading screen runs), the
// sub-modules' registration and the first module: the main menu, or the level alone.
#pragma once

#include <memory>
#include <string>

class BridgeMenuSink;
class LocalisationManager;

namespace Ozra {
class SoundSample;
struct StatCounter;
namespace Particles {
class MyParticleManager;
}
}  // namespace Ozra

namespace Ozra_render {
class MyTextureLoader;
}

namespace Tharrow {

// The sequence's steps, each overridable so that a test can record their order around the real
// work (call the base to do it).
class StartupSequence {
public:
    StartupSequence();
    virtual ~StartupSequence();

    // gameMain: title, loading screen, archives, localisation, sound, counters, loading screen,
    // online highscore, cursor, loading screen twice, the front end, its release, the sound
    // system's end.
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
    // bridge, the music samples, the input and profile sub-modules, the localisation.
    virtual void releaseFrontEnd();
    virtual void destroySoundSystem();

    // The level-only path's status: 1 when the level did not load.
    int exitStatus() const { return exitStatus_; }

protected:
    // Step 10's first half: the two music samples from the sound cache, handed to the bridge.
    void acquireMenuMusic();
    // Step 11: every screen's images taken, "splash" and "background" off, the level alone, then
    // the managers go.
    void runLevelAlone();
    // The level-only path's run (runLevelOnly); its exit status.
    virtual int playLevel();
    // The main-menu module's run (runMainMenuPath).
    virtual void runMainMenu();
    // Ends the process at once with the code, without static destructors (a test's returns).
    virtual void endProcess(int code);
    // The texture loader and particle manager unpublished and destroyed.
    void dropManagers();

    int exitStatus_ = 0;

private:
    std::unique_ptr<LocalisationManager> localisation_;
    std::unique_ptr<Ozra_render::MyTextureLoader> textures_;
    std::unique_ptr<Ozra::Particles::MyParticleManager> particles_;
    std::unique_ptr<BridgeMenuSink> menuSink_;
    Ozra::SoundSample* menuMusic_ = nullptr;
    Ozra::SoundSample* creditsMusic_ = nullptr;
};

// The sequence UpperLayers::gameMain runs: the program's own unless another was set.
StartupSequence& startupSequence();
// Puts a sequence in the program's one's place (tests); null puts the program's own back.
void setStartupSequence(StartupSequence* sequence);

// Makes the hall of fame's sub-module (OnlineHighscore) unless it exists: it stays registered for
// the process.
void ensureOnlineHighscore();

// The two statistics counters start-up registers: "game.spawned objs" (kind 0) and
// "game.physics calc" (kind 1); null until registered (once per process).
Ozra::StatCounter* const* gameStatCounters();

}  // namespace Tharrow
