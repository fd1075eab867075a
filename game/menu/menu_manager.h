// The owner of the menu's shared services. So far it holds what the element tree
// calls: the localisation, the movie pool that units play their movies through, and
// the menu sounds that components load with their images, shared by file name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/menu/menu_movie_pool.h"

class LocalisationManager;

namespace Ozra {
class IFile;
class SoundManager;
class SoundSample;
}  // namespace Ozra

class MenuManager {
public:
    // How a sound file is opened: the path and the open flags (the global file system
    // unless a test says otherwise).
    using SoundOpener = std::function<Ozra::IFile*(const std::string&, int)>;

    MenuManager(LocalisationManager* localisation, Ozra::SoundManager* soundManager, int32_t soundGroup = 0);
    ~MenuManager();
    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;

    LocalisationManager* localisation() const { return localisation_; }
    void setLocalisation(LocalisationManager* localisation) { localisation_ = localisation; }
    MenuMoviePool& moviePool() { return moviePool_; }

    // The sound of a file of the menu sounds folder, shared: one more reference to a loaded
    // one, else loaded (streamed or whole). Null, with nothing recorded, when it fails.
    Ozra::SoundSample* loadSound(const std::string& fileName, bool streamed);
    // One reference less; the last stops the sound's voices and frees it.
    void releaseSound(Ozra::SoundSample* sound);
    std::string menuSoundsFolder() const { return soundsFolder_; }
    int32_t soundGroup() const { return soundGroup_; }

    struct MenuSound {
        Ozra::SoundSample* sound;
        std::string fileName;
        int32_t count;
    };
    const std::vector<MenuSound>& menuSounds() const { return sounds_; }
    void setSoundOpenerForTests(SoundOpener opener) { soundOpener_ = std::move(opener); }

private:
    LocalisationManager* localisation_;
    MenuMoviePool moviePool_;
    Ozra::SoundManager* soundManager_;
    std::vector<MenuSound> sounds_;
    std::string soundsFolder_ = "data/sounds/menu_sounds/";
    int32_t soundGroup_;
    SoundOpener soundOpener_;
};
