// The pause menu a level opens over itself: it shows "in_game_menu" and waits for the screen's
// "ChooseOption", whose text it finishes with.
#pragma once

#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"

class InGameMenuModule : public Ozra::Module, public Ozra::Singleton<InGameMenuModule> {
public:
    InGameMenuModule() : Module("InGameMenuModule") {}
    static InGameMenuModule* instance() { return Singleton::instance(); }

    void load() override {}
    void onStart() override;
    void update() override {}
    void draw() override {}
    // Hides the menu's screens and finishes with "RESUME"; the logoff goes on to the parent.
    void logoff() override;
};

// Set by the level module while the pause menu runs because a player's controller went
// missing; the pause menu tells its screen when it starts.
bool pausedByControllerLoss();
void setPausedByControllerLoss(bool paused);
