// The owner of every menu screen and of what the screens share: the menu's Lua state,
// the control types, the localisation, the subtitle player, the movie pool that units
// play their movies through, the menu sounds (shared by file name) and the pointer's
// hover bookkeeping. Game code reaches screens through paths and element handles.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/menu/elements/menu_component.h"
#include "game/menu/elements/menu_movie_pool.h"
#include "game/menu/values/menu_value.h"

class LocalisationManager;
class PsdLayerTree;
class LuaComponentScript;
class MenuLuaVM;
class SubtitlePlayer;
class MenuManager;

namespace T_Menu {
class ComponentType;
class ScreenComponent;
class ElemBase;
class PSD_Node;
}  // namespace T_Menu

// What game code holds for one element. An owned handle holds a clone the game made;
// releasing it destroys the clone.
class MenuElementHandle {
public:
    MenuElementHandle(bool owned, T_Menu::ElemBase* element, MenuManager* manager)
        : owned_(owned), element_(element), manager_(manager)
    {
    }
    bool callFunction(const std::string& name, const MenuArgs& args);
    void setVisible(bool visible);
    // The image of the first image of the element's first unit; null without one.
    class Image* firstImageTexture();
    // The element's origin at (x, y) screen units from its parent's origin.
    void setAxisScale(float x, float y);
    // Owned: takes the clone out of its parent, drops its images and deletes it. Then the
    // handle is deleted.
    void release();
    T_Menu::ElemBase* element() const { return element_; }
    bool owned() const { return owned_; }

private:
    bool owned_;
    T_Menu::ElemBase* element_;
    MenuManager* manager_;
};

using MenuGameFunctions = std::vector<std::pair<std::string, lua_CFunction>>;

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

    MenuManager(LocalisationManager* localisation, Ozra::SoundManager* soundManager, int32_t soundGroup = 0,
                MenuGameFunctions gameFunctions = {});
    ~MenuManager();
    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;

    LocalisationManager* localisation() const { return localisation_; }
    void setLocalisation(LocalisationManager* localisation);
    MenuMoviePool& moviePool() { return moviePool_; }
    SubtitlePlayer& subtitlePlayer() { return *subtitles_; }
    const MenuGameFunctions& gameFunctions() const { return gameFunctions_; }
    // More functions for the screens built after the call.
    void addGameFunctions(const MenuGameFunctions& functions)
    {
        gameFunctions_.insert(gameFunctions_.end(), functions.begin(), functions.end());
    }
    // The screens built after the call get these functions and then "GetScreen".
    void setGameFunctions(MenuGameFunctions functions);
    // The sound manager menu sounds play through (null: silent).
    void setSoundManager(Ozra::SoundManager* soundManager) { soundManager_ = soundManager; }
    Ozra::SoundManager* soundManager() const { return soundManager_; }

    // Builds every screen of menuFolder ("data/t_menu/"); stateHook is called once with
    // the menu's Lua state when it is made.
    void init(const std::string& menuFolder, lua_CFunction stateHook = nullptr);
    // Once per main-loop step: scaledStep for "misc_screen" and "qte_screen", fixedStep
    // for the rest.
    void update(const std::vector<T_Menu::InputAction>& actions, float scaledStep, float fixedStep);
    void draw();

    // Facade.
    T_Menu::ScreenComponent* getScreen(std::string_view name) const;
    T_Menu::Component* findComponent(const std::string& path) const;
    bool sendToComponent(const std::string& path, const std::string& function, const MenuArgs& args);
    bool callComponentFunction(const std::string& path, const std::string& function, const MenuArgs& args,
                               int count, MenuArgs& results);
    MenuElementHandle* findElementHandle(const std::string& path) const;
    MenuElementHandle* cloneComponent(const std::string& targetPath, const std::string& sourcePath);
    void loadScreenImages(const std::string& path);
    void releaseScreenImages(const std::string& path);
    void broadcastControllerChange(const std::string& layout, bool flag);
    void hideScreens(const std::vector<std::string>& names);
    // False when an enabled screen's "BackToSplash" refused.
    bool backToSplash();
    void screenNames(std::vector<std::string>& out) const;
    const std::map<std::string, T_Menu::ScreenComponent*, std::less<>>& screens() const { return screens_; }

    // What became of the script of a screen: it runs, the menu folder has no "<name>.lua", or
    // it failed (to run, or in a call of one of its functions since: its "Script <file> failed"
    // line is out).
    enum class ScreenScript { Runs, Missing, Failed };
    ScreenScript screenScript(std::string_view name) const;
    // The menu folder init was given ("data/t_menu/"): a screen's script is the folder's
    // "<name>.lua", and its failures name it so.
    const std::string& menuFolder() const { return menuFolder_; }
    // Gives up on a screen: it is hidden and disabled, its script is no longer run, and a later
    // request to show it shows the screen standIn instead (empty: nothing shows).
    void retireScreen(const std::string& name, const std::string& standIn);

    // Services of the element tree and the component functions.
    bool registerComponentType(const std::string& name, T_Menu::ComponentType* type);
    T_Menu::Component* createComponentByTypeName(const std::string& typeName, const T_Menu::PSD_Node* node,
                                                 T_Menu::Component* parent);
    T_Menu::Component* createComponentForNode(const T_Menu::PSD_Node* node, T_Menu::Component* parent);
    int32_t playSound(Ozra::SoundSample* sound, float volume, int32_t group);
    bool isChannelPlaying(int32_t handle);
    void queueShow(T_Menu::Component* component, bool show);
    void queueChildDeletion(const std::string& name, T_Menu::Component* component);
    void noteScriptDeleted(LuaComponentScript* script);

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
    friend class MenuElementHandle;
    static void noteFailedScript(const std::string& file);
    T_Menu::ScreenComponent* createScreen(const std::string& name);
    void makeScreens(const std::vector<std::string>& folders, bool kept, const std::vector<std::string>& keptNames,
                     const std::string& active);
    // Takes component and its descendants out of the pending shows and deletions.
    void forgetPending(T_Menu::Component* component);
    void focusFromPointer(LuaComponentScript* script);
    T_Menu::Component* findComponentUncached(const std::string& path) const;

    LocalisationManager* localisation_;
    std::unique_ptr<SubtitlePlayer> subtitles_;
    std::map<std::string, std::unique_ptr<T_Menu::ComponentType>> types_;
    std::map<std::string, T_Menu::ScreenComponent*, std::less<>> screens_;
    std::vector<T_Menu::ScreenComponent*> drawList_;
    std::vector<std::unique_ptr<PsdLayerTree>> trees_;
    std::unique_ptr<MenuLuaVM> vm_;
    MenuGameFunctions gameFunctions_;
    std::string menuFolder_;
    struct HoverLists {
        std::vector<LuaComponentScript*> previous, current;
    };
    std::map<std::string, HoverLists> hover_;
    // Screens whose script failed, by name (told by the menu state's failure listener).
    std::set<std::string, std::less<>> failedScripts_;
    std::vector<std::pair<T_Menu::Component*, bool>> pendingShows_;
    std::set<LuaComponentScript*> deletedScripts_;
    std::vector<std::pair<std::string, T_Menu::Component*>> pendingDeletions_;
    MenuMoviePool moviePool_;
    // The last path findComponent answered, while the tree's generation holds.
    mutable std::string foundPath_;
    mutable T_Menu::Component* found_ = nullptr;
    mutable uint64_t foundGeneration_ = ~uint64_t(0);
    Ozra::SoundManager* soundManager_;
    std::vector<MenuSound> sounds_;
    std::string soundsFolder_ = "data/sounds/menu_sounds/";
    int32_t soundGroup_;
    SoundOpener soundOpener_;
};
