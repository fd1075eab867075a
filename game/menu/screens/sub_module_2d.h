// The door between the game and the menu: a sub-module of every running module that
// turns the players' input into menu input actions and updates the menu manager each
// step, and draws the menu each frame. One per process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/loop/module.h"
#include "game/menu/elements/menu_component.h"
#include "game/menu/screens/menu_input.h"
#include "game/menu/screens/menu_manager.h"

class LocalisationManager;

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

private:
    SubModule2d();
    // The step's actions from the input queries.
    void collectActions();

    std::unique_ptr<MenuManager> manager_;
    MenuInputQueries input_;
    std::vector<T_Menu::InputAction> actions_;
    std::string menuFolder_ = "data/t_menu/";
    bool pointerControl_ = false;
    float lastPointer_[2] = {0, 0};
};
