// The door between the game and the menu: a sub-module of every running module that
// turns the players' input into menu input actions and updates the menu manager each
// step, and draws the menu each frame. One per process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/screens/menu_input.h"
#include "game/menu/screens/menu_manager.h"

class LocalisationManager;
class SubtitlePlayer;

namespace Ozra {
class SoundManager;
class SoundSample;
}  // namespace Ozra

// The game functions every screen's script table holds (the manager adds "GetScreen"), in
// registration order.
inline constexpr int kGameFunctionCount = 73;
const std::array<const char*, kGameFunctionCount>& gameFunctionNames();

class SubModule2d : public Ozra::SubModule {
public:
    // Made on first use; destroy = true deletes it (null is returned).
    static SubModule2d* instance(bool destroy = false);
    // The one made, or null: asking does not make it.
    static SubModule2d* existing();
    ~SubModule2d() override;

    // Builds every screen of "data/t_menu/"; the menu state gets "PrintfTags".
    void load() override;
    void unload() override {}
    void update() override;
    void draw() override;

    MenuManager& manager() { return *manager_; }
    void setLocalisation(LocalisationManager* localisation);
    void setSubtitlesEnabled(bool enabled);
    void setInputQueries(MenuInputQueries queries) { input_ = std::move(queries); }
    // Tools load another menu folder ("data/t_menu/" otherwise); before load.
    void setMenuFolder(std::string folder) { menuFolder_ = std::move(folder); }
    // The actions of the last update, in the order they were made.
    const std::vector<T_Menu::InputAction>& actions() const { return actions_; }

    // Owners' game functions, before load: each replaces the stand-in of its name (a stand-in
    // returns no value); names outside the list are appended.
    void setGameFunctions(const MenuGameFunctions& functions);
    // The sound manager the menu plays through (none: silent); before load.
    void setSoundManager(Ozra::SoundManager* manager);
    // The two music samples start-up acquired (not owned; null plays nothing).
    void setMusicSamples(Ozra::SoundSample* menuMusic, Ozra::SoundSample* creditsMusic);
    // Stops both music voices.
    void stopMusic();
    Ozra::SoundManager* soundManager() const { return soundManager_; }
    // What "SetMusicVolume" set last (0.35 at start).
    float musicVolume() const { return musicVolume_; }
    // "ProfileLogin": loads the player profile (the program hands in the profile's load).
    void setProfileLogin(std::function<void()> login) { profileLogin_ = std::move(login); }
    // The sign-in "ProfileLogin" asks for, asked by the game (run after the next menu update).
    void requestProfileLogin() { loginRequested_ = true; }
    // The running game system's share of setSfxVolume (the program hands it in).
    void setGameSfxVolume(std::function<void(float)> toGame) { gameSfxVolume_ = std::move(toGame); }
    void setSfxVolume(float volume);
    int popupPending() const { return popupPending_; }
    void setPopupPending(int pending) { popupPending_ = pending; }
    int popupResult() const { return popupResult_; }

    // Facade over the manager.
    void notifyControllerChange(const std::string& layout, bool flag);
    void loadScreenImages(const std::string& path);
    void releaseScreenImages(const std::string& path);
    // Note the order: source, then target. Owned handle or null.
    MenuElementHandle* cloneComponent(const std::string& sourcePath, const std::string& targetPath);
    MenuElementHandle* findElement(const std::string& path);
    void listScreensExcept(const std::vector<std::string>& except, std::vector<std::string>& out) const;
    std::unique_ptr<SubtitlePlayer> createSubtitlePlayer();

private:
    friend struct BridgeCalls;
    // One music of the menu: the sample start-up handed in and the voice it plays on.
    struct Music {
        Ozra::SoundSample* sample = nullptr;
        uint32_t handle = 0;
    };

    SubModule2d();
    void stopMusic(Music& music);
    void playMusic(Music& music);
    void setMusicVolume(float volume);
    // The step's actions from the input queries.
    void collectActions();

    std::unique_ptr<MenuManager> manager_;
    // The game functions handed to the manager: the bridge's own, the owners' and stand-ins.
    MenuGameFunctions functions_;
    Ozra::SoundManager* soundManager_ = nullptr;
    Music menuMusic_;
    Music creditsMusic_;
    MenuInputQueries input_;
    std::vector<T_Menu::InputAction> actions_;
    std::string menuFolder_ = "data/t_menu/";
    bool pointerControl_ = false;
    float lastPointer_[2] = {0, 0};
    float musicVolume_ = 0.35f;
    int popupPending_ = 0;
    int popupResult_ = 0;
    bool loginRequested_ = false;  // "ProfileLogin" asked; run after the menu update
    std::function<void()> profileLogin_;
    std::function<void(float)> gameSfxVolume_;
};
