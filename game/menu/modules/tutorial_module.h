// The tutorial page shown during a level: it shows "t_tutorials" in place of the HUD and waits
// for the screen's "FinishTutorial"; it finishes with an empty text.
#pragma once

#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"

class TutorialModule : public Ozra::Module, public Ozra::Singleton<TutorialModule> {
public:
    TutorialModule() : Module("TutorialModule") {}
    static TutorialModule* instance() { return Singleton::instance(); }

    void load() override {}
    void onStart() override;
    void update() override {}
    void draw() override {}
    // Finishes with "logoff", hides its screen and passes the logoff on to the parent.
    void logoff() override;
};
