// The popup shown when the players die: it hides the play view, shows "death_popup" and waits
// for the screen's "ChooseOptionAfterDeath", whose text it finishes with.
#pragma once

#include "engine/core/loop/module.h"
#include "engine/core/loop/singleton.h"

class DeathPopupModule : public Ozra::Module, public Ozra::Singleton<DeathPopupModule> {
public:
    DeathPopupModule() : Module("DeathPopupModule") {}
    static DeathPopupModule* instance() { return Singleton::instance(); }

    void load() override {}
    void onStart() override;
    void update() override {}
    void draw() override {}
    // Finishes with "logoff", hides its screen and passes the logoff on to the parent.
    void logoff() override;
};
