// The main-menu module: the front end's first module on the menu path. Its least form: the load
// takes the "splash" screen's images (the unload drops them), the first update after each begin
// tells "splash" "LoadingFinished", each drawn frame updates the menu's sound manager, and
// "ExitGame" finishes it with empty text.
#pragma once

#include "engine/core/loop/module.h"
#include "game/menu/screens/menu_manager.h"

class MenuModul : public Ozra::Module {
public:
    // Made on first use.
    static MenuModul* instance();

    void load() override;
    void unload() override;
    void onStart() override;
    void update() override;
    void draw() override;

    // Whether "LoadingFinished" was sent.
    bool loadingFinishedSent() const { return loadingFinishedSent_; }

private:
    MenuModul();
    bool loadingFinishedSent_ = false;
};

// The main menu's ten game functions, by name, for the bridge.
MenuGameFunctions mainMenuFunctions();
